// The shared database under load, side by side in one run, on a private
// PostgreSQL cluster started on 127.0.0.1 (tests/support/PgCluster):
//  1. four `vekt-harvest --db SERVER --watch-due` workers over 40 due watch
//     entries of the demo shop against one worker over the same 40 (a fresh
//     database each): wall times, their ratio, and the entries run twice;
//  2. 30 threads posting deal-record and review pages of 20 rows to the
//     SQLite file and to the server: rows per second each;
//  3. a 20,000-item snapshot shown from the server in the window's item list
//     against the bare query read through libpq.
// The machine may be shared: every part prints the load average it met.
// Usage: bench_server [--part 1|2|3]... [--entries N] [--pages N] [--keep-logs]
//                     [PATH-TO-vekt-harvest]
#include <libpq-fe.h>
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ItemListSnapshot.h"
#include "app/FmMain.h"
#include "app/MemoryReuse.h"
#include "demo/DemoMarket.h"
#include "net/HostSettings.h"
#include "store/Database.h"
#include "store/DateTime.h"
#include "store/Query.h"
#include "store/SnapshotStore.h"
#include "store/WatchStore.h"
#include "store/WriteTransaction.h"
#include "support/PgCluster.h"
#include "views/ItemListModel.h"
#include "views/ItemListView.h"

using namespace vekt;
using bench::ChooseOnlySnapshot;
using bench::FillSnapshot;
using bench::kItems;
using bench::kSid;
using bench::ShowChosenSnapshot;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string LoadAverage() {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3) return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// ---- 1. watch-list workers --------------------------------------------------

// Who held which entry when: sampled from the watch list while the workers
// run, so that each run (a RunInfo row, which names its process) can be
// tied to the entry its process held at the time.
class ClaimMonitor {
public:
    explicit ClaimMonitor(Database& db) : db_(db), thread_([this] { Watch(); }) {}
    ~ClaimMonitor() { Stop(); }

    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    // The entry that `process` (a RunInfo Owner) held most often within
    // [from, to]; 0 when it was never seen holding one.
    std::int64_t EntryHeldBy(const std::string& process, DateTime from, DateTime to) const {
        std::map<std::int64_t, int> seen;
        for (const Sample& s : samples_)
            if (s.process == process && s.time >= from && s.time <= to) ++seen[s.entry];
        std::int64_t best = 0;
        int most = 0;
        for (const auto& [entry, count] : seen)
            if (count > most) best = entry, most = count;
        return best;
    }

private:
    struct Sample {
        DateTime time;
        std::int64_t entry;
        std::string process;
    };

    // "host boot-id pid start-ticks #n": the claimer's process is the RunInfo Owner.
    static std::string ProcessOf(const std::string& claimer) {
        const auto mark = claimer.rfind(" #");
        return mark == std::string::npos ? claimer : claimer.substr(0, mark);
    }

