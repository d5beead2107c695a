// The demo marketplace's anti-robot answers: which requests get one, which
// shape each request kind gets, and that the harvest's signature table
// recognises every one of them at its request kind.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "demo/DemoBlocks.h"
#include "demo/DemoMarket.h"
#include "net/AnswerSignatures.h"
#include "net/PageFetcher.h"

using namespace vekt;
using namespace vekt::demo;

namespace {

constexpr std::int64_t kNow = 1765800000;

TEST(DemoBlocksTest, KindsOfTheMarketsAddresses) {
    struct Case {
        const char* host;
        const char* path;
        bool search;
        std::optional<RequestKind> kind;
    } cases[] = {
        {"shop123.taobao.localhost", "/", false, RequestKind::ShopPage},
        {"shop123.taobao.localhost", "/search.htm", true, RequestKind::ListPage},
        {"item.taobao.localhost", "/item.htm", false, RequestKind::ItemPage},
        {"detail.tmall.localhost", "/item.htm", false, RequestKind::ItemPage},
        {"item.taobao.localhost", "/json/sib.htm", false, RequestKind::SalesService},
        {"mdskip.tmall.localhost", "/core/initItemDetail.htm", false, RequestKind::SalesService},
        {"count.taobao.localhost", "/counter3", false, RequestKind::Counters},
        {"tbskip.taobao.localhost", "/json/show_buyer_list.htm", false, RequestKind::DealRecords},
        {"rate.tmall.localhost", "/list_dsr_info.htm", false, RequestKind::Reviews},
        {"rate.taobao.localhost", "/feedRateList.htm", false, RequestKind::Reviews},
        {"rate.tmall.localhost", "/list_detail_rate.htm", false, RequestKind::Reviews},
        {"img.taobao.localhost", "/newrank/s_red_1.gif", false, std::nullopt},
        {"help.tarvon.localhost", "/soft/pm_help.html", false, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DemoBlocks::KindOf(c.host, c.path, c.search), c.kind) << c.host << c.path;
}

TEST(DemoBlocksTest, EachKindGetsItsOwnShapeAnd429And503) {
    const std::map<RequestKind, BlockShape> own = {
        {RequestKind::ShopPage, BlockShape::SliderPage},
        {RequestKind::ListPage, BlockShape::SliderPage},
        {RequestKind::ItemPage, BlockShape::LoginRedirect},
        {RequestKind::Counters, BlockShape::AntiRobotJson},
        {RequestKind::SalesService, BlockShape::AntiRobotJson},
        {RequestKind::DealRecords, BlockShape::AntiRobotJson},
        {RequestKind::Reviews, BlockShape::AntiRobotJson},
    };
    for (const auto& [kind, shape] : own) {
        std::set<BlockShape> seen;
        for (std::uint64_t n = 1; n <= 200; ++n) seen.insert(DemoBlocks::PickShape(5, n, kind));
        EXPECT_EQ(seen, (std::set<BlockShape>{shape, BlockShape::TooMany, BlockShape::Unavailable}))
            << RequestKindName(kind);
    }
}

TEST(DemoBlocksTest, RateChoosesTheSameShareForTheSameSeed) {
    auto blocked = [](double rate, std::uint64_t seed) {
        DemoBlocks blocks(DemoBlockOptions{rate, -1, 0, seed});
        std::set<std::uint64_t> picked;
        for (std::uint64_t n = 1; n <= 5000; ++n)
            if (blocks.ShapeFor(n, RequestKind::ItemPage)) picked.insert(n);
        return picked;
    };
    const auto first = blocked(0.2, 3);
    EXPECT_EQ(first, blocked(0.2, 3));
    EXPECT_NE(first, blocked(0.2, 4));
    EXPECT_GT(first.size(), 850u);  // 1000 expected
    EXPECT_LT(first.size(), 1150u);
    EXPECT_TRUE(blocked(0, 3).empty());
    EXPECT_EQ(blocked(1, 3).size(), 5000u);
}

TEST(DemoBlocksTest, BlockAfterHoldsForItsTimeThenAnswersAgain) {
    DemoBlocks::Clock::time_point now{};
    DemoBlocks blocks(DemoBlockOptions{0, 3, 20, 1}, [&] { return now; });
    EXPECT_FALSE(blocks.ShapeFor(1, RequestKind::ListPage));
    EXPECT_FALSE(blocks.ShapeFor(3, RequestKind::ListPage));
    now += std::chrono::seconds(100);  // the window starts with request 4, not at start
    EXPECT_TRUE(blocks.ShapeFor(4, RequestKind::ListPage));
    now += std::chrono::seconds(19);
    EXPECT_TRUE(blocks.ShapeFor(5, RequestKind::Counters));
    now += std::chrono::seconds(1);
    EXPECT_FALSE(blocks.ShapeFor(6, RequestKind::Counters));
    now += std::chrono::seconds(1000);
    EXPECT_FALSE(blocks.ShapeFor(7, RequestKind::ItemPage));
}

// The addresses the harvest asks for, one per request kind.
std::map<RequestKind, std::string> Addresses(DemoMarket& market) {
    const HostSettings h = market.Hosts();
    const std::string id = market.Shop().Items().front().id;
    return {
        {RequestKind::ShopPage, market.ShopAddress()},
        {RequestKind::ListPage, market.ShopAddress() + "?search=y&pageNum=1"},
        {RequestKind::ItemPage, h.taobaoItemHost + "/item.htm?id=" + id},
        {RequestKind::SalesService, h.taobaoItemHost + "/json/sib.htm?itemId=" + id},
        {RequestKind::Counters, h.taobaoItemHost + "/counter3?keys=ICVT_7_" + id},
        {RequestKind::DealRecords, h.taobaoItemHost + "/json/show_buyer_list.htm?item_id=" + id},
        {RequestKind::Reviews, h.taobaoItemHost + "/feedRateList.htm?auctionNumId=" + id},
    };
}

TEST(DemoBlocksTest, EveryBlockAnswerIsRecognisedAtItsKind) {
    DemoOptions o;
    o.seed = 21;
    o.items = 5;
    o.now = kNow;
    o.blockRate = 1;
    DemoMarket market(o);
    market.Start();
    PageFetcher fetcher(10000, true);
    fetcher.SetAnswerSignatures(std::make_shared<AnswerSignatures>(market.Hosts()));
    std::set<std::string> reasons;
    for (const auto& [kind, address] : Addresses(market)) {
        for (int i = 0; i < 12; ++i) {
            SCOPED_TRACE(std::string(RequestKindName(kind)) + " " + address);
            try {
                const std::string body = fetcher.Get(address, kind);
                ADD_FAILURE() << "read as data: " << body.substr(0, 200);
            } catch (const BlockedAnswer& blocked) {
                reasons.insert(blocked.Reason());
            }
        }
    }
    EXPECT_EQ(reasons.size(), 5u);  // JSON, login redirect, slider page, 429, 503
    EXPECT_EQ(market.BlockCount(), 7u * 12u);
}

TEST(DemoBlocksTest, AfterTheFirstRequestsEveryOneIsBlockedAndTheLoginHostAnswers) {
    DemoOptions o;
    o.seed = 22;
    o.items = 5;
    o.now = kNow;
    o.blockAfter = 2;
    o.blockForSeconds = 3600;
    DemoMarket market(o);
    market.Start();
    const auto addresses = Addresses(market);
    PageFetcher plain(10000, false);
    EXPECT_NO_THROW(plain.Get(addresses.at(RequestKind::ShopPage)));
    EXPECT_NO_THROW(plain.Get(addresses.at(RequestKind::ItemPage)));
    PageFetcher checking(10000, true);
    checking.SetAnswerSignatures(std::make_shared<AnswerSignatures>(market.Hosts()));
    for (const auto& [kind, address] : addresses)
        EXPECT_THROW(checking.Get(address, kind), BlockedAnswer) << address;
    // The login host itself answers: a login page, and the slider page at /punish.
    const std::string login = "http://login." + market.Hosts().taobaoDomain;
    EXPECT_NE(plain.Get(login + "/member/login.jhtml").find("login-form"), std::string::npos);
    EXPECT_NE(plain.Get(login + "/punish?x5secdata=1").find("nc_1_n1z"), std::string::npos);
}

TEST(DemoBlocksTest, BadBlockSettingsAreRefused) {
    DemoOptions o;
    o.blockRate = 1.5;
    EXPECT_THROW(DemoMarket{o}, std::invalid_argument);
    o.blockRate = 0;
    o.blockForSeconds = -1;
    EXPECT_THROW(DemoMarket{o}, std::invalid_argument);
}

}  // namespace
