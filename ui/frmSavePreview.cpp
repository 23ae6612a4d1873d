/*
 * Builds a modal-style confirmation listing pending field changes, one row each, before anything
 * is written. The constructor reads the changes once and copies their text into table items, so
 * the dialog keeps no link to the caller's vector. The two buttons only set the dialog's result;
 * writing the file is left to whoever opened it.
 */
#include "frmSavePreview.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Two uppercase hex digits a byte, separated by spaces: {0x0A, 0xFF} becomes "0A FF". An empty
// vector gives an empty cell.
QString Bytes(const std::vector<uint8_t>& bytes) {
    QStringList out;
    for (const uint8_t b : bytes) out << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return out.join(QLatin1Char(' '));
}

}  // namespace

frmSavePreview::frmSavePreview(const std::vector<kestrix::modFieldEdit::Change>& changes, const QString& file,
                               QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Save"));
    auto* layout = new QVBoxLayout(this);
    // The file name is substituted last, so a "%1" inside it is not taken for a placeholder.
    layout->addWidget(new QLabel(QStringLiteral("%1 field(s) of %2 will be written; a backup of the file is kept first.")
                                     .arg(changes.size())
                                     .arg(file),
                                 this));
    lvChanges = new QTableWidget(static_cast<int>(changes.size()), 4, this);
    lvChanges->setHorizontalHeaderLabels({QStringLiteral("Offset"), QStringLiteral("Field"), QStringLiteral("Old bytes"),
                                          QStringLiteral("New bytes")});
    lvChanges->verticalHeader()->setVisible(false);
    lvChanges->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvChanges->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    for (int r = 0; r < static_cast<int>(changes.size()); ++r) {
        const auto& c = changes[static_cast<size_t>(r)];
        // Upper-casing also turns the prefix into "0X", which the replace puts back: offset 0x1f
        // shows as "0x0000001F". The cells must keep the order of the header labels.
        const QString cells[] = {QStringLiteral("0x%1").arg(c.offset, 8, 16, QLatin1Char('0')).toUpper().replace(
                                     QStringLiteral("0X"), QStringLiteral("0x")),
                                 QString::fromStdString(c.field), Bytes(c.before), Bytes(c.after)};
        for (int k = 0; k < 4; ++k) lvChanges->setItem(r, k, new QTableWidgetItem(cells[k]));
    }
    lvChanges->resizeColumnsToContents();
    layout->addWidget(lvChanges);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 320);
}
