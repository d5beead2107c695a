// Files that are not Vekt databases are refused or read as they stand, and
// never changed: an empty file stays empty, another program's database keeps
// every byte.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <string>

#include "store/Database.h"
#include "store/Query.h"
#include "store/SnapshotStore.h"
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

TEST(ForeignFileTest, DatabaseWithoutTheSnapshotTablesIsReadAsItStands) {
    QTemporaryDir dir;
    const QString path = dir.filePath("other.db");
    MakeForeignDatabase(path);
    const QByteArray before = Bytes(path);
    {
        Database db(path.toStdString());
        EXPECT_EQ(db.MissingTable(), "ShopList");
        // The reads that need the snapshot tables fail with SQLite's own words.
        EXPECT_THROW(SnapshotStore(db).ListSnapshots(), StoreError);
        Query q(db);
        q.Open("select x from Notes");
        EXPECT_EQ(q.RecordCount(), 1);
    }
    EXPECT_EQ(Bytes(path), before);  // no journal mode, no tables added
}

TEST(ForeignFileTest, OurOwnDatabaseHoldsEveryTable) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("vektdb.hdb").toStdString();
    Database::CreateFile(path);
    Database db(path);
    EXPECT_EQ(db.MissingTable(), "");
}

}  // namespace
}  // namespace vekt