    void Watch() {
        while (!stop_) {
            try {
                Query q(db_);
                q.Open("select ID, ClaimedBy from WatchList where coalesce(ClaimedBy,'')<>''");
                const DateTime now = NowDateTime();
                for (; !q.Eof(); q.Next())
                    samples_.push_back({now, q.AsInteger("ID"), ProcessOf(q.AsText("ClaimedBy"))});
            } catch (const std::exception& e) {
                std::fprintf(stderr, "claim monitor: %s\n", e.what());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    Database& db_;
    std::atomic<bool> stop_{false};
    std::vector<Sample> samples_;  // written by the monitor thread only, read after Stop
    std::thread thread_;
};

struct WorkerRound {
    int workers = 0;
    double seconds = 0;
    std::vector<int> exitCodes;
    std::int64_t runs = 0, snapshots = 0, completeEntries = 0, distinctLastSids = 0;
    int runTwice = 0;             // entries with more than one run
    int overlapped = 0;           // entries with two runs at the same time
    int unattributed = 0;         // runs not tied to an entry
    std::int64_t sharedSids = 0;  // snapshot rows whose SID another snapshot has too
    // The nearest two runs of different processes started: a SID is the
    // start time to the millisecond.
    double closestStartsMs = 1e9;
};

WatchEntry DueEntry(const std::string& url, DateTime due) {
    WatchEntry e;
    e.shopUrl = url;
    e.schedule = "every 24 hours";
    e.threads = 3;
    e.maxBuyers = 30;
    e.maxReviews = 20;
    e.nextRunAt = FormatDbDateTime(due);
    return e;
}

QProcessEnvironment WorkerEnvironment(const demo::DemoMarket& market) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("VEKT_DATABASE_URL"));  // --db names the database
    const HostSettings h = market.Hosts();
    for (const HostVariable& v : HostVariables())
        if (v.address) env.insert(QString::fromLatin1(v.name), QString::fromStdString(h.*v.field));
    return env;
}

// Ties every run to its entry and counts the entries run more than once,
// and those whose runs overlapped.
void CountRepeats(Database& db, const ClaimMonitor& monitor, WorkerRound& round) {
    struct Span {
        DateTime start, end;
    };
    std::map<std::int64_t, std::vector<Span>> runsOfEntry;
    std::vector<std::pair<DateTime, std::string>> starts;  // with the process
    Query q(db);
    q.Open("select SID, StartedAt, EndedAt, Owner from RunInfo");
    round.runs = q.RecordCount();
    for (; !q.Eof(); q.Next()) {
        DateTime start = 0, end = 0;
        ParseDbDateTime(q.AsText("StartedAt"), start);
        starts.emplace_back(start, q.AsText("Owner"));
        if (!ParseDbDateTime(q.AsText("EndedAt"), end)) end = NowDateTime();  // never ended
        const std::int64_t entry = monitor.EntryHeldBy(q.AsText("Owner"), start, end);
        if (entry == 0)
            ++round.unattributed;
        else
            runsOfEntry[entry].push_back({start, end});
    }
    std::sort(starts.begin(), starts.end());
    for (std::size_t i = 1; i < starts.size(); ++i)
        if (starts[i].second != starts[i - 1].second)
            round.closestStartsMs = std::min(round.closestStartsMs,
                                             (starts[i].first - starts[i - 1].first) * 86400000.0);
    for (auto& [entry, spans] : runsOfEntry) {
        if (spans.size() < 2) continue;
        ++round.runTwice;
        std::sort(spans.begin(), spans.end(),
                  [](const Span& a, const Span& b) { return a.start < b.start; });
        for (std::size_t i = 1; i < spans.size(); ++i)
            if (spans[i].start < spans[i - 1].end) {
                ++round.overlapped;
                break;
            }
    }
    q.Open("select count(*) as N, count(distinct SID) as Sids from ShopList");
    round.snapshots = q.AsInteger("N");
    round.sharedSids = round.snapshots - q.AsInteger("Sids");
    q.Open(
        "select count(*) as N, count(distinct LastSID) as Sids from WatchList "
        "where LastStatus='complete' and LastSID in (select SID from RunInfo)");
    round.completeEntries = q.AsInteger("N");
    round.distinctLastSids = q.AsInteger("Sids");
}

WorkerRound RunWorkers(test::PgCluster& cluster, const demo::DemoMarket& market,
                       const QString& program, int workers, int entries, const QString& logDir) {
    WorkerRound round;
    round.workers = workers;
    const std::string address = cluster.NewDatabase();
    Database db(address);
    {
        WatchStore store(db);
        const DateTime due = NowDateTime() - 1.0 / 24;  // an hour ago
        for (int i = 0; i < entries; ++i) store.AddEntry(DueEntry(market.ShopAddress(), due));
    }
    ClaimMonitor monitor(db);
    const QProcessEnvironment env = WorkerEnvironment(market);
    std::vector<std::unique_ptr<QProcess>> processes;
    const auto start = Clock::now();
    for (int w = 0; w < workers; ++w) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setStandardOutputFile(
            QStringLiteral("%1/workers%2-%3.log").arg(logDir).arg(workers).arg(w + 1));
        p->setStandardErrorFile(
            QStringLiteral("%1/workers%2-%3.err").arg(logDir).arg(workers).arg(w + 1));
        p->start(program, {QStringLiteral("--db"), QString::fromStdString(address),
                           QStringLiteral("--watch-due")});
        processes.push_back(std::move(p));
    }
    for (auto& p : processes) {
        p->waitForFinished(-1);
        round.exitCodes.push_back(p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1);
    }
    round.seconds = Seconds(start);
    monitor.Stop();
    CountRepeats(db, monitor, round);
    return round;
}

