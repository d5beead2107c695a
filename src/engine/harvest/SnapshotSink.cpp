#include "harvest/SnapshotSink.h"

#include "store/RunInfoStore.h"
#include "store/SnapshotStore.h"

namespace vekt {

void SnapshotSink::Snapshot(const TShop& shop) {
    SnapshotStore(db_).CreateSnapshot(shop);
}

void SnapshotSink::Listed(const std::string& sid, std::int64_t listed) {
    RunInfoStore(db_).UpdateListed(sid, listed);
}

void SnapshotSink::Item(const TItem& item) {
    SnapshotStore(db_).StoreItem(item);
}

void SnapshotSink::DealPage(const std::string& sid, const std::string& itemId,
                            const std::vector<DealRow>& rows, int& stored) {
    SnapshotStore(db_).PostDealRecords(sid, itemId, rows, stored);
}

void SnapshotSink::ReviewPage(const std::string& sid, const std::string& itemId,
                              const std::vector<ReviewRow>& rows, int& stored) {
    SnapshotStore(db_).PostReviews(sid, itemId, rows, stored);
}

void SnapshotSink::Issue(const std::string& sid, const ItemIssueRow& issue) {
    RunInfoStore(db_).AddIssue(sid, issue);
}

}  // namespace vekt
