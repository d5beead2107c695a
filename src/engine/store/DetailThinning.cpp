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
#include "store/SnapshotStore.h"
#include "store/StoreBackend.h"
#include "store/WriteTransaction.h"

namespace vekt {

namespace {

// Free pages released per step of the incremental vacuum: 2 MB with 4 KB
// pages, short enough that other programs' writes barely wait even where the
// pages come from the disk.
constexpr int kPagesPerStep = 512;
// The steps of one thinning by the retention setting (the desktop, the watch
// scheduler): 64 MB; what is left is released after the next run.
constexpr std::int64_t kBackgroundPages = 16384;
// A full VACUUM instead of the steps, where allowed, from this share of free pages.
constexpr double kRewriteShare = 0.2;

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

std::int64_t CountOf(Database& db, const char* sql, const std::string& sid) {
    RowReader r(db, sql, {sid});
    return r.Next() ? r.Integer(0) : 0;
}

struct OneThinned {
    bool thinned = false;
    std::int64_t dealRecords = 0, reviews = 0;
};

// One snapshot, all or nothing. The mark goes first: a snapshot that became
// marked (another program thinned it) or is running is left alone. With
// `deleteRows` false (the server) its details stay for RemoveAllMarked and
// are only counted here.
OneThinned ThinOne(Database& db, const std::string& sid, const std::string& thinnedAt,
                   bool deleteRows) {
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
        if (deleteRows) {
            done.dealRecords = q.ExecSQL("delete from BuyerList where sid=?", {Value(sid)});
            done.reviews = q.ExecSQL("delete from RateList where sid=?", {Value(sid)});
        } else {
            done.dealRecords = CountOf(db, "select count(*) from BuyerList where sid=?", sid);
            done.reviews = CountOf(db, "select count(*) from RateList where sid=?", sid);
        }
        done.thinned = true;
        return done;
    });
}

using Progress = std::function<void(std::int64_t done, std::int64_t all)>;

// Thins the snapshots one by one, counting into `result`.
void ThinEach(Database& db, const std::vector<std::string>& sids, const std::string& thinnedAt,
              bool deleteRows, const std::atomic<bool>* stop, const Progress& progress,
              ThinningResult& result) {
    std::int64_t done = 0;
    for (const std::string& sid : sids) {
        if (stop && stop->load()) {
            result.stopped = true;
            break;
        }
        const OneThinned one = ThinOne(db, sid, thinnedAt, deleteRows);
        ++done;
        if (one.thinned) {
            ++result.snapshots;
            result.dealRecords += one.dealRecords;
            result.reviews += one.reviews;
        }
        if (progress) progress(done, static_cast<std::int64_t>(sids.size()));
    }
}

// On the server the details of every marked snapshot go together, after the
// marks: a month partition holding only marked snapshots is dropped whole,
// and the rows of the month the cut falls in are deleted and that partition
// vacuumed (RemoveDetailsBefore). The cut lies just after the newest marked
// SID; every unmarked snapshot before it (running, without a run record, or
// left by a stop) is kept. Marks left with their rows by a kill between the
// two steps are finished here the next time.
void RemoveAllMarked(Database& db) {
    std::string newestMarked;
    {
        RowReader r(db, "select max(SID) from RunInfo where coalesce(DetailsRemovedAt, '')<>''");
        if (!r.Next() || r.IsNull(0)) return;
        newestMarked = r.Text(0);
    }
    // SIDs are digits: one character above them sorts after this SID and
    // before every longer or larger one.
    const std::string cutoff = newestMarked + "~";
    std::vector<std::string> keep;
    RowReader r(db,
                "select s.SID from ShopList s where s.SID<? and not exists (select 1 from "
                "RunInfo i where i.SID=s.SID and coalesce(i.DetailsRemovedAt, '')<>'')",
                {cutoff});
    while (r.Next()) keep.push_back(r.Text(0));
    SnapshotStore(db).RemoveDetailsBefore(cutoff, keep);
}

// Whether a kill left the newest marked snapshot with its details: the
// marks come first, so it is the one to look at.
bool NewestMarkedHasRows(Database& db) {
    RowReader r(db,
                "select exists (select 1 from BuyerList where sid=m.SID) or exists (select 1 "
                "from RateList where sid=m.SID) from (select max(SID) as SID from RunInfo where "
                "coalesce(DetailsRemovedAt, '')<>'') m");
    return r.Next() && r.Integer(0) != 0;
}