void PrintRound(const WorkerRound& r, int entries) {
    std::string codes;
    for (int c : r.exitCodes) codes += (codes.empty() ? "" : ",") + std::to_string(c);
    std::printf(
        "  %d worker%s: %7.1f s wall; %lld runs, %lld snapshots (%lld sharing another's SID), "
        "%lld of %d entries complete with a snapshot of their own; entries run twice: %d, runs "
        "overlapping: %d, runs not tied to an entry: %d (exit codes %s)",
        r.workers, r.workers == 1 ? " " : "s", r.seconds, static_cast<long long>(r.runs),
        static_cast<long long>(r.snapshots), static_cast<long long>(r.sharedSids),
        static_cast<long long>(r.distinctLastSids), entries, r.runTwice, r.overlapped,
        r.unattributed, codes.c_str());
    if (r.workers > 1)
        std::printf("; runs of two workers started %.0f ms apart at the nearest",
                    r.closestStartsMs);
    std::printf("\n");
}

bool EachEntryOnce(const WorkerRound& r, int entries) {
    return r.runs == entries && r.snapshots == entries && r.sharedSids == 0 &&
           r.completeEntries == entries && r.distinctLastSids == entries && r.runTwice == 0 &&
           r.overlapped == 0;
}

void Workers(test::PgCluster& cluster, const QString& program, int entries, const QString& logDir) {
    std::printf(
        "1. watch-list workers, %d due entries of the demo shop (5 items each), "
        "the harvest's pauses as they are; load average %s\n",
        entries, LoadAverage().c_str());
    std::fflush(stdout);
    demo::DemoOptions options;
    options.items = 5;
    options.seed = 3;
    demo::DemoMarket market(options);
    market.Start();
    const WorkerRound four = RunWorkers(cluster, market, program, 4, entries, logDir);
    PrintRound(four, entries);
    std::fflush(stdout);
    const WorkerRound one = RunWorkers(cluster, market, program, 1, entries, logDir);
    PrintRound(one, entries);
    const bool once = EachEntryOnce(four, entries) && EachEntryOnce(one, entries);
    std::printf(
        "  four workers / one worker: %.2f (target <= 0.3); every entry run exactly "
        "once, none twice: %s; load average now %s\n",
        four.seconds / one.seconds, once ? "yes" : "NO", LoadAverage().c_str());
    std::fflush(stdout);
}

// ---- 2. posting deal records and reviews -------------------------------------

constexpr int kPostThreads = 30;
constexpr int kRowsPerPage = 20;

std::vector<DealRow> DealPage(int page) {
    std::vector<DealRow> rows(kRowsPerPage);
    for (int r = 0; r < kRowsPerPage; ++r) {
        DealRow& row = rows[static_cast<std::size_t>(r)];
        row.buyer = "买家" + std::to_string(page * kRowsPerPage + r);
        row.credit = "s_red_3.gif";
        row.creditTitle = "3颗心";
        row.userClass = "普通会员";
        row.price = 12.5;
        row.amount = 2;
        row.buyTime = 46000.25 - r * 0.01;
        row.sku = "颜色分类:红色;尺码:XL";
    }
    return rows;
}

std::vector<ReviewRow> ReviewPage(int page) {
    std::vector<ReviewRow> rows(kRowsPerPage);
    for (int r = 0; r < kRowsPerPage; ++r) {
        ReviewRow& row = rows[static_cast<std::size_t>(r)];
        row.text = "质量很好，物流很快，下次还来。";
        row.vipLevel = r % 4;
        row.nick = "评价者" + std::to_string(page * kRowsPerPage + r);
        row.id = std::to_string(900000000LL + page * kRowsPerPage + r);
        row.date = 46000.25 - r * 0.01;
        row.rateSum = 100 + r;
    }
    return rows;
}

