// Thinning old deal records and reviews on the PostgreSQL server, side by side
// in one run on a private cluster (tests/support/PgCluster): BuyerList and
// RateList as one table each, as the store made them before partitioning,
// against partitioned by month.
//  1. an agency's database: SHOPS shops x DAYS daily snapshots of ITEMS items,
//     each item with the deal records and reviews of a real demo harvest (the
//     same rows again every day, as a daily harvest stores them); the fill's
//     rows per second and the tables' size;
//  2. what partitioning costs the readers and writers: the diff of two
//     snapshots, a seller's and an item's history, an item's deal records and
//     reviews; the harvest's pages of 20 rows from 30 threads; the import's
//     inserts in one transaction (and the real import into the months);
//  3. thinning to KEEP days: DELETE then VACUUM (and VACUUM FULL, which holds
//     the tables locked throughout) against dropping whole months
//     (SnapshotStore::RemoveDetailsBefore): time, and the size before and
//     after; then the next day's thinning;
//  4. the unpartitioned database converted on open: time and rows per second.
// Every figure is printed with a linear estimate for the agency's year: 300
// shops x 365 days x 500 items. The cluster runs without fsync, and the
// data here fits in memory where a year would not: the estimates are a floor.
// Usage: bench_partition [--shops N] [--days N] [--items N] [--keep DAYS]
//                        [PATH-TO-vekt-harvest]
#include <stdlib.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "demo/DemoMarket.h"
#include "net/HostSettings.h"
#include "report/History.h"
#include "report/SnapshotDiff.h"
#include "store/Database.h"
#include "store/DateTime.h"
#include "store/FileImport.h"
#include "store/Query.h"
#include "store/ReportStore.h"
#include "store/SchemaText.h"
#include "store/ServerConnection.h"
#include "store/ServerSql.h"
#include "store/SnapshotStore.h"
#include "support/PgCluster.h"

using namespace vekt;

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

struct Options {
    int shops = 300, days = 60, items = 20, keep = 30;
    QString harvester;
};

// The agency's year against this run: how much more a day holds (300 shops
// of 500 items), and how much more the whole database.
double DayFactor(const Options& o) {
    return (300.0 * 500) / (double(o.shops) * o.items);
}
double YearFactor(const Options& o) {
    return DayFactor(o) * 365 / o.days;
}
// The year thinned to 90 days.
constexpr int kYearCutDays = 365 - 90, kYearKeep = 90;

// The first day of the synthetic database: the cut of KEEP days falls in
// the middle of a month, as it mostly does.
constexpr const char* kFirstDay = "2026-11-10 08:30:00";

std::int64_t Integer(ServerConnection& c, const std::string& sql,
                     const std::vector<Value>& params = {}) {
    ServerResult r = c.Run(sql, params);
    const Value v = r.Rows() > 0 ? r.At(0, 0) : Value();
    return Query::ToInteger(v);
}

// Heap, indexes and toast of both detail tables and all their partitions.
std::int64_t DetailBytes(ServerConnection& c) {
    return Integer(c,
                   "select sum(pg_total_relation_size(oid)) from pg_class where oid in "
                   "('buyerlist'::regclass, 'ratelist'::regclass) or oid in (select inhrelid "
                   "from pg_inherits where inhparent in ('buyerlist'::regclass, "
                   "'ratelist'::regclass))");
}

std::string Size(double bytes) {
    char text[32];
    if (bytes >= 1e12)
        std::snprintf(text, sizeof text, "%.2f TB", bytes / 1e12);
    else if (bytes >= 1e9)
        std::snprintf(text, sizeof text, "%.2f GB", bytes / 1e9);
    else
        std::snprintf(text, sizeof text, "%.0f MB", bytes / 1e6);
    return text;
}

std::string Time(double seconds) {
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%.1f h", seconds / 3600);
    else if (seconds >= 60)
        std::snprintf(text, sizeof text, "%.1f min", seconds / 60);
    else if (seconds >= 1)
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    else
        std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
    return text;
}

