#include "CHexFindBar.h"

#include "CElidedLabel.h"
#include "CHexKeys.h"
#include "CHexView.h"
#include <kestrix/U64Value.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <string>

using kestrix::view::CHexRows;

CHexFindBar::CHexFindBar(CHexView& view) : QWidget(&view), view_(view) {
    setObjectName(QStringLiteral("hexBar"));
    auto* barLayout = new QHBoxLayout(this);
    barLayout->setContentsMargins(CHexView::kMargin, 2, CHexView::kMargin, 2);
    // A message longer than its room ends in an ellipsis, the whole of it in the tooltip.
    lblStatus = new CElidedLabel(QString(), Qt::ElideRight, this);
    lblStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    barLayout->addWidget(lblStatus, 1);
    barInput = new QWidget(this);
    auto* inputLayout = new QHBoxLayout(barInput);
    inputLayout->setContentsMargins(0, 0, 0, 0);
    cboBarMode = new QComboBox(barInput);
    // As wide as its longest entry in either mode, never squeezed.
    cboBarMode->addItems({tr("Hex bytes"), tr("Address")});
    cboBarMode->setMinimumWidth(cboBarMode->sizeHint().width());
    cboBarMode->clear();
    txtBar = new QLineEdit(barInput);
    txtBar->setMinimumWidth(view.fontMetrics().horizontalAdvance(QLatin1Char('0')) * 20);
    txtBar->installEventFilter(this);
    cmdBarPrevious = new QPushButton(tr("Previous"), barInput);
    cmdBarNext = new QPushButton(tr("Next"), barInput);
    for (QPushButton* b : {cmdBarPrevious, cmdBarNext}) b->setAutoDefault(false);
    inputLayout->addWidget(cboBarMode);
    inputLayout->addWidget(txtBar, 1);
    inputLayout->addWidget(cmdBarPrevious);
    inputLayout->addWidget(cmdBarNext);
    barLayout->addWidget(barInput, 2);
    barInput->hide();
    connect(cmdBarPrevious, &QPushButton::clicked, this, [this] { Accepted(true); });
    connect(cmdBarNext, &QPushButton::clicked, this, [this] { Accepted(false); });
    setFixedHeight(std::max(lblStatus->sizeHint().height(), barInput->sizeHint().height()) + 4);
}

QString CHexFindBar::HexOffset(int64_t v) {
    return QStringLiteral("0x") + QString::number(static_cast<qulonglong>(v), 16).toUpper();
}

bool CHexFindBar::IsOpen() const { return barInput->isVisible(); }

bool CHexFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched != txtBar || (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress))
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    QAction* action = view_.Keys().ActionFor(*key);
    if (action == view_.actCopyHex) action = nullptr;  // Ctrl+C copies the box's text
    if (!enter && !action && key->key() != Qt::Key_Escape) return false;
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (key->key() == Qt::Key_Escape)
        Close();
    else if (enter)
        Accepted(key->modifiers() & Qt::ShiftModifier);
    else if (mode_ == Mode::Find && (action == view_.actFindNext || action == view_.actFindPrevious))
        Accepted(action == view_.actFindPrevious);  // the box's text, changed or not
    else
        action->trigger();
    return true;
}

void CHexFindBar::Open(Mode mode) {
    if (view_.Rows().FileSize() == 0) return;
    if (mode != mode_ || cboBarMode->count() == 0) {
        mode_ = mode;
        txtBar->clear();
        cboBarMode->clear();
        if (mode == Mode::Find)
            cboBarMode->addItems({tr("Hex bytes"), tr("Text")});
        else
            cboBarMode->addItems({tr("Offset"), tr("Address")});
    }
    cmdBarPrevious->setVisible(mode == Mode::Find);
    cmdBarNext->setText(mode == Mode::Find ? tr("Next") : tr("Go"));
    txtBar->setPlaceholderText(mode == Mode::Find ? tr("7f 45 4c 46, or text") : tr("hexadecimal, 0x optional"));
    barInput->show();
    txtBar->setFocus(Qt::ShortcutFocusReason);
    txtBar->selectAll();
}

