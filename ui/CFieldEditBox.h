#pragma once

#include <kestrix/modFieldEdit.h>

#include <QFrame>
#include <QList>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// The editor over a table cell for one header field: a list of the field's names (and
// "other value…" for a number the list does not name), check boxes for a set of flags, or
// a number box (in the base the field is shown in; see modFieldEdit::ParseValue). Enter accepts a value that
// fits the field in the file's class, else the reason shows under it; Escape cancels.
class CFieldEditBox : public QFrame {
    Q_OBJECT
public:
    CFieldEditBox(const kestrix::modFieldEdit::Field& field, bool is64, uint64_t current, QWidget* parent);

    // The value entered; false with the reason shown when it is not one.
    bool Value(uint64_t& value);
    // The reason shown for the last refusal, "" for none.
    QString Reason() const;

    QComboBox* names = nullptr;   // enumerations
    QLineEdit* number = nullptr;  // numbers, and "other value…"
    QList<QCheckBox*> flags;      // flag sets, one box a named bit

    static QString OtherValueText() { return QStringLiteral("other value\u2026"); }

signals:
    void Accepted(quint64 value);
    void Cancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    const kestrix::modFieldEdit::Field& field_;
    bool is64_;
    uint64_t current_;
    QLabel* reason_ = nullptr;
};
