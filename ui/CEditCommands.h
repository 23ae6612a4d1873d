#pragma once

#include <kestrix/modFieldEdit.h>

#include <QUndoCommand>

#include <cstdint>
#include <functional>
#include <memory>

namespace kestrix {
class CElfEditor;
}

// One field edit on the undo stack: redo sets the new value, undo the old one, and each
// tells the window to show the field as it now is.
class CFieldEditCommand : public QUndoCommand {
public:
    CFieldEditCommand(std::shared_ptr<kestrix::CElfEditor> doc, kestrix::modFieldEdit::Target target, uint64_t before,
                      uint64_t after, std::function<void()> changed);

    void redo() override;
    void undo() override;

private:
    void Apply(uint64_t value);

    std::shared_ptr<kestrix::CElfEditor> doc_;
    kestrix::modFieldEdit::Target target_;
    uint64_t before_, after_;
    std::function<void()> changed_;
};
