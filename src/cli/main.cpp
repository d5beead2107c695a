// vekt-harvest: the harvest engine without windows.
//
//   vekt-harvest [--db FILE] [--threads N] [--max-buyers N] [--max-reviews N] ADDRESS
//   vekt-harvest --init-db FILE
//
// Runs one harvest run of ADDRESS into the database and prints the run log on
// standard output. The first Ctrl-C is the Stop button; a second one ends the
// program at once (fetches in flight are aborted; rows already posted stay).
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "harvest/HarvestRun.h"
#include "net/HostSettings.h"
#include "store/Database.h"
#include "store/DatabaseLookup.h"
#include "store/StoreError.h"

namespace {

constexpr int kExitCompleted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

int InitDatabase(const std::string& path) {
    try {
        vekt::Database::CreateFile(path);
    } catch (const vekt::StoreError& e) {
        std::fprintf(stderr, "vekt-harvest: cannot create the database %s: %s\n", path.c_str(),
                     e.what());
        return kExitFailed;
    }
    std::printf("created the empty database %s\n", path.c_str());
    return kExitCompleted;
}

void PrintUsage() {
    std::fprintf(stderr,
                 "usage: vekt-harvest [--db FILE] [--threads N] [--max-buyers N] "
                 "[--max-reviews N] ADDRESS\n"
                 "       vekt-harvest --init-db FILE\n"
                 "  --threads N      downloaders at once, 1 to 30 (default 6)\n"
                 "  --max-buyers N   deal records per item, 0 for all (default 300)\n"
                 "  --max-reviews N  reviews per item, 0 for all (default 300)\n"
                 "Without --db the database is looked up beside the program, as vekt does.\n");
}

struct Options {
    std::string dbPath;
    int threads = 6;
    int maxBuyers = 300;
    int maxReviews = 300;
    std::string address;
};

std::optional<int> ParseNumber(const char* text, int low, int high) {
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) return std::nullopt;
    return static_cast<int>(value);
}

// Parses the run options; prints what is wrong and returns nothing on bad input.
std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        auto number = [&](int& out, int low, int high) {
            const char* text = value();
            const auto parsed = ParseNumber(text, low, high);
            if (!parsed) {
                std::fprintf(stderr, "vekt-harvest: %s needs a whole number from %d to %d\n",
                             arg.c_str(), low, high);
                return false;
            }
            out = *parsed;
            return true;
        };
        if (arg == "--db") {
            const char* text = value();
            if (!text) {
                std::fprintf(stderr, "vekt-harvest: --db needs a file name\n");
                return std::nullopt;
            }
            options.dbPath = text;
        } else if (arg == "--threads") {
            if (!number(options.threads, 1, 30)) return std::nullopt;
        } else if (arg == "--max-buyers") {
            if (!number(options.maxBuyers, 0, 1000000000)) return std::nullopt;
        } else if (arg == "--max-reviews") {
            if (!number(options.maxReviews, 0, 1000000000)) return std::nullopt;
        } else if (arg.size() > 1 && arg[0] == '-' && arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "vekt-harvest: unknown option %s\n", arg.c_str());
            return std::nullopt;
        } else if (options.address.empty()) {
            options.address = arg;
        } else {
            std::fprintf(stderr, "vekt-harvest: give one address only\n");
            return std::nullopt;
        }
    }
    if (QString::fromStdString(options.address).trimmed().isEmpty()) {
        std::fprintf(stderr, "vekt-harvest: 请先输入要分析的店铺旺旺名或地址!\n");
        return std::nullopt;
    }
    return options;
}

std::unique_ptr<vekt::Database> OpenDatabase(const std::string& requested) {
    std::string path = requested;
    if (path.empty())
        path = vekt::ChooseDatabaseFile(
                   (QCoreApplication::applicationDirPath() + QLatin1Char('/')).toStdString())
                   .path;
    try {
        return std::make_unique<vekt::Database>(path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vekt-harvest: %s\n",
                     vekt::DatabaseOpenFailureMessage(path, e.what()).c_str());
        return nullptr;
    }
}

// SIGINT reaches the event loop through a socket pair; the handler itself only
// writes one byte (and gives up at the third Ctrl-C, should the loop be stuck).
int signalPipe[2] = {-1, -1};
volatile sig_atomic_t interrupts = 0;

void OnSigint(int) {
    interrupts = interrupts + 1;
    if (interrupts >= 3) _exit(kExitInterrupted);
    const char byte = 1;
    [[maybe_unused]] auto written = write(signalPipe[0], &byte, 1);
}

int RunHarvest(QCoreApplication& app, const Options& options) {
    auto db = OpenDatabase(options.dbPath);
    if (!db) return kExitFailed;

    int exitCode = kExitFailed;
    {
        vekt::HarvestRun run(*db, vekt::ProcessHostSettings());
        QObject::connect(&run, &vekt::HarvestRun::logLine, [](const QString& line) {
            std::fputs(line.toUtf8().constData(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        });
        QObject::connect(&run, &vekt::HarvestRun::errorOccurred, [](const QString& message) {
            std::fprintf(stderr, "vekt-harvest: %s\n", message.toUtf8().constData());
        });
        // Leave once the run is complete and its last worker has ended.
        bool completed = false;
        QObject::connect(&run, &vekt::HarvestRun::runCompleted, [&] {
            completed = true;
            if (run.ActiveWorkers() == 0) app.exit(kExitCompleted);
        });
        QObject::connect(&run, &vekt::HarvestRun::workersFinished, [&] {
            if (completed) app.exit(kExitCompleted);
        });

        if (socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
            std::perror("vekt-harvest: socketpair");
            return kExitFailed;
        }
        QSocketNotifier notifier(signalPipe[1], QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
            char byte;
            [[maybe_unused]] auto n = read(signalPipe[1], &byte, 1);
            if (interrupts == 1) {
                run.Stop();
            } else {
                run.Abort();
                app.exit(kExitInterrupted);
            }
        });
        struct sigaction action {};
        action.sa_handler = OnSigint;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);

        run.Start(QString::fromStdString(options.address), options.threads, options.maxBuyers,
                  options.maxReviews);
        exitCode = app.exec();
        // Ends fetches still in flight (only after a second Ctrl-C) and waits
        // for every worker before the database closes.
        run.Shutdown();
        signal(SIGINT, SIG_DFL);
    }
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--init-db") == 0) {
        if (argc != 3) {
            PrintUsage();
            return kExitUsage;
        }
        return InitDatabase(argv[2]);
    }
    QCoreApplication app(argc, argv);
    const auto options = ParseOptions(argc, argv);
    if (!options) {
        PrintUsage();
        return kExitUsage;
    }
    return RunHarvest(app, *options);
}
