// The breaker that stops a run from sending to a host that keeps timing
// out: its count, and how the run's marketplace requests feed and obey it.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "FakeMarket.h"
#include "harvest/HostBreaker.h"
#include "harvest/MarketFetch.h"
#include "net/PageFetcher.h"

namespace vekt::testing {
namespace {

TEST(HostBreaker, TripsOnceAfterThreeTimeoutsInARowFromOneHost) {
    constexpr RequestKind kItem = RequestKind::ItemPage;
    HostBreaker breaker;
    EXPECT_FALSE(breaker.AddTimeout("a", kItem));
    EXPECT_FALSE(breaker.AddTimeout("a", kItem));
    // Another host's time-out is its own count.
    EXPECT_FALSE(breaker.AddTimeout("b", kItem));
    EXPECT_FALSE(breaker.IsCut("a"));
    const auto flag = breaker.CutFlag("a");
    EXPECT_FALSE(flag->load());
    EXPECT_TRUE(breaker.AddTimeout("a", kItem));
    EXPECT_TRUE(breaker.IsCut("a"));
    EXPECT_TRUE(flag->load());
    EXPECT_FALSE(breaker.IsCut("b"));
    // The trip is told once; an answer that was under way does not reopen the host.
    EXPECT_FALSE(breaker.AddTimeout("a", kItem));
    breaker.AddAnswer("a", kItem);
    EXPECT_TRUE(breaker.IsCut("a"));
    EXPECT_EQ(breaker.CutHosts(), std::vector<std::string>{"a"});
}

// Time-outs (T) and answers (A) of one host, by request kind, and after
// which of them the host is cut (0: never).
TEST(HostBreaker, AnAnswerStartsTheCountOfItsKindAgain) {
    struct Event {
        bool timeout;
        RequestKind kind;
    };
    constexpr RequestKind kDeals = RequestKind::DealRecords, kSales = RequestKind::SalesService,
                          kCounters = RequestKind::Counters, kReviews = RequestKind::Reviews;
    struct Case {
        const char* name;
        std::vector<Event> events;
        size_t cutAfter;
    };
    const Case cases[] = {
        {"T T A T T",
         {{true, kDeals}, {true, kDeals}, {false, kDeals}, {true, kDeals}, {true, kDeals}},
         0},
        {"T T A T T T",
         {{true, kDeals},
          {true, kDeals},
          {false, kDeals},
          {true, kDeals},
          {true, kDeals},
          {true, kDeals}},
         6},
        // A host that stalls the deal records but answers the sales.
        {"the answers of another kind",
         {{true, kDeals}, {false, kSales}, {true, kDeals}, {false, kSales}, {true, kDeals}},
         5},
        // A host that stalls whatever it is asked.
        {"the time-outs of two kinds", {{true, kCounters}, {true, kReviews}, {true, kCounters}}, 3},
        {"T T, an answer to each kind, T",
         {{true, kCounters},
          {true, kReviews},
          {false, kCounters},
          {false, kReviews},
          {true, kCounters}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostBreaker breaker;
        for (size_t i = 0; i < c.events.size(); ++i) {
            const Event& e = c.events[i];
            const bool tripped = e.timeout ? breaker.AddTimeout("a", e.kind) : false;
            if (!e.timeout) breaker.AddAnswer("a", e.kind);
            EXPECT_EQ(tripped, i + 1 == c.cutAfter) << i;
            EXPECT_EQ(breaker.IsCut("a"), c.cutAfter != 0 && i + 1 >= c.cutAfter) << i;
        }
    }
}

TEST(HostBreaker, CountsByHostAndPort) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://Item.Taobao.com/item.htm?id=1", "item.taobao.com"},
        {"http://item.taobao.localhost:8080/item.htm", "item.taobao.localhost:8080"},
        {"http://count.taobao.com?keys=1", "count.taobao.com"},
        {"", ""},
        {"地址无效", ""},
    };
    for (const auto& [address, host] : cases)
        EXPECT_EQ(HostBreaker::HostOf(address), host) << address;
    EXPECT_EQ(HostCutText("item.taobao.com"), "主机 item.taobao.com 连续3次超时，本次不再请求");
}

// Each thread remembers the host of an address's scheme and authority: an
// address after others of the same authority gets the host that it gets
// alone (on a new thread, which remembers nothing).
TEST(HostBreaker, RememberedHostsAreTheHostsOfEachAddress) {
    const std::vector<std::string> addresses = {"http://Item.Taobao.com/item.htm?id=1",
                                                "http://Item.Taobao.com/a b",
                                                "http://Item.Taobao.com/%zz",
                                                "http://Item.Taobao.com/%41?x=[1]",
                                                "http://Item.Taobao.com/x#frag",
                                                "http://Item.Taobao.com:99999/x",
                                                "http://Item.Taobao.com:80/x",
                                                "http://Item.Taobao.com:80/x\"y",
                                                "http://user@host.com:81/x?a=1&b=2,3",
                                                "https://HOST.com/",
                                                "https://HOST.com",
                                                "http://host.com?x",
                                                "http://xn--fiq.com/店",
                                                "http://[::1]:8080/x",
                                                "http://a..b/x",
                                                "http:///x",
                                                "http://host.com/\x01",
                                                "HTTP://host.com/x"};
    std::vector<std::string> alone;
    for (const std::string& address : addresses) {
        std::thread([&] { alone.push_back(HostBreaker::HostOf(address)); }).join();
    }
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < addresses.size(); ++i)
            EXPECT_EQ(HostBreaker::HostOf(addresses[i]), alone[i]) << addresses[i];
}

// A marketplace whose "/silent" path answers nothing until the test lets
// the requests so far go (after each case, so that they do not hold every
// thread of the server).
class BreakerFetch : public ::testing::Test {
protected:
    void SetUp() override {
        market_.On("item.taobao", "/silent", [this](const httplib::Request&) {
            std::unique_lock lock(mutex_);
            const int entered = generation_;
            released_.wait(lock, [&] { return generation_ != entered; });
            return FakeAnswer{200, "late"};
        });
        market_.Page("item.taobao", "/page", "page");
        market_.Page("shop42.taobao", "/page", "shop page");
        market_.On("item.taobao", "/missing", [](const httplib::Request&) {
            return FakeAnswer{404, "no"};
        });
        market_.On("item.taobao", "/dropped",
                   [](const httplib::Request&) { return FakeAnswer{.body = "x", .cut = true}; });
    }

