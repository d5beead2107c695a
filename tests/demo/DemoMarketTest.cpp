// The demo marketplace against the markers and patterns that the harvest
// readers cut its pages with: every page shape is fetched over HTTP from an
// in-process server and read the way the readers read it.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "demo/DemoMarket.h"
#include "demo/DemoPages.h"
#include "net/PageFetcher.h"
#include "text/Gbk.h"
#include "text/RegexMatcher.h"
#include "text/TBTools.h"

using namespace vekt;
using namespace vekt::demo;

namespace {

constexpr std::int64_t kNow = 1765800000;  // a fixed reference time, so runs agree

DemoOptions Options(std::uint64_t seed, int items, bool tmall) {
    DemoOptions o;
    o.seed = seed;
    o.items = items;
    o.tmall = tmall;
    o.now = kNow;
    o.maxDealRecordsPerItem = 40;
    o.maxReviewsPerItem = 45;
    return o;
}

std::string Get(const std::string& address) {
    PageFetcher fetcher(10000, true);
    return fetcher.Get(address);
}

std::vector<std::string> Matches(const std::string& pattern, const std::string& subject) {
    RegexMatcher matcher;
    matcher.SetPattern(pattern);
    matcher.SetSubject(subject);
    std::vector<std::string> out;
    while (matcher.Next()) out.emplace_back(matcher.Match());
    return out;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class DemoMarketTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        taobao_ = new DemoMarket(Options(7, 60, false));
        taobao_->Start();
        tmall_ = new DemoMarket(Options(8, 30, true));
        tmall_->Start();
    }
    static void TearDownTestSuite() {
        delete taobao_;
        delete tmall_;
    }
    static DemoMarket* taobao_;
    static DemoMarket* tmall_;
};
DemoMarket* DemoMarketTest::taobao_ = nullptr;
DemoMarket* DemoMarketTest::tmall_ = nullptr;

TEST_F(DemoMarketTest, ShopAndItemPagesCarryTheSellersIdentity) {
    for (DemoMarket* market : {taobao_, tmall_}) {
        const DemoShop& shop = market->Shop();
        const HostSettings hosts = market->Hosts();
        // Shop page, and an item page as a user may type it (a Tmall item is
        // sent on from the Taobao host to the Tmall host).
        for (const std::string& address :
             {market->ShopAddress(), hosts.taobaoItemHost + "/item.htm?id=" + shop.Items()[0].id}) {
            SCOPED_TRACE(address);
            PageFetcher fetcher(10000, true);
            std::string nick, userId, shopId;
            ASSERT_TRUE(ReadShopProfile(fetcher, address, nick, userId, shopId));
            EXPECT_EQ(GbkToUtf8(nick), shop.Nick());
            EXPECT_EQ(userId, shop.UserId());
            EXPECT_EQ(shopId, shop.ShopId());
        }
        // The shop address is formed from the seller's user id under either domain.
        EXPECT_NO_THROW(Get("http://shop" + shop.ShopHostId() + "." + hosts.taobaoDomain + "/"));
        EXPECT_THROW(Get("http://shop1." + hosts.taobaoDomain + "/"), FetchError);
    }
    // A Taobao page names the nick percent-encoded; the page bytes are GBK.
    const std::string page = Get(taobao_->ShopAddress());
    EXPECT_TRUE(Contains(ExtractBetween(page, "\"user_nick\": \"", "\""), "%"));
    EXPECT_TRUE(Contains(page, Utf8ToGbk(taobao_->Shop().ShopName())));
    EXPECT_FALSE(Contains(page, taobao_->Shop().ShopName()));
}

