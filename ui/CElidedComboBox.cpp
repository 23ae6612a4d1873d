/*
 * Paints a combo box's closed state with the current entry shortened to fit, and opens its list
 * wide enough for the entries. Painting and hovering both rely on ShownText, so the tooltip
 * appears just when the painted text differs from the entry.
 */
#include "CElidedComboBox.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>

#include <algorithm>

CElidedComboBox::CElidedComboBox(QWidget* parent) : QComboBox(parent) {}

int CElidedComboBox::TextRoom() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style's edit field leaves out the frame and arrow, so text elided to this width does not
    // run under them.
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width();
}

QString CElidedComboBox::ShownText() const {
    return fontMetrics().elidedText(currentText(), Qt::ElideRight, TextRoom());
}

void CElidedComboBox::showPopup() {
    const int widest = view()->sizeHintForColumn(0);
    // The list's own margins and a scroll bar's room besides the entries.
    view()->setMinimumWidth(std::max(width(), widest + 2 * view()->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent)));
    QComboBox::showPopup();
}

void CElidedComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // Replaced in the option only, so currentText() still returns the whole entry.
    option.currentText = ShownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

bool CElidedComboBox::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(e);
        if (ShownText() != currentText()) QToolTip::showText(help->globalPos(), currentText(), this);
        else QToolTip::hideText();
        return true;
    }
    return QComboBox::event(e);
}
