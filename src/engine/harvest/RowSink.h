#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/DealRow.h"
#include "store/ReviewRow.h"
#include "store/RunInfoStore.h"
#include "store/TItem.h"
#include "store/TShop.h"

namespace vekt {

// Where the readers of a harvest run hand every row they read: the run's
// snapshot row, the count of items listed so far, each item, the rows of
// each deal-record and review answer, and the issues of items not read in
// full. The readers only read and decide; the snapshot store's sink
// (SnapshotSink) is the one that writes, and tests record the rows instead.
// Called from the run's worker threads at once: an implementation is
// thread-safe.
class RowSink {
public:
    virtual ~RowSink() = default;

    // The ShopList row of the run's snapshot.
    virtual void Snapshot(const TShop& shop) = 0;
    // The number of list entries found so far (RunInfo.ItemsListed of the running row).
    virtual void Listed(const std::string& sid, std::int64_t listed) = 0;
    virtual void Item(const TItem& item) = 0;
    // The rows of one answer of the deal-record or review service, in page
    // order. `stored` is set to the number of rows kept, also when the call
    // throws (the rows before a failing one are kept).
    virtual void DealPage(const std::string& sid, const std::string& itemId,
                          const std::vector<DealRow>& rows, int& stored) = 0;
    virtual void ReviewPage(const std::string& sid, const std::string& itemId,
                            const std::vector<ReviewRow>& rows, int& stored) = 0;
    virtual void Issue(const std::string& sid, const ItemIssueRow& issue) = 0;
};

}  // namespace vekt
