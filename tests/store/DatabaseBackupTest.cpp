// vekt-harvest --backup's copy of a database in use: it holds the rows a
// plain copy of the file misses, is consistent while a writer goes on, stands
// alone, and never overwrites a file or leaves a half-written one.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "store/Database.h"
#include "store/DatabaseBackup.h"
#include "store/Query.h"
#include "store/SchemaCheck.h"
#include "store/StoreError.h"

namespace vekt {
namespace {

std::int64_t Scalar(const std::string& path, const std::string& sql) {
    Database db(path, Database::ReadOnly{});
    Query q(db);
    q.Open(sql);
    return Query::ToInteger(q.FieldAt(0, 0));
}

// One snapshot row and its three items, in one transaction.
void AddSnapshot(Database& db, int n) {
    Query q(db);
    const std::string sid = std::to_string(1000 + n);
    q.ExecSQL("BEGIN IMMEDIATE");
    q.ExecSQL("insert into ShopList (SID, WWName, ItemCount) values (?, 'shop', 3)", {Value(sid)});
    for (const char* item : {"1", "2", "3"})
        q.ExecSQL("insert into ItemList (sid, ItemID, pv) values (?, ?, 0)",
                  {Value(sid), Value(std::string(item))});
    q.ExecSQL("COMMIT");
}

class DatabaseBackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = File("vektdb.hdb");
        Database::CreateFile(path_);
    }
    std::string File(const char* name) const {
        return QDir(dir_.path()).filePath(name).toStdString();
    }
    QStringList FolderEntries() const { return QDir(dir_.path()).entryList(QDir::Files); }

    QTemporaryDir dir_;
    std::string path_;
};

TEST_F(DatabaseBackupTest, HoldsTheRowsStillInTheWalThatAPlainCopyMisses) {
    Database writer(path_);
    for (int n = 0; n < 5; ++n) AddSnapshot(writer, n);
    ASSERT_GT(QFile(QString::fromStdString(path_ + "-wal")).size(), 0);

    const std::string plain = File("plain.hdb");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(path_), QString::fromStdString(plain)));
    EXPECT_EQ(Scalar(plain, "select count(*) from ShopList"), 0);  // the rows are in the -wal

    const std::string backup = File("backup.hdb");
    const BackupResult result = BackupDatabaseFile(path_, backup);
    EXPECT_EQ(result.snapshots, 5);
    EXPECT_EQ(result.bytes, QFile(QString::fromStdString(backup)).size());
    EXPECT_EQ(Scalar(backup, "select count(*) from ItemList"), 15);
    // One file that stands alone: rollback journal, nothing beside it.
    QFile copy(QString::fromStdString(backup));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.read(20).at(18), 1);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(backup + "-wal")));
    EXPECT_NO_THROW(Database opened(backup));  // and opens as a Vekt database
}

TEST_F(DatabaseBackupTest, IsConsistentWhileAWriterGoesOn) {
    std::atomic<bool> done{false};
    std::thread writing([&] {
        Database writer(path_);
        for (int n = 0; !done; ++n) AddSnapshot(writer, n);
    });
    for (int i = 0; i < 500 && Scalar(path_, "select count(*) from ShopList") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int i = 0; i < 5; ++i) {
        const std::string backup = File(("backup" + std::to_string(i) + ".hdb").c_str());
        BackupDatabaseFile(path_, backup);
        // Every snapshot with all of its items, or not at all.
        EXPECT_EQ(Scalar(backup, "select count(*) from ItemList"),
                  3 * Scalar(backup, "select count(*) from ShopList"));
    }
    done = true;
    writing.join();
}

TEST_F(DatabaseBackupTest, NeverOverwritesAFileAndLeavesNothingWhenItFails) {
    const std::string existing = File("old-backup.hdb");
    {
        QFile f(QString::fromStdString(existing));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("yesterday's copy");
    }
    EXPECT_THROW(BackupDatabaseFile(path_, existing), BackupTargetExists);
    EXPECT_THROW(BackupDatabaseFile(path_, path_), BackupTargetExists);
    QFile kept(QString::fromStdString(existing));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "yesterday's copy");

    // Some other program's database, a file that is missing, and a folder
    // that is missing: an error, and no file left behind.
    const std::string foreign = File("other.db");
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &raw), SQLITE_OK);
    sqlite3_exec(raw, "create table Notes(x)", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    const QStringList before = FolderEntries();
    EXPECT_THROW(BackupDatabaseFile(foreign, File("b1.hdb")), SchemaMismatch);
    EXPECT_THROW(BackupDatabaseFile(File("missing.hdb"), File("b2.hdb")), StoreError);
    EXPECT_THROW(BackupDatabaseFile(path_, File("no/such/folder/b3.hdb")), StoreError);
    EXPECT_THROW(BackupDatabaseFile("postgresql://vekt@127.0.0.1/vekt", File("b4.hdb")),
                 StoreError);
    QStringList after = FolderEntries();
    after.removeAll(QStringLiteral("vektdb.hdb-shm"));  // SQLite's reader of the source
    after.removeAll(QStringLiteral("vektdb.hdb-wal"));
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace vekt
