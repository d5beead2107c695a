// Whole harvest runs against the fake marketplace: the shop reader, the
// control thread, the downloaders and the run object together.

#include <QElapsedTimer>
#include <QRegularExpression>
#include <set>

#include "HarvestFixture.h"
#include "harvest/ShopReaderResult.h"
#include "net/PageFetcher.h"
#include "store/RunInfoStore.h"

namespace vekt::testing {
namespace {

std::vector<FakeItem> Items(const std::vector<std::string>& ids) {
    std::vector<FakeItem> items;
    int n = 0;
    for (const auto& id : ids) {
        FakeItem item;
        item.id = id;
        item.title = "宝贝" + id;
        item.price = std::to_string(10 + n) + ".50";
        item.stock = std::to_string(100 + n);
        item.sold = 3 + n;
        item.pv = 1000 + n;
        item.favourites = 20 + n;
        item.shares = 5 + n;
        items.push_back(item);
        ++n;
    }
    return items;
}

const std::vector<std::vector<std::string>> kThreePages = {
    {"101", "102", "103"}, {"104", "105"}, {"106", "107"}};
const std::vector<std::string> kAllIds = {"101", "102", "103", "104", "105", "106", "107"};

class MultiPageShop : public HarvestFixture, public ::testing::WithParamInterface<int> {};

TEST_P(MultiPageShop, StoresEveryItemAndTheSnapshotRow) {
    const auto items = Items(kAllIds);
    ServeShop(market_, "测试店", "42", kThreePages, items);
    ASSERT_TRUE(
        Run().Start(QString::fromStdString("  " + ShopAddress("42") + "  "), GetParam(), 300, 300));
    const std::string sid = Run().RunSID().toStdString();
    EXPECT_EQ(sid.size(), 17u);
    EXPECT_EQ(Run().InputText().toStdString(), ShopAddress("42"));
    ASSERT_TRUE(RunToEnd());

    EXPECT_EQ(readerResult_, ShopReaderResult::ReadOk);
    ASSERT_EQ(completedSids_.size(), 1u);
    Query shop(*db_);
    shop.Open("select * from ShopList where SID=?", {Value(sid)});
    ASSERT_EQ(shop.RecordCount(), 1);
    EXPECT_EQ(shop.AsText("WWName"), "测试店");
    EXPECT_EQ(shop.AsText("OwnerID"), "42");
    EXPECT_EQ(shop.AsText("ShopURL"), ShopAddress("42"));
    EXPECT_EQ(shop.AsInteger("ItemCount"), 7);

    Query rows(*db_);
    rows.Open("select * from ItemList where sid=? order by ID", {Value(sid)});
    ASSERT_EQ(rows.RecordCount(), 7);
    std::vector<std::string> order;
    for (; !rows.Eof(); rows.Next()) {
        const std::string id = rows.AsText("ItemID");
        order.push_back(id);
        const FakeItem& item = items[std::stoi(id) - 101];
        SCOPED_TRACE(id);
        EXPECT_EQ(rows.AsText("title"), item.title);
        EXPECT_DOUBLE_EQ(rows.AsFloat("price"), std::stod(item.price));
        EXPECT_EQ(rows.AsInteger("allow_quantity"), std::stoi(item.stock));
        EXPECT_EQ(rows.AsInteger("sellcount"), item.sold);
        EXPECT_DOUBLE_EQ(rows.AsFloat("SellAmount"), item.sold * std::stod(item.price));
        EXPECT_EQ(rows.AsInteger("pv"), item.pv);
        EXPECT_EQ(rows.AsInteger("FavCount"), item.favourites);
        EXPECT_EQ(rows.AsInteger("shareCount"), item.shares);
        EXPECT_EQ(rows.AsInteger("BuyerCount"), 0);
        EXPECT_EQ(rows.AsDateTime("lastSell"), 0);
    }
    // One downloader at a time reads the items in the order they were queued.
    if (GetParam() == 1) {
        EXPECT_EQ(order, kAllIds);
    }

    EXPECT_EQ(Run().RunningDownloads(), 0);
    EXPECT_TRUE(Run().PendingItems().isEmpty());
    EXPECT_FALSE(Run().ShopReaderActive());
    const QStringList& log = Run().LogLines();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.first().endsWith(
        QString::fromStdString("开始读   " + ShopAddress("42") + "   的数据...")));
    EXPECT_TRUE(
        LogHas(QString::fromStdString("正在读第1页宝贝列表(" + ShopAddress("42") + ")...")));
    EXPECT_TRUE(LogHas("保存店铺资料成功."));
    EXPECT_TRUE(LogHas("待下载列表增加3个宝贝..."));
    EXPECT_EQ(LogCount("待下载列表增加2个宝贝..."), 2);
    EXPECT_TRUE(LogHas("正在读第3页宝贝列表..."));
    EXPECT_EQ(LogCount("控制下载线程启动..."), 1);
    EXPECT_EQ(LogCount("程序执行完成!"), 1);
    int control = -1, firstItem = -1;
    for (int i = 0; i < log.size(); ++i) {
        if (log[i].endsWith("控制下载线程启动...")) control = i;
        if (firstItem < 0 && log[i].contains("正在读取 ")) firstItem = i;
    }
    EXPECT_LT(control, firstItem);
    EXPECT_TRUE(log.last().endsWith("程序执行完成!"));
    // Every line carries its time.
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d ").match(log.last()).hasMatch());
    // Item pages go out with the fetcher's own User-Agent and no Referer.
    for (const auto& r : market_.Requests()) {
        if (r.host != "item.taobao") continue;
        EXPECT_EQ(r.referer, "") << r.target;
        EXPECT_EQ(r.userAgent, kDefaultUserAgent) << r.target;
    }
}

INSTANTIATE_TEST_SUITE_P(ThreadCounts, MultiPageShop, ::testing::Values(1, 6));

TEST_F(HarvestFixture, ARunWaitsAsLongAsItsSettingsSay) {
    ServeShop(market_, "店", "42", {{}}, {});
    // A run object left as it is gives its runs today's waits.
    HarvestRun plain(*db_, market_.Hosts());
    const RunPauses defaults{.controlStartMs = 1000,
                             .controlEndMs = 1000,
                             .shopReaderEndMs = 1000,
                             .beforeCounterMs = 200,
                             .afterCountersMs = 100,
                             .afterFirstReviewsMs = 10,
                             .afterDownloadDoneMs = 20,
                             .connectionRetryMs = 5000,
                             .readTimeoutMs = 60000};
    EXPECT_EQ(plain.Pauses(), defaults);
    ASSERT_TRUE(plain.Start(QString::fromStdString(ShopAddress("42")), 6, 300, 300));
    EXPECT_EQ(plain.Pauses(), defaults);
    plain.Abort();  // the waits end early; the run object joins its threads when it goes

    // Waits set on the run object reach the runs started afterwards.
    const RunPauses custom{1, 2, 3, 4, 5, 6, 7, 8};
    Run().SetPauses(custom);
    ASSERT_TRUE(Run().Start(QString::fromStdString(ShopAddress("42")), 6, 300, 300));
    EXPECT_EQ(Run().Pauses(), custom);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(LogCount("程序执行完成!"), 1);
}

TEST_F(HarvestFixture, ItemPageInputReadsTheSellersShop) {
    ServeShop(market_, "店主", "42", {{"101"}}, Items({"101"}));
    // The seller's identity comes from the item page; the shop address is
    // formed from the user id under the Taobao domain.
    market_.On("item.taobao", "/item.htm", [this](const httplib::Request& req) {
        if (req.get_param_value("id") == "999")
            return FakeAnswer{200, ShopProfilePage("店主", "42", "7")};
        return FakeAnswer{200, ItemPage(Items({"101"})[0], market_)};
    });
    ASSERT_TRUE(Run().Start(
        QString::fromStdString(market_.Address("item.taobao") + "/item.htm?id=999"), 6, 300, 300));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Count("select ShopURL = ? from ShopList", ShopAddress("42")), 1);
    EXPECT_EQ(Count("select count(*) from ItemList"), 1);
}

