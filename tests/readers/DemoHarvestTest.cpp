#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <set>

#include "demo/DemoMarket.h"
#include "harvest/HarvestRun.h"
#include "store/Database.h"
#include "store/Query.h"

namespace vekt {
namespace {

using demo::DemoItem;

struct HarvestCase {
    bool tmall;
    int maxBuyers;
    int maxReviews;
};

// Rows the paging rules store for a list of `n` rows served `perPage` to a
// page: full pages lead on, the limit is tested from page 2 on.
int ExpectedRows(int n, int perPage, int limit) {
    int total = std::min(n, perPage);
    int last = total;
    for (int page = 2; last >= perPage; ++page) {
        last = std::clamp(n - (page - 1) * perPage, 0, perPage);
        total += last;
        if (limit != 0 && total >= limit) break;
    }
    return total;
}

std::string DbTime(const std::string& localTime) {
    return localTime + ".000";
}

// A whole harvest of a demo shop: every item's deal records and reviews must
// be in the database exactly as the demo marketplace served them.
class DemoHarvest : public ::testing::TestWithParam<HarvestCase> {};

TEST_P(DemoHarvest, StoresWhatTheMarketServed) {
    const HarvestCase c = GetParam();
    demo::DemoOptions options;
    options.items = 14;
    options.tmall = c.tmall;
    options.seed = c.tmall ? 7 : 3;
    options.maxDealRecordsPerItem = 50;
    options.maxReviewsPerItem = 50;
    demo::DemoMarket market(options);
    market.Start();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("demo.hdb").toStdString();
    Database::CreateFile(path);
    Database db(path);
    {
        HarvestRun run(db, market.Hosts());
        run.SetPauses(RunPauses::None());
        ASSERT_TRUE(
            run.Start(QString::fromStdString(market.ShopAddress()), 4, c.maxBuyers, c.maxReviews));
        QElapsedTimer timer;
        timer.start();
        while ((run.Running() || run.ActiveWorkers() > 0) && timer.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        ASSERT_FALSE(run.Running()) << "the harvest did not end";
    }

    const demo::DemoShop& shop = market.Shop();
    Query items(db);
    items.Open("select * from ItemList");
    ASSERT_EQ(items.RecordCount(), static_cast<int>(shop.Items().size()));
    bool sawPlain = false, sawTabled = false, sawAnonymous = false, sawPaging = false;
    for (; !items.Eof(); items.Next()) {
        const DemoItem* item = shop.FindItem(items.AsText("ItemID"));
        ASSERT_NE(item, nullptr);
        SCOPED_TRACE("item " + item->id);
        const std::vector<Value> itemParam{Value(item->id)};

        const int dealRows = ExpectedRows(item->dealCount, 15, c.maxBuyers);
        const auto deals = shop.DealRecords(*item, 0, dealRows);
        EXPECT_EQ(items.AsInteger("BuyerCount"), dealRows);
        EXPECT_EQ(items.AsText("lastSell"),
                  deals.empty() ? "1899-12-30 00:00:00.000" : DbTime(deals[0].buyTimeText));
        Query q(db);
        q.Open("select * from BuyerList where itemid=? order by ID", itemParam);
        ASSERT_EQ(q.RecordCount(), dealRows);
        const bool tabled = item->dealLayout == demo::DealLayout::Tabled;
        for (const auto& d : deals) {
            SCOPED_TRACE("buyer " + d.buyer);
            EXPECT_EQ(q.AsText("Buyer"), d.anonymous ? d.buyer : demo::HtmlEscape(d.buyer));
            EXPECT_EQ(q.AsInteger("usertype"), d.anonymous ? 0 : 1);
            // The plain layout's buyer cell ends before the first image, so
            // its credit and membership texts are not in it.
            EXPECT_EQ(q.AsText("buyer_credit"), tabled ? d.creditImage : "");
            EXPECT_EQ(q.AsText("buyer_credit_str"), tabled ? d.creditTitle : "");
            EXPECT_EQ(q.AsText("userclass"), tabled ? d.membership : "");
            EXPECT_DOUBLE_EQ(q.AsFloat("price"), d.price);
            EXPECT_EQ(q.AsInteger("amount"), d.amount);
            EXPECT_DOUBLE_EQ(q.AsFloat("sellamount"), d.price * d.amount);
            EXPECT_EQ(q.AsText("buytime"), DbTime(d.buyTimeText));
            EXPECT_EQ(q.AsText("sku"), d.sku);
            EXPECT_EQ(q.AsText("sid"), items.AsText("sid"));
            sawAnonymous |= d.anonymous;
            q.Next();
        }
        (tabled ? sawTabled : sawPlain) |= dealRows > 0;
        sawPaging |= dealRows > 15;

        const int reviewRows = ExpectedRows(item->reviewListCount, 20, c.maxReviews);
        const auto reviews = shop.Reviews(*item, 0, reviewRows);
        EXPECT_EQ(items.AsInteger("Commentcount"),
                  item->reviewCount > 0 ? item->reviewCount : reviewRows);
        EXPECT_EQ(items.AsText("lastComment"),
                  reviews.empty() ? "1899-12-30 00:00:00.000" : DbTime(reviews[0].dateText));
        q.Open("select * from RateList where itemid=? order by ID", itemParam);
        ASSERT_EQ(q.RecordCount(), reviewRows);
        for (const auto& r : reviews) {
            SCOPED_TRACE("review " + r.id);
            EXPECT_EQ(q.AsText("rateContent"), r.rateContent);
            EXPECT_EQ(q.AsText("displayUserNick"), r.nick);
            EXPECT_EQ(q.AsText("CommentID"), r.id);
            EXPECT_EQ(q.AsText("displayRatePic"), r.ratePic);
            EXPECT_EQ(q.AsInteger("userVipLevel"), r.vipLevel);
            EXPECT_EQ(q.AsInteger("User_RateSum"), r.rateSum);
            EXPECT_EQ(q.AsText("rateDate"), DbTime(r.dateText));
            q.Next();
        }
    }
    EXPECT_TRUE(sawTabled && sawPlain && sawAnonymous && sawPaging) << "the shop lacks a shape";
}

// Faults on a share of the requests (404, 500, reset and cut-short answers,
// redirect chains): the run ends on its own, every item's BuyerCount is the
// number of its rows in BuyerList, and no deal record or review is stored twice.
TEST(DemoHarvestFaults, CountsStayHonest) {
    demo::DemoOptions options;
    options.items = 16;
    options.seed = 11;
    options.maxDealRecordsPerItem = 60;
    options.maxReviewsPerItem = 60;
    options.faultRate = 0.12;
    options.faultKinds = demo::kAllFaults & ~demo::kFaultStall;
    demo::DemoMarket market(options);
    market.Start();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("faults.hdb").toStdString();
    Database::CreateFile(path);
    Database db(path);
    {
        HarvestRun run(db, market.Hosts());
        run.SetPauses(RunPauses::None());
        ASSERT_TRUE(run.Start(QString::fromStdString(market.ShopAddress()), 4, 0, 0));
        QElapsedTimer timer;
        timer.start();
        while ((run.Running() || run.ActiveWorkers() > 0) && timer.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        ASSERT_FALSE(run.Running()) << "the harvest did not end";
    }
    EXPECT_GT(market.FaultCount(), 0u);

    const demo::DemoShop& shop = market.Shop();
    Query items(db);
    items.Open("select * from ItemList");
    for (; !items.Eof(); items.Next()) {
        const DemoItem* item = shop.FindItem(items.AsText("ItemID"));
        ASSERT_NE(item, nullptr);
        SCOPED_TRACE("item " + item->id);
        const std::vector<Value> itemParam{Value(item->id)};
        // A failing page ends the deal records: what is stored is the start
        // of the served list, and all of it is counted.
        Query q(db);
        q.Open("select * from BuyerList where itemid=? order by ID", itemParam);
        EXPECT_EQ(q.RecordCount(), items.AsInteger("BuyerCount"));
        const auto deals = shop.DealRecords(*item, 0, q.RecordCount());
        ASSERT_EQ(static_cast<int>(deals.size()), q.RecordCount());
        for (const auto& d : deals) {
            EXPECT_EQ(q.AsText("buytime"), DbTime(d.buyTimeText));
            q.Next();
        }
        // A failing review page is skipped: every stored review is a served
        // one, stored once.
        const auto served = shop.Reviews(*item);
        q.Open("select CommentID, rateDate from RateList where itemid=?", itemParam);
        std::set<std::string> seen;
        for (; !q.Eof(); q.Next()) {
            const std::string id = q.AsText("CommentID");
            EXPECT_TRUE(seen.insert(id).second) << "review " << id << " stored twice";
            const auto match = std::find_if(served.begin(), served.end(),
                                            [&](const demo::DemoReview& r) { return r.id == id; });
            ASSERT_NE(match, served.end()) << id;
            EXPECT_EQ(q.AsText("rateDate"), DbTime(match->dateText));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shops, DemoHarvest,
                         ::testing::Values(HarvestCase{false, 0, 0}, HarvestCase{true, 0, 0},
                                           HarvestCase{false, 10, 10}));

}  // namespace
}  // namespace vekt
