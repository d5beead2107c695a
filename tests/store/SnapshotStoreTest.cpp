// The snapshot store's named functions, on a database made from the schema.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <mutex>
#include <thread>

#include "store/Database.h"
#include "store/Query.h"
#include "store/RunInfoStore.h"
#include "store/SnapshotStore.h"
#include "store/StoreError.h"

using namespace vekt;

namespace {

constexpr DateTime kDay = 46000;  // 2025-12-09

class SnapshotStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.path().toStdString() + "/vektdb.hdb";
        Database::CreateFile(path);
        db = std::make_unique<Database>(path);
    }

    TShop Shop(const std::string& sid, const std::string& nick, DateTime added) {
        TShop shop;
        shop.Sid = sid;
        shop.WWName = nick;
        shop.OwnerID = "owner" + sid;
        shop.ShopURL = "http://shop" + sid + ".taobao.com/";
        shop.ItemCount = 3;
        shop.ReadType = 1;
        shop.AddTime = added;
        return shop;
    }

    TItem Item(const std::string& sid, const std::string& id, DateTime lastSell) {
        TItem it;
        it.Sid = sid;
        it.ItemID = id;
        it.Title = "宝贝" + id;
        it.Price = 12.5;
        it.SellCount = 4;
        it.AllowQuantity = 9;
        it.CommentCount = 7;
        it.PV = 100;
        it.ShareCount = 2;
        it.FavCount = 5;
        it.BuyerCount = 6;
        it.SellAmount = 50;
        it.UpdateTime = FormatDbDateTime(kDay + 0.5);
        it.LastSell = FormatDbDateTime(lastSell);
        it.LastComment = FormatDbDateTime(kDay - 1);
        return it;
    }

    static DealRow Deal(const std::string& buyer, DateTime time) {
        DealRow row;
        row.buyer = buyer;
        row.userType = 0;
        row.credit = "s_red_3.gif";
        row.creditTitle = "3颗心";
        row.userClass = "普通会员";
        row.price = 2.5;
        row.amount = 3;
        row.buyTime = time;
        row.sku = "颜色:红";
        return row;
    }

    static ReviewRow Review(const std::string& nick, DateTime date) {
        ReviewRow row;
        row.text = "好评 " + nick;
        row.vipLevel = 2;
        row.nick = nick;
        row.id = "c-" + nick;
        row.ratePic = "pic.gif";
        row.date = date;
        row.rateSum = 8;
        return row;
    }

    // Posts one page through PostDealRecords or PostReviews; every row must be stored.
    template <typename Row>
    void Post(void (SnapshotStore::*post)(const std::string&, const std::string&,
                                          const std::vector<Row>&, int&),
              const std::string& sid, const std::string& item, const std::vector<Row>& rows) {
        int stored = -1;
        (SnapshotStore(*db).*post)(sid, item, rows, stored);
        ASSERT_EQ(stored, static_cast<int>(rows.size()));
    }
    void PostDeals(const std::string& sid, const std::string& item,
                   const std::vector<DealRow>& rows) {
        Post(&SnapshotStore::PostDealRecords, sid, item, rows);
    }
    void PostReviews(const std::string& sid, const std::string& item,
                     const std::vector<ReviewRow>& rows) {
        Post(&SnapshotStore::PostReviews, sid, item, rows);
    }

    std::int64_t Count(const std::string& table, const std::string& sid) {
        Query q(*db);
        q.Open("select count(*) from " + table + " where sid=?", {Value(sid)});
        return Query::ToInteger(q.FieldAt(0, 0));
    }

    QTemporaryDir dir;
    std::string path;
    std::unique_ptr<Database> db;
};

std::vector<std::string> Sids(const std::vector<TShop>& shops) {
    std::vector<std::string> out;
    for (const TShop& s : shops) out.push_back(s.Sid);
    return out;
}