TEST_F(HarvestFixture, StopBeforeTheDownloadsStartsNone) {
    ServeShop(market_, "店", "42", kThreePages, Items(kAllIds));
    ASSERT_TRUE(Run().Start(QString::fromStdString(ShopAddress("42")), 6, 300, 300));
    Run().Stop();
    EXPECT_TRUE(Run().StopRequested());
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(market_.CountRequests("item.taobao", "/item.htm"), 0);
    EXPECT_EQ(Count("select count(*) from ItemList"), 0);
    EXPECT_TRUE(LogHas("正在终止程序,此过程可能需要几分钟时间,请稍候..."));
    EXPECT_EQ(LogCount("程序执行完成!"), 1);
    EXPECT_EQ(completedSids_.size(), 1u);
    // The flag keeps its value until the next Start.
    EXPECT_TRUE(Run().StopRequested());
}

TEST_F(HarvestFixture, StopDuringTheDownloadsEndsTheRunningOnes) {
    ServeShop(market_, "店", "42", kThreePages, Items(kAllIds));
    // Item pages wait until the test lets them go.
    auto items = std::make_shared<std::vector<FakeItem>>(Items(kAllIds));
    market_.Hold();
    market_.On("item.taobao", "/item.htm", [this, items](const httplib::Request& req) {
        market_.WaitWhileHeld();
        return FakeAnswer{200,
                          ItemPage((*items)[std::stoi(req.get_param_value("id")) - 101], market_)};
    });
    ASSERT_TRUE(Run().Start(QString::fromStdString(ShopAddress("42")), 2, 300, 300));
    ASSERT_TRUE(SpinUntil([&] { return market_.CountRequests("item.taobao", "/item.htm") == 2; }));
    Run().Stop();
    // The pages under way are not waited for: the run ends while they are held.
    ASSERT_TRUE(SpinUntil([&] { return !Run().Running() && Run().ActiveWorkers() == 0; }, 20000));
    market_.Release();
    EXPECT_EQ(market_.CountRequests("item.taobao", "/item.htm"), 2);
    EXPECT_EQ(Count("select count(*) from ItemList"), 0);
    EXPECT_EQ(Count("select ItemCount from ShopList"), 0);
    EXPECT_EQ(LogCount("程序执行完成!"), 1);
    EXPECT_EQ(Run().RunningDownloads(), 0);
}

