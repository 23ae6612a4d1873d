#pragma once

#include <kestrix/modFieldEdit.h>

#include <QDialog>

#include <vector>

class QTableWidget;

// What a save will write, before it does: each changed field with its offset, the bytes
// the file holds there and the bytes written. "Save" accepts, "Cancel" (or Escape) does not.
class frmSavePreview : public QDialog {
    Q_OBJECT
public:
    frmSavePreview(const std::vector<kestrix::modFieldEdit::Change>& changes, const QString& file, QWidget* parent);

    QTableWidget* lvChanges = nullptr;
};
