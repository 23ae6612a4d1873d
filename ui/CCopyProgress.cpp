#include "CCopyProgress.h"

#include <QApplication>
#include <QProgressDialog>

#include <algorithm>

using kestrix::view::CCopyBudget;

// A count of 0 steps is raised to 1, since Look divides by it.
CCopyProgress::CCopyProgress(QWidget* parent, const QString& label, uint64_t steps, int delayMs)
    : parent_(parent), label_(label), steps_(std::max<uint64_t>(steps, 1)), delayMs_(delayMs) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    clock_.start();
}

CCopyProgress::~CCopyProgress() {
    dialog_.reset();
    QApplication::restoreOverrideCursor();
}

void CCopyProgress::Look() {
    // The dialog is brought up to date about twenty times a second, not at every look.
    const qint64 now = clock_.elapsed();
    if (!CCopyBudget::DueForLook(now, delayMs_, dialog_ != nullptr, shownAt_)) return;
    shownAt_ = now;
    if (!dialog_) {
        dialog_ = std::make_unique<QProgressDialog>(label_, QStringLiteral("Cancel"), 0, CCopyBudget::kProgressScale, parent_);
        dialog_->setWindowModality(Qt::WindowModal);
        dialog_->setMinimumDuration(0);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->show();
    }
    dialog_->setValue(CCopyBudget::ProgressValue(done_, steps_));
    QApplication::processEvents();
    if (dialog_->wasCanceled()) throw Cancelled{};
}
