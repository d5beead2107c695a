// vekt-harvest --compact as a program: bad --keep-details, files it refuses
// unchanged (five tables only, read-only), a kill -9 in the middle, and a
// real demo harvest thinned.

#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <memory>
#include <set>

#include "common/SalesDb.h"
#include "demo/DemoMarket.h"
#include "net/HostSettings.h"
#include "store/Database.h"
#include "store/Query.h"

namespace vekt::testing {
namespace {

// The directory is joined to the path at compile time, so the tests run the program of their own
// build tree.
const QString kHarvest = QStringLiteral(VEKT_BINARY_DIR "/src/cli/vekt-harvest");

// The code stays -1 unless the program ran to a normal exit, so a failed start, a timeout or a
// crash cannot pass for one of the exit codes the tests expect (0, 1 or 2).
struct Outcome {
    int code = -1;
    QString out, err;
};

// `before` goes ahead of `args`, which lets `program` be a wrapper: setpriv with its own options
// and then kHarvest in `before` gives "setpriv --reuid=65534 ... vekt-harvest --db ...". An empty
// `env` leaves the child with the test's own environment.
Outcome RunHarvest(const QStringList& args, const QString& program = kHarvest,
                   const QStringList& before = {}, const QProcessEnvironment& env = {}) {
    QProcess p;
    if (!env.isEmpty()) p.setProcessEnvironment(env);
    p.start(program, before + args);
    Outcome o;
    // After five minutes the untouched Outcome is returned, with code -1 and no text; the
    // destructor of `p` then kills a program that is still running.
    if (!p.waitForStarted() || !p.waitForFinished(300000)) return o;
    o.out = QString::fromUtf8(p.readAllStandardOutput());
    o.err = QString::fromUtf8(p.readAllStandardError());
    o.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return o;
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One value of a file read without opening it as the programs do.
std::int64_t RawScalar(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    // This -1 is what the caller gets when the open or the prepare fails or there is no row. No
    // real count is negative, so a failed read never passes for a count of 0, and a polling loop
    // takes it as "not yet".
    std::int64_t value = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // The kill test reads while the program is writing, so a lock is waited out for up to 5
        // seconds instead of failing the read at once.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            value = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    // Runs after a failed open too, since SQLite normally hands out a handle even then and it has
    // to be released.
    sqlite3_close(db);
    return value;
}

class CompactCli : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so without the binary the tests are
    // reported as skipped, not failed.
    void SetUp() override {
        if (!QFile::exists(kHarvest)) GTEST_SKIP() << "vekt-harvest is not built";
    }
};

TEST_F(CompactCli, BadKeepDetailsIsRefused) {
    SalesDb data;
    data.Close();
    const QString db = QString::fromStdString(data.Path());
    // 36501 is one above the limit, and the twenty nines do not fit in 64 bits, so a number that
    // overflows must be refused, not wrapped or cut to a valid one.
    for (const char* days : {"-1", "abc", "36501", "99999999999999999999", "", "1.5"}) {
        SCOPED_TRACE(days);
        const Outcome o = RunHarvest({"--db", db, "--compact", "--keep-details", days});
        EXPECT_EQ(o.code, 2);
        EXPECT_TRUE(o.err.contains("--keep-details needs a whole number of days from 0 to 36500"))
            << o.err.toStdString();
    }
    EXPECT_EQ(RunHarvest({"--db", db, "--keep-details", "30"}).code, 2);  // without --compact
    EXPECT_EQ(RunHarvest({"--db", db, "--compact", "http://x/"}).code, 2);
    EXPECT_EQ(RunHarvest({"--db", db, "--compact", "--threads", "2"}).code, 2);
    // The limit itself is accepted; with 36501 refused above, this fixes the range as 0 to 36500
    // inclusive.
    const Outcome ok = RunHarvest({"--db", db, "--compact", "--keep-details", "36500"});
    EXPECT_EQ(ok.code, 0) << ok.err.toStdString();
}

TEST_F(CompactCli, AFileOfTheFiveFirstTablesIsRefusedUnchanged) {
    QTemporaryDir dir;
    const QString path = dir.filePath("old.hdb");
    std::string five(kSchemaSql);
    // Keeps the part of the schema ahead of the marker. Without the marker, find() gives npos and
    // substr() keeps the whole schema, so the marker text here must match the one in kSchemaSql.
    five = five.substr(0, five.find("-- VEKT-EXTRA-TABLES"));
    // The closing checkpoint moves all rows from the -wal file into the main file. Bytes() reads
    // only the main file, so rows left in the -wal would escape the comparison, and a later
    // checkpoint would change the bytes without any write by the program.
    RawSql(path.toStdString(),
           five +
               "insert into ShopList (SID, WWName, AddTime) values ('1', "
               "'老店', '2025-01-01 10:00:00.000');"
               "insert into BuyerList (sid, itemid, amount) values ('1', 'A', 1);"
               "PRAGMA wal_checkpoint(TRUNCATE);");
    const QByteArray before = Bytes(path);
    const Outcome o = RunHarvest({"--db", path, "--compact", "--keep-details", "0"});
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(o.err.contains("holds no run records")) << o.err.toStdString();
    EXPECT_EQ(Bytes(path), before);
    // The refusal must also not have added the table it found lacking.
    EXPECT_EQ(RawScalar(path.toStdString(),
                        "select count(*) from sqlite_master where "
                        "name='RunInfo'"),
              0);
}

TEST_F(CompactCli, AReadOnlyFileIsRefusedUnchanged) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ro.hdb");
    {
        SalesDb data;
        data.Snapshot("S", "店", "2025-01-01 10:00:00.000");
        data.Run("S", "complete", 300);
        data.Deal("S", "A", "2024-12-31 10:00:00", 1, 10);
        data.Close();
        ASSERT_TRUE(QFile::copy(QString::fromStdString(data.Path()), path));
    }
    // Read permission for the owner serves the ordinary case, and for others the case where the
    // program runs under another user id.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadOther);
    const QByteArray before = Bytes(path);
    Outcome o;
    // Permission bits do not stop root. QTemporaryDir makes its directory for the owner alone, so
    // others are given read and enter rights to reach the file, but no right to create files
    // beside it.
    if (::geteuid() == 0) {
        // Root writes any file: the program runs as nobody instead.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther);
        o = RunHarvest({"--db", path, "--compact", "--keep-details", "0"},
                       QStringLiteral("setpriv"),
                       {"--reuid=65534", "--regid=65534", "--clear-groups", kHarvest});
    } else {
        o = RunHarvest({"--db", path, "--compact", "--keep-details", "0"});
    }
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(o.err.contains("read-only")) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("nothing was thinned")) << o.err.toStdString();
    EXPECT_EQ(Bytes(path), before);
}

