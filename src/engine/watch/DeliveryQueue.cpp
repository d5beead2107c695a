/*
 * Sends undelivered alert rows and daily digests to channels at the pace each service allows.
 * SendDue() turns waiting rows and due digests into messages cut into parts, then posts one part
 * at a time, picking the first message whose channel is free, until nothing may go. PostPart()
 * reads the answer and marks the part's rows sent, sets a retry time or gives the message up.
 * Loop() repeats this on its own thread and Drain() on the caller's, both timing their sleep by
 * NextAttempt(). sendMutex_ is held through a whole SendDue(), while mutex_ guards the shared
 * state briefly and is free during a post.
 */
#include "watch/DeliveryQueue.h"

#include <algorithm>
#include <cmath>

#include "store/Database.h"
#include "store/StoreError.h"
#include "watch/AlertWebhook.h"
#include "watch/DailyDigest.h"
#include "watch/Digest.h"
#include "watch/DigestSource.h"

namespace vekt {

namespace {

// DateTime counts in days, so a second is 1/86400 and adding 1.0 moves one day on.
constexpr double kSecond = 1.0 / 86400;
// A send counts for its service's window a little longer than the window, so
// that a clock read twice never lets one more through.
constexpr double kMargin = 0.001 * kSecond;

int MinuteOfDay(DateTime now) {
    const DateTimeParts parts = DecodeDateTime(now);
    return parts.hour * 60 + parts.minute;
}

// The next whole minute after `now` plus `minutes`, when quiet hours end.
DateTime AfterMinutes(DateTime now, int minutes) {
    // The seconds already gone come off first, so the result lands on the minute: 06:58:20 with 2
    // minutes left gives 06:58:00 + 2 min = 07:00:00.
    const DateTimeParts parts = DecodeDateTime(now);
    const double intoMinute = (parts.second + parts.millisecond / 1000.0) * kSecond;
    return now - intoMinute + minutes * 60 * kSecond;
}

// How long a service that said "too fast" wants the channel to rest: DingTalk
// holds a robot for 10 minutes after its 20 a minute, the others a minute.
double PauseAfterTooFast(ChannelKind kind) {
    return (kind == ChannelKind::DingTalk ? 10 * 60 : 60) * kSecond;
}

// Searches the body as plain text, so a reply that is not valid JSON can be tested too. PostPart()
// asks this only about failures that will be retried.
bool SaysTooFast(const ChannelReply& reply) {
    return reply.status == 429 || reply.body.find("130101") != std::string::npos ||
           reply.body.find("45009") != std::string::npos ||
           reply.body.find("11232") != std::string::npos;
}

}  // namespace

std::vector<std::string> ChannelsForRule(const std::string& ruleChannel,
                                         const std::vector<Channel>& channels) {
    if (!ruleChannel.empty()) return {ruleChannel};
    std::vector<std::string> names;
    names.reserve(channels.size());
    for (const Channel& channel : channels) names.push_back(channel.name);
    return names;
}

std::vector<AlertLogRow> SpreadOverChannels(const std::vector<AlertLogRow>& alerts,
                                            const std::vector<std::vector<std::string>>& routes) {
    std::vector<AlertLogRow> rows;
    rows.reserve(alerts.size());
    for (std::size_t i = 0; i < alerts.size(); ++i) {
        // Stands in when `routes` is shorter than `alerts`: such an alert is treated like one with
        // an empty route.
        const std::vector<std::string> none;
        const std::vector<std::string>& to = i < routes.size() ? routes[i] : none;
        // Routes {{"a", "b"}, {}} for two alerts give three rows: the first alert for a, the first
        // for b, and the second with its channel cleared.
        if (to.empty()) {
            rows.push_back(alerts[i]);
            rows.back().channel.clear();
        }
        for (const std::string& channel : to) {
            rows.push_back(alerts[i]);
            rows.back().channel = channel;
        }
    }
    return rows;
}

DeliveryQueue::DeliveryQueue(Database& db, ChannelsFile channels, DeliverySettings settings,
                             LogSink log, FailureSink onFailure)
    : db_(db),
      channels_(std::move(channels)),
      settings_(std::move(settings)),
      log_(std::move(log)),
      onFailure_(std::move(onFailure)) {
    // Both clocks are filled in once here, so Now() and EpochMs() can call them without a check.
    if (!settings_.clock) settings_.clock = std::make_shared<SystemWatchClock>();
    if (!settings_.epochMs)
        settings_.epochMs = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    settings_.attempts = std::max(settings_.attempts, 1);
}

DeliveryQueue::~DeliveryQueue() {
    // The thread uses this object's members, so it must be joined before they are destroyed.
    Stop();
}

DateTime DeliveryQueue::Now() const {
    return settings_.clock->Now();
}

std::int64_t DeliveryQueue::EpochMs() const {
    return settings_.epochMs();
}

void DeliveryQueue::Log(const std::string& line) {
    // Masking happens here, so callers may put service replies and error texts into a line as they
    // came.
    if (log_) log_(MaskChannelSecrets(line, channels_.channels));
}

std::vector<DeliveryQueue::Part> DeliveryQueue::PartsOf(
    const Channel& channel, const ChannelText& text,
    const std::vector<std::vector<std::int64_t>>& lineAlerts) {
    std::vector<Part> parts;
    std::size_t line = 0;
    for (ChannelText& piece : SplitToLimit(channel, text, EpochMs())) {
        Part part;
        for (std::size_t i = 0; i < piece.lines.size() && line < lineAlerts.size(); ++i, ++line)
            part.alertIds.insert(part.alertIds.end(), lineAlerts[line].begin(),
                                 lineAlerts[line].end());
        part.text = std::move(piece);
        parts.push_back(std::move(part));
    }
    // Lines past the last part (none, unless a part was cut): the last part holds them.
    for (; line < lineAlerts.size() && !parts.empty(); ++line)
        parts.back().alertIds.insert(parts.back().alertIds.end(), lineAlerts[line].begin(),
                                     lineAlerts[line].end());
    return parts;
}

// Groups the undelivered rows by channel and run, and queues one message for each group this
// object has not met. It runs inside SendDue(), so sendMutex_ keeps two threads from loading the
// same group while mutex_ is released to build the digest.
void DeliveryQueue::LoadWaitingRows() {
    std::vector<AlertLogRow> rows = WatchStore(db_).UndeliveredAlerts();
    // The map sorts by key, so `order` keeps the sequence in which the store returned the groups;
    // it becomes the sending order.
    std::vector<std::pair<std::string, std::string>> order;
    std::map<std::pair<std::string, std::string>, std::vector<AlertLogRow>> groups;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (AlertLogRow& row : rows) {
            const auto key = std::make_pair(row.channel, row.sid);
            // A row stays undelivered until its part is taken, so without this check a message
            // waiting for a retry, or given up, would be queued again on the next pass.
            if (known_.count(key)) continue;
            auto [it, added] = groups.try_emplace(key);
            if (added) order.push_back(key);
            it->second.push_back(std::move(row));
        }
    }
    for (const auto& key : order) {
        const Channel* channel = channels_.Find(key.first);
        std::vector<AlertLogRow>& group = groups[key];
        if (!channel) {
            bool first = false;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                // Counts as known although nothing was queued: channels_ is const, so the name
                // cannot turn up while this object lives.
                known_.insert(key);
                first = unknownChannelsLogged_.insert(key.first).second;
            }
            if (first)
                Log("通道 " + key.first + " 不在 channels.conf 中（" +
                    (channels_.problem.empty() ? channels_.path : channels_.problem) +
                    "），它的提醒留在提醒记录里，等通道配好后再发");
            continue;
        }
        Message message;
        message.channel = key.first;
        message.sid = key.second;
        // Read before `group` is moved away below. front() exists because a group is created
        // together with its first row.
        message.seller = group.front().seller;
        const ShopDigest digest = DigestOfRun(db_, key.second, std::move(group));
        const DigestMessage text = DigestForChannel(digest, channel->kind);
        message.parts = PartsOf(*channel, text.text, text.lineAlerts);
        std::lock_guard<std::mutex> guard(mutex_);
        known_.insert(key);
        messages_.push_back(std::move(message));
    }
}

