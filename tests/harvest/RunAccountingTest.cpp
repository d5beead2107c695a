// The pieces that make a run say how complete it is: the counts of its items
// and its end state, the checks at its end, the address typed for it, and its
// block-aware requests.

#include <gtest/gtest.h>

#include <thread>

#include "demo/DemoMarket.h"
#include "harvest/MarketFetch.h"
#include "harvest/RunAnomalies.h"
#include "harvest/RunTally.h"
#include "harvest/ShopAddressInput.h"
#include "net/AnswerSignatures.h"
#include "net/PageFetcher.h"

namespace vekt {
namespace {

TEST(RunTally, CountsAddUpWhateverWayItemsEnd) {
    RunTally tally;
    tally.AddListed(40);
    tally.AddListed(12);  // a second list page; an item listed twice counts twice
    std::vector<std::thread> threads;
    const ItemEnd ends[] = {ItemEnd::Read, ItemEnd::Failed, ItemEnd::Read, ItemEnd::Stopped};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) tally.AddEnd(ends[t]);
        });
    for (auto& thread : threads) thread.join();
    tally.AddEnd(ItemEnd::Blocked);
    tally.AddNeverStarted(11);
    const RunCounts counts = tally.Counts();
    EXPECT_EQ(counts.listed, 52);
    EXPECT_EQ(counts.read, 20);
    EXPECT_EQ(counts.failed, 10);
    EXPECT_EQ(counts.blocked, 1);
    EXPECT_EQ(counts.stopped, 21);
    EXPECT_TRUE(counts.AddUp());
    EXPECT_FALSE(tally.GaveUp());
}

TEST(RunTally, GivesUpAfterFiveBlockedInARow) {
    RunTally tally;
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(tally.AddEnd(ItemEnd::Blocked));
    EXPECT_FALSE(tally.AddEnd(ItemEnd::Read));  // the row starts again
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(tally.AddEnd(ItemEnd::Blocked));
    EXPECT_FALSE(tally.AddEnd(ItemEnd::Stopped));  // says nothing about blocks
    EXPECT_FALSE(tally.GaveUp());
    EXPECT_TRUE(tally.AddEnd(ItemEnd::Blocked));
    EXPECT_TRUE(tally.GaveUp());
    EXPECT_FALSE(tally.AddEnd(ItemEnd::Blocked));  // told once
}

TEST(RunTally, EndStatusPrecedence) {
    struct Case {
        RunEnd end;
        RunStatus status;
    } cases[] = {
        {{}, RunStatus::Complete},
        {{.listPageLost = true}, RunStatus::Incomplete},
        {{.shopUnread = true}, RunStatus::Incomplete},
        {{.stopRequested = true, .listPageLost = true}, RunStatus::Stopped},
        {{.gaveUpBlocked = true, .stopRequested = true, .listPageLost = true}, RunStatus::Blocked},
        // The run stops itself when the database server is lost: not a Stop's rows.
        {{.stopRequested = true, .serverLost = true}, RunStatus::Incomplete},
        {{.gaveUpBlocked = true, .serverLost = true}, RunStatus::Blocked},
        {{.noItemStored = true}, RunStatus::Incomplete},
        {{.stopRequested = true, .noItemStored = true}, RunStatus::Stopped},
    };
    for (const Case& c : cases) EXPECT_EQ(EndStatus(c.end), c.status);
}

// The state as shown: a complete run that left items not read (failed or
// blocked) never reads as a clean one; the other states need no count.
TEST(RunTally, StateTextTellsAGapFromACleanRun) {
    struct Case {
        RunStatus status;
        RunCounts counts;
        const char* text;
    } cases[] = {
        {RunStatus::Complete, {.listed = 30, .read = 30}, "完整"},
        {RunStatus::Complete,
         {.listed = 30, .read = 19, .failed = 10, .blocked = 1},
         "完整（11个宝贝未读到）"},
        {RunStatus::Complete, {.listed = 30, .read = 28, .stopped = 2}, "完整"},
        {RunStatus::Incomplete, {.listed = 60, .failed = 60}, "不完整"},
        {RunStatus::Stopped, {.listed = 30, .read = 3, .failed = 2, .stopped = 25}, "已停止"},
    };
    for (const Case& c : cases) EXPECT_EQ(RunStateText(c.status, c.counts), c.text) << c.text;
}

