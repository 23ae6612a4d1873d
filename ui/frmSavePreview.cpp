/*
 * Builds the whole dialog in its constructor: a summary line, a read-only table with one row per
 * change, and the Save and Cancel buttons. The texts are copied into the table's items, so the
 * list of changes is not needed afterwards. Nothing is written to the file here; the caller learns
 * the choice from the dialog's result.
 */
#include "frmSavePreview.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

frmSavePreview::frmSavePreview(const std::vector<kestrix::modFieldEdit::Change>& changes, const QString& file,
                               QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Save"));
    auto* layout = new QVBoxLayout(this);
    namespace fe = kestrix::modFieldEdit;
    layout->addWidget(new QLabel(QString::fromStdString(fe::PreviewSummary(changes.size(), file.toStdString())), this));
    lvChanges = new QTableWidget(static_cast<int>(changes.size()), 4, this);
    lvChanges->setHorizontalHeaderLabels({QStringLiteral("Offset"), QStringLiteral("Field"), QStringLiteral("Old bytes"),
                                          QStringLiteral("New bytes")});
    lvChanges->verticalHeader()->setVisible(false);
    lvChanges->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvChanges->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    for (int r = 0; r < static_cast<int>(changes.size()); ++r) {
        const auto& c = changes[static_cast<size_t>(r)];
        // In the order of the captions above; the array and the loop below both count on four
        // columns.
        const QString cells[] = {QString::fromStdString(fe::OffsetText(c.offset)), QString::fromStdString(c.field),
                                 QString::fromStdString(fe::BytesText(c.before)),
                                 QString::fromStdString(fe::BytesText(c.after))};
        // The table takes ownership of each item.
        for (int k = 0; k < 4; ++k) lvChanges->setItem(r, k, new QTableWidgetItem(cells[k]));
    }
    // Done after the rows are filled, since the widths come from the cells' contents.
    lvChanges->resizeColumnsToContents();
    layout->addWidget(lvChanges);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 320);
}
