#include "CHexClipboard.h"

#include "CHexFindBar.h"
#include "CHexView.h"

#include <QApplication>
#include <QClipboard>

#include <string>

void CHexClipboard::Copy(kestrix::view::CHexRows::CopyFormat format) {
    std::string text, error;
    if (!view_.Rows().CopyText(view_.SelectionStart(), view_.SelectionSize(), format, text, error)) {
        view_.findBar->ShowMessage(QString::fromStdString(error));
        return;
    }
    QApplication::clipboard()->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    view_.findBar->ShowMessage(CHexView::tr("copied %1 bytes").arg(CHexFindBar::HexOffset(view_.SelectionSize())));
}
