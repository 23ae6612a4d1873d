/*
 * Picks the longest wording of a label that fits its width, paints it, and offers the whole text
 * on hover. ShownText decides at each call from the present width, so nothing is cached that a
 * resize could make stale.
 */
#include "CElidedLabel.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

CElidedLabel::CElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(text, parent), mode_(mode) {
    // Plain text keeps markup characters literal, so the widths measured in ShownText match what
    // is painted.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QString CElidedLabel::ShownText() const {
    const int room = contentsRect().width();
    // With room 100 and forms 140, 90 and 60 wide, the 90 one is returned; if none fits, the code
    // below elides.
    if (!shorter_.isEmpty() && fontMetrics().horizontalAdvance(text()) > room)
        for (const QString& form : shorter_)
            if (fontMetrics().horizontalAdvance(form) <= room) return form;
    QString whole = text();
    if (!beginning_.isEmpty() && whole.startsWith(beginning_) && fontMetrics().horizontalAdvance(whole) > room)
        whole = shorterBeginning_ + whole.mid(beginning_.size());
    return fontMetrics().elidedText(whole, mode_, room);
}

QString CElidedLabel::ToolTipText() const {
    QString tip = ShownText() != text() ? text() : QString();
    if (!lines_.isEmpty()) tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + lines_;
    return tip;
}

void CElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(), ShownText(),
                          foregroundRole());
}

bool CElidedLabel::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QString tip = ToolTipText();
        if (!tip.isEmpty()) QToolTip::showText(help->globalPos(), tip, this);
        else QToolTip::hideText();
        return true;
    }
    return QLabel::event(e);
}
