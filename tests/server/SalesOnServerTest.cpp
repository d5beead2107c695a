// ItemSales and thinning on the PostgreSQL server: the same rows, the same
// comparison after thinning as on the file, and a server database made
// before ItemSales gains the table, the columns and its days on first open.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "report/SnapshotDiff.h"
#include "store/Database.h"
#include "store/DatabaseSetting.h"
#include "store/DetailThinning.h"
#include "store/FileImport.h"
#include "store/ItemSalesStore.h"
#include "store/Query.h"
#include "store/ReportStore.h"
#include "store/RunInfoStore.h"
#include "store/SchemaText.h"
#include "store/ServerSql.h"
#include "support/PgCluster.h"

namespace vekt::testing {
namespace {

using test::PgCluster;

void Exec(Database& db, const std::string& sql, const std::vector<Value>& params = {}) {
    Query(db).ExecSQL(sql, params);
}

std::int64_t Scalar(Database& db, const std::string& sql) {
    Query q(db);
    q.Open(sql);
    return q.Eof() ? -1 : Query::ToInteger(q.FieldAt(0, 0));
}

// Two snapshots a day apart; the older one's harvest day saw no sale.
void FillPair(Database& db) {
    for (const auto& [sid, added] :
         {std::pair{"O", "2027-01-05 09:00:00.000"}, std::pair{"N", "2027-01-07 09:00:00.000"}}) {
        Exec(db,
             "insert into ShopList (SID, WWName, ShopURL, ItemCount, AddTime) values "
             "(?, '店', 'http://x/', 1, ?)",
             {std::string(sid), std::string(added)});
        RunInfoStore runs(db);
        runs.StartRun(sid, {6, 300, 300}, 46000.0);
        Exec(db,
             "insert into ItemList (sid, ItemID, title, price, BuyerCount) values "
             "(?, 'A', 'a', 10, 3)",
             {std::string(sid)});
    }
    for (const char* time : {"2027-01-06 10:00:00", "2027-01-06 11:00:00", "2027-01-03 10:00:00"})
        Exec(db,
             "insert into BuyerList (sid, itemid, amount, sellamount, buytime) values "
             "('N', 'A', 2, 21.5, ?)",
             {std::string(time)});
    Exec(db, "insert into RateList (sid, itemid, rateDate) values ('N', 'A', '2027-01-06')");
    RunInfoStore runs(db);
    for (const char* sid : {"O", "N"})
        runs.FinishRun(sid, RunStatus::Complete, {1, 1, 0, 0, 0}, "", 46000.1);
}

struct Between {
    std::int64_t units = 0;
    double amount = 0;
    bool complete = false;
};

Between BetweenOfA(Database& db) {
    ReportStore store(db);
    const DiffResult result = DiffSnapshots(store, "O", "N");
    const DiffRow& row = result.diff->rows.at(0);
    return {*row.unitsBetween, *row.amountBetween, *row.betweenComplete};
}

class SalesOnBoth : public ::testing::TestWithParam<bool> {
protected:
    std::string Target() {
        if (GetParam()) return PgCluster::Shared().NewDatabase();
        EXPECT_TRUE(dir_.isValid());
        const std::string path = QDir(dir_.path()).filePath("sales.hdb").toStdString();
        Database::CreateFile(path);
        return path;
    }
    QTemporaryDir dir_;
};

TEST_P(SalesOnBoth, RunsWriteTheirDaysAndThinningKeepsTheComparison) {
    Database db(Target());
    EXPECT_EQ(SettingStore(db).KeepDetailsDays(), 90);  // a new database
    FillPair(db);
    EXPECT_EQ(Scalar(db, "select count(*) from ItemSales"), 2);
    EXPECT_EQ(Scalar(db, "select Units from ItemSales where Day='2027-01-06'"), 4);
    EXPECT_EQ(Scalar(db, "select Complete from ItemSales where Day='2027-01-06'"), 1);
    EXPECT_EQ(Scalar(db, "select ItemsDistinct from RunInfo where SID='N'"), 1);
    // Written again (a fill, a thinning): the same rows.
    ItemSalesStore(db).WriteSnapshot("N");
    EXPECT_EQ(Scalar(db, "select count(*) from ItemSales"), 2);

    const Between before = BetweenOfA(db);
    const ThinningResult thinned =
        ThinDetailsBefore(db, "2027-01-08 00:00:00.000", "2027-04-01 10:00:00.000");
    EXPECT_EQ(thinned.snapshots, 2);
    EXPECT_EQ(thinned.dealRecords, 3);
    EXPECT_EQ(thinned.reviews, 1);
    EXPECT_EQ(Scalar(db, "select count(*) from BuyerList"), 0);
    EXPECT_EQ(Scalar(db, "select count(*) from ItemList"), 2);
    EXPECT_EQ(RunInfoStore(db).Run("N")->detailsRemovedAt, "2027-04-01 10:00:00.000");
    const Between after = BetweenOfA(db);
    EXPECT_TRUE(before.complete);
    EXPECT_TRUE(after.complete);
    EXPECT_EQ(after.units, before.units);
    EXPECT_EQ(after.units, 4);
    EXPECT_DOUBLE_EQ(after.amount, before.amount);
}

INSTANTIATE_TEST_SUITE_P(Backend, SalesOnBoth, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Server" : "File"; });

TEST(SalesOnServer, AnOlderServerDatabaseGainsTheTableTheColumnsAndItsDays) {
    PgCluster& cluster = PgCluster::Shared();
    const std::string name = cluster.NewDatabaseName();
    // The tables as the first version of RunInfo made them.
    std::string older(kSchemaSql);
    older = older.substr(0, older.find("-- VEKT-EXTRA-TABLES")) +
            "CREATE TABLE RunInfo (ID INTEGER PRIMARY KEY AUTOINCREMENT, SID TEXT UNIQUE, "
            "Status TEXT, ItemsListed INTEGER, ItemsRead INTEGER, ItemsFailed INTEGER, "
            "ItemsBlocked INTEGER, ItemsStopped INTEGER, StartedAt TEXT, EndedAt TEXT, Threads "
            "INTEGER, MaxBuyers INTEGER, MaxReviews INTEGER, Note TEXT, Owner TEXT);"
            "CREATE TABLE ItemIssue (ID INTEGER PRIMARY KEY AUTOINCREMENT, SID TEXT, ItemID "
            "TEXT, Kind TEXT, Detail TEXT);";
    cluster.Psql(name, ServerSchemaSql(older));
    cluster.Psql(name,
                 "insert into shoplist (sid, wwname, addtime) values "
                 "('S1', '店', '2027-01-05 09:00:00.000');"
                 "insert into runinfo (sid, status, maxbuyers, owner) values "
                 "('S1', 'complete', 300, '');"
                 "insert into itemlist (sid, itemid, buyercount) values ('S1', 'A', 1);"
                 "insert into buyerlist (sid, itemid, amount, sellamount, buytime) values "
                 "('S1', 'A', 3, 30, '2027-01-04 12:00:00');");
    Database db(cluster.Address(name));
    EXPECT_EQ(Scalar(db, "select Units from ItemSales where SID='S1'"), 3);
    EXPECT_EQ(Scalar(db, "select ItemsDistinct from RunInfo where SID='S1'"), 1);
    EXPECT_EQ(RunInfoStore(db).Run("S1")->detailsRemovedAt, "");
    EXPECT_EQ(SettingStore(db).KeepDetailsDays(), 0);  // made before the setting: for ever
    EXPECT_EQ(SettingStore(db).Get(kItemSalesFilledSetting), "done");
}

TEST(SalesOnServer, AnImportedFileBringsTheDaysOfItsThinnedSnapshots) {
    QTemporaryDir dir;
    const std::string file = QDir(dir.path()).filePath("thinned.hdb").toStdString();
    Database::CreateFile(file);
    Between onFile;
    {
        Database db(file);
        FillPair(db);
        ThinDetailsBefore(db, "2027-01-08 00:00:00.000", "2027-04-01 10:00:00.000");
        onFile = BetweenOfA(db);
    }
    Database server(PgCluster::Shared().NewDatabase());
    const ImportResult result = ImportFile(server, file);
    EXPECT_EQ(result.salesDays, 2);
    EXPECT_EQ(Scalar(server, "select count(*) from ItemSales"), 2);
    const Between onServer = BetweenOfA(server);
    EXPECT_TRUE(onServer.complete);
    EXPECT_EQ(onServer.units, onFile.units);
}

}  // namespace
}  // namespace vekt::testing
