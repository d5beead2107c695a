#include "store/DetailThinning.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "store/Database.h"
#include "store/DatabaseSetting.h"
#include "store/DateTime.h"
#include "store/ItemSalesStore.h"
#include "store/Query.h"
#include "store/RowReader.h"
#include "store/RunOwner.h"
#include "store/WriteTransaction.h"

namespace vekt {

namespace {

// Free pages released per step of the incremental vacuum: about 16 MB with
// 4 KB pages, short enough that other programs' writes barely wait.
constexpr int kPagesPerStep = 4096;

std::vector<std::string> SnapshotsToThin(Database& db, const std::string& before) {
    std::vector<std::string> sids;
    RowReader r(db,
                "select r.SID, min(s.AddTime) as Added from RunInfo r "
                "join ShopList s on s.SID=r.SID "
                "where r.Status<>'running' and coalesce(r.DetailsRemovedAt, '')='' "
                "and s.AddTime<? group by r.SID order by Added, r.SID",
                {before});
    while (r.Next()) sids.push_back(r.Text(0));
    return sids;
}

std::int64_t OldSnapshotsWithoutRun(Database& db, const std::string& before) {
    RowReader r(db,
                "select count(*) from ShopList s where s.AddTime<? and not exists "
                "(select 1 from RunInfo r where r.SID=s.SID)",
                {before});
    return r.Next() ? r.Integer(0) : 0;
}

struct OneThinned {
    bool thinned = false;
    std::int64_t dealRecords = 0, reviews = 0;
};

// One snapshot, all or nothing. The mark goes first: a snapshot that became
// marked (another program thinned it) or is running is left alone.
OneThinned ThinOne(Database& db, const std::string& sid, const std::string& thinnedAt) {
    Query q(db);
    return InWriteTransaction(db, q, [&] {
        OneThinned done;
        ItemSalesStore sales(db);
        sales.TakeWriterLock();
        const int marked = q.ExecSQL(
            "update RunInfo set DetailsRemovedAt=? where SID=? and Status<>'running' "
            "and coalesce(DetailsRemovedAt, '')=''",
            {Value(thinnedAt), Value(sid)});
        if (marked == 0) return done;
        sales.StoreRows(DaySalesOf(sales.Facts(sid)));
        done.dealRecords = q.ExecSQL("delete from BuyerList where sid=?", {Value(sid)});
        done.reviews = q.ExecSQL("delete from RateList where sid=?", {Value(sid)});
        done.thinned = true;
        return done;
    });
}

// The server's part after the rows are deleted: the tables give their dead
// rows' room to new rows at once, instead of after autovacuum gets to them.
void VacuumServerTables(Database& db) {
    Query q(db);
    q.ExecSQL("VACUUM (ANALYZE) BuyerList, RateList");
}

std::int64_t FileBytes(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

std::int64_t Pragma(Database& db, const char* name) {
    Query q(db);
    q.Open(std::string("PRAGMA ") + name);
    return q.Eof() ? 0 : Query::ToInteger(q.FieldAt(0, 0));
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool WritableFolder(const std::string& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Where SQLite puts the temporary copy of a VACUUM (its own order of choice).
std::string SqliteTempFolder() {
    for (const char* variable : {"SQLITE_TMPDIR", "TMPDIR"})
        if (const char* value = std::getenv(variable); value && WritableFolder(value)) return value;
    for (const char* folder : {"/var/tmp", "/usr/tmp", "/tmp"})
        if (WritableFolder(folder)) return folder;
    return ".";
}

struct Disk {
    dev_t device = 0;
    std::int64_t free = 0;
};

Disk DiskOf(const std::string& folder) {
    Disk disk;
    struct stat st {};
    struct statvfs vfs {};
    if (::stat(folder.c_str(), &st) == 0) disk.device = st.st_dev;
    if (::statvfs(folder.c_str(), &vfs) == 0)
        disk.free =
            static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
    return disk;
}

// Whether a harvest (or another program's run) is writing into the file now.
bool HarvestRunning(Database& db) {
    RowReader r(db, "select Owner from RunInfo where Status='running'");
    while (r.Next())
        if (CheckOwner(r.Text(0)) != OwnerState::Gone) return true;
    return false;
}

void ReleaseFreePages(Database& db) {
    Query q(db);
    for (std::int64_t left = Pragma(db, "freelist_count"); left > 0;) {
        q.ExecSQL("PRAGMA incremental_vacuum(" + std::to_string(kPagesPerStep) + ")");
        const std::int64_t now = Pragma(db, "freelist_count");
        if (now >= left) break;  // nothing more would move
        left = now;
    }
}

void Checkpoint(Database& db) {
    Query q(db);
    q.Open("PRAGMA wal_checkpoint(TRUNCATE)");
}

}  // namespace

const char* SpaceReturnName(SpaceReturn way) {
    switch (way) {
        case SpaceReturn::None:
            return "none";
        case SpaceReturn::Incremental:
            return "incremental";
        case SpaceReturn::FullVacuum:
            return "full-vacuum";
        case SpaceReturn::NoRoomToSwitch:
            return "no-room-to-switch";
        case SpaceReturn::HarvestRunning:
            return "harvest-running";
        case SpaceReturn::Refused:
            return "refused";
    }
    return "none";
}

std::int64_t DatabaseFileBytes(const Database& db) {
    if (db.IsServer()) return 0;
    return FileBytes(db.Path()) + FileBytes(db.Path() + "-wal");
}

ThinningResult ThinDetailsBefore(
    Database& db, const std::string& before, const std::string& thinnedAt,
    const std::atomic<bool>* stop,
    const std::function<void(std::int64_t done, std::int64_t all)>& progress) {
    ThinningResult result;
    result.withoutRun = OldSnapshotsWithoutRun(db, before);
    const std::vector<std::string> sids = SnapshotsToThin(db, before);
    std::int64_t done = 0;
    for (const std::string& sid : sids) {
        if (stop && stop->load()) {
            result.stopped = true;
            break;
        }
        const OneThinned one = ThinOne(db, sid, thinnedAt);
        ++done;
        if (one.thinned) {
            ++result.snapshots;
            result.dealRecords += one.dealRecords;
            result.reviews += one.reviews;
        }
        if (progress) progress(done, static_cast<std::int64_t>(sids.size()));
    }
    if (db.IsServer() && result.snapshots > 0) VacuumServerTables(db);
    return result;
}

RetentionResult ApplyRetentionSetting(
    Database& db, double now, const std::atomic<bool>* stop,
    const std::function<void(std::int64_t done, std::int64_t all)>& progress) {
    RetentionResult result;
    result.keepDays = SettingStore(db).KeepDetailsDays();
    if (result.keepDays <= 0) return result;
    result.thinned = ThinDetailsBefore(db, FormatDbDateTime(now - result.keepDays),
                                       FormatDbDateTime(now), stop, progress);
    if (result.thinned.snapshots > 0) result.space = ReturnFreeSpace(db, false);
    return result;
}

SpaceResult ReturnFreeSpace(Database& db, bool allowFullVacuum) {
    SpaceResult result;
    if (db.IsServer()) return result;
    result.bytesBefore = DatabaseFileBytes(db);
    const std::int64_t mode = Pragma(db, "auto_vacuum");  // 0 none, 1 full, 2 incremental
    const std::int64_t freePages = Pragma(db, "freelist_count");
    if (mode == 2 && freePages > 0) {
        ReleaseFreePages(db);
        result.way = SpaceReturn::Incremental;
    } else if (mode == 0 && freePages > 0) {
        const std::int64_t pageSize = Pragma(db, "page_size");
        const std::int64_t used = (Pragma(db, "page_count") - freePages) * pageSize;
        // The copy goes to SQLite's temporary folder and then, through the
        // WAL, back into the file: room for both, twice on one disk.
        std::map<dev_t, std::int64_t> needed, available;
        for (const std::string& folder : {SqliteTempFolder(), FolderOf(db.Path())}) {
            const Disk disk = DiskOf(folder);
            needed[disk.device] += used;
            available[disk.device] = disk.free;
        }
        bool room = true;
        for (const auto& [device, bytes] : needed) {
            if (available[device] < bytes) room = false;
            result.bytesNeeded = std::max(result.bytesNeeded, bytes);
            if (available[device] < bytes) result.bytesFree = available[device];
        }
        if (!allowFullVacuum) {
            result.way = SpaceReturn::Refused;
        } else if (HarvestRunning(db)) {
            result.way = SpaceReturn::HarvestRunning;
        } else if (!room) {
            result.way = SpaceReturn::NoRoomToSwitch;
        } else {
            Query q(db);
            q.ExecSQL("PRAGMA auto_vacuum=INCREMENTAL");
            q.ExecSQL("VACUUM");
            result.way = SpaceReturn::FullVacuum;
        }
    }
    if (result.way == SpaceReturn::Incremental || result.way == SpaceReturn::FullVacuum)
        Checkpoint(db);
    result.bytesAfter = DatabaseFileBytes(db);
    return result;
}

}  // namespace vekt
