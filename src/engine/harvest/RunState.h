#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "harvest/AbortSignal.h"
#include "harvest/HostBreaker.h"
#include "harvest/ItemWorkerPool.h"
#include "harvest/MarketFetch.h"
#include "harvest/RowSink.h"
#include "harvest/RunEvent.h"
#include "harvest/RunPauses.h"
#include "harvest/RunTally.h"
#include "harvest/ShopReaderResult.h"
#include "net/BlockBackoff.h"
#include "net/HostSettings.h"
#include "store/RunStatus.h"

namespace vekt {

class AnswerSignatures;
class ConnectionShare;
class Database;
class PageFetcher;
class RunEventQueue;

// The state of one harvest run, shared by the run object and the run's
// worker threads. Every run has its own, so the workers of an earlier run
// never write under a later run's SID nor count in it.
//
// The list of pending ids and the counters change under `mutex`, which
// guards every read of them too: the shop reader appends to the list, the
// control thread takes from it and counts each downloader it starts, and a
// downloader counts itself out when it ends. `changed` is signalled on each
// change, so the control thread waits instead of polling. What the run
// object alone keeps (the shop reader's result, the end state) is marked so.
struct RunState : std::enable_shared_from_this<RunState> {
    RunState(std::string sid, std::string inputText, int threadCount, int maxBuyers, int maxReviews,
             Database& db, HostSettings hosts, std::shared_ptr<RunEventQueue> events,
             std::shared_ptr<AbortSignal> abort, std::function<bool(std::function<void()>)> spawn);

    const std::string sid;        // RunSID: "yyyymmddhhmmsszzz"
    const std::string inputText;  // the trimmed address, UTF-8
    const int threadCount;
    const int maxBuyers;
    const int maxReviews;
    // The run's database: its end is written there (RunEndRecord.h).
    Database& db;
    // Where the run's readers hand their rows: the snapshot tables of `db`.
    const std::unique_ptr<RowSink> sink;
    const HostSettings hosts;
    // The queue to the run object, shared by every run of it.
    const std::shared_ptr<RunEventQueue> events;
    const std::shared_ptr<AbortSignal> abort;
    // Starts a worker thread of the run; false once the run object is closing.
    const std::function<bool(std::function<void()>)> spawn;
    // The run's fixed waits; set before its threads start.
    RunPauses pauses;
    // The waits before a blocked request is tried again; set before the
    // threads start.
    BackoffPolicy backoff;
    // The block answers every marketplace request of the run is checked against.
    const std::shared_ptr<const AnswerSignatures> signatures;
    // How the listed items ended, and list pages that were lost.
    RunTally tally;
    // The time-outs of every host the run sends to, and the hosts it
    // stopped sending to because of them.
    HostBreaker breaker;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> pending;  // PendingItems: item ids waiting for a downloader
    std::atomic<int> runningDownloads{0};
    // Set false by the run object when the shop reader's end reaches it.
    std::atomic<bool> shopReaderActive{true};
    std::atomic<bool> stopRequested{false};
    // Watched by every fetcher of the run: raised by Stop and when the
    // harvest is aborted, so a fetch in flight ends within a moment instead
    // of running on to its time-out (a slow server would hold Stop up).
    const std::shared_ptr<std::atomic<bool>> fetchStop;
    // Set with stopRequested when the run gives up after items kept being blocked.
    std::atomic<bool> gaveUp{false};
    // Written by the run object under `mutex` when it finds the run complete:
    // no id is handed out or listed after it.
    bool completed = false;

    // The run object's own: the shop reader's result and why the shop was
    // not read, from its end event (or from Start); whether the run's end
    // has come back written, and the end state.
    ShopReaderResult shopResult = ShopReaderResult::ReadOk;
    bool shopBlocked = false;
    std::string shopProblem;
    bool ended = false;
    std::optional<RunStatus> status;  // none until the end is written
    // The run object's own: the database's give-ups on its server when the
    // run started (Database::ServerGiveUps), and whether a statement of the
    // run has given up since, which stops the run and leaves it incomplete.
    std::uint64_t serverGiveUpsAtStart = 0;
    bool serverLost = false;

    // For workers.
    bool StopRequested() const { return stopRequested.load() || abort->Raised(); }
    bool Aborted() const { return abort->Raised(); }
    // The flag a fetcher of this run ends its fetch on.
    std::shared_ptr<const std::atomic<bool>> FetchStopFlag() const { return fetchStop; }
    // Stop: no further page and no further downloader, and the fetches in
    // flight end at once.
    void RequestStop();
    // A pause that ends early when the harvest is aborted; false then.
    bool Pause(int ms) { return abort->Pause(ms); }
    // A pause that also ends early on Stop (the wait before a blocked
    // request is tried again); false then.
    bool StopAwarePause(int ms);
    // The run's marketplace requests through `fetcher`: checked for block
    // answers, logged and retried after the backoff, Stop-aware, and counted
    // by the run's breaker; `fetcher` takes the run's transport settings
    // (CA file, proxy).
    MarketFetch Market(PageFetcher& fetcher);
    // Stops handing out items because they kept being blocked.
    void GiveUp();

    // Hands a line (UTF-8) to the run log. It is posted, not waited for: the
    // lines of every thread reach the log in the order they were handed
    // over, and a busy window never holds a worker up.
    void SyncLog(const std::string& text);
    // Posts an event of this run; `wake` when the run object must see it now.
    void Post(RunEvent event, bool wake);
    // The shop reader: appends one list page's ids to `pending` in order and
    // counts them as listed (unless the run is complete already), then
    // writes the count to the sink; `seller` names the shop in the event.
    void AppendItems(std::vector<std::string> ids, const std::string& seller);
    // Under `mutex`: unless stop was requested, the run is complete, nothing
    // is pending or `limit` downloads run already, removes the first pending
    // id and counts its downloader in `runningDownloads`, as one step.
    std::optional<std::string> TakeFirstItem(int limit);
    // A downloader (or the control thread, for one it could not start):
    // counts the download out and posts the item's end, waking the run
    // object only when this end may complete the run.
    void EndDownload(const std::string& itemId, ItemEnd end);
    // The control thread ended without starting a downloader.
    void EndControl();

    // The connection cache of every fetcher of the run.
    const std::shared_ptr<ConnectionShare> connections;
    // The threads that run the item downloads.
    ItemWorkerPool downloaders;
};

}  // namespace vekt
