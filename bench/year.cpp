// A year of daily use: sellers x days daily snapshots built from one real
// demo harvest, side by side in one run:
//  - the file's size before and after `--compact --keep-details 90` and then
//    30, with the extrapolation to 500 items per snapshot;
//  - `vekt-report snapshots` at the year's snapshots and at --listing of them
//    (today's way of listing, one query per snapshot, beside the new one);
//  - the one-time fill of ItemSales on the first open, in rows per second;
//  - overview-like reads, the seller's history, an item's trend and the diff
//    of two thinned snapshots, before and after thinning;
//  - the same year on a PostgreSQL server of its own: table sizes before and
//    after thinning, the fill, history and diff.
//
// The year: each seller's shop is the demo harvest's items under ids of its
// own; every day its prices drift (a random walk, one move in ten days), and
// its deal-record and review lists slide on by a day: the records of the
// oldest day of the 60 the lists hold drop out, the same records come in
// dated today. So each day's snapshot holds 98% of the previous day's rows,
// as a real daily harvest does.
//
//   bench_year [--small] [--sellers N] [--days N] [--items N] [--listing N]
//              [--no-server | --only-server] [--folder DIR] [--keep]
//
// --small: 4 sellers x 120 days of 20 items, a listing of 10,000 (under a
// minute). The default is the full year: 20 x 365 of 100 items, a listing of
// 100,000, and the server (about 7 GB on the file and 12 GB on the server
// while it runs; both are removed at the end unless --keep).
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "demo/DemoMarket.h"
#include "harvest/HarvestRun.h"
#include "report/History.h"
#include "report/SnapshotDiff.h"
#include "store/Database.h"
#include "store/DatabaseSetting.h"
#include "store/DateTime.h"
#include "store/DetailThinning.h"
#include "store/ItemSalesStore.h"
#include "store/Query.h"
#include "store/ReportStore.h"
#include "store/RowReader.h"
#include "store/ServerPartitions.h"
#include "store/SnapshotStore.h"
#include "support/PgCluster.h"

using Clock = std::chrono::steady_clock;

namespace {

using namespace vekt;

// The defaults are the full year. `file` and `server` choose the halves of the benchmark, and with
// both switched off only the template harvest runs. ReadOptions brings sellers, days and items
// into the ranges the rest of the code counts on.
struct Options {
    int sellers = 20, days = 365, items = 100, listing = 100000;
    bool server = true, file = true, keep = false;
    std::string folder = "/tmp";
};

// The deal records and reviews of a list slide over this many days.
constexpr int kListDays = 60;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// The fastest of several runs is the one least disturbed by other work and by cold caches. `f`
// runs each time, so a result it stores in a captured variable is that of the last run. `runs`
// must be at least 1, or the starting value of 1e9 comes back.
template <typename F>
double BestOf(int runs, F f) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        best = std::min(best, Seconds(start));
    }
    return best;
}

