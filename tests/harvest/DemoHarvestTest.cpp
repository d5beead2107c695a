// Harvests of the demo marketplace's shop: the stored snapshot matches what
// the marketplace served.

#include "HarvestFixture.h"
#include "common/TlsServer.h"
#include "demo/DemoMarket.h"
#include "support/ConnectProxy.h"

namespace vekt::testing {
namespace {

struct DemoCase {
    const char* name;
    bool tmall;
    int items;
    int threads;
    bool tls = false;    // over https, the market's test CA trusted
    bool proxy = false;  // through a CONNECT proxy of the test's own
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
        options.tls = GetParam().tls;
        market_ = std::make_unique<demo::DemoMarket>(options);
        market_->Start();
        HostSettings hosts = market_->Hosts();
        if (GetParam().tls) {
            caFile_ = std::make_unique<PemFile>(market_->CaCertificatePem());
            hosts.transport.caBundle = caFile_->Path();
        }
        if (GetParam().proxy) {
            proxy_ = std::make_unique<ConnectProxy>("vekt", "pw");
            hosts.transport.proxy = proxy_->Address();
        }
        run_ = std::make_unique<HarvestRun>(*db_, hosts);
        run_->SetPauses(RunPauses::None());
    }
    void TearDown() override {
        run_.reset();
        market_.reset();
        proxy_.reset();
    }
    std::unique_ptr<demo::DemoMarket> market_;
    std::unique_ptr<PemFile> caFile_;
    std::unique_ptr<ConnectProxy> proxy_;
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
    EXPECT_TRUE(LogHas("采集结果: 完整"));
    if (proxy_) {
        // Every connection to the market was a tunnel of the proxy's.
        EXPECT_GT(proxy_->Tunnels(), 0);
        EXPECT_EQ(market_->ConnectionCount(), static_cast<std::size_t>(proxy_->Tunnels()));
        const std::string port = ":" + std::to_string(market_->Port()) + " HTTP/1.1";
        for (const std::string& line : proxy_->RequestLines()) {
            EXPECT_TRUE(line.starts_with("CONNECT ")) << line;
            EXPECT_TRUE(line.ends_with(".localhost" + port)) << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shops, DemoHarvest,
    ::testing::Values(DemoCase{"Taobao", false, 60, 6}, DemoCase{"TaobaoOneThread", false, 30, 1},
                      DemoCase{"Tmall", true, 30, 6},
                      DemoCase{"TaobaoOverHttps", false, 30, 6, true},
                      DemoCase{"TmallOverHttpsThroughAProxy", true, 20, 4, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The demo marketplace's hostile detail answers (8 MB each, for every
// item): answers whose rows never end fail both lists of every item, and
// answers of far too many empty rows are refused; either way every item is
// stored partial, never as an item with no records.
TEST_F(HarvestFixture, HostileDetailAnswersLeaveEveryItemPartial) {
    struct Case {
        demo::HostileDetails shape;
        const char* cut;
    } cases[] = {
        {demo::HostileDetails::OpenRows, "cut: deal_record_pages (failed), review_pages (failed)"},
        {demo::HostileDetails::EmptyRows,
         "cut: deal_record_pages (refused), review_pages (refused)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(demo::HostileDetailsName(c.shape)));
        demo::DemoOptions options;
        options.items = 4;
        options.hostileDetails = c.shape;
        demo::DemoMarket market(options);
        market.Start();
        run_ = std::make_unique<HarvestRun>(*db_, market.Hosts());
        run_->SetPauses(RunPauses::None());
        ASSERT_TRUE(run_->Start(QString::fromStdString(market.ShopAddress()), 2, 300, 300));
        const std::string sid = run_->RunSID().toStdString();
        ASSERT_TRUE(SpinUntil([&] { return !run_->Running() && run_->ActiveWorkers() == 0; }));
        EXPECT_EQ(Count("select count(*) from ItemList where sid=? and BuyerCount=0", sid), 4);
        Query issues(*db_);
        issues.Open("select Kind, Detail from ItemIssue where SID=?", {Value(sid)});
        ASSERT_EQ(issues.RecordCount(), 4);
        for (; !issues.Eof(); issues.Next()) {
            EXPECT_EQ(issues.AsText("Kind"), "partial");
            EXPECT_NE(issues.AsText("Detail").find(c.cut), std::string::npos)
                << issues.AsText("Detail");
        }
        run_.reset();
    }
}

}  // namespace
}  // namespace vekt::testing
