#pragma once

#include <QLabel>

// A one-line label that keeps its whole text (text() returns it) but paints it elided
// where it does not fit, with the whole text as its tooltip then.
class CElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit CElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr);

    // The text as painted at the label's present width: the whole text when it fits, else the
    // first of the shorter forms that fits, else the whole text elided.
    QString ShownText() const;
    // Shorter forms of the present text, longest first; setText keeps them, so set them after it.
    void SetShorterForms(const QStringList& forms) {
        shorter_ = forms;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    Qt::TextElideMode mode_;
    QStringList shorter_;
};