// A missing file counts as 0 bytes, so a caller can add the size of a "-wal" file without asking
// whether there is one.
std::int64_t FileBytes(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

double Mb(std::int64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// SQLite keeps its write-ahead log and shared memory in files beside the database. They go too, so
// that a new database under the same path does not start next to an old log. Names that do not
// exist are passed over.
void RemoveFile(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
}

void Exec(Database& db, const std::string& sql, const std::vector<Value>& params = {}) {
    Query(db).ExecSQL(sql, params);
}

// The first column of the first row, or 0 when the query gives no row; the two cases look the same
// to the caller, which is enough for counts and sizes.
std::int64_t Scalar(Database& db, const std::string& sql, const std::vector<Value>& params = {}) {
    RowReader r(db, sql, params);
    return r.Next() ? r.Integer(0) : 0;
}

// Rows into a table, a few hundred per statement (both databases).
void InsertRows(Database& db, const std::string& table, const std::vector<std::string>& columns,
                const std::vector<std::vector<Value>>& rows) {
    std::string head = "insert into " + table + " (";
    std::string one = "(";
    for (std::size_t c = 0; c < columns.size(); ++c) {
        head += (c ? ", " : "") + columns[c];
        one += c ? ",?" : "?";
    }
    head += ") values ";
    one += ")";
    // Limits a statement to 4,000 bound values, since databases cap their number (PostgreSQL at
    // 65,535). With 12 columns that is 333 rows, so 1,000 rows go in as 333, 333, 333 and 1. Each
    // row must hold exactly one value per column, or the values shift against the placeholders.
    const std::size_t perStatement = std::max<std::size_t>(1, 4000 / columns.size());
    Query q(db);
    for (std::size_t first = 0; first < rows.size(); first += perStatement) {
        const std::size_t count = std::min(perStatement, rows.size() - first);
        std::string sql = head;
        std::vector<Value> values;
        for (std::size_t r = 0; r < count; ++r) {
            sql += r ? "," + one : one;
            values.insert(values.end(), rows[first + r].begin(), rows[first + r].end());
        }
        q.ExecSQL(sql, values);
    }
}

// ---- the template: one real harvest of the demo shop ------------------------

struct Template {
    // The harvest's snapshot id and its date. The ages of deal records and reviews are counted
    // back from `added`.
    std::string sid, added;
    std::int64_t itemRows = 0, dealRows = 0, reviewRows = 0;
};

Template HarvestTemplate(const Options& o, const std::string& path) {
    demo::DemoOptions options;
    options.items = o.items;
    // A fixed seed, so that runs with the same number of items harvest the same demo shop.
    options.seed = 7;
    demo::DemoMarket market(options);
    market.Start();
    Database::CreateFile(path);
    Database db(path);
    HarvestRun run(db, market.Hosts());
    run.SetPauses(RunPauses::None());
    const auto start = Clock::now();
    // The values 6, 300 and 300 are the ones MakeDay writes into RunInfo as Threads, MaxBuyers and
    // MaxReviews, so the made-up runs describe the harvest they were copied from. Keep the two
    // places alike.
    if (!run.Start(QString::fromStdString(market.ShopAddress()), 6, 300, 300)) {
        std::fprintf(stderr, "the demo harvest did not start\n");
        std::exit(2);
    }
    // The harvest needs Qt events to go on, so they are processed here until it is over. Both
    // conditions count: workers can still be active once the run itself has ended, and the rows
    // are counted right after this loop.
    while (run.Running() || run.ActiveWorkers() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    Template t;
    t.sid = run.RunSID().toStdString();
    {
        RowReader r(db, "select AddTime from ShopList where SID=?", {t.sid});
        if (r.Next()) t.added = r.Text(0);
    }
    // The template holds a single snapshot, so whole-table counts are the snapshot's counts. The
    // database is still open when its size is printed, and part of the rows may sit in the
    // write-ahead log, so that file is added.
    t.itemRows = Scalar(db, "select count(*) from ItemList");
    t.dealRows = Scalar(db, "select count(*) from BuyerList");
    t.reviewRows = Scalar(db, "select count(*) from RateList");
    std::printf(
        "template: a real harvest of the %d-item demo shop in %.1f s: %lld items, %lld deal "
        "records, %lld reviews (%.2f MB)\n",
        o.items, Seconds(start), static_cast<long long>(t.itemRows),
        static_cast<long long>(t.dealRows), static_cast<long long>(t.reviewRows),
        Mb(FileBytes(path) + FileBytes(path + "-wal")));
    return t;
}

// Days from a stored date-time to the template's harvest day (0..59).
int AgeOf(const std::string& stored, const std::string& harvestAdded) {
    // Only the date part, the first ten characters, is compared, so the hour does not matter. The
    // remainder is wrapped twice because % keeps the sign: 75 days give 15, and a record dated a
    // day after the harvest gives -1 and so 59. A date that cannot be read counts as age 0.
    DateTime at = 0, harvest = 0;
    if (!ParseDbDateTime(stored.substr(0, 10), at) ||
        !ParseDbDateTime(harvestAdded.substr(0, 10), harvest))
        return 0;
    const int age = static_cast<int>(std::lround(harvest - at));
    return ((age % kListDays) + kListDays) % kListDays;
}

// The part after the date with its leading blank: "2026-01-05 07:10:00" gives " 07:10:00". MakeDay
// puts a calendar day in front of it, so a record keeps its time of day while its date moves. A
// bare date gets noon.
std::string TailOf(const std::string& stored) {
    return stored.size() > 10 ? stored.substr(10) : std::string(" 12:00:00");
}

// The helper tables the year is made from, in the target database.
void LoadTemplate(Database& target, const std::string& templatePath, const Template& t,
                  const Options& o) {
    // Idx ties items, deals, reviews and prices together; DayNo ties a snapshot to its prices.
    // BenchDays has one row per seller and day, and BenchCalendar turns a day number into a date,
    // so that MakeDay can compute dates with whole numbers in SQL that suits both databases.
    for (const char* sql :
         {"create table BenchItems (Idx INTEGER, ItemID TEXT, title TEXT, BuyerCount INTEGER, "
          "sellcount INTEGER, Commentcount INTEGER, pv INTEGER, shareCount INTEGER, FavCount "
          "INTEGER, allow_quantity INTEGER)",
          "create table BenchDeals (Idx INTEGER, Buyer TEXT, usertype INTEGER, buyer_credit TEXT, "
          "buyer_credit_str TEXT, userclass TEXT, price REAL, amount INTEGER, Tail TEXT, Age "
          "INTEGER, sku TEXT, sellamount REAL)",
          "create table BenchRates (Idx INTEGER, rateContent TEXT, userVipLevel INTEGER, "
          "displayUserNick TEXT, CommentID TEXT, displayRatePic TEXT, Tail TEXT, Age INTEGER, "
          "User_RateSum INTEGER)",
          "create table BenchDays (SID TEXT, SellerNo INTEGER, Seller TEXT, Suffix TEXT, DayNo "
          "INTEGER, Phase INTEGER, AddTime TEXT, Day TEXT, EndedAt TEXT)",
          "create table BenchCalendar (C INTEGER, Day TEXT)",
          "create table BenchPrice (Idx INTEGER, DayNo INTEGER, Price REAL)"})
        Exec(target, sql);

    // Opened read-only, since FilePart and ServerPart both read the same template.
    Database source(templatePath, Database::ReadOnly{});
    // Numbers the items 0, 1, 2 and so on in the order of their rows. The items must be read
    // before the deals and reviews, which look up their Idx here, and basePrice is filled in the
    // same order, so its position is the Idx too.
    std::map<std::string, int> index;
    std::vector<std::vector<Value>> items, deals, rates, prices;
    std::vector<double> basePrice;
    {
        RowReader r(source,
                    "select ItemID, title, BuyerCount, sellcount, Commentcount, pv, shareCount, "
                    "FavCount, allow_quantity, price from ItemList where sid=? order by ID",
                    {t.sid});
        while (r.Next()) {
            const int idx = static_cast<int>(index.size());
            index[r.Text(0)] = idx;
            items.push_back({Value(std::int64_t{idx}), Value(r.Text(0)), Value(r.Text(1)),
                             Value(r.Integer(2)), Value(r.Integer(3)), Value(r.Integer(4)),
                             Value(r.Integer(5)), Value(r.Integer(6)), Value(r.Integer(7)),
                             Value(r.Integer(8))});
            basePrice.push_back(r.Float(9));
        }
    }
    {
        RowReader r(source,
                    "select itemid, Buyer, usertype, buyer_credit, buyer_credit_str, userclass, "
                    "price, amount, buytime, sku, sellamount from BuyerList where sid=?",
                    {t.sid});
        while (r.Next())
            deals.push_back({Value(std::int64_t{index[r.Text(0)]}), Value(r.Text(1)),
                             Value(r.Integer(2)), Value(r.Text(3)), Value(r.Text(4)),
                             Value(r.Text(5)), Value(r.Float(6)), Value(r.Integer(7)),
                             Value(TailOf(r.Text(8))),
                             Value(std::int64_t{AgeOf(r.Text(8), t.added)}), Value(r.Text(9)),
                             Value(r.Float(10))});
    }
    {
        RowReader r(source,
                    "select itemid, rateContent, userVipLevel, displayUserNick, CommentID, "
                    "displayRatePic, rateDate, User_RateSum from RateList where sid=?",
                    {t.sid});
        while (r.Next())
            rates.push_back({Value(std::int64_t{index[r.Text(0)]}), Value(r.Text(1)),
                             Value(r.Integer(2)), Value(r.Text(3)), Value(r.Text(4)),
                             Value(r.Text(5)), Value(TailOf(r.Text(6))),
                             Value(std::int64_t{AgeOf(r.Text(6), t.added)}), Value(r.Integer(7))});
    }
    InsertRows(target, "BenchItems",
               {"Idx", "ItemID", "title", "BuyerCount", "sellcount", "Commentcount", "pv",
                "shareCount", "FavCount", "allow_quantity"},
               items);
    InsertRows(target, "BenchDeals",
               {"Idx", "Buyer", "usertype", "buyer_credit", "buyer_credit_str", "userclass",
                "price", "amount", "Tail", "Age", "sku", "sellamount"},
               deals);
    InsertRows(target, "BenchRates",
               {"Idx", "rateContent", "userVipLevel", "displayUserNick", "CommentID",
                "displayRatePic", "Tail", "Age", "User_RateSum"},
               rates);

    // Day 0 is o.days days ago; every seller harvests at 08:30 and a few minutes.
    const DateTime today = DateOf(NowDateTime());
    std::vector<std::vector<Value>> days, calendar;
    // MakeDay asks for day numbers from DayNo - 59 to DayNo, so from -59 to o.days - 1 overall.
    // The calendar reaches a little past both ends. A number it lacked would silently drop
    // records, because the join finds no partner for them.
    for (int c = -kListDays - 1; c <= o.days + 1; ++c)
        calendar.push_back(
            {Value(std::int64_t{c}), Value(FormatDbDateTime(today - o.days + c).substr(0, 10))});
    for (int d = 0; d < o.days; ++d)
        for (int s = 0; s < o.sellers; ++s) {
            // The last day, o.days - 1, is yesterday, so no snapshot lies in the future. Sellers
            // are a minute apart: seller 0 harvests at 08:30 and seller 19 at 08:49, which gives
            // the snapshots of one day different times to make their ids from.
            const DateTime added = today - o.days + d + (8.5 * 60 + s) / (24.0 * 60);
            char suffix[16];
            // At least two digits: 5 becomes "05" and 123 stays "123". The suffix is added to
            // item, comment and shop ids, which is how the sellers' copies of one template shop
            // get ids of their own.
            std::snprintf(suffix, sizeof suffix, "%02d", s);
            // Phase shifts the point in the 60-day cycle at which a seller starts: seller 1 gets
            // 7, seller 2 gets 14 and seller 9 gets 63 % 60 = 3. As 7 and 60 share no factor, the
            // first 60 sellers all differ. EndedAt is ten minutes after the start.
            days.push_back({Value(MakeSid(added)), Value(std::int64_t{s}),
                            Value("年货铺" + std::to_string(s + 1)), Value(std::string(suffix)),
                            Value(std::int64_t{d}), Value(std::int64_t{(s * 7) % kListDays}),
                            Value(FormatDbDateTime(added)),
                            Value(FormatDbDateTime(added).substr(0, 10)),
                            Value(FormatDbDateTime(added + 10.0 / (24 * 60)))});
        }
    InsertRows(target, "BenchCalendar", {"C", "Day"}, calendar);
    InsertRows(
        target, "BenchDays",
        {"SID", "SellerNo", "Seller", "Suffix", "DayNo", "Phase", "AddTime", "Day", "EndedAt"},
        days);
    // Prices: a random walk per item, a move of a tenth about one day in ten.
    std::mt19937 rng(11);
    // Prices depend on item and day only, so all sellers share one walk. Results are rounded to a
    // tenth and kept at 1.0 or more: 20.0 goes up to 22.0 and from there down to 19.8. The seed is
    // fixed, so the file and the server get the same prices for the same template.
    for (std::size_t idx = 0; idx < basePrice.size(); ++idx) {
        double price = basePrice[idx];
        for (int d = 0; d < o.days; ++d) {
            if (rng() % 10 == 0)
                price = std::max(1.0, std::round(price * (rng() % 2 ? 1.1 : 0.9) * 10) / 10);
            prices.push_back(
                {Value(static_cast<std::int64_t>(idx)), Value(std::int64_t{d}), Value(price)});
        }
    }
    InsertRows(target, "BenchPrice", {"Idx", "DayNo", "Price"}, prices);
}

// One day of every seller, from the helper tables: four statements.
void MakeDay(Database& db, int day) {
    // The one parameter of each statement below, the day number. The day is written in one
    // transaction, so it is stored as a whole and costs one commit.
    const std::vector<Value> at{Value(std::int64_t{day})};
    Query q(db);
    q.ExecSQL("BEGIN IMMEDIATE");
    q.ExecSQL(
        "insert into ShopList (SID, OwnerID, ShopURL, WWName, Seller_Credit, Buyer_Credit, "
        "FavoriteCount, ItemCount, AddTime, ReadType) "
        "select SID, '10' || Suffix, 'http://shop10' || Suffix || '.taobao.com/', Seller, 0, 0, "
        "0, (select count(*) from BenchItems), AddTime, 0 from BenchDays where DayNo=? order by "
        "SID",
        at);
    // The count of template items serves as listed, read and distinct, with the failed, blocked
    // and stopped counts at 0, so each run is a complete one.
    q.ExecSQL(
        "insert into RunInfo (SID, Status, ItemsListed, ItemsRead, ItemsFailed, ItemsBlocked, "
        "ItemsStopped, StartedAt, EndedAt, Threads, MaxBuyers, MaxReviews, Note, Owner, "
        "ItemsDistinct, DetailsRemovedAt) select d.SID, 'complete', n.c, n.c, 0, 0, 0, d.AddTime, "
        "d.EndedAt, 6, 300, 300, '', '', n.c, '' from BenchDays d, (select count(*) as c from "
        "BenchItems) n where d.DayNo=? order by d.SID",
        at);
    // The sales count is the template's plus (DayNo + Idx) % 7: item 3 on day 10 gets 13 % 7 = 6
    // extra, and on day 11 none. SellAmount repeats the same expression, so it stays price times
    // count; change both together. Comments grow by one in three days, favourites by one in five,
    // views by 11 a day.
    q.ExecSQL(
        "insert into ItemList (sid, ItemID, title, price, BuyerCount, sellcount, SellAmount, "
        "Commentcount, pv, shareCount, FavCount, allow_quantity, UpdateTime, lastSell, "
        "lastComment) select d.SID, t.ItemID || d.Suffix, t.title, p.Price, t.BuyerCount, "
        "t.sellcount + (d.DayNo + t.Idx) % 7, p.Price * (t.sellcount + (d.DayNo + t.Idx) % 7), "
        "t.Commentcount + d.DayNo / 3, t.pv + d.DayNo * 11, t.shareCount, t.FavCount + d.DayNo "
        "/ 5, t.allow_quantity, d.AddTime, d.Day || ' 07:10:00.000', d.Day || ' 07:30:00.000' "
        "from BenchDays d join BenchItems t on 1=1 join BenchPrice p on p.Idx=t.Idx and "
        "p.DayNo=d.DayNo where d.DayNo=? order by d.SID, t.Idx",
        at);
    // The sliding list. With Phase 0, a record of Age 5 is dated 0 - 5 = -5 on day 0 and 1 - 6 =
    // -5 on day 1: its date stands still while the snapshots move on. One of Age 59 is dated -59
    // on day 0, but on day 1 the remainder is 60 % 60 = 0 and it comes back dated day 1. The 60
    // written here must equal kListDays.
    q.ExecSQL(
        "insert into BuyerList (sid, itemid, Buyer, usertype, buyer_credit, buyer_credit_str, "
        "userclass, price, amount, buytime, sku, sellamount, AddTime) select d.SID, t.ItemID || "
        "d.Suffix, b.Buyer, b.usertype, b.buyer_credit, b.buyer_credit_str, b.userclass, "
        "b.price, b.amount, c.Day || b.Tail, b.sku, b.sellamount, d.AddTime from BenchDays d "
        "join BenchDeals b on 1=1 join BenchItems t on t.Idx=b.Idx join BenchCalendar c on "
        "c.C = d.DayNo - (d.DayNo + d.Phase + b.Age) % 60 where d.DayNo=? order by d.SID, b.Idx",
        at);
    // The same sliding as for the deal records. The seller's suffix on CommentID keeps two
    // sellers' copies of a review apart; a review that comes round again after 60 days returns
    // under its old CommentID with a new date.
    q.ExecSQL(
        "insert into RateList (sid, itemid, rateContent, userVipLevel, displayUserNick, "
        "CommentID, displayRatePic, rateDate, User_RateSum, AddTime) select d.SID, t.ItemID || "
        "d.Suffix, r.rateContent, r.userVipLevel, r.displayUserNick, r.CommentID || d.Suffix, "
        "r.displayRatePic, c.Day || r.Tail, r.User_RateSum, d.AddTime from BenchDays d join "
        "BenchRates r on 1=1 join BenchItems t on t.Idx=r.Idx join BenchCalendar c on c.C = "
        "d.DayNo - (d.DayNo + d.Phase + r.Age) % 60 where d.DayNo=? order by d.SID, r.Idx",
        at);
    q.ExecSQL("COMMIT");
}

void DropHelpers(Database& db) {
    // The tables LoadTemplate creates. A helper added there must be added here too, or it stays
    // behind in the database whose size is measured.
    for (const char* table :
         {"BenchItems", "BenchDeals", "BenchRates", "BenchDays", "BenchCalendar", "BenchPrice"})
        Exec(db, std::string("drop table ") + table);
}

// Builds the year into `db` (a new database); the fill of ItemSales is left
// for the next open, as in a database made before it.
double MakeYear(Database& db, const std::string& templatePath, const Template& t,
                const Options& o) {
    // The seconds returned include loading and dropping the helper tables, but not the ItemSales
    // fill.
    const auto start = Clock::now();
    LoadTemplate(db, templatePath, t, o);
    for (int d = 0; d < o.days; ++d) {
        MakeDay(db, d);
        if (d % 60 == 59) {
            std::printf("  %d of %d days\n", d + 1, o.days);
            std::fflush(stdout);
        }
    }
    DropHelpers(db);
    // Without this setting the next open takes ItemSales for not yet filled and does the whole
    // fill. The caller therefore has to close this connection and open the database again, and can
    // time the fill as the length of that open.
    SettingStore(db).Remove(kItemSalesFilledSetting);
    return Seconds(start);
}

// ---- reads ------------------------------------------------------------------

// The snapshot listing as vekt-report did it until now: a subquery per row
// counting its items, and one query per snapshot for its run.
std::vector<StoredSnapshot> TodaysListing(Database& db) {
    Query q(db);
    // Ordered by time and then by ID, because SameListing compares the two listings position by
    // position.
    q.Open(
        "select s.SID, s.WWName, s.ShopURL, s.AddTime, "
        "(select count(distinct i.ItemID) from ItemList i where i.sid=s.SID) from ShopList s "
        "order by s.AddTime, s.ID");
    std::vector<StoredSnapshot> out;
    Query run(db);
    // The rows are read from the outer query by index while a second Query object runs the inner
    // ones, so reopening `run` does not disturb `q`. A snapshot without a run record keeps an
    // empty `run`.
    for (int r = 0; r < q.RecordCount(); ++r) {
        StoredSnapshot s;
        s.sid = Query::ToText(q.FieldAt(r, 0));
        s.seller = Query::ToText(q.FieldAt(r, 1));
        s.shopUrl = Query::ToText(q.FieldAt(r, 2));
        s.added = Query::ToText(q.FieldAt(r, 3));
        s.itemCount = Query::ToInteger(q.FieldAt(r, 4));
        run.Open(
            "select Status, ItemsListed, ItemsRead, ItemsFailed, ItemsBlocked, ItemsStopped, "
            "MaxBuyers from RunInfo where SID=?",
            {s.sid});
        if (run.RecordCount() > 0) {
            StoredRun sr;
            sr.status = RunStatusFromName(Query::ToText(run.FieldAt(0, 0)));
            sr.itemsRead = Query::ToInteger(run.FieldAt(0, 2));
            sr.itemsFailed = Query::ToInteger(run.FieldAt(0, 3));
            sr.itemsBlocked = Query::ToInteger(run.FieldAt(0, 4));
            s.run = sr;
        }
        out.push_back(std::move(s));
    }
    return out;
}

// Compares the lists in order, so the same snapshots in another order count as different. Whether
// a run is present is compared before its fields, so once a[i].run is known to be set, b[i].run is
// set too and can be read.
bool SameListing(const std::vector<StoredSnapshot>& a, const std::vector<StoredSnapshot>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].sid != b[i].sid || a[i].seller != b[i].seller || a[i].added != b[i].added ||
            a[i].itemCount != b[i].itemCount || a[i].run.has_value() != b[i].run.has_value())
            return false;
        if (a[i].run &&
            (a[i].run->status != b[i].run->status || a[i].run->itemsRead != b[i].run->itemsRead ||
             a[i].run->itemsFailed != b[i].run->itemsFailed))
            return false;
    }
    return true;
}

