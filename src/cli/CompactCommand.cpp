#include "cli/CompactCommand.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/BackupCommand.h"
#include "cli/ExitCodes.h"
#include "cli/HarvestOptions.h"
#include "store/Database.h"
#include "store/DatabaseAddress.h"
#include "store/DatabaseLookup.h"
#include "store/DatabaseSetting.h"
#include "store/DateTime.h"
#include "store/DetailThinning.h"

namespace vekt::cli {

namespace {

void PrintError(const std::string& message) {
    std::fprintf(stderr, "vekt-harvest: %s\n", message.c_str());
}

double Megabytes(std::int64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// What the database is before anything is written: a five-table file (no
// run records to mark) is refused here, left as it was. Also tells whether
// the open will first fill ItemSales, which takes a while on a large file.
struct Ahead {
    bool refused = false;
    bool fillPending = false;
};

Ahead LookAhead(const std::string& target) {
    Ahead ahead;
    try {
        Database peek(target, Database::ReadOnly{});
        if (!peek.HasTable("RunInfo")) {
            PrintError(MaskedAddress(target) +
                       " holds no run records (a file of the five first tables, made by an "
                       "older program): its snapshots cannot be marked as thinned, so none is "
                       "thinned; the database was left unchanged");
            ahead.refused = true;
            return ahead;
        }
        ahead.fillPending = SettingStore(peek).Get(kItemSalesFilledSetting) != std::string("done");
    } catch (const std::exception& e) {
        PrintError(DatabaseOpenFailureMessage(target, e.what()));
        ahead.refused = true;
    }
    return ahead;
}

void PrintSpace(const SpaceResult& space) {
    const double before = Megabytes(space.bytesBefore), after = Megabytes(space.bytesAfter);
    switch (space.way) {
        case SpaceReturn::None:
            std::printf("the file is %.1f MB; it had no free room to give back\n", after);
            break;
        case SpaceReturn::Incremental:
            std::printf("the file gave %.1f MB back: %.1f MB -> %.1f MB\n", before - after, before,
                        after);
            break;
        case SpaceReturn::FullVacuum:
            std::printf(
                "the file was made before incremental vacuum: one full VACUUM rewrote it and "
                "switched it over, so that later thinning gives space back without one: "
                "%.1f MB -> %.1f MB\n",
                before, after);
            break;
        case SpaceReturn::Rewritten:
            std::printf(
                "the file gave %.1f MB back (one full VACUUM rewrote it: most of it was free, "
                "and moving its pages one by one is slower): %.1f MB -> %.1f MB\n",
                before - after, before, after);
            break;
        case SpaceReturn::Partly:
            std::printf("the file gave %.1f MB back: %.1f MB -> %.1f MB\n", before - after, before,
                        after);
            break;
        case SpaceReturn::NoRoomToSwitch:
            std::printf(
                "the file keeps its size (%.1f MB): giving the space back needs one full VACUUM "
                "of a file made before incremental vacuum, and that needs %.1f MB free on the "
                "disk where %.1f MB are; the freed room takes new snapshots meanwhile\n",
                after, Megabytes(space.bytesNeeded), Megabytes(space.bytesFree));
            break;
        case SpaceReturn::HarvestRunning:
            std::printf(
                "the file keeps its size (%.1f MB): giving the space back needs one full VACUUM "
                "of a file made before incremental vacuum, which waits until no harvest writes "
                "into the file; run --compact again then\n",
                after);
            break;
        case SpaceReturn::Refused:
            break;
    }
}

}  // namespace

int CompactDatabase(const HarvestOptions& options) {
    const std::string target = ExistingDatabaseTarget(options);
    const std::string shown = MaskedAddress(target);
    if (!NamesServer(target) && ::access(target.c_str(), F_OK) == 0 &&
        ::access(target.c_str(), W_OK) != 0) {
        PrintError("the file " + target + " is read-only: nothing was thinned");
        return kExitFailed;
    }
    const Ahead ahead = LookAhead(target);
    if (ahead.refused) return kExitFailed;
    if (ahead.fillPending) {
        std::printf(
            "writing the sales per day of the snapshots stored so far into ItemSales "
            "(once for this database)...\n");
        std::fflush(stdout);
    }
    std::unique_ptr<Database> db;
    try {
        db = std::make_unique<Database>(target);
    } catch (const std::exception& e) {
        PrintError(DatabaseOpenFailureMessage(target, e.what()) + "; nothing was thinned");
        return kExitFailed;
    }

    const DateTime now = NowDateTime();
    const std::string before = FormatDbDateTime(now - options.keepDetails);
    std::printf(
        "thinning the deal records and reviews of the snapshots of %s harvested before "
        "%s (the last %d days keep theirs)\n",
        shown.c_str(), before.substr(0, 16).c_str(), options.keepDetails);
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    try {
        const ThinningResult thinned = ThinDetailsBefore(
            *db, before, FormatDbDateTime(now), nullptr, [](std::int64_t done, std::int64_t all) {
                if (done % 500 != 0 || done == all) return;
                std::printf("  %lld of %lld snapshots\n", static_cast<long long>(done),
                            static_cast<long long>(all));
                std::fflush(stdout);
            });
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf(
            "thinned %lld snapshots in %.1f s: %lld deal records and %lld reviews deleted; their "
            "sales per day stay in ItemSales\n",
            static_cast<long long>(thinned.snapshots), took.count(),
            static_cast<long long>(thinned.dealRecords), static_cast<long long>(thinned.reviews));
        if (thinned.withoutRun > 0)
            std::printf(
                "%lld snapshots as old have no run record (made before run records existed): "
                "they cannot be marked as thinned and were kept whole\n",
                static_cast<long long>(thinned.withoutRun));
        if (db->DetailsInMonthPartitions()) {
            if (thinned.snapshots > 0) std::printf("vacuumed BuyerList and RateList\n");
        } else {
            PrintSpace(ReturnFreeSpace(*db, true));
        }
    } catch (const std::exception& e) {
        PrintError("cannot thin " + shown + ": " + MaskSecrets(e.what(), target) +
                   " (what was thinned stays thinned; run --compact again for the rest)");
        return kExitFailed;
    }
    std::fflush(stdout);
    return kExitCompleted;
}

}  // namespace vekt::cli
