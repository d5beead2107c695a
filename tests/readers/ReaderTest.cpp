#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <memory>

#include "MarketAnswers.h"
#include "RecordingSink.h"
#include "StubMarket.h"
#include "harvest/Downloader.h"
#include "harvest/ItemReadContext.h"
#include "harvest/SnapshotSink.h"
#include "net/PageFetcher.h"
#include "store/Database.h"
#include "store/Query.h"
#include "text/Gbk.h"
#include "text/RegexMatcher.h"

namespace vekt {
namespace {

using test::StubMarket;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Reply = StubMarket::Reply;

constexpr char kSid[] = "20261215154200000";
constexpr char kItemId[] = "1001";
constexpr char kFirstDealTarget[] =
    "/json/show_buyer_list.htm?bid_page=1&item_id=1001&sbn=7&callback=TShop.mods.DealRecord.reload&"
    "t=1333574585117";

Reply Ok(const std::string& utf8) {
    return {200, Utf8ToGbk(utf8)};
}
Reply NotFound() {
    return {404, "gone"};
}

DateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return EncodeDateTime({y, mo, d, h, mi, s, 0});
}

// The readers against a stub marketplace, their rows recorded by a sink.
class Readers : public ::testing::Test {
protected:
    // The item page: the deal-record service, the review counter and the
    // review list, each left out when its address is empty.
    std::string ItemPage(bool deals = true, bool counter = true, bool reviews = true) const {
        const std::string host = "http://deal.taobao.localhost:" + std::to_string(market.Port());
        std::string page = "<html><head><title>宝贝</title></head><body>";
        if (deals)
            page += R"(<div class="J_TAjaxTrigger hidden J_TAjaxTriggerButton" data-params=")" +
                    host +
                    "/json/show_buyer_list.htm?bid_page=1&item_id=1001&sbn=7,showBuyerList\">"
                    "查看更多</div>";
        if (counter)
            page += R"(<script>var c = {rateCounterApi:"http://count.taobao.localhost:)" +
                    std::to_string(market.Port()) +
                    R"(/counter3?keys=ICE_3_feedcount-1001"};</script>)";
        if (reviews)
            page +=
                R"(<div id="reviews" data-reviewApi=" http://rate.taobao.localhost:)" +
                std::to_string(market.Port()) +
                R"(/feedRateList.htm?userNumId=7&auctionNumId=1001&currentPage=1&showContent=1&ismore=0 "></div>)";
        return Utf8ToGbk(page + "</body></html>");
    }

    ItemReadContext Context(std::string page) {
        return ItemReadContext{.downloader = downloader,
                               .sink = *sink,
                               .regex = regex,
                               .hosts = hosts,
                               .abort = abort,
                               .sid = kSid,
                               .itemId = kItemId,
                               .page = std::move(page),
                               .maxBuyers = 0,
                               .maxReviews = 0,
                               .stopRequested = [this] { return stop.load(); },
                               .syncLog = [this](const std::string& line) { log.push_back(line); },
                               .lastSellTime = 0,
                               .lastCommentTime = 0,
                               .rememberedAnswer = {}};
    }

    // The rows handed over for a table.
    int Rows(const std::string& table) const {
        return static_cast<int>(table == "BuyerList" ? recorded.deals.size()
                                                     : recorded.reviews.size());
    }

    // A deal-record service with `fullPages` full pages of distinct rows,
    // then one last page of `lastRows` rows that every later page repeats.
    void ServeDeals(int fullPages, int lastRows) {
        market.SetRoute([this, fullPages, lastRows](const httplib::Request& req) -> Reply {
            const int page = test::PageParam(req, "bidPage");
            if (page <= fullPages)
                return Ok(
                    test::TabledDealAnswer(hosts, test::NumberedDealRows(15, 15 * (page - 1) + 1)));
            return Ok(test::TabledDealAnswer(hosts,
                                             test::NumberedDealRows(lastRows, 15 * fullPages + 1)));
        });
    }

    // A review list of `fullPages` pages of 20 and a last page of `lastRows`.
    static Reply ReviewPage(const httplib::Request& req, int fullPages, int lastRows) {
        const int page = test::PageParam(req, "currentPage");
        const int pages = fullPages + (lastRows > 0 ? 1 : 0);
        const int rows = page <= fullPages ? 20 : (page == fullPages + 1 ? lastRows : 0);
        return Ok(test::ReviewListAnswer(pages, test::NumberedReviews(rows, 20 * (page - 1) + 1)));
    }

    test::RecordingSink recorded;
    RowSink* sink = &recorded;
    StubMarket market;
    HostSettings hosts = HostSettings::ForLocalMarket(market.Port());
    PageFetcher fetcher{10000, true};
    RegexMatcher regex;
    AbortSignal abort;
    Downloader downloader{fetcher, hosts, RunPauses::None(), {}};
    std::atomic<bool> stop{false};
    std::vector<std::string> log;
};