TEST_F(HarvestFixture, ShopWithoutItemsCompletesWithItemCountZero) {
    ServeShop(market_, "空店", "42", {{}}, {});
    ASSERT_TRUE(Run().Start(QString::fromStdString(ShopAddress("42")), 6, 300, 300));
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(LogHas("待下载列表增加0个宝贝..."));
    EXPECT_EQ(Count("select ItemCount from ShopList"), 0);
    EXPECT_EQ(LogCount("程序执行完成!"), 1);
    // The control thread's own done notice, as it started no downloader.
    EXPECT_EQ(Run().RunningDownloads(), -1);
}

struct ReaderFailure {
    const char* name;
    ShopReaderResult code;
    const char* logLine;  // nullptr: none
};

class ShopReaderFailure : public HarvestFixture,
                          public ::testing::WithParamInterface<ReaderFailure> {};

TEST_P(ShopReaderFailure, EndsTheRunWithoutASnapshotRow) {
    const ReaderFailure& failure = GetParam();
    std::string address = ShopAddress("42");
    if (failure.code == ShopReaderResult::ProfileFailed) {
        address = ShopAddress("999");  // nothing there: 404
    } else if (failure.code == ShopReaderResult::IdentityBlank) {
        market_.Page("shop42.taobao", "/", ShopProfilePage("", "42", "7"));
    } else {
        market_.On("shop42.taobao", "/", [](const httplib::Request& req) {
            if (req.has_param("pageNum")) return FakeAnswer{500, ""};
            return FakeAnswer{200, ShopProfilePage("店", "42", "7")};
        });
    }
    ASSERT_TRUE(Run().Start(QString::fromStdString(address), 6, 300, 300));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(readerResult_, failure.code);
    if (failure.logLine) {
        EXPECT_TRUE(LogHas(QString::fromUtf8(failure.logLine)));
    }
    EXPECT_FALSE(LogHas("保存店铺资料成功."));
    EXPECT_EQ(Count("select count(*) from ShopList"), 0);
    EXPECT_EQ(LogCount("程序执行完成!"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ShopReaderFailure,
    ::testing::Values(
        ReaderFailure{"ProfileFetchFails", ShopReaderResult::ProfileFailed, "读取店铺资料失败"},
        ReaderFailure{"NickBlank", ShopReaderResult::IdentityBlank, "读取用户ID失败"},
        ReaderFailure{"FirstListPageFails", ShopReaderResult::FirstListFailed, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HarvestFixture, NonHttpAndBlankAddressesEndQuietly) {
    EXPECT_FALSE(Run().Start("   ", 6, 300, 300));
    EXPECT_FALSE(Run().Running());
    for (const char* address :
         {"ftp://shop42.taobao.localhost/", "file:///etc/passwd", "just words"}) {
        ASSERT_TRUE(Run().Start(address, 6, 300, 300));
        ASSERT_TRUE(RunToEnd());
        EXPECT_EQ(readerResult_, ShopReaderResult::AddressInvalid) << address;
    }
    EXPECT_EQ(Count("select count(*) from ShopList"), 0);
}

TEST_F(HarvestFixture, ALostListPageLeavesTheRunIncomplete) {
    ServeShop(market_, "店", "42", kThreePages, Items(kAllIds));
    const std::string profile = ShopProfilePage("店", "42", "7");
    market_.On("shop42.taobao", "/", [profile](const httplib::Request& req) {
        if (!req.has_param("pageNum")) return FakeAnswer{200, profile};
        const std::string page = req.get_param_value("pageNum");
        if (page == "2") return FakeAnswer{500, ""};
        return FakeAnswer{200, ListPage(3, kThreePages[std::stoi(page) - 1])};
    });
    ASSERT_TRUE(Run().Start(QString::fromStdString(ShopAddress("42")), 6, 300, 300));
    const std::string sid = Run().RunSID().toStdString();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(readerResult_, ShopReaderResult::ReadOk);
    EXPECT_TRUE(LogHas("第2页宝贝列表读取失败,已跳过: HTTP/1.1 500 Internal Server Error"));
    const auto run = RunInfoStore(*db_).Run(sid);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, RunStatus::Incomplete);
    EXPECT_NE(run->note.find("第2页"), std::string::npos) << run->note;
    EXPECT_EQ(run->counts.listed, 5);
    EXPECT_EQ(run->counts.read, 5);
    EXPECT_TRUE(run->counts.AddUp());
}

TEST_F(HarvestFixture, AnItemPageThatFailsIsGivenUp) {
    auto items = Items({"101", "102", "103"});
    ServeShop(market_, "店", "42", {{"101", "102", "103"}}, {items[0], items[2]});
    ASSERT_TRUE(Run().Start(QString::fromStdString(ShopAddress("42")), 6, 300, 300));
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(LogHas("102 读取宝贝资料失败,未能分析该宝贝!"));
    EXPECT_EQ(Count("select count(*) from ItemList where ItemID='102'"), 0);
    EXPECT_EQ(Count("select count(*) from ItemList"), 2);
    EXPECT_EQ(Count("select ItemCount from ShopList"), 2);
    EXPECT_EQ(Run().RunningDownloads(), 0);
    const auto run = RunInfoStore(*db_).Run(Run().RunSID().toStdString());
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, RunStatus::Complete);  // a failed item is counted, not a lost list
    EXPECT_EQ(run->counts.failed, 1);
    EXPECT_EQ(Count("select count(*) from ItemIssue where ItemID='102' and Kind='failed'"), 1);
    // The result line tells it from a clean run.
    EXPECT_TRUE(LogHas("未读取0个. 采集结果: 完整（1个宝贝未读到）"));
}

// A run that listed items and stored none of them is no harvest of the
// shop: it ends incomplete and says why, beside any other reason.
TEST_F(HarvestFixture, ARunThatStoresNoItemEndsIncomplete) {
    for (const bool listPageLost : {false, true}) {
        SCOPED_TRACE(listPageLost ? "a list page lost too" : "every item page fails");
        const std::string userId = listPageLost ? "43" : "42";
        // No item page is served: every item fails.
        ServeShop(market_, "店", userId, kThreePages, {});
        const std::string profile = ShopProfilePage("店", userId, "7");
        market_.On("shop" + userId + ".taobao", "/", [=](const httplib::Request& req) {
            if (!req.has_param("pageNum")) return FakeAnswer{200, profile};
            const std::string page = req.get_param_value("pageNum");
            if (listPageLost && page == "2") return FakeAnswer{500, ""};
            return FakeAnswer{200, ListPage(3, kThreePages[std::stoi(page) - 1])};
        });
        ASSERT_TRUE(Run().Start(QString::fromStdString(ShopAddress(userId)), 3, 300, 300));
        const std::string sid = Run().RunSID().toStdString();
        ASSERT_TRUE(RunToEnd());
        const auto run = RunInfoStore(*db_).Run(sid);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->status, RunStatus::Incomplete);
        EXPECT_GT(run->counts.listed, 0);
        EXPECT_EQ(run->counts.read, 0);
        EXPECT_NE(run->note.find("没有读到任何宝贝"), std::string::npos) << run->note;
        EXPECT_EQ(run->note.find("第2页") != std::string::npos, listPageLost) << run->note;
        EXPECT_TRUE(LogHas("采集结果: 不完整"));
    }
}

// Runs that end in an unusual order, or with failures, still complete, and
// two runs never mix.

TEST_F(HarvestFixture, CompletesWhenTheLastDownloadEndsBeforeTheReader) {
    ServeShop(market_, "店", "42", {{"101"}, {}, {}}, Items({"101"}));
    // Page 2 waits until item 101 has been stored and counted out.
    market_.Hold();
    const std::string profile = ShopProfilePage("店", "42", "7");
    market_.On("shop42.taobao", "/", [this, profile](const httplib::Request& req) {
        if (!req.has_param("pageNum")) return FakeAnswer{200, profile};
        if (req.get_param_value("pageNum") != "1") market_.WaitWhileHeld();
        return FakeAnswer{
            200, ListPage(3, req.get_param_value("pageNum") == "1" ? std::vector<std::string>{"101"}
                                                                   : std::vector<std::string>{})};
    });
    ASSERT_TRUE(Run().Start(QString::fromStdString(ShopAddress("42")), 6, 300, 300));
    ASSERT_TRUE(SpinUntil([&] {
        return Count("select count(*) from ItemList") == 1 && Run().RunningDownloads() == 0;
    }));
    EXPECT_TRUE(Run().Running());  // the reader is still reading
    market_.Release();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Count("select ItemCount from ShopList"), 1);
    EXPECT_EQ(LogCount("程序执行完成!"), 1);
}

