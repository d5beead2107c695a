#pragma once

// A database file in a temporary folder with hand-made snapshots, runs, items,
// deal records and reviews, and readers of its ItemSales rows: for the tests
// of the sales per day, the thinning and the comparison after it.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <map>
#include <memory>
#include <string>

#include "store/Database.h"
#include "store/Query.h"
#include "store/SchemaText.h"

namespace vekt::testing {

// One ItemSales row as a test compares it.
struct SalesDay {
    std::int64_t units = 0;
    double amount = 0;
    std::int64_t records = 0;
    std::string sid;
    bool complete = false;
    bool operator==(const SalesDay&) const = default;
};
inline void PrintTo(const SalesDay& d, std::ostream* os) {
    *os << "{" << d.units << " units, " << d.amount << ", " << d.records << " records, " << d.sid
        << (d.complete ? ", complete}" : ", not complete}");
}

class SalesDb {
public:
    SalesDb() {
        EXPECT_TRUE(dir_.isValid());
        path_ = dir_.filePath("sales.hdb").toStdString();
        Database::CreateFile(path_);
        Open();
    }
    void Open() { db_ = std::make_unique<Database>(path_); }
    void Close() { db_.reset(); }
    Database& Db() { return *db_; }
    const std::string& Path() const { return path_; }
    QString Folder() const { return dir_.path(); }

    void Exec(const std::string& sql, const std::vector<Value>& params = {}) {
        Query(*db_).ExecSQL(sql, params);
    }
    std::int64_t Scalar(const std::string& sql, const std::vector<Value>& params = {}) {
        Query q(*db_);
        q.Open(sql, params);
        return q.Eof() ? -1 : Query::ToInteger(q.FieldAt(0, 0));
    }
    std::string Text(const std::string& sql, const std::vector<Value>& params = {}) {
        Query q(*db_);
        q.Open(sql, params);
        return q.Eof() ? "" : Query::ToText(q.FieldAt(0, 0));
    }

    void Snapshot(const std::string& sid, const std::string& seller, const std::string& added) {
        Exec("insert into ShopList (SID, WWName, ShopURL, ItemCount, AddTime) values (?,?,?,0,?)",
             {sid, seller, std::string("http://shop1.taobao.localhost/"), added});
    }
    // A run record as a finished run leaves it (StartRun and FinishRun are
    // the real path; this one sets any state and limit).
    void Run(const std::string& sid, const std::string& status, std::int64_t maxBuyers,
             const std::string& endedAt = "") {
        Exec(
            "insert into RunInfo (SID, Status, ItemsListed, ItemsRead, ItemsFailed, ItemsBlocked, "
            "ItemsStopped, MaxBuyers, EndedAt, Owner) values (?,?,0,0,0,0,0,?,?,'')",
            {sid, status, maxBuyers, endedAt});
    }
    void Item(const std::string& sid, const std::string& itemId, std::int64_t dealRecords,
              double price = 10, std::int64_t sales = 5) {
        Exec(
            "insert into ItemList (sid, ItemID, title, price, BuyerCount, sellcount, SellAmount, "
            "Commentcount, pv, shareCount, FavCount, allow_quantity, UpdateTime, lastSell, "
            "lastComment) values (?,?,?,?,?,?,?,1,1,0,1,9,'2027-01-10 09:01:00.000','','')",
            {sid, itemId, std::string("宝贝") + itemId, price, dealRecords, sales,
             price * double(sales)});
    }
    void Deal(const std::string& sid, const std::string& itemId, const std::string& time,
              std::int64_t amount, double sellAmount) {
        Exec(
            "insert into BuyerList (sid, itemid, Buyer, amount, buytime, sellamount, price) "
            "values (?,?,'b**1',?,?,?,?)",
            {sid, itemId, amount, time, sellAmount, sellAmount / double(amount)});
    }
    void Review(const std::string& sid, const std::string& itemId, const std::string& date) {
        Exec("insert into RateList (sid, itemid, rateContent, rateDate) values (?,?,'好',?)",
             {sid, itemId, date});
    }
    void Issue(const std::string& sid, const std::string& itemId, const std::string& kind,
               const std::string& detail = "") {
        Exec("insert into ItemIssue (SID, ItemID, Kind, Detail) values (?,?,?,?)",
             {sid, itemId, kind, detail});
    }

    // The item's ItemSales rows by day.
    std::map<std::string, SalesDay> Days(const std::string& seller, const std::string& itemId) {
        Query q(*db_);
        q.Open(
            "select Day, Units, Amount, Records, SID, Complete from ItemSales "
            "where Seller=? and ItemID=? order by Day",
            {seller, itemId});
        std::map<std::string, SalesDay> days;
        for (; !q.Eof(); q.Next())
            days[q.AsText("Day")] = {q.AsInteger("Units"), q.AsFloat("Amount"),
                                     q.AsInteger("Records"), q.AsText("SID"),
                                     q.AsInteger("Complete") != 0};
        return days;
    }

private:
    QTemporaryDir dir_;
    std::string path_;
    std::unique_ptr<Database> db_;
};

// Runs a script on a file without opening it as the programs do (which would
// upgrade or repair it).
inline void RawSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

// The schema of the five first tables with RunInfo and ItemIssue as the
// first version of those tables made them, before ItemSales, the settings and
// the columns added since; in mode NONE of auto_vacuum, as files were made then.
inline std::string OlderSchema() {
    std::string schema(kSchemaSql);
    schema = schema.substr(0, schema.find("-- VEKT-EXTRA-TABLES"));
    const std::string vacuum = "PRAGMA auto_vacuum = INCREMENTAL;";
    if (const auto at = schema.find(vacuum); at != std::string::npos)
        schema.erase(at, vacuum.size());
    return schema +
           "CREATE TABLE RunInfo (ID INTEGER PRIMARY KEY AUTOINCREMENT, SID TEXT UNIQUE, Status "
           "TEXT, ItemsListed INTEGER, ItemsRead INTEGER, ItemsFailed INTEGER, ItemsBlocked "
           "INTEGER, ItemsStopped INTEGER, StartedAt TEXT, EndedAt TEXT, Threads INTEGER, "
           "MaxBuyers INTEGER, MaxReviews INTEGER, Note TEXT, Owner TEXT);"
           "CREATE TABLE ItemIssue (ID INTEGER PRIMARY KEY AUTOINCREMENT, SID TEXT, ItemID TEXT, "
           "Kind TEXT, Detail TEXT);";
}

}  // namespace vekt::testing