std::string ReportProgram() {
    return (QCoreApplication::applicationDirPath() + QStringLiteral("/../src/cli/vekt-report"))
        .toStdString();
}

// `vekt-report snapshots` as a program, its output thrown away.
double ReportSnapshotsSeconds(const std::string& db) {
    // Measures what a user waits for: starting the process, opening the database, listing and
    // writing the CSV. It waits up to ten minutes. A failing exit code is reported on stderr, so a
    // time printed after that message is not one of a working listing.
    return BestOf(3, [&] {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(QString::fromStdString(ReportProgram()),
                {"--db", QString::fromStdString(db), "snapshots", "--format", "csv"});
        p.waitForFinished(600000);
        if (p.exitCode() != 0) std::fprintf(stderr, "vekt-report failed\n");
    });
}

// Counts a seller's snapshots from 0, the oldest. As MakeYear writes one a day, `nth` is also the
// day number. When there are fewer, the result is an empty string.
std::string SidOf(Database& db, const std::string& seller, int nth) {
    RowReader r(db, "select SID from ShopList where WWName=? order by AddTime limit 1 offset ?",
                {seller, std::int64_t{nth}});
    return r.Next() ? r.Text(0) : std::string();
}

// The times are in seconds. The two counts belong to the compared pair: its rows in all, and those
// marked as complete between the two snapshots, which shows whether thinning cost the diff any of
// its exact figures.
struct ReadTimes {
    double overview = 0, history = 0, trend = 0, diff = 0;
    std::int64_t diffRows = 0, exactRows = 0;
};

