#include "harvest/UiChannel.h"

#include <QCoreApplication>
#include <utility>

namespace vekt {

SyncEvent::~SyncEvent() {
    if (channel_) channel_->MarkDone(done_);
}

UiChannel::UiChannel(QObject* target) : target_(target) {}

UiChannel::~UiChannel() {
    for (QEvent* event : queue_) delete event;
}

QEvent::Type UiChannel::DeliverType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool UiChannel::Queue(QEvent* event, bool wake) {
    bool postWake = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            // Dropped outside the lock: a SyncEvent reports itself done.
            postWake = true;
        } else {
            queue_.push_back(event);
            postWake = wake && !wakePosted_;
            if (postWake) wakePosted_ = true;
            event = nullptr;
        }
    }
    if (event) {
        delete event;
        return false;
    }
    // The target outlives every worker (its owner joins them before it goes),
    // so posting outside the lock is safe.
    if (postWake) QCoreApplication::postEvent(target_, new QEvent(DeliverType()));
    return true;
}

bool UiChannel::Send(SyncEvent* event) {
    auto done = std::make_shared<bool>(false);
    event->channel_ = shared_from_this();
    event->done_ = done;
    if (!Queue(event, true)) return false;
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return *done || closed_; });
    return *done;
}

bool UiChannel::Post(QEvent* event) {
    return Queue(event, true);
}

bool UiChannel::PostQuietly(QEvent* event) {
    return Queue(event, false);
}

void UiChannel::Deliver() {
    for (;;) {
        QEvent* event = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty() || closed_) {
                wakePosted_ = false;
                return;
            }
            event = queue_.front();
            queue_.pop_front();
        }
        // The lock taken above also orders the event's contents, written by
        // the worker before it queued the event, before this read.
        QCoreApplication::sendEvent(target_, event);
        delete event;
    }
}

void UiChannel::Close() {
    std::deque<QEvent*> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(queue_);
        cv_.notify_all();
    }
    for (QEvent* event : dropped) delete event;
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
