#pragma once

#include <QEvent>
#include <condition_variable>
#include <memory>
#include <mutex>

class QObject;

namespace vekt {

class UiChannel;

// An event whose sender may wait until it has been handled. It reports
// "handled" when it is destroyed, which Qt does right after delivering it or
// when it drops it because its receiver went away, so a waiting sender is
// always released.
class SyncEvent : public QEvent {
public:
    explicit SyncEvent(Type type) : QEvent(type) {}
    ~SyncEvent() override;

private:
    friend class UiChannel;
    std::shared_ptr<UiChannel> channel_;
    std::shared_ptr<bool> done_;
};

// How worker threads reach an object that lives on the event-loop thread:
// Send posts an event and waits until it has been handled, Post only posts
// it. Once Close has been called nobody waits any more, so the owner can join
// its workers on the event-loop thread without a deadlock.
class UiChannel : public std::enable_shared_from_this<UiChannel> {
public:
    explicit UiChannel(QObject* target) : target_(target) {}
    UiChannel(const UiChannel&) = delete;
    UiChannel& operator=(const UiChannel&) = delete;

    // False when the channel is closed (the event is then dropped unhandled).
    bool Send(SyncEvent* event);
    bool Post(QEvent* event);

    void Close();
    bool Closed() const;

    // Called by the receiver before it reads an event of this channel: pairs
    // with the lock taken by Send and Post after the event was built, so the
    // hand-over is ordered for tools that do not see into Qt's event queue
    // (ThreadSanitizer with an uninstrumented Qt).
    void Acquire() const { std::lock_guard lock(mutex_); }

private:
    friend class SyncEvent;
    void MarkDone(const std::shared_ptr<bool>& done);

    QObject* target_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool closed_ = false;
};

}  // namespace vekt
