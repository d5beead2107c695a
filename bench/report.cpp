// The comparison and the histories on large databases:
//  - the diff of two 20,000-item snapshots whose newer one holds 1,000,000
//    deal records, beside a bare SELECT of both snapshots' items;
//  - the seller's trend and one item's trend over 365 snapshots of 2,000 items;
//  - `vekt-report diff --format json` of the pair as a program: time and memory;
//  - the analyses: best sellers of the newer 20,000-item snapshot; the morning
//    overview of 20 sellers with daily snapshots of 2,000 items, beside the
//    bare SELECT of the 40 latest snapshots' items; price effects of one
//    seller over a year of daily snapshots and ItemSales days; the owner's
//    weekly report of the 20 sellers (one watch group), as .xlsx and as .html.
// Usage: bench_report [--keep] [--days N] [PATH-TO-vekt-report]
// --days N gives the 19 other sellers of the overview N daily snapshots each
// instead of 365 (the full file is about 4 GB); the seller of the price
// effects always has the whole year. The overview reads only each seller's
// two newest snapshots and the list of all of them, so the smaller file
// changes only that list, whose time is printed apart.
// With --keep the two databases stay in /tmp and a later run with --keep
// reuses them, which saves most of a run when profiling.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include "export/WeeklyExport.h"
#include "report/BestSellers.h"
#include "report/History.h"
#include "report/Overview.h"
#include "report/PriceEffects.h"
#include "report/SnapshotDiff.h"
#include "store/Database.h"
#include "store/Query.h"
#include "store/ReportStore.h"
#include "store/RowReader.h"
#include "store/SnapshotStore.h"

#ifdef VEKT_BENCH_WINDOW
#include <QApplication>

#include "views/DiffModel.h"
#include "views/FmShopParse.h"
#include "views/TrendWindow.h"
#endif

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDiffItems = 20000;
constexpr int kDealRecords = 1000000;
constexpr int kHistorySnapshots = 365;
constexpr int kHistoryItems = 2000;

constexpr int kSellers = 20;
constexpr int kYear = 365;
bool keepDatabases = false;
int otherSellerDays = kYear;

std::string TempPath(const char* name) {
    if (keepDatabases) return std::string("/tmp/vekt-bench-report-") + name + ".hdb";
    return "/tmp/vekt-bench-" + std::to_string(::getpid()) + "-" + name + ".hdb";
}

bool Exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

void RemoveDatabase(const std::string& path) {
    if (keepDatabases) return;
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
}

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Best of a few runs (the first one warms the page cache): wall-clock time,
// and the CPU time of this process, which a busy machine inflates less.
struct Timing {
    double wall = 1e9, cpu = 1e9;
};

template <typename F>
Timing BestOf(int runs, F f) {
    Timing best;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const double cpu = CpuSeconds();
        f();
        best.wall = std::min(best.wall, Seconds(start));
        best.cpu = std::min(best.cpu, CpuSeconds() - cpu);
    }
    return best;
}

#ifdef VEKT_BENCH_WINDOW
// "开始对比" in the comparison window, as the user clicks it: the diff
// computed, put into the list's model, the columns fitted and the window
// painted. The window is opened once, as the user opens it, before timing.
void PrintShownInWindow(vekt::Database& db) {
    vekt::TShop newer;
    for (const vekt::TShop& shop : vekt::SnapshotStore(db).ListSnapshots())
        if (shop.Sid == "NEW") newer = shop;
    vekt::TFmShopParse window(db);
    window.SetComparison(newer, "OLD", QString());
    window.resize(1200, 800);
    window.show();
    QApplication::processEvents();
    const Timing shown = BestOf(3, [&] {
        window.StartCompare();
        window.repaint();
        QApplication::processEvents();
    });
    std::printf(
        "  computed and shown in the comparison window: %.3f s wall, %.3f s CPU "
        "(target < 0.3 s), %d rows listed\n",
        shown.wall, shown.cpu, window.Model()->rowCount());
}

