#pragma once

#include <QBoxLayout>

class QWidget;

// The windows' designed positions and sizes are in twips (1440 to the inch); these turn
// them into pixels on the screen a widget is shown on.
namespace modTwips {

// Twips as pixels at dpi dots per inch, rounded.
int TwipsToPixels(int twips, double dpi);
// The logical dots per inch of the widget's screen; 96 without a screen.
double Dpi(const QWidget& widget);
// Twips as pixels on the widget's screen.
int Px(const QWidget& widget, int twips);

// Box layouts for places given in twips, each gap a fixed spacing: no spacing of their own
// and no margins. The window's outermost box:
QBoxLayout* TightBox(QBoxLayout::Direction direction, QWidget* window);
// and a box added to parent with the stretch.
QBoxLayout* TightBox(QBoxLayout::Direction direction, QBoxLayout* parent, int stretch = 0);

}  // namespace modTwips
