#include "harvest/UiChannel.h"

#include <QCoreApplication>

namespace vekt {

SyncEvent::~SyncEvent() {
    if (channel_) channel_->MarkDone(done_);
}

bool UiChannel::Send(SyncEvent* event) {
    if (Closed()) {
        delete event;
        return false;
    }
    auto done = std::make_shared<bool>(false);
    event->channel_ = shared_from_this();
    event->done_ = done;
    { std::lock_guard lock(mutex_); }  // publishes the event (see Acquire)
    // The target outlives every worker (its owner joins them before it goes),
    // so posting outside the lock is safe.
    QCoreApplication::postEvent(target_, event);
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return *done || closed_; });
    return *done;
}

bool UiChannel::Post(QEvent* event) {
    if (Closed()) {
        delete event;
        return false;
    }
    { std::lock_guard lock(mutex_); }  // publishes the event (see Acquire)
    QCoreApplication::postEvent(target_, event);
    return true;
}

void UiChannel::Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    cv_.notify_all();
}

bool UiChannel::Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void UiChannel::MarkDone(const std::shared_ptr<bool>& done) {
    std::lock_guard lock(mutex_);
    *done = true;
    cv_.notify_all();
}

}  // namespace vekt