// The "趋势" window drawn for the seller, and for one item, as it opens.
void PrintTrendWindow(vekt::Database& db) {
    vekt::TrendWindow window(db);
    window.resize(1000, 700);
    window.show();
    QApplication::processEvents();
    const Timing seller = BestOf(3, [&] {
        window.ShowSeller("卖家");
        window.repaint();
        QApplication::processEvents();
    });
    const Timing item = BestOf(3, [&] {
        window.ShowItem("卖家", "600000001234", QStringLiteral("宝贝 1234"));
        window.repaint();
        QApplication::processEvents();
    });
    std::printf(
        "  drawn in the trend window: the seller's %.3f s wall, %.3f s CPU; one item's "
        "%.4f s wall, %.4f s CPU\n",
        seller.wall, seller.cpu, item.wall, item.cpu);
}
#endif

double LoadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

void Exec(vekt::Database& db, const std::string& sql, const std::vector<vekt::Value>& p = {}) {
    vekt::Query q(db);
    q.ExecSQL(sql, p);
}

// n items of snapshot `sid`: item ids 600000000000 + i, prices moving with `shift`.
void AddItems(vekt::Database& db, const std::string& sid, int n, int shift, int skipEvery) {
    Exec(db,
         "insert into ItemList (sid, ItemID, title, price, BuyerCount, sellcount, SellAmount, "
         "Commentcount, pv, shareCount, FavCount, allow_quantity, UpdateTime, lastSell, "
         "lastComment) "
         "with recursive k(i) as (select 0 union all select i+1 from k where i+1<?2) "
         "select ?1, cast(600000000000+i as text), '宝贝 ' || i || ' 【包邮】\"限量\"', "
         "9.9+((i*7+?3)%500), 50, (i*13+?3)%3000, ((i*13+?3)%3000)*(9.9+((i*7+?3)%500)), "
         "i%400, i*3, i%50, i%900, 10000-((i+?3)%9000), '2026-12-16 09:00:00.000', "
         "'2026-12-16 08:00:00.000', '2026-12-15 08:00:00.000' from k "
         "where ?4=0 or i%?4<>0",
         {sid, std::int64_t{n}, std::int64_t{shift}, std::int64_t{skipEvery}});
}

void AddShop(vekt::Database& db, const std::string& sid, const std::string& added) {
    Exec(db, "insert into ShopList (SID, WWName, ShopURL, ItemCount, AddTime) values (?,?,?,0,?)",
         {sid, std::string("卖家"), std::string("http://shop1.taobao.localhost/"), added});
}

void BuildDiffDatabase(const std::string& path) {
    vekt::Database::CreateFile(path);
    vekt::Database db(path);
    Exec(db, "begin");
    AddShop(db, "OLD", "2026-12-13 09:00:00.000");
    AddShop(db, "NEW", "2026-12-16 09:00:00.000");
    AddItems(db, "OLD", kDiffItems, 0, 97);  // some items new in the newer one
    AddItems(db, "NEW", kDiffItems, 1, 89);  // some taken down
    Exec(db, "insert into RunInfo (SID, Status, MaxBuyers) values ('NEW', 'complete', 300)");
    // 50 records an item, newest first, one every 1.2 days back from the newer
    // harvest: about three of each item's records fall after the older one.
    Exec(db,
         "insert into BuyerList (sid, itemid, Buyer, usertype, price, amount, buytime, sku, "
         "sellamount, AddTime) "
         "with recursive k(i) as (select 0 union all select i+1 from k where i+1<?1) "
         "select 'NEW', cast(600000000000+i/50 as text), 'b**' || (i%10), 1, 19.9, 1+i%3, "
         "strftime('%Y-%m-%d %H:%M:%f', '2026-12-16 08:00:00', '-' || ((i%50)*1.2+(i/50)%7*0.01) "
         "|| ' days'), '颜色分类：黑色', 19.9*(1+i%3), '2026-12-16 09:00:00.000' from k",
         {std::int64_t{kDealRecords}});
    Exec(db, "commit");
}

void BuildHistoryDatabase(const std::string& path) {
    vekt::Database::CreateFile(path);
    vekt::Database db(path);
    Exec(db, "begin");
    for (int s = 0; s < kHistorySnapshots; ++s) {
        char sid[32], added[40];
        std::snprintf(sid, sizeof sid, "2026%05d", s);
        const int day = s % 28 + 1, month = s / 28 % 12 + 1;
        std::snprintf(added, sizeof added, "%04d-%02d-%02d 09:00:00.000", 2025 + s / 336, month,
                      day);
        AddShop(db, sid, added);
        AddItems(db, sid, kHistoryItems, s, 0);
    }
    Exec(db, "commit");
}