// A year's worth of small snapshots, made quickly in SQL.
void FillManySnapshots(const std::string& path, int snapshots) {
    // Each snapshot gets 20 items with 30 deals each, so 600 deals and as many reviews;
    // ExpectConsistent relies on that 600. Snapshot S0001 is dated 2024-01-02 and its deals run
    // from 2024-01-01 back to 2023-12-03, one a day for each item. The inserts build on one
    // another: items need the shops, deals need the items, and reviews are copied from the deals.
    RawSql(path, "with recursive n(i) as (select 1 union all select i+1 from n where i<" +
                     std::to_string(snapshots) +
                     ") insert into ShopList (SID, WWName, ShopURL, ItemCount, AddTime) "
                     "select printf('S%04d', i), '店', 'http://x/', 20, "
                     "strftime('%Y-%m-%d 09:00:00.000', '2024-01-01', '+' || i || ' days') from n;"
                     "insert into RunInfo (SID, Status, MaxBuyers, Owner) "
                     "select SID, 'complete', 300, '' from ShopList;"
                     "with recursive k(j) as (select 1 union all select j+1 from k where j<20) "
                     "insert into ItemList (sid, ItemID, BuyerCount) select s.SID, 'I' || j, 30 "
                     "from ShopList s, k;"
                     "with recursive k(j) as (select 1 union all select j+1 from k where j<30) "
                     "insert into BuyerList (sid, itemid, amount, sellamount, buytime) "
                     "select i.sid, i.ItemID, 1, 9.5, strftime('%Y-%m-%d 12:00:00', s.AddTime, "
                     "'-' || j || ' days') from ItemList i join ShopList s on s.SID=i.sid, k;"
                     "insert into RateList (sid, itemid, rateContent, rateDate) "
                     "select sid, itemid, '好评好评好评', buytime from BuyerList;");
}