// Rows per second of kPostThreads threads each posting `pages` pages, deal
// records and reviews in turn, to `target` (a file path or an address).
// Each thread makes its connection before the clock starts, as a harvest
// thread has its own before the pages come in.
double PostRows(const std::string& target, int pages) {
    Database db(target);
    std::mutex mutex;
    std::condition_variable go;
    int ready = 0;
    bool started = false;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kPostThreads; ++t)
        threads.emplace_back([&, t] {
            SnapshotStore store(db);
            const std::string sid = "20261215103000123", item = std::to_string(5000 + t);
            std::vector<std::vector<DealRow>> deals;
            std::vector<std::vector<ReviewRow>> reviews;
            for (int p = 0; p < pages; ++p) {
                deals.push_back(DealPage(p));
                reviews.push_back(ReviewPage(p));
            }
            Query(db).Open("select count(*) from ShopList");  // this thread's connection
            {
                std::unique_lock lock(mutex);
                ++ready;
                go.notify_all();
                go.wait(lock, [&] { return started; });
            }
            try {
                for (int p = 0; p < pages; ++p) {
                    int stored = 0;
                    if (p % 2 == 0)
                        store.PostDealRecords(sid, item, deals[static_cast<std::size_t>(p)],
                                              stored);
                    else
                        store.PostReviews(sid, item, reviews[static_cast<std::size_t>(p)], stored);
                }
            } catch (const std::exception& e) {
                ++failures;
                std::fprintf(stderr, "posting thread %d: %s\n", t, e.what());
            }
        });
    Clock::time_point start;
    {
        std::unique_lock lock(mutex);
        go.wait(lock, [&] { return ready == kPostThreads; });
        started = true;
        start = Clock::now();
        go.notify_all();
    }
    for (auto& th : threads) th.join();
    const double seconds = Seconds(start);
    if (failures > 0) std::printf("  %d threads failed\n", failures.load());
    Query q(db);
    q.Open("select (select count(*) from BuyerList) + (select count(*) from RateList) as N");
    const std::int64_t stored = q.AsInteger("N");
    const std::int64_t expected = std::int64_t{kPostThreads} * pages * kRowsPerPage;
    if (stored != expected)
        std::printf("  stored %lld rows of %lld\n", static_cast<long long>(stored),
                    static_cast<long long>(expected));
    return expected / seconds;
}

// The server's durability settings for one measurement, set with ALTER
// SYSTEM and a reload (new connections take them).
void SetDurability(test::PgCluster& cluster, bool fsync, bool synchronousCommit) {
    const char* on = "on";
    const char* off = "off";
    cluster.Psql("postgres", std::string("ALTER SYSTEM SET fsync = ") + (fsync ? on : off));
    cluster.Psql("postgres",
                 std::string("ALTER SYSTEM SET full_page_writes = ") + (fsync ? on : off));
    cluster.Psql("postgres", std::string("ALTER SYSTEM SET synchronous_commit = ") +
                                 (synchronousCommit ? on : off));
    cluster.Psql("postgres", "SELECT pg_reload_conf()");
}

void Posting(test::PgCluster& cluster, const QTemporaryDir& dir, int pages) {
    const int rows = kPostThreads * pages * kRowsPerPage;
    std::printf(
        "2. %d threads posting pages of %d deal records or reviews (%d rows in all), "
        "median of 3 rounds, a fresh database each; load average %s\n",
        kPostThreads, kRowsPerPage, rows, LoadAverage().c_str());
    std::fflush(stdout);
    struct Target {
        const char* name;
        bool server, fsync, synchronousCommit;
        std::vector<double> rates;
    };
    std::vector<Target> targets = {
        {"SQLite file (WAL, synchronous=NORMAL)", false, false, false, {}},
        {"server, fsync on, synchronous_commit off (the file's guarantee)", true, true, false, {}},
        {"server, fsync on, synchronous_commit on (the server's default)", true, true, true, {}},
        {"server, fsync off (the test cluster's settings)", true, false, false, {}},
    };
    int fileNumber = 0;
    for (int round = 0; round < 3; ++round)
        for (Target& t : targets) {
            std::string target;
            if (t.server) {
                SetDurability(cluster, t.fsync, t.synchronousCommit);
                target = cluster.NewDatabase();
            } else {
                target = QDir(dir.path())
                             .filePath(QStringLiteral("posts%1.hdb").arg(++fileNumber))
                             .toStdString();
                Database::CreateFile(target);
            }
            t.rates.push_back(PostRows(target, pages));
        }
    SetDurability(cluster, false, false);  // back to the cluster's own settings
    const double file = Median(targets[0].rates);
    for (const Target& t : targets) {
        const double rate = Median(t.rates);
        std::printf("  %-66s %8.0f rows/s", t.name, rate);
        if (t.server) std::printf("  = %.2f x the file (target >= 1)", rate / file);
        std::printf("\n");
    }
    std::printf("  load average now %s (this part's own threads count in it)\n",
                LoadAverage().c_str());
    std::fflush(stdout);
}

