// Files that are not Vekt databases are refused, and never changed: an empty
// file stays empty, another program's database keeps every byte, and so does
// ours when a table or column of it is missing.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <string>

#include "store/Database.h"
#include "store/SchemaCheck.h"
#include "store/StoreError.h"

namespace vekt {
namespace {

QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A database of some other program: one table of its own, rollback journal.
void MakeForeignDatabase(const QString& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "create table Notes(x); insert into Notes values (1);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

TEST(ForeignFileTest, EmptyFileIsRefusedAndStaysEmpty) {
    QTemporaryDir dir;
    const QString path = dir.filePath("empty.hdb");
    QFile(path).open(QIODevice::WriteOnly);
    try {
        Database db(path.toStdString());
        FAIL() << "an empty file was opened";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("empty"), std::string::npos) << e.what();
    }
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_FALSE(QFile::exists(path + "-wal"));
}

// Some other program's database, and ours with a table or a column taken
// away: each is refused with the name of what it lacks, opened for writing or
// for reading, and keeps every byte (no journal mode, no tables added).
TEST(ForeignFileTest, DatabaseLackingASnapshotTableOrColumnIsRefusedUnchanged) {
    struct Case {
        const char* change;  // run on a new Vekt database; empty: another program's
        const char* message;
    } cases[] = {
        {"", "数据库缺少表 ShopList"},
        {"drop table ItemList", "数据库缺少表 ItemList"},
        {"drop table Items", "数据库缺少表 Items"},
        {"alter table ItemList drop column pv", "数据库表 ItemList 缺少列 pv"},
        {"alter table BuyerList drop column sku", "数据库表 BuyerList 缺少列 sku"},
        {"alter table RateList drop column CommentID", "数据库表 RateList 缺少列 CommentID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        QTemporaryDir dir;
        const QString path = dir.filePath("other.hdb");
        if (*c.change) {
            Database::CreateFile(path.toStdString());
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(db, c.change, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        } else {
            MakeForeignDatabase(path);
        }
        const QByteArray before = Bytes(path);
        for (const bool readOnly : {false, true}) {
            try {
                if (readOnly)
                    Database db(path.toStdString(), Database::ReadOnly{});
                else
                    Database db(path.toStdString());
                ADD_FAILURE() << "opened " << (readOnly ? "read-only" : "for writing");
            } catch (const SchemaMismatch& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
            EXPECT_EQ(Bytes(path), before);
            // (A reader leaves SQLite's empty -wal and -shm beside a WAL file.)
            if (!readOnly) {
                EXPECT_FALSE(QFile::exists(path + "-wal"));
            }
        }
    }
}

TEST(ForeignFileTest, OurOwnDatabaseHoldsEveryTableAndColumn) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("vektdb.hdb").toStdString();
    Database::CreateFile(path);
    EXPECT_NO_THROW(Database db(path));
    // Column names are compared without regard to case, as the queries do.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(raw, "alter table ItemList rename column pv to PV", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(raw);
    EXPECT_NO_THROW(Database db(path));
    EXPECT_NO_THROW(Database db(path, Database::ReadOnly{}));
}

}  // namespace
}  // namespace vekt
