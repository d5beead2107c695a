// The deal-record and review readers over a whole demo shop, beside a
// baseline that makes the same requests with the same pauses but neither
// parses nor stores the answers, measured in one run. Each item gets a fresh
// fetcher and its page fetched first (the readers take their addresses from
// it), on the harvest's default of 6 threads, as the item downloaders do.
//
// Two pairs of runs: the readers alone, and the readers inside the item
// downloader's own requests and pauses (sales info, page views, counters,
// 200 + 100 ms, 20 ms at the end), which is what a harvest does per item.
// Last, a real harvest of the same shop through HarvestRun, for comparison
// with the modelled one.
//
//   bench_readers_harvest [items] [max rows per item] [threads]
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "demo/DemoMarket.h"
#include "harvest/Downloader.h"
#include "harvest/HarvestRun.h"
#include "harvest/ItemReadContext.h"
#include "harvest/SnapshotSink.h"
#include "net/PageFetcher.h"
#include "store/Database.h"
#include "store/Query.h"
#include "text/Gbk.h"
#include "text/RegexMatcher.h"
#include "text/TBTools.h"

using Clock = std::chrono::steady_clock;
using vekt::demo::DemoItem;

namespace {

constexpr std::string_view kDealCallback = "&callback=TShop.mods.DealRecord.reload&t=1333574585117";

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Rows that page `page` of a list of `n` rows holds, `perPage` to a page.
int RowsOnPage(int n, int perPage, int page) {
    return std::clamp(n - (page - 1) * perPage, 0, perPage);
}

// The requests and pauses of both readers for one item, the row counts of
// each page taken from the shop instead of from the answers.
void BaselineItem(vekt::PageFetcher& fetcher, const vekt::HostSettings& hosts, const DemoItem& item,
                  const std::string& page) {
    using namespace vekt;
    std::string remembered;
    const std::string address = Trim(ExtractBetween(
        ExtractBetween(page, R"(class="J_TAjaxTrigger hidden J_TAjaxTriggerButton")", "</div>"),
        R"(params=")", R"(")"));
    if (!address.empty()) {
        const std::string referer = hosts.taobaoItemHost + "/item.htm?id=" + item.id;
        const std::string first = ReplaceAll(address, ",showBuyerList", kDealCallback);
        fetcher.SetReferer(referer);
        fetcher.SetUserAgent(kBrowserUserAgent);
        const std::string firstAnswer = fetcher.Get(first);
        int last = RowsOnPage(item.dealCount, 15, 1);
        std::string base = first;
        if (last >= 15) {
            const std::string marked = Trim(ReplaceAll(
                Utf8ToGbk(HtmlToText(GbkToUtf8(ExtractBetween(
                    firstAnswer, R"(class=\"J_TAjaxTrigger\" detail:params=\")", R"(\")")))),
                "&amp;", "&"));
            if (!marked.empty()) base = marked;
        }
        for (int number = 2; last >= 15; ++number) {
            std::string next = ReplaceAll(base, "bid_page=1", "bid_page=" + std::to_string(number));
            next = ReplaceAll(std::move(next), ",showBuyerList", kDealCallback);
            next += "&closed=false&is_start=false&bidPage=" + std::to_string(number);
            fetcher.SetReferer(referer);
            fetcher.SetUserAgent(kBrowserUserAgent);
            std::string answer = fetcher.Get(next);
            if (answer == remembered) break;
            remembered = std::move(answer);
            last = RowsOnPage(item.dealCount, 15, number);
        }
    }
    if (page.find(hosts.tmallDomain) == std::string::npos) {
        fetcher.Get(ExtractBetween(page, R"(rateCounterApi:")", R"(")") +
                    "&callback=DT.mods.SKU.CountCenter.saveCounts");
    } else {
        fetcher.Get(hosts.tmallRateHost + "/list_dsr_info.htm?itemId=" + item.id +
                    "&spuId=" + ExtractBetween(page, "'spuId':'", "'") +
                    "&sellerId=" + ExtractBetween(page, "'userId':'", "'") + "&callback=jsonp86");
    }
    const std::string list = Trim(ExtractBetween(page, R"(data-reviewApi=")", R"(")"));
    if (list.empty()) return;
    const std::string base =
        ReplaceAll(ReplaceAll(list, "showContent=1", "showContent="), "ismore=0", "ismore=1");
    if (fetcher.Get(base).find("rateContent") != std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int last = RowsOnPage(item.reviewListCount, 20, 1);
    for (int number = 2; last >= 20; ++number) {
        std::string answer =
            fetcher.Get(ReplaceAll(base, "currentPage=1", "currentPage=" + std::to_string(number)));
        if (answer == remembered) break;
        remembered = std::move(answer);
        last = RowsOnPage(item.reviewListCount, 20, number);
    }
}

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The item downloader's requests and pauses before the readers (sales info,
// Tmall page views, counters), without reading the answers.
void DownloaderSteps(vekt::PageFetcher& fetcher, const vekt::HostSettings& hosts,
                     const DemoItem& item, const std::string& page) {
    using namespace vekt;
    auto fetch = [&](const std::string& address) {
        try {
            fetcher.Get(address);
        } catch (const FetchError&) {
        }
    };
    const std::string sold = ExtractBetween(page, "<li class=\"tb-sold-out", "</em>");
    if (sold.find("<em>") == std::string::npos) {
        fetcher.SetReferer(hosts.taobaoItemHost + "/item.htm?id=3263760300");
        fetch(ExtractBetween(page, "\"apiItemInfo\":\"", "\""));
    }
    if (page.find(hosts.tmallDetailServiceHost + "/core/initItemDetail.htm") != std::string::npos) {
        fetcher.SetReferer(hosts.taobaoItemHost + "/item.htm?id=3263760300");
        fetch(ExtractBetween(page, "\"initApi\" : \"", "\""));
    }
    const std::string callback = "&callback=DT.mods.SKU.CountCenter.saveCounts";
    if (page.find(hosts.tmallDomain) != std::string::npos) {
        Pause(200);
        fetcher.SetReferer(hosts.tmallItemHost + "/item.htm?id=" + item.id);
        fetch(ReplaceAll(ExtractBetween(page, "\"apiItemViews\": \"", "\""), "\\", "") + callback);
    }
    std::string counters = Trim(ExtractBetween(page, "counterApi:\"", "\""));
    if (counters.empty())
        counters = ReplaceAll(Trim(ExtractBetween(page, "\"apiBeans\":\"", "\"")), "\\", "");
    Pause(200);
    fetch(counters + callback);
    Pause(100);
}

struct RunFigures {
    double wallSeconds = 0;
    double cpuSeconds = 0;
    std::size_t requests = 0;
};

// Runs `work` for each of `items` on `threads` threads; each item gets a
// fresh fetcher and matcher and its page fetched first.
RunFigures RunAll(vekt::demo::DemoMarket& market, const std::vector<const DemoItem*>& items,
                  int threads,
                  const std::function<void(vekt::PageFetcher&, vekt::RegexMatcher&, const DemoItem&,
                                           const std::string&)>& work) {
    const vekt::HostSettings hosts = market.Hosts();
    std::atomic<std::size_t> next{0};
    std::atomic<int> failures{0};
    const std::size_t requestsBefore = market.RequestCount();
    const double cpuBefore = ProcessCpuSeconds();
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (std::size_t i; (i = next++) < items.size();) {
                vekt::PageFetcher fetcher(60000, true);
                vekt::RegexMatcher regex;
                try {
                    const std::string page =
                        fetcher.Get(hosts.taobaoItemHost + "/item.htm?id=" + items[i]->id);
                    work(fetcher, regex, *items[i], page);
                } catch (const std::exception& e) {
                    if (failures++ == 0) std::fprintf(stderr, "item failed: %s\n", e.what());
                }
            }
        });
    }
    for (auto& th : pool) th.join();
    RunFigures f;
    f.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.cpuSeconds = ProcessCpuSeconds() - cpuBefore;
    f.requests = market.RequestCount() - requestsBefore;
    if (failures) std::fprintf(stderr, "%d items failed\n", failures.load());
    return f;
}