// Overview-like: every seller's newest snapshot against its previous one.
ReadTimes TimeReads(Database& db, const Options& o, int thinnedDay) {
    ReadTimes t;
    ReportStore store(db);
    const std::string seller = "年货铺1";
    std::string item;
    {
        RowReader r(db, "select ItemID from ItemList where sid=? order by ID limit 1",
                    {SidOf(db, seller, 0)});
        if (r.Next()) item = r.Text(0);
    }
    // The snapshot ids are looked up before the clock starts, so the overview's time is that of
    // the diffs alone. It needs at least two days per seller.
    std::vector<std::pair<std::string, std::string>> newest;
    for (int s = 0; s < o.sellers; ++s) {
        const std::string nick = "年货铺" + std::to_string(s + 1);
        newest.emplace_back(SidOf(db, nick, o.days - 2), SidOf(db, nick, o.days - 1));
    }
    t.overview = BestOf(3, [&] {
        for (const auto& [older, newer] : newest) DiffSnapshots(store, older, newer);
    });
    t.history = BestOf(5, [&] { SellerHistory(store, seller); });
    // Two reads in one figure: the item's history from the snapshots and its sales per day from
    // ItemSales.
    t.trend = BestOf(5, [&] {
        ItemHistory(store, seller, item);
        ItemSalesStore(db).ItemDays(seller, item);
    });
    const std::string older = SidOf(db, seller, thinnedDay),
                      newer = SidOf(db, seller, thinnedDay + 1);
    // Declared outside the timed function, so the last run's diff can be counted afterwards
    // without another one. When the comparison gave no diff, both counts stay 0.
    DiffResult result;
    t.diff = BestOf(5, [&] { result = DiffSnapshots(store, older, newer); });
    if (result.diff) {
        t.diffRows = static_cast<std::int64_t>(result.diff->rows.size());
        for (const DiffRow& row : result.diff->rows)
            if (row.betweenComplete && *row.betweenComplete) ++t.exactRows;
    }
    return t;
}

