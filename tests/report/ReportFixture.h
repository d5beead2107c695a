#pragma once

// A database in a temporary folder, built from the schema file, with helpers
// that store snapshots, items, deal records, run records and issues.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "store/Database.h"
#include "store/Query.h"

namespace vekt::testing {

// The extra tables as DESIGN gives their columns; created here too so that
// the fixture does not depend on which open creates them.
inline const char* kExtraTables =
    "CREATE TABLE IF NOT EXISTS RunInfo (ID INTEGER PRIMARY KEY AUTOINCREMENT, SID TEXT UNIQUE, "
    "Status TEXT, ItemsListed INTEGER, ItemsRead INTEGER, ItemsFailed INTEGER, ItemsBlocked "
    "INTEGER, ItemsStopped INTEGER, StartedAt TEXT, EndedAt TEXT, Threads INTEGER, MaxBuyers "
    "INTEGER, MaxReviews INTEGER, Note TEXT);"
    "CREATE TABLE IF NOT EXISTS ItemIssue (ID INTEGER PRIMARY KEY AUTOINCREMENT, SID TEXT, "
    "ItemID TEXT, Kind TEXT, Detail TEXT);";

struct ItemValues {
    std::string title = "宝贝";
    double price = 10;
    std::int64_t sales = 10, stock = 100, reviews = 5, views = 50, favourites = 7, deals = 10;
};

class ReportDb {
public:
    ReportDb() {
        EXPECT_TRUE(dir_.isValid());
        path_ = dir_.filePath("report.hdb").toStdString();
        Database::CreateFile(path_);
        db_ = std::make_unique<Database>(path_);
        Exec(kExtraTables);
    }
    const std::string& Path() const { return path_; }
    Database& Db() { return *db_; }
    QString Folder() const { return dir_.path(); }

    void Exec(const std::string& sql, const std::vector<Value>& params = {}) {
        Query q(*db_);
        q.ExecSQL(sql, params);
    }
    void AddShop(const std::string& sid, const std::string& nick, const std::string& added) {
        Exec("insert into ShopList (SID, WWName, ShopURL, ItemCount, AddTime) values (?,?,?,0,?)",
             {sid, nick, "http://shop1.taobao.localhost/", added});
    }
    void AddItem(const std::string& sid, const std::string& itemId, const ItemValues& v = {}) {
        Exec(
            "insert into ItemList (sid, ItemID, title, price, BuyerCount, sellcount, SellAmount, "
            "Commentcount, pv, shareCount, FavCount, allow_quantity, UpdateTime, lastSell, "
            "lastComment) values (?,?,?,?,?,?,?,?,?,0,?,?,?,?,?)",
            {sid, itemId, v.title, v.price, v.deals, v.sales, v.price * double(v.sales), v.reviews,
             v.views, v.favourites, v.stock, std::string("2026-12-16 09:00:00.000"),
             std::string("2026-12-15 08:00:00.000"), std::string("2026-12-14 08:00:00.000")});
    }
    void AddDeal(const std::string& sid, const std::string& itemId, const std::string& time,
                 std::int64_t amount, double sellAmount) {
        Exec(
            "insert into BuyerList (sid, itemid, Buyer, amount, buytime, sellamount, price) "
            "values (?,?,'b**1',?,?,?,?)",
            {sid, itemId, amount, time, sellAmount, sellAmount / double(amount)});
    }
    void AddRun(const std::string& sid, const std::string& status, std::int64_t maxBuyers) {
        Exec(
            "insert into RunInfo (SID, Status, ItemsRead, ItemsFailed, ItemsBlocked, MaxBuyers) "
            "values (?,?,0,0,0,?)",
            {sid, status, maxBuyers});
    }
    void AddIssue(const std::string& sid, const std::string& itemId, const std::string& kind,
                  const std::string& detail = {}) {
        Exec("insert into ItemIssue (SID, ItemID, Kind, Detail) values (?,?,?,?)",
             {sid, itemId, kind, detail});
    }
    // Closes the writing connection (a checkpoint folds the WAL into the file).
    void Close() { db_.reset(); }

private:
    QTemporaryDir dir_;
    std::string path_;
    std::unique_ptr<Database> db_;
};

// A database file of the five first tables alone, as older versions made it.
inline void CreateOldFile(const std::string& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const char* sql =
        "CREATE TABLE ShopList (ID INTEGER PRIMARY KEY AUTOINCREMENT, SID TEXT, OwnerID TEXT, "
        "ShopURL TEXT, WWName TEXT, Seller_Credit INTEGER, Buyer_Credit INTEGER, Seller_Rate "
        "TEXT, Buyer_Rate TEXT, Grade_Item TEXT, Grade_Service TEXT, Grade_Consignment TEXT, "
        "ShopCreate TEXT, City TEXT, FavoriteCount INTEGER, ItemCount INTEGER, AddTime TEXT, "
        "ReadType INTEGER);"
        "CREATE TABLE ItemList (ID INTEGER PRIMARY KEY AUTOINCREMENT, sid TEXT, ItemID TEXT, "
        "title TEXT, price REAL, BuyerCount INTEGER, sellcount INTEGER, SellAmount REAL, "
        "Commentcount INTEGER, pv INTEGER, shareCount INTEGER, FavCount INTEGER, allow_quantity "
        "INTEGER, UpdateTime TEXT, lastSell TEXT, lastComment TEXT);"
        "CREATE TABLE BuyerList (ID INTEGER PRIMARY KEY AUTOINCREMENT, sid TEXT, itemid TEXT, "
        "Buyer TEXT, usertype INTEGER, buyer_credit TEXT, buyer_credit_str TEXT, userclass TEXT, "
        "price REAL, amount INTEGER, buytime TEXT, sku TEXT, sellamount REAL, AddTime TEXT);"
        "CREATE TABLE RateList (ID INTEGER PRIMARY KEY AUTOINCREMENT, sid TEXT, itemid TEXT, "
        "rateContent TEXT, userVipLevel INTEGER, displayUserNick TEXT, CommentID TEXT, "
        "displayRatePic TEXT, rateDate TEXT, User_RateSum INTEGER, AddTime TEXT);"
        "CREATE TABLE Items (ID INTEGER PRIMARY KEY AUTOINCREMENT);"
        "INSERT INTO ShopList (SID, WWName, AddTime) VALUES "
        "('1', '老店', '2026-01-01 10:00:00.000'), ('2', '老店', '2026-01-02 10:00:00.000');"
        "INSERT INTO ItemList (sid, ItemID, title, price, BuyerCount, sellcount) VALUES "
        "('1', 'A', '旧', 10, 3, 5), ('1', 'B', 'b', 4, 0, 1), ('2', 'A', '新', 12, 3, 6);"
        "INSERT INTO BuyerList (sid, itemid, amount, sellamount, buytime) VALUES "
        "('2', 'A', 2, 24, '2026-01-01 12:00:00'), ('2', 'A', 1, 10, '2025-12-30 12:00:00');";
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// SHA-256 of a file's bytes, and of its -wal and -shm companions' presence.
inline QByteArray FileDigest(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

}  // namespace vekt::testing