    void TearDown() override { ReleaseSilent(); }

    void ReleaseSilent() {
        std::lock_guard lock(mutex_);
        ++generation_;
        released_.notify_all();
    }

    MarketFetch Market(PageFetcher& fetcher) {
        return MarketFetch{fetcher,
                           BackoffPolicy{},
                           [](int) { return true; },
                           [this](const std::string& line) { log_.push_back(line); },
                           0,
                           breaker_.get()};
    }
    std::string Address(const std::string& path) const {
        return market_.Address("item.taobao") + path;
    }
    std::string Host() const { return HostBreaker::HostOf(Address("/")); }

    std::mutex mutex_;
    std::condition_variable released_;
    int generation_ = 0;
    FakeMarket market_;
    std::unique_ptr<HostBreaker> breaker_ = std::make_unique<HostBreaker>();
    std::vector<std::string> log_;
};

// Requests to one host, one after another, and after which of them the
// breaker has cut it (0: never).
TEST_F(BreakerFetch, TimeoutsInARowCutTheHostAndAnAnswerStartsTheCountAgain) {
    struct Case {
        const char* name;
        std::vector<const char*> paths;
        size_t cutAfter;
    };
    const Case cases[] = {
        {"three time-outs", {"/silent", "/silent", "/silent"}, 3},
        {"a page between", {"/silent", "/silent", "/page", "/silent", "/silent"}, 0},
        {"an error status between", {"/silent", "/silent", "/missing", "/silent", "/silent"}, 0},
        {"a dropped connection neither counts nor resets",
         {"/silent", "/dropped", "/silent", "/silent"},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        breaker_ = std::make_unique<HostBreaker>();
        log_.clear();
        PageFetcher fetcher(200, true);
        MarketFetch market = Market(fetcher);
        for (size_t i = 0; i < c.paths.size(); ++i) {
            try {
                market.Get(Address(c.paths[i]), RequestKind::ItemPage);
            } catch (const FetchError&) {
            }
            EXPECT_EQ(breaker_->IsCut(Host()), c.cutAfter != 0 && i + 1 >= c.cutAfter) << i;
        }
        EXPECT_EQ(log_.size(), c.cutAfter ? 1u : 0u);
        if (c.cutAfter) {
            EXPECT_EQ(log_.front(), HostCutText(Host()));
        }
        ReleaseSilent();
    }
}

TEST_F(BreakerFetch, ACutHostIsNotAskedAgain) {
    for (int i = 0; i < HostBreaker::kTimeoutsInRow; ++i)
        breaker_->AddTimeout(Host(), RequestKind::ItemPage);
    PageFetcher fetcher(60000, true);
    MarketFetch market = Market(fetcher);
    for (const bool asPage : {false, true}) {
        try {
            if (asPage)
                market.GetPage(Address("/page"), RequestKind::ItemPage);
            else
                market.Get(Address("/page"), RequestKind::ItemPage);
            ADD_FAILURE() << "a page from a cut host";
        } catch (const FetchError& error) {
            EXPECT_TRUE(error.HostCut());
            EXPECT_EQ(error.what(), HostCutText(Host()));
        }
    }
    EXPECT_EQ(market_.CountRequests("item.taobao", "/page"), 0);
    // Another host is asked as before.
    EXPECT_EQ(market.Get(market_.Address("shop42.taobao") + "/page", RequestKind::ShopPage),
              "shop page");
}

// The time-outs of other downloaders trip the breaker while this fetch
// waits: it ends at once rather than at its own time-out of a minute.
TEST_F(BreakerFetch, TheTripEndsTheFetchesToTheHostInFlight) {
    PageFetcher fetcher(60000, true);
    MarketFetch market = Market(fetcher);
    std::thread others([&] {
        while (market_.CountRequests("item.taobao", "/silent") == 0) std::this_thread::yield();
        for (int i = 0; i < HostBreaker::kTimeoutsInRow; ++i)
            breaker_->AddTimeout(Host(), RequestKind::ItemPage);
    });
    try {
        market.Get(Address("/silent"), RequestKind::DealRecords);
        ADD_FAILURE() << "an answer from a silent host";
    } catch (const FetchError& error) {
        EXPECT_TRUE(error.HostCut()) << error.what();
        EXPECT_EQ(error.what(), HostCutText(Host()));
    }
    others.join();
}

// A page that timed out is not asked for again: the host kept it waiting
// for a whole time-out already. A dropped connection still gets its retry.
TEST_F(BreakerFetch, ATimedOutPageGetsNoSecondTry) {
    PageFetcher fetcher(200, true);
    std::vector<int> waits;
    MarketFetch market{fetcher,
                       BackoffPolicy{},
                       [&](int ms) {
                           waits.push_back(ms);
                           return true;
                       },
                       {},
                       4321};
    for (const char* path : {"/silent", "/dropped"}) {
        try {
            market.GetPage(Address(path), RequestKind::ListPage);
            ADD_FAILURE() << "a page from " << path;
        } catch (const FetchError& error) {
            EXPECT_EQ(error.TimedOut(), std::string(path) == "/silent") << error.what();
        }
    }
    EXPECT_EQ(market_.CountRequests("item.taobao", "/silent"), 1);
    EXPECT_EQ(market_.CountRequests("item.taobao", "/dropped"), 2);
    EXPECT_EQ(waits, std::vector<int>{4321});
}

}  // namespace
}  // namespace vekt::testing