void PrintReads(const char* when, const ReadTimes& t, int sellers) {
    std::printf(
        "  %-16s overview (%d diffs of the newest days) %.3f s, history %.3f s, item trend "
        "%.3f s, diff of the pair %.3f s (%lld rows, %lld with between_complete)\n",
        when, sellers, t.overview, t.history, t.trend, t.diff, static_cast<long long>(t.diffRows),
        static_cast<long long>(t.exactRows));
}

// TRUNCATE moves the write-ahead log into the database file and cuts the log to nothing. Without
// it, recent pages would be missing from the size, and the sizes before and after thinning could
// not be compared.
std::int64_t Checkpointed(Database& db) {
    Query q(db);
    q.Open("PRAGMA wal_checkpoint(TRUNCATE)");
    return DatabaseFileBytes(db);
}

// ---- the file ---------------------------------------------------------------

void FilePart(const Options& o, const std::string& templatePath, const Template& t) {
    // The process id in the name keeps two benchmarks running at once off each other's files.
    const std::string path = o.folder + "/vekt-bench-year-" + std::to_string(::getpid()) + ".hdb";
    RemoveFile(path);
    std::printf("\nthe file %s: %d sellers x %d days of %d items\n", path.c_str(), o.sellers,
                o.days, o.items);
    double built = 0;
    {
        Database::CreateFile(path);
        Database db(path);
        // The block closes the database once the year is built. The fill only happens on an open,
        // so timing it below needs a fresh one.
        built = MakeYear(db, templatePath, t, o);
    }
    std::int64_t deals = 0, reviews = 0;
    std::int64_t before = 0;
    {
        const auto start = Clock::now();
        Database db(path);  // the first open fills ItemSales
        // Taken right after the constructor, so it covers the open with its fill and none of the
        // counting that follows.
        const double open = Seconds(start);
        deals = Scalar(db, "select count(*) from BuyerList");
        reviews = Scalar(db, "select count(*) from RateList");
        // The size all later percentages refer to. It is taken after the fill, so ItemSales counts
        // in it as it does in the sizes after thinning.
        before = Checkpointed(db);
        const std::int64_t rows = Scalar(db, "select count(*) from ItemSales");
        std::printf(
            "  built in %.0f s: %lld snapshots, %lld deal records, %lld reviews\n"
            "  ItemSales fill on the first open: %.1f s (target <= 60 s) for %lld deal records, "
            "%.0f records/s; %lld day rows, %.0f rows/s\n",
            built, static_cast<long long>(o.sellers) * o.days, static_cast<long long>(deals),
            static_cast<long long>(reviews), open, static_cast<long long>(deals),
            static_cast<double>(deals) / open, static_cast<long long>(rows),
            static_cast<double>(rows) / open);
    }

    Database db(path);
    const std::string file = path;
    // The pair compared after thinning: two days well inside the thinned part.
    const int pairDay = std::max(0, o.days / 4);
    // These reads must come before the first call of `thin`, which removes detail records for
    // good.
    const ReadTimes readsBefore = TimeReads(db, o, pairDay);

    // The listing, today's way beside the new one.
    ReportStore store(db);
    std::vector<StoredSnapshot> now, today;
    const double newIn = BestOf(3, [&] { now = store.Snapshots(std::nullopt); });
    // The old way runs just once, as it makes one query per snapshot: 7,300 of them for 20 sellers
    // and 365 days.
    const double oldIn = BestOf(1, [&] { today = TodaysListing(db); });
    const double program = ReportSnapshotsSeconds(file);

    // One moment for both cuts, so that 90 and 30 days are counted from the same point however
    // long the thinning takes.
    const DateTime nowTime = NowDateTime();
    // Thins the snapshots older than `keep` days, gives the freed space back and returns the new
    // file size. The steps keep this order: the space can be returned only once the rows are gone,
    // and the size is right only after the log is folded in. The second time printed includes that
    // checkpoint.
    const auto thin = [&](int keep) {
        const auto start = Clock::now();
        const ThinningResult r =
            ThinDetailsBefore(db, FormatDbDateTime(nowTime - keep), FormatDbDateTime(nowTime));
        const double thinned = Seconds(start);
        const auto vacuumStart = Clock::now();
        const SpaceResult space = ReturnFreeSpace(db, true);
        const std::int64_t after = Checkpointed(db);
        std::printf(
            "  --compact --keep-details %-3d %7.1f MB = %5.1f%% of before (target <= %d%%); "
            "%lld snapshots thinned in %.0f s, space given back (%s) in %.0f s\n",
            keep, Mb(after), 100.0 * static_cast<double>(after) / static_cast<double>(before),
            keep == 90 ? 30 : 12, static_cast<long long>(r.snapshots), thinned,
            SpaceReturnName(space.way), Seconds(vacuumStart));
        return after;
    };
    std::printf("  size before                %7.1f MB\n", Mb(before));
    // The cuts build on each other: the second works on a file already thinned to 90 days, so its
    // time is that of going on from 90 to 30. Both sizes are still given as a share of the
    // original one.
    const std::int64_t after90 = thin(90);
    const std::int64_t after30 = thin(30);
    // Assumes that the size grows in step with the items per snapshot. With 100 items the factor
    // is 5, so a file of 2,048 MB is shown as 10.0 GB.
    const double scale = 500.0 / o.items;
    std::printf(
        "  extrapolated to 500 items: before %.1f GB, after 90 days %.1f GB, after 30 days "
        "%.1f GB\n",
        Mb(before) * scale / 1024, Mb(after90) * scale / 1024, Mb(after30) * scale / 1024);
    const ReadTimes readsAfter = TimeReads(db, o, pairDay);
    std::printf("  reads (target <= 0.05 s after thinning):\n");
    PrintReads("before thinning", readsBefore, o.sellers);
    PrintReads("after thinning", readsAfter, o.sellers);
    std::printf(
        "  vekt-report snapshots at %lld snapshots: program %.3f s (target <= 0.05 s); in the "
        "program's store %.3f s now, %.3f s the way it was (one query per snapshot); same "
        "rows: %s\n",
        static_cast<long long>(now.size()), program, newIn, oldIn,
        SameListing(now, today) ? "yes" : "NO");
    // The connection is still open here. On a POSIX system unlinking takes away the names at once,
    // and the room is freed when `db` closes at the end of the function.
    if (!o.keep) RemoveFile(path);
}