// Every list page carries the page-info marker and one item form; read with
// the shop reader's sections and patterns, the pages give every item in order.
TEST_F(DemoMarketTest, ListPagesGiveEveryItemInOrder) {
    for (DemoMarket* market : {taobao_, tmall_}) {
        const DemoShop& shop = market->Shop();
        const std::string first = Get(market->ShopAddress() + "?search=y&pageNum=1");
        ASSERT_EQ(ReadWholeNumber(ExtractBetween(first, "<span class=\"page-info\">1/", "</span>")),
                  shop.ListPageCount());
        std::vector<std::string> ids;
        std::set<ListForm> forms;
        for (int n = 1; n <= shop.ListPageCount(); ++n) {
            const std::string page =
                Get(market->ShopAddress() + "?search=y&pageNum=" + std::to_string(n));
            forms.insert(DemoPages::ListPageForm(shop.Tmall(), n));
            std::string section;
            const auto has = [&](const char* t) { return Contains(page, t); };
            if (has("<div class=\"pagination pagination-mini\">"))
                section = ExtractBetween(page, "<div class=\"pagination pagination-mini\">",
                                         "<!--end pagination-->");
            if (section.empty())
                section =
                    ExtractBetween(page, "<div class=\"pagination\">", "<!--end pagination-->");
            if (has("<div class=\"search-result\">") && has("<div class=\"pagination\">"))
                section = ExtractBetween(page, "<div class=\"search-result\">",
                                         "<div class=\"pagination\">");
            if (has("<ul id=\"J_ProductList\" class=\"product-list\">") &&
                has("<div class=\"list-bottom\">"))
                section = ExtractBetween(page, "<ul id=\"J_ProductList\" class=\"product-list\">",
                                         "<div class=\"list-bottom\">");
            if (section.empty()) section = page;
            std::string pattern = "<div class=\"item\">.*?<div class=\"price\">";
            if (Contains(section, "<dl class=\"item \" data-id=\""))
                pattern = "<dl class=\"item.*?<\\/dl>";
            else if (Contains(section, "<li class=\"product\"  data-itemid=\""))
                pattern = "<li class=\"product.*?<\\/li>";
            else if (Contains(section, "<dl class=\"item"))
                pattern = "<dl class=\"item.*?<\\/dl>";
            for (const std::string& m : Matches(pattern, section))
                ids.push_back(ExtractBetween(m, "item.htm?id=", "\""));
        }
        ASSERT_EQ(ids.size(), shop.Items().size());
        for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], shop.Items()[i].id);
        EXPECT_EQ(forms.size(), shop.Tmall() ? 2u : 3u);
    }
}

