#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/Database.h"
#include "store/StoreBackend.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vekt {

// The SQLite file: one connection, opened once and kept, every use of it
// serialised by its one lock. Statements are prepared once and reused.
class SqliteBackend : public StoreBackend {
public:
    // Opens an existing file for reading and writing, as Database(path)
    // describes: refuses what is not one of ours, sets WAL and adds the
    // tables, columns and indexes a file made earlier lacks.
    struct ForWriting {};
    SqliteBackend(const std::string& path, ForWriting);
    // Opens an existing file for reading only (Database(path, ReadOnly)).
    struct ForReading {};
    SqliteBackend(const std::string& path, ForReading);
    ~SqliteBackend() override;
    SqliteBackend(const SqliteBackend&) = delete;
    SqliteBackend& operator=(const SqliteBackend&) = delete;

    // Database::CreateFile for a file path.
    static void CreateFile(const std::string& path);

    Database::ReadWay HowRead() const { return readWay_; }

    BackendKind Kind() const override { return BackendKind::File; }
    OpenedResult Read(std::string_view sql, const std::vector<Value>& params) override;
    int Execute(std::string_view sql, const std::vector<Value>& params) override;
    std::unique_ptr<RowCursor> OpenRows(std::string_view sql,
                                        const std::vector<Value>& params) override;
    std::unique_ptr<RowInserter> NewInserter() override;
    std::string QuotedName(std::string_view name) const override;
    bool HasTable(const std::string& name) override;
    std::recursive_mutex& Lock() override { return lock_; }
    sqlite3* SqliteHandle() const override { return db_; }
    std::int64_t FileBytes() const override;
    void MapForReads() override;

    // A statement prepared once and reused; the caller holds Lock().
    sqlite3_stmt* CachedStatement(std::string_view sql);
    // Changes whenever cached statements are finalised, so that a caller
    // keeping a statement from CachedStatement knows to ask again.
    std::uint64_t CacheGeneration() const { return generation_; }

protected:
    std::vector<std::string> ReadTableColumns(const std::string& table) override;
    std::recursive_mutex& ColumnsLock() override { return lock_; }

private:
    void OpenForReading();
    // The open connection, or StoreError.
    sqlite3* Open() const;
    void Close();

    std::recursive_mutex lock_;
    std::string path_;
    Database::ReadWay readWay_ = Database::ReadWay::Ordinary;
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
    std::uint64_t generation_ = 0;
};

}  // namespace vekt