// ---- 3. the item list from the server -----------------------------------------

// The bare query through libpq on a connection opened beforehand: every
// field of every row read.
constexpr const char* kBareQuery = "select * from itemlist where sid=$1";
// The store's own query of the item list, for the breakdown.
constexpr const char* kStoreQuery =
    "select sid, ItemID, title, price, BuyerCount, sellcount, SellAmount, Commentcount, pv, "
    "shareCount, FavCount, allow_quantity, UpdateTime, lastSell, lastComment "
    "from ItemList where sid=$1 order by ID";

double BareQuery(PGconn* conn, const char* sql = kBareQuery) {
    const auto start = Clock::now();
    const char* params[] = {kSid.c_str()};
    PGresult* result = PQexecParams(conn, sql, 1, nullptr, params, nullptr, nullptr, 0);
    const double seconds = [&] {
        std::size_t sink = 0;
        if (PQresultStatus(result) == PGRES_TUPLES_OK) {
            const int rows = PQntuples(result), columns = PQnfields(result);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c)
                    sink += std::string(PQgetvalue(result, r, c),
                                        static_cast<std::size_t>(PQgetlength(result, r, c)))
                                .size();
        }
        const double s = Seconds(start);
        if (sink == 0) std::printf("  the bare query read nothing: %s\n", PQerrorMessage(conn));
        return s;
    }();
    PQclear(result);
    return seconds;
}

// The same snapshot in the window on an SQLite file, for comparison: the
// median of five shows after one that warms the caches.
double ShowFromFile(const QTemporaryDir& dir, DateTime now) {
    const QString folder = dir.path() + QStringLiteral("/file/");
    QDir().mkpath(folder);
    const std::string path = (folder + QStringLiteral("vektdb.hdb")).toStdString();
    Database::CreateFile(path);
    {
        Database db(path);
        FillSnapshot(db, now);
    }
    FmMainOptions options;
    options.startUpdateCheck = false;
    StartDatabase opened = OpenStartDatabase(folder, {}, {});
    if (!opened.db) return 0;
    TFmMain window(folder, *opened.db, opened.inUse, HostSettings::Defaults(), options);
    if (!ChooseOnlySnapshot(window)) return 0;
    ShowChosenSnapshot(window);
    std::vector<double> shows;
    for (int round = 0; round < 5; ++round) shows.push_back(ShowChosenSnapshot(window));
    return Median(shows);
}