// Each item page read by the item downloader's markers gives the values the
// shop holds, whichever form the page uses.
TEST_F(DemoMarketTest, ItemPagesAndTheirServicesGiveTheItemsValues) {
    for (DemoMarket* market : {taobao_, tmall_}) {
        const HostSettings hosts = market->Hosts();
        const bool tmall = market->Shop().Tmall();
        for (const DemoItem& item : market->Shop().Items()) {
            SCOPED_TRACE(item.id);
            const std::string page = Get(hosts.taobaoItemHost + "/item.htm?id=" + item.id);
            EXPECT_EQ(Contains(page, hosts.tmallDomain), tmall);

            std::string title =
                ExtractBetween(page, "<input type=\"hidden\" name=\"title\" value=\"", "\"");
            if (title.empty())
                title =
                    ExtractBetween(ExtractBetween(page, "<div class=\"tb-detail-hd\">", "</div>"),
                                   "<h3>", "</h3>");
            EXPECT_EQ(HtmlToText(GbkToUtf8(title)), item.title);

            std::string price = Trim(ExtractBetween(
                page, "<input type=\"hidden\" name=\"current_price\" value= \"", "\""));
            if (price.empty()) price = Trim(ExtractBetween(page, "\"price\" : \"", "\""));
            EXPECT_DOUBLE_EQ(ReadDecimal(price), item.price);

            std::string stock = ExtractBetween(
                page, "<input type=\"hidden\" name=\"allow_quantity\" value=\"", "\"");
            if (stock.empty())
                stock = ExtractBetween(page, "<span id=\"J_SpanStock\" class=\"tb-count\">", "<");
            EXPECT_EQ(ReadWholeNumber(stock), item.stock);

            std::string sold =
                ExtractBetween(page, "<li class=\"tb-sold-out\">", "</em>") + "</em>";
            if (Trim(sold) == "</em>")
                sold = ExtractBetween(page, "<li class=\"tb-sold-out", "</em>") + "</em>";
            std::string sales = ExtractBetween(sold, "<em>", "</em>");
            EXPECT_EQ(sales.empty(), item.salesSource == SalesSource::SalesInfo ||
                                         (tmall && !item.soldBlockAltForm));
            if (sales.empty() && !tmall)
                sales = Trim(ExtractBetween(Get(ExtractBetween(page, "\"apiItemInfo\":\"", "\"")),
                                            "quanity:", ","));
            if (Contains(page, hosts.tmallDetailServiceHost + "/core/initItemDetail.htm"))
                sales = Trim(ExtractBetween(Get(ExtractBetween(page, "\"initApi\" : \"", "\"")),
                                            "\"sellCount\":", "}"));
            EXPECT_EQ(ReadWholeNumber(sales), item.sales);

            const std::string callback = "&callback=DT.mods.SKU.CountCenter.saveCounts";
            int views = 0, shares = -1, favourites = -1;
            if (tmall) {
                const std::string viewsApi =
                    ReplaceAll(ExtractBetween(page, "\"apiItemViews\": \"", "\""), "\\", "");
                views = ReadWholeNumber(ExtractBetween(Get(viewsApi + callback), "\":", "}"));
            }
            std::string counterApi = Trim(ExtractBetween(page, "counterApi:\"", "\""));
            if (counterApi.empty())
                counterApi =
                    ReplaceAll(Trim(ExtractBetween(page, "\"apiBeans\":\"", "\"")), "\\", "");
            const std::string counters = ExtractBetween(Get(counterApi + callback), "({", "})");
            std::size_t start = 0;
            while (start <= counters.size()) {
                std::size_t end = counters.find(',', start);
                if (end == std::string::npos) end = counters.size();
                const std::string piece = counters.substr(start, end - start);
                const int value = ReadWholeNumber(Trim(piece.substr(piece.find(':') + 1)));
                if (Contains(piece, "DFX_"))
                    shares = value;
                else if (Contains(piece, "ICCP_"))
                    favourites = value;
                else if (Contains(piece, "ICVT_"))
                    views = value;
                start = end + 1;
            }
            EXPECT_EQ(views, item.pageViews);
            EXPECT_EQ(shares, item.shares);
            EXPECT_EQ(favourites, item.favourites);

            int reviewCount = 0;
            if (tmall) {
                const std::string summary =
                    Get(hosts.tmallRateHost + "/list_dsr_info.htm?itemId=" + item.id +
                        "&spuId=" + ExtractBetween(page, "'spuId':'", "'") + "&sellerId=" +
                        ExtractBetween(page, "'userId':'", "'") + "&callback=jsonp86");
                reviewCount = ReadWholeNumber(Trim(ExtractBetween(summary, "\"rateTotal\":", ",")));
            } else {
                const std::string answer =
                    Get(ExtractBetween(page, "rateCounterApi:\"", "\"") + callback);
                const std::string ice = Trim(ExtractBetween(answer, "\"ICE_", ",") + ",");
                reviewCount = ReadWholeNumber(Trim(ExtractBetween(ice, "\":", ",")));
            }
            EXPECT_EQ(reviewCount, item.reviewCount);
        }
    }
}

// One deal row as the deal-record reader cuts it.
struct DealRow {
    std::string buyer, credit, creditTitle, membership, price, amount, time, sku;
    bool anonymous = false;
};