std::string Rate(double perSecond) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f k rows/s", perSecond / 1e3);
    return text;
}

// One line of the table: the figure, the unpartitioned and the monthly column.
void Line(const std::string& figure, const std::string& plain, const std::string& months,
          const std::string& note = "") {
    std::printf("  %-44s %-18s %-18s %s\n", figure.c_str(), plain.c_str(), months.c_str(),
                note.c_str());
    std::fflush(stdout);
}

// ---- the base harvest ------------------------------------------------------

QProcessEnvironment MarketEnvironment(const demo::DemoMarket& market) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("VEKT_DATABASE_URL"));
    const HostSettings h = market.Hosts();
    for (const HostVariable& v : HostVariables())
        if (v.address) env.insert(QString::fromLatin1(v.name), QString::fromStdString(h.*v.field));
    return env;
}

// One snapshot of the demo shop with `items` items, harvested as a user does.
std::string HarvestBase(const Options& o, const QTemporaryDir& dir) {
    const std::string path = QDir(dir.path()).filePath("base.hdb").toStdString();
    Database::CreateFile(path);
    demo::DemoOptions options;
    options.items = o.items;
    options.seed = 27;
    demo::DemoMarket market(options);
    market.Start();
    QProcess harvest;
    harvest.setProcessEnvironment(MarketEnvironment(market));
    harvest.start(o.harvester, {"--db", QString::fromStdString(path),
                                QString::fromStdString(market.ShopAddress())});
    if (!harvest.waitForFinished(600000) || harvest.exitCode() != 0) {
        std::fprintf(stderr, "the base harvest failed: %s\n",
                     harvest.readAllStandardError().constData());
        std::exit(1);
    }
    return path;
}

// ---- the two layouts --------------------------------------------------------

struct Layout {
    std::string name, address;
    std::unique_ptr<ServerConnection> c;
    std::unique_ptr<Database> db;  // the months only: the store writes there
};

// Copies the base snapshot's rows into `table` of the server (a table of the
// same columns as `like`), all columns as the file holds them.
void Stage(Database& file, ServerConnection& c, const std::string& table, const std::string& like,
           const std::string& select) {
    c.RunScript("create unlogged table " + table + " (like " + like + ")");
    Query q(file);
    q.Open(select);
    const std::size_t width = q.ColumnNames().size();
    const std::size_t perInsert = 30000 / width;
    for (int first = 0; first < q.RecordCount(); first += static_cast<int>(perInsert)) {
        std::string sql = "insert into " + table + " values ";
        std::vector<Value> params;
        const int last = std::min(q.RecordCount(), first + static_cast<int>(perInsert));
        for (int r = first; r < last; ++r) {
            sql += r == first ? "(" : ",(";
            for (std::size_t col = 0; col < width; ++col) {
                params.push_back(q.FieldAt(r, static_cast<int>(col)));
                sql += (col ? ",$" : "$") + std::to_string(params.size());
            }
            sql += ")";
        }
        c.Run(sql, params);
    }
}

// The SID and AddTime of shop s on day d (SQL, from $1 = first day, $2 = d).
constexpr const char* kMoment = "($1::timestamp + make_interval(days => $2::int, secs => s))";

std::string SidSql() {
    return std::string("to_char(") + kMoment + ", 'YYYYMMDDHH24MISS') || '000'";
}
std::string TimeSql() {
    return std::string("to_char(") + kMoment + ", 'YYYY-MM-DD HH24:MI:SS.MS')";
}
// A stored date-time moved on by d days.
std::string Shifted(const std::string& column) {
    return "case when " + column + " ~ '^[0-9]{4}-' then to_char(" + column +
           "::timestamp + make_interval(days => $2::int), 'YYYY-MM-DD HH24:MI:SS.MS') else " +
           column + " end";
}

