// Harvests of the demo marketplace's shop: the stored snapshot matches what
// the marketplace served.

#include "HarvestFixture.h"
#include "demo/DemoMarket.h"

namespace vekt::testing {
namespace {

struct DemoCase {
    const char* name;
    bool tmall;
    int items;
    int threads;
};

class DemoHarvest : public HarvestFixture, public ::testing::WithParamInterface<DemoCase> {
protected:
    void SetUp() override {
        HarvestFixture::SetUp();
        demo::DemoOptions options;
        options.items = GetParam().items;
        options.tmall = GetParam().tmall;
        options.seed = 7;
        options.maxDealRecordsPerItem = 20;
        options.maxReviewsPerItem = 25;
        market_ = std::make_unique<demo::DemoMarket>(options);
        market_->Start();
        run_ = std::make_unique<HarvestRun>(*db_, market_->Hosts());
        run_->SetPauses(RunPauses::None());
    }
    void TearDown() override {
        run_.reset();
        market_.reset();
    }
    std::unique_ptr<demo::DemoMarket> market_;
};

TEST_P(DemoHarvest, SnapshotMatchesTheShop) {
    const demo::DemoShop& shop = market_->Shop();
    ASSERT_TRUE(
        run_->Start(QString::fromStdString(market_->ShopAddress()), GetParam().threads, 300, 300));
    const std::string sid = run_->RunSID().toStdString();
    ASSERT_TRUE(RunToEnd());

    Query shopRow(*db_);
    shopRow.Open("select * from ShopList where SID=?", {Value(sid)});
    ASSERT_EQ(shopRow.RecordCount(), 1);
    EXPECT_EQ(shopRow.AsText("WWName"), shop.Nick());
    EXPECT_EQ(shopRow.AsText("OwnerID"), shop.UserId());
    EXPECT_EQ(shopRow.AsInteger("ItemCount"), static_cast<int>(shop.Items().size()));

    Query rows(*db_);
    rows.Open("select * from ItemList where sid=?", {Value(sid)});
    ASSERT_EQ(rows.RecordCount(), static_cast<int>(shop.Items().size()));
    for (; !rows.Eof(); rows.Next()) {
        const demo::DemoItem* item = shop.FindItem(rows.AsText("ItemID"));
        ASSERT_NE(item, nullptr) << rows.AsText("ItemID");
        SCOPED_TRACE(item->id);
        EXPECT_EQ(rows.AsText("title"), item->title);
        EXPECT_NEAR(rows.AsFloat("price"), item->price, 1e-9);
        EXPECT_EQ(rows.AsInteger("allow_quantity"), item->stock);
        EXPECT_EQ(rows.AsInteger("sellcount"), item->sales);
        EXPECT_NEAR(rows.AsFloat("SellAmount"), item->sales * item->price, 1e-6);
        EXPECT_EQ(rows.AsInteger("pv"), item->pageViews);
        EXPECT_EQ(rows.AsInteger("shareCount"), item->shares);
        EXPECT_EQ(rows.AsInteger("FavCount"), item->favourites);
        // The readers' counts agree with what they stored.
        EXPECT_EQ(
            rows.AsInteger("BuyerCount"),
            Count("select count(*) from BuyerList where sid='" + sid + "' and itemid=?", item->id));
    }
    EXPECT_EQ(LogCount("程序执行完成!"), 1);
}

INSTANTIATE_TEST_SUITE_P(Shops, DemoHarvest,
                         ::testing::Values(DemoCase{"Taobao", false, 60, 6},
                                           DemoCase{"TaobaoOneThread", false, 30, 1},
                                           DemoCase{"Tmall", true, 30, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vekt::testing
