// Harvests of a demo marketplace that answers like one that sees a robot:
// block answers are never stored as data, every listed item is accounted
// for, and RunInfo says how the run ended.

#include <map>
#include <set>

#include "HarvestFixture.h"
#include "common/TlsServer.h"
#include "demo/DemoMarket.h"
#include "harvest/RunTally.h"
#include "harvest/ShopReaderResult.h"
#include "store/RunInfoStore.h"

namespace vekt::testing {
namespace {

// Waits of a few milliseconds instead of 5, 10 and 20 seconds (a Retry-After
// is capped to them too), so that a run with blocks takes no longer than one
// without.
BackoffPolicy ShortBackoff() {
    BackoffPolicy policy;
    policy.firstWaitMs = 1;
    policy.maxWaitMs = 4;
    return policy;
}

class BlockedHarvest : public HarvestFixture {
protected:
    void StartMarket(demo::DemoOptions options) {
        options.seed = options.seed ? options.seed : 7;
        options.maxDealRecordsPerItem = 20;
        options.maxReviewsPerItem = 25;
        demo_ = std::make_unique<demo::DemoMarket>(options);
        demo_->Start();
        HostSettings hosts = demo_->Hosts();
        if (options.tls) {
            caFile_ = std::make_unique<PemFile>(demo_->CaCertificatePem());
            hosts.transport.caBundle = caFile_->Path();
        }
        run_ = std::make_unique<HarvestRun>(*db_, hosts);
        run_->SetPauses(RunPauses::None());
        run_->SetBackoff(ShortBackoff());
        QObject::connect(run_.get(), &HarvestRun::shopReaderDone,
                         [this](ShopReaderResult code) { readerResult_ = code; });
    }
    void TearDown() override {
        run_.reset();
        demo_.reset();
    }
    // Runs the shop to its end; returns the run's RunInfo row.
    RunRecord Harvest(int threads, const QString& address = {}) {
        const QString shop =
            address.isEmpty() ? QString::fromStdString(demo_->ShopAddress()) : address;
        EXPECT_TRUE(run_->Start(shop, threads, 300, 300));
        sid_ = run_->RunSID().toStdString();
        EXPECT_TRUE(RunToEnd());
        const auto run = RunInfoStore(*db_).Run(sid_);
        EXPECT_TRUE(run.has_value());
        return run.value_or(RunRecord{});
    }
    std::map<std::string, ItemIssueRow> IssuesByItem() {
        std::map<std::string, ItemIssueRow> issues;
        for (ItemIssueRow& issue : RunInfoStore(*db_).Issues(sid_)) {
            EXPECT_EQ(issues.count(issue.itemId), 0u) << "two issues for " << issue.itemId;
            issues[issue.itemId] = std::move(issue);
        }
        return issues;
    }
    // Every stored row holds the shop's true values, except the fields its
    // partial issue names as defaults; returns the number of rows.
    int CheckStoredRows() {
        const auto issues = IssuesByItem();
        Query rows(*db_);
        rows.Open("select * from ItemList where sid=?", {Value(sid_)});
        for (; !rows.Eof(); rows.Next()) {
            const std::string id = rows.AsText("ItemID");
            const demo::DemoItem* item = demo_->Shop().FindItem(id);
            EXPECT_NE(item, nullptr) << id;
            if (!item) continue;
            SCOPED_TRACE(id);
            std::string defaults;
            if (auto found = issues.find(id); found != issues.end()) {
                EXPECT_EQ(found->second.kind, IssueKind::Partial);
                defaults = found->second.detail;
            }
            auto named = [&](const char* field) {
                return defaults.find(field) != std::string::npos;
            };
            EXPECT_EQ(rows.AsText("title"), item->title);
            EXPECT_NEAR(rows.AsFloat("price"), item->price, 1e-9);
            if (!named("sales_30d")) {
                EXPECT_EQ(rows.AsInteger("sellcount"), item->sales);
            }
            if (!named("views")) {
                EXPECT_EQ(rows.AsInteger("pv"), item->pageViews);
            }
            if (!named("shares")) {
                EXPECT_EQ(rows.AsInteger("shareCount"), item->shares);
            }
            if (!named("favourites")) {
                EXPECT_EQ(rows.AsInteger("FavCount"), item->favourites);
            }
        }
        return rows.RecordCount();
    }
    std::unique_ptr<demo::DemoMarket> demo_;
    std::unique_ptr<PemFile> caFile_;
    std::string sid_;
};

struct BlockedCase {
    const char* name;
    bool tmall;
    bool tls;  // block answers over https are known as over http
};

class BlockedShop : public BlockedHarvest, public ::testing::WithParamInterface<BlockedCase> {};

TEST_P(BlockedShop, BlocksAndFaultsNeverBecomeStoredZeros) {
    demo::DemoOptions o;
    o.items = 40;
    o.tmall = GetParam().tmall;
    o.tls = GetParam().tls;
    o.blockRate = 0.2;
    o.faultRate = 0.1;
    o.faultKinds = demo::kFaultNotFound | demo::kFaultServerError | demo::kFaultTruncated;
    StartMarket(o);
    const RunRecord run = Harvest(4);
    EXPECT_GT(demo_->BlockCount(), 10u);
    EXPECT_TRUE(run.counts.AddUp());
    EXPECT_GT(run.counts.read, 15);
    EXPECT_EQ(run.counts.read, CheckStoredRows());
    EXPECT_EQ(Count("select ItemCount from ShopList where SID=?", sid_), run.counts.read);
    EXPECT_EQ(static_cast<std::int64_t>(IssuesByItem().size()) -
                  Count("select count(*) from ItemIssue where SID=? and Kind='partial'", sid_),
              run.counts.failed + run.counts.blocked + run.counts.stopped);
    EXPECT_NE(run.status, RunStatus::Running);
    EXPECT_TRUE(
        LogHas("采集结果: " + QString::fromStdString(RunStateText(run.status, run.counts))));
    bool named = false;  // a block line names its address
    for (const QString& line : run_->LogLines())
        if (line.contains(QStringLiteral("被拦截(")) &&
            line.contains(GetParam().tls ? QStringLiteral("https://") : QStringLiteral("http://")))
            named = true;
    EXPECT_TRUE(named);
}

INSTANTIATE_TEST_SUITE_P(Shops, BlockedShop,
                         ::testing::Values(BlockedCase{"Taobao", false, false},
                                           BlockedCase{"Tmall", true, false},
                                           BlockedCase{"TmallOverHttps", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BlockedHarvest, AfterFiveBlockedItemsInARowTheRunEndsBlocked) {
    demo::DemoOptions o;
    o.items = 60;
    o.blockAfter = 40;
    o.blockForSeconds = 3600;
    StartMarket(o);
    const RunRecord run = Harvest(2);
    EXPECT_EQ(run.status, RunStatus::Blocked);
    EXPECT_EQ(run_->EndStatus(), RunStatus::Blocked);
    EXPECT_TRUE(run.counts.AddUp());
    EXPECT_LE(run.counts.listed, 60);  // a list page read after the 40th request is lost
    EXPECT_GE(run.counts.blocked, 5);
    EXPECT_GT(run.counts.stopped, 0);  // never started after the run gave up
    EXPECT_EQ(run.counts.read, CheckStoredRows());
    EXPECT_NE(run.note.find("连续5个宝贝被拦截"), std::string::npos) << run.note;
    // Items never handed out, and items whose wait before a retry the giving
    // up cut short.
    EXPECT_EQ(Count("select count(*) from ItemIssue where SID=? and Kind='stopped'", sid_),
              run.counts.stopped);
    EXPECT_GT(Count("select count(*) from ItemIssue where SID=? and Detail='not started'", sid_),
              0);
    // Blocked items are issues, never rows.
    EXPECT_EQ(Count("select count(*) from ItemIssue i join ItemList l on l.sid=i.SID and "
                    "l.ItemID=i.ItemID where i.SID=? and i.Kind='blocked'",
                    sid_),
              0);
}

TEST_F(BlockedHarvest, TheEndOfRunChecksCompareWithTheLastCompleteSnapshot) {
    demo::DemoOptions o;
    o.items = 30;
    StartMarket(o);
    EXPECT_EQ(Harvest(3).status, RunStatus::Complete);
    // The same shop (same seed, same seller) on a marketplace that starts
    // blocking early.
    o.blockAfter = 25;
    o.blockForSeconds = 3600;
    StartMarket(o);
    const RunRecord run = Harvest(3);
    EXPECT_EQ(run.status, RunStatus::Blocked);
    ASSERT_LT(run.counts.read, 15);
    const std::string warning = "不到上次完整采集(30个)的一半";
    EXPECT_NE(run.note.find(warning), std::string::npos) << run.note;
    EXPECT_TRUE(LogHas(QString::fromStdString(warning)));
}

TEST_F(BlockedHarvest, ABlockedShopPageEndsTheRunBlockedWithoutASnapshot) {
    demo::DemoOptions o;
    o.blockAfter = 0;
    o.blockForSeconds = 3600;
    StartMarket(o);
    const RunRecord run = Harvest(2);
    EXPECT_EQ(readerResult_, ShopReaderResult::ProfileFailed);
    EXPECT_EQ(run.status, RunStatus::Blocked);
    EXPECT_NE(run.note.find("店铺页被拦截"), std::string::npos) << run.note;
    EXPECT_EQ(Count("select count(*) from ShopList"), 0);
    EXPECT_EQ(demo_->BlockCount(), 4u);  // the request and its three retries
}

TEST_F(BlockedHarvest, StopCutsTheWaitBeforeARetry) {
    demo::DemoOptions o;
    o.items = 20;
    o.blockAfter = 30;
    o.blockForSeconds = 3600;
    StartMarket(o);
    BackoffPolicy minute;
    minute.firstWaitMs = 60000;
    minute.maxWaitMs = 120000;
    run_->SetBackoff(minute);
    ASSERT_TRUE(run_->Start(QString::fromStdString(demo_->ShopAddress()), 2, 300, 300));
    sid_ = run_->RunSID().toStdString();
    ASSERT_TRUE(SpinUntil([&] {
        for (const QString& line : run_->LogLines())
            if (line.contains(QStringLiteral("次重试"))) return true;
        return false;
    }));
    run_->Stop();
    ASSERT_TRUE(RunToEnd(/*well under the minute's wait*/));
    const auto run = RunInfoStore(*db_).Run(sid_);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, RunStatus::Stopped);
    EXPECT_TRUE(run->counts.AddUp());
    EXPECT_EQ(run->counts.read, CheckStoredRows());
}

TEST_F(BlockedHarvest, AnAddressWithoutSchemeIsReadAndNonAddressesEndAtOnce) {
    demo::DemoOptions o;
    o.items = 5;
    StartMarket(o);
    const std::string shop = demo_->ShopAddress();
    const RunRecord read = Harvest(2, QString::fromStdString(shop.substr(7)));  // no "http://"
    EXPECT_EQ(read.status, RunStatus::Complete);
    EXPECT_EQ(read.counts.read, 5);
    EXPECT_TRUE(LogHas(QStringLiteral("网址前加上了 http:// : ") + QString::fromStdString(shop)));

    const std::size_t requests = demo_->RequestCount();
    const RunRecord refused = Harvest(2, QStringLiteral("连衣裙 包邮"));
    EXPECT_EQ(readerResult_, ShopReaderResult::AddressInvalid);
    EXPECT_EQ(refused.status, RunStatus::Incomplete);
    EXPECT_NE(refused.note.find("输入的不是网址"), std::string::npos) << refused.note;
    EXPECT_TRUE(LogHas(QStringLiteral("输入的不是网址: 连衣裙 包邮,采集结束.")));
    EXPECT_EQ(demo_->RequestCount(), requests);
}

}  // namespace
}  // namespace vekt::testing