std::optional<DateTime> DeliveryQueue::PlanDailyDigests(DateTime now) {
    std::optional<DateTime> next;
    for (const DailyDigestEntry& entry : DailyDigests(db_)) {
        const Channel* channel = channels_.Find(entry.channel);
        if (!channel) continue;
        if (!DailyDigestDue(entry, now)) {
            // For a 09:00 digest already sent, the due time is past at 10:00, so a day is added;
            // at 08:00 it stands as it is.
            DateTime at = DailyDigestDueAt(entry, now);
            if (at <= now) at += 1.0;  // today's went: tomorrow's
            if (!next || at < *next) next = at;
            continue;
        }
        // The day is fixed when the digest is queued, so one taken after midnight through a retry
        // is still marked for the day it was due.
        const std::string day = FormatDbDateTime(now).substr(0, 10);
        const std::string key = entry.time + "|" + entry.channel + "|" + entry.group + "|" + day;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // The entry stays due until it is marked sent; this set stops later passes from
            // queueing it again. A digest given up keeps its key, so this object does not queue it
            // again that day.
            if (!dailyQueued_.insert(key).second) continue;
        }
        QueueText(entry.channel, DailyDigestText(db_, entry, channel->kind, now),
                  [this, entry, day] { MarkDailyDigestSent(db_, entry, day); });
    }
    return next;
}