// ---- deal records ----

TEST_F(Readers, FourteenRowsMakeOneRequest) {
    ServeDeals(0, 14);
    ItemReadContext ctx = Context(ItemPage());
    EXPECT_EQ(ReadDealRecords(ctx), 14);
    const auto requests = market.Requests("/json/");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, kFirstDealTarget);
    EXPECT_EQ(requests[0].host, "deal.taobao.localhost:" + std::to_string(market.Port()));
    EXPECT_EQ(requests[0].referer, hosts.taobaoItemHost + "/item.htm?id=1001");
    EXPECT_EQ(requests[0].userAgent, kBrowserUserAgent);
    EXPECT_EQ(Rows("BuyerList"), 14);
    EXPECT_EQ(recorded.dealPages, 1);  // one answer, handed over at once
    EXPECT_EQ(recorded.deals.front().sid, kSid);
    EXPECT_EQ(recorded.deals.front().itemId, kItemId);
    EXPECT_EQ(ctx.lastSellTime, At(2013, 4, 5, 23, 59, 9));  // the first row's time
    EXPECT_THAT(log, ElementsAre("宝贝 1001 共读取14个买家."));
}

TEST_F(Readers, FullFirstPageWithoutPagingMarkerPagesFromTheFirstAddress) {
    ServeDeals(1, 3);
    ItemReadContext ctx = Context(ItemPage());
    EXPECT_EQ(ReadDealRecords(ctx), 18);
    const auto requests = market.Requests("/json/");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target,
              "/json/show_buyer_list.htm?bid_page=2&item_id=1001&sbn=7&callback=TShop.mods."
              "DealRecord.reload&t=1333574585117&closed=false&is_start=false&bidPage=2");
    EXPECT_EQ(requests[1].referer, hosts.taobaoItemHost + "/item.htm?id=1001");
    EXPECT_EQ(requests[1].userAgent, kBrowserUserAgent);
}

TEST_F(Readers, PagingMarkerGivesTheBaseOfLaterPages) {
    const std::string next = "http://deal.taobao.localhost:" + std::to_string(market.Port()) +
                             "/json/next_list.htm?bid_page=1&amp;item_id=1001,showBuyerList";
    market.SetRoute([&](const httplib::Request& req) -> Reply {
        const int page = test::PageParam(req, "bidPage");
        return Ok(test::TabledDealAnswer(hosts, test::NumberedDealRows(page == 1 ? 15 : 2), next));
    });
    ItemReadContext ctx = Context(ItemPage());
    EXPECT_EQ(ReadDealRecords(ctx), 17);
    const auto requests = market.Requests("/json/");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target,
              "/json/next_list.htm?bid_page=2&item_id=1001&callback=TShop.mods.DealRecord.reload&"
              "t=1333574585117&closed=false&is_start=false&bidPage=2");
}

