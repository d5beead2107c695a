// A whole harvest run of the demo marketplace (1,000 items, 20 ms added to
// every answer) at 1, 6 and 30 downloaders, with the run's real pauses. For
// each it prints the items per second, and that rate as a share of the best
// one the run's fixed pauses and the latency of its requests allow; the CPU
// time per item; the new TCP connections per item, counted at the
// marketplace; and the peak memory of the harvesting process. Each harvest
// runs in a process of its own (this program again, with --one), and the
// marketplace in another, so that neither's work nor memory is counted as
// the harvest's.
//
// Beside each run it prints the floor under its CPU per item: what libcurl,
// SQLite and the run's pauses alone cost to send the same requests, store the
// same rows with a commit per page and pause as the run does, with the same
// concurrency (HarvestFloor.h).
//
// Each thread count runs over http and then over https (the demo marketplace
// with --tls, its test CA in VEKT_CA_BUNDLE's place), side by side: for https
// also the TLS handshakes per item that the marketplace counted, and how many
// of them resumed a session instead of a full handshake.
//
// Then, when python3 with requests and lxml is at hand, the plain Python
// scraper beside this file harvests the same shop with the same requests and
// concurrency, no pauses, and the CPU per item of both is set side by side.
//
//   bench_harvest [--items N] [--latency-ms N] [--threads 1,6,30] [--schemes http,https]
//                 [--baseline PATH|none]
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
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "HarvestFloor.h"
#include "demo/DemoMarket.h"
#include "harvest/HarvestRun.h"
#include "store/Database.h"
#include "store/Query.h"

namespace {

double CpuSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return CpuSeconds(usage);
}

// The peak resident memory of this process image. Not getrusage's
// ru_maxrss: after fork and exec that also holds the parent's peak at the
// fork, and the parent grows while it measures the floor.
double PeakMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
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
    std::size_t connections = 0;
    std::size_t handshakes = 0;  // TLS handshakes completed (https)
    std::size_t resumed = 0;     // of them, resumed sessions
    // The run's event traffic: events its workers posted, and the times
    // they woke the loop thread to take them.
    std::uint64_t eventsPosted = 0;
    std::uint64_t wakeUps = 0;
};

vekt::demo::DemoOptions MarketOptions(int items, int latencyMs, bool tls) {
    vekt::demo::DemoOptions options;
    options.items = items;
    options.latencyMs = latencyMs;
    options.seed = 11;
    options.tls = tls;
    return options;
}

