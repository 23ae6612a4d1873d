#pragma once

#include <QLabel>

// A one-line label that keeps its whole text (text() returns it) but paints it elided
// where it does not fit, with the whole text as its tooltip then.
class CElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit CElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr);

    // The text as painted at the label's present width.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    Qt::TextElideMode mode_;
};
