#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "harvest/AbortSignal.h"
#include "harvest/FetchPolicy.h"
#include "harvest/RunTally.h"
#include "net/HostSettings.h"
#include "store/DateTime.h"
#include "store/RunStatus.h"

namespace vekt {

class Downloader;
class RegexMatcher;
class RowSink;

// What the reading of one item works with: the item reader, and inside it the
// deal-record and review readers. The item downloader owns every referenced
// object.
struct ItemReadContext {
    // Sends the item's requests as their fetch policy says (headers, rests).
    Downloader& downloader;
    // Takes the item's rows: the item, its deal-record and review pages.
    RowSink& sink;
    RegexMatcher& regex;
    const HostSettings& hosts;
    // Once raised, the item stores no row.
    AbortSignal& abort;
    std::string sid;     // RunSID of the run the rows belong to
    std::string itemId;  // decimal digits
    std::string page;    // the item page, GBK bytes as fetched
    int maxBuyers = 0;   // 0: no limit
    int maxReviews = 0;  // 0: no limit
    // True once the user pressed Stop (read without a lock).
    std::function<bool()> stopRequested;
    // Hands a line (UTF-8) to the run log (posted in order, not waited for).
    std::function<void(const std::string&)> syncLog;

    // Set by the readers.
    DateTime lastSellTime = 0;     // buy time of the first record stored from deal page 1
    DateTime lastCommentTime = 0;  // date of the first review stored from review page 1
    // The last answer the deal-record loop received; the review loop starts
    // from it when comparing consecutive answers.
    std::string rememberedAnswer;

    // How the item ended, set by the readers.
    ItemEnd end = ItemEnd::Failed;
    std::string issue{};  // ItemIssue.Detail of an item that was not stored
    // Fields stored with a default because their service failed (report
    // names: sales_30d, views, ...), and pages that were cut
    // ("deal_record_pages (blocked)", ...): a stored item with either is partial.
    std::vector<std::string> defaults{};
    std::vector<std::string> cutPages{};
    // Set when Stop (or quitting) cut one of this item's fetches short.
    bool fetchCut = false;

    // A marketplace request of this item.
    std::string Get(MarketRequest request, const std::string& address);
    void NoteDefault(const std::string& field);
    void NoteCut(const std::string& pages, CutReason why);
    // The ItemIssue.Detail of a stored item that is partial; empty when it is not.
    std::string PartialDetail() const;
};

// Reads the item `itemId` (its page into `page`, sales, counters, deal records
// and reviews) and hands its ItemList row to the sink; false when the item
// page could not be read or the harvest was aborted on the way, and no row
// was handed over.
bool ReadItem(ItemReadContext& ctx);

// Reads the item's deal records into the sink; returns how many were kept.
int ReadDealRecords(ItemReadContext& ctx);
// Reads the item's reviews into the sink; returns the review count for Commentcount.
int ReadReviews(ItemReadContext& ctx);

}  // namespace vekt