// The demo marketplace in a child process: it answers the parent's commands
// over a pair of pipes ('c': the request count so far; 'n': the connections
// accepted so far; 'h', 'r': the TLS handshakes so far, and the resumed ones;
// 'q': quit). With a `logPath`, it writes the address of every request it got
// there, a line each, when it quits. A TLS market writes its test CA's
// certificate to `caPath` before it answers.
class MarketProcess {
public:
    explicit MarketProcess(vekt::demo::DemoOptions options, const std::string& logPath = {},
                           const std::string& caPath = {}) {
        options.keepRequestLog = !logPath.empty();
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) std::exit(1);
        pid_ = fork();
        if (pid_ == 0) {
            close(toChild[1]);
            close(fromChild[0]);
            vekt::demo::DemoMarket market(options);
            const std::uint64_t port = static_cast<std::uint64_t>(market.Start());
            if (options.tls) std::ofstream(caPath) << market.CaCertificatePem();
            Write(fromChild[1], port);
            char command = 0;
            while (read(toChild[0], &command, 1) == 1 && command != 'q')
                Write(fromChild[1], command == 'n'   ? market.ConnectionCount()
                                    : command == 'h' ? market.HandshakeCount()
                                    : command == 'r' ? market.ResumedHandshakeCount()
                                                     : market.RequestCount());
            market.Stop();
            if (!logPath.empty()) {
                std::ofstream log(logPath);
                for (const std::string& address : market.RequestLog()) log << address << '\n';
            }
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
    std::size_t RequestCount() { return Ask('c'); }
    std::size_t ConnectionCount() { return Ask('n'); }
    std::size_t HandshakeCount() { return Ask('h'); }
    std::size_t ResumedHandshakeCount() { return Ask('r'); }

private:
    std::size_t Ask(char command) {
        [[maybe_unused]] auto n = write(out_, &command, 1);
        return static_cast<std::size_t>(Read());
    }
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

vekt::demo::DemoShop ShopOf(const vekt::demo::DemoOptions& options) {
    vekt::demo::DemoShopOptions shopOptions;
    shopOptions.seed = options.seed;
    shopOptions.items = options.items;
    shopOptions.tmall = options.tmall;
    shopOptions.maxDealRecordsPerItem = options.maxDealRecordsPerItem;
    shopOptions.maxReviewsPerItem = options.maxReviewsPerItem;
    return vekt::demo::DemoShop(shopOptions);
}

// One harvest in this process (the --one mode). With a `keepDir`, it leaves
// its database and the marketplace's log of requests there for the floor.
Figures HarvestOnce(int items, int latencyMs, int threads, const std::string& keepDir, bool tls) {
    const vekt::demo::DemoOptions options = MarketOptions(items, latencyMs, tls);
    QTemporaryDir scratch;
    const std::string dir = keepDir.empty() ? scratch.path().toStdString() : keepDir;
    const std::string caPath = dir + "/ca.pem";
    MarketProcess market(options, keepDir.empty() ? std::string() : keepDir + "/requests.txt",
                         caPath);
    // The same seed gives the same shop in this process.
    const vekt::demo::DemoShop shop = ShopOf(options);

    const std::string path = dir + "/bench.hdb";
    vekt::Database::CreateFile(path);
    vekt::Database db(path);

    Figures f;
    {
        vekt::HostSettings hosts = vekt::HostSettings::ForLocalMarket(market.Port(), tls);
        if (tls) hosts.transport.caBundle = caPath;
        vekt::HarvestRun run(db, hosts);
        QEventLoop loop;
        QObject::connect(&run, &vekt::HarvestRun::runCompleted, &loop, &QEventLoop::quit);
        const double cpuBefore = CpuSeconds();
        QElapsedTimer timer;
        timer.start();
        run.Start(QString::fromStdString(shop.ShopAddress(market.Port(), tls)), threads, 300, 300);
        loop.exec();
        f.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        f.cpuMsPerItem = (CpuSeconds() - cpuBefore) * 1000.0 / items;
        f.requests = market.RequestCount();
        f.connections = market.ConnectionCount();
        f.handshakes = market.HandshakeCount();
        f.resumed = market.ResumedHandshakeCount();
        const vekt::HarvestRun::EventTraffic traffic = run.Traffic();
        f.eventsPosted = traffic.posted;
        f.wakeUps = traffic.wakeUps;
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

// Runs `argv` as a child process; its standard output, and its resource use.
std::string RunChild(const std::vector<std::string>& args, rusage& usage, int& status) {
    int out[2];
    if (pipe(out) != 0) std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    usage = {};
    status = 0;
    wait4(pid, &status, 0, &usage);
    return text;
}

// The first Python that has requests and lxml: the one on the path, else the
// system's own (a user's pyenv or venv may lack the system's packages).
std::string PythonWithBaselinePackages() {
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        const std::string command =
            std::string(python) + " -c 'import requests, lxml' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) return python;
    }
    return {};
}

struct Baseline {
    bool ran = false;
    int stored = 0;
    std::size_t requests = 0;
    std::size_t connections = 0;
    double seconds = 0;
    double cpuMsPerItem = 0;
};

// The Python scraper against its own marketplace, at `threads`, no pauses.
Baseline RunBaseline(const std::string& python, const std::string& script, int items, int latencyMs,
                     int threads) {
    Baseline b;
    const vekt::demo::DemoOptions options = MarketOptions(items, latencyMs, false);
    MarketProcess market(options);
    const vekt::demo::DemoShop shop = ShopOf(options);
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath("baseline.sqlite").toStdString();
    rusage usage{};
    int status = 0;
    QElapsedTimer timer;
    timer.start();
    const std::string out = RunChild(
        {python, script, "--shop", shop.ShopAddress(market.Port()), "--port",
         std::to_string(market.Port()), "--threads", std::to_string(threads), "--db", path},
        usage, status);
    b.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the Python baseline failed:\n%s\n", out.c_str());
        return b;
    }
    b.ran = true;
    std::sscanf(out.c_str(), "stored %d", &b.stored);
    b.requests = market.RequestCount();
    b.connections = market.ConnectionCount();
    b.cpuMsPerItem = CpuSeconds(usage) * 1000.0 / items;
    return b;
}

// The harvest's requests, from the marketplace's log, aimed at `port`.
std::vector<std::string> LoggedAddresses(const std::string& logPath, int port) {
    std::vector<std::string> addresses;
    std::ifstream log(logPath);
    const std::string portText = ":" + std::to_string(port);
    for (std::string line; std::getline(log, line);) {
        // "http[s]://<host>:<old port>/...": only the port changes.
        const std::size_t hostStart = line.find("://");
        if (hostStart == std::string::npos) continue;
        const std::size_t hostEnd = line.find('/', hostStart + 3);
        const std::size_t colon = line.rfind(':', hostEnd);
        if (hostEnd == std::string::npos || colon == std::string::npos || colon < hostStart + 3)
            continue;
        addresses.push_back(line.substr(0, colon) + portText + line.substr(hostEnd));
    }
    return addresses;
}

// The floor under a harvest that left its files in `keepDir`, measured in
// this process against a marketplace of its own.
vekt::bench::FloorCpu FloorOf(const std::string& keepDir, int items, int latencyMs, int threads,
                              bool tls) {
    const std::string caPath = keepDir + "/floor-ca.pem";
    MarketProcess market(MarketOptions(items, latencyMs, tls), {}, caPath);
    return vekt::bench::MeasureFloor(LoggedAddresses(keepDir + "/requests.txt", market.Port()),
                                     keepDir + "/bench.hdb", keepDir + "/floor.hdb", threads,
                                     tls ? caPath : std::string());
}

std::vector<std::string> ParseNames(const char* text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) out.push_back(part);
    return out;
}

std::vector<int> ParseList(const char* text) {
    std::vector<int> out;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) out.push_back(std::atoi(part.c_str()));
    return out;
}

