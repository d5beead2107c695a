#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <set>
#include <sstream>

#include "store/Database.h"
#include "store/Query.h"
#include "store/RunOwner.h"
#include "store/SchemaText.h"
#include "store/SchemaUpgrade.h"
#include "store/StoreError.h"

using namespace vekt;

namespace {

// The schema as it was before the extra tables: everything up to the marker.
std::string FiveTableSchema() {
    const std::string schema(kSchemaSql);
    return schema.substr(0, schema.find("-- VEKT-EXTRA-TABLES"));
}

void RawExec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

std::set<std::string> Tables(Database& db) {
    Query q(db);
    q.Open("select name from sqlite_master where type='table' and name not like 'sqlite_%'");
    std::set<std::string> names;
    for (; !q.Eof(); q.Next()) names.insert(q.AsText("name"));
    return names;
}

std::string TableSql(Database& db, const std::string& table) {
    Query q(db);
    q.Open("select sql from sqlite_master where name=?", {Value(table)});
    return q.Eof() ? "" : q.AsText("sql");
}

std::int64_t Scalar(Database& db, const std::string& sql, const std::vector<Value>& params = {}) {
    Query q(db);
    q.Open(sql, params);
    return q.Eof() ? -1 : Query::ToInteger(q.FieldAt(0, 0));
}

const char* kFiveTableRows = R"(
insert into ShopList (SID, WWName, ItemCount, AddTime) values ('S1', '老店', 2, '2024-05-01 10:00:00.000');
insert into ItemList (sid, ItemID, title, price) values ('S1', '11', 'A', 9.5), ('S1', '12', 'B', 3);
insert into BuyerList (sid, itemid, Buyer, amount) values ('S1', '11', 'b***1', 2);
insert into RateList (sid, itemid, rateContent) values ('S1', '12', '好');
insert into Items default values;
)";

class SchemaUpgradeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.path().toStdString() + "/vektdb.hdb";
    }
    QTemporaryDir dir;
    std::string path;
};

}  // namespace

TEST_F(SchemaUpgradeTest, FiveTableFileGainsTheExtraTablesAndKeepsEveryRow) {
    RawExec(path, FiveTableSchema() + kFiveTableRows);
    std::string shopSql;
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(raw, "select sql from sqlite_master where name='ShopList'", -1, &st,
                           nullptr);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        shopSql = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(raw);
    }

    for (int open = 0; open < 2; ++open) {  // the second open finds nothing to add
        Database db(path);
        const std::set<std::string> tables = Tables(db);
        for (const char* name :
             {"ShopList", "ItemList", "BuyerList", "RateList", "Items", "RunInfo", "ItemIssue"})
            EXPECT_TRUE(tables.count(name)) << name;
        EXPECT_EQ(TableSql(db, "ShopList"), shopSql);
        EXPECT_EQ(Scalar(db, "select ItemCount from ShopList where SID='S1'"), 2);
        EXPECT_EQ(Scalar(db, "select count(*) from ItemList where sid='S1'"), 2);
        EXPECT_EQ(Scalar(db, "select count(*) from BuyerList"), 1);
        EXPECT_EQ(Scalar(db, "select count(*) from RateList"), 1);
        EXPECT_EQ(Scalar(db, "select count(*) from Items"), 1);
        EXPECT_EQ(Scalar(db, "select count(*) from RunInfo"), open);
        // The new tables take rows, and SID is unique on RunInfo.
        Query q(db);
        q.ExecSQL(
            "insert into ItemIssue (SID, ItemID, Kind, Detail) values ('S1','13','failed','')");
        q.ExecSQL("insert or ignore into RunInfo (SID, Status) values ('S1', 'complete')");
        EXPECT_THROW(q.ExecSQL("insert into RunInfo (SID, Status) values ('S1', 'complete')"),
                     StoreError);
    }
}

TEST_F(SchemaUpgradeTest, FailedUpgradeAddsNothingAndKeepsTheFile) {
    // A view holding one of the new names makes the upgrade fail half-way
    // (an index on a view): the table made before it must not stay either.
    RawExec(path, FiveTableSchema() + kFiveTableRows +
                      "create view ItemIssue as select sid as SID, ItemID from ItemList;");
    EXPECT_THROW(Database db(path), StoreError);
    RawExec(path, "drop view ItemIssue;");
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw, "select count(*) from sqlite_master where name='RunInfo'", -1, &st,
                       nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 0);
    sqlite3_finalize(st);
    sqlite3_close(raw);
    Database db(path);  // without the obstacle the same file upgrades
    EXPECT_TRUE(Tables(db).count("RunInfo"));
    EXPECT_EQ(Scalar(db, "select count(*) from ItemList"), 2);
}