TEST_F(HarvestFixture, AReaderThatFailsUnexpectedlyStillEndsTheRun) {
    ServeShop(market_, "店", "42", kThreePages, Items(kAllIds));
    Query(*db_).ExecSQL("drop table ShopList");
    QString error;
    QObject::connect(&Run(), &HarvestRun::errorOccurred, [&](const QString& m) { error = m; });
    ASSERT_TRUE(Run().Start(QString::fromStdString(ShopAddress("42")), 6, 300, 300));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(readerResult_, ShopReaderResult::Exception);
    bool logged = false;
    for (const auto& line : Run().LogLines()) logged |= line.contains("程序发生异常:");
    EXPECT_TRUE(logged);
    EXPECT_FALSE(error.isEmpty());  // writing the item count found no ShopList either
    EXPECT_EQ(LogCount("程序执行完成!"), 1);
}

TEST_F(HarvestFixture, EveryDownloaderReportsDoneWhenItsRowCannotBeStored) {
    ServeShop(market_, "店", "42", {{"101", "102", "103"}}, Items({"101", "102", "103"}));
    Query(*db_).ExecSQL("drop table ItemList");
    ASSERT_TRUE(Run().Start(QString::fromStdString(ShopAddress("42")), 2, 300, 300));
    ASSERT_TRUE(RunToEnd());
    int failures = 0;
    for (const auto& line : Run().LogLines()) failures += line.contains("程序发生异常:") ? 1 : 0;
    EXPECT_EQ(failures, 3);
    EXPECT_EQ(Run().RunningDownloads(), 0);
    EXPECT_EQ(LogCount("程序执行完成!"), 1);
}

