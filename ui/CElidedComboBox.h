#pragma once

#include <QComboBox>

// A list box whose closed box shows the chosen entry elided at its end where the box is
// narrower than it (with the whole entry as its tooltip), and whose open list is as wide
// as its longest entry.
class CElidedComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CElidedComboBox(QWidget* parent = nullptr);

    // The chosen entry as the closed box shows it at its present width.
    QString ShownText() const;
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    int TextRoom() const;
};