double RealHarvestSeconds(vekt::demo::DemoMarket& market, int threads, const std::string& path) {
    vekt::Database::CreateFile(path);
    vekt::Database db(path);
    vekt::HarvestRun run(db, market.Hosts());
    const auto start = Clock::now();
    if (!run.Start(QString::fromStdString(market.ShopAddress()), threads, 0, 0)) return -1;
    while (run.Running() || run.ActiveWorkers() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void RemoveDatabase(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
}

void PrintPair(const char* title, const RunFigures& baseline, const RunFigures& readers) {
    std::printf("  %s\n", title);
    std::printf(
        "    baseline (requests and pauses only): %6.2f s wall, %5.2f s CPU, %zu requests\n",
        baseline.wallSeconds, baseline.cpuSeconds, baseline.requests);
    std::printf(
        "    readers (parse and store):           %6.2f s wall, %5.2f s CPU, %zu requests\n",
        readers.wallSeconds, readers.cpuSeconds, readers.requests);
    std::printf("    ratio readers / baseline: %.2f\n", readers.wallSeconds / baseline.wallSeconds);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int items = argc > 1 ? std::atoi(argv[1]) : 200;
    const int maxRows = argc > 2 ? std::atoi(argv[2]) : 300;
    const int threads = argc > 3 ? std::atoi(argv[3]) : 6;

    // The demo shop gives a quarter of its items the most deal records and a
    // quarter the most reviews; a shop large enough holds `items` items with
    // both, which are the ones read here.
    vekt::demo::DemoOptions options;
    options.items = std::min(items * 24, vekt::demo::DemoShop::kMaxItems);
    options.maxDealRecordsPerItem = maxRows;
    options.maxReviewsPerItem = maxRows;
    vekt::demo::DemoMarket market(options);
    market.Start();
    const vekt::HostSettings hosts = market.Hosts();
    std::vector<const DemoItem*> chosen;
    for (const auto& item : market.Shop().Items())
        if (static_cast<int>(chosen.size()) < items && item.dealCount == maxRows &&
            item.reviewListCount == maxRows)
            chosen.push_back(&item);
    const long long servedDeals = static_cast<long long>(chosen.size()) * maxRows;
    const long long servedReviews = servedDeals;
    std::printf(
        "bench_readers_harvest: %zu items with %d deal records and %d reviews each (%lld rows), "
        "%d threads\n",
        chosen.size(), maxRows, maxRows, servedDeals + servedReviews, threads);

    const std::string stem = "/tmp/vekt-bench-readers-harvest-" + std::to_string(::getpid());
    auto baselineWork = [&](bool downloader) {
        return [&, downloader](vekt::PageFetcher& fetcher, vekt::RegexMatcher&,
                               const DemoItem& item, const std::string& page) {
            if (downloader) DownloaderSteps(fetcher, hosts, item, page);
            BaselineItem(fetcher, hosts, item, page);
            if (downloader) Pause(20);
        };
    };
    for (const bool downloader : {false, true}) {
        const std::string path = stem + (downloader ? "-d.hdb" : "-r.hdb");
        vekt::Database::CreateFile(path);
        {
            vekt::Database db(path);
            const RunFigures baseline = RunAll(market, chosen, threads, baselineWork(downloader));
            const RunFigures readers =
                RunAll(market, chosen, threads,
                       [&](vekt::PageFetcher& fetcher, vekt::RegexMatcher& regex,
                           const DemoItem& item, const std::string& page) {
                           if (downloader) DownloaderSteps(fetcher, hosts, item, page);
                           // The readers wait as a real run does (the default pauses).
                           vekt::AbortSignal abort;
                           vekt::SnapshotSink sink(db);
                           vekt::Downloader fetches(fetcher, hosts, vekt::RunPauses{},
                                                    [&abort](int ms) { abort.Pause(ms); });
                           vekt::ItemReadContext ctx{.downloader = fetches,
                                                     .sink = sink,
                                                     .regex = regex,
                                                     .hosts = hosts,
                                                     .abort = abort,
                                                     .sid = "20261215160000000",
                                                     .itemId = item.id,
                                                     .page = page,
                                                     .maxBuyers = 0,
                                                     .maxReviews = 0,
                                                     .stopRequested = {},
                                                     .syncLog = {},
                                                     .lastSellTime = 0,
                                                     .lastCommentTime = 0,
                                                     .rememberedAnswer = {}};
                           vekt::ReadDealRecords(ctx);
                           vekt::ReadReviews(ctx);
                           if (downloader) Pause(20);
                       });
            vekt::Query q(db);
            q.Open("select (select count(*) from BuyerList), (select count(*) from RateList)");
            const long long buyers = vekt::Query::ToInteger(q.FieldAt(0, 0));
            const long long reviews = vekt::Query::ToInteger(q.FieldAt(0, 1));
            PrintPair(
                downloader ? "readers inside the downloader's steps and pauses:" : "readers alone:",
                baseline, readers);
            std::printf(
                "    rows stored: %lld deal records, %lld reviews (%s)\n", buyers, reviews,
                buyers == servedDeals && reviews == servedReviews ? "all served" : "MISMATCH");
        }
        RemoveDatabase(path);
    }
    market.Stop();
    // A real harvest of a shop of the same size (its lists are of random
    // length up to the same most), to compare with the modelled runs.
    vekt::demo::DemoOptions realOptions = options;
    realOptions.items = items;
    vekt::demo::DemoMarket realMarket(realOptions);
    realMarket.Start();
    long long realRows = 0;
    for (const auto& item : realMarket.Shop().Items())
        realRows += item.dealCount + item.reviewListCount;
    const double real = RealHarvestSeconds(realMarket, threads, stem + "-h.hdb");
    RemoveDatabase(stem + "-h.hdb");
    std::printf(
        "  real harvest through HarvestRun of a %d-item demo shop (%lld rows): %.2f s wall\n",
        items, realRows, real);
    realMarket.Stop();
    return 0;
}