void CHexFindBar::Close() {
    barInput->hide();
    view_.setFocus(Qt::OtherFocusReason);
}

void CHexFindBar::Accepted(bool backward) {
    const CHexRows& rows = view_.Rows();
    const std::string input = txtBar->text().toStdString();
    std::string error;
    if (mode_ == Mode::Find) {
        std::vector<uint8_t> bytes;
        if (cboBarMode->currentIndex() == 0) {
            if (!CHexRows::ParseHexBytes(input, bytes, error)) {
                ShowMessage(QString::fromStdString(error));
                return;
            }
        } else {
            bytes.assign(input.begin(), input.end());
            if (bytes.empty() || bytes.size() > CHexRows::kMaxNeedle) {
                ShowMessage(bytes.empty() ? tr("no text given") : tr("the text is too long to search for"));
                return;
            }
        }
        needle_ = std::move(bytes);
        FindAgain(backward);
        return;
    }
    kestrix::U64Value value;
    if (!value.FromText(input)) {
        ShowMessage(tr("\"%1\" is not a hexadecimal number").arg(txtBar->text()));
        return;
    }
    int64_t offset = -1;
    if (cboBarMode->currentIndex() == 0) {
        if (value.Value() >= static_cast<uint64_t>(rows.FileSize())) {
            ShowMessage(tr("offset %1 is past the end of the file (%2 bytes)")
                            .arg(HexOffset(static_cast<int64_t>(value.Value())), HexOffset(rows.FileSize())));
            return;
        }
        offset = static_cast<int64_t>(value.Value());
    } else if (!rows.OffsetOfAddress(value.Value(), offset, error)) {
        ShowMessage(QString::fromStdString(error));
        return;
    }
    Close();
    view_.GoToOffset(offset);
    if (cboBarMode->currentIndex() == 1)
        ShowMessage(tr("address %1 is at offset %2").arg(HexOffset(static_cast<int64_t>(value.Value())), HexOffset(offset)));
}

void CHexFindBar::FindAgain(bool backward) {
    const CHexRows& rows = view_.Rows();
    if (rows.FileSize() == 0) return;
    if (needle_.empty()) {
        Open(Mode::Find);
        return;
    }
    // A selection that is a match already is stepped over; otherwise the search starts at the
    // cursor (forward) or before the selection (backward).
    const auto n = static_cast<int64_t>(needle_.size());
    const int64_t start = view_.SelectionStart();
    bool onMatch = view_.SelectionSize() == n;
    for (int64_t i = 0; onMatch && i < n; ++i) onMatch = rows.ByteAt(start + i) == needle_[static_cast<size_t>(i)];
    const int64_t from = backward ? start : onMatch ? start + 1 : view_.CursorOffset();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int64_t at = rows.Find(needle_, from, !backward);
    QApplication::restoreOverrideCursor();
    if (at < 0) {
        ShowMessage(backward ? tr("not found before %1").arg(HexOffset(from)) : tr("not found from %1").arg(HexOffset(from)));
        return;
    }
    view_.SelectMatch(at, n);
    ShowMessage(tr("found at %1").arg(HexOffset(at)));
}

void CHexFindBar::ShowMessage(const QString& text) {
    messageShown_ = true;
    lblStatus->setText(text);
    lblStatus->setToolTip(text);
}

void CHexFindBar::Reset() {
    needle_.clear();
    CursorMoved();
}

void CHexFindBar::CursorMoved() {
    messageShown_ = false;
    const CHexRows& rows = view_.Rows();
    QString text;
    if (rows.FileSize() > 0) {
        const int64_t cursor = view_.CursorOffset(), selected = view_.SelectionSize();
        text = tr("%1 of %2").arg(HexOffset(cursor), HexOffset(rows.FileSize()));
        if (selected > 1) text += tr(", %1 bytes selected").arg(HexOffset(selected));
        text += QStringLiteral(": ") + QString::fromStdString(rows.OwnerAt(cursor).name);
    }
    lblStatus->setText(text);
    lblStatus->setToolTip(text);
}
