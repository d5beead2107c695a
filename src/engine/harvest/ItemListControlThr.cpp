#include "harvest/ItemListControlThr.h"

#include "harvest/DownloadItemThr.h"
#include "harvest/RunState.h"

namespace vekt {

TItemListControlThr::TItemListControlThr(std::shared_ptr<RunState> run) : run_(std::move(run)) {}

bool TItemListControlThr::Start(std::unique_ptr<TItemListControlThr> self) {
    auto run = self->run_;
    std::shared_ptr<TItemListControlThr> owned(std::move(self));
    return run->spawn([owned] { owned->Execute(); });
}

void TItemListControlThr::StartDownloader(const std::string& itemId) {
    auto downloader = std::make_unique<TDownloadItem>(run_);
    downloader->SetItemId(itemId);
    downloader->SetMaxBuyers(maxBuyers_);
    downloader->SetMaxReviews(maxReviews_);
    if (!TDownloadItem::Start(std::move(downloader))) {
        // The run object is closing, or the system refused every thread (the
        // worker group has logged that): count the download as ended anyway,
        // and the item as not read.
        const ItemEnd end = run_->Aborted() ? ItemEnd::Stopped : ItemEnd::Failed;
        run_->tally.AddEnd(end);
        run_->EndDownload(itemId, end);
    }
}

void TItemListControlThr::Execute() {
    RunState& run = *run_;
    // However this ends, the download workers end once their items are done.
    struct CloseWorkers {
        RunState& run;
        ~CloseWorkers() { run.downloaders.Close(); }
    } closeWorkers{run};
    run.Pause(run.pauses.controlStartMs);
    int started = 0;
    for (;;) {
        {
            std::unique_lock lock(run.mutex);
            // Wake up when the reader is done with nothing pending, on Stop, or
            // when an id waits and a slot is free.
            run.changed.wait(lock, [&] {
                return (!run.shopReaderActive && run.pending.empty()) || run.StopRequested() ||
                       (!run.pending.empty() && run.runningDownloads < threadCount_);
            });
            if (!run.shopReaderActive && run.pending.empty()) break;
            if (run.StopRequested()) break;
        }
        // Hand out ids while slots are free. Each id is taken and counted in
        // one step under the run's lock before its downloader starts, so the
        // downloader's end always finds it counted.
        while (auto id = run.TakeFirstItem(threadCount_)) {
            ++started;
            StartDownloader(*id);
        }
    }
    if (started == 0) run.EndControl();
    run.downloaders.Close();
    run.Pause(run.pauses.controlEndMs);
}

}  // namespace vekt
