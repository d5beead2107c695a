// The item downloader's reading of one item: title, price, stock, the sales
// rules, page views and counters, request headers and defaults.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "FakeMarket.h"
#include "harvest/AbortSignal.h"
#include "harvest/DownloadItemThr.h"
#include "harvest/Downloader.h"
#include "harvest/ItemReadContext.h"
#include "harvest/SnapshotSink.h"
#include "net/PageFetcher.h"
#include "store/Database.h"
#include "store/Query.h"
#include "text/Gbk.h"
#include "text/RegexMatcher.h"

namespace vekt::testing {
namespace {

struct CounterCase {
    const char* answer;
    int pv, favourites, shares;
};

TEST(CounterAnswer, KeysSetTheirCounters) {
    const CounterCase cases[] = {
        // The usual order: views, favourites, shares, and a passed-over key.
        {"DT.mods.SKU.CountCenter.saveCounts({\"ICVT_7_1\":345,\"ICCP_1_1\":6,\"DFX_1\":7,"
         "\"SCCP_2_1\":8})",
         345, 6, 7},
        // A later piece with the same key wins; blanks around values are fine.
        {"cb({\"ICCP_1\": 3 ,\"ICCP_2\":9})", 11, 9, 0},
        // DFX_ is tested first, so a key holding both counts as shares.
        {"cb({\"DFX_ICCP_1\":4})", 11, 0, 4},
        // No object: nothing changes. A value that is no number reads 0.
        {"cb(ICVT_1:5)", 11, 0, 0},
        {"cb({\"ICVT_1\":\"many\",\"SCCP_1\":2})", 0, 0, 0},
        // A piece without a colon gives 0.
        {"cb({\"ICVT_1\"})", 0, 0, 0},
    };
    for (const auto& c : cases) {
        std::int32_t pv = 11, favourites = 0, shares = 0;
        ApplyCounterAnswer(c.answer, pv, shares, favourites);
        EXPECT_EQ(pv, c.pv) << c.answer;
        EXPECT_EQ(favourites, c.favourites) << c.answer;
        EXPECT_EQ(shares, c.shares) << c.answer;
    }
}

TEST(ItemPageValues, FirstAndSecondMarkers) {
    EXPECT_EQ(ReadItemTitle(Utf8ToGbk("<div class=\"tb-detail-hd\"><h3> 连衣裙 &amp; <b>裤</b> "
                                      "</h3></div>")),
              "连衣裙 & 裤");
    EXPECT_EQ(ReadItemTitle("<input type=\"hidden\" name=\"title\" value=\"A\"><h3>B</h3>"), "A");
    EXPECT_DOUBLE_EQ(ReadItemPrice("\"price\" : \" 9.90 \""), 9.9);
    EXPECT_DOUBLE_EQ(ReadItemPrice("<input type=\"hidden\" name=\"current_price\" value= \"3.5\">"
                                   "\"price\" : \"9.90\""),
                     3.5);
    EXPECT_EQ(ReadItemStock("<span id=\"J_SpanStock\" class=\"tb-count\">58</span>"), 58);
    EXPECT_EQ(ReadItemStock("<input type=\"hidden\" name=\"allow_quantity\" value=\"x\">"), 0);
    EXPECT_EQ(ReadSoldBlock("<li class=\"tb-sold-out\"><em>37</em></li>"), "37");
    EXPECT_EQ(ReadSoldBlock("<li class=\"tb-sold-out tb-clearfix\">卖出<em>8</em>"), "8");
    EXPECT_EQ(ReadSoldBlock("no block"), "");
}

// One item read by the item reader from the fake marketplace, as a
// downloader reads it, and its ItemList row.
class OneItem : public ::testing::Test {
protected:
    static constexpr const char* kId = "5001";
    static constexpr const char* kSid = "20240102030405006";

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        const std::string path = QDir(dir_.path()).filePath("item.hdb").toStdString();
        Database::CreateFile(path);
        db_ = std::make_unique<Database>(path);
    }

