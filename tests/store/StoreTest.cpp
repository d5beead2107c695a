#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <fstream>
#include <thread>

#include "store/Database.h"
#include "store/DatabaseLookup.h"
#include "store/Query.h"
#include "store/StoreError.h"

using namespace vekt;

namespace {

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path().toStdString() + "/";
        path = folder + "vektdb.hdb";
        Database::CreateFile(path);
        db = std::make_unique<Database>(path);
    }
    void AddShop(const std::string& sid, const std::string& nick) {
        Query q(*db);
        q.OpenInsertCursor("ShopList");
        q.Append();
        q.Set("SID", sid);
        q.Set("WWName", nick);
        q.Set("ItemCount", std::int64_t{0});
        q.SetDateTime("AddTime", 46000.5);
        q.Post();
    }
    QTemporaryDir dir;
    std::string folder, path;
    std::unique_ptr<Database> db;
};

void Touch(const std::string& path) {
    std::ofstream(path) << "";
}

}  // namespace

TEST(DatabaseLookupTest, ChoosesTheFirstNameThatExistsAndSetsTheFlags) {
    struct Case {
        bool vekt, plovi, vektdb;
        const char* chosen;
        bool agent, secondBrand;
    } cases[] = {
        {true, true, true, "vekt.hdb", true, false},
        {false, true, true, "PloviMetrix_rk.hdb", true, true},
        {false, false, true, "vektdb.hdb", false, false},
        {false, false, false, "vektdb.hdb", false, false},
        {true, false, false, "vekt.hdb", true, false},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString() + "/";
        if (c.vekt) Touch(folder + "vekt.hdb");
        if (c.plovi) Touch(folder + "PloviMetrix_rk.hdb");
        if (c.vektdb) Touch(folder + "vektdb.hdb");
        const DatabaseChoice choice = ChooseDatabaseFile(folder);
        EXPECT_EQ(choice.path, folder + c.chosen);
        EXPECT_EQ(choice.agentEdition, c.agent) << c.chosen;
        EXPECT_EQ(choice.secondBrandEdition, c.secondBrand) << c.chosen;
    }
}

TEST(DatabaseLookupTest, FailureMessageQuotesThePathAndTheError) {
    EXPECT_EQ(DatabaseOpenFailureMessage("/opt/v/vektdb.hdb", "unable to open database file"),
              "找不到数据文件： \"/opt/v/vektdb.hdb\" unable to open database file");
}

// A file that is there is never called missing: the message says what is
// true of it.
TEST(DatabaseLookupTest, FailureMessageSaysWhatIsWrongWithAFileThatExists) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    const std::string junk = folder + "junk.hdb", empty = folder + "empty.hdb",
                      good = folder + "good.hdb";
    {
        std::ofstream(junk) << std::string(4096, 'x');
        std::ofstream{empty};
    }
    Database::CreateFile(good);
    struct Case {
        std::string path, error;
        DatabaseOpenProblem problem;
        const char* said;
    };
    const Case cases[] = {
        {folder + "none.hdb", "unable to open database file", DatabaseOpenProblem::NotFound,
         "找不到数据文件："},
        {junk, "file is not a database", DatabaseOpenProblem::NotADatabase,
         "数据文件不是数据库（或已损坏）："},
        {empty, "the file is empty", DatabaseOpenProblem::NotADatabase,
         "数据文件不是数据库（或已损坏）："},
        {dir.path().toStdString(), "unable to open database file",
         DatabaseOpenProblem::NotADatabase, "数据文件不是数据库（或已损坏）："},
        {good, "database is locked", DatabaseOpenProblem::Locked, "数据文件被其他程序锁定："},
        {good, "attempt to write a readonly database", DatabaseOpenProblem::ReadOnly,
         "数据文件是只读的（文件或其所在的文件夹不可写入）："},
        {good, "disk I/O error", DatabaseOpenProblem::Other, "无法打开数据文件："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " / " + c.error);
        EXPECT_EQ(WhyDatabaseDidNotOpen(c.path, c.error), c.problem);
        EXPECT_EQ(DatabaseOpenFailureMessage(c.path, c.error),
                  std::string(c.said) + " \"" + c.path + "\" " + c.error);
    }
}

