/*
 * Paints a file's layout as a band of coloured spans, with a legend under it, and turns pointer
 * input into zooming, panning, tooltips and record clicks. Painting and hit testing share one
 * mapping: the model gives a span's edges in pixels of the whole zoomed file, and the scroll shift
 * is then taken off. The view is held in zoom_ and viewStart_, the latter a fraction of the file,
 * so a resize keeps the same part in view. Code that changes either one runs ClampView before
 * asking for a repaint.
 */
#include "CFileMap.h"

#include "CViewTableModel.h"

#include <QApplication>
#include <QHelpEvent>
#include <QWheelEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using Kind = CFileMapModel::Kind;

// The order here is the order in the legend. MappedFile is left out because Legend adds it only
// when the model has mapped files.
constexpr Kind kLegend[] = {Kind::ElfHeader,      Kind::ProgramHeaders, Kind::SectionHeaders, Kind::Code,
                            Kind::Data,           Kind::ReadOnly,       Kind::SymbolsStrings, Kind::NonAlloc,
                            Kind::LoadSegment,    Kind::OtherSegment,   Kind::Gap};

// Spans narrower than this many pixels are widened to it.
constexpr double kMinSpanWidth = 1.0;

}  // namespace

CFileMap::CFileMap(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// The view goes back to the whole file, since a zoom and position chosen for one layout mean
// nothing in another.
void CFileMap::SetDocument(const kestrix::CElfEditor* doc) {
    zoom_ = 1;
    viewStart_ = 0;
    if (doc)
        model_.Build(*doc);
    else
        model_.Clear();
    update();
}

// Both Band and paintEvent call this: the first needs only the height, the second the entries.
// They agree because both lay out for the same font and width.
std::vector<CFileMap::LegendEntry> CFileMap::Legend(double* height) const {
    // Entries run left to right and wrap onto further lines as the width asks.
    const QFontMetricsF fm(font());
    const double line = fm.height() + 2, swatch = fm.height() * 0.7, gap = swatch;
    std::vector<LegendEntry> out;
    double x = 0, y = 0;
    auto place = [&](QString name, int kind) {
        const double w = swatch + 3 + fm.horizontalAdvance(name);
        // The test for x > 0 keeps a name wider than the widget on the line it starts, rather than
        // leaving an empty line above it. At width 200, an entry of 60 pixels starting at 150
        // would end at 210, so it wraps.
        if (x > 0 && x + w > width()) {
            x = 0;
            y += line;
        }
        out.push_back({QRectF(x + 0.5, y + (line - swatch) / 2, swatch, swatch), QPointF(x + swatch + 3, y + 1 + fm.ascent()),
                       std::move(name), kind});
        x += w + gap;
    };
    for (Kind k : kLegend) place(QString::fromLatin1(CFileMapModel::KindName(k)), static_cast<int>(k));
    // This entry can add a line, so the height of the band may change with the document.
    if (model_.HasMappedFiles())
        place(QString::fromLatin1(CFileMapModel::KindName(Kind::MappedFile)), static_cast<int>(Kind::MappedFile));
    place(QStringLiteral("overlap"), -1);
    // y is the top of the last line, so one more line height gives the full height.
    if (height) *height = y + line;
    return out;
}

// The band gets what the legend leaves: with a height of 100 and a legend of 32 it is 66 pixels
// high. The lower limit of 4 keeps a usable rectangle when the legend needs more room than there
// is.
QRectF CFileMap::Band() const {
    double legend = 0;
    Legend(&legend);
    return QRectF(0.5, 0.5, std::max(0.0, width() - 1.0), std::max(4.0, height() - legend - 2.0));
}

// A model without lanes counts as one lane, which avoids dividing by zero.
double CFileMap::LaneHeight(const QRectF& band) const { return band.height() / std::max(1, model_.Lanes()); }

QRectF CFileMap::SpanRect(const CFileMapModel::Span& span) const { return SpanRect(span, Band()); }

QRectF CFileMap::SpanRect(const CFileMapModel::Span& span, const QRectF& band) const {
    // The edges are relative to the start of the file, not the band. With a band 500 wide, zoom 4
    // and viewStart_ 0.25, the file is 2000 pixels wide and the shift 500, so an edge at 600 is
    // painted 100 pixels into the band.
    const auto [left, right] = model_.Edges(span, ZoomedWidth(band), kMinSpanWidth);
    const double lane = LaneHeight(band), shift = Shift(band);
    return QRectF(band.left() + left - shift, band.top() + span.lane * lane, right - left, lane);
}

// The reverse of SpanRect. It passes the model the same width and minimum span width, so a widened
// narrow span is hit where it is painted.
const CFileMapModel::Span* CFileMap::SpanAt(const QPointF& pos) const {
    const QRectF band = Band();
    if (!band.contains(pos) || model_.Lanes() == 0) return nullptr;
    // QRectF::contains accepts the bottom edge, where the division yields Lanes(), so the result
    // is held to the last lane.
    const int lane = std::min(model_.Lanes() - 1, static_cast<int>((pos.y() - band.top()) / LaneHeight(band)));
    return model_.SpanAt(pos.x() - band.left() + Shift(band), lane, ZoomedWidth(band), kMinSpanWidth);
}

QColor CFileMap::KindColor(Kind kind) const {
    const QPalette& pal = palette();
    // Hues turn from the palette's highlight; light and dark themes keep their contrast.
    const QColor highlight = pal.color(QPalette::Highlight);
    // hsvHue() is -1 for a grey highlight, which has no hue to turn from, so a fixed hue stands
    // in.
    const int baseHue = highlight.hsvHue() < 0 ? 210 : highlight.hsvHue();
    const bool dark = pal.color(QPalette::Window).lightness() < 128;
    auto tone = [&](int turn, int saturation) {
        // The turn wraps round the colour circle: base 210 with turn 190 gives 400, which becomes
        // 40. The value is lower on dark themes.
        return QColor::fromHsv((baseHue + turn) % 360, saturation, dark ? 150 : 225);
    };
    switch (kind) {
        case Kind::ElfHeader: return highlight.darker(dark ? 100 : 140);
        case Kind::ProgramHeaders: return highlight;
        case Kind::SectionHeaders: return highlight.lighter(dark ? 140 : 125);
        case Kind::Code: return tone(150, 140);
        case Kind::Data: return tone(190, 140);
        case Kind::ReadOnly: return tone(110, 90);
        case Kind::SymbolsStrings: return tone(60, 110);
        case Kind::NonAlloc: return pal.color(QPalette::Mid);
        case Kind::LoadSegment: return tone(0, 70);
        case Kind::OtherSegment: return tone(300, 60);
        case Kind::Gap: return pal.color(QPalette::Base);
        case Kind::MappedFile: return tone(240, 90);
    }
    // Reached only by a value that matches no case above.
    return pal.color(QPalette::Button);
}

void CFileMap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    const QRectF band = Band();
    p.fillRect(rect(), pal.color(QPalette::Window));
    p.fillRect(band, pal.color(QPalette::Base));

    const QColor ink = pal.color(QPalette::WindowText);
    p.save();
    // Zoomed in, spans can reach far beyond the band, so they are clipped to keep them off the
    // legend and the margins.
    p.setClipRect(band);
    for (const CFileMapModel::Span& s : model_.Spans()) {
        const QRectF r = SpanRect(s, band);
        // Spans wholly outside the shown part are skipped before any painting is done for them.
        if (r.right() < band.left() || r.left() > band.right()) continue;
        p.fillRect(r, KindColor(s.kind));
        if (s.kind == Kind::Gap) p.fillRect(r, QBrush(pal.color(QPalette::Mid), Qt::BDiagPattern));
        if (s.overlap) {
            // Overlaps stand out: crossed hatching and a heavy frame in the text colour.
            p.fillRect(r, QBrush(ink, Qt::DiagCrossPattern));
            p.setPen(QPen(ink, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r.adjusted(1, 1, -1, -1));
        } else if (r.width() >= 4) {
            p.setPen(QPen(pal.color(QPalette::Shadow), 0));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r);
        }
        if (s.cut) {
            // Past the end of the file: a wedge at the cut edge, pointing on.
            const double h = std::min(r.height(), 10.0), x = r.right();
            // The tip touches the span's right edge and the height follows the lane up to 10
            // pixels. When that edge is scrolled out of the band, the clip hides the wedge as
            // well.
            const QPointF wedge[] = {{x - h / 2, r.center().y() - h / 2}, {x, r.center().y()}, {x - h / 2, r.center().y() + h / 2}};
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawPolygon(wedge, 3);
        }
    }
    // The clip ends here, so the band's own frame is drawn whole, as is the legend.
    p.restore();
    p.setPen(QPen(pal.color(QPalette::Dark), 0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(band);

    // The legend below the band: a swatch and a name per kind, then the overlap mark.
    const QPointF below(0, band.bottom() + 2);
    for (const LegendEntry& e : Legend(nullptr)) {
        const QRectF box = e.swatch.translated(below);
        if (e.kind >= 0) {
            const Kind k = static_cast<Kind>(e.kind);
            p.fillRect(box, KindColor(k));
            if (k == Kind::Gap) p.fillRect(box, QBrush(pal.color(QPalette::Mid), Qt::BDiagPattern));
        } else {
            p.fillRect(box, pal.color(QPalette::Base));
            p.fillRect(box, QBrush(ink, Qt::DiagCrossPattern));
        }
        // The brush is still the empty one set for the band's frame, so drawRect outlines the
        // swatch without painting over its fill.
        p.setPen(QPen(pal.color(QPalette::Shadow), 0));
        p.drawRect(box);
        p.setPen(ink);
        p.drawText(e.text + below, e.name);
    }
}

bool CFileMap::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        // The span's rectangle goes along with the text so that Qt hides the tip once the pointer
        // leaves that span.
        if (const CFileMapModel::Span* s = SpanAt(help->pos()))
            QToolTip::showText(help->globalPos(), DisplayQString(s->label), this, SpanRect(*s).toAlignedRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

void CFileMap::ClampView() {
    // At the greatest zoom 16 bytes fill the band: a file of 4096 bytes allows 256. Smaller or
    // empty files stay at 1, and the inner max keeps the upper bound from falling below the lower
    // one, as std::clamp requires.
    zoom_ = std::clamp(zoom_, 1.0, std::max(1.0, static_cast<double>(model_.FileSize()) / 16));
    // This limit depends on the zoom, so it comes second. At zoom 4 a quarter of the file is shown
    // and the view may start at 0.75 at most.
    viewStart_ = std::clamp(viewStart_, 0.0, 1.0 - 1.0 / zoom_);
}

void CFileMap::wheelEvent(QWheelEvent* event) {
    const QRectF band = Band();
    const QPoint turn = event->angleDelta();
    if (band.width() <= 0 || turn.isNull()) return;
    if (turn.x() != 0 || (event->modifiers() & Qt::ShiftModifier)) {
        // Panning: a notch moves a tenth of what is shown.
        const int notches = turn.x() != 0 ? turn.x() : turn.y();
        // One notch is 120 units. At zoom 4 it moves the view by 0.1 / 4 = 0.025 of the file,
        // towards the start for a positive turn.
        viewStart_ -= notches / 120.0 * 0.1 / zoom_;
    } else {
        // Zooming about the pointer: the offset under it stays under it.
        const double at = std::clamp((event->position().x() - band.left()) / band.width(), 0.0, 1.0);
        // The offset is a fraction of the file. From zoom 1 with the pointer at 0.5, one notch
        // gives zoom 1.25 and a start of 0.5 - 0.5 / 1.25 = 0.1, so the middle stays in place.
        const double offset = viewStart_ + at / zoom_;
        zoom_ *= std::pow(1.25, turn.y() / 120.0);
        // The zoom has to be limited before the start is worked out from it; otherwise turning the
        // wheel at the greatest zoom would shift the view.
        ClampView();
        viewStart_ = offset - at / zoom_;
    }
    ClampView();
    update();
    event->accept();
}

void CFileMap::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    dragged_ = false;
    pressAt_ = event->position();
    // Panning is measured from this start and not from the last move, so clamping at an end of the
    // file does not build up an error.
    pressStart_ = viewStart_;
}

void CFileMap::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    const double dx = event->position().x() - pressAt_.x();
    // Small movements still count as a click. Once a drag has begun the threshold no longer
    // applies, so the view can be dragged back to where it started.
    if (!dragged_ && std::abs(dx) < QApplication::startDragDistance()) return;
    dragged_ = true;
    const QRectF band = Band();
    // Pixels become a fraction of the file: 100 pixels on a band of 500 at zoom 4 are 0.05. The
    // minus sign makes the content follow the pointer.
    if (band.width() > 0) viewStart_ = pressStart_ - dx / ZoomedWidth(band);
    ClampView();
    update();
}

void CFileMap::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    // A drag pans; a click shows the record under it.
    if (dragged_) return;
    const CFileMapModel::Span* s = SpanAt(event->position());
    if (!s) return;
    // Spans that stand for neither a section nor a segment report nothing.
    if (s->record == CFileMapModel::Record::Section) emit SectionClicked(s->index);
    if (s->record == CFileMapModel::Record::Segment) emit SegmentClicked(s->index);
}