TEST_F(HarvestFixture, ASecondStartNeverMixesTheRuns) {
    auto items = std::make_shared<std::vector<FakeItem>>(Items({"101", "102", "103"}));
    ServeShop(market_, "店", "42", {{"101", "102", "103"}}, *items);
    market_.Hold();
    market_.On("item.taobao", "/item.htm", [this, items](const httplib::Request& req) {
        market_.WaitWhileHeld();
        return FakeAnswer{200,
                          ItemPage((*items)[std::stoi(req.get_param_value("id")) - 101], market_)};
    });
    ASSERT_TRUE(Run().Start(QString::fromStdString(ShopAddress("42")), 6, 300, 300));
    const std::string first = Run().RunSID().toStdString();
    ASSERT_TRUE(SpinUntil([&] { return market_.CountRequests("item.taobao", "/item.htm") == 3; }));
    ASSERT_TRUE(Run().Start(QString::fromStdString(ShopAddress("42")), 6, 300, 300));
    const std::string second = Run().RunSID().toStdString();
    EXPECT_LT(first, second);
    EXPECT_EQ(Run().RunningDownloads(), 0);  // the new run counts only its own
    market_.Release();
    ASSERT_TRUE(RunToEnd());
    ASSERT_TRUE(SpinUntil([&] { return Run().ActiveWorkers() == 0; }));
    EXPECT_EQ(Count("select count(*) from ItemList where sid=?", first), 3);
    EXPECT_EQ(Count("select count(*) from ItemList where sid=?", second), 3);
    EXPECT_EQ(Count("select count(*) from ItemList"), 6);
    EXPECT_EQ(Count("select ItemCount from ShopList where SID=?", first), 3);
    EXPECT_EQ(Count("select ItemCount from ShopList where SID=?", second), 3);
    EXPECT_EQ(completedSids_, std::vector<QString>{QString::fromStdString(second)});
    EXPECT_EQ(LogCount("程序执行完成!"), 1);
}

