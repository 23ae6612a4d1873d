/*
 * Builds the input widgets that suit one field's kind and turns what they hold back into a number.
 * The constructor fills either names with number, flags, or number alone, and Value later tells
 * the cases apart by which of these are set. Enter goes through Value and emits Accepted only for
 * a value that passed, so the owner hears nothing of a refused one.
 */
#include "CFieldEditBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace fe = kestrix::modFieldEdit;

// The field is kept by reference and must outlive the box. The starting value is kept too, since
// flags are worked out against it.
CFieldEditBox::CFieldEditBox(const fe::Field& field, bool is64, uint64_t current, QWidget* parent)
    : QFrame(parent), field_(field), is64_(is64), current_(current) {
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    auto* grid = new QGridLayout;  // the flag boxes, three a row
    grid->setSpacing(2);
    column->addLayout(grid);
    const auto choices = fe::Choices(field);
    const QString currentText = QString::fromStdString(fe::ValueText(field, current));
    if (field.kind == fe::Kind::Enum) {
        names = new QComboBox(this);
        int at = -1;
        for (const fe::Choice& c : choices) {
            // When two names share the value, the last one is selected.
            if (c.value == current) at = names->count();
            names->addItem(QString::fromLatin1(c.name.data(), static_cast<qsizetype>(c.name.size())),
                           QVariant::fromValue<quint64>(c.value));
        }
        names->addItem(OtherValueText());
        number = new QLineEdit(currentText, this);
        // Set before the signal is connected, so the handler does not run for the initial choice
        // and the number box's visibility is set by hand.
        names->setCurrentIndex(at >= 0 ? at : names->count() - 1);
        number->setVisible(at < 0);
        connect(names, &QComboBox::currentIndexChanged, this, [this](int index) {
            const bool other = index == names->count() - 1;
            number->setVisible(other);
            if (other) number->setFocus();
        });
        row->addWidget(names);
        row->addWidget(number);
        setFocusProxy(names);
    } else if (field.kind == fe::Kind::Flags) {
        for (const fe::Choice& c : choices) {
            // Bits the file's class cannot hold get no box.
            if (c.value > fe::MaxValue(field, is64)) continue;
            const QString name = QString::fromLatin1(c.name.data(), static_cast<qsizetype>(c.name.size()));
            auto* box = new QCheckBox(c.letter.empty() ? name : QString::fromLatin1(c.letter.data(), 1) + " " + name, this);
            box->setProperty("bit", QVariant::fromValue<quint64>(c.value));
            box->setChecked((current & c.value) != 0);
            // Row and column come from the count of boxes made so far: the fifth box (count 4)
            // lands in row 1, column 1.
            grid->addWidget(box, static_cast<int>(flags.size()) / 3, static_cast<int>(flags.size()) % 3);
            flags.push_back(box);
        }
        if (!flags.isEmpty()) setFocusProxy(flags.front());
    } else {
        number = new QLineEdit(currentText, this);
        number->selectAll();
        row->addWidget(number);
        setFocusProxy(number);
    }
    reason_ = new QLabel(this);
    reason_->setWordWrap(true);
    reason_->setStyleSheet(QStringLiteral("color: #B00000"));
    reason_->hide();
    column->addWidget(reason_);
}

bool CFieldEditBox::Value(uint64_t& value) {
    std::string why;
    bool ok = true;
    // The last list entry is "other value…", which has no number of its own and falls through to
    // the number box.
    if (names && names->currentIndex() < names->count() - 1) {
        value = names->currentData().value<quint64>();
    } else if (!flags.isEmpty()) {
        // With boxes for 1, 2 and 4 and the first and last ticked, named is 7 and set is 5.
        // Passing both tells a cleared bit from one that has no box.
        uint64_t named = 0, set = 0;
        for (const QCheckBox* box : flags) {
            const uint64_t bit = box->property("bit").value<quint64>();
            named |= bit;
            if (box->isChecked()) set |= bit;
        }
        value = fe::EditedFlags(current_, named, set);
    } else {
        ok = fe::ParseValue(field_, is64_, number->text().toStdString(), current_, value, why);
    }
    reason_->setText(QString::fromStdString(why));
    reason_->setVisible(!ok);
    // The reason line has just appeared, so the frame must grow to make room for it.
    if (!ok) adjustSize();
    return ok;
}

// isVisible is also false while the box itself is hidden, so a reason is reported only from a box
// on screen.
QString CFieldEditBox::Reason() const { return reason_->isVisible() ? reason_->text() : QString(); }

void CFieldEditBox::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            uint64_t value = 0;
            if (Value(value)) emit Accepted(value);
            return;
        }
        case Qt::Key_Escape: emit Cancelled(); return;
        default: QFrame::keyPressEvent(event);
    }
}