// Takes the latest of the pause, the end of quiet hours and the two rate windows; a result equal
// to `now` means the channel may send at once. The caller must hold mutex_, as this creates and
// trims the channel's entry in states_.
DateTime DeliveryQueue::FreeAt(const Channel& channel, DateTime now) {
    ChannelState& state = states_[channel.name];
    DateTime free = std::max(now, state.pausedUntil);
    // Tested at `free`, not at `now`: a pause may end inside quiet hours, which then push the time
    // on to their end.
    if (channel.quiet && channel.quiet->Holds(MinuteOfDay(free)))
        free = std::max(free, AfterMinutes(free, channel.quiet->MinutesLeft(MinuteOfDay(free))));
    while (!state.sent.empty() && state.sent.front() + 60 * kSecond + kMargin <= now)
        state.sent.pop_front();
    const std::size_t perMinute = static_cast<std::size_t>(ChannelPerMinute(channel.kind));
    // The send that must leave the window is the perMinute-th from the end. With 20 a minute and
    // 23 sends held, that is index 3; once it is out, 19 newer ones remain and one more fits.
    if (perMinute > 0 && state.sent.size() >= perMinute)
        free = std::max(free, state.sent[state.sent.size() - perMinute] + 60 * kSecond + kMargin);
    const std::size_t perSecond = static_cast<std::size_t>(ChannelPerSecond(channel.kind));
    if (perSecond > 0 && state.sent.size() >= perSecond) {
        const DateTime nth = state.sent[state.sent.size() - perSecond];
        if (nth + kSecond + kMargin > now) free = std::max(free, nth + kSecond + kMargin);
    }
    return free;
}

// Posts the part at message.next and returns true when the service took it. It must be called
// without mutex_, which it locks after the post. `message` stays valid meanwhile: pushing to the
// end of a deque leaves references to its elements intact, and only SendDue() erases, under
// sendMutex_.
bool DeliveryQueue::PostPart(Message& message, const Channel& channel, DateTime now) {
    const Part& part = message.parts[message.next];
    const ChannelRequest request = BuildChannelRequest(channel, part.text, EpochMs());
    const PostAnswer answer =
        AlertWebhook::PostJson(request.url, request.body, settings_.timeout, settings_.transport);
    const ChannelReply reply = ReadChannelReply(answer.status, answer.body, answer.error);
    std::unique_lock<std::mutex> lock(mutex_);
    ChannelState& state = states_[channel.name];
    // The service counts every request it answered, taken or not.
    if (answer.status != 0) state.sent.push_back(now);
    if (reply.verdict == ReplyVerdict::Taken) {
        sendLog_[channel.name].push_back(now);
        lock.unlock();
        // Done with the mutex released, as it is database work, and before `next` moves on. After
        // a quit between two parts, only the later parts' rows are still waiting.
        WatchStore(db_).MarkAlertsSent(part.alertIds, FormatDbDateTime(now));
        lock.lock();
        ++message.next;
        // Each part gets a full set of attempts of its own.
        message.attempts = 0;
        return true;
    }
    ++message.attempts;
    const std::string who = (message.seller.empty() ? message.sid : message.seller);
    if (reply.verdict == ReplyVerdict::Refused || message.attempts >= settings_.attempts) {
        // GiveUp() locks mutex_ itself, and std::mutex cannot be locked twice by one thread.
        lock.unlock();
        GiveUp(message,
               reply.message + (reply.body.empty() ? "" : "（服务回复：" + reply.body + "）"));
        return false;
    }
    if (SaysTooFast(reply))
        state.pausedUntil = std::max(state.pausedUntil, now + PauseAfterTooFast(channel.kind));
    // `attempts` was raised above, so the first failure waits 2^0 times the base. With the
    // defaults the waits are 1, 2, 4, 8, 16, 32 and 60 minutes (64 capped), and the eighth failure
    // gives up.
    const double minutes =
        std::min(60.0, settings_.firstRetryMinutes * std::pow(2.0, message.attempts - 1));
    message.notBefore = now + minutes * 60 * kSecond;
    lock.unlock();
    Log("通道 " + channel.name + "：" + who + " 的提醒未送达（第 " +
        std::to_string(message.attempts) + " 次）：" + reply.message + "，" +
        std::to_string(static_cast<int>(std::ceil(minutes))) + " 分钟后重试");
    return false;
}