TEST_F(HarvestFixture, ClosingDuringARunEndsItsFetchesAtOnce) {
    auto items = std::make_shared<std::vector<FakeItem>>(Items({"101", "102", "103"}));
    ServeShop(market_, "店", "42", {{"101", "102", "103"}}, *items);
    market_.Hold();
    market_.On("item.taobao", "/item.htm", [this, items](const httplib::Request& req) {
        const auto& item = (*items)[std::stoi(req.get_param_value("id")) - 101];
        if (item.id != "101") market_.WaitWhileHeld();  // never answered while the run lives
        return FakeAnswer{200, ItemPage(item, market_)};
    });
    ASSERT_TRUE(Run().Start(QString::fromStdString(ShopAddress("42")), 6, 300, 300));
    ASSERT_TRUE(SpinUntil([&] {
        return Count("select count(*) from ItemList") == 1 &&
               market_.CountRequests("item.taobao", "/item.htm") == 3;
    }));
    QElapsedTimer timer;
    timer.start();
    run_.reset();  // what closing the program does
    // Well inside the 60 s read time-out of the fetches that were waiting.
    EXPECT_LT(timer.elapsed(), 20000);
    market_.Release();
    // What was posted stays; the items cut short store nothing.
    EXPECT_EQ(Count("select count(*) from ItemList"), 1);
    EXPECT_EQ(Count("select count(*) from ShopList"), 1);
}

}  // namespace
}  // namespace vekt::testing