TEST_F(Readers, MaxBuyersIsTestedFromPageTwoOn) {
    struct Case {
        int maxBuyers;
        int expected;
        size_t requests;
    };
    for (const Case c : {Case{10, 30, 2}, Case{300, 300, 20}}) {
        SCOPED_TRACE(c.maxBuyers);
        ServeDeals(1000, 0);
        const size_t before = market.Requests("/json/").size();
        ItemReadContext ctx = Context(ItemPage());
        ctx.maxBuyers = c.maxBuyers;
        EXPECT_EQ(ReadDealRecords(ctx), c.expected);
        EXPECT_EQ(market.Requests("/json/").size() - before, c.requests);
    }
    EXPECT_EQ(Rows("BuyerList"), 330);
}

TEST_F(Readers, DealProgressLinesAtMultiplesOfThirty) {
    ServeDeals(6, 5);  // totals 15, 30, ..., 90, 95
    ItemReadContext ctx = Context(ItemPage());
    EXPECT_EQ(ReadDealRecords(ctx), 95);
    EXPECT_THAT(log, ElementsAre("宝贝 1001 已读取30个买家.在第2页继续读取中...",
                                 "宝贝 1001 已读取60个买家.在第4页继续读取中...",
                                 "宝贝 1001 已读取90个买家.在第6页继续读取中...",
                                 "宝贝 1001 共读取95个买家."));
}

TEST_F(Readers, IdenticalOrEmptyAnswerEndsTheDealLoop) {
    // Page 3 repeats page 2: not stored again.
    ServeDeals(1, 15);
    ItemReadContext ctx = Context(ItemPage());
    EXPECT_EQ(ReadDealRecords(ctx), 30);
    EXPECT_EQ(market.Requests("/json/").size(), 3u);
    EXPECT_EQ(Rows("BuyerList"), 30);
    // An empty second answer equals the emptied remembered answer.
    market.SetRoute([&](const httplib::Request& req) -> Reply {
        if (test::PageParam(req, "bidPage") > 1) return Ok("");
        return Ok(test::TabledDealAnswer(hosts, test::NumberedDealRows(15)));
    });
    ItemReadContext again = Context(ItemPage());
    again.rememberedAnswer = "left over";
    EXPECT_EQ(ReadDealRecords(again), 15);
    EXPECT_EQ(again.rememberedAnswer, "");
}

TEST_F(Readers, StopDuringAPageStoresItAndAsksForNoMore) {
    market.SetRoute([&](const httplib::Request& req) -> Reply {
        const int page = test::PageParam(req, "bidPage");
        if (page == 4) stop = true;
        return Ok(test::TabledDealAnswer(hosts, test::NumberedDealRows(15, 15 * page)));
    });
    ItemReadContext ctx = Context(ItemPage());
    EXPECT_EQ(ReadDealRecords(ctx), 60);
    EXPECT_EQ(market.Requests("/json/").size(), 4u);
    EXPECT_EQ(log.back(), "宝贝 1001 共读取60个买家.");
}

TEST_F(Readers, ImpossibleDateEndsTheDealStepAndCountsWhatWasStored) {
    market.SetRoute([&](const httplib::Request& req) -> Reply {
        const int page = test::PageParam(req, "bidPage");
        auto rows = test::NumberedDealRows(15, 15 * page);
        if (page == 2) rows[4].time = "2013-02-30 10:00:00";
        return Ok(test::TabledDealAnswer(hosts, rows));
    });
    ItemReadContext ctx = Context(ItemPage());
    // Page 2 stored four rows before its fifth failed: they stay and count.
    EXPECT_EQ(ReadDealRecords(ctx), 19);
    EXPECT_EQ(Rows("BuyerList"), 19);
    EXPECT_EQ(market.Requests("/json/").size(), 2u);
    EXPECT_THAT(log, ElementsAre("程序发生异常:invalid date or time", "宝贝 1001 共读取19个买家."));
}

// The readers writing through the snapshot store's sink, for what only the
// store shows: a refused insert, and the texts as they reach the file.
class ReadersOnStore : public Readers {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const std::string path = dir.filePath("readers.hdb").toStdString();
        Database::CreateFile(path);
        db = std::make_unique<Database>(path);
        store = std::make_unique<SnapshotSink>(*db);
        sink = store.get();
    }
    int StoredRows(const char* table) {
        Query q(*db);
        q.Open(std::string("select ID from ") + table);
        return q.RecordCount();
    }

    QTemporaryDir dir;
    std::unique_ptr<Database> db;
    std::unique_ptr<SnapshotSink> store;
};

