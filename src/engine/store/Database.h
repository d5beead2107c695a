#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace vekt {

class ServerConnection;
class StoreBackend;
struct ServerStatement;

// The five snapshot tables: a database lacking one of them is not ours.
inline constexpr const char* kSnapshotTables[] = {"ShopList", "ItemList", "BuyerList", "RateList",
                                                  "Items"};

// The open database: an SQLite file, or a PostgreSQL server when the target
// is a "postgresql://" address (DatabaseAddress.h). Every thread works through
// it (SnapshotStore, and the Query objects beneath it).
//  - The file has one connection, opened once and kept for the whole run; all
//    access is serialised by its one lock, held across each query's
//    open-and-read and each row's post.
//  - The server gives each thread a connection of its own, with a lock of its
//    own: threads never wait for each other here.
class Database {
public:
    // Opens an existing database file for reading and writing. Throws
    // StoreError with SQLite's message when the file is missing, is not a
    // database or is read-only, with ours when it is empty (0 bytes; it stays
    // so) or another program keeps it locked for writing, and SchemaMismatch
    // (SchemaCheck.h) when it lacks a snapshot table or column; a refused
    // file keeps every byte. Adds the extra tables a file lacks and marks runs
    // left `running` by a process that is gone (SchemaUpgrade.h).
    // A server address instead of a path connects to the server (StoreError,
    // with the password masked, when it cannot) and creates the tables in one
    // transaction when the database has none; one that holds some of them
    // must hold them all, with their columns (SchemaMismatch).
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens an existing database for reading only: the file is never changed
    // (no tables or indexes added, no journal mode set, no runs repaired).
    // Throws StoreError when the file is missing or is not a database, and
    // SchemaMismatch when it lacks a snapshot table or column. A file in a
    // folder that this user may not write is still read (HowRead()), unless
    // its -wal file holds rows that only a writable folder lets SQLite read.
    struct ReadOnly {};
    Database(const std::string& path, ReadOnly);

    // How a file opened read-only is read.
    enum class ReadWay {
        Ordinary,     // as any reader: SQLite shares the -shm index with writers
        ReadOnlyShm,  // the folder is read-only and so is the -shm file: SQLite
                      // reads the -wal into memory of its own (nothing is written)
        Immutable,    // the folder is read-only and no -wal holds rows: the file
                      // is read as one that cannot change (SQLite's immutable=1)
    };
    ReadWay HowRead() const { return readWay_; }

    // Creates a new database file with every table of the schema. Throws StoreError
    // when the file already exists (it is never touched) or cannot be made.
    static void CreateFile(const std::string& path);

    const std::string& Path() const { return path_; }
    // The file path, or the server address with its password masked: what
    // messages and the window may show.
    std::string DisplayName() const;
    // The back end, chosen once at the open: every operation of the query
    // layer and every question on which the file and a server differ
    // (StoreBackend.h).
    StoreBackend& Backend() const { return *backend_; }
    // Whether the connection may break and come back, so that a window
    // guards its controls while it is away (ReconnectServer).
    bool MayLoseConnection() const;
    // Whether thinning details drops and vacuums their months itself, rather
    // than leaving free pages for ReturnFreeSpace (DetailThinning.h).
    bool DetailsInMonthPartitions() const;
    // The calling thread's server connection (a server only; StoreError on
    // a file).
    ServerConnection& Server() const;
    // Stores one page of rows on the server in a transaction of its own,
    // committed together with the pages other threads post at the same time
    // (PageCombiner.h). Outside a transaction only (a server only).
    void PostTogether(const std::vector<ServerStatement>& page);
    // Makes sure the server's deal-record and review tables have the
    // partition of this snapshot's month before its rows are written
    // (ServerPartitions.h); asked of the server once per month. Nothing for a
    // file or a database opened for reading.
    void PrepareDetailMonth(const std::string& sid);
    // After months were dropped: the next write of each month asks again.
    void ForgetDetailMonths();
    // Reconnecting to a server that went away (ReconnectBudget.h). For a
    // file these do nothing and ServerGiveUps() stays 0.
    // Waits until the server takes connections again and opens every broken
    // connection that no thread is using (so the window's next statement
    // finds its connection open); at most `budget`. Throws ServerUnavailable
    // with the last reason when the server is not back by then, or when
    // `cancel` is raised first. For a thread beside the window.
    void ReconnectServer(std::chrono::milliseconds budget, const std::atomic<bool>& cancel);
    // The flag that ends every reconnect wait of this database at once (the
    // command-line programs raise it from their Ctrl-C and SIGTERM handler).
    void SetReconnectStop(std::shared_ptr<const std::atomic<bool>> flag);
    // The budget the statements of every thread share (tests shorten it).
    void SetReconnectBudget(std::chrono::milliseconds budget);
    // Statements that gave up on the server so far: a run that sees this
    // grow has lost rows.
    std::uint64_t ServerGiveUps() const;
    // Whether the database holds a table of this name (any letter case).
    bool HasTable(const std::string& name);

    // The file's raw handle (null on a server); callers hold Lock().
    sqlite3* Handle() const;
    // The column names of a table, in table order, read once per connection
    // (the tables' columns never change while it is open). Throws StoreError
    // when there is no such table. `table` comes from our own code.
    const std::vector<std::string>& TableColumns(const std::string& table);

    // The lock of this connection. Recursive, so that a query layer call made
    // while a caller already holds it (a page of rows posted in one
    // transaction) does not deadlock.
    std::recursive_mutex& Lock() const;

private:
    std::string path_;
    ReadWay readWay_ = ReadWay::Ordinary;
    std::unique_ptr<StoreBackend> backend_;
};

// "ordinary", "read-only-shm" or "immutable".
const char* ReadWayName(Database::ReadWay way);

}  // namespace vekt