std::vector<DealRow> ReadDealRows(const std::string& answer, const HostSettings& hosts) {
    std::vector<DealRow> rows;
    const std::string creditMarker = hosts.creditImageHost + "/newrank/";
    if (Contains(answer, "<tbody>")) {
        for (const std::string& row :
             Matches("<tr.*?<\\/tr>", ExtractBetween(answer, "<tbody>", "</tbody>"))) {
            DealRow r;
            const std::string cell =
                Trim(ExtractBetween(row, "<td class=\\\"tb-buyer\\\">", "</td>"));
            r.anonymous = Contains(row, "<span class=tb-anonymous>");
            r.buyer =
                r.anonymous
                    ? Trim(ExtractBetween(cell, "<span class=\\\"tb-sellnick\\\">", "<span")) +
                          "**" + Trim(ExtractBetween(cell, "</span>", "<"))
                    : ExtractBetween(cell, "\">", "</a>");
            r.credit = Trim(ExtractBetween(cell, creditMarker, "\\\""));
            r.creditTitle = Trim(ExtractBetween(cell, "gif\\\" title=\\\"", "\\\""));
            r.membership =
                Trim(ExtractBetween(cell, hosts.membershipHost + "\\\" title=\\\"", "\\\""));
            r.price = Trim(ExtractBetween(row, "<td class=\\\"tb-price\\\">", "</td>"));
            r.amount = Trim(ExtractBetween(row, "<td class=\\\"tb-amount\\\">", "</td>"));
            r.time = Trim(ExtractBetween(row, "<td class=\\\"tb-time\\\">", "</td>"));
            r.sku = Utf8ToGbk(
                HtmlToText(GbkToUtf8(ExtractBetween(row, "<td class=\\\"tb-sku\\\">", "</td>"))));
            rows.push_back(r);
        }
    } else {
        for (const std::string& row :
             Matches("<td class=\\\\\"cell-align-l\\\\\">.*?<\\/tr>", answer)) {
            DealRow r;
            const std::string cell =
                Trim(ExtractBetween(row, "<td class=\\\"cell-align-l\\\">", "<img"));
            r.anonymous = Contains(row, "<span class=tb-anonymous>");
            r.buyer = ReplaceAll(ReplaceAll(cell, "<span class=tb-anonymous>", ""), "</span>", "");
            r.price = Trim(ExtractBetween(row, "<td><em>", "</em></td>"));
            const std::string after = Trim(ExtractBetween(row, "</em></td>", "</tr>"));
            r.amount = Trim(ExtractBetween(after, "<td>", "</td>"));
            r.time = Trim(ExtractBetween(Trim(ExtractBetween(after + "</tr>", "</td>", "</tr>")),
                                         "<td>", "</td>"));
            r.sku = Utf8ToGbk(
                HtmlToText(GbkToUtf8(ExtractBetween(row, "<td class=\\\"tb-sku\\\">", "</td>"))));
            // The plain layout's buyer cell ends at its first image, so the
            // credit rank is read from the row.
            r.credit = Trim(ExtractBetween(row, creditMarker, "\\\""));
            r.creditTitle = Trim(ExtractBetween(row, "title=\\\"", "\\\""));
            r.membership = Trim(ExtractBetween(row, "alt=\\\"", "\\\""));
            rows.push_back(r);
        }
    }
    return rows;
}

