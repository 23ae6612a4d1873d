/*
 * Carries one field edit through the undo stack: redo and undo both go through Apply, which writes
 * a stored value and then calls the callback if there is one.
 */
#include "CEditCommands.h"

#include <kestrix/CElfEditor.h>

#include <QString>

#include <utility>

CFieldEditCommand::CFieldEditCommand(std::shared_ptr<kestrix::CElfEditor> doc, kestrix::modFieldEdit::Target target,
                                     uint64_t before, uint64_t after, std::function<void()> changed)
    : doc_(std::move(doc)), target_(target), before_(before), after_(after), changed_(std::move(changed)) {
    setText(QString::fromStdString(kestrix::modFieldEdit::TargetName(target_)));
}

// QUndoStack::push calls redo, so pushing the command is what makes the edit.
void CFieldEditCommand::redo() { Apply(after_); }
void CFieldEditCommand::undo() { Apply(before_); }

void CFieldEditCommand::Apply(uint64_t value) {
    kestrix::modFieldEdit::Set(*doc_, target_, value);
    if (changed_) changed_();
}