// Seller `s`'s `days` daily snapshots from 2026-01-01 (SIDs "S<s>-<ddd>"),
// each of 2,000 items whose price moves every 60 days (item by item, so about
// 33 items change between two days), complete runs, and three deal records
// an item in the newest snapshot after the one before.
void AddSeller(vekt::Database& db, int s, int days) {
    const std::string nick = "卖家" + std::to_string(s);
    const std::vector<vekt::Value> p{std::int64_t{s}, nick, std::int64_t{days},
                                     std::int64_t{kHistoryItems}};
    Exec(db,
         "insert into ShopList (SID, WWName, ShopURL, ItemCount, AddTime) "
         "with recursive k(d) as (select 0 union all select d+1 from k where d+1<?3) "
         "select 'S'||?1||'-'||printf('%03d',d), ?2, 'http://shop'||?1||'.taobao.localhost/', "
         "0, date('2026-01-01','+'||d||' days')||' 09:00:00.000' from k",
         {p[0], p[1], p[2]});
    Exec(db,
         "insert into RunInfo (SID, Status, ItemsListed, ItemsRead, ItemsFailed, ItemsBlocked, "
         "ItemsStopped, MaxBuyers, ItemsDistinct, EndedAt) "
         "select SID, 'complete', ?4, ?4, 0, 0, 0, 0, ?4, AddTime from ShopList where WWName=?2",
         p);
    Exec(db,
         "insert into ItemList (sid, ItemID, title, price, BuyerCount, sellcount, SellAmount, "
         "Commentcount, pv, shareCount, FavCount, allow_quantity, UpdateTime, lastSell, "
         "lastComment) "
         "with recursive k(d) as (select 0 union all select d+1 from k where d+1<?3), "
         "j(i) as (select 0 union all select i+1 from j where i+1<?4) "
         "select 'S'||?1||'-'||printf('%03d',d), cast(600000000000+i as text), "
         "'宝贝 ' || i || ' 【包邮】', 9.9+((i*7+(d+i)/60)%500), 3, (i*13+d)%3000, "
         "((i*13+d)%3000)*(9.9+((i*7+(d+i)/60)%500)), i%400, i*3, i%50, i%900, "
         "case when i%501=0 and d=?3-1 then 0 else 10000-((i+d)%9000) end, "
         "'2026-12-16 09:00:00.000', '2026-12-16 08:00:00.000', '2026-12-15 08:00:00.000' "
         "from k, j",
         p);
    Exec(db,
         "insert into BuyerList (sid, itemid, Buyer, usertype, price, amount, buytime, sku, "
         "sellamount, AddTime) "
         "with recursive j(i) as (select 0 union all select i+1 from j where i+1<?4*3) "
         "select 'S'||?1||'-'||printf('%03d',?3-1), cast(600000000000+i/3 as text), 'b**1', 1, "
         "19.9, 1+i%2, date('2026-01-01','+'||(?3-2)||' days')||' 1'||(i%3)||':00:00.000', "
         "'颜色分类：黑色', 19.9*(1+i%2), '2026-12-16 09:00:00.000' from j",
         p);
}

// A year of ItemSales days of seller 0: every item and day, complete, from
// the next day's snapshot.
void AddSalesDays(vekt::Database& db) {
    Exec(db,
         "insert into ItemSales (Seller, ItemID, Day, Units, Amount, Records, SID, Complete) "
         "with recursive k(d) as (select 0 union all select d+1 from k where d+1<?1-1), "
         "j(i) as (select 0 union all select i+1 from j where i+1<?2) "
         "select '卖家0', cast(600000000000+i as text), date('2026-01-01','+'||d||' days'), "
         "(i+d)%5, ((i+d)%5)*19.9, 1, 'S0-'||printf('%03d',d+1), 1 from k, j",
         {std::int64_t{kYear}, std::int64_t{kHistoryItems}});
}

