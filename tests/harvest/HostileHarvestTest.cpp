// Whole harvest runs against servers that misbehave: answers that trickle
// while the user presses Stop, connections that drop, and control
// characters inside the pages.

#include <atomic>
#include <map>
#include <set>

#include "HarvestFixture.h"
#include "harvest/HostBreaker.h"
#include "harvest/MarketFetch.h"
#include "net/PageFetcher.h"
#include "store/RunInfoStore.h"
#include "text/Gbk.h"

namespace vekt::testing {
namespace {

FakeItem Item(const std::string& id) {
    FakeItem item;
    item.id = id;
    item.title = "宝贝" + id;
    return item;
}

// The item page of `item` with a deal-record service at "deal.taobao/list".
std::string ItemPageWithDeals(const FakeItem& item, const FakeMarket& market) {
    std::string page = ItemPage(item, market);
    const std::string deals =
        "<div class=\"J_TAjaxTrigger hidden J_TAjaxTriggerButton\" data-params=\"" +
        market.Address("deal.taobao") + "/list?bid_page=1&item_id=" + item.id +
        ",showBuyerList\">more</div>";
    return page.insert(page.rfind("</html>"), deals);
}

std::optional<RunRecord> RunRow(Database& db, const QString& sid) {
    return RunInfoStore(db).Run(sid.toStdString());
}

// Stop ends the fetches in flight: a server that trickles its answer no
// longer holds the run until the read time-out (60 s) or the deadline.
TEST_F(HarvestFixture, StopEndsTricklingFetchesAndKeepsWhatWasRead) {
    ServeShop(market_, "店", "42", {{"101", "102"}}, {Item("101"), Item("102")});
    // 101: its page is read, then its deal records trickle. 102: its page trickles.
    market_.On("item.taobao", "/item.htm", [this](const httplib::Request& req) {
        const std::string id = req.get_param_value("id");
        if (id == "102") return FakeAnswer{.body = {}, .trickleMs = 100};
        return FakeAnswer{200, ItemPageWithDeals(Item(id), market_)};
    });
    market_.On("deal.taobao", "/list",
               [](const httplib::Request&) { return FakeAnswer{.body = {}, .trickleMs = 100}; });
    ASSERT_TRUE(Run().Start(QString::fromStdString(ShopAddress("42")), 2, 300, 300));
    const QString sid = Run().RunSID();
    ASSERT_TRUE(SpinUntil([&] {
        return market_.CountRequests("deal.taobao", "/list") == 1 &&
               market_.CountRequests("item.taobao", "/item.htm") == 2;
    }));
    Run().Stop();
    // Generous, yet far inside the time-out the fetches would otherwise take.
    ASSERT_TRUE(SpinUntil([&] { return !Run().Running() && Run().ActiveWorkers() == 0; }, 20000));

    // 101 had its own figures: stored, its deal-record list cut by the stop.
    EXPECT_EQ(Count("select count(*) from ItemList where ItemID='101'"), 1);
    EXPECT_EQ(Count("select count(*) from ItemIssue where ItemID='101' and Kind='partial' and "
                    "Detail like '%deal_record_pages (stopped)%'"),
              1);
    // 102 was cut before its page came: not stored, counted as stopped.
    EXPECT_EQ(Count("select count(*) from ItemList where ItemID='102'"), 0);
    EXPECT_EQ(Count("select count(*) from ItemIssue where ItemID='102' and Kind='stopped'"), 1);
    EXPECT_FALSE(LogHas("102 读取宝贝资料失败,未能分析该宝贝!"));
    const auto run = RunRow(*db_, sid);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, RunStatus::Stopped);
    EXPECT_EQ(run->counts.read, 1);
    EXPECT_EQ(run->counts.stopped, 1);
    EXPECT_TRUE(run->counts.AddUp());
}

// Answers by request number: `script[n]` answers the n-th request (from 0);
// later requests get the last entry.
FakeMarket::Handler Scripted(std::vector<FakeAnswer> script) {
    auto count = std::make_shared<std::atomic<int>>(0);
    return [script = std::move(script), count](const httplib::Request&) {
        const size_t n = static_cast<size_t>((*count)++);
        return script[std::min(n, script.size() - 1)];
    };
}

FakeAnswer Cut() {
    return FakeAnswer{.body = {}, .cut = true};
}

TEST_F(HarvestFixture, AListOrItemPageIsTriedOnceMoreAfterAConnectionFailure) {
    ServeShop(market_, "店", "42", {{"101"}, {"102"}}, {Item("101"), Item("102")});
    const FakeAnswer profile{200, ShopProfilePage("店", "42", "7")};
    auto pageTwo = Scripted({Cut(), {200, ListPage(2, {"102"})}});
    market_.On("shop42.taobao", "/", [&, pageTwo](const httplib::Request& req) {
        if (!req.has_param("pageNum")) return profile;
        if (req.get_param_value("pageNum") == "2") return pageTwo(req);
        return FakeAnswer{200, ListPage(2, {"101"})};
    });
    auto first101 = Scripted({Cut(), {200, ItemPage(Item("101"), market_)}});
    market_.On("item.taobao", "/item.htm", [&, first101](const httplib::Request& req) {
        if (req.get_param_value("id") == "101") return first101(req);
        return FakeAnswer{200, ItemPage(Item("102"), market_)};
    });
    ASSERT_TRUE(Run().Start(QString::fromStdString(ShopAddress("42")), 2, 300, 300));
    const QString sid = Run().RunSID();
    ASSERT_TRUE(RunToEnd());

    EXPECT_EQ(Count("select count(*) from ItemList"), 2);
    EXPECT_EQ(market_.CountRequests("item.taobao", "/item.htm"), 3);
    int retryLines = 0;
    for (const auto& line : Run().LogLines()) retryLines += line.contains("秒后重试一次") ? 1 : 0;
    EXPECT_EQ(retryLines, 2);
    const auto run = RunRow(*db_, sid);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, RunStatus::Complete);
}

