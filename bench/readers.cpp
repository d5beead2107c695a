// CPU cost of the item readers' per-page work: one deal-record answer of 15
// rows and one review-list answer of 20 reviews, parsed and posted to the
// store, measured on the calling thread; the parsing alone beside it.
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "harvest/DealPageParser.h"
#include "harvest/DealRecordReader.h"
#include "harvest/Downloader.h"
#include "harvest/ItemReadContext.h"
#include "harvest/ReviewPageParser.h"
#include "harvest/ReviewReader.h"
#include "harvest/SnapshotSink.h"
#include "net/HostSettings.h"
#include "net/PageFetcher.h"
#include "store/Database.h"
#include "text/Gbk.h"
#include "text/RegexMatcher.h"

namespace {

constexpr int kRounds = 2000;

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::string Two(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// A tabled deal-record answer as the service sends it (HTML escaped in JSON).
std::string DealAnswer(const vekt::HostSettings& hosts) {
    std::string html = R"(<table class=\"tb-list\"><tbody>)";
    for (int i = 1; i <= 15; ++i) {
        html += R"(<tr class=\"tb-row\"><td class=\"tb-buyer\">)";
        if (i % 3 == 0) {
            html += R"(<span class=\"tb-sellnick\">b<span class=tb-anonymous>**</span>)" +
                    std::to_string(i) + "</span>";
        } else {
            html += R"(<a href=\"http://member.localhost/show\" target=\"_blank\">买家)" +
                    std::to_string(i) + "</a>";
        }
        html += R"( <a href=\")" + hosts.membershipHost +
                R"(\" title=\"VIP会员\"><img src=\"vip.png\"></a><img src=\")" +
                hosts.creditImageHost + R"(/newrank/b_red_2.gif\" title=\"3个心\"></td>)";
        html += R"(<td class=\"tb-price\">128.00</td><td class=\"tb-amount\">1</td>)";
        html += R"(<td class=\"tb-time\">2013-04-05 )" + Two(i) + ":07:09</td>";
        html += R"(<td class=\"tb-sku\">颜色分类:红色&amp;蓝色<br/>尺码:XL</td></tr>)";
    }
    html +=
        R"(</tbody></table><a class=\"J_TAjaxTrigger\" detail:params=\"http://deal.localhost/list?bid_page=1,showBuyerList\">)";
    return vekt::Utf8ToGbk(R"(TShop.mods.DealRecord.reload({"html":")" + html + R"("}))");
}

std::string ReviewAnswer() {
    std::string json = R"({"qnaDisabled":true,"maxPage":5,"pages":5,"comments":[)";
    for (int i = 1; i <= 20; ++i) {
        if (i > 1) json += ",";
        json +=
            R"({"aliMallSeller":false,"rateContent":"东西收到了,质量很好,和描述的一样,物流也很快,好评!第)" +
            std::to_string(i) + R"(条","userVipLevel":2,"displayUserNick":"t**)" +
            std::to_string(i) + R"(","id":)" + std::to_string(900000 + i) +
            R"(,"displayRatePic":"b_red_3.gif","rateDate":"2013-05-06 )" + Two(i) +
            R"(:00:00","dispalyRateSum":250,"appendComment":null})";
    }
    return vekt::Utf8ToGbk(json + "]}");
}

template <typename Work>
double MsPerRound(Work work) {
    work();  // warm up: compile the pattern, open the converters
    const double start = ThreadCpuMs();
    for (int i = 0; i < kRounds; ++i) work();
    return (ThreadCpuMs() - start) / kRounds;
}

}  // namespace

int main() {
    const std::string path = "/tmp/vekt-bench-readers-" + std::to_string(::getpid()) + ".hdb";
    vekt::Database::CreateFile(path);
    int failures = 0;
    {
        vekt::Database db(path);
        const vekt::HostSettings hosts = vekt::HostSettings::ForLocalMarket(8080);
        vekt::PageFetcher fetcher(60000, true);  // not used: the answers are in memory
        vekt::RegexMatcher regex;
        vekt::AbortSignal abort;
        vekt::Downloader downloader(fetcher, hosts, vekt::RunPauses{}, {});
        vekt::SnapshotSink sink(db);
        vekt::ItemReadContext ctx{.downloader = downloader,
                                  .sink = sink,
                                  .regex = regex,
                                  .hosts = hosts,
                                  .abort = abort,
                                  .sid = "20261215160000000",
                                  .itemId = "1001",
                                  .page = {},
                                  .maxBuyers = 0,
                                  .maxReviews = 0,
                                  .stopRequested = {},
                                  .syncLog = {},
                                  .lastSellTime = 0,
                                  .lastCommentTime = 0,
                                  .rememberedAnswer = {}};
        const std::string deal = DealAnswer(hosts);
        const std::string review = ReviewAnswer();
        int stored = 0;

        const double dealParse = MsPerRound([&] {
            if (vekt::ParseDealPage(deal, hosts, regex).rows.size() != 15) ++failures;
        });
        const double dealPost = MsPerRound([&] {
            if (vekt::ReadDealPage(ctx, 2, deal, stored) != 15) ++failures;
        });
        const double reviewParse = MsPerRound([&] {
            if (vekt::ParseReviewPage(2, review, regex).rows.size() != 20) ++failures;
        });
        const double reviewPost = MsPerRound([&] {
            if (vekt::ReadReviewPage(ctx, 2, review, stored) != 20) ++failures;
        });

        std::printf("bench_readers: CPU per page, mean of %d pages (target < 1 ms each)\n",
                    kRounds);
        std::printf("  deal-record page, 15 rows:  parse %.3f ms, parse + post %.3f ms\n",
                    dealParse, dealPost);
        std::printf("  review page, 20 reviews:    parse %.3f ms, parse + post %.3f ms\n",
                    reviewParse, reviewPost);
        std::printf("  rows posted: %d\n", stored);
        if (failures) std::printf("  WRONG ROW COUNTS: %d pages\n", failures);
    }
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
    return failures ? 1 : 0;
}
