/*
 * Compares the stored snapshot list's signature with the remembered one, on a timer and on window
 * activation, and calls refill_ when they differ. Check does not update the remembered value, so
 * the refill has to call Remember or every later check refills again.
 */
#include "app/SnapshotListWatch.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <exception>

namespace vekt {

SnapshotListWatch::SnapshotListWatch(Database& db, QWidget& window, std::function<void()> refill,
                                     int intervalMs, QObject* parent)
    : QObject(parent),
      db_(db),
      window_(window),
      refill_(std::move(refill)),
      timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("SnapshotListWatch"));
    window_.installEventFilter(this);
    timer_->setInterval(intervalMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Hidden in the tray, the window catches up when it is shown again.
        if (window_.isVisible()) Check();
    });
    // An interval of 0 or less leaves only the check on activation.
    if (intervalMs > 0) timer_->start();
}

std::optional<SnapshotListSignature> SnapshotListWatch::Ask() const {
    try {
        return SnapshotStore(db_).ListSignature();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void SnapshotListWatch::Remember() {
    remembered_ = Ask();
}

void SnapshotListWatch::Check() {
    if (paused_) return;
    const std::optional<SnapshotListSignature> now = Ask();
    // A failed query is not a change; with nothing remembered yet, any signature counts as one.
    if (!now || now == remembered_) return;
    refill_();
}

bool SnapshotListWatch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::ActivationChange &&
        window_.isActiveWindow())
        // After the activation is handled: a check never delays the window.
        QTimer::singleShot(0, this, &SnapshotListWatch::Check);
    return QObject::eventFilter(watched, event);
}

}  // namespace vekt