TEST_F(HarvestFixture, AnErrorStatusOrASecondFailureIsNotTriedAgain) {
    ServeShop(market_, "店", "42", {{"101", "102"}}, {});
    market_.On("item.taobao", "/item.htm", [](const httplib::Request& req) {
        if (req.get_param_value("id") == "101") return FakeAnswer{500, "busy"};
        return Cut();
    });
    ASSERT_TRUE(Run().Start(QString::fromStdString(ShopAddress("42")), 2, 300, 300));
    ASSERT_TRUE(RunToEnd());
    int item101 = 0, item102 = 0;
    for (const auto& r : market_.Requests()) {
        if (r.target == "/item.htm?id=101") ++item101;
        if (r.target == "/item.htm?id=102") ++item102;
    }
    EXPECT_EQ(item101, 1);
    EXPECT_EQ(item102, 2);
    EXPECT_EQ(Count("select count(*) from ItemIssue where Kind='failed'"), 2);
}

// The retry waits the run's pause, and Stop during that wait ends the page
// as stopped instead of failed.
TEST_F(HarvestFixture, TheRetryWaitsItsPauseAndStopEndsIt) {
    market_.On("item.taobao", "/item.htm", [](const httplib::Request&) { return Cut(); });
    PageFetcher fetcher(10000, true);
    for (const bool stopped : {false, true}) {
        std::vector<int> waits;
        MarketFetch fetch{fetcher,
                          BackoffPolicy{},
                          [&](int ms) {
                              waits.push_back(ms);
                              return !stopped;
                          },
                          {},
                          4321};
        const int before = market_.CountRequests("item.taobao", "/item.htm");
        try {
            fetch.GetPage(market_.Address("item.taobao") + "/item.htm?id=1", RequestKind::ItemPage);
            ADD_FAILURE() << "a page from a dropped connection";
        } catch (const FetchError& error) {
            EXPECT_EQ(error.Aborted(), stopped);
            EXPECT_EQ(error.ConnectionFailed(), !stopped);
        }
        EXPECT_EQ(waits, std::vector<int>{4321});
        EXPECT_EQ(market_.CountRequests("item.taobao", "/item.htm") - before, stopped ? 1 : 2);
    }
}

// No fixed waits, and fetches that time out after 300 ms instead of a minute.
RunPauses ShortTimeouts() {
    RunPauses pauses = RunPauses::None();
    pauses.readTimeoutMs = 300;
    return pauses;
}