// The snapshots of one day, every shop's, in the order a day of harvests
// stores them.
void FillDay(ServerConnection& c, int shops, int day) {
    const std::vector<Value> params{Value(std::string(kFirstDay)), Value(std::int64_t{day}),
                                    Value(std::int64_t{shops})};
    const std::string shopSeries = " from generate_series(1, $3::int) s";
    c.Run(
        "insert into shoplist (sid, ownerid, shopurl, wwname, itemcount, addtime, readtype) "
        "select " +
            SidSql() + ", 'owner' || s, 'http://shop' || s || '.taobao.com/', '店铺' || s, " +
            "(select count(*) from base_item), " + TimeSql() + ", 0" + shopSeries,
        params);
    c.Run(
        "insert into runinfo (sid, status, itemslisted, itemsread, itemsfailed, itemsblocked, "
        "itemsstopped, startedat, endedat, threads, maxbuyers, maxreviews, note, owner) "
        "select " +
            SidSql() + ", 'complete', n, n, 0, 0, 0, " + TimeSql() + ", " + TimeSql() +
            ", 3, 0, 0, '', '' from (select count(*) n from base_item) k, "
            "generate_series(1, $3::int) s",
        params);
    c.Run(
        "insert into itemlist (sid, itemid, title, price, buyercount, sellcount, sellamount, "
        "commentcount, pv, sharecount, favcount, allow_quantity, updatetime, lastsell, "
        "lastcomment) select " +
            SidSql() +
            ", s || '-' || i.itemid, i.title, round((i.price * (1 + (($2::int + s) % 5) * "
            "0.01))::numeric, 2), i.buyercount, i.sellcount, i.sellamount, i.commentcount, "
            "i.pv, i.sharecount, i.favcount, i.allow_quantity, " +
            TimeSql() + ", " + Shifted("i.lastsell") + ", " + Shifted("i.lastcomment") +
            shopSeries + ", base_item i order by 1, i.id",
        params);
    c.Run(
        "insert into buyerlist (sid, itemid, buyer, usertype, buyer_credit, buyer_credit_str, "
        "userclass, price, amount, buytime, sku, sellamount, addtime) select " +
            SidSql() +
            ", s || '-' || b.itemid, b.buyer, b.usertype, b.buyer_credit, "
            "b.buyer_credit_str, b.userclass, b.price, b.amount, " +
            Shifted("b.buytime") + ", b.sku, b.sellamount, " + TimeSql() + shopSeries +
            ", base_b b order by 1, b.id",
        params);
    c.Run(
        "insert into ratelist (sid, itemid, ratecontent, userviplevel, displayusernick, "
        "commentid, displayratepic, ratedate, user_ratesum, addtime) select " +
            SidSql() +
            ", s || '-' || r.itemid, r.ratecontent, r.userviplevel, r.displayusernick, "
            "r.commentid, r.displayratepic, " +
            Shifted("r.ratedate") + ", r.user_ratesum, " + TimeSql() + shopSeries +
            ", base_r r order by 1, r.id",
        params);
}

// The SID of shop `shop` on day `day`, near enough for its month and day.
std::string SidOfDay(int day, int shop = 1) {
    DateTime first = 0;
    ParseDbDateTime(kFirstDay, first);
    return MakeSid(first + day + shop / 86400.0);
}

// ---- the readers ----------------------------------------------------------