TEST_F(ReadersOnStore, FailedInsertKeepsAndCountsTheRowsBeforeIt) {
    // The store refuses one buyer: the rows before it stay stored and counted.
    Query(*db).ExecSQL(
        "create trigger refuse before insert on BuyerList when new.Buyer = '买家18' "
        "begin select raise(abort, 'refused'); end");
    ServeDeals(2, 0);
    ItemReadContext ctx = Context(ItemPage());
    EXPECT_EQ(ReadDealRecords(ctx), 17);
    EXPECT_EQ(StoredRows("BuyerList"), 17);
    EXPECT_THAT(log, ElementsAre(HasSubstr("程序发生异常:"), "宝贝 1001 共读取17个买家."));
    // The store is usable afterwards: no transaction was left open.
    Query(*db).ExecSQL("drop trigger refuse");
    ServeDeals(0, 3);
    ItemReadContext again = Context(ItemPage());
    EXPECT_EQ(ReadDealRecords(again), 3);
    EXPECT_EQ(StoredRows("BuyerList"), 20);
}

TEST_F(Readers, DealStepWithoutAddressOrWithAFailedFirstPage) {
    ItemReadContext none = Context(ItemPage(false));
    EXPECT_EQ(ReadDealRecords(none), 0);
    EXPECT_TRUE(market.Requests().empty());
    EXPECT_TRUE(log.empty());

    market.SetRoute([](const httplib::Request&) { return NotFound(); });
    ItemReadContext failed = Context(ItemPage());
    EXPECT_EQ(ReadDealRecords(failed), 0);
    EXPECT_THAT(log,
                ElementsAre(HasSubstr("程序发生异常:HTTP/1.1 404"), "宝贝 1001 共读取0个买家."));
    EXPECT_EQ(failed.lastSellTime, 0);
}

TEST_F(Readers, LastSellTimeStaysZeroWhenPageOneStoresNothing) {
    test::DealRowText blank;
    blank.buyer = "";
    blank.price = "0";
    market.SetRoute([&](const httplib::Request&) {
        return Ok(test::PlainDealAnswer({blank, blank}));
    });
    ItemReadContext ctx = Context(ItemPage());
    EXPECT_EQ(ReadDealRecords(ctx), 0);
    EXPECT_EQ(ctx.lastSellTime, 0);
}

// ---- reviews ----

TEST_F(Readers, TaobaoCounterIceValueNeedsACommaAfterIt) {
    struct Case {
        const char* answer;
        int expected;
    };
    const Case cases[] = {
        {R"(DT.mods.SKU.CountCenter.saveCounts({"ICVT_7_1001":5,"ICE_3_feedcount-1001":128,"X":1}))",
         128},
        {R"(DT.mods.SKU.CountCenter.saveCounts({"ICVT_7_1001":5,"ICE_3_feedcount-1001":128}))", 0},
    };
    for (const Case& c : cases) {
        market.SetRoute([&](const httplib::Request& req) -> Reply {
            if (req.path == "/counter3") return Ok(c.answer);
            return NotFound();
        });
        ItemReadContext ctx = Context(ItemPage(true, true, false));
        EXPECT_EQ(ReadReviews(ctx), c.expected) << c.answer;
    }
    const auto counts = market.Requests("/counter3");
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0].target,
              "/counter3?keys=ICE_3_feedcount-1001&callback=DT.mods.SKU.CountCenter.saveCounts");
    EXPECT_TRUE(log.empty());  // no review list: no closing line
}