std::vector<FakeItem> Items(const std::vector<std::string>& ids) {
    std::vector<FakeItem> items;
    for (const auto& id : ids) items.push_back(Item(id));
    return items;
}

// An item host whose pages of `silentIds` are never answered while the test
// lives; the others are answered.
void SilentItemPages(FakeMarket& market, std::set<std::string> silentIds) {
    market.Hold();
    market.On("item.taobao", "/item.htm", [&market, silentIds](const httplib::Request& req) {
        const std::string id = req.get_param_value("id");
        if (silentIds.contains(id)) market.WaitWhileHeld();
        return FakeAnswer{200, ItemPage(Item(id), market)};
    });
}

// The ItemIssue detail of each item, by id.
std::map<std::string, std::string> IssueDetails(Database& db, const std::string& kind) {
    std::map<std::string, std::string> details;
    Query q(db);
    q.Open("select ItemID, Detail from ItemIssue where Kind=?", {Value(kind)});
    for (; !q.Eof(); q.Next()) details[q.AsText("ItemID")] = q.AsText("Detail");
    return details;
}

// One downloader, so the order is fixed: three item pages time out, the
// breaker trips, and the items after them fail without a request.
TEST_F(HarvestFixture, ThreeTimeoutsFromTheItemHostFailTheRestAtOnce) {
    const std::vector<std::string> ids = {"101", "102", "103", "104", "105", "106"};
    ServeShop(market_, "店", "42", {ids}, Items(ids));
    SilentItemPages(market_, {ids.begin(), ids.end()});
    Run().SetPauses(ShortTimeouts());
    ASSERT_TRUE(Run().Start(QString::fromStdString(ShopAddress("42")), 1, 300, 300));
    const QString sid = Run().RunSID();
    ASSERT_TRUE(RunToEnd());

    const std::string cut = HostCutText(HostBreaker::HostOf(market_.Address("item.taobao")));
    EXPECT_EQ(market_.CountRequests("item.taobao", "/item.htm"), 3);
    EXPECT_EQ(LogCount(QString::fromStdString(cut)), 1);
    // A time-out is not tried again.
    for (const auto& line : Run().LogLines()) EXPECT_FALSE(line.contains("秒后重试一次"));
    const auto failed = IssueDetails(*db_, "failed");
    ASSERT_EQ(failed.size(), ids.size());
    for (const char* id : {"101", "102", "103"})
        EXPECT_TRUE(failed.at(id).starts_with("item page: Read timed out")) << failed.at(id);
    for (const char* id : {"104", "105", "106"}) EXPECT_EQ(failed.at(id), "item page: " + cut);
    const auto run = RunRow(*db_, sid);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, RunStatus::Incomplete);
    EXPECT_NE(run->note.find(cut), std::string::npos) << run->note;
    EXPECT_EQ(run->counts.failed, 6);
    EXPECT_TRUE(run->counts.AddUp());
}

// A host that only loses the item a figure is cut the same way; the items
// are stored, each marked partial as after its own time-out.
TEST_F(HarvestFixture, ACutDealRecordHostLeavesTheItemsPartial) {
    const std::vector<std::string> ids = {"101", "102", "103", "104", "105"};
    ServeShop(market_, "店", "42", {ids}, Items(ids));
    market_.On("item.taobao", "/item.htm", [this](const httplib::Request& req) {
        return FakeAnswer{200, ItemPageWithDeals(Item(req.get_param_value("id")), market_)};
    });
    market_.Hold();
    market_.On("deal.taobao", "/list", [this](const httplib::Request&) {
        market_.WaitWhileHeld();
        return FakeAnswer{200, ""};
    });
    Run().SetPauses(ShortTimeouts());
    ASSERT_TRUE(Run().Start(QString::fromStdString(ShopAddress("42")), 1, 300, 300));
    const QString sid = Run().RunSID();
    ASSERT_TRUE(RunToEnd());

    const std::string cut = HostCutText(HostBreaker::HostOf(market_.Address("deal.taobao")));
    EXPECT_EQ(market_.CountRequests("deal.taobao", "/list"), 3);
    EXPECT_EQ(LogCount(QString::fromStdString(cut)), 1);
    EXPECT_EQ(Count("select count(*) from ItemList"), 5);
    const auto partial = IssueDetails(*db_, "partial");
    ASSERT_EQ(partial.size(), ids.size());
    for (const auto& [id, detail] : partial)
        EXPECT_NE(detail.find("deal_record_pages (failed)"), std::string::npos) << id << detail;
    const auto run = RunRow(*db_, sid);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, RunStatus::Incomplete);
    EXPECT_NE(run->note.find(cut), std::string::npos) << run->note;
}

