#pragma once

#include <memory>
#include <string>

namespace vekt {

struct RunState;

// The download control thread of a harvest run: it takes the item ids from
// the front of the run's pending list and hands one item downloader for each
// to the run's download workers, so that at most ThreadCount downloaders run
// at once. It waits on the
// run's state instead of polling, so an idle run costs no CPU. It ends when
// the shop reader is done and nothing is pending, or when the run is stopped.
class TItemListControlThr {
public:
    explicit TItemListControlThr(std::shared_ptr<RunState> run);

    void SetThreadCount(int count) { threadCount_ = count; }
    void SetMaxBuyers(int count) { maxBuyers_ = count; }
    void SetMaxReviews(int count) { maxReviews_ = count; }

    // Runs Execute on a new worker thread of the run, which owns the object.
    static bool Start(std::unique_ptr<TItemListControlThr> self);
    void Execute();

private:
    void StartDownloader(const std::string& itemId);

    std::shared_ptr<RunState> run_;
    int threadCount_ = 6;
    int maxBuyers_ = 300;
    int maxReviews_ = 300;
};

}  // namespace vekt
