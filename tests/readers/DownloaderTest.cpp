// The fetch policy as a reader's requests meet it: each request's Referer
// and User-Agent, the rests before and after it, and the refusal of an
// address that is not http or https, with the rests recorded instead of taken.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "StubMarket.h"
#include "harvest/Downloader.h"
#include "net/HostSettings.h"
#include "net/PageFetcher.h"
#include "text/Gbk.h"

namespace vekt {
namespace {

using test::StubMarket;

class DownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        market.SetRoute([](const httplib::Request& req) -> StubMarket::Reply {
            if (req.path == "/empty") return {200, "{\"pages\":0}"};
            return {200, "{\"rateContent\":\"x\"}"};
        });
    }
    std::string Address(const std::string& host, const std::string& path) const {
        return "http://" + host + ".localhost:" + std::to_string(market.Port()) + path;
    }

    StubMarket market;
    HostSettings hosts = HostSettings::ForLocalMarket(market.Port());
    PageFetcher fetcher{10000, true};
    std::vector<std::pair<std::string, int>> rests;  // (request path, ms)
    std::string asking;
    Downloader downloader{fetcher, hosts, RunPauses{},
                          [this](int ms) { rests.emplace_back(asking, ms); }};
};

// One item's requests in the order the item reader makes them: what each
// sends follows from its own row, or (AsBefore) from the request before it.
TEST_F(DownloaderTest, EachRequestGoesOutAsItsPolicySays) {
    struct Step {
        MarketRequest request;
        const char* path;
        std::string referer;
        const char* userAgent;
    };
    const std::string taobaoItem = hosts.taobaoItemHost + "/item.htm?id=77";
    const std::string tmallItem = hosts.tmallItemHost + "/item.htm?id=77";
    const std::string salesItem = hosts.taobaoItemHost + "/item.htm?id=3263760300";
    const Step steps[] = {
        {MarketRequest::ItemPage, "/item", "", kDefaultUserAgent},
        {MarketRequest::SalesService, "/sales", salesItem, kDefaultUserAgent},
        {MarketRequest::TmallViews, "/views", tmallItem, kDefaultUserAgent},
        {MarketRequest::Counters, "/counter", tmallItem, kDefaultUserAgent},
        {MarketRequest::DealPage, "/deals", taobaoItem, kBrowserUserAgent},
        {MarketRequest::ReviewCount, "/count", taobaoItem, kBrowserUserAgent},
        {MarketRequest::FirstReviewPage, "/reviews1", taobaoItem, kBrowserUserAgent},
        {MarketRequest::FirstReviewPage, "/empty", taobaoItem, kBrowserUserAgent},
        {MarketRequest::ReviewPage, "/reviews2", taobaoItem, kBrowserUserAgent},
        {MarketRequest::ShopPage, "/shop", "", kDefaultUserAgent},
    };
    for (const Step& step : steps) {
        asking = step.path;
        downloader.Get(step.request, Address("x.taobao", step.path), "77");
    }
    const auto seen = market.Requests();
    ASSERT_EQ(seen.size(), std::size(steps));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(steps[i].path);
        EXPECT_EQ(seen[i].path, steps[i].path);
        EXPECT_EQ(seen[i].referer, steps[i].referer);
        EXPECT_EQ(seen[i].userAgent, steps[i].userAgent);
    }
    // 200 ms before each counter request, 100 after the counters, 10 after
    // a first review page that holds reviews; none elsewhere.
    EXPECT_THAT(rests, ::testing::ElementsAre(std::pair<std::string, int>{"/views", 200},
                                              std::pair<std::string, int>{"/counter", 200},
                                              std::pair<std::string, int>{"/counter", 100},
                                              std::pair<std::string, int>{"/reviews1", 10}));
}

// An address taken from a page that is not http or https fails before any
// request, after the rest before it and with its headers set.
TEST_F(DownloaderTest, AnAddressThatIsNotAWebAddressFailsWithoutARequest) {
    for (const char* address : {"&callback=x", "ftp://x.taobao.localhost/", "file:///etc/passwd",
                                "http://", "https://"}) {
        SCOPED_TRACE(address);
        rests.clear();
        try {
            downloader.Get(MarketRequest::TmallViews, address, "77");
            ADD_FAILURE() << "no failure";
        } catch (const FetchError& error) {
            EXPECT_EQ(std::string(error.what()), std::string("地址无效: ") + address);
        }
        EXPECT_EQ(rests.size(), 1u);
        EXPECT_EQ(fetcher.Referer(), hosts.tmallItemHost + "/item.htm?id=77");
    }
    EXPECT_TRUE(market.Requests().empty());
}

}  // namespace
}  // namespace vekt
