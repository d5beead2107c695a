#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace vekt {

// The one connection to the database file. It is opened once and kept open
// for the whole run; every thread works through Query objects on it. All
// access is serialised by one process-wide lock (StoreLock), held across each
// query's open-and-read and each row's post.
class Database {
public:
    // Opens an existing database file for reading and writing. Throws
    // StoreError with SQLite's message when the file is missing, is not a
    // database, is read-only or is locked. Adds the extra tables a file lacks
    // and marks runs left `running` by a process that is gone (SchemaUpgrade.h).
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens an existing database for reading only: the file is never changed
    // (no tables or indexes added, no journal mode set, no runs repaired).
    // Throws StoreError when the file is missing or is not a database.
    struct ReadOnly {};
    Database(const std::string& path, ReadOnly);

    // Creates a new database file with every table of the schema. Throws StoreError
    // when the file already exists (it is never touched) or cannot be made.
    static void CreateFile(const std::string& path);

    const std::string& Path() const { return path_; }

    // For the query layer: the raw handle and a statement prepared once and
    // reused (callers hold StoreLock while they use it).
    sqlite3* Handle() const { return db_; }
    sqlite3_stmt* CachedStatement(std::string_view sql);

private:
    struct StatementCache;
    std::string path_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<StatementCache> cache_;
};

// The process-wide lock of the data store. Recursive, so that a query layer
// call made while a caller already holds it does not deadlock.
std::recursive_mutex& StoreLock();

}  // namespace vekt