TEST_F(Readers, TmallSummaryRateTotalIsTheCount) {
    market.SetRoute([&](const httplib::Request& req) -> Reply {
        if (req.path == "/list_dsr_info.htm")
            return Ok(R"(jsonp86({"dsr":{"gradeAvg":4.8,"rateTotal":812,"peopleNum":3}}))");
        return ReviewPage(req, 2, 7);
    });
    const std::string page =
        ItemPage(false, false, true) +
        Utf8ToGbk("<a href=\"http://" + hosts.tmallDomain +
                  "/\">天猫</a><script>{'spuId':'5566','userId':'7788'}</script>");
    ItemReadContext ctx = Context(page);
    EXPECT_EQ(ReadReviews(ctx), 812);
    const auto summary = market.Requests("/list_dsr_info.htm");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].host, "rate.tmall.localhost:" + std::to_string(market.Port()));
    EXPECT_EQ(summary[0].target,
              "/list_dsr_info.htm?itemId=1001&spuId=5566&sellerId=7788&callback=jsonp86");
    EXPECT_EQ(Rows("RateList"), 47);
    EXPECT_EQ(log.back(), "宝贝 1001 共读取47个评价.");
}

TEST_F(Readers, FailedCountBecomesTheStoredTotal) {
    market.SetRoute([&](const httplib::Request& req) -> Reply {
        if (req.path == "/counter3") return NotFound();
        return ReviewPage(req, 2, 7);
    });
    ItemReadContext ctx = Context(ItemPage());
    EXPECT_EQ(ReadReviews(ctx), 47);
    const auto pages = market.Requests("/feedRateList.htm");
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(
        pages[0].target,
        "/feedRateList.htm?userNumId=7&auctionNumId=1001&currentPage=1&showContent=&ismore=1");
    EXPECT_EQ(
        pages[2].target,
        "/feedRateList.htm?userNumId=7&auctionNumId=1001&currentPage=3&showContent=&ismore=1");
    EXPECT_EQ(ctx.lastCommentTime, At(2013, 5, 6, 23, 59));
    EXPECT_THAT(log, ElementsAre("宝贝 1001 共读取47个评价."));
}

TEST_F(Readers, MaxReviewsIsTestedFromPageTwoOn) {
    struct Case {
        int maxReviews;
        int expected;
        size_t requests;
    };
    for (const Case c : {Case{10, 40, 2}, Case{300, 300, 15}}) {
        SCOPED_TRACE(c.maxReviews);
        market.SetRoute([](const httplib::Request& req) -> Reply {
            if (req.path == "/counter3") return NotFound();
            return ReviewPage(req, 100, 0);
        });
        const size_t before = market.Requests("/feedRateList.htm").size();
        ItemReadContext ctx = Context(ItemPage());
        ctx.maxReviews = c.maxReviews;
        EXPECT_EQ(ReadReviews(ctx), c.expected);
        EXPECT_EQ(market.Requests("/feedRateList.htm").size() - before, c.requests);
    }
}

TEST_F(Readers, ReviewProgressLinesAtMultiplesOfFifty) {
    market.SetRoute([](const httplib::Request& req) -> Reply {
        if (req.path == "/counter3") return NotFound();
        return ReviewPage(req, 10, 3);  // totals 20, 40, ..., 200, 203
    });
    ItemReadContext ctx = Context(ItemPage());
    EXPECT_EQ(ReadReviews(ctx), 203);
    EXPECT_THAT(log, ElementsAre("宝贝 1001 已读取100个评价.在第5页仍在继续中...",
                                 "宝贝 1001 已读取200个评价.在第10页仍在继续中...",
                                 "宝贝 1001 共读取203个评价."));
}

TEST_F(Readers, StopDuringAReviewPageStoresItAndAsksForNoMore) {
    market.SetRoute([&](const httplib::Request& req) -> Reply {
        if (req.path == "/counter3") return NotFound();
        if (test::PageParam(req, "currentPage") == 3) stop = true;
        return ReviewPage(req, 10, 0);
    });
    ItemReadContext ctx = Context(ItemPage());
    EXPECT_EQ(ReadReviews(ctx), 60);
    EXPECT_EQ(market.Requests("/feedRateList.htm").size(), 3u);
    EXPECT_THAT(log, ElementsAre("宝贝 1001 共读取60个评价."));
}