TEST_F(DemoMarketTest, DealRecordPagesInBothLayoutsPageToTheEnd) {
    const DemoShop& shop = taobao_->Shop();
    const HostSettings hosts = taobao_->Hosts();
    std::set<DealLayout> layouts;
    bool sawAnonymous = false, sawNamed = false;
    for (const DemoItem& item : shop.Items()) {
        if (item.dealCount <= DemoShop::kDealRecordsPerPage || layouts.count(item.dealLayout))
            continue;
        layouts.insert(item.dealLayout);
        SCOPED_TRACE(item.id);
        const std::string page = Get(hosts.taobaoItemHost + "/item.htm?id=" + item.id);
        const std::string params = Trim(ExtractBetween(
            ExtractBetween(page, "class=\"J_TAjaxTrigger hidden J_TAjaxTriggerButton\"", "</div>"),
            "params=\"", "\""));
        const std::string reload = "&callback=TShop.mods.DealRecord.reload&t=1333574585117";
        const std::string firstAnswer = Get(ReplaceAll(params, ",showBuyerList", reload));
        std::string base = Trim(ReplaceAll(
            Utf8ToGbk(HtmlToText(GbkToUtf8(ExtractBetween(
                firstAnswer, "class=\\\"J_TAjaxTrigger\\\" detail:params=\\\"", "\\\"")))),
            "&amp;", "&"));
        ASSERT_FALSE(base.empty());

        std::vector<DealRow> rows = ReadDealRows(firstAnswer, hosts);
        ASSERT_EQ(rows.size(), 15u);
        for (int n = 2; rows.size() < static_cast<std::size_t>(item.dealCount) + 1 && n < 10; ++n) {
            const std::string address =
                ReplaceAll(ReplaceAll(base, "bid_page=1", "bid_page=" + std::to_string(n)),
                           ",showBuyerList", reload) +
                "&closed=false&is_start=false&bidPage=" + std::to_string(n);
            const std::string answer = Get(address);
            const auto more = ReadDealRows(answer, hosts);
            EXPECT_EQ(Contains(answer, "detail:params"), (n * 15 < item.dealCount));
            if (more.empty()) break;
            rows.insert(rows.end(), more.begin(), more.end());
        }
        const auto records = shop.DealRecords(item);
        ASSERT_EQ(rows.size(), records.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const DemoDealRecord& d = records[i];
            EXPECT_EQ(GbkToUtf8(rows[i].buyer), d.buyer);
            EXPECT_EQ(rows[i].anonymous, d.anonymous);
            EXPECT_EQ(rows[i].credit, d.creditImage);
            EXPECT_EQ(GbkToUtf8(rows[i].creditTitle), d.creditTitle);
            EXPECT_EQ(GbkToUtf8(rows[i].membership), d.membership);
            EXPECT_DOUBLE_EQ(ReadDecimal(rows[i].price), d.price);
            EXPECT_EQ(ReadWholeNumber(rows[i].amount), d.amount);
            EXPECT_EQ(rows[i].time, d.buyTimeText);
            EXPECT_EQ(GbkToUtf8(rows[i].sku), d.sku);
            EXPECT_LT(d.buyTime, kNow);
            EXPECT_GE(d.buyTime, kNow - 60 * 86400);
            if (i > 0) {
                EXPECT_LE(d.buyTime, records[i - 1].buyTime);
            }
            (d.anonymous ? sawAnonymous : sawNamed) = true;
        }
    }
    EXPECT_EQ(layouts.size(), 2u);
    EXPECT_TRUE(sawAnonymous);
    EXPECT_TRUE(sawNamed);
}