TEST(DatabaseOpenTest, RefusesFilesThatAreNotUsableDatabases) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    EXPECT_THROW(Database(folder + "missing.hdb"), StoreError);

    std::ofstream(folder + "text.hdb") << "this is not a database, just some text that is long "
                                          "enough to have a header page of its own.............";
    EXPECT_THROW(Database(folder + "text.hdb"), StoreError);

    Database::CreateFile(folder + "ro.hdb");
    ::chmod((folder + "ro.hdb").c_str(), 0444);
    if (::geteuid() != 0) {
        EXPECT_THROW(Database(folder + "ro.hdb"), StoreError);
    }

    // An existing file is never overwritten by CreateFile.
    EXPECT_THROW(Database::CreateFile(folder + "text.hdb"), StoreError);
    std::ifstream in(folder + "text.hdb");
    std::string first;
    in >> first;
    EXPECT_EQ(first, "this");
}

TEST_F(StoreTest, NewDatabaseHasEveryTableAndWalJournal) {
    Query q(*db);
    q.Open(
        "select name from sqlite_master where type='table' and name<>'sqlite_sequence' "
        "order by name");
    std::vector<std::string> names;
    for (q.First(); !q.Eof(); q.Next()) names.push_back(q.AsText("NAME"));
    EXPECT_EQ(names, (std::vector<std::string>{"AlertLog", "AlertRule", "BuyerList", "ItemIssue",
                                               "ItemList", "ItemSales", "Items", "RateList",
                                               "RunInfo", "Setting", "ShopList", "WatchList"}));
    q.Open("PRAGMA journal_mode");
    EXPECT_EQ(q.AsText("journal_mode"), "wal");
    // Thinning gives the space back without rewriting the file.
    q.Open("PRAGMA auto_vacuum");
    EXPECT_EQ(Query::ToInteger(q.FieldAt(0, 0)), 2);
    q.Open("select * from Items where 1=2");
    EXPECT_EQ(q.RecordCount(), 0);
}

TEST_F(StoreTest, RowsRoundTripWithColumnsByNameInAnyCase) {
    AddShop("20261215103000123", "O'Brien\"; drop table ShopList; --");
    Query q(*db);
    q.Open("select * from ShopList where WWName=?",
           {std::string("O'Brien\"; drop table ShopList; --")});
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.AsText("sid"), "20261215103000123");
    EXPECT_EQ(q.AsText("wwname"), "O'Brien\"; drop table ShopList; --");
    EXPECT_EQ(q.AsInteger("ITEMCOUNT"), 0);
    EXPECT_DOUBLE_EQ(q.AsDateTime("AddTime"), 46000.5);
    EXPECT_EQ(q.AsText("AddTime"), "2025-12-09 12:00:00.000");
    EXPECT_THROW(q.AsText("NoSuchColumn"), StoreError);

    // A quote in a compared value selects nothing else.
    q.Open("select * from ShopList where WWName=?", {std::string("x' or '1'='1")});
    EXPECT_EQ(q.RecordCount(), 0);
}

// Names are found in any letter case, long ones too (insert cursors share
// their table's names); of equal names the first counts.
TEST_F(StoreTest, ColumnNamesAreFoundInAnyCaseAndTheFirstOfEqualNamesWins) {
    Query q(*db);
    q.Open("select 1 as Twin, 2 as TWIN, 3 as A_Name_Over_Fifteen_Letters");
    EXPECT_EQ(q.ColumnIndex("twin"), 0);
    EXPECT_EQ(q.AsInteger("tWIN"), 1);
    EXPECT_EQ(q.ColumnIndex("a_name_over_fifteen_LETTERS"), 2);
    EXPECT_EQ(q.ColumnIndex("Twin "), -1);
    EXPECT_EQ(q.ColumnIndex(""), -1);
    q.OpenInsertCursor("BuyerList");
    const int credit = q.ColumnIndex("BUYER_CREDIT_STR");
    ASSERT_GE(credit, 0);
    EXPECT_EQ(q.ColumnNames()[static_cast<std::size_t>(credit)], "buyer_credit_str");
    q.Close();
    EXPECT_EQ(q.ColumnIndex("buyer_credit_str"), -1);
    EXPECT_TRUE(q.ColumnNames().empty());
}