TEST_F(Readers, PagesValueZeroStoresNothing) {
    market.SetRoute([](const httplib::Request& req) -> Reply {
        if (req.path == "/counter3")
            return Ok(R"(DT.mods.SKU.CountCenter.saveCounts({"ICE_3_feedcount-1001":64,"X":1}))");
        return Ok(test::ReviewListAnswer(0, test::NumberedReviews(20)));
    });
    ItemReadContext ctx = Context(ItemPage());
    EXPECT_EQ(ReadReviews(ctx), 64);
    EXPECT_EQ(Rows("RateList"), 0);
    EXPECT_EQ(ctx.lastCommentTime, 0);
    EXPECT_THAT(log, ElementsAre("宝贝 1001 共读取0个评价."));
}

TEST_F(Readers, ReviewLoopEndsWhenLaterPagesKeepFailing) {
    struct Case {
        int announcedPages;
        size_t requests;  // the first page included
    };
    // Bounded by the announced pages, or by three failures in a row.
    for (const Case c : {Case{3, 3}, Case{1000000, 4}}) {
        SCOPED_TRACE(c.announcedPages);
        market.SetRoute([c](const httplib::Request& req) -> Reply {
            if (req.path == "/counter3" || test::PageParam(req, "currentPage") > 1)
                return NotFound();
            return Ok(test::ReviewListAnswer(c.announcedPages, test::NumberedReviews(20)));
        });
        const size_t before = market.Requests("/feedRateList.htm").size();
        ItemReadContext ctx = Context(ItemPage());
        EXPECT_EQ(ReadReviews(ctx), 20);
        EXPECT_EQ(market.Requests("/feedRateList.htm").size() - before, c.requests);
    }
}

TEST_F(Readers, FailedLaterReviewPageIsSkipped) {
    // Page 2 fails, page 3 fails half-way (impossible date after 5 reviews),
    // page 4 is full, page 5 ends the list.
    market.SetRoute([](const httplib::Request& req) -> Reply {
        if (req.path == "/counter3") return NotFound();
        const int page = test::PageParam(req, "currentPage");
        if (page == 2) return NotFound();
        auto reviews = test::NumberedReviews(page == 5 ? 2 : 20, 20 * (page - 1) + 1);
        if (page == 3) reviews[5].date = "2013-02-30 00:00:00";
        return Ok(test::ReviewListAnswer(5, reviews));
    });
    ItemReadContext ctx = Context(ItemPage());
    EXPECT_EQ(ReadReviews(ctx), 20 + 5 + 20 + 2);
    EXPECT_EQ(Rows("RateList"), 47);
    EXPECT_EQ(market.Requests("/feedRateList.htm").size(), 5u);
    EXPECT_EQ(log.back(), "宝贝 1001 共读取47个评价.");
}

TEST_F(Readers, FirstReviewPageFailingEndsSilently) {
    market.SetRoute([](const httplib::Request&) { return NotFound(); });
    ItemReadContext ctx = Context(ItemPage());
    EXPECT_EQ(ReadReviews(ctx), 0);
    EXPECT_THAT(log, ElementsAre("宝贝 1001 共读取0个评价."));
}

TEST_F(Readers, ReviewsFollowTheDealRecordHeadersAndRememberedAnswer) {
    std::string lastDealAnswer;
    market.SetRoute([&](const httplib::Request& req) -> Reply {
        if (req.path.rfind("/json/", 0) == 0) {
            const int page = test::PageParam(req, "bidPage");
            return Ok(test::TabledDealAnswer(hosts, test::NumberedDealRows(page == 1 ? 15 : 4)));
        }
        if (req.path == "/counter3") return NotFound();
        // Review page 2 is the same text as the last deal-record answer.
        if (test::PageParam(req, "currentPage") == 2)
            return Ok(test::TabledDealAnswer(hosts, test::NumberedDealRows(4)));
        return ReviewPage(req, 3, 0);
    });
    ItemReadContext ctx = Context(ItemPage());
    EXPECT_EQ(ReadDealRecords(ctx), 19);
    EXPECT_EQ(ReadReviews(ctx), 20);  // the loop ended at the repeated answer
    for (const auto& r : market.Requests()) {
        EXPECT_EQ(r.referer, hosts.taobaoItemHost + "/item.htm?id=1001") << r.target;
        EXPECT_EQ(r.userAgent, kBrowserUserAgent) << r.target;
    }
    EXPECT_EQ(market.Requests("/feedRateList.htm").size(), 2u);
}

