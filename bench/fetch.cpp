// 2,000 item pages of about 100 KB from the in-process demo marketplace,
// fetched with one PageFetcher and with curl's command line (one process for
// all addresses), side by side; prints the ratio of the two times.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "demo/DemoMarket.h"
#include "net/PageFetcher.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

    vekt::demo::DemoOptions options;
    options.items = pages;
    options.pagePadKb = 100;
    vekt::demo::DemoMarket market(options);
    market.Start();
    const std::string host = market.Hosts().taobaoItemHost;
    std::vector<std::string> addresses;
    for (const auto& item : market.Shop().Items())
        addresses.push_back(host + "/item.htm?id=" + item.id);

    // curl reads every address from one config file and writes every body to
    // standard output, here /dev/null.
    char configName[] = "/tmp/vekt-bench-fetch-XXXXXX";
    const int fd = mkstemp(configName);
    if (fd < 0) return 1;
    close(fd);
    {
        std::ofstream config(configName);
        for (const std::string& address : addresses) config << "url = \"" << address << "\"\n";
    }
    const std::string curlCommand = std::string("curl -s -f -K ") + configName + " > /dev/null";

    vekt::PageFetcher warm(60000, true);
    size_t pageBytes = warm.Get(addresses.front()).size();

    std::vector<double> ours, theirs;
    size_t totalBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        auto begin = Clock::now();
        vekt::PageFetcher fetcher(60000, true);
        totalBytes = 0;
        for (const std::string& address : addresses) totalBytes += fetcher.Get(address).size();
        ours.push_back(Seconds(begin));

        begin = Clock::now();
        const int status = std::system(curlCommand.c_str());
        theirs.push_back(Seconds(begin));
        if (status != 0) std::fprintf(stderr, "curl failed with status %d\n", status);
    }
    std::remove(configName);
    market.Stop();

    const double best = *std::min_element(ours.begin(), ours.end());
    const double bestCurl = *std::min_element(theirs.begin(), theirs.end());
    std::printf("%d pages of about %zu bytes (%.1f MB per round), best of %d rounds\n", pages,
                pageBytes, static_cast<double>(totalBytes) / 1e6, rounds);
    for (int round = 0; round < rounds; ++round)
        std::printf("  round %d: PageFetcher %.3f s, curl %.3f s\n", round + 1, ours[round],
                    theirs[round]);
    std::printf("PageFetcher: %.3f s (%.0f pages/s)\n", best, pages / best);
    std::printf("curl -K:     %.3f s (%.0f pages/s)\n", bestCurl, pages / bestCurl);
    const double ratio = best / bestCurl;
    std::printf("ratio PageFetcher / curl: %.2f (target: at most 1.3) %s\n", ratio,
                ratio <= 1.3 ? "MET" : "MISSED");
    return 0;
}
