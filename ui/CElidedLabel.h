#pragma once

#include <QLabel>

// A one-line label that keeps its whole text (text() returns it) but paints it elided
// where it does not fit, with the whole text as its tooltip then; lines set by
// SetToolTipLines follow in the tooltip whether elided or not.
class CElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit CElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr);

    // The text as painted at the label's present width: the whole text when it fits, else the
    // first of the shorter forms that fits, else the text with its shorter beginning (when it
    // begins so), else that text elided.
    QString ShownText() const;
    // Lines the tooltip always shows (after the whole text when elided); "" for none.
    void SetToolTipLines(const QString& lines) { lines_ = lines; }
    // What hovering shows; "" for no tooltip.
    QString ToolTipText() const;
    // Shorter forms of the present text, longest first; setText keeps them, so set them after it.
    void SetShorterForms(const QStringList& forms) {
        shorter_ = forms;
        update();
    }

    // A beginning of the text that may give way to a shorter one (a path to its file name):
    // kept while the text changes after it; "" for none.
    void SetShorterBeginning(const QString& whole, const QString& shorter) {
        beginning_ = whole;
        shorterBeginning_ = shorter;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    Qt::TextElideMode mode_;
    QString lines_;
    QStringList shorter_;
    QString beginning_, shorterBeginning_;
};
