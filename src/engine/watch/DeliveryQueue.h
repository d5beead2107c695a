#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/TransportSettings.h"
#include "store/DateTime.h"
#include "store/WatchStore.h"
#include "watch/ChannelConfig.h"
#include "watch/ChannelMessage.h"
#include "watch/WatchClock.h"

namespace vekt {

class Database;

// The channels an alert goes to: the rule's channel, or every channel when
// the rule names none. A name that channels.conf lacks is kept, so that the
// row waits (and the log says why) until the file has it.
std::vector<std::string> ChannelsForRule(const std::string& ruleChannel,
                                         const std::vector<Channel>& channels);
// One row per alert and channel it goes to (`routes[i]` for `alerts[i]`),
// in the alerts' order; an alert with no channel stays one row with none.
std::vector<AlertLogRow> SpreadOverChannels(const std::vector<AlertLogRow>& alerts,
                                            const std::vector<std::vector<std::string>>& routes);

// A message that was given up: refused by its service, or still not taken
// after the last retry.
struct DeliveryFailure {
    std::string channel, sid, seller;
    int attempts = 0;
    std::string reason;  // UTF-8, addresses and secrets masked
};

struct DeliverySettings {
    // The system clock when empty: when messages may go (rates, quiet hours, retries).
    std::shared_ptr<const WatchClock> clock;
    // Milliseconds since 1970 for the services' signatures; the system clock when empty.
    std::function<std::int64_t()> epochMs;
    std::chrono::milliseconds timeout = std::chrono::seconds(10);
    // How the posts reach the services (CA file, proxy), as the harvest's requests do.
    TransportSettings transport;
    // Retries after 1, 2, 4 ... minutes (at most 60); after `attempts` the message is given up.
    int attempts = 8;
    double firstRetryMinutes = 1;
};

// The queue of every channel. What waits is AlertLog itself: a row with a
// Channel and no SentAt waits for that channel, so nothing is lost when the
// program quits or a post fails, and the next start sends it. Each watched
// run's rows for a channel go as one digest (Digest.h), cut at line ends
// under the service's byte limit; each part marks its rows sent when the
// service took it. Each channel keeps its service's rate (a window of the
// last 60 s and 1 s of sends), waits out its quiet hours, and after a
// failure waits longer each time; a service that says "too fast" pauses the
// channel. A message refused for good, or not taken after the last retry,
// is said in the log and through onFailure, and waits for the next start.
class DeliveryQueue {
public:
    using LogSink = std::function<void(const std::string& line)>;  // UTF-8, masked
    using FailureSink = std::function<void(const DeliveryFailure&)>;

    DeliveryQueue(Database& db, ChannelsFile channels, DeliverySettings settings = {},
                  LogSink log = {}, FailureSink onFailure = {});
    ~DeliveryQueue();  // Stop()
    DeliveryQueue(const DeliveryQueue&) = delete;
    DeliveryQueue& operator=(const DeliveryQueue&) = delete;

    const ChannelsFile& Channels() const { return channels_; }

    // Posts, on the calling thread, every message that may go now (rate,
    // quiet hours and retry waits allowing), the daily digests that are due
    // among them; returns how many the services took.
    int SendDue();
    // When something may next go; none when nothing waits that this process
    // will still try.
    std::optional<DateTime> NextAttempt();
    // Messages that wait and will be tried (not given up).
    int Waiting();

    // A message outside the alert log (the daily digest) for one channel;
    // `onTaken` runs when the service took every part of it.
    void QueueText(const std::string& channel, const ChannelText& text,
                   std::function<void()> onTaken);

    // Posts one test message to the channel at once (its quiet hours do not
    // hold it; its rate does) and returns the service's own answer.
    ChannelReply SendTest(const std::string& channel);

    // A thread of its own that sends as messages fall due, until Stop().
    void Start();
    void Stop();
    // New rows were written: look at once.
    void Wake();
    // On the calling thread: sends until nothing waits that may go within
    // `limit` from now (quiet hours and long retries are left for later).
    void Drain(std::chrono::milliseconds limit);

    // The times the services took messages, by channel (for the benchmark).
    std::map<std::string, std::vector<DateTime>> SendLog() const;

private:
    struct Part {
        ChannelText text;
        std::vector<std::int64_t> alertIds;
    };
    struct Message {
        std::string channel, sid, seller;
        std::vector<Part> parts;
        std::size_t next = 0;
        int attempts = 0;
        DateTime notBefore = 0;
        bool givenUp = false;
        std::function<void()> onTaken;
    };
    struct ChannelState {
        std::deque<DateTime> sent;  // the last 60 s
        DateTime pausedUntil = 0;
    };

    void LoadWaitingRows();
    // Queues the daily digests (DailyDigest.h) that are due and not yet
    // queued; returns when the next one falls due.
    std::optional<DateTime> PlanDailyDigests(DateTime now);
    std::vector<Part> PartsOf(const Channel& channel, const ChannelText& text,
                              const std::vector<std::vector<std::int64_t>>& lineAlerts);
    // When `channel` may next send; now or later.
    DateTime FreeAt(const Channel& channel, DateTime now);
    bool PostPart(Message& message, const Channel& channel, DateTime now);
    void GiveUp(Message& message, const std::string& reason);
    void Log(const std::string& line);
    DateTime Now() const;
    std::int64_t EpochMs() const;
    void Loop();

    Database& db_;
    const ChannelsFile channels_;
    DeliverySettings settings_;
    LogSink log_;
    FailureSink onFailure_;

    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable changed_;
    std::deque<Message> messages_;
    std::set<std::pair<std::string, std::string>> known_;  // (channel, sid) loaded from the log
    std::set<std::string> unknownChannelsLogged_;
    std::set<std::string> dailyQueued_;  // entry and day
    std::optional<DateTime> nextDaily_;
    std::map<std::string, ChannelState> states_;
    std::map<std::string, std::vector<DateTime>> sendLog_;
    bool stopping_ = false;
    bool wake_ = false;
    std::thread thread_;
    std::mutex sendMutex_;  // one SendDue at a time
};

}  // namespace vekt