// The (seller, item, day) of every deal record of each snapshot.
std::map<std::string, std::set<std::string>> DaysBySnapshot(const std::string& path) {
    // Maps each SID to keys such as "I1 2024-01-01", the form ExpectConsistent builds from
    // ItemSales. It has to be taken before thinning, which deletes the rows it reads.
    std::map<std::string, std::set<std::string>> days;
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "select distinct sid, itemid || ' ' || substr(buytime, 1, 10) from "
                       "BuyerList",
                       -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        days[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))].insert(
            reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return days;
}

// Every snapshot is whole or thinned, and the days of every thinned one are
// in ItemSales.
void ExpectConsistent(const std::string& path,
                      const std::map<std::string, std::set<std::string>>& days) {
    Database db(path);
    Query q(db);
    // coalesce turns a null mark into empty text, so null and '' both count as not thinned.
    q.Open(
        "select r.SID, coalesce(r.DetailsRemovedAt, '') as Mark, "
        "(select count(*) from BuyerList b where b.sid=r.SID) as Deals, "
        "(select count(*) from RateList v where v.sid=r.SID) as Reviews from RunInfo r");
    std::set<std::string> kept;
    {
        Query sales(db);
        sales.Open("select ItemID || ' ' || Day as Key from ItemSales");
        for (; !sales.Eof(); sales.Next()) kept.insert(sales.AsText("Key"));
    }
    for (; !q.Eof(); q.Next()) {
        const std::string sid = q.AsText("SID");
        SCOPED_TRACE(sid);
        // A snapshot thinned in part fails in either branch: unmarked it must still hold all 600
        // rows of both kinds, marked it must hold none.
        if (q.AsText("Mark").empty()) {
            EXPECT_EQ(q.AsInteger("Deals"), 600);
            EXPECT_EQ(q.AsInteger("Reviews"), 600);
        } else {
            EXPECT_EQ(q.AsInteger("Deals"), 0);
            EXPECT_EQ(q.AsInteger("Reviews"), 0);
            // at() throws for a SID that had no deals beforehand, so an unexpected snapshot fails
            // the test instead of passing with nothing to compare.
            for (const std::string& day : days.at(sid)) EXPECT_TRUE(kept.count(day)) << day;
        }
    }
    // SQLite answers with the single row "ok" when it finds no damage in the file's structure.
    q.Open("PRAGMA integrity_check");
    EXPECT_EQ(q.AsText("integrity_check"), "ok");
}