// Two time-outs, an answer, two time-outs, an answer: never three in a row,
// so every item is asked for.
TEST_F(HarvestFixture, AnAnswerBeforeTheTripStartsTheCountAgain) {
    const std::vector<std::string> ids = {"101", "102", "103", "104", "105", "106"};
    ServeShop(market_, "店", "42", {ids}, Items(ids));
    SilentItemPages(market_, {"101", "102", "104", "105"});
    Run().SetPauses(ShortTimeouts());
    ASSERT_TRUE(Run().Start(QString::fromStdString(ShopAddress("42")), 1, 300, 300));
    const QString sid = Run().RunSID();
    ASSERT_TRUE(RunToEnd());

    EXPECT_EQ(market_.CountRequests("item.taobao", "/item.htm"), 6);
    for (const auto& line : Run().LogLines()) EXPECT_FALSE(line.contains("连续3次超时"));
    EXPECT_EQ(Count("select count(*) from ItemList"), 2);
    EXPECT_EQ(IssueDetails(*db_, "failed").size(), 4u);
    const auto run = RunRow(*db_, sid);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->note.find("连续3次超时"), std::string::npos) << run->note;
}

// Stop while the breaker counts: the fetches in flight end at once as
// stopped, and none of them counts as a time-out.
TEST_F(HarvestFixture, StopWhileTheHostStallsEndsTheFetchesAndCountsNoTimeout) {
    const std::vector<std::string> ids = {"101", "102", "103", "104", "105", "106"};
    ServeShop(market_, "店", "42", {ids}, Items(ids));
    SilentItemPages(market_, {ids.begin(), ids.end()});
    // The real time-out of a minute: only Stop can end these fetches in time.
    ASSERT_TRUE(Run().Start(QString::fromStdString(ShopAddress("42")), 3, 300, 300));
    const QString sid = Run().RunSID();
    ASSERT_TRUE(SpinUntil([&] { return market_.CountRequests("item.taobao", "/item.htm") == 3; }));
    Run().Stop();
    ASSERT_TRUE(SpinUntil([&] { return !Run().Running() && Run().ActiveWorkers() == 0; }, 20000));

    for (const auto& line : Run().LogLines()) EXPECT_FALSE(line.contains("连续3次超时"));
    const auto run = RunRow(*db_, sid);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, RunStatus::Stopped);
    EXPECT_EQ(run->counts.stopped, 6);
    EXPECT_EQ(run->note.find("连续3次超时"), std::string::npos) << run->note;
}

// Control characters inside a page never reach the database; the text
// around them stays.
TEST_F(HarvestFixture, ControlCharactersFromPagesAreNotStored) {
    FakeItem item = Item("101");
    item.title = std::string("连衣") + '\x01' + "裙" + '\x1b' + '\x7f' + "新款";
    ServeShop(market_, "店", "42", {{"101"}}, {item});
    const std::string nick = std::string("好") + '\0' + "店" + '\x02';
    market_.On("shop42.taobao", "/", [nick](const httplib::Request& req) {
        if (req.has_param("pageNum")) return FakeAnswer{200, ListPage(1, {"101"})};
        return FakeAnswer{200, ShopProfilePage(nick, "42", "7")};
    });
    ASSERT_TRUE(Run().Start(QString::fromStdString(ShopAddress("42")), 1, 300, 300));
    ASSERT_TRUE(RunToEnd());
    Query shop(*db_);
    shop.Open("select WWName from ShopList");
    ASSERT_EQ(shop.RecordCount(), 1);
    EXPECT_EQ(shop.AsText("WWName"), "好店");
    Query items(*db_);
    items.Open("select title from ItemList");
    ASSERT_EQ(items.RecordCount(), 1);
    EXPECT_EQ(items.AsText("title"), "连衣裙新款");
}

}  // namespace
}  // namespace vekt::testing