void DeliveryQueue::GiveUp(Message& message, const std::string& reason) {
    DeliveryFailure failure;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // From here on the message is passed over and no longer holds up the ones behind it in its
        // channel.
        message.givenUp = true;
        failure.channel = message.channel;
        failure.sid = message.sid;
        failure.seller = message.seller;
        failure.attempts = message.attempts;
    }
    failure.reason = MaskChannelSecrets(reason, channels_.channels);
    Log("通道 " + failure.channel + "：" + (failure.seller.empty() ? failure.sid : failure.seller) +
        " 的提醒发送失败，已放弃（试了 " + std::to_string(failure.attempts) + " 次）：" +
        failure.reason + "；提醒仍在提醒记录里，下次启动时再发");
    // mutex_ is free here but sendMutex_ is still held, so the callback may ask Waiting() but must
    // not call SendDue() or Drain().
    if (onFailure_) onFailure_(failure);
}

int DeliveryQueue::SendDue() {
    std::lock_guard<std::mutex> sending(sendMutex_);
    LoadWaitingRows();
    const std::optional<DateTime> nextDaily = PlanDailyDigests(Now());
    {
        std::lock_guard<std::mutex> guard(mutex_);
        nextDaily_ = nextDaily;
    }
    int taken = 0;
    for (;;) {
        Message* pick = nullptr;
        const Channel* channel = nullptr;
        // Read afresh for each pick, since the post before it may have taken seconds.
        const DateTime now = Now();
        {
            std::lock_guard<std::mutex> guard(mutex_);
            std::set<std::string> blocked;  // a channel keeps its messages in order
            for (Message& message : messages_) {
                if (message.givenUp || message.next >= message.parts.size()) continue;
                if (blocked.count(message.channel)) continue;
                const Channel* c = channels_.Find(message.channel);
                if (!c) continue;
                if (message.notBefore > now || FreeAt(*c, now) > now) {
                    blocked.insert(message.channel);
                    continue;
                }
                pick = &message;
                channel = c;
                break;
            }
        }
        if (!pick) break;
        if (PostPart(*pick, *channel, now)) {
            ++taken;
            std::function<void()> done;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                // Set only when the last part was taken. It is moved out under the lock and run
                // without it, so the callback may use methods that lock mutex_.
                if (pick->next >= pick->parts.size()) done = std::move(pick->onTaken);
            }
            if (done) done();
        }
        std::lock_guard<std::mutex> guard(mutex_);
        // Finished messages go, given-up ones stay. Erasing can invalidate `pick`, so each round
        // searches from the start.
        messages_.erase(
            std::remove_if(messages_.begin(), messages_.end(),
                           [](const Message& m) { return !m.givenUp && m.next >= m.parts.size(); }),
            messages_.end());
    }
    return taken;
}

// Only the first live message of each channel counts, because SendDue() keeps a channel's order
// and nothing behind it can go earlier. Daily digests not yet queued are left out; Loop() adds
// them through nextDaily_.
std::optional<DateTime> DeliveryQueue::NextAttempt() {
    std::lock_guard<std::mutex> guard(mutex_);
    const DateTime now = Now();
    std::optional<DateTime> next;
    std::set<std::string> seen;
    for (const Message& message : messages_) {
        if (message.givenUp || message.next >= message.parts.size()) continue;
        if (!seen.insert(message.channel).second) continue;  // the channel's first decides
        const Channel* c = channels_.Find(message.channel);
        if (!c) continue;
        const DateTime at = std::max(message.notBefore, FreeAt(*c, now));
        if (!next || at < *next) next = at;
    }
    return next;
}

int DeliveryQueue::Waiting() {
    std::lock_guard<std::mutex> guard(mutex_);
    int count = 0;
    for (const Message& message : messages_)
        if (!message.givenUp && message.next < message.parts.size()) ++count;
    return count;
}

void DeliveryQueue::QueueText(const std::string& channelName, const ChannelText& text,
                              std::function<void()> onTaken) {
    const Channel* channel = channels_.Find(channelName);
    if (!channel) {
        Log("通道 " + channelName + " 不在 channels.conf 中，摘要没有发送");
        return;
    }
    Message message;
    message.channel = channelName;
    // A queued text has no sid, so its title takes the seller's place and gives log lines and
    // failures a name to show.
    message.seller = text.title;
    message.parts = PartsOf(*channel, text, {});
    message.onTaken = std::move(onTaken);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        messages_.push_back(std::move(message));
        wake_ = true;
    }
    changed_.notify_all();
}