TEST_F(SnapshotStoreTest, SnapshotsRoundTripInTreeOrderAndBySeller) {
    SnapshotStore store(*db);
    store.CreateSnapshot(Shop("1", "甲", kDay));
    store.CreateSnapshot(Shop("2", "乙", kDay + 1));
    store.CreateSnapshot(Shop("3", "甲", kDay));  // same time as 1: the later row first
    store.CreateSnapshot(Shop("4", "O'Brien\"; drop table ShopList; --", kDay - 1));

    const std::vector<TShop> all = store.ListSnapshots();
    EXPECT_EQ(Sids(all), (std::vector<std::string>{"2", "3", "1", "4"}));
    const TShop& first = all[0];
    EXPECT_EQ(first.WWName, "乙");
    EXPECT_EQ(first.OwnerID, "owner2");
    EXPECT_EQ(first.ShopURL, "http://shop2.taobao.com/");
    EXPECT_EQ(first.ItemCount, 3);
    EXPECT_EQ(first.ReadType, 1);
    EXPECT_DOUBLE_EQ(first.AddTime, kDay + 1);

    EXPECT_EQ(Sids(store.SnapshotsOfSeller("甲")), (std::vector<std::string>{"3", "1"}));
    EXPECT_EQ(Sids(store.SnapshotsOfSeller("O'Brien\"; drop table ShopList; --")),
              (std::vector<std::string>{"4"}));
    EXPECT_TRUE(store.SnapshotsOfSeller("x' or '1'='1").empty());

    // The shop's other figures start empty.
    Query q(*db);
    q.Open("select * from ShopList where SID='1'");
    EXPECT_EQ(q.AsInteger("Seller_Credit"), 0);
    EXPECT_EQ(q.AsInteger("FavoriteCount"), 0);
    EXPECT_EQ(q.AsText("City"), "");
    EXPECT_FALSE(q.IsNull("Grade_Item"));
}

TEST_F(SnapshotStoreTest, SnapshotListNeedsItsColumns) {
    Query(*db).ExecSQL("alter table ShopList drop column OwnerID");
    EXPECT_THROW(SnapshotStore(*db).ListSnapshots(), StoreError);
}

TEST_F(SnapshotStoreTest, ItemCountIsWrittenIntoTheSnapshotRow) {
    SnapshotStore store(*db);
    store.CreateSnapshot(Shop("1", "甲", kDay));
    store.CreateSnapshot(Shop("2", "甲", kDay));
    for (const char* id : {"a", "b"}) store.StoreItem(Item("1", id, kDay));
    store.StoreItem(Item("2", "c", kDay));
    store.UpdateSnapshotItemCount("1");
    store.UpdateSnapshotItemCount("no such snapshot");
    const std::vector<TShop> shops = store.ListSnapshots();
    ASSERT_EQ(shops.size(), 2u);
    EXPECT_EQ(shops[1].Sid, "1");
    EXPECT_EQ(shops[1].ItemCount, 2);
    EXPECT_EQ(shops[0].ItemCount, 3);  // untouched
}

// The signature the tree compares changes with every change the tree
// shows, and stays put otherwise.
TEST_F(SnapshotStoreTest, ListSignatureFollowsWhatTheTreeShows) {
    SnapshotStore store(*db);
    RunInfoStore runs(*db);
    std::vector<SnapshotListSignature> seen{store.ListSignature()};
    auto changed = [&](const char* what) {
        const SnapshotListSignature now = store.ListSignature();
        EXPECT_NE(now, seen.back()) << what;
        EXPECT_EQ(now, store.ListSignature()) << what;  // asked again: the same
        seen.push_back(now);
    };
    store.CreateSnapshot(Shop("1", "甲", kDay));
    changed("a snapshot added");
    runs.StartRun("2", RunSettings{6, 300, 300}, kDay + 1);
    store.CreateSnapshot(Shop("2", "乙", kDay + 1));
    changed("a run started");
    store.StoreItem(Item("2", "a", kDay));
    EXPECT_EQ(store.ListSignature(), seen.back());  // items alone are not shown
    store.UpdateSnapshotItemCount("2");
    changed("the item count written");
    runs.FinishRun("2", RunStatus::Complete, RunCounts{1, 1, 0, 0, 0}, "", kDay + 1.1);
    changed("the run ended");
    store.DeleteSnapshot("1");
    changed("a snapshot deleted");
    store.CreateSnapshot(Shop("3", "丙", kDay + 2));
    store.DeleteSnapshot("2");
    changed("one added and one deleted");
}