void BuildAnalysisDatabase(const std::string& path) {
    vekt::Database::CreateFile(path);
    vekt::Database db(path);
    Exec(db, "begin");
    for (int s = 0; s < kSellers; ++s) AddSeller(db, s, s == 0 ? kYear : otherSellerDays);
    AddSalesDays(db);
    Exec(db, "commit");
}

// Best sellers of the newer 20,000-item snapshot (the older one is its previous).
void PrintBestSellers(vekt::Database& db) {
    vekt::ReportStore store(db);
    std::optional<vekt::BestSellerList> list;
    const Timing best = BestOf(3, [&] { list = vekt::BestSellers(store, "NEW"); });
    std::printf(
        "best sellers of a %d-item snapshot: %.3f s wall, %.3f s CPU (target < 0.1 s); "
        "top10_share %.2f%%, %zu rows\n",
        kDiffItems, best.wall, best.cpu, list && list->top10Share ? *list->top10Share : -1.0,
        list ? list->rows.size() : 0);
}

// The weekly report of the 20 sellers, put in one watch group, in both forms.
void PrintWeekly(const std::string& path) {
    {
        vekt::Database db(path);
        bool grouped = false;
        {
            vekt::RowReader r(db,
                              "select count(*) from pragma_table_info('WatchList') where "
                              "name='GroupName'");
            grouped = r.Next() && r.Integer(0) > 0;
        }
        if (!grouped) Exec(db, "alter table WatchList add column GroupName TEXT");
        Exec(db, "delete from WatchList where GroupName='竞品'");
        Exec(db,
             "insert into WatchList (ShopURL, Seller, GroupName, Enabled) select min(ShopURL), "
             "WWName, '竞品', 1 from ShopList group by WWName");
    }
    // A connection of its own: a connection keeps the columns it saw first.
    vekt::Database db(path);
    vekt::MapFileForReads(db);
    vekt::ReportStore fresh(db);
    const auto selection = vekt::WeeklySelection::Group("竞品");
    std::size_t sellers = 0;
    Timing forms[2];
    const vekt::WeeklyFormat kinds[2] = {vekt::WeeklyFormat::Xlsx, vekt::WeeklyFormat::Html};
    for (int k = 0; k < 2; ++k) {
        const std::string out = "/tmp/vekt-bench-" + std::to_string(::getpid()) + "-weekly." +
                                vekt::WeeklyFormatName(kinds[k]);
        forms[k] = BestOf(3, [&] {
            sellers = vekt::WriteWeeklyReport(fresh, selection, 8, kinds[k], out).sellers.size();
        });
        ::unlink(out.c_str());
    }
    std::printf(
        "weekly report of %zu sellers, 8 weeks: .xlsx %.3f s wall, %.3f s CPU; .html %.3f s "
        "wall, %.3f s CPU (target < 2 s each)\n",
        sellers, forms[0].wall, forms[0].cpu, forms[1].wall, forms[1].cpu);
}