TEST_F(SchemaUpgradeTest, NewFileHasEveryTable) {
    Database::CreateFile(path);
    Database db(path);
    EXPECT_TRUE(Tables(db).count("RunInfo"));
    EXPECT_TRUE(Tables(db).count("ItemIssue"));
}

namespace {

// A pid that belonged to a process which has ended.
long DeadPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// "host boot pid ticks" with one field replaced.
std::string OwnerWith(int field, const std::string& value) {
    std::istringstream in(ThisProcessOwner());
    std::string parts[4];
    in >> parts[0] >> parts[1] >> parts[2] >> parts[3];
    parts[field] = value;
    return parts[0] + " " + parts[1] + " " + parts[2] + " " + parts[3];
}

}  // namespace

TEST(RunOwnerTest, TellsLiveGoneAndForeignProcessesApart) {
    const std::string dead = OwnerWith(2, std::to_string(DeadPid()));
    struct Case {
        std::string owner;
        OwnerState state;
    } cases[] = {
        {ThisProcessOwner(), OwnerState::ThisProcess},
        {OwnerOf(static_cast<long>(::getppid())), OwnerState::Alive},
        {dead, OwnerState::Gone},
        {OwnerWith(3, "1"), OwnerState::Gone},  // our pid, but an earlier process held it
        {OwnerWith(1, "00000000-0000-0000-0000-000000000000"), OwnerState::Gone},  // rebooted
        {OwnerWith(0, "another-machine"), OwnerState::Unknown},
        {"", OwnerState::Unknown},
        {"host boot notapid 5", OwnerState::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckOwner(c.owner), c.state) << c.owner;
}

namespace {

void AddRun(Database& db, const std::string& sid, const std::string& status,
            const std::string& owner, std::int64_t listed) {
    Query q(db);
    q.ExecSQL(
        "insert into ShopList (SID, WWName, ItemCount, AddTime) values (?, 'shop', 0, "
        "'2024-05-01 10:00:00.000')",
        {Value(sid)});
    q.ExecSQL(
        "insert into RunInfo (SID, Status, ItemsListed, ItemsRead, ItemsFailed, "
        "ItemsBlocked, ItemsStopped, StartedAt, Owner, Note) values "
        "(?, ?, ?, 0, 0, 0, 0, '2024-05-01 10:00:00.000', ?, '')",
        {Value(sid), Value(status), Value(listed), Value(owner)});
}

void AddItems(Database& db, const std::string& sid, int count) {
    Query q(db);
    for (int i = 0; i < count; ++i)
        q.ExecSQL("insert into ItemList (sid, ItemID, UpdateTime) values (?, ?, ?)",
                  {Value(sid), Value(std::to_string(100 + i)),
                   Value("2024-05-01 10:0" + std::to_string(i) + ":00.000")});
}

void AddIssue(Database& db, const std::string& sid, const std::string& kind) {
    Query q(db);
    q.ExecSQL("insert into ItemIssue (SID, ItemID, Kind, Detail) values (?, '9', ?, '')",
              {Value(sid), Value(kind)});
}

}  // namespace

TEST_F(SchemaUpgradeTest, RunOfAGoneProcessBecomesIncompleteWithCountsThatAddUp) {
    Database::CreateFile(path);
    const std::string dead = OwnerWith(2, std::to_string(DeadPid()));
    {
        Database db(path);
        AddRun(db, "KILLED", "running", dead, 10);  // 10 listed, 3 stored, 2 issues
        AddItems(db, "KILLED", 3);
        AddIssue(db, "KILLED", "failed");
        AddIssue(db, "KILLED", "partial");  // a partial item is one of the stored ones
        AddIssue(db, "KILLED", "blocked");
        AddRun(db, "EARLY", "running", dead, 0);  // killed before the list was counted
        AddItems(db, "EARLY", 2);
        AddRun(db, "MINE", "running", ThisProcessOwner(), 5);
        AddRun(db, "ELSEWHERE", "running", OwnerWith(0, "another-machine"), 5);
        AddRun(db, "DONE", "complete", dead, 0);
    }
    Database db(path);
    Query q(db);
    q.Open("select * from RunInfo where SID='KILLED'");
    EXPECT_EQ(q.AsText("Status"), "incomplete");
    EXPECT_EQ(q.AsInteger("ItemsListed"), 10);
    EXPECT_EQ(q.AsInteger("ItemsRead"), 3);
    EXPECT_EQ(q.AsInteger("ItemsFailed"), 1);
    EXPECT_EQ(q.AsInteger("ItemsBlocked"), 1);
    EXPECT_EQ(q.AsInteger("ItemsStopped"), 5);
    EXPECT_EQ(q.AsText("EndedAt"), "2024-05-01 10:02:00.000");  // its last stored item
    EXPECT_FALSE(q.AsText("Note").empty());
    EXPECT_EQ(Scalar(db, "select ItemCount from ShopList where SID='KILLED'"), 3);

    q.Open("select * from RunInfo where SID='EARLY'");
    EXPECT_EQ(q.AsText("Status"), "incomplete");
    EXPECT_EQ(q.AsInteger("ItemsListed"), 2);
    EXPECT_EQ(q.AsInteger("ItemsRead"), 2);
    EXPECT_EQ(q.AsInteger("ItemsStopped"), 0);
    EXPECT_EQ(Scalar(db, "select ItemCount from ShopList where SID='EARLY'"), 2);

    for (const char* sid : {"MINE", "ELSEWHERE"}) {
        EXPECT_EQ(Scalar(db, "select count(*) from RunInfo where SID=? and Status='running'",
                         {Value(std::string(sid))}),
                  1)
            << sid;
        EXPECT_EQ(
            Scalar(db, "select ItemCount from ShopList where SID=?", {Value(std::string(sid))}), 0);
    }
    EXPECT_EQ(Scalar(db, "select count(*) from RunInfo where SID='DONE' and Status='complete'"), 1);
}

// A kill between an item's deal records (or reviews) and its item row leaves
// rows of an item the snapshot does not hold: the repair marks each such item
// `stopped` once, counts it among the stopped, and a second open adds nothing.
TEST_F(SchemaUpgradeTest, ItemsCutBeforeTheirItemRowAreMarkedStoppedOnce) {
    Database::CreateFile(path);
    const std::string dead = OwnerWith(2, std::to_string(DeadPid()));
    {
        Database db(path);
        AddRun(db, "KILLED", "running", dead, 10);
        AddItems(db, "KILLED", 3);         // items 100, 101, 102 stored
        AddIssue(db, "KILLED", "failed");  // item 9 failed after its deal records
        Query q(db);
        for (const char* item : {"201", "201", "202", "100", "9"})
            q.ExecSQL("insert into BuyerList (sid, itemid, Buyer) values ('KILLED', ?, 'b**1')",
                      {Value(std::string(item))});
        for (const char* item : {"202", "203"})
            q.ExecSQL("insert into RateList (sid, itemid, rateContent) values ('KILLED', ?, '好')",
                      {Value(std::string(item))});
        // Another snapshot's rows, of a run that ended: not this repair's.
        AddRun(db, "DONE", "complete", dead, 1);
        q.ExecSQL("insert into BuyerList (sid, itemid, Buyer) values ('DONE', '301', 'c**2')");
    }
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        // The second time the repair runs again over what it repaired.
        if (open == 1) RawExec(path, "update RunInfo set Status='running' where SID='KILLED'");
        Database db(path);
        Query q(db);
        q.Open(
            "select ItemID, Detail from ItemIssue where SID='KILLED' and Kind='stopped' "
            "order by ItemID");
        std::vector<std::string> cut;
        for (; !q.Eof(); q.Next()) {
            cut.push_back(q.AsText("ItemID"));
            EXPECT_EQ(q.AsText("Detail"), "cut by the end of the process");
        }
        EXPECT_EQ(cut, (std::vector<std::string>{"201", "202", "203"}));
        EXPECT_EQ(Scalar(db, "select count(*) from ItemIssue"), 4);
        q.Open("select * from RunInfo where SID='KILLED'");
        EXPECT_EQ(q.AsText("Status"), "incomplete");
        EXPECT_EQ(q.AsInteger("ItemsListed"), 10);
        EXPECT_EQ(q.AsInteger("ItemsRead"), 3);
        EXPECT_EQ(q.AsInteger("ItemsFailed"), 1);
        EXPECT_EQ(q.AsInteger("ItemsBlocked"), 0);
        EXPECT_EQ(q.AsInteger("ItemsStopped"), 6);  // the 3 cut and 3 never started
    }
}
