#pragma once

#include "harvest/RowSink.h"

namespace vekt {

class Database;

// The rows of a harvest run written into the snapshot tables (ShopList,
// ItemList, BuyerList, RateList, ItemIssue and RunInfo's listed count)
// through SnapshotStore and RunInfoStore; each deal-record or review answer
// in one commit.
class SnapshotSink final : public RowSink {
public:
    explicit SnapshotSink(Database& db) : db_(db) {}

    void Snapshot(const TShop& shop) override;
    void Listed(const std::string& sid, std::int64_t listed) override;
    void Item(const TItem& item) override;
    void DealPage(const std::string& sid, const std::string& itemId,
                  const std::vector<DealRow>& rows, int& stored) override;
    void ReviewPage(const std::string& sid, const std::string& itemId,
                    const std::vector<ReviewRow>& rows, int& stored) override;
    void Issue(const std::string& sid, const ItemIssueRow& issue) override;

private:
    Database& db_;
};

}  // namespace vekt