void PrintAnalyses(const std::string& path) {
    vekt::Database db(path);
    vekt::MapFileForReads(db);
    vekt::ReportStore store(db);
    // The bare SELECT: every column of the 40 latest snapshots' rows stepped through.
    std::vector<vekt::Value> latest;
    {
        vekt::RowReader r(db,
                          "select max(SID) from ShopList group by WWName union all "
                          "select max(SID) from ShopList where SID not in "
                          "(select max(SID) from ShopList group by WWName) group by WWName");
        while (r.Next()) latest.push_back(r.Text(0));
    }
    std::size_t rows = 0;
    const Timing bare = BestOf(3, [&] {
        rows = 0;
        for (const vekt::Value& sid : latest) {
            vekt::RowReader q(db, "select * from ItemList where sid=?", {sid});
            std::size_t nulls = 0;
            while (q.Next()) {
                for (int c = 0; c < q.Columns(); ++c) nulls += q.IsNull(c);
                ++rows;
            }
            if (nulls == 1) std::printf("(one null)\n");
        }
    });
    vekt::Overview overview;
    const Timing computed = BestOf(3, [&] { overview = vekt::MorningOverview(store); });
    const Timing listed = BestOf(3, [&] { store.Snapshots(std::nullopt); });
    std::printf(
        "overview of %zu sellers: %.3f s wall, %.3f s CPU (target < 0.3 s); bare SELECT of "
        "the %zu latest snapshots' items (%zu rows): %.3f s wall, %.3f s CPU\n",
        overview.rows.size(), computed.wall, computed.cpu, latest.size(), rows, bare.wall,
        bare.cpu);
    const double listPerSnapshot =
        listed.wall / (kYear + (kSellers - 1) * static_cast<double>(otherSellerDays));
    std::printf(
        "  of which the list of all %d snapshots %.3f s; at 20 x 365 snapshots the list "
        "would take about %.3f s, the overview about %.3f s\n",
        kYear + (kSellers - 1) * otherSellerDays, listed.wall, listPerSnapshot * kSellers * kYear,
        computed.wall + listPerSnapshot * (kSellers * kYear - kYear -
                                           (kSellers - 1) * static_cast<double>(otherSellerDays)));
    std::printf(
        "  totals: %lld items, %lld price up, %lld down, %lld sold out, %lld units between\n",
        static_cast<long long>(overview.totals.items),
        static_cast<long long>(overview.totals.priceUp),
        static_cast<long long>(overview.totals.priceDown),
        static_cast<long long>(overview.totals.soldOut),
        static_cast<long long>(overview.totals.unitsBetween));
    std::vector<vekt::PriceEffectRow> effects;
    const Timing price =
        BestOf(3, [&] { effects = vekt::PriceEffects(store, "卖家0", std::nullopt, 7); });
    std::size_t enough = 0;
    for (const auto& e : effects) enough += e.enoughData;
    std::printf(
        "price effects of one seller over %d daily snapshots: %.3f s wall, %.3f s CPU (target "
        "< 0.3 s); %zu changes, %zu with enough data\n",
        kYear, price.wall, price.cpu, effects.size(), enough);
    const Timing one = BestOf(
        3, [&] { effects = vekt::PriceEffects(store, "卖家0", std::string("600000001234"), 7); });
    std::printf("  of one item: %.4f s wall, %zu changes\n", one.wall, effects.size());
}

long RunProgram(const std::string& program, const std::vector<std::string>& args, double& seconds,
                double& cpu) {
    std::fflush(stdout);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        freopen("/dev/null", "w", stdout);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    seconds = Seconds(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return usage.ru_maxrss;  // KiB
}

}  // namespace