ChannelReply DeliveryQueue::SendTest(const std::string& channelName) {
    const Channel* channel = channels_.Find(channelName);
    ChannelReply reply;
    reply.verdict = ReplyVerdict::Refused;
    if (!channel) {
        reply.message = channels_.problem.empty()
                            ? "没有名为 " + channelName + " 的通道（" + channels_.path + "）"
                            : channels_.problem;
        return reply;
    }
    const DateTime now = Now();
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // FreeAt() covers a pause, the rate and quiet hours; a channel held by one of them answers
        // TryLater and nothing is posted.
        if (FreeAt(*channel, now) > now + kMargin) {
            reply.verdict = ReplyVerdict::TryLater;
            reply.message =
                "通道 " + channelName + " 现在不能发送（频率限制或免打扰时段），请稍后再试";
            return reply;
        }
    }
    ChannelText text;
    text.title = "Vekt 测试消息";
    text.lines = {"这是 Vekt 发到通道 " + channelName + " 的测试消息（" +
                  FormatDbDateTime(now).substr(0, 19) + "）"};
    text.json = R"({"command":"test","rows":[]})";
    const ChannelRequest request = BuildChannelRequest(*channel, text, EpochMs());
    const PostAnswer answer =
        AlertWebhook::PostJson(request.url, request.body, settings_.timeout, settings_.transport);
    reply = ReadChannelReply(answer.status, answer.body, answer.error);
    reply.message = MaskChannelSecrets(reply.message, channels_.channels);
    reply.body = MaskChannelSecrets(reply.body, channels_.channels);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // A test uses up the same allowance at the service, so the queue's next FreeAt() has to
        // count it.
        if (answer.status != 0) states_[channel->name].sent.push_back(now);
    }
    Log("通道 " + channelName + " 测试消息：" +
        (reply.verdict == ReplyVerdict::Taken ? std::string("已送达") : reply.message) +
        (reply.body.empty() ? "" : "（服务回复：" + reply.body + "）"));
    return reply;
}

std::map<std::string, std::vector<DateTime>> DeliveryQueue::SendLog() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return sendLog_;
}

void DeliveryQueue::Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        // Cleared before the work, not after: a Wake() that arrives during SendDue() sets it
        // again, and the wait below then returns at once.
        wake_ = false;
        lock.unlock();
        // Stands when nothing is scheduled or an exception was caught, so the database is looked
        // at again after a minute even without a Wake().
        std::chrono::milliseconds wait = std::chrono::minutes(1);
        try {
            SendDue();
            std::optional<DateTime> next = NextAttempt();
            {
                std::lock_guard<std::mutex> guard(mutex_);
                if (nextDaily_ && (!next || *nextDaily_ < *next)) next = nextDaily_;
            }
            if (next) {
                // A day has 86400000 ms. Rounding up avoids waking just before the moment; a time
                // already past becomes 1 ms, and one beyond a minute becomes 60000 ms.
                const double ms = std::ceil((*next - Now()) * 86400000.0);
                wait = std::chrono::milliseconds(
                    static_cast<std::int64_t>(std::clamp(ms, 1.0, 60000.0)));
            }
        } catch (const std::exception& e) {
            Log(std::string("提醒发送出错：") + e.what());
        }
        lock.lock();
        changed_.wait_for(lock, wait, [&] { return stopping_ || wake_; });
    }
}

void DeliveryQueue::Start() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (thread_.joinable() || channels_.channels.empty()) return;
    stopping_ = false;
    thread_ = std::thread([this] { Loop(); });
}

void DeliveryQueue::Stop() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Joined without mutex_, which Loop() needs in order to see stopping_ and leave. A post under
    // way is waited for.
    if (thread_.joinable()) thread_.join();
}

void DeliveryQueue::Wake() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        wake_ = true;
    }
    changed_.notify_all();
}

void DeliveryQueue::Drain(std::chrono::milliseconds limit) {
    // Fixed once, so time spent sending counts against the limit too.
    const DateTime deadline = Now() + static_cast<double>(limit.count()) / 86400000.0;
    for (;;) {
        SendDue();
        const auto next = NextAttempt();
        if (!next || *next > deadline) return;
        const double ms = std::ceil((*next - Now()) * 86400000.0);
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopping_) return;
        // Only Stop() ends this wait early; rows announced by Wake() are picked up by the
        // SendDue() that follows.
        changed_.wait_for(
            lock,
            std::chrono::milliseconds(static_cast<std::int64_t>(std::clamp(ms, 1.0, 60000.0))),
            [&] { return stopping_; });
    }
}

}  // namespace vekt