std::string SelfPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) std::exit(1);
    return std::string(path, static_cast<size_t>(n));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int items = 1000, latencyMs = 20, one = 0, tlsOne = 0;
    std::string keepDir;
    std::vector<int> threadCounts = {1, 6, 30};
    std::vector<std::string> schemes = {"http", "https"};
    std::string baseline = std::string(VEKT_SOURCE_DIR) + "/bench/baseline_scraper.py";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--items")) items = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--latency-ms")) latencyMs = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--threads")) threadCounts = ParseList(argv[i + 1]);
        if (!std::strcmp(argv[i], "--schemes")) schemes = ParseNames(argv[i + 1]);
        if (!std::strcmp(argv[i], "--one")) one = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--tls")) tlsOne = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--keep")) keepDir = argv[i + 1];
        if (!std::strcmp(argv[i], "--baseline")) baseline = argv[i + 1];
    }
    if (one > 0) {
        const Figures f = HarvestOnce(items, latencyMs, one, keepDir, tlsOne != 0);
        std::printf("%d %zu %zu %.6f %.6f %.6f %.3f %llu %llu %zu %zu\n", f.items, f.requests,
                    f.connections, f.seconds, f.bestSeconds, f.cpuMsPerItem, f.peakMb,
                    static_cast<unsigned long long>(f.eventsPosted),
                    static_cast<unsigned long long>(f.wakeUps), f.handshakes, f.resumed);
        return 0;
    }

    std::printf("harvest of %d demo items, %d ms added to every answer, pauses on\n", items,
                latencyMs);
    std::printf("%7s %7s %7s %9s %9s %9s %9s %8s %7s %9s %8s %8s %8s\n", "scheme", "threads",
                "stored", "requests", "conn/item", "seconds", "items/s", "best/s", "ratio",
                "cpu ms/it", "hs/item", "full/it", "peak MB");
    std::vector<std::pair<int, double>> cpuByThreads;
    struct FloorRow {
        std::string scheme;
        int threads;
        double vektCpuMsPerItem;
        vekt::bench::FloorCpu floor;
    };
    std::vector<FloorRow> floors;
    std::vector<std::pair<int, Figures>> traffic;
    for (int threads : threadCounts) {
        for (const std::string& scheme : schemes) {
            const bool tls = scheme == "https";
            rusage usage{};
            int status = 0;
            QTemporaryDir keep;
            const std::string out =
                RunChild({SelfPath(), "--one", std::to_string(threads), "--tls", tls ? "1" : "0",
                          "--items", std::to_string(items), "--latency-ms",
                          std::to_string(latencyMs), "--keep", keep.path().toStdString()},
                         usage, status);
            Figures f;
            unsigned long long posted = 0, wakeUps = 0;
            if (std::sscanf(out.c_str(), "%d %zu %zu %lf %lf %lf %lf %llu %llu %zu %zu", &f.items,
                            &f.requests, &f.connections, &f.seconds, &f.bestSeconds,
                            &f.cpuMsPerItem, &f.peakMb, &posted, &wakeUps, &f.handshakes,
                            &f.resumed) != 11) {
                std::printf("%7s %7d the harvest failed\n", scheme.c_str(), threads);
                continue;
            }
            const double rate = f.items / f.seconds;
            const double best = items / f.bestSeconds;
            // New TLS handshakes per item, and the full ones (not resumed).
            const std::string handshakes =
                tls ? std::to_string(static_cast<double>(f.handshakes) / items).substr(0, 5) : "-";
            const std::string full =
                tls ? std::to_string(static_cast<double>(f.handshakes - f.resumed) / items)
                          .substr(0, 5)
                    : "-";
            std::printf("%7s %7d %7d %9zu %9.3f %9.2f %9.2f %8.2f %7.3f %9.3f %8s %8s %8.1f\n",
                        scheme.c_str(), threads, f.items, f.requests,
                        static_cast<double>(f.connections) / items, f.seconds, rate, best,
                        rate / best, f.cpuMsPerItem, handshakes.c_str(), full.c_str(), f.peakMb);
            std::fflush(stdout);
            if (!tls) cpuByThreads.emplace_back(threads, f.cpuMsPerItem);
            f.eventsPosted = posted;
            f.wakeUps = wakeUps;
            if (!tls) traffic.emplace_back(threads, f);
            try {
                floors.push_back(
                    {scheme, threads, f.cpuMsPerItem,
                     FloorOf(keep.path().toStdString(), items, latencyMs, threads, tls)});
            } catch (const std::exception& error) {
                std::printf("%7s %7d the floor could not be measured: %s\n", scheme.c_str(),
                            threads, error.what());
            }
        }
    }

    std::printf(
        "\nfloor: the same requests, rows and pauses through bare libcurl and SQLite\n"
        "(CPU ms per item; the floor is the whole replaying process)\n");
    std::printf("%7s %7s %9s %9s %9s %9s %9s %13s\n", "scheme", "threads", "curl", "sqlite",
                "pauses", "floor", "vekt", "vekt - floor");
    for (const auto& [scheme, threads, vekt, floor] : floors) {
        const double perItem = 1000.0 / items;
        std::printf("%7s %7d %9.3f %9.3f %9.3f %9.3f %9.3f %13.3f\n", scheme.c_str(), threads,
                    floor.curlSeconds * perItem, floor.sqliteSeconds * perItem,
                    floor.pauseSeconds * perItem, floor.totalSeconds * perItem, vekt,
                    vekt - floor.totalSeconds * perItem);
    }
    std::printf(
        "\nevent traffic (http runs): events the run's workers posted to the run object, and the\n"
        "times they woke its thread (the log lines also go with a delivery every 100 ms)\n");
    std::printf("%7s %12s %12s %12s %12s\n", "threads", "events", "events/item", "wake-ups",
                "wakes/item");
    for (const auto& [threads, f] : traffic)
        std::printf("%7d %12llu %12.2f %12llu %12.3f\n", threads,
                    static_cast<unsigned long long>(f.eventsPosted),
                    static_cast<double>(f.eventsPosted) / items,
                    static_cast<unsigned long long>(f.wakeUps),
                    static_cast<double>(f.wakeUps) / items);
    std::fflush(stdout);

    if (baseline == "none" || cpuByThreads.empty()) return 0;
    const std::string python = PythonWithBaselinePackages();
    if (python.empty()) {
        std::printf("Python baseline: python3 with requests and lxml is not installed\n");
        return 0;
    }
    std::printf("\nPython baseline (requests + lxml, a session per thread, no pauses; http)\n");
    std::printf("%7s %7s %9s %9s %9s %9s %18s\n", "threads", "stored", "requests", "conn/item",
                "seconds", "cpu ms/it", "vekt cpu / python");
    for (const auto& [threads, vektCpu] : cpuByThreads) {
        const Baseline b = RunBaseline(python, baseline, items, latencyMs, threads);
        if (!b.ran) continue;
        std::printf("%7d %7d %9zu %9.3f %9.2f %9.3f %18.3f\n", threads, b.stored, b.requests,
                    static_cast<double>(b.connections) / items, b.seconds, b.cpuMsPerItem,
                    vektCpu / b.cpuMsPerItem);
        std::fflush(stdout);
    }
    return 0;
}
