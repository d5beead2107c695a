#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vekt {

class Database;

// Thinning old details: the deal records and reviews (BuyerList, RateList)
// of snapshots harvested before a moment are deleted once their days are in
// ItemSales, and RunInfo.DetailsRemovedAt says when. Item rows, RunInfo and
// ItemIssue stay; a running snapshot, and one without a run record (which
// could not say it was thinned), are never thinned.
struct ThinningResult {
    std::int64_t snapshots = 0;    // thinned now
    std::int64_t dealRecords = 0;  // BuyerList rows deleted
    std::int64_t reviews = 0;      // RateList rows deleted
    std::int64_t withoutRun = 0;   // old enough, but without a run record: kept whole
    bool stopped = false;          // `stop` was raised before the end
};

// Thins every snapshot whose AddTime lies before `before` (stored text), one
// snapshot per transaction: its days written into ItemSales (whatever its
// run's end state, so that no day is lost), its details deleted, the mark
// set, all or nothing. A kill leaves each snapshot either whole or thinned;
// the next call does the rest. `thinnedAt` is the mark's text. `progress`
// (may be empty) hears each snapshot thinned. Raising `stop` ends the work
// between two snapshots. On a server the two tables are vacuumed afterwards
// (ThinOnServer).
ThinningResult ThinDetailsBefore(
    Database& db, const std::string& before, const std::string& thinnedAt,
    const std::atomic<bool>* stop = nullptr,
    const std::function<void(std::int64_t done, std::int64_t all)>& progress = {});

// How the file gave its space back after thinning.
enum class SpaceReturn {
    None,            // nothing to give back, or a server
    Incremental,     // the file is in incremental vacuum: its free pages were released
    FullVacuum,      // the file was in mode NONE: one full VACUUM switched it to incremental
    Rewritten,       // most of the file was free: one full VACUUM rewrote it, faster than
                     // moving its pages one by one
    Partly,          // incremental, up to the budget of one call: the rest comes next time
    NoRoomToSwitch,  // mode NONE, and too little free disk space for the one full VACUUM
    HarvestRunning,  // mode NONE, and a harvest writes into the file: no full VACUUM now
    Refused,         // mode NONE, and the caller allows no full VACUUM (the desktop)
};
const char* SpaceReturnName(SpaceReturn way);

struct SpaceResult {
    SpaceReturn way = SpaceReturn::None;
    std::int64_t bytesBefore = 0, bytesAfter = 0;  // the file with its -wal
    std::int64_t bytesNeeded = 0, bytesFree = 0;   // for NoRoomToSwitch
};

// Gives the free pages of a database file back to the disk. A file in
// incremental vacuum releases them in short steps (other programs keep
// working meanwhile), at most `maxPages` in this call (-1: all). A file in
// mode NONE needs one full VACUUM to switch (it rewrites the whole file,
// holding it for that time): done only when `allowFullVacuum`, no harvest
// is running into the file, and the disk has room for a second copy of the
// file's pages twice over (the rewrite and its journal). Where a full VACUUM
// is allowed and most of an incremental file is free (the first thinning of
// a year), it is one too: moving the pages one by one reads the disk at
// random, ten times slower. On a server nothing happens here:
// ThinDetailsBefore vacuums.
SpaceResult ReturnFreeSpace(Database& db, bool allowFullVacuum, std::int64_t maxPages = -1);

// Thinning by the database's "数据保留" setting (SettingStore::KeepDetailsDays),
// as the desktop and the watch scheduler do it: nothing when the setting is
// 0 (for ever); else the snapshots harvested more than that many days before
// `now`, then the file's free room given back in short steps (never the full
// VACUUM that would hold the file while other programs use it).
struct RetentionResult {
    int keepDays = 0;
    ThinningResult thinned;
    SpaceResult space;
};
RetentionResult ApplyRetentionSetting(
    Database& db, double now, const std::atomic<bool>* stop = nullptr,
    const std::function<void(std::int64_t done, std::int64_t all)>& progress = {});

// The file and its -wal together, in bytes (0 for a server).
std::int64_t DatabaseFileBytes(const Database& db);

}  // namespace vekt
