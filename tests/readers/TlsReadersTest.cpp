// The readers through ItemReadContext over https: an item of the demo shop
// read from the TLS market gives the very rows it gives over plain http.

#include <gtest/gtest.h>

#include "RecordingSink.h"
#include "common/TlsServer.h"
#include "demo/DemoMarket.h"
#include "harvest/Downloader.h"
#include "harvest/ItemReadContext.h"
#include "net/PageFetcher.h"
#include "text/RegexMatcher.h"

namespace vekt {
namespace {

using testing::PemFile;

// What one ReadItem call left behind, kept after its context is gone. The sink holds a std::mutex,
// so this struct can be neither copied nor moved, and ReadOne hands it out by unique_ptr.
struct ItemRead {
    bool read = false;
    ItemEnd end = ItemEnd::Failed;
    std::string issue;
    std::vector<std::string> defaults;
    test::RecordingSink sink;
};

// Reads the item at `index` of the market's shop as an item downloader does.
std::unique_ptr<ItemRead> ReadOne(const demo::DemoMarket& market, const HostSettings& hosts,
                                  std::size_t index) {
    auto out = std::make_unique<ItemRead>();
    PageFetcher fetcher(10000, true);
    // Brings the CA bundle of the https hosts to the fetcher; the downloader gets its addresses
    // from the same settings.
    fetcher.SetTransport(hosts.transport);
    Downloader downloader(fetcher, hosts, RunPauses::None(), {});
    RegexMatcher regex;
    AbortSignal abort;
    // The context is wired to locals declared above it, so they outlive the read. ReadItem reports
    // through the context as well as by its return value, so end, issue and defaults are copied
    // out before ctx goes out of scope.
    ItemReadContext ctx{.downloader = downloader,
                        .sink = out->sink,
                        .regex = regex,
                        .hosts = hosts,
                        .abort = abort,
                        .sid = "20260101000000000",
                        .itemId = market.Shop().Items().at(index).id,
                        .page = {},
                        .maxBuyers = 0,
                        .maxReviews = 0,
                        .stopRequested = [] { return false; },
                        .syncLog = [](const std::string&) {},
                        .lastSellTime = 0,
                        .lastCommentTime = 0,
                        .rememberedAnswer = {}};
    out->read = ReadItem(ctx);
    out->end = ctx.end;
    out->issue = ctx.issue;
    out->defaults = ctx.defaults;
    return out;
}

class TlsReaders : public ::testing::TestWithParam<bool> {};

TEST_P(TlsReaders, ReadAnItemOverHttpsAsOverHttp) {
    demo::DemoOptions options;
    options.items = 4;
    options.tmall = GetParam();
    options.seed = 5;
    options.maxDealRecordsPerItem = 40;
    options.maxReviewsPerItem = 45;
    demo::DemoMarket plain(options);
    plain.Start();
    // Turned on only after plain was built, so both markets get the same seed and limits and
    // differ in this one setting; the row by row comparison below rests on that.
    options.tls = true;
    demo::DemoMarket secure(options);
    secure.Start();
    const PemFile ca(secure.CaCertificatePem());
    HostSettings secureHosts = secure.Hosts();
    secureHosts.transport.caBundle = ca.Path();
    // rfind from position 0 tests for a prefix. Without this guard an http address here would let
    // the comparison pass with no TLS involved.
    ASSERT_EQ(secureHosts.taobaoItemHost.rfind("https://", 0), 0u);

    for (std::size_t i = 0; i < plain.Shop().Items().size(); ++i) {
        SCOPED_TRACE("item " + plain.Shop().Items()[i].id);
        const auto overHttp = ReadOne(plain, plain.Hosts(), i);
        const auto overHttps = ReadOne(secure, secureHosts, i);
        ASSERT_TRUE(overHttp->read);
        ASSERT_TRUE(overHttps->read) << overHttps->issue;
        EXPECT_EQ(overHttps->end, ItemEnd::Read);
        EXPECT_TRUE(overHttps->defaults.empty());
        ASSERT_EQ(overHttps->sink.items.size(), 1u);
        const TItem& a = overHttp->sink.items[0];
        const TItem& b = overHttps->sink.items[0];
        EXPECT_EQ(b.Title, a.Title);
        EXPECT_EQ(b.Price, a.Price);
        EXPECT_EQ(b.SellCount, a.SellCount);
        EXPECT_EQ(b.AllowQuantity, a.AllowQuantity);
        EXPECT_EQ(b.PV, a.PV);
        EXPECT_EQ(b.ShareCount, a.ShareCount);
        EXPECT_EQ(b.FavCount, a.FavCount);
        EXPECT_EQ(b.CommentCount, a.CommentCount);
        EXPECT_EQ(b.BuyerCount, a.BuyerCount);
        EXPECT_EQ(b.LastSell, a.LastSell);
        EXPECT_EQ(b.LastComment, a.LastComment);
        // The checks above compare the two reads with each other and would pass if both were wrong
        // alike; this one ties PV to the shop's own number.
        EXPECT_EQ(b.PV, plain.Shop().Items()[i].pageViews);
        // Equal sizes are required before the loops, which index the https rows by the http count.
        // Rows are matched by position, so a different order fails too.
        ASSERT_EQ(overHttps->sink.deals.size(), overHttp->sink.deals.size());
        ASSERT_EQ(overHttps->sink.reviews.size(), overHttp->sink.reviews.size());
        for (std::size_t d = 0; d < overHttp->sink.deals.size(); ++d)
            EXPECT_EQ(overHttps->sink.deals[d].row.buyer, overHttp->sink.deals[d].row.buyer);
        for (std::size_t r = 0; r < overHttp->sink.reviews.size(); ++r)
            EXPECT_EQ(overHttps->sink.reviews[r].row.id, overHttp->sink.reviews[r].row.id);
    }
}

// The bool goes into options.tmall: false gives the test suffixed Taobao, true the one suffixed
// Tmall.
INSTANTIATE_TEST_SUITE_P(Marketplaces, TlsReaders, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tmall" : "Taobao"; });

}  // namespace
}  // namespace vekt