    void ServeItem(const std::string& page) { market_.Page("item.taobao", "/item.htm", page); }

    void Harvest() {
        const HostSettings hosts = market_.Hosts();
        PageFetcher fetcher(60000, true);
        RegexMatcher regex;
        AbortSignal abort;
        Downloader downloader(fetcher, hosts, RunPauses::None(), {});
        SnapshotSink sink(*db_);
        ItemReadContext ctx{.downloader = downloader,
                            .sink = sink,
                            .regex = regex,
                            .hosts = hosts,
                            .abort = abort,
                            .sid = kSid,
                            .itemId = kId,
                            .page = {},
                            .maxBuyers = 300,
                            .maxReviews = 300,
                            .stopRequested = [] { return false; },
                            .syncLog = [this](const std::string& line) { log_.push_back(line); },
                            .rememberedAnswer = {}};
        ASSERT_TRUE(ReadItem(ctx));
        row_ = std::make_unique<Query>(*db_);
        row_->Open("select * from ItemList");
        ASSERT_EQ(row_->RecordCount(), 1);
    }

    std::string Counters() const {
        return "counterApi:\"" + market_.Address("count.taobao") + "/counter?keys=1\"";
    }
    const SeenRequest* Seen(const std::string& host) const {
        seen_ = market_.Requests();
        for (const auto& r : seen_)
            if (r.host == host) return &r;
        return nullptr;
    }

    QTemporaryDir dir_;
    std::unique_ptr<Database> db_;
    FakeMarket market_;
    std::vector<std::string> log_;
    std::unique_ptr<Query> row_;
    mutable std::vector<SeenRequest> seen_;
};

TEST_F(OneItem, SoldBlockNeedsNoSalesService) {
    market_.Page("count.taobao", "/counter", CounterAnswer(1, 2, 3));
    ServeItem(
        "<input type=\"hidden\" name=\"current_price\" value= \"12.5\">"
        "<li class=\"tb-sold-out\"><em>4</em></li>\"apiItemInfo\":\"" +
        market_.Address("sales.taobao") + "/info\"" + Counters());
    market_.Page("sales.taobao", "/info", "quanity:99,");
    Harvest();
    ASSERT_TRUE(row_);
    EXPECT_EQ(row_->AsInteger("sellcount"), 4);
    EXPECT_DOUBLE_EQ(row_->AsFloat("SellAmount"), 50);
    EXPECT_EQ(market_.CountRequests("sales.taobao", "/info"), 0);
    // The item page goes out with the fetcher's own User-Agent and no Referer.
    const SeenRequest* page = Seen("item.taobao");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->referer, "");
    EXPECT_EQ(page->userAgent, kDefaultUserAgent);
}

TEST_F(OneItem, SalesInfoAnswersWithoutASoldBlock) {
    market_.Page("count.taobao", "/counter", CounterAnswer(1, 2, 3));
    ServeItem("\"apiItemInfo\":\"" + market_.Address("sales.taobao") + "/info?x=1\"" + Counters());
    market_.Page("sales.taobao", "/info", "{quanity: 12 ,x:1}");
    Harvest();
    ASSERT_TRUE(row_);
    EXPECT_EQ(row_->AsInteger("sellcount"), 12);
    const SeenRequest* sales = Seen("sales.taobao");
    ASSERT_NE(sales, nullptr);
    EXPECT_EQ(sales->referer, market_.Address("item.taobao") + "/item.htm?id=3263760300");
}

TEST_F(OneItem, TmallItemDetailOverridesTheSoldBlock) {
    market_.Page("count.taobao", "/counter", CounterAnswer(1, 2, 3));
    ServeItem("<li class=\"tb-sold-out\"><em>5</em></li>" + market_.Address("mdskip.taobao") +
              "/core/initItemDetail.htm \"initApi\" : \"" + market_.Address("mdskip.taobao") +
              "/core/initItemDetail.htm?itemId=5001\"" + Counters());
    market_.Page("mdskip.taobao", "/core/initItemDetail.htm", "{\"sellCount\": 99 }");
    Harvest();
    ASSERT_TRUE(row_);
    EXPECT_EQ(row_->AsInteger("sellcount"), 99);
}