TEST_F(StoreTest, InsertCursorRejectsUnknownTablesAndColumns) {
    Query q(*db);
    EXPECT_THROW(q.OpenInsertCursor("NoSuchTable"), StoreError);
    q.OpenInsertCursor("BuyerList");
    q.Append();
    EXPECT_THROW(q.Set("NoSuchColumn", std::int64_t{1}), StoreError);
}

// One cursor keeps its insert statement while rows set the same columns: a
// row that sets other columns, set in another order, or a cursor reopened on
// another table must still land exactly as set.
TEST_F(StoreTest, InsertCursorRowsWithChangingColumnsLandAsSet) {
    Query q(*db);
    q.OpenInsertCursor("BuyerList");
    q.Append();
    q.Set("Buyer", std::string("a"));
    q.Set("amount", std::int64_t{1});
    q.Post();
    q.Append();
    q.Set("amount", std::int64_t{2});  // same columns, other order
    q.Set("Buyer", std::string("b"));
    q.Post();
    q.Append();
    q.Set("price", 3.5);  // other columns
    q.Post();
    q.Append();  // no columns at all
    q.Post();
    q.OpenInsertCursor("RateList");
    q.Append();
    q.Set("sid", std::string("s"));
    q.Post();

    Query check(*db);
    check.Open("select Buyer, amount, price from BuyerList order by ID");
    ASSERT_EQ(check.RecordCount(), 4);
    EXPECT_EQ(check.AsText("Buyer"), "a");
    EXPECT_EQ(check.AsInteger("amount"), 1);
    check.Next();
    EXPECT_EQ(check.AsText("Buyer"), "b");
    EXPECT_EQ(check.AsInteger("amount"), 2);
    check.Next();
    EXPECT_TRUE(check.IsNull("Buyer"));
    EXPECT_DOUBLE_EQ(check.AsFloat("price"), 3.5);
    check.Next();
    EXPECT_TRUE(check.IsNull("price"));
    check.Open("select sid from RateList");
    ASSERT_EQ(check.RecordCount(), 1);
    EXPECT_EQ(check.AsText("sid"), "s");
}

TEST_F(StoreTest, EditPostsOneRowAndDeleteCurrentRemovesOne) {
    AddShop("20261215103000123", "a");
    AddShop("20261215103000456", "b");
    Query q(*db);
    q.Open("select * from ShopList where SID=?", {std::string("20261215103000456")});
    q.Edit();
    q.Set("ItemCount", std::int64_t{52});
    q.Post();
    Query check(*db);
    check.Open("select ItemCount from ShopList order by ID");
    EXPECT_EQ(check.AsInteger("ItemCount"), 0);
    check.Next();
    EXPECT_EQ(check.AsInteger("ItemCount"), 52);

    q.Open("select * from ShopList order by ID");
    q.DeleteCurrent();
    EXPECT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.AsText("WWName"), "b");
    check.Open("select * from ShopList");
    ASSERT_EQ(check.RecordCount(), 1);
    EXPECT_EQ(check.AsText("WWName"), "b");
}

TEST_F(StoreTest, ExecSqlReportsMissingTablesAndKeepsEarlierDeletes) {
    AddShop("20261215103000123", "a");
    Query q(*db);
    q.ExecSQL("drop table RateList");
    EXPECT_EQ(q.ExecSQL("delete from ShopList where SID=?", {std::string("20261215103000123")}), 1);
    EXPECT_THROW(q.ExecSQL("delete from RateList where sid=?", {std::string("x")}), StoreError);
    q.Open("select count(*) as n from ShopList");
    EXPECT_EQ(q.AsInteger("n"), 0);
}

TEST_F(StoreTest, PostsFromManyThreadsAreAllVisibleToAnotherConnection) {
    constexpr int kThreads = 8, kRows = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            Query q(*db);
            q.OpenInsertCursor("BuyerList");
            for (int i = 0; i < kRows; ++i) {
                q.Append();
                q.Set("sid", std::string("20261215103000123"));
                q.Set("itemid", std::to_string(t));
                q.Set("Buyer", "买家" + std::to_string(i));
                q.Set("price", 1.5);
                q.Set("amount", std::int64_t{2});
                q.Post();
            }
        });
    }
    for (auto& th : threads) th.join();
    // A second connection sees every posted row without the first one closing.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(other, "select count(*) from BuyerList", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), kThreads * kRows);
    sqlite3_finalize(stmt);
    sqlite3_close(other);
}