TEST_F(ReadersOnStore, TextsRoundTripAsBoundValues) {
    test::DealRowText deal;
    deal.buyer = "小王'; drop table BuyerList; --";
    deal.sku = "颜色:墨绿色 \xE2\x80\x94 尺码:XXL";
    test::ReviewText review;
    review.nick = "老李\"";
    review.text = "非常好'用，推荐！€";
    market.SetRoute([&](const httplib::Request& req) -> Reply {
        if (req.path.rfind("/json/", 0) == 0) return Ok(test::TabledDealAnswer(hosts, {deal}));
        if (req.path == "/counter3") return NotFound();
        return Ok(test::ReviewListAnswer(1, {review}));
    });
    ItemReadContext ctx = Context(ItemPage());
    EXPECT_EQ(ReadDealRecords(ctx), 1);
    EXPECT_EQ(ReadReviews(ctx), 1);

    Query q(*db);
    q.Open("select * from BuyerList where itemid=?", {Value(std::string(kItemId))});
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.AsText("Buyer"), deal.buyer);                        // UTF-8 in the file
    EXPECT_EQ(Utf8ToGbk(q.AsText("Buyer")), Utf8ToGbk(deal.buyer));  // GBK out as it came in
    EXPECT_EQ(q.AsText("sku"), deal.sku);
    EXPECT_EQ(q.AsText("sid"), kSid);
    EXPECT_EQ(q.AsInteger("usertype"), 1);
    EXPECT_EQ(q.AsText("buyer_credit"), "b_red_2.gif");
    EXPECT_EQ(q.AsText("buyer_credit_str"), "3个心");
    EXPECT_EQ(q.AsText("userclass"), "VIP会员");
    EXPECT_DOUBLE_EQ(q.AsFloat("price"), 12.5);
    EXPECT_EQ(q.AsInteger("amount"), 2);
    EXPECT_DOUBLE_EQ(q.AsFloat("sellamount"), 25.0);
    EXPECT_EQ(q.AsText("buytime"), "2013-04-05 18:07:09.000");
    EXPECT_GT(q.AsDateTime("AddTime"), At(2020, 1, 1));

    q.Open("select * from RateList where itemid=?", {Value(std::string(kItemId))});
    ASSERT_EQ(q.RecordCount(), 1);
    // The nick's quote ends it in the JSON: cut just before it.
    EXPECT_EQ(q.AsText("displayUserNick"), "老李");
    EXPECT_EQ(q.AsText("rateContent"), review.text);
    EXPECT_EQ(Utf8ToGbk(q.AsText("rateContent")), Utf8ToGbk(review.text));
    EXPECT_EQ(q.AsInteger("userVipLevel"), 2);
    EXPECT_EQ(q.AsText("CommentID"), "1001");
    EXPECT_EQ(q.AsText("displayRatePic"), "b_red_3.gif");
    EXPECT_EQ(q.AsText("rateDate"), "2013-04-05 18:07:09.000");
    EXPECT_EQ(q.AsInteger("User_RateSum"), 250);
}

