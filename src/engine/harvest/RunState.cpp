#include "harvest/RunState.h"

#include <algorithm>

#include "harvest/RunEvents.h"
#include "harvest/SnapshotSink.h"
#include "net/AnswerSignatures.h"
#include "net/ConnectionShare.h"
#include "net/PageFetcher.h"

namespace vekt {

namespace {
QEvent::Type NewType() {
    return static_cast<QEvent::Type>(QEvent::registerEventType());
}
}  // namespace

QEvent::Type RunEventTypes::Log() {
    static const QEvent::Type t = NewType();
    return t;
}
QEvent::Type RunEventTypes::AppendItems() {
    static const QEvent::Type t = NewType();
    return t;
}
QEvent::Type RunEventTypes::WorkerEnded() {
    static const QEvent::Type t = NewType();
    return t;
}

RunState::RunState(std::string sid, std::string inputText, int threadCount, int maxBuyers,
                   int maxReviews, Database& db, HostSettings hosts, std::shared_ptr<UiChannel> ui,
                   std::shared_ptr<AbortSignal> abort,
                   std::function<bool(std::function<void()>)> spawn)
    : sid(std::move(sid)),
      inputText(std::move(inputText)),
      threadCount(threadCount),
      maxBuyers(maxBuyers),
      maxReviews(maxReviews),
      db(db),
      sink(std::make_unique<SnapshotSink>(db)),
      hosts(std::move(hosts)),
      ui(std::move(ui)),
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
    ui->PostQuietly(new LogEvent(text));
}

void RunState::AppendItems(std::vector<std::string> ids) {
    ui->Send(new AppendItemsEvent(shared_from_this(), std::move(ids)));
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

void RunState::SendShopReaderDone(ShopReaderResult result) {
    ui->Send(new ShopReaderDoneEvent(shared_from_this(), result));
}

void RunState::PostDownloadDone() {
    ui->Post(new DownloadDoneEvent(shared_from_this()));
}

}  // namespace vekt