TEST_F(DemoMarketTest, ReviewPagesPageByCurrentPage) {
    for (DemoMarket* market : {taobao_, tmall_}) {
        const DemoShop& shop = market->Shop();
        const DemoItem* item = nullptr;
        for (const DemoItem& it : shop.Items())
            if (it.reviewListCount > 2 * DemoShop::kReviewsPerPage) item = &it;
        ASSERT_NE(item, nullptr);
        SCOPED_TRACE(item->id);
        const std::string page = Get(market->Hosts().taobaoItemHost + "/item.htm?id=" + item->id);
        const std::string base =
            ReplaceAll(ReplaceAll(Trim(ExtractBetween(page, "data-reviewApi=\"", "\"")),
                                  "showContent=1", "showContent="),
                       "ismore=0", "ismore=1");
        const auto reviews = shop.Reviews(*item);
        std::size_t next = 0;
        for (int n = 1; n <= 4; ++n) {
            const std::string answer =
                Get(ReplaceAll(base, "currentPage=1", "currentPage=" + std::to_string(n)));
            const int pages =
                ReadWholeNumber(ReplaceAll(ExtractBetween(answer, "\"pages\":", ","), "}", ""));
            EXPECT_EQ(pages, 3);
            const auto matches = Matches("\"aliMallSeller\"\\:.*?\\}", answer);
            EXPECT_EQ(matches.size(), n <= 2 ? 20u : n == 3 ? reviews.size() - 40 : 0u);
            for (const std::string& m : matches) {
                ASSERT_LT(next, reviews.size());
                const DemoReview& r = reviews[next++];
                EXPECT_EQ(GbkToUtf8(ExtractBetween(m, "rateContent\":\"", "\"")), r.rateContent);
                EXPECT_EQ(ReadWholeNumber(ExtractBetween(m, "\"userVipLevel\":", ",")), r.vipLevel);
                EXPECT_EQ(GbkToUtf8(ExtractBetween(m, "\"displayUserNick\":\"", "\"")), r.nick);
                EXPECT_EQ(ExtractBetween(m, "\"id\":", ","), r.id);
                EXPECT_EQ(ExtractBetween(m, "\"displayRatePic\":\"", "\""), r.ratePic);
                EXPECT_EQ(ExtractBetween(m, "\"rateDate\":\"", "\""), r.dateText);
                EXPECT_EQ(ReadWholeNumber(ExtractBetween(m, "\"dispalyRateSum\":", ",")),
                          r.rateSum);
            }
        }
        EXPECT_EQ(next, reviews.size());
    }
    // Some review text holds an escaped double quote, cut just after its backslash.
    bool sawQuote = false;
    for (const DemoItem& item : taobao_->Shop().Items())
        for (const DemoReview& r : taobao_->Shop().Reviews(item))
            if (Contains(r.text, "\"")) {
                sawQuote = true;
                EXPECT_EQ(r.rateContent.back(), '\\');
            }
    EXPECT_TRUE(sawQuote);
}

TEST(DemoShopTest, SameSeedSameShopOtherSeedOtherShop) {
    DemoShopOptions o;
    o.seed = 42;
    o.items = 200;
    o.now = kNow;
    const DemoShop a(o), b(o);
    o.seed = 43;
    const DemoShop c(o);
    EXPECT_EQ(a.Nick(), b.Nick());
    EXPECT_EQ(a.UserId(), b.UserId());
    ASSERT_EQ(a.Items().size(), 200u);
    for (std::size_t i = 0; i < a.Items().size(); ++i) {
        const DemoItem &x = a.Items()[i], &y = b.Items()[i];
        EXPECT_EQ(x.id, y.id);
        EXPECT_EQ(x.title, y.title);
        EXPECT_EQ(x.sales, y.sales);
        const auto dx = a.DealRecords(x), dy = b.DealRecords(y);
        ASSERT_EQ(dx.size(), dy.size());
        for (std::size_t k = 0; k < dx.size(); ++k)
            EXPECT_EQ(dx[k].buyer + dx[k].buyTimeText, dy[k].buyer + dy[k].buyTimeText);
        if (i > 0) {
            EXPECT_LT(a.Items()[i - 1].id, x.id);
        }
    }
    EXPECT_NE(a.UserId() + a.Items()[0].id, c.UserId() + c.Items()[0].id);
    EXPECT_NE(a.Items()[5].title + a.Items()[6].title, c.Items()[5].title + c.Items()[6].title);
    EXPECT_EQ(a.FindItem(a.Items()[123].id), &a.Items()[123]);
    EXPECT_EQ(a.FindItem("1"), nullptr);
}

TEST(DemoShopTest, SizesOutsideTheRangeAreRefused) {
    DemoShopOptions o;
    o.items = 50001;
    EXPECT_THROW(DemoShop{o}, std::invalid_argument);
    o.items = -1;
    EXPECT_THROW(DemoShop{o}, std::invalid_argument);
    DemoOptions m;
    m.faultRate = 1.5;
    EXPECT_THROW(DemoMarket{m}, std::invalid_argument);
}