// A file of `snapshots` snapshots of `items` items each, with run records
// and no deal records: what the listing reads.
void ListingPart(const Options& o) {
    const std::string path =
        o.folder + "/vekt-bench-listing-" + std::to_string(::getpid()) + ".hdb";
    RemoveFile(path);
    {
        Database::CreateFile(path);
        Database db(path);
        Query q(db);
        const int perBatch = 1000;
        // A transaction per 1,000 snapshots: few commits, and no single one holding the whole
        // file.
        for (int first = 0; first < o.listing; first += perBatch) {
            const int last = std::min(o.listing, first + perBatch);
            q.ExecSQL("BEGIN IMMEDIATE");
            // The recursive query yields i from `first` to `last` - 1, so 0 to 999 in the first
            // batch. The id is 2026 and i padded to 13 digits. The snapshots are 17 minutes apart,
            // so 100,000 of them span about 1,180 days, and i % 300 spreads them over 300 sellers.
            q.ExecSQL(
                "with recursive n(i) as (select ? union all select i+1 from n where i<?) "
                "insert into ShopList (SID, WWName, ShopURL, ItemCount, AddTime) select "
                "printf('2026%013d', i), '店' || (i % 300), 'http://x/', ?, "
                "strftime('%Y-%m-%d %H:%M:%S.000', '2020-01-01', '+' || (i * 17) || ' minutes') "
                "from n",
                {std::int64_t{first}, std::int64_t{last - 1}, std::int64_t{o.items}});
            // `ID>first` picks out this batch's snapshots. It counts on the new table numbering
            // its rows 1, 2, 3 and so on: the batch with `first` 1000 has the IDs 1001 to 2000,
            // and higher ones are not there yet. The ItemList insert below relies on the same.
            q.ExecSQL(
                "insert into RunInfo (SID, Status, ItemsListed, ItemsRead, ItemsFailed, "
                "ItemsBlocked, ItemsStopped, MaxBuyers, Owner, ItemsDistinct) select SID, "
                "'complete', ?, ?, 0, 0, 0, 300, '', ? from ShopList where ID>?",
                {std::int64_t{o.items}, std::int64_t{o.items}, std::int64_t{o.items},
                 std::int64_t{first}});
            // Pairs each snapshot of the batch with the numbers 1 to o.items: with 100 items that
            // is 100,000 rows a batch and 10 million for the default listing. The item ids are the
            // same in all snapshots.
            q.ExecSQL(
                "with recursive k(j) as (select 1 union all select j+1 from k where j<?) "
                "insert into ItemList (sid, ItemID, title, price, sellcount) select s.SID, "
                "'5200000' || j, '宝贝标题宝贝标题宝贝标题' || j, 19.9, 3 from ShopList s, k "
                "where s.ID>?",
                {std::int64_t{o.items}, std::int64_t{first}});
            q.ExecSQL("COMMIT");
        }
    }
    Database db(path, Database::ReadOnly{});
    ReportStore store(db);
    std::vector<StoredSnapshot> now;
    const double newIn = BestOf(3, [&] { now = store.Snapshots(std::nullopt); });
    // Only the time is wanted here, so the rows are dropped; FilePart is where the two listings
    // are compared.
    const double oldIn = BestOf(1, [&] { TodaysListing(db); });
    const double program = ReportSnapshotsSeconds(path);
    std::printf(
        "\nvekt-report snapshots at %d snapshots of %d items: program %.3f s (target <= 0.5 s); "
        "in the program's store %.3f s now, %.3f s the way it was\n",
        o.listing, o.items, program, newIn, oldIn);
    if (!o.keep) RemoveFile(path);
}