TEST(RunAnomalies, ClassicSignsOfABrokenHarvest) {
    const SnapshotFigures healthy{100, 98, 530};
    struct Case {
        const char* name;
        SnapshotFigures run;
        std::optional<SnapshotFigures> previous;
        std::vector<std::string> holds;  // a piece of each warning, in order
    } cases[] = {
        {"healthy", {95, 95, 500}, healthy, {}},
        {"every price 0", {95, 0, 500}, healthy, {"价格全部为0"}},
        {"every price 0, first run", {95, 0, 0}, std::nullopt, {"价格全部为0"}},
        {"sales gone", {95, 95, 0}, healthy, {"30天销量都是0"}},
        {"no sales before either", {95, 95, 0}, SnapshotFigures{100, 98, 0}, {}},
        {"half the items vanished", {49, 49, 300}, healthy, {"不到上次完整采集(100个)的一半"}},
        {"exactly half", {50, 50, 300}, healthy, {}},
        {"nothing read", {0, 0, 0}, healthy, {"只读到0个宝贝"}},
        {"all three", {10, 0, 0}, healthy, {"价格", "销量", "一半"}},
    };
    for (const Case& c : cases) {
        const auto warnings = RunAnomalies(c.run, c.previous);
        ASSERT_EQ(warnings.size(), c.holds.size()) << c.name;
        for (std::size_t i = 0; i < warnings.size(); ++i)
            EXPECT_NE(warnings[i].find(c.holds[i]), std::string::npos) << c.name << warnings[i];
    }
}

TEST(ShopAddressInput, SchemeIsAddedAndNonAddressesAreRefused) {
    struct Case {
        const char* input;
        const char* address;  // "" when refused
    } cases[] = {
        {"shop123.taobao.com/search.htm", "http://shop123.taobao.com/search.htm"},
        {"  shop123.taobao.com  ", "http://shop123.taobao.com"},
        {"http://shop123.taobao.com/", "http://shop123.taobao.com/"},
        {"HTTP://Shop123.taobao.com/", "HTTP://Shop123.taobao.com/"},
        {"item.taobao.localhost:8080/item.htm?id=5",
         "http://item.taobao.localhost:8080/item.htm?id=5"},
        {"", ""},
        {"   ", ""},
        {"连衣裙", ""},
        {"shop123", ""},
        // Addresses copied from a browser are https.
        {"https://shop123.taobao.com/", "https://shop123.taobao.com/"},
        {" HTTPS://Shop123.taobao.com/search.htm?x=1\r\n",
         "HTTPS://Shop123.taobao.com/search.htm?x=1"},
        {"ftp://shop123.taobao.com/", ""},
        {"file:///etc/passwd", ""},
        {"javascript://shop123.taobao.com/", ""},
        {"httpss://shop123.taobao.com/", ""},
        {"http://", ""},
        {"https://", ""},
        {"https:///", ""},
        {"http:///", ""},
        {"shop 123.taobao.com", ""},
        {"shop123.taobao.com:port/", ""},
        {".taobao.com", ""},
    };
    for (const Case& c : cases) {
        const ShopAddressInput checked = CheckShopAddress(c.input);
        EXPECT_EQ(checked.address, c.address) << '"' << c.input << '"';
        EXPECT_EQ(checked.problem.empty(), *c.address != '\0') << '"' << c.input << '"';
    }
}

TEST(MarketFetch, LogsEachBlockWithItsAddressAndGivesUpAfterThreeRetries) {
    demo::DemoOptions o;
    o.items = 3;
    o.blockAfter = 0;
    o.blockForSeconds = 3600;
    demo::DemoMarket market(o);
    market.Start();
    PageFetcher fetcher(10000, true);
    fetcher.SetAnswerSignatures(std::make_shared<AnswerSignatures>(market.Hosts()));
    std::vector<int> waits;
    std::vector<std::string> lines;
    MarketFetch fetch{fetcher, BackoffPolicy{},
                      [&](int ms) {
                          waits.push_back(ms);
                          return true;
                      },
                      [&](const std::string& line) { lines.push_back(line); }};
    const std::string address = market.ShopAddress() + "?search=y&pageNum=1";
    EXPECT_THROW(fetch.Get(address, RequestKind::ListPage), BlockedAnswer);
    EXPECT_EQ(waits.size(), 3u);
    ASSERT_EQ(lines.size(), 4u);
    for (const std::string& line : lines) EXPECT_NE(line.find(address), std::string::npos) << line;
    EXPECT_NE(lines.back().find("放弃"), std::string::npos);
    EXPECT_EQ(market.BlockCount(), 4u);
}

}  // namespace
}  // namespace vekt
