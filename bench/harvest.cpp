// A whole harvest run of the in-process demo marketplace (1,000 items, 20 ms
// added to every answer) at 1, 6 and 30 downloaders. For each it prints the
// items per second, and that rate as a share of the best one the run's fixed
// pauses and the latency of its requests allow; the CPU time per item; and
// the peak memory of the harvesting process. The marketplace runs in a child
// process of its own, so that its work is not counted as the harvest's.
//
//   bench_harvest [--items N] [--latency-ms N] [--threads 1,6,30]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "demo/DemoMarket.h"
#include "harvest/HarvestRun.h"
#include "store/Database.h"
#include "store/Query.h"

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The fixed pauses of one item's downloader while it holds its slot: 200 ms
// before the counters and 100 ms after them, 200 ms before a Tmall item's page
// views, 10 ms after a first review page that holds reviews.
int ItemPauseMs(const vekt::demo::DemoItem& item, bool tmall) {
    return 300 + (tmall ? 200 : 0) + (item.reviewListCount > 0 ? 10 : 0);
}

struct Figures {
    int items = 0;
    double seconds = 0;
    double bestSeconds = 0;
    double cpuMsPerItem = 0;
    double peakMb = 0;
    std::size_t requests = 0;
};

// The demo marketplace in a child process: it answers the parent's commands
// over a pair of pipes ('c': the request count so far; 'q': quit).
class MarketProcess {
public:
    explicit MarketProcess(const vekt::demo::DemoOptions& options) {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) std::exit(1);
        pid_ = fork();
        if (pid_ == 0) {
            close(toChild[1]);
            close(fromChild[0]);
            vekt::demo::DemoMarket market(options);
            const std::uint64_t port = static_cast<std::uint64_t>(market.Start());
            Write(fromChild[1], port);
            char command = 0;
            while (read(toChild[0], &command, 1) == 1 && command == 'c')
                Write(fromChild[1], market.RequestCount());
            market.Stop();
            _exit(0);
        }
        close(toChild[0]);
        close(fromChild[1]);
        out_ = toChild[1];
        in_ = fromChild[0];
        port_ = static_cast<int>(Read());
    }
    ~MarketProcess() {
        const char quit = 'q';
        [[maybe_unused]] auto n = write(out_, &quit, 1);
        waitpid(pid_, nullptr, 0);
        close(out_);
        close(in_);
    }
    int Port() const { return port_; }
    std::size_t RequestCount() {
        const char ask = 'c';
        [[maybe_unused]] auto n = write(out_, &ask, 1);
        return static_cast<std::size_t>(Read());
    }

private:
    static void Write(int fd, std::uint64_t value) {
        [[maybe_unused]] auto n = write(fd, &value, sizeof value);
    }
    std::uint64_t Read() {
        std::uint64_t value = 0;
        if (read(in_, &value, sizeof value) != sizeof value) std::exit(1);
        return value;
    }
    pid_t pid_ = -1;
    int out_ = -1, in_ = -1, port_ = 0;
};

Figures HarvestOnce(int items, int latencyMs, int threads) {
    vekt::demo::DemoOptions options;
    options.items = items;
    options.latencyMs = latencyMs;
    options.seed = 11;
    MarketProcess market(options);
    // The same seed gives the same shop in this process.
    vekt::demo::DemoShopOptions shopOptions;
    shopOptions.seed = options.seed;
    shopOptions.items = options.items;
    shopOptions.tmall = options.tmall;
    shopOptions.maxDealRecordsPerItem = options.maxDealRecordsPerItem;
    shopOptions.maxReviewsPerItem = options.maxReviewsPerItem;
    const vekt::demo::DemoShop shop(shopOptions);

    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath("bench.hdb").toStdString();
    vekt::Database::CreateFile(path);
    vekt::Database db(path);

    Figures f;
    {
        vekt::HarvestRun run(db, vekt::HostSettings::ForLocalMarket(market.Port()));
        QEventLoop loop;
        QObject::connect(&run, &vekt::HarvestRun::runCompleted, &loop, &QEventLoop::quit);
        const double cpuBefore = CpuSeconds();
        QElapsedTimer timer;
        timer.start();
        run.Start(QString::fromStdString(shop.ShopAddress(market.Port())), threads, 300, 300);
        loop.exec();
        f.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        f.cpuMsPerItem = (CpuSeconds() - cpuBefore) * 1000.0 / items;
        f.requests = market.RequestCount();
    }
    vekt::Query q(db);
    q.Open("select count(*) as n from ItemList");
    f.items = static_cast<int>(q.AsInteger("n"));

    // The best the run could do: the control thread's first 1000 ms, then
    // every item's requests (each answer at least `latencyMs`) and pauses
    // spread evenly over the downloaders.
    const std::size_t shopRequests = 1 + static_cast<std::size_t>(shop.ListPageCount());
    double itemMs = static_cast<double>(f.requests - shopRequests) * latencyMs;
    for (const auto& item : shop.Items()) itemMs += ItemPauseMs(item, shop.Tmall());
    f.bestSeconds = 1.0 + itemMs / 1000.0 / threads;
    f.peakMb = PeakMegabytes();
    return f;
}

std::vector<int> ParseList(const char* text) {
    std::vector<int> out;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) out.push_back(std::atoi(part.c_str()));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int items = 1000, latencyMs = 20;
    std::vector<int> threadCounts = {1, 6, 30};
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--items")) items = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--latency-ms")) latencyMs = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--threads")) threadCounts = ParseList(argv[i + 1]);
    }
    std::printf("harvest of %d demo items, %d ms added to every answer\n", items, latencyMs);
    std::printf("%7s %7s %9s %9s %9s %8s %9s %9s %8s\n", "threads", "stored", "requests", "seconds",
                "items/s", "best/s", "ratio", "cpu ms/it", "peak MB");
    for (int threads : threadCounts) {
        const Figures f = HarvestOnce(items, latencyMs, threads);
        const double rate = f.items / f.seconds;
        const double best = items / f.bestSeconds;
        std::printf("%7d %7d %9zu %9.2f %9.2f %8.2f %9.3f %9.3f %8.1f\n", threads, f.items,
                    f.requests, f.seconds, rate, best, rate / best, f.cpuMsPerItem, f.peakMb);
        std::fflush(stdout);
    }
    return 0;
}
