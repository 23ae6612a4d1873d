#pragma once

#include "CCopyBudget.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <memory>

class QProgressDialog;
class QWidget;

// The feedback of a long copy: the busy cursor at once and, once it has run for a while, a
// progress dialog whose Cancel stops it. The copy calls Step for every unit of its work;
// events are let through only every few thousand steps, while the dialog shows. When it
// looks and shows are CCopyBudget's.
class CCopyProgress {
public:
    // Thrown by Step once Cancel was pressed.
    struct Cancelled {};

    CCopyProgress(QWidget* parent, const QString& label, uint64_t steps, int delayMs);
    ~CCopyProgress();
    CCopyProgress(const CCopyProgress&) = delete;
    CCopyProgress& operator=(const CCopyProgress&) = delete;

    void Step() {
        if ((++done_ & kestrix::view::CCopyBudget::kStepsPerLook) == 0) Look();
    }

private:
    void Look();

    QWidget* parent_;
    QString label_;
    uint64_t steps_, done_ = 0;
    int delayMs_;
    QElapsedTimer clock_;
    qint64 shownAt_ = 0;  // when the dialog was last brought up to date
    std::unique_ptr<QProgressDialog> dialog_;
};
