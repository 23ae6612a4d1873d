/*
 * Converts twips to pixels through the widget's current screen and makes box layouts without gaps.
 */
#include "modTwips.h"

#include <QScreen>
#include <QWidget>

#include <cmath>

namespace modTwips {

// At 96 dpi 15 twips make one pixel; 8 twips give 0.53, rounded to 1.
int TwipsToPixels(int twips, double dpi) { return static_cast<int>(std::lround(twips * dpi / 1440.0)); }

double Dpi(const QWidget& widget) {
    const QScreen* s = widget.screen();
    return s ? s->logicalDotsPerInchX() : 96.0;
}

int Px(const QWidget& widget, int twips) { return TwipsToPixels(twips, Dpi(widget)); }

QBoxLayout* TightBox(QBoxLayout::Direction direction, QWidget* window) {
    auto* box = new QBoxLayout(direction, window);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    return box;
}

QBoxLayout* TightBox(QBoxLayout::Direction direction, QBoxLayout* parent, int stretch) {
    // Made without a parent, because addLayout below hands it to parent, which then owns it.
    auto* box = new QBoxLayout(direction);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    parent->addLayout(box, stretch);
    return box;
}

}  // namespace modTwips