TEST_F(SnapshotStoreTest, ItemsRoundTripInStoredOrderWithinTheLastSalePeriod) {
    SnapshotStore store(*db);
    store.StoreItem(Item("1", "late", kDay + 2));
    store.StoreItem(Item("1", "early", kDay - 2));
    store.StoreItem(Item("1", "today", kDay));
    store.StoreItem(Item("2", "other", kDay));

    const std::vector<TItem> all = store.ItemsOfSnapshot("1");
    ASSERT_EQ(all.size(), 3u);
    const TItem want = Item("1", "late", kDay + 2);
    const TItem& got = all[0];
    EXPECT_EQ(got.Sid, want.Sid);
    EXPECT_EQ(got.ItemID, want.ItemID);
    EXPECT_EQ(got.Title, want.Title);
    EXPECT_DOUBLE_EQ(got.Price, want.Price);
    EXPECT_EQ(got.SellCount, want.SellCount);
    EXPECT_EQ(got.AllowQuantity, want.AllowQuantity);
    EXPECT_EQ(got.CommentCount, want.CommentCount);
    EXPECT_EQ(got.PV, want.PV);
    EXPECT_EQ(got.ShareCount, want.ShareCount);
    EXPECT_EQ(got.FavCount, want.FavCount);
    EXPECT_EQ(got.BuyerCount, want.BuyerCount);
    EXPECT_DOUBLE_EQ(got.SellAmount, want.SellAmount);
    EXPECT_EQ(got.UpdateTime, want.UpdateTime);
    EXPECT_EQ(got.LastSell, want.LastSell);
    EXPECT_EQ(got.LastComment, want.LastComment);

    struct Case {
        PeriodBounds bounds;
        std::vector<std::string> ids;
    } cases[] = {
        {{}, {"late", "early", "today"}},
        {{kDay, std::nullopt}, {"late", "today"}},  // on or after the lower bound
        {{std::nullopt, kDay}, {"early"}},          // before the upper bound
        {{kDay, kDay + 1}, {"today"}},
        {{kDay + 3, std::nullopt}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> ids;
        for (const TItem& it : store.ItemsOfSnapshot("1", c.bounds)) ids.push_back(it.ItemID);
        EXPECT_EQ(ids, c.ids);
    }
}

TEST_F(SnapshotStoreTest, DetailsRoundTripNewestFirstWithinThePeriod) {
    PostDeals("1", "9", {Deal("amy", kDay), Deal("bob", kDay + 1), Deal("cat", kDay)});
    PostDeals("1", "8", {Deal("other item", kDay)});
    PostDeals("2", "9", {Deal("other snapshot", kDay)});
    PostReviews("1", "9", {Review("dan", kDay - 1), Review("eve", kDay + 1)});

    SnapshotStore store(*db);
    const std::vector<DealRow> deals = store.DealRecordsOfItem("1", "9");
    ASSERT_EQ(deals.size(), 3u);
    // Newest first; equal times in stored order.
    EXPECT_EQ(deals[0].buyer, "bob");
    EXPECT_EQ(deals[1].buyer, "amy");
    EXPECT_EQ(deals[2].buyer, "cat");
    EXPECT_LT(deals[1].rowId, deals[2].rowId);
    const DealRow want = Deal("bob", kDay + 1);
    EXPECT_EQ(deals[0].userType, want.userType);
    EXPECT_EQ(deals[0].credit, want.credit);
    EXPECT_EQ(deals[0].creditTitle, want.creditTitle);
    EXPECT_EQ(deals[0].userClass, want.userClass);
    EXPECT_DOUBLE_EQ(deals[0].price, want.price);
    EXPECT_EQ(deals[0].amount, want.amount);
    EXPECT_DOUBLE_EQ(deals[0].buyTime, want.buyTime);
    EXPECT_EQ(deals[0].sku, want.sku);

    const std::vector<ReviewRow> reviews = store.ReviewsOfItem("1", "9");
    ASSERT_EQ(reviews.size(), 2u);
    EXPECT_EQ(reviews[0].nick, "eve");
    const ReviewRow wantReview = Review("eve", kDay + 1);
    EXPECT_EQ(reviews[0].text, wantReview.text);
    EXPECT_EQ(reviews[0].vipLevel, wantReview.vipLevel);
    EXPECT_EQ(reviews[0].id, wantReview.id);
    EXPECT_EQ(reviews[0].ratePic, wantReview.ratePic);
    EXPECT_DOUBLE_EQ(reviews[0].date, wantReview.date);
    EXPECT_EQ(reviews[0].rateSum, wantReview.rateSum);

    const PeriodBounds fromToday{kDay, std::nullopt};
    EXPECT_EQ(store.DealRecordsOfItem("1", "9", fromToday).size(), 3u);
    EXPECT_EQ(store.DealRecordsOfItem("1", "9", {kDay + 1, std::nullopt}).size(), 1u);
    ASSERT_EQ(store.ReviewsOfItem("1", "9", fromToday).size(), 1u);
    EXPECT_EQ(store.ReviewsOfItem("1", "9", fromToday)[0].nick, "eve");

    // The columns the grids do not show: the amount paid and the moment of posting.
    Query q(*db);
    q.Open("select sellamount, AddTime from BuyerList where Buyer='bob'");
    EXPECT_DOUBLE_EQ(q.AsFloat("sellamount"), 7.5);
    EXPECT_GT(q.AsDateTime("AddTime"), kDay);
}

TEST_F(SnapshotStoreTest, AFailingRowKeepsTheRowsBeforeItAndLeavesNoTransactionOpen) {
    Query(*db).ExecSQL(
        "create trigger refuse before insert on BuyerList when new.Buyer = 'bad' "
        "begin select raise(abort, 'refused'); end");
    SnapshotStore store(*db);
    int stored = -1;
    EXPECT_THROW(
        store.PostDealRecords(
            "1", "9", {Deal("a", kDay), Deal("b", kDay), Deal("bad", kDay), Deal("c", kDay)},
            stored),
        StoreError);
    EXPECT_EQ(stored, 2);
    EXPECT_EQ(Count("BuyerList", "1"), 2);
    PostDeals("1", "9", {Deal("d", kDay)});
    EXPECT_EQ(Count("BuyerList", "1"), 3);
}

TEST_F(SnapshotStoreTest, PostingIntoAMissingTableFailsEvenForAnEmptyPage) {
    Query(*db).ExecSQL("drop table RateList");
    int stored = -1;
    EXPECT_THROW(SnapshotStore(*db).PostReviews("1", "9", {}, stored), StoreError);
    EXPECT_EQ(stored, 0);
}

TEST_F(SnapshotStoreTest, DeletingASnapshotTakesItsRowsOnly) {
    SnapshotStore store(*db);
    for (const char* sid : {"1", "2"}) {
        store.CreateSnapshot(Shop(sid, "甲", kDay));
        store.StoreItem(Item(sid, "9", kDay));
        PostDeals(sid, "9", {Deal("a", kDay)});
        PostReviews(sid, "9", {Review("b", kDay)});
        RunInfoStore runs(*db);
        ASSERT_TRUE(runs.StartRun(sid, {}, kDay));
        runs.AddIssue(sid, {"9", IssueKind::Failed, ""});
    }
    store.DeleteSnapshot("1");
    for (const char* table :
         {"ShopList", "ItemList", "BuyerList", "RateList", "RunInfo", "ItemIssue"}) {
        EXPECT_EQ(Count(table, "1"), 0) << table;
        EXPECT_EQ(Count(table, "2"), 1) << table;
    }

    // The deletes run snapshot, deal records, reviews, items, each on its
    // own: when the reviews cannot be deleted, the first two stay done.
    Query(*db).ExecSQL("drop table RateList");
    EXPECT_THROW(store.DeleteSnapshot("2"), StoreError);
    EXPECT_EQ(Count("ShopList", "2"), 0);
    EXPECT_EQ(Count("BuyerList", "2"), 0);
    EXPECT_EQ(Count("ItemList", "2"), 1);
}

TEST_F(SnapshotStoreTest, DeletingASnapshotWorksWithoutTheRunTables) {
    SnapshotStore store(*db);
    store.CreateSnapshot(Shop("1", "甲", kDay));
    store.StoreItem(Item("1", "9", kDay));
    Query(*db).ExecSQL("drop table ItemIssue");
    Query(*db).ExecSQL("drop table RunInfo");
    store.DeleteSnapshot("1");
    EXPECT_EQ(Count("ShopList", "1"), 0);
    EXPECT_EQ(Count("ItemList", "1"), 0);
}

TEST_F(SnapshotStoreTest, DeletingADetailRowTakesThatRowOfThatTable) {
    PostDeals("1", "9", {Deal("a", kDay), Deal("b", kDay + 1)});
    PostReviews("1", "9", {Review("c", kDay)});
    SnapshotStore store(*db);
    const std::int64_t amy = store.DealRecordsOfItem("1", "9")[1].rowId;
    const std::int64_t review = store.ReviewsOfItem("1", "9")[0].rowId;
    ASSERT_EQ(amy, review);  // both tables count from 1: the kind picks the table

    store.DeleteDetailRow(DetailKind::DealRecords, amy);
    ASSERT_EQ(store.DealRecordsOfItem("1", "9").size(), 1u);
    EXPECT_EQ(store.DealRecordsOfItem("1", "9")[0].buyer, "b");
    EXPECT_EQ(store.ReviewsOfItem("1", "9").size(), 1u);

    store.DeleteDetailRow(DetailKind::Reviews, review);
    store.DeleteDetailRow(DetailKind::Reviews, 12345);  // none there: nothing happens
    EXPECT_TRUE(store.ReviewsOfItem("1", "9").empty());
    EXPECT_EQ(store.DealRecordsOfItem("1", "9").size(), 1u);
}

TEST_F(SnapshotStoreTest, EachDatabaseHasALockOfItsOwn) {
    const std::string otherPath = dir.path().toStdString() + "/other.hdb";
    Database::CreateFile(otherPath);
    Database other(otherPath);
    // While this thread holds one connection, another thread finds the
    // other connection free and this one taken.
    std::lock_guard<std::recursive_mutex> hold(db->Lock());
    bool otherFree = false, thisFree = true;
    std::thread([&] {
        if ((otherFree = other.Lock().try_lock())) other.Lock().unlock();
        if ((thisFree = db->Lock().try_lock())) db->Lock().unlock();
    }).join();
    EXPECT_TRUE(otherFree);
    EXPECT_FALSE(thisFree);
}

}  // namespace