TEST(DemoMarketEmptyTest, AShopWithoutItemsHasOneEmptyListPage) {
    DemoMarket market(Options(3, 0, false));
    market.Start();
    const std::string list = Get(market.ShopAddress() + "?search=y&pageNum=1");
    EXPECT_EQ(ExtractBetween(list, "<span class=\"page-info\">1/", "</span>"), "1");
    EXPECT_FALSE(Contains(list, "item.htm?id="));
    PageFetcher fetcher(10000, true);
    std::string nick, userId, shopId;
    ASSERT_TRUE(ReadShopProfile(fetcher, market.ShopAddress(), nick, userId, shopId));
    EXPECT_EQ(userId, market.Shop().UserId());
    EXPECT_THROW(Get(market.Hosts().taobaoItemHost + "/item.htm?id=520000000001"), FetchError);
}

// The request log the harvest benchmark replays: every address in order, the
// Host header as sent; nothing kept unless asked for.
TEST(DemoMarketLogTest, TheRequestLogHoldsEveryAddressOnlyWhenAsked) {
    DemoOptions o = Options(3, 2, false);
    DemoMarket quiet(o);
    quiet.Start();
    Get(quiet.ShopAddress());
    EXPECT_TRUE(quiet.RequestLog().empty());

    o.keepRequestLog = true;
    DemoMarket market(o);
    market.Start();
    const std::string item =
        market.Hosts().taobaoItemHost + "/item.htm?id=" + market.Shop().Items()[0].id;
    const std::vector<std::string> asked = {market.ShopAddress() + "?search=y&pageNum=1", item,
                                            market.ShopAddress()};
    for (const std::string& address : asked) Get(address);
    EXPECT_EQ(market.RequestLog(), asked);
}
// Thirty-one fetchers with keep-alive connections at once all get their pages.
TEST(DemoMarketLoadTest, ThirtyOneFetchersAtOnceAreAllServed) {
    DemoMarket market(Options(5, 40, false));
    market.Start();
    std::atomic<int> served{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 31; ++t) {
        threads.emplace_back([&, t] {
            PageFetcher fetcher(20000, true);
            for (int k = 0; k < 4; ++k) {
                const DemoItem& item = market.Shop().Items()[(t + k) % 40];
                try {
                    if (Contains(
                            fetcher.Get(market.Hosts().taobaoItemHost + "/item.htm?id=" + item.id),
                            item.id))
                        ++served;
                } catch (const FetchError&) {
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(served, 31 * 4);
    market.Stop();
}

TEST(DemoMarketFaultTest, FaultsAreDeterministicAndCoverEveryKind) {
    std::set<unsigned> kinds;
    int faults = 0;
    for (std::uint64_t n = 1; n <= 2000; ++n) {
        const unsigned f = DemoMarket::FaultFor(9, 0.25, kAllFaults, n);
        EXPECT_EQ(f, DemoMarket::FaultFor(9, 0.25, kAllFaults, n));
        if (f) ++faults, kinds.insert(f);
        EXPECT_EQ(DemoMarket::FaultFor(9, 0, kAllFaults, n), 0u);
        EXPECT_EQ(DemoMarket::FaultFor(9, 1, kFaultStall, n), kFaultStall);
    }
    EXPECT_EQ(kinds.size(), 6u);
    EXPECT_GT(faults, 400);
    EXPECT_LT(faults, 600);
}

TEST(DemoMarketFaultTest, AFaultyMarketNeverCrashesAndKeepsServing) {
    DemoOptions o = Options(11, 30, false);
    o.faultRate = 0.5;
    o.stallMs = 1500;
    DemoMarket market(o);
    market.Start();
    int ok = 0, failed = 0;
    PageFetcher fetcher(500, true);
    for (int k = 0; k < 60; ++k) {
        const DemoItem& item = market.Shop().Items()[k % 30];
        try {
            const std::string page =
                fetcher.Get(market.Hosts().taobaoItemHost + "/item.htm?id=" + item.id);
            EXPECT_TRUE(Contains(page, "</html>")) << "a fault answer passed as a whole page";
            ++ok;
        } catch (const FetchError&) {
            ++failed;
        }
    }
    EXPECT_GT(ok, 10);
    EXPECT_GT(failed, 10);
    EXPECT_EQ(market.RequestCount() >= 60u, true);
    market.Stop();  // returns although stalled answers may still be waiting
}

// The chain's last answer needs the cookie of its first: a fetcher that keeps
// cookies gets the page, one that drops them gets 403.
TEST(DemoMarketFaultTest, RedirectChainsNeedTheirCookie) {
    DemoOptions o = Options(12, 5, false);
    o.faultRate = 1;
    o.faultKinds = kFaultRedirectChain;
    DemoMarket market(o);
    market.Start();
    const std::string address =
        market.Hosts().taobaoItemHost + "/item.htm?id=" + market.Shop().Items()[0].id;
    EXPECT_TRUE(Contains(Get(address), "J_TAjaxTrigger"));

    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(
        curl.get(), CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
    ASSERT_EQ(curl_easy_perform(curl.get()), CURLE_OK);
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    EXPECT_EQ(status, 403);
}

TEST(DemoMarketFaultTest, ResetAndTruncatedAnswersFailTheFetch) {
    const struct {
        unsigned kind;
        const char* message;  // part of the transport's or the status line's text
    } cases[] = {{kFaultReset, "reset"},
                 {kFaultTruncated, "transfer closed"},
                 {kFaultNotFound, "404"},
                 {kFaultServerError, "500"}};
    for (const auto& c : cases) {
        DemoOptions o = Options(13, 5, false);
        o.faultRate = 1;
        o.faultKinds = c.kind;
        DemoMarket market(o);
        market.Start();
        SCOPED_TRACE(c.message);
        try {
            Get(market.Hosts().taobaoItemHost + "/item.htm?id=" + market.Shop().Items()[0].id);
            ADD_FAILURE() << "no error";
        } catch (const FetchError& e) {
            EXPECT_TRUE(Contains(e.what(), c.message)) << e.what();
        }
        EXPECT_EQ(market.FaultCount(), 1u);
    }
}

// The program refuses bad options with a message naming the option and exit
// code 2, before it binds anything.
TEST(DemoMarketProgramTest, BadOptionsGiveAMessageAndExitCode2) {
    const std::string program = std::string(VEKT_BINARY_DIR) + "/src/demo/vekt-demo-market";
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "vekt-demo-market is not built";
    const struct {
        const char* args;
        const char* named;
    } cases[] = {{"--items 50001", "--items"},
                 {"--items -1", "--items"},
                 {"--items ten", "--items"},
                 {"--port 70000", "--port"},
                 {"--fault-rate 1.5", "--fault-rate"},
                 {"--fault-rate x", "--fault-rate"},
                 {"--latency-ms -5", "--latency-ms"},
                 {"--seed -1", "--seed"},
                 {"--page-kb 99999", "--page-kb"},
                 {"--bogus 1", "--bogus"},
                 {"--block-rate 1.5", "--block-rate"},
                 {"--block-rate x", "--block-rate"},
                 {"--block-after 5", "--block-after"},
                 {"--block-after -1 --block-for 5", "--block-after"},
                 {"--block-after 5 --block-for soon", "--block-for"},
                 {"--items", "--items"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        FILE* out = popen((program + " " + c.args + " 2>&1").c_str(), "r");
        ASSERT_NE(out, nullptr);
        std::string text;
        char buf[512];
        while (std::fgets(buf, sizeof buf, out)) text += buf;
        const int status = pclose(out);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
        EXPECT_TRUE(Contains(text.substr(0, text.find('\n')), c.named)) << text;
    }
}

}  // namespace
