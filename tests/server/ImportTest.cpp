// Copying a database file into the server: every table, rows in order, the
// watch list's IDs followed by its rules, one transaction, and a second
// import of the same snapshots refused (also when two start at once).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <string>
#include <vector>

#include "CliRun.h"
#include "store/Database.h"
#include "store/FileImport.h"
#include "store/Query.h"
#include "support/PgCluster.h"
#include "text/AsciiCase.h"

namespace vekt::test {
namespace {

const char* const kTables[] = {"ShopList", "ItemList",  "BuyerList", "RateList",  "Items",
                               "RunInfo",  "ItemIssue", "WatchList", "AlertRule", "AlertLog"};

using Rows = std::vector<std::vector<std::string>>;

// The rows of a table in ID order, without the ID; an alert rule's WatchID
// as its shop's address, which must survive the new IDs.
Rows TableRows(Database& db, const std::string& table) {
    Query q(db);
    std::map<std::string, std::string> shopOfWatch;
    if (table == "AlertRule") {
        q.Open("select ID, ShopURL from WatchList");
        for (int r = 0; r < q.RecordCount(); ++r)
            shopOfWatch[Query::ToText(q.FieldAt(r, 0))] = Query::ToText(q.FieldAt(r, 1));
    }
    q.Open("select * from " + table + " order by ID");
    Rows rows;
    for (int r = 0; r < q.RecordCount(); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < static_cast<int>(q.ColumnNames().size()); ++c) {
            const std::string column = AsciiLower(q.ColumnNames()[c]);
            if (column == "id") continue;
            std::string text = Query::ToText(q.FieldAt(r, c));
            if (column == "watchid" && !text.empty()) text = "shop " + shopOfWatch[text];
            row.push_back(column + "=" + text);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::map<std::string, Rows> AllRows(Database& db) {
    std::map<std::string, Rows> all;
    for (const char* table : kTables) all[table] = TableRows(db, table);
    return all;
}

QByteArray FileHash(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

Outcome Import(const std::string& address, const QString& file) {
    return RunProgram(kHarvestProgram, {"--db", QString::fromStdString(address), "--import", file});
}

TEST(FileImport, CopiesEveryTableInOrderAndRefusesTheSameSnapshotsAgain) {
    const HarvestedFile& harvested = HarvestedFile::Shared();
    const QByteArray before = FileHash(harvested.Path());
    const std::string address = PgCluster::Shared().NewDatabase();

    const Outcome first = Import(address, harvested.Path());
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    std::map<std::string, Rows> fileRows;
    {
        Database file(harvested.Path().toStdString(), Database::ReadOnly{});
        fileRows = AllRows(file);
    }
    Database server(address);
    const std::map<std::string, Rows> serverRows = AllRows(server);
    for (const char* table : kTables) {
        SCOPED_TRACE(table);
        EXPECT_EQ(serverRows.at(table), fileRows.at(table));
        // The printed count of each table.
        EXPECT_TRUE(first.out.contains(QStringLiteral("  %1 %2 rows\n")
                                           .arg(QString::fromLatin1(table), -10)
                                           .arg(fileRows.at(table).size(), 12)
                                           .toUtf8()))
            << first.out.toStdString();
    }
    EXPECT_GT(fileRows.at("BuyerList").size(), 10u);
    EXPECT_EQ(fileRows.at("AlertRule").size(), 2u);  // the removed shop's rule went with it
    EXPECT_FALSE(fileRows.at("AlertLog").empty());
    EXPECT_TRUE(first.out.startsWith("imported " + harvested.Path().toUtf8() + " into " +
                                     QByteArray::fromStdString(address) + " in "));

    const Outcome second = Import(address, harvested.Path());
    EXPECT_EQ(second.code, 1);
    EXPECT_TRUE(second.out.isEmpty());
    for (const std::string& part :
         {std::string("already on the server"), std::string("nothing was imported"),
          harvested.OldSid(), harvested.NewSid(), harvested.Seller()})
        EXPECT_TRUE(second.err.contains(QByteArray::fromStdString(part)))
            << second.err.toStdString();
    EXPECT_EQ(AllRows(server), serverRows);
    EXPECT_EQ(FileHash(harvested.Path()), before);
}

TEST(FileImport, OfTwoImportsAtOnceOneCopiesAndTheOtherIsRefused) {
    const HarvestedFile& harvested = HarvestedFile::Shared();
    const QString address = QString::fromStdString(PgCluster::Shared().NewDatabase());
    const QStringList args{"--db", address, "--import", harvested.Path()};
    auto one = StartProgram(kHarvestProgram, args);
    auto two = StartProgram(kHarvestProgram, args);
    const Outcome outcomes[] = {FinishProgram(*one), FinishProgram(*two)};
    int done = 0, refused = 0;
    for (const Outcome& o : outcomes) {
        if (o.code == 0) ++done;
        if (o.code == 1 && o.err.contains("already on the server")) ++refused;
    }
    EXPECT_EQ(done, 1) << outcomes[0].err.toStdString() << outcomes[1].err.toStdString();
    EXPECT_EQ(refused, 1);

    Database file(harvested.Path().toStdString(), Database::ReadOnly{});
    Database server(address.toStdString());
    for (const char* table : {"ShopList", "ItemList", "BuyerList", "WatchList", "AlertLog"})
        EXPECT_EQ(TableRows(server, table), TableRows(file, table)) << table;
}

// A file made before the extra tables: the five snapshot tables alone.
class FiveTableFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = QDir(dir_.path()).filePath("five.hdb").toStdString();
        Database::CreateFile(path_);
        {
            Database db(path_);
            Query q(db);
            q.ExecSQL(
                "insert into ShopList (SID, WWName, AddTime) values ('S1', '云裳小铺', "
                "'2026-12-13 09:00:00.000')");
            q.ExecSQL(
                "insert into ItemList (sid, ItemID, title, price, sellcount) values "
                "('S1', '520000000137', '连衣裙', 59.9, 3), ('S1', '520000000138', '衬衫', "
                "0.1, 5)");
            q.ExecSQL("insert into Items default values");
        }
        Exec(
            "drop table RunInfo; drop table ItemIssue; drop table AlertRule; "
            "drop table AlertLog; drop table WatchList");
    }
    // Straight through SQLite: opening the file as a Database would add the
    // extra tables again.
    void Exec(const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
        sqlite3_free(error);
        sqlite3_close(db);
    }
    static std::int64_t Count(Database& db, const std::string& table) {
        Query q(db);
        q.Open("select count(*) from " + table);
        return Query::ToInteger(q.FieldAt(0, 0));
    }

    QTemporaryDir dir_;
    std::string path_;
};

TEST_F(FiveTableFile, IsCopiedWithoutTheExtraTables) {
    Database server(PgCluster::Shared().NewDatabase());
    const ImportResult result = ImportFile(server, path_);
    std::vector<std::pair<std::string, std::int64_t>> copied;
    for (const ImportedTable& t : result.tables) copied.emplace_back(t.table, t.rows);
    EXPECT_EQ(
        copied,
        (std::vector<std::pair<std::string, std::int64_t>>{
            {"ShopList", 1}, {"ItemList", 2}, {"BuyerList", 0}, {"RateList", 0}, {"Items", 1}}));
    EXPECT_TRUE(result.droppedColumns.empty());
    Query q(server);
    q.Open("select title, price from ItemList order by ID");
    ASSERT_EQ(q.RecordCount(), 2);
    EXPECT_EQ(q.AsText("title"), "连衣裙");
    EXPECT_EQ(q.AsFloat("price"), 59.9);
    EXPECT_THROW(ImportFile(server, path_), ImportRefused);
    EXPECT_EQ(Count(server, "ItemList"), 2);
}

TEST_F(FiveTableFile, AValueTheServerCannotTakeImportsNothing) {
    // SQLite keeps text that does not look like a number in an INTEGER column.
    Exec("insert into ItemList (sid, ItemID, sellcount) values ('S1', '520000000139', 'many')");
    Database server(PgCluster::Shared().NewDatabase());
    try {
        ImportFile(server, path_);
        ADD_FAILURE() << "the import did not fail";
    } catch (const ImportRefused& e) {
        ADD_FAILURE() << e.what();
    } catch (const StoreError& e) {
        EXPECT_TRUE(std::string(e.what()).find("ItemList") != std::string::npos) << e.what();
    }
    for (const char* table : {"ShopList", "ItemList", "Items"}) EXPECT_EQ(Count(server, table), 0);
}

TEST(FileImport, BadInputGetsAMessage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text = QDir(dir.path()).filePath("notes.hdb");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a database, only some text long enough to fill a header of a file");
    }
    const QString foreign = QDir(dir.path()).filePath("foreign.hdb");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(foreign.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "create table ShopList (ID integer primary key, SID text)", nullptr,
                     nullptr, nullptr);
        sqlite3_close(db);
    }
    const QString server = QString::fromStdString(PgCluster::Shared().NewDatabase());
    const QString missing = QDir(dir.path()).filePath("missing.hdb");
    struct Case {
        QStringList args;
        int code;
        const char* message;
    } cases[] = {
        {{"--import", foreign}, 2, "VEKT_DATABASE_URL"},  // no server named
        {{"--db", foreign, "--import", foreign}, 2, "database server"},
        {{"--db", server, "--import", server}, 2, "not a server address"},
        {{"--db", server, "--import", foreign, "http://shop1.taobao.com/"}, 2, "unexpected"},
        {{"--db", server, "--import", foreign, "--threads", "2"}, 2, "does not go with --import"},
        {{"--db", server, "--import", ""}, 2, "needs a file name"},
        {{"--db", server, "--import", missing}, 1, "missing.hdb"},
        {{"--db", server, "--import", text}, 1, "notes.hdb"},
        {{"--db", server, "--import", foreign}, 1, "not a Vekt database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome o = RunProgram(kHarvestProgram, c.args);
        EXPECT_EQ(o.code, c.code) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(c.message)) << o.err.toStdString();
        EXPECT_TRUE(o.out.isEmpty()) << o.out.toStdString();
    }
    Database db(server.toStdString());
    Query q(db);
    q.Open("select count(*) from ShopList");
    EXPECT_EQ(Query::ToInteger(q.FieldAt(0, 0)), 0);
}

}  // namespace
}  // namespace vekt::test