// One answer with more rows than any real page is refused whole, with a log
// line; the item goes on, and later pages are read as usual.
TEST_F(Readers, AnAnswerOfMoreThanAThousandRowsIsRefused) {
    market.SetRoute([this](const httplib::Request& req) -> Reply {
        if (req.path == "/counter3") return NotFound();
        if (req.path.rfind("/json/", 0) == 0)
            return Ok(test::TabledDealAnswer(hosts, test::NumberedDealRows(1001)));
        const int page = test::PageParam(req, "currentPage");
        return Ok(test::ReviewListAnswer(
            3,
            test::NumberedReviews(page == 2 ? 1001 : (page == 1 ? 20 : 2), 20 * (page - 1) + 1)));
    });
    ItemReadContext ctx = Context(ItemPage());
    EXPECT_EQ(ReadDealRecords(ctx), 0);
    EXPECT_EQ(ReadReviews(ctx), 22);
    EXPECT_EQ(Rows("BuyerList"), 0);
    EXPECT_EQ(Rows("RateList"), 22);
    EXPECT_THAT(log,
                ::testing::Contains("宝贝 1001 第1页成交记录答复超过1000行,不是真实的页面,已拒绝"));
    EXPECT_THAT(log,
                ::testing::Contains("宝贝 1001 第2页评价答复超过1000行,不是真实的页面,已拒绝"));
    EXPECT_THAT(ctx.cutPages,
                ::testing::ElementsAre("deal_record_pages (refused)", "review_pages (refused)"));
}

// Deal-record and review answers that are no page (rows that begin and
// never end) make the item partial with both lists cut as failed; empty
// lists leave it whole, with 0 records.
TEST_F(Readers, AnswersThatAreNoPageCutTheListsWhereEmptyListsDoNot) {
    std::string openDeals = R"(TShop.mods.DealRecord.reload({"html":"<tbody>)";
    std::string openReviews = R"({"pages":9,"comments":[)";
    for (int i = 0; i < 2000; ++i) {
        openDeals += "<tr>";
        openReviews += R"({"aliMallSeller":false,)";
    }
    openDeals += R"("}))";
    openReviews += "]}";
    for (const bool hostile : {true, false}) {
        SCOPED_TRACE(hostile ? "no page" : "empty lists");
        market.SetRoute([&](const httplib::Request& req) -> Reply {
            if (req.path == "/counter3")
                return Ok(
                    R"(DT.mods.SKU.CountCenter.saveCounts({"ICE_3_feedcount-1001":12,"X":1}))");
            if (req.path.rfind("/json/", 0) == 0)
                return Ok(hostile ? openDeals : test::TabledDealAnswer(hosts, {}));
            return Ok(hostile ? openReviews : test::ReviewListAnswer(1, {}));
        });
        log.clear();
        ItemReadContext ctx = Context(ItemPage());
        EXPECT_EQ(ReadDealRecords(ctx), 0);
        EXPECT_EQ(ReadReviews(ctx), 12);
        EXPECT_EQ(Rows("BuyerList"), 0);
        EXPECT_EQ(Rows("RateList"), 0);
        if (hostile) {
            EXPECT_EQ(ctx.PartialDetail(),
                      "defaults: deal_records; cut: deal_record_pages (failed), review_pages "
                      "(failed)");
            EXPECT_THAT(log, ::testing::Contains(HasSubstr("程序发生异常:答复里的记录行有头无尾")));
        } else {
            EXPECT_EQ(ctx.PartialDetail(), "");
            EXPECT_THAT(log, ElementsAre("宝贝 1001 共读取0个买家.", "宝贝 1001 共读取0个评价."));
        }
    }
}

// A review answer that names no number of pages (another service's table,
// an empty answer) is no review list: the item is partial, never "no reviews".
TEST_F(Readers, AReviewAnswerWithoutPagesCutsTheReviews) {
    for (const std::string& answer :
         {std::string(R"(X({"html":"<tbody><tr><tr><tr>"}))"), std::string()}) {
        SCOPED_TRACE(answer);
        market.SetRoute([&](const httplib::Request& req) -> Reply {
            if (req.path == "/counter3")
                return Ok(
                    R"(DT.mods.SKU.CountCenter.saveCounts({"ICE_3_feedcount-1001":12,"X":1}))");
            return Ok(answer);
        });
        ItemReadContext ctx = Context(ItemPage());
        EXPECT_EQ(ReadReviews(ctx), 12);
        EXPECT_EQ(Rows("RateList"), 0);
        EXPECT_EQ(ctx.PartialDetail(), "cut: review_pages (failed)");
    }
}

}  // namespace
}  // namespace vekt