TEST_F(CompactCli, AKillInTheMiddleLeavesEverySnapshotWholeOrThinnedAndTheNextRunFinishes) {
    SalesDb data;
    data.Close();
    const std::string path = data.Path();
    FillManySnapshots(path, 500);
    const auto days = DaysBySnapshot(path);
    { Database opened(path); }  // the one-time fill of ItemSales, before the timing matters

    QProcess compact;
    compact.start(kHarvest,
                  {"--db", QString::fromStdString(path), "--compact", "--keep-details", "0"});
    ASSERT_TRUE(compact.waitForStarted());
    std::int64_t thinned = 0;
    // waitForFinished serves as a 10 ms pause that ends early if the program does. Stopping at 20
    // of 500 snapshots leaves plenty of work for the kill to interrupt.
    for (int i = 0; i < 3000 && thinned < 20; ++i) {
        compact.waitForFinished(10);
        thinned = RawScalar(path, "select count(*) from RunInfo where DetailsRemovedAt<>''");
    }
    ASSERT_EQ(compact.state(), QProcess::Running) << "it ended before the kill";
    ::kill(static_cast<pid_t>(compact.processId()), SIGKILL);
    compact.waitForFinished(10000);
    // Counted again because the program went on thinning between the last poll and the signal.
    // Fewer than 500 proves that the kill left work undone.
    thinned = RawScalar(path, "select count(*) from RunInfo where DetailsRemovedAt<>''");
    EXPECT_GE(thinned, 20);
    EXPECT_LT(thinned, 500);
    ExpectConsistent(path, days);

    const Outcome again =
        RunHarvest({"--db", QString::fromStdString(path), "--compact", "--keep-details", "0"});
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    // The total covers the snapshots marked before the kill as well as those the second run
    // thinned.
    EXPECT_EQ(RawScalar(path, "select count(*) from RunInfo where DetailsRemovedAt<>''"), 500);
    ExpectConsistent(path, days);
}

QProcessEnvironment MarketEnvironment(const HostSettings& h) {
    // setProcessEnvironment replaces the child's whole environment, so the market's hosts are
    // added to a copy of the current one; otherwise PATH and the like would be lost.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const HostVariable& v : HostVariables())
        if (v.address) env.insert(QString::fromLatin1(v.name), QString::fromStdString(h.*v.field));
    return env;
}

TEST_F(CompactCli, DemoHarvestsOfTwoDaysThinnedKeepTheirItemsAndDays) {
    SalesDb data;
    data.Close();
    const QString db = QString::fromStdString(data.Path());
    for (int day = 0; day < 2; ++day) {
        demo::DemoOptions options;
        options.items = 6;
        options.seed = 5;
        options.day = day;
        // The market lives for one pass of the loop, which is long enough because RunHarvest
        // returns only after the program has ended. Both passes write to the same database, giving
        // the two snapshots expected below.
        demo::DemoMarket market(options);
        market.Start();
        const Outcome o =
            RunHarvest({"--db", db, "--threads", "3", QString::fromStdString(market.ShopAddress())},
                       kHarvest, {}, MarketEnvironment(market.Hosts()));
        ASSERT_EQ(o.code, 0) << o.out.toStdString() << o.err.toStdString();
    }
    data.Open();
    const std::int64_t salesRows = data.Scalar("select count(*) from ItemSales");
    const std::int64_t items = data.Scalar("select count(*) from ItemList");
    // Without rows to begin with, the zero and equality checks after thinning would prove nothing.
    EXPECT_GT(salesRows, 0);
    EXPECT_GT(data.Scalar("select count(*) from BuyerList"), 0);
    data.Close();

    const Outcome o = RunHarvest({"--db", db, "--compact", "--keep-details", "0"});
    ASSERT_EQ(o.code, 0) << o.err.toStdString();
    EXPECT_TRUE(o.out.contains("thinned 2 snapshots")) << o.out.toStdString();
    EXPECT_TRUE(o.out.contains("the file gave")) << o.out.toStdString();
    data.Open();
    EXPECT_EQ(data.Scalar("select count(*) from BuyerList"), 0);
    EXPECT_EQ(data.Scalar("select count(*) from RateList"), 0);
    // Thinning takes the deal and review rows only: item rows and daily sales must keep the counts
    // taken before it.
    EXPECT_EQ(data.Scalar("select count(*) from ItemList"), items);
    EXPECT_EQ(data.Scalar("select count(*) from ItemSales"), salesRows);
    EXPECT_EQ(data.Scalar("select count(*) from RunInfo where DetailsRemovedAt<>''"), 2);
}

}  // namespace
}  // namespace vekt::testing
