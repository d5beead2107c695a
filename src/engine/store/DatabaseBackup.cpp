#include "store/DatabaseBackup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "store/Database.h"
#include "store/DatabaseAddress.h"
#include "store/StoreError.h"

namespace vekt {

namespace {

// How often a step that found the source busy (a writer recovering its -wal)
// is tried again, 100 ms apart, before the backup gives up.
constexpr int kBusyRetries = 50;

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, CloseDb>;

std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string TextOf(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        throw StoreError(sqlite3_errmsg(db));
    std::string text;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* value = sqlite3_column_text(stmt, 0);
        text = value ? reinterpret_cast<const char*>(value) : "";
    }
    sqlite3_finalize(stmt);
    return text;
}

// The temporary file beside the target that the copy is written into, and
// removed unless it was put in place.
class PartialFile {
public:
    explicit PartialFile(const std::string& target) : path_(target + ".partial-XXXXXX") {
        const int fd = ::mkstemp(path_.data());
        if (fd < 0) throw StoreError(Errno("cannot create a file beside " + target));
        ::close(fd);
    }
    ~PartialFile() {
        if (keep_) return;
        ::unlink(path_.c_str());
        ::unlink((path_ + "-journal").c_str());
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    const std::string& Path() const { return path_; }
    void Keep() { keep_ = true; }

private:
    std::string path_;
    bool keep_ = false;
};

// Copies every page of the source in one pass: one read transaction, so the
// copy is the database as it was at one moment.
void CopyPages(Database& source, sqlite3* copy) {
    std::lock_guard<std::recursive_mutex> guard(source.Lock());
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", source.Handle(), "main");
    if (!backup) throw StoreError(sqlite3_errmsg(copy));
    int rc = SQLITE_OK;
    for (int tries = 0;; ++tries) {
        rc = sqlite3_backup_step(backup, -1);
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || tries == kBusyRetries) break;
        sqlite3_sleep(100);
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) throw StoreError(sqlite3_errstr(rc));
    if (sqlite3_errcode(copy) != SQLITE_OK) throw StoreError(sqlite3_errmsg(copy));
}

// The copy stands alone (no -wal beside it, so any reader opens it, also
// from a read-only folder) and is whole before it gets its name.
void Finish(sqlite3* copy) {
    if (TextOf(copy, "PRAGMA journal_mode=DELETE") != "delete")
        throw StoreError("the copy keeps its write-ahead log");
    const std::string check = TextOf(copy, "PRAGMA quick_check");
    if (check != "ok") throw StoreError("the copy fails its check: " + check);
}

void SyncFile(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Gives the copy its name, unless a file of that name has appeared meanwhile.
void PutInPlace(const std::string& partial, const std::string& target) {
    if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno == EEXIST) throw BackupTargetExists(target);
    // A file system without the no-replace rename: a hard link refuses an
    // existing name too.
    if (errno != EINVAL && errno != ENOSYS)
        throw StoreError(Errno("cannot name the copy " + target));
    if (::link(partial.c_str(), target.c_str()) != 0) {
        if (errno == EEXIST) throw BackupTargetExists(target);
        throw StoreError(Errno("cannot name the copy " + target));
    }
    ::unlink(partial.c_str());
}

}  // namespace

BackupTargetExists::BackupTargetExists(const std::string& target)
    : StoreError("the file " + target +
                 " already exists; a backup never overwrites a file: remove it, or choose "
                 "another name") {}

BackupResult BackupDatabaseFile(const std::string& source, const std::string& target) {
    if (NamesServer(source) || NamesServer(target))
        throw StoreError(
            "a backup copies a database file; a server database is copied with "
            "pg_dump");
    if (Exists(target)) throw BackupTargetExists(target);
    Database db(source, Database::ReadOnly{});

    PartialFile partial(target);
    struct stat st {};
    if (::stat(source.c_str(), &st) == 0) ::chmod(partial.Path().c_str(), st.st_mode & 0666);
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(partial.Path().c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    DbHandle copy(raw);
    if (rc != SQLITE_OK) throw StoreError(raw ? sqlite3_errmsg(raw) : "out of memory");
    CopyPages(db, copy.get());
    Finish(copy.get());
    BackupResult result;
    result.snapshots = std::stoll("0" + TextOf(copy.get(), "select count(*) from ShopList"));
    copy.reset();

    SyncFile(partial.Path(), O_RDONLY);
    PutInPlace(partial.Path(), target);
    partial.Keep();
    SyncFile(FolderOf(target), O_RDONLY | O_DIRECTORY);
    struct stat written {};
    if (::stat(target.c_str(), &written) == 0) result.bytes = written.st_size;
    return result;
}

}  // namespace vekt
