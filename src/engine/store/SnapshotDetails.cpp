// The snapshot store: deal records (BuyerList rows) and reviews (RateList rows).
#include "store/Database.h"
#include "store/Query.h"
#include "store/ServerPartitions.h"
#include "store/SnapshotStore.h"
#include "store/SnapshotStoreParts.h"
#include "store/StoreError.h"

namespace vekt {

namespace {

// The rows of one item's deal records or reviews, newest first by
// `timeColumn`, within `bounds`.
void OpenDetailsOfItem(Query& q, const char* columns, const char* table, const char* timeColumn,
                       const std::string& sid, const std::string& itemId,
                       const PeriodBounds& bounds) {
    std::string sql =
        std::string("select ") + columns + " from " + table + " where sid=? and itemid=?";
    std::vector<Value> params{Value(sid), Value(itemId)};
    store_parts::AddPeriodBounds(sql, params, timeColumn, bounds);
    q.Open(sql + " order by " + timeColumn + " desc, ID", params);
}

}  // namespace

std::vector<DealRow> SnapshotStore::DealRecordsOfItem(const std::string& sid,
                                                      const std::string& itemId,
                                                      const PeriodBounds& buyTime) {
    Query q(db_);
    OpenDetailsOfItem(q,
                      "ID, Buyer, usertype, buyer_credit, buyer_credit_str, userclass, price, "
                      "amount, buytime, sku",
                      "BuyerList", "buytime", sid, itemId, buyTime);
    return store_parts::RowsOf<DealRow>(q, [](store_parts::RowReader& f, DealRow& row) {
        row.rowId = f.Integer();
        row.buyer = f.Text();
        row.userType = f.Int32();
        row.credit = f.Text();
        row.creditTitle = f.Text();
        row.userClass = f.Text();
        row.price = f.Float();
        row.amount = f.Int32();
        row.buyTime = f.Time();
        row.sku = f.Text();
    });
}

std::vector<ReviewRow> SnapshotStore::ReviewsOfItem(const std::string& sid,
                                                    const std::string& itemId,
                                                    const PeriodBounds& rateDate) {
    Query q(db_);
    OpenDetailsOfItem(q,
                      "ID, rateContent, userVipLevel, displayUserNick, CommentID, displayRatePic, "
                      "rateDate, User_RateSum",
                      "RateList", "rateDate", sid, itemId, rateDate);
    return store_parts::RowsOf<ReviewRow>(q, [](store_parts::RowReader& f, ReviewRow& row) {
        row.rowId = f.Integer();
        row.text = f.Text();
        row.vipLevel = f.Int32();
        row.nick = f.Text();
        row.id = f.Text();
        row.ratePic = f.Text();
        row.date = f.Time();
        row.rateSum = f.Int32();
    });
}

void SnapshotStore::PostDealRecords(const std::string& sid, const std::string& itemId,
                                    const std::vector<DealRow>& rows, int& stored) {
    db_.PrepareDetailMonth(sid);
    store_parts::PostPage(
        db_, "BuyerList", rows.size(),
        [&](Query& q, std::size_t i) {
            const DealRow& row = rows[i];
            q.Set("sid", sid);
            q.Set("itemid", itemId);
            q.Set("Buyer", row.buyer);
            q.Set("usertype", std::int64_t{row.userType});
            q.Set("buyer_credit", row.credit);
            q.Set("buyer_credit_str", row.creditTitle);
            q.Set("userclass", row.userClass);
            q.Set("price", row.price);
            q.Set("amount", std::int64_t{row.amount});
            q.SetDateTime("buytime", row.buyTime);
            q.Set("sku", row.sku);
            q.Set("sellamount", row.price * row.amount);
        },
        stored);
}

void SnapshotStore::PostReviews(const std::string& sid, const std::string& itemId,
                                const std::vector<ReviewRow>& rows, int& stored) {
    db_.PrepareDetailMonth(sid);
    store_parts::PostPage(
        db_, "RateList", rows.size(),
        [&](Query& q, std::size_t i) {
            const ReviewRow& row = rows[i];
            q.Set("sid", sid);
            q.Set("itemid", itemId);
            q.Set("rateContent", row.text);
            q.Set("userVipLevel", std::int64_t{row.vipLevel});
            q.Set("displayUserNick", row.nick);
            q.Set("CommentID", row.id);
            q.Set("displayRatePic", row.ratePic);
            q.SetDateTime("rateDate", row.date);
            q.Set("User_RateSum", std::int64_t{row.rateSum});
        },
        stored);
}

void SnapshotStore::DeleteDetailRow(DetailKind kind, std::int64_t rowId) {
    const char* sql = kind == DetailKind::DealRecords ? "delete from BuyerList where ID=?"
                                                      : "delete from RateList where ID=?";
    Query(db_).ExecSQL(sql, {Value(rowId)});
}

DetailRemoval SnapshotStore::RemoveDetailsBefore(const std::string& cutoffSid,
                                                 const std::vector<std::string>& keep,
                                                 std::chrono::milliseconds lockWait) {
    if (!db_.DetailsInMonthPartitions())
        throw StoreError("months of details are dropped on a server only");
    // A month dropped here is made again when a snapshot of it is written,
    // also when the removal stopped halfway.
    struct ForgetMonths {
        Database& db;
        ~ForgetMonths() { db.ForgetDetailMonths(); }
    } forget{db_};
    return vekt::RemoveDetailsBefore(db_.Server(), cutoffSid, keep, lockWait);
}

}  // namespace vekt