// The server's whole path: days and marks snapshot by snapshot, then the
// details of all of them at once (RemoveAllMarked).
void ThinOnServer(Database& db, const std::vector<std::string>& sids, const std::string& thinnedAt,
                  const std::atomic<bool>* stop, const Progress& progress, ThinningResult& result) {
    ThinEach(db, sids, thinnedAt, false, stop, progress, result);
    if (result.snapshots > 0 || NewestMarkedHasRows(db)) RemoveAllMarked(db);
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

// Returns whether every free page was released.
bool ReleaseFreePages(Database& db, std::int64_t maxPages) {
    Query q(db);
    std::int64_t released = 0;
    for (std::int64_t left = Pragma(db, "freelist_count"); left > 0;) {
        if (maxPages >= 0 && released >= maxPages) return false;
        q.ExecSQL("PRAGMA incremental_vacuum(" + std::to_string(kPagesPerStep) + ")");
        const std::int64_t now = Pragma(db, "freelist_count");
        if (now >= left) break;  // nothing more would move
        released += left - now;
        left = now;
    }
    return true;
}

// Whether the disks of the file and of SQLite's temporary folder have room
// for a full VACUUM of `used` bytes: the copy goes to the temporary folder
// and then, through the WAL, back into the file (twice on one disk).
bool RoomToRewrite(const Database& db, std::int64_t used, SpaceResult& result) {
    std::map<dev_t, std::int64_t> needed, available;
    for (const std::string& folder : {SqliteTempFolder(), FolderOf(db.Path())}) {
        const Disk disk = DiskOf(folder);
        needed[disk.device] += used;
        available[disk.device] = disk.free;
    }
    bool room = true;
    for (const auto& [device, bytes] : needed) {
        result.bytesNeeded = std::max(result.bytesNeeded, bytes);
        if (available[device] < bytes) {
            room = false;
            result.bytesFree = available[device];
        }
    }
    return room;
}

void Rewrite(Database& db, bool toIncremental) {
    Query q(db);
    if (toIncremental) q.ExecSQL("PRAGMA auto_vacuum=INCREMENTAL");
    q.ExecSQL("VACUUM");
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
        case SpaceReturn::Rewritten:
            return "rewritten";
        case SpaceReturn::Partly:
            return "partly";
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
    return db.Backend().FileBytes();
}

ThinningResult ThinDetailsBefore(
    Database& db, const std::string& before, const std::string& thinnedAt,
    const std::atomic<bool>* stop,
    const std::function<void(std::int64_t done, std::int64_t all)>& progress) {
    ThinningResult result;
    result.withoutRun = OldSnapshotsWithoutRun(db, before);
    const std::vector<std::string> sids = SnapshotsToThin(db, before);
    if (db.DetailsInMonthPartitions())
        ThinOnServer(db, sids, thinnedAt, stop, progress, result);
    else
        ThinEach(db, sids, thinnedAt, true, stop, progress, result);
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
    // Also after a run that thinned nothing new: the room an earlier call
    // left is released a part at a time.
    result.space = ReturnFreeSpace(db, false, kBackgroundPages);
    return result;
}

SpaceResult ReturnFreeSpace(Database& db, bool allowFullVacuum, std::int64_t maxPages) {
    SpaceResult result;
    if (db.DetailsInMonthPartitions()) return result;  // thinning vacuumed them
    result.bytesBefore = DatabaseFileBytes(db);
    const std::int64_t mode = Pragma(db, "auto_vacuum");  // 0 none, 1 full, 2 incremental
    const std::int64_t freePages = Pragma(db, "freelist_count");
    const std::int64_t pages = Pragma(db, "page_count");
    const std::int64_t used = (pages - freePages) * Pragma(db, "page_size");
    if (freePages > 0 && mode == 2) {
        const bool mostlyFree =
            static_cast<double>(freePages) >
            kRewriteShare * static_cast<double>(std::max<std::int64_t>(pages, 1));
        if (allowFullVacuum && mostlyFree && !HarvestRunning(db) &&
            RoomToRewrite(db, used, result)) {
            Rewrite(db, false);
            result.way = SpaceReturn::Rewritten;
        } else {
            result.way =
                ReleaseFreePages(db, maxPages) ? SpaceReturn::Incremental : SpaceReturn::Partly;
        }
    } else if (freePages > 0 && mode == 0) {
        if (!allowFullVacuum) {
            result.way = SpaceReturn::Refused;
        } else if (HarvestRunning(db)) {
            result.way = SpaceReturn::HarvestRunning;
        } else if (!RoomToRewrite(db, used, result)) {
            result.way = SpaceReturn::NoRoomToSwitch;
        } else {
            Rewrite(db, true);
            result.way = SpaceReturn::FullVacuum;
        }
    }
    if (result.way == SpaceReturn::Incremental || result.way == SpaceReturn::Partly ||
        result.way == SpaceReturn::FullVacuum || result.way == SpaceReturn::Rewritten)
        Checkpoint(db);
    result.bytesAfter = DatabaseFileBytes(db);
    return result;
}

}  // namespace vekt
