#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "harvest/RunTally.h"
#include "store/DateTime.h"

namespace vekt {

class PageFetcher;
class RegexMatcher;
struct RunState;

// One item downloader of a harvest run: on one of the run's download workers
// it has the item reader (ReadItem) read one item into the run's sink, counts
// how it ended, and posts its start and its end (ItemStarted, ItemEnded)
// exactly once each, whatever happens on the way.
class TDownloadItem {
public:
    explicit TDownloadItem(std::shared_ptr<RunState> run);
    ~TDownloadItem();

    void SetItemId(std::string id) { itemId_ = std::move(id); }
    void SetMaxBuyers(int count) { maxBuyers_ = count; }
    void SetMaxReviews(int count) { maxReviews_ = count; }

    // Runs Execute on a download worker of the run, which owns the object.
    static bool Start(std::unique_ptr<TDownloadItem> self);
    void Execute();

private:
    void SyncLog(const std::string& text);
    // Counts how the item ended and writes its ItemIssue row (a stored
    // item's only when it is partial); gives the run up after too many
    // blocked items in a row.
    void RecordEnd(ItemEnd end, const std::string& detail);

    std::shared_ptr<RunState> run_;
    std::unique_ptr<PageFetcher> fetcher_;
    std::string itemId_;
    std::unique_ptr<RegexMatcher> regex_;
    int maxReviews_ = 300;
    int maxBuyers_ = 300;
};

// The pieces of ReadItem that need no network.
std::string ReadItemTitle(const std::string& page);  // UTF-8
double ReadItemPrice(const std::string& page);
std::int32_t ReadItemStock(const std::string& page);
// The sales text of the page's sold block ("<li class=\"tb-sold-out\">").
std::string ReadSoldBlock(const std::string& page);
// Applies a counters answer: "DFX_" keys give shares, "ICCP_" favourites,
// "ICVT_" page views; "SCCP_" and other keys are passed over.
void ApplyCounterAnswer(const std::string& answer, std::int32_t& pageViews, std::int32_t& shares,
                        std::int32_t& favourites);

}  // namespace vekt