void ItemList(test::PgCluster& cluster, const QTemporaryDir& dir) {
    std::printf("3. a %d-item snapshot shown from the server in the item list; load average %s\n",
                kItems, LoadAverage().c_str());
    std::fflush(stdout);
    const std::string address = cluster.NewDatabase();
    const DateTime now = NowDateTime();
    {
        Database db(address);
        const auto start = Clock::now();
        FillSnapshot(db, now);
        std::printf("  fixture: %d items written to the server in %.1f s\n", kItems,
                    Seconds(start));
    }
    cluster.Psql(address.substr(address.rfind('/') + 1), "VACUUM ANALYZE");

    FmMainOptions options;
    options.startUpdateCheck = false;
    options.databaseAddress = address;
    StartDatabase opened = OpenStartDatabase(dir.path() + QLatin1Char('/'), {}, address);
    if (!opened.db) return;
    TFmMain window(dir.path() + QLatin1Char('/'), *opened.db, opened.inUse,
                   HostSettings::Defaults(), options);
    if (!ChooseOnlySnapshot(window)) {
        std::printf("  the window does not show the server's snapshot\n");
        return;
    }
    ItemListView* view = window.ItemView();
    auto showSnapshot = [&] { return ShowChosenSnapshot(window); };

    PGconn* conn = PQconnectdb(address.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::printf("  no libpq connection: %s\n", PQerrorMessage(conn));
        PQfinish(conn);
        return;
    }
    // The first of each warms the caches; then the medians of five rounds in turns.
    BareQuery(conn);
    showSnapshot();
    std::vector<double> bares, shows;
    for (int round = 0; round < 5; ++round) {
        bares.push_back(BareQuery(conn));
        shows.push_back(showSnapshot());
    }
    // Where the time goes: the store's query through libpq, and the store's
    // read of the items alone (the query and the rows turned into items).
    std::vector<double> storeQueries, storeReads;
    for (int round = 0; round < 5; ++round) {
        storeQueries.push_back(BareQuery(conn, kStoreQuery));
        const auto start = Clock::now();
        const std::size_t items = SnapshotStore(window.Db()).ItemsOfSnapshot(kSid).size();
        storeReads.push_back(Seconds(start));
        if (items != kItems) std::printf("  the store read %zu items\n", items);
    }
    PQfinish(conn);
    const double bare = Median(bares), show = Median(shows);
    std::printf("  bare query through libpq, every field read: %7.3f s (median of 5)\n", bare);
    std::printf(
        "  chosen in the tree, shown in the item list (store read, model fill, sort, "
        "first item's details): "
        "%7.3f s, %d rows (median of 5)\n",
        show, view->Model()->rowCount());
    std::printf("  shown / bare query: %.2f (target <= 2.5); load average now %s\n", show / bare,
                LoadAverage().c_str());
    std::printf(
        "  where the time goes: the store's query (15 columns, in stored order) through "
        "libpq %.3f s; the store's read of the items %.3f s; the rest (model fill, sort, "
        "details) %.3f s (medians of 5)\n",
        Median(storeQueries), Median(storeReads), show - Median(storeReads));
    const double file = ShowFromFile(dir, now);
    std::printf(
        "  the same snapshot shown from the SQLite file, for comparison: %.3f s (median "
        "of 5) = %.2f x the bare server query; the server's show is %.2f x the file's\n",
        file, file / bare, show / file);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("VEKT_DATABASE_URL");  // every database here is named where it is opened
    // The desktop program's allocator settings, as its start sets them (the
    // item list of part 3 is the desktop's; the posting threads of part 2
    // are the same for the file and the server).
    vekt::KeepFreedMemoryForReuse();
    QApplication app(argc, argv);
    // 200 pages a thread: long enough that each server session's first
    // statements (preparing them, reading the tables' catalog entries) weigh
    // as little as in a harvest that posts pages for minutes.
    int entries = 40, pages = 200;
    std::set<int> parts;
    bool keepLogs = false;
    QString program;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--keep-logs")
            keepLogs = true;
        else if (arg == "--part" && i + 1 < argc)
            parts.insert(std::atoi(argv[++i]));
        else if (arg == "--entries" && i + 1 < argc)
            entries = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--pages" && i + 1 < argc)
            pages = std::max(2, std::atoi(argv[++i]));
        else
            program = QString::fromLocal8Bit(argv[i]);
    }
    if (program.isEmpty())
        program =
            QCoreApplication::applicationDirPath() + QStringLiteral("/../src/cli/vekt-harvest");

    std::printf("bench_server: %d cores, load average %s\n", std::thread::hardware_concurrency(),
                LoadAverage().c_str());
    std::fflush(stdout);
    test::PgCluster& cluster = test::PgCluster::Shared();
    QTemporaryDir dir;
    dir.setAutoRemove(!keepLogs);
    std::printf("worker logs in %s (%s)\n", qPrintable(dir.path()),
                keepLogs ? "kept" : "removed at the end; --keep-logs keeps them");
    if (parts.empty()) parts = {1, 2, 3};
    if (parts.count(1)) Workers(cluster, program, entries, dir.path());
    if (parts.count(2)) Posting(cluster, dir, pages);
    if (parts.count(3)) ItemList(cluster, dir);
    return 0;
}