// ---- the server -------------------------------------------------------------

// A table's bytes with its indexes; a partitioned one's are its partitions'.
std::int64_t TableBytes(Database& db, const char* table) {
    // A partitioned table holds no rows itself, so the sizes of its leaf partitions are added up.
    // For a plain table that sum finds nothing and is NULL, and coalesce falls back to the table's
    // own size. The name is pasted into the SQL, so pass only fixed table names, in lower case as
    // PostgreSQL stores unquoted ones.
    const std::string t = std::string("'") + table + "'";
    return Scalar(db,
                  "select coalesce((select sum(pg_total_relation_size(relid)) from "
                  "pg_partition_tree(" +
                      t + ") where isleaf), pg_total_relation_size(" + t + "))");
}

// Counts the leaves except the default partition, which takes the rows that fit no month. The
// number falls when thinning drops whole months.
std::int64_t MonthPartitions(Database& db, const char* table) {
    return Scalar(db, std::string("select count(*) from pg_partition_tree('") + table +
                          "') where isleaf and relid::text not like '%default'");
}

void PrintServerSizes(Database& db, const char* when) {
    std::int64_t total = 0;
    std::printf("  %-16s", when);
    for (const char* table :
         {"shoplist", "itemlist", "buyerlist", "ratelist", "runinfo", "itemsales"}) {
        const std::int64_t bytes = TableBytes(db, table);
        total += bytes;
        std::printf(" %s %.0f MB,", table, Mb(bytes));
    }
    std::printf(" in all %.0f MB; BuyerList in %lld month partitions\n", Mb(total),
                static_cast<long long>(MonthPartitions(db, "buyerlist")));
}

void ServerReads(const Options& o, const std::string& address);

