#include "harvest/RunState.h"

#include <algorithm>

#include "harvest/RunEventQueue.h"
#include "harvest/SnapshotSink.h"
#include "net/AnswerSignatures.h"
#include "net/ConnectionShare.h"
#include "net/PageFetcher.h"

namespace vekt {

RunState::RunState(std::string sid, std::string inputText, int threadCount, int maxBuyers,
                   int maxReviews, Database& db, HostSettings hosts,
                   std::shared_ptr<RunEventQueue> events, std::shared_ptr<AbortSignal> abort,
                   std::function<bool(std::function<void()>)> spawn)
    : sid(std::move(sid)),
      inputText(std::move(inputText)),
      threadCount(threadCount),
      maxBuyers(maxBuyers),
      maxReviews(maxReviews),
      db(db),
      sink(std::make_unique<SnapshotSink>(db)),
      hosts(std::move(hosts)),
      events(std::move(events)),
      abort(std::move(abort)),
      spawn(std::move(spawn)),
      signatures(std::make_shared<AnswerSignatures>(this->hosts)),
      fetchStop(std::make_shared<std::atomic<bool>>(false)),
      // Room for every downloader's connections to the few hosts an item asks.
      connections(std::make_shared<ConnectionShare>(
          8 * (static_cast<std::size_t>(std::max(threadCount, 1)) + 2))),
      downloaders(this->spawn) {
    this->abort->Link(fetchStop);
}

bool RunState::StopAwarePause(int ms) {
    std::unique_lock lock(mutex);
    return !changed.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)),
                             [&] { return StopRequested(); });
}

MarketFetch RunState::Market(PageFetcher& fetcher) {
    fetcher.SetAnswerSignatures(signatures);
    fetcher.SetTransport(hosts.transport);
    return MarketFetch{fetcher,
                       backoff,
                       [this](int ms) { return StopAwarePause(ms); },
                       [this](const std::string& line) { SyncLog(line); },
                       pauses.connectionRetryMs,
                       &breaker};
}

void RunState::RequestStop() {
    std::lock_guard lock(mutex);
    stopRequested = true;
    fetchStop->store(true);
    changed.notify_all();
}

void RunState::GiveUp() {
    std::lock_guard lock(mutex);
    gaveUp = true;
    stopRequested = true;
    changed.notify_all();
}

void RunState::SyncLog(const std::string& text) {
    Post(LogLine{text}, false);
}

void RunState::Post(RunEvent event, bool wake) {
    events->Post({shared_from_this(), std::move(event)}, wake);
}

void RunState::AppendItems(std::vector<std::string> ids, const std::string& seller) {
    const auto count = static_cast<std::int64_t>(ids.size());
    std::int64_t listed = 0;
    {
        std::lock_guard lock(mutex);
        // Ids that come after the run completed (Stop while a list page was
        // under way) are never handed out and not counted.
        if (completed) return;
        for (std::string& id : ids) pending.push_back(std::move(id));
        tally.AddListed(count);
        listed = tally.Counts().listed;
        // Posted under the lock, so that it comes before the start of any
        // of these items.
        Post(ItemsListed{count, listed, seller}, false);
        changed.notify_all();
    }
    try {
        sink->Listed(sid, listed);
    } catch (const std::exception& error) {
        Post(RunError{error.what()}, true);
    }
}

std::optional<std::string> RunState::TakeFirstItem(int limit) {
    std::lock_guard lock(mutex);
    if (StopRequested() || completed || pending.empty() || runningDownloads >= limit)
        return std::nullopt;
    std::string id = std::move(pending.front());
    pending.pop_front();
    ++runningDownloads;
    return id;
}

void RunState::EndDownload(const std::string& itemId, ItemEnd end) {
    bool mayComplete = false;
    {
        std::lock_guard lock(mutex);
        --runningDownloads;
        mayComplete =
            runningDownloads <= 0 && (stopRequested || (pending.empty() && !shopReaderActive));
        changed.notify_all();
    }
    Post(ItemEnded{itemId, end}, mayComplete);
}

void RunState::EndControl() {
    events->Post({shared_from_this(), ControlEnded{}}, true);
}

}  // namespace vekt