template <typename F>
double Median(int runs, F f) {
    std::vector<double> times;
    f();  // warms the caches
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        times.push_back(Seconds(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct ReaderTimes {
    double diff = 0, sellerHistory = 0, itemHistory = 0, details = 0;
};

ReaderTimes TimeReaders(const std::string& address, const std::string& itemId) {
    Database db(address, Database::ReadOnly{});
    ReportStore report(db);
    SnapshotStore store(db);
    const std::vector<TShop> shops = store.SnapshotsOfSeller("店铺1");  // the latest first
    const std::string newer = shops.at(0).Sid, older = shops.at(1).Sid;
    ReaderTimes t;
    t.diff = Median(9, [&] {
        if (!DiffSnapshots(report, older, newer).diff) std::fprintf(stderr, "no diff\n");
    });
    t.sellerHistory = Median(9, [&] { SellerHistory(report, "店铺1"); });
    t.itemHistory = Median(9, [&] { ItemHistory(report, "店铺1", "1-" + itemId); });
    t.details = Median(9, [&] {
        store.DealRecordsOfItem(newer, "1-" + itemId);
        store.ReviewsOfItem(newer, "1-" + itemId);
    });
    return t;
}

// ---- the writers ------------------------------------------------------------

constexpr int kPostThreads = 30, kPageRows = 20;

std::string PageInsert() {
    std::string sql =
        "insert into \"buyerlist\" (\"sid\",\"itemid\",\"buyer\",\"usertype\",\"buyer_credit\","
        "\"buyer_credit_str\",\"userclass\",\"price\",\"amount\",\"buytime\",\"sku\","
        "\"sellamount\",\"addtime\") values ";
    for (int r = 0; r < kPageRows; ++r) {
        sql += r ? ",(" : "(";
        for (int col = 0; col < 13; ++col)
            sql += (col ? ",$" : "$") + std::to_string(r * 13 + col + 1);
        sql += ")";
    }
    return sql;
}

std::vector<Value> PageValues(const std::string& sid, int thread, int page) {
    std::vector<Value> v;
    for (int r = 0; r < kPageRows; ++r) {
        const std::string n = std::to_string((thread * 100000 + page) * kPageRows + r);
        for (Value x :
             {Value(sid), Value("item" + std::to_string(thread)), Value("买家" + n),
              Value(std::int64_t{1}), Value(std::string("12")), Value(std::string("三钻")),
              Value(std::string("")), Value(59.9), Value(std::int64_t{1}),
              Value(std::string("2027-01-08 10:00:00.000")), Value(std::string("颜色:红色,尺码:L")),
              Value(59.9), Value(FormatDbDateTime(NowDateTime()))})
            v.push_back(std::move(x));
    }
    return v;
}

// 30 threads, a connection each, post pages of 20 deal records, one
// transaction a page (the statement the store sends for a page).
double PostPagesRaw(const std::string& address, const std::string& sid, int pages) {
    std::vector<std::thread> threads;
    const std::string sql = PageInsert();
    const auto start = Clock::now();
    for (int t = 0; t < kPostThreads; ++t)
        threads.emplace_back([&, t] {
            ServerConnection c(address, false);
            for (int p = 0; p < pages; ++p) c.Run(sql, PageValues(sid, t, p));
        });
    for (auto& t : threads) t.join();
    return double(kPostThreads) * pages * kPageRows / Seconds(start);
}

// The same through the store: pages combined into transactions, the month
// looked up before each page.
double PostPagesStore(Database& db, const std::string& sid, int pages) {
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int t = 0; t < kPostThreads; ++t)
        threads.emplace_back([&, t] {
            SnapshotStore store(db);
            std::vector<DealRow> rows(kPageRows);
            for (int r = 0; r < kPageRows; ++r) {
                rows[static_cast<std::size_t>(r)].buyer = "买家" + std::to_string(r);
                rows[static_cast<std::size_t>(r)].price = 59.9;
                rows[static_cast<std::size_t>(r)].amount = 1;
                rows[static_cast<std::size_t>(r)].buyTime = NowDateTime();
            }
            int stored = 0;
            for (int p = 0; p < pages; ++p)
                store.PostDealRecords(sid, "store-item" + std::to_string(t), rows, stored);
        });
    for (auto& t : threads) t.join();
    return double(kPostThreads) * pages * kPageRows / Seconds(start);
}

// The import's statements: the base snapshot's deal records and reviews
// `copies` times over under new SIDs, 500 rows an insert, one transaction.
double ImportRaw(ServerConnection& c, Database& file, int copies, std::int64_t& rows) {
    struct Table {
        const char* name;
        const char* columns;
    } tables[] = {
        {"buyerlist",
         "itemid, buyer, usertype, buyer_credit, buyer_credit_str, userclass, price, amount, "
         "buytime, sku, sellamount, addtime"},
        {"ratelist",
         "itemid, ratecontent, userviplevel, displayusernick, commentid, displayratepic, "
         "ratedate, user_ratesum, addtime"},
    };
    rows = 0;
    const auto start = Clock::now();
    c.Run("BEGIN");
    for (const Table& t : tables) {
        Query q(file);
        q.Open(std::string("select ") + t.columns + " from " + t.name + " order by ID");
        const std::size_t width = q.ColumnNames().size() + 1;
        for (int copy = 0; copy < copies; ++copy) {
            const std::string sid = "20270108" + std::to_string(100000000 + copy).substr(1);
            for (int first = 0; first < q.RecordCount(); first += 500) {
                std::string sql =
                    std::string("insert into ") + t.name + " (sid, " + t.columns + ") values ";
                std::vector<Value> params;
                const int last = std::min(q.RecordCount(), first + 500);
                for (int r = first; r < last; ++r) {
                    sql += r == first ? "(" : ",(";
                    params.emplace_back(sid);
                    sql += "$" + std::to_string(params.size());
                    for (std::size_t col = 1; col < width; ++col) {
                        params.push_back(q.FieldAt(r, static_cast<int>(col - 1)));
                        sql += ",$" + std::to_string(params.size());
                    }
                    sql += ")";
                }
                c.Run(sql, params);
                rows += last - first;
            }
        }
    }
    c.Run("COMMIT");
    return double(rows) / Seconds(start);
}

// A file of `copies` snapshots of the base one, under new SIDs, for the real import.
std::string ImportFileOf(const std::string& base, const QTemporaryDir& dir, int copies) {
    const std::string path = QDir(dir.path()).filePath("import.hdb").toStdString();
    Database::CreateFile(path);
    Database file(path);
    Query q(file);
    q.ExecSQL("attach database ? as base", {Value(base)});
    q.ExecSQL("BEGIN");
    for (int copy = 0; copy < copies; ++copy) {
        const std::string sid = "20270108" + std::to_string(200000000 + copy).substr(1);
        const std::vector<Value> p{Value(sid)};
        q.ExecSQL(
            "insert into ShopList (SID, OwnerID, ShopURL, WWName, ItemCount, AddTime, ReadType) "
            "select ?, OwnerID, ShopURL, WWName || ?, ItemCount, AddTime, ReadType from "
            "base.ShopList",
            {Value(sid), Value(std::to_string(copy))});
        q.ExecSQL(
            "insert into ItemList (sid, ItemID, title, price, sellcount, SellAmount, UpdateTime) "
            "select ?, ItemID, title, price, sellcount, SellAmount, UpdateTime from base.ItemList",
            p);
        q.ExecSQL(
            "insert into BuyerList (sid, itemid, Buyer, usertype, buyer_credit, buyer_credit_str, "
            "userclass, price, amount, buytime, sku, sellamount, AddTime) select ?, itemid, Buyer, "
            "usertype, buyer_credit, buyer_credit_str, userclass, price, amount, buytime, sku, "
            "sellamount, AddTime from base.BuyerList",
            p);
        q.ExecSQL(
            "insert into RateList (sid, itemid, rateContent, userVipLevel, displayUserNick, "
            "CommentID, displayRatePic, rateDate, User_RateSum, AddTime) select ?, itemid, "
            "rateContent, userVipLevel, displayUserNick, CommentID, displayRatePic, rateDate, "
            "User_RateSum, AddTime from base.RateList",
            p);
    }
    q.ExecSQL("COMMIT");
    q.ExecSQL("detach database base");
    return path;
}

// ---- thinning -------------------------------------------------------------

struct Thinning {
    double remove = 0, vacuum = 0, nextDay = 0, vacuumFull = 0;
    // By month: dropping the months before the cut's, then the old days of its month.
    double dropMonths = 0, cutMonth = 0;
    std::int64_t before = 0, afterRemove = 0, afterVacuum = 0, afterNextDay = 0, afterFull = 0;
    std::int64_t rows = 0, cutMonthRows = 0;
    int partitionsDropped = 0;
};

std::int64_t DetailRows(ServerConnection& c) {
    return Integer(c, "select count(*) from buyerlist") +
           Integer(c, "select count(*) from ratelist");
}

// Each table in a statement of its own: VACUUM runs outside any transaction.
void Vacuum(ServerConnection& c, const std::string& how) {
    for (const char* table : {"buyerlist", "ratelist"}) c.RunScript(how + " " + table);
}

Thinning ThinPlain(ServerConnection& c, const std::string& cutoff, const std::string& nextCutoff) {
    Thinning t;
    t.before = DetailBytes(c);
    auto start = Clock::now();
    for (const char* table : {"buyerlist", "ratelist"})
        t.rows += c.Run(std::string("delete from ") + table + " where sid < $1", {Value(cutoff)})
                      .ChangedRows();
    t.remove = Seconds(start);
    t.afterRemove = DetailBytes(c);
    start = Clock::now();
    Vacuum(c, "vacuum");
    t.vacuum = Seconds(start);
    t.afterVacuum = DetailBytes(c);
    start = Clock::now();
    for (const char* table : {"buyerlist", "ratelist"})
        c.Run(std::string("delete from ") + table + " where sid < $1", {Value(nextCutoff)});
    Vacuum(c, "vacuum");
    t.nextDay = Seconds(start);
    t.afterNextDay = DetailBytes(c);
    start = Clock::now();
    Vacuum(c, "vacuum full");
    t.vacuumFull = Seconds(start);
    t.afterFull = DetailBytes(c);
    return t;
}

Thinning ThinMonths(Layout& months, const std::string& cutoff, const std::string& nextCutoff) {
    Thinning t;
    SnapshotStore store(*months.db);
    ServerConnection& c = *months.c;
    t.before = DetailBytes(c);
    const std::int64_t rows = DetailRows(c);
    // The same cut in two steps, to tell their costs apart: the whole months
    // before the cut's own, then the old days of the cut's month.
    auto start = Clock::now();
    t.partitionsDropped = store.RemoveDetailsBefore(cutoff.substr(0, 6), {}).partitionsDropped;
    t.dropMonths = Seconds(start);
    const std::int64_t afterDrop = DetailRows(c);
    start = Clock::now();
    t.cutMonthRows = store.RemoveDetailsBefore(cutoff, {}).rowsDeleted;
    t.cutMonth = Seconds(start);
    t.remove = t.dropMonths + t.cutMonth;
    t.rows = rows - afterDrop + t.cutMonthRows;
    t.afterRemove = t.afterVacuum = DetailBytes(c);
    start = Clock::now();
    store.RemoveDetailsBefore(nextCutoff, {});
    t.nextDay = Seconds(start);
    t.afterNextDay = t.afterFull = DetailBytes(c);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    qunsetenv("VEKT_DATABASE_URL");
    QCoreApplication app(argc, argv);
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto number = [&](int& out) {
            if (i + 1 < argc) out = std::max(1, std::atoi(argv[++i]));
        };
        if (arg == "--shops")
            number(o.shops);
        else if (arg == "--days")
            number(o.days);
        else if (arg == "--items")
            number(o.items);
        else if (arg == "--keep")
            number(o.keep);
        else
            o.harvester = QString::fromLocal8Bit(argv[i]);
    }
    o.keep = std::min(o.keep, o.days - 2);
    if (o.harvester.isEmpty())
        o.harvester =
            QCoreApplication::applicationDirPath() + QStringLiteral("/../src/cli/vekt-harvest");
    const double f = YearFactor(o);
    std::printf(
        "bench_partition: %d shops x %d days x %d items (%d snapshots), keep %d days; %u cores, "
        "load average %s\nestimates: the year of 300 shops x 365 days x 500 items (x%.0f), "
        "thinned to 90 days\n",
        o.shops, o.days, o.items, o.shops * o.days, o.keep, std::thread::hardware_concurrency(),
        LoadAverage().c_str(), f);
    std::fflush(stdout);

    QTemporaryDir dir;
    const std::string base = HarvestBase(o, dir);
    test::PgCluster& cluster = test::PgCluster::Shared();
    Layout plain{"plain", cluster.Address(cluster.NewDatabaseName()), nullptr, nullptr};
    Layout months{"months", cluster.Address(cluster.NewDatabaseName()), nullptr, nullptr};
    // As the store made a database before partitioning: the schema script alone.
    plain.c = std::make_unique<ServerConnection>(plain.address, false);
    plain.c->RunScript(ServerSchemaSql(kSchemaSql));
    months.db = std::make_unique<Database>(months.address);
    months.c = std::make_unique<ServerConnection>(months.address, false);

    std::string itemId;
    {
        Database file(base, Database::ReadOnly{});
        Query q(file);
        q.Open("select ItemID from ItemList order by ID limit 1");
        itemId = q.AsText("ItemID");
        for (Layout* l : {&plain, &months}) {
            Stage(file, *l->c, "base_item", "itemlist", "select * from ItemList order by ID");
            Stage(file, *l->c, "base_b", "buyerlist", "select * from BuyerList order by ID");
            Stage(file, *l->c, "base_r", "ratelist", "select * from RateList order by ID");
        }
        const double deals = double(Integer(*plain.c, "select count(*) from base_b"));
        const double reviews = double(Integer(*plain.c, "select count(*) from base_r"));
        std::printf("base harvest: %d items, %.1f deal records and %.1f reviews per item\n\n",
                    o.items, deals / o.items, reviews / o.items);
    }
    Line("", "unpartitioned", "by month", "estimate for the year (unpartitioned / by month)");

    // 1. The fill.
    double fill[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        Layout& l = i == 0 ? plain : months;
        const auto start = Clock::now();
        for (int day = 0; day < o.days; ++day) {
            if (l.db) l.db->PrepareDetailMonth(SidOfDay(day));
            FillDay(*l.c, o.shops, day);
        }
        l.c->RunScript("analyze");
        fill[i] = Seconds(start);
    }
    const std::int64_t detailRows = Integer(*plain.c, "select count(*) from buyerlist") +
                                    Integer(*plain.c, "select count(*) from ratelist");
    Line("fill: deal records + reviews, rows/s", Rate(detailRows / fill[0]),
         Rate(detailRows / fill[1]),
         std::to_string(detailRows / 1000000) + " M rows here, " +
             std::to_string(static_cast<long long>(detailRows * f / 1e9)) + " G in the year");
    const std::int64_t size[2] = {DetailBytes(*plain.c), DetailBytes(*months.c)};
    Line("deal records and reviews on disk", Size(size[0]), Size(size[1]),
         Size(size[0] * f) + " / " + Size(size[1] * f));

    // 2. Readers and writers.
    const ReaderTimes read[2] = {TimeReaders(plain.address, itemId),
                                 TimeReaders(months.address, itemId)};
    Line("diff of two snapshots", Time(read[0].diff), Time(read[1].diff));
    Line("seller history (" + std::to_string(o.days) + " snapshots)", Time(read[0].sellerHistory),
         Time(read[1].sellerHistory));
    Line("item history", Time(read[0].itemHistory), Time(read[1].itemHistory));
    Line("an item's deal records and reviews", Time(read[0].details), Time(read[1].details));

    const std::string today = SidOfDay(o.days - 1, 1000);
    months.db->PrepareDetailMonth(today);
    constexpr int kPages = 100;
    Line("harvest pages, 30 threads x 20 rows", Rate(PostPagesRaw(plain.address, today, kPages)),
         Rate(PostPagesRaw(months.address, today, kPages)), "one transaction a page");
    Line("  the same through the store", "", Rate(PostPagesStore(*months.db, today, kPages)),
         "pages combined into transactions");
    {
        Database file(base, Database::ReadOnly{});
        std::int64_t rows = 0;
        const double plainRate = ImportRaw(*plain.c, file, 100, rows);
        const double monthsRate = ImportRaw(*months.c, file, 100, rows);
        Line("import inserts, one transaction", Rate(plainRate), Rate(monthsRate),
             std::to_string(rows / 1000) + " k rows");
    }
    // 3. Thinning.
    const std::string cutoff = SidOfDay(o.days - o.keep, 0).substr(0, 8) + "000000000";
    const std::string nextCutoff = SidOfDay(o.days - o.keep + 1, 0).substr(0, 8) + "000000000";
    std::printf("\nthinning to %d days: the cut at %s, then at %s\n", o.keep, cutoff.c_str(),
                nextCutoff.c_str());
    const Thinning thin[2] = {ThinPlain(*plain.c, cutoff, nextCutoff),
                              ThinMonths(months, cutoff, nextCutoff)};
    const Thinning& p = thin[0];
    const Thinning& m = thin[1];
    // How each figure grows to the year thinned to 90 days: a delete with
    // the rows it deletes, a vacuum with the indexes it scans (the whole
    // table's), VACUUM FULL with the rows it keeps; a drop stays as it is,
    // and by month only the cut's own month is deleted from, at most a month
    // of days.
    const double fd = DayFactor(o);
    const double deleteGrowth = fd * kYearCutDays / (o.days - o.keep);
    const double keptGrowth = fd * kYearKeep / o.keep;
    Line("rows removed", std::to_string(p.rows / 1000) + " k",
         std::to_string(m.rows / 1000) + " k");
    Line("size before", Size(p.before), Size(m.before),
         Size(p.before * f) + " / " + Size(m.before * f));
    Line("DELETE / drop the months before the cut's", Time(p.remove), Time(m.dropMonths),
         Time(p.remove * deleteGrowth) + " / " + Time(m.dropMonths) + " (" +
             std::to_string(m.partitionsDropped) + " partitions here, 18 in the year)");
    Line("  / delete the cut month's old days + VACUUM", "", Time(m.cutMonth),
         Time(m.cutMonth * fd) + " (" + std::to_string(m.cutMonthRows / 1000) + " k rows here)");
    Line("  size after", Size(p.afterRemove), Size(m.afterRemove));
    Line("VACUUM", Time(p.vacuum), "(done)", Time(p.vacuum * f));
    Line("  size after", Size(p.afterVacuum), Size(m.afterVacuum),
         Size(p.before * f) + " / " + Size(m.afterVacuum * keptGrowth));
    Line("the next day: DELETE + VACUUM / remove", Time(p.nextDay), Time(m.nextDay),
         Time(p.nextDay * keptGrowth) + " / " + Time(m.nextDay * fd));
    Line("  size after", Size(p.afterNextDay), Size(m.afterNextDay));
    Line("VACUUM FULL (tables locked throughout)", Time(p.vacuumFull), "(not needed)",
         Time(p.vacuumFull * keptGrowth));
    Line("  size after", Size(p.afterFull), Size(m.afterFull));

    // The real import last: its rows would count in the sizes above.
    std::printf("\n");
    {
        const std::string importFile = ImportFileOf(base, dir, 100);
        const auto start = Clock::now();
        const ImportResult imported = ImportFile(*months.db, importFile);
        const double seconds = Seconds(start);
        std::int64_t rows = 0;
        for (const ImportedTable& t : imported.tables) rows += t.rows;
        Line("vekt-harvest --import of 100 snapshots", "", Rate(rows / seconds),
             Time(seconds) + " for " + std::to_string(rows / 1000) + " k rows of every table");
    }

    // 4. The conversion on open.
    const std::int64_t rows = Integer(*plain.c, "select count(*) from buyerlist") +
                              Integer(*plain.c, "select count(*) from ratelist");
    const std::int64_t bytes = DetailBytes(*plain.c);
    plain.c.reset();
    const auto start = Clock::now();
    { Database converted(plain.address); }
    const double seconds = Seconds(start);
    std::printf("\n");
    Line("conversion on open of the unpartitioned one", Time(seconds), "",
         Rate(rows / seconds) + ", " + Size(bytes / seconds) + "/s; " + Size(bytes) + " here");
    Line("  the year's " + Size(thin[0].before * f) + " (estimate)",
         Time(seconds * f * thin[0].before / bytes), "");
    std::printf("load average at the end %s\n", LoadAverage().c_str());
    return 0;
}