int main(int argc, char** argv) {
#ifdef VEKT_BENCH_WINDOW
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#endif
    int arg = 1;
    for (; arg < argc; ++arg) {
        const std::string a = argv[arg];
        if (a == "--keep") {
            keepDatabases = true;
        } else if (a == "--days" && arg + 1 < argc) {
            otherSellerDays = std::clamp(std::atoi(argv[++arg]), 2, kYear);
        } else {
            break;
        }
    }
    std::string program = arg < argc ? argv[arg] : std::string();
    if (program.empty()) {
        std::string self = argv[0];
        program = self.substr(0, self.rfind('/') + 1) + "../src/cli/vekt-report";
    }

    std::printf("load average at start: %.1f on %ld processors\n", LoadAverage(),
                sysconf(_SC_NPROCESSORS_ONLN));
    const std::string diffPath = TempPath("diff");
    auto start = Clock::now();
    if (!Exists(diffPath)) BuildDiffDatabase(diffPath);
    std::printf("built: 2 x %d items, %d deal records in the newer (%.1f s)\n", kDiffItems,
                kDealRecords, Seconds(start));
    {
        // The desktop program's connection: read-write, the file mapped.
        vekt::Database db(diffPath);
        vekt::MapFileForReads(db);
        vekt::ReportStore store(db);
        std::size_t rows = 0;
        // Bare: every column of every row stepped through, nothing kept.
        const Timing bare = BestOf(3, [&] {
            vekt::RowReader q(db, "select * from ItemList where sid=? or sid=?",
                              {std::string("OLD"), std::string("NEW")});
            rows = 0;
            std::size_t nulls = 0;
            while (q.Next()) {
                for (int c = 0; c < q.Columns(); ++c) nulls += q.IsNull(c);
                ++rows;
            }
            if (nulls == rows * static_cast<std::size_t>(q.Columns())) std::printf("(all null)\n");
        });
        vekt::SnapshotDiff diff;
        // As the window does it: the previous result is let go first, and the
        // new one is moved in (a copy of 20,000 rows is no part of it).
        const Timing compare = BestOf(3, [&] {
            diff = {};
            diff = std::move(*vekt::DiffSnapshots(store, "OLD", "NEW").diff);
        });
        std::printf(
            "diff of two %d-item snapshots: %.3f s wall, %.3f s CPU (target < 0.3 s); "
            "bare SELECT of both snapshots' items (%zu rows): %.3f s wall, %.3f s CPU\n",
            kDiffItems, compare.wall, compare.cpu, rows, bare.wall, bare.cpu);
        const Timing items = BestOf(3, [&] { store.Items("OLD"), store.Items("NEW"); });
        // As the comparison asks for it: the newer run read at most 300 records an item.
        const Timing deals =
            BestOf(3, [&] { store.DealsAround("NEW", "2026-12-13 09:00:00.000", 300); });
        std::printf(
            "  of which (CPU): both snapshots' items through the store %.3f s, the deal "
            "records split at the older harvest %.3f s\n",
            items.cpu, deals.cpu);
        std::printf(
            "  rows %zu: new %lld, removed %lld, price up %lld, down %lld, units between "
            "%lld (%s)\n",
            diff.rows.size(), static_cast<long long>(diff.summary.newItems),
            static_cast<long long>(diff.summary.removedItems),
            static_cast<long long>(diff.summary.priceUp),
            static_cast<long long>(diff.summary.priceDown),
            static_cast<long long>(diff.summary.unitsBetween),
            diff.summary.betweenComplete ? "exact" : "lower bound");
        diff = {};
        PrintBestSellers(db);
#ifdef VEKT_BENCH_WINDOW
        PrintShownInWindow(db);
#else
        std::printf("  (a build without the desktop program: the window is not measured)\n");
#endif
    }
    double seconds = 0, cpu = 0;
    const long kib = RunProgram(
        program, {"--db", diffPath, "diff", "OLD", "NEW", "--format", "json"}, seconds, cpu);
    if (kib < 0)
        std::printf("vekt-report diff --format json: failed to run %s\n", program.c_str());
    else
        std::printf(
            "vekt-report diff --format json: %.3f s wall, %.3f s CPU (target < 1 s), "
            "peak memory %.1f MB (target < 150 MB)\n",
            seconds, cpu, kib / 1024.0);
    RemoveDatabase(diffPath);

    const std::string historyPath = TempPath("history");
    start = Clock::now();
    if (!Exists(historyPath)) BuildHistoryDatabase(historyPath);
    std::printf("built: %d snapshots of %d items (%.1f s)\n", kHistorySnapshots, kHistoryItems,
                Seconds(start));
    {
        vekt::Database db(historyPath);
        vekt::MapFileForReads(db);
        vekt::ReportStore store(db);
        std::size_t points = 0;
        const Timing shop = BestOf(3, [&] { points = vekt::SellerHistory(store, "卖家").size(); });
        std::printf("seller trend over %zu snapshots: %.3f s wall, %.3f s CPU (target < 0.3 s)\n",
                    points, shop.wall, shop.cpu);
        const Timing item =
            BestOf(3, [&] { points = vekt::ItemHistory(store, "卖家", "600000001234").size(); });
        std::printf(
            "one item's trend over %zu snapshots: %.4f s wall, %.4f s CPU (target < 0.05 s)\n",
            points, item.wall, item.cpu);
#ifdef VEKT_BENCH_WINDOW
        PrintTrendWindow(db);
#endif
    }
    RemoveDatabase(historyPath);

    const std::string analysisPath =
        TempPath(("analysis-" + std::to_string(otherSellerDays)).c_str());
    start = Clock::now();
    if (!Exists(analysisPath)) BuildAnalysisDatabase(analysisPath);
    std::printf(
        "built: %d sellers, one with %d daily snapshots of %d items and a year of ItemSales "
        "days, %d with %d (%.1f s)\n",
        kSellers, kYear, kHistoryItems, kSellers - 1, otherSellerDays, Seconds(start));
    PrintAnalyses(analysisPath);
    PrintWeekly(analysisPath);
    RemoveDatabase(analysisPath);
    return 0;
}
