#pragma once

#include <QEvent>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

class QObject;

namespace vekt {

class UiChannel;

// An event whose sender may wait until it has been handled. It reports
// "handled" when it is destroyed, which happens right after it was delivered
// or when it is dropped because the channel closed, so a waiting sender is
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

// How worker threads reach an object that lives on the event-loop thread.
// Every event goes into one queue and reaches the target in the order it was
// queued, whichever way it was sent:
//  - Send queues it, wakes the event-loop thread and waits until it has been
//    handled;
//  - Post queues it and wakes the event-loop thread;
//  - PostQuietly only queues it: it is handed over with the next woken
//    delivery, or by the target's own periodic Deliver. Log lines go this
//    way, so that a busy run does not wake the window for every line.
// Once Close has been called nobody waits any more and queued events are
// dropped, so the owner can join its workers on the event-loop thread
// without a deadlock.
class UiChannel : public std::enable_shared_from_this<UiChannel> {
public:
    explicit UiChannel(QObject* target);
    ~UiChannel();
    UiChannel(const UiChannel&) = delete;
    UiChannel& operator=(const UiChannel&) = delete;

    // False when the channel is closed (the event is then dropped unhandled).
    bool Send(SyncEvent* event);
    bool Post(QEvent* event);
    bool PostQuietly(QEvent* event);

    // On the target's thread: hands every queued event to the target, in
    // order. The target calls it for DeliverType() events and may call it at
    // any other time.
    void Deliver();
    // The type of the event that wakes the target to call Deliver.
    static QEvent::Type DeliverType();

    void Close();
    bool Closed() const;

private:
    friend class SyncEvent;
    void MarkDone(const std::shared_ptr<bool>& done);
    // Queues `event`; with `wake`, makes sure a delivery is on its way.
    bool Queue(QEvent* event, bool wake);

    QObject* target_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<QEvent*> queue_;
    bool wakePosted_ = false;  // a DeliverType() event is on its way
    bool closed_ = false;
};

}  // namespace vekt
