#pragma once

#include "CFileMapModel.h"

#include <QWidget>

#include <vector>

namespace kestrix {
class CElfEditor;
}  // namespace kestrix

// The file map: one band from offset 0 to the end of the file, painted from the spans of a
// CFileMapModel, with a legend below it. Colours come from the palette; hovering a span
// names it with its offset range; clicking a section or segment span reports the record.
// The wheel zooms in and out around the pointer; dragging (or Shift and the wheel) pans.
// A record running past the end of the file gets a mark at its cut edge.
using kestrix::view::CFileMapModel;

class CFileMap : public QWidget {
    Q_OBJECT
public:
    explicit CFileMap(QWidget* parent = nullptr);

    // Shows the document's layout; null shows an empty band.
    void SetDocument(const kestrix::CElfEditor* doc);
    const CFileMapModel& Model() const { return model_; }

    // The span under a point of the widget, or null.
    const CFileMapModel::Span* SpanAt(const QPointF& pos) const;
    // The rectangle a span is painted in.
    QRectF SpanRect(const CFileMapModel::Span& span) const;
    // The fill of a kind, derived from the palette.
    QColor KindColor(CFileMapModel::Kind kind) const;

signals:
    void SectionClicked(int index);
    void SegmentClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct LegendEntry {
        QRectF swatch;  // relative to the legend's top left corner
        QPointF text;   // the baseline start of the name
        QString name;
        int kind;       // a CFileMapModel::Kind, or -1 for the overlap mark
    };
    // The legend's entries for the current width, and the height they take.
    std::vector<LegendEntry> Legend(double* height) const;
    // The band the spans are drawn in, below which the legend goes; measuring the legend's
    // texts makes it costly, so a paint of thousands of spans finds it once.
    QRectF Band() const;
    double LaneHeight(const QRectF& band) const;
    QRectF SpanRect(const CFileMapModel::Span& span, const QRectF& band) const;
    // The band as wide as the whole file at the present zoom, and how far it is scrolled.
    double ZoomedWidth(const QRectF& band) const { return band.width() * zoom_; }
    double Shift(const QRectF& band) const { return viewStart_ * ZoomedWidth(band); }
    // Keeps the shown part inside the file.
    void ClampView();

    CFileMapModel model_;
    double zoom_ = 1;       // how many times the whole file's width the band shows
    double viewStart_ = 0;  // the fraction of the file left of the band
    QPointF pressAt_;
    double pressStart_ = 0;
    bool pressed_ = false, dragged_ = false;
};