TEST_F(OneItem, FailedItemDetailKeepsTheSoldBlock) {
    market_.Page("count.taobao", "/counter", CounterAnswer(1, 2, 3));
    ServeItem("<li class=\"tb-sold-out\"><em>5</em></li>\"initApi\" : \"" +
              market_.Address("mdskip.taobao") + "/core/initItemDetail.htm?itemId=5001\"" +
              Counters());  // the detail service answers 404
    Harvest();
    ASSERT_TRUE(row_);
    EXPECT_EQ(row_->AsInteger("sellcount"), 5);
    EXPECT_EQ(market_.CountRequests("mdskip.taobao", "/core/initItemDetail.htm"), 1);
}

TEST_F(OneItem, TmallPageViewsStayWhenTheCountersFail) {
    ServeItem("<p>" + market_.Hosts().tmallDomain + "</p>\"apiItemViews\": \"" +
              market_.Address("count.tmall") + "\\/views?id=5001\"" + Counters());
    market_.Page("count.tmall", "/views", "cb({\"ICVT_7_5001\":321})");
    // count.taobao/counter answers 404.
    Harvest();
    ASSERT_TRUE(row_);
    EXPECT_EQ(row_->AsInteger("pv"), 321);
    EXPECT_EQ(row_->AsInteger("shareCount"), 0);
    EXPECT_EQ(row_->AsInteger("FavCount"), 0);
    bool logged = false;
    for (const auto& line : log_)
        logged |= line.starts_with("5001 读取浏览量/分享次数/收藏次数失败:") &&
                  line.find("404") != std::string::npos;
    EXPECT_TRUE(logged);
    const SeenRequest* views = Seen("count.tmall");
    ASSERT_NE(views, nullptr);
    EXPECT_EQ(views->referer, market_.Address("detail.tmall") + "/item.htm?id=5001");
    EXPECT_NE(views->target.find("&callback=DT.mods.SKU.CountCenter.saveCounts"),
              std::string::npos);
}

TEST_F(OneItem, CountersFromApiBeansReplaceThePageViews) {
    ServeItem("<p>" + market_.Hosts().tmallDomain + "</p>\"apiItemViews\": \"" +
              market_.Address("count.tmall") + "/views\"\"apiBeans\":\"" +
              market_.Address("count.taobao") + "\\/counter?keys=1\"");
    market_.Page("count.tmall", "/views", "cb({\"x\":321})");
    market_.Page("count.taobao", "/counter", CounterAnswer(345, 6, 7));
    Harvest();
    ASSERT_TRUE(row_);
    EXPECT_EQ(row_->AsInteger("pv"), 345);
    EXPECT_EQ(row_->AsInteger("FavCount"), 6);
    EXPECT_EQ(row_->AsInteger("shareCount"), 7);
}

TEST_F(OneItem, APageWithoutMarkersIsStoredWithDefaults) {
    ServeItem("<html><body>nothing to see</body></html>");
    Harvest();
    ASSERT_TRUE(row_);
    EXPECT_EQ(row_->AsText("title"), "");
    for (const char* column : {"price", "allow_quantity", "sellcount", "SellAmount", "pv",
                               "shareCount", "FavCount", "BuyerCount", "Commentcount"})
        EXPECT_EQ(row_->AsFloat(column), 0) << column;
    EXPECT_EQ(row_->AsText("lastSell"), "1899-12-30 00:00:00.000");
    EXPECT_EQ(row_->AsText("lastComment"), "1899-12-30 00:00:00.000");
    EXPECT_EQ(row_->AsText("sid"), kSid);
    EXPECT_EQ(row_->AsText("ItemID"), kId);
    // Only the item page was asked for.
    for (const auto& r : market_.Requests()) EXPECT_EQ(r.host, "item.taobao");
}

}  // namespace
}  // namespace vekt::testing