void ServerPart(const Options& o, const std::string& templatePath, const Template& t) {
    test::PgCluster& cluster = test::PgCluster::Shared();
    const std::string name = cluster.NewDatabaseName();
    const std::string address = cluster.Address(name);
    std::printf("\nthe server (PostgreSQL on 127.0.0.1:%d, database %s)\n", cluster.Port(),
                name.c_str());
    {
        Database db(address);
        // A daily harvest makes each month's partitions at its first
        // snapshot; the year's long statements would otherwise leave every
        // row in the default partitions.
        DetailMonths months;
        const DateTime today = DateOf(NowDateTime());
        // Goes day by day rather than month by month, so that no month is missed whatever its
        // length, and on through today. It has to be done before MakeYear writes its first row.
        for (int d = 0; d <= o.days; ++d)
            months.Prepare(db.Server(), MakeSid(today - o.days + d + 0.5));
        const double built = MakeYear(db, templatePath, t, o);
        // As autovacuum does after so many new rows: the planner's figures.
        Exec(db, "ANALYZE");
        std::printf("  built in %.0f s\n", built);
    }
    // The block above has closed its connection, so the open in ServerReads is the first since the
    // year was built and does the fill.
    ServerReads(o, address);
    // PostgreSQL refuses to drop a database that still has sessions. The connection of ServerReads
    // is local to that function and is gone by now; a Database opened in this scope would block
    // the drop.
    if (!o.keep) cluster.Psql("postgres", "drop database \"" + name + "\"");
}

void ServerReads(const Options& o, const std::string& address) {
    const auto start = Clock::now();
    Database db(address);  // fills ItemSales
    // The clock started before the constructor, so this is the open with its fill; the rows are
    // counted only afterwards.
    const double open = Seconds(start);
    std::printf("  ItemSales fill on the first open: %.1f s, %lld day rows\n", open,
                static_cast<long long>(Scalar(db, "select count(*) from ItemSales")));
    const int pairDay = std::max(0, o.days / 4);
    const ReadTimes readsBefore = TimeReads(db, o, pairDay);
    PrintServerSizes(db, "before");
    const DateTime nowTime = NowDateTime();
    // 90 before 30, as for the file: the second pass removes only what the first one kept, and the
    // other order would leave nothing for 90. Both cuts count from the same nowTime.
    for (int keep : {90, 30}) {
        const auto thinStart = Clock::now();
        const ThinningResult r =
            ThinDetailsBefore(db, FormatDbDateTime(nowTime - keep), FormatDbDateTime(nowTime));
        std::printf(
            "  keep %d days: %lld snapshots thinned, their months dropped or deleted from in %.0f "
            "s\n",
            keep, static_cast<long long>(r.snapshots), Seconds(thinStart));
        PrintServerSizes(db, keep == 90 ? "after 90 days" : "after 30 days");
    }
    std::printf(
        "  (BuyerList and RateList are partitioned by month: a month of thinned snapshots is "
        "dropped whole and gives its room back at once; the month of the cut is deleted from and, "
        "once it is past, rewritten, so that its room goes back too)\n");
    const ReadTimes readsAfter = TimeReads(db, o, pairDay);
    PrintReads("before thinning", readsBefore, o.sellers);
    PrintReads("after thinning", readsAfter, o.sellers);
}

Options ReadOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument and moves `i` past it, so the loop does not read the number
        // as an option. Text that is no number becomes 0 and is raised to the lower bound for
        // sellers, days and items: `--days x` gives 4.
        const auto number = [&]() {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a number\n", arg.c_str());
                std::exit(2);
            }
            return std::atoi(argv[++i]);
        };
        // Options take effect from left to right, and this one sets four sizes at once. `--small
        // --sellers 10` gives 10 sellers, while `--sellers 10 --small` gives 4.
        if (arg == "--small") {
            o.sellers = 4;
            o.days = 120;
            o.items = 20;
            o.listing = 10000;
        } else if (arg == "--sellers") {
            o.sellers = number();
        } else if (arg == "--days") {
            o.days = number();
        } else if (arg == "--items") {
            o.items = number();
        } else if (arg == "--listing") {
            o.listing = number();
        } else if (arg == "--no-server") {
            o.server = false;
        } else if (arg == "--only-server") {
            o.file = false;
        } else if (arg == "--keep") {
            o.keep = true;
        } else if (arg == "--folder" && i + 1 < argc) {
            o.folder = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: bench_year [--small] [--sellers N] [--days N] [--items N] "
                         "[--listing N] [--no-server | --only-server] [--folder DIR] "
                         "[--keep]\n");
            std::exit(2);
        }
    }
    o.sellers = std::clamp(o.sellers, 1, 300);
    // TimeReads needs the last two days and also day days / 4 with the one after it. With the
    // minimum of 4 these are days 2 and 3, and days 1 and 2, so all of them exist.
    o.days = std::clamp(o.days, 4, 3650);
    o.items = std::clamp(o.items, 1, 2000);
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    // Must exist before the harvest, which runs on Qt events, and before the path of vekt-report
    // is worked out from this program's folder.
    QCoreApplication app(argc, argv);
    // Each line as it comes, also into a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const Options o = ReadOptions(argc, argv);
    std::printf("bench_year: %d sellers x %d daily snapshots of %d items (%d snapshots)\n",
                o.sellers, o.days, o.items, o.sellers * o.days);
    const std::string templatePath =
        o.folder + "/vekt-bench-year-template-" + std::to_string(::getpid()) + ".hdb";
    RemoveFile(templatePath);
    // One harvest serves both halves, so the file and the server hold the same shop and their
    // figures can be set side by side. The template is removed at the end even with --keep, which
    // concerns the year's databases and the listing file.
    const Template t = HarvestTemplate(o, templatePath);
    if (o.file) {
        FilePart(o, templatePath, t);
        ListingPart(o);
    }
    if (o.server) ServerPart(o, templatePath, t);
    RemoveFile(templatePath);
    return 0;
}
