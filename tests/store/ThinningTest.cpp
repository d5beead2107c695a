// Thinning old details: which snapshots lose their deal records and reviews,
// what stays, that their days are in ItemSales first, and how the file gives
// its space back.

#include <gtest/gtest.h>

#include <QFileInfo>

#include "common/SalesDb.h"
#include "store/DatabaseSetting.h"
#include "store/DetailThinning.h"
#include "store/RunInfoStore.h"
#include "store/RunOwner.h"

namespace vekt::testing {
namespace {

constexpr const char* kBefore = "2027-01-05 00:00:00.000";
constexpr const char* kThinnedAt = "2027-04-05 10:00:00.000";

// Snapshots of one seller: three old ones whose runs ended (complete,
// incomplete, none recorded), an old one still running, a recent one.
void FillYear(SalesDb& d) {
    struct Snap {
        const char* sid;
        const char* added;
        const char* status;  // nullptr: no run record
    } snaps[] = {{"OLD", "2027-01-02 09:00:00.000", "complete"},
                 {"CUT", "2027-01-03 09:00:00.000", "incomplete"},
                 {"BARE", "2027-01-03 10:00:00.000", nullptr},
                 {"RUN", "2027-01-04 09:00:00.000", "running"},
                 {"NEW", "2027-01-06 09:00:00.000", "complete"}};
    for (const Snap& s : snaps) {
        d.Snapshot(s.sid, "店", s.added);
        if (s.status) d.Run(s.sid, s.status, 300);
        d.Item(s.sid, "A", 2);
        d.Deal(s.sid, "A", "2027-01-01 12:00:00", 1, 10);
        d.Deal(s.sid, "A", "2026-12-31 12:00:00", 2, 20);
        d.Review(s.sid, "A", "2027-01-01 13:00:00");
        d.Issue(s.sid, "A", "partial", "defaults: views");
    }
    // The running row belongs to a live process (this one), as a harvest's does.
    d.Exec("update RunInfo set Owner=? where SID='RUN'", {ThisProcessOwner()});
}

std::int64_t DetailRows(SalesDb& d, const std::string& sid) {
    return d.Scalar("select count(*) from BuyerList where sid=?", {sid}) +
           d.Scalar("select count(*) from RateList where sid=?", {sid});
}

TEST(Thinning, OldFinishedSnapshotsLoseTheirDetailsAfterTheirDaysAreKept) {
    SalesDb data;
    FillYear(data);
    const std::int64_t items = data.Scalar("select count(*) from ItemList");
    const std::int64_t issues = data.Scalar("select count(*) from ItemIssue");
    const std::int64_t runs = data.Scalar("select count(*) from RunInfo");

    std::vector<std::int64_t> progress;
    const ThinningResult result =
        ThinDetailsBefore(data.Db(), kBefore, kThinnedAt, nullptr,
                          [&](std::int64_t done, std::int64_t) { progress.push_back(done); });
    EXPECT_EQ(result.snapshots, 2);  // OLD and CUT
    EXPECT_EQ(result.dealRecords, 4);
    EXPECT_EQ(result.reviews, 2);
    EXPECT_EQ(result.withoutRun, 1);  // BARE: nothing could say it was thinned
    EXPECT_EQ(progress, (std::vector<std::int64_t>{1, 2}));
    for (const char* sid : {"OLD", "CUT"}) {
        SCOPED_TRACE(sid);
        EXPECT_EQ(DetailRows(data, sid), 0);
        EXPECT_EQ(RunInfoStore(data.Db()).Run(sid)->detailsRemovedAt, kThinnedAt);
    }
    for (const char* sid : {"BARE", "RUN", "NEW"}) {
        SCOPED_TRACE(sid);
        EXPECT_EQ(DetailRows(data, sid), 3);
    }
    EXPECT_EQ(RunInfoStore(data.Db()).Run("RUN")->detailsRemovedAt, "");
    // Items, runs and issues are never thinned.
    EXPECT_EQ(data.Scalar("select count(*) from ItemList"), items);
    EXPECT_EQ(data.Scalar("select count(*) from ItemIssue"), issues);
    EXPECT_EQ(data.Scalar("select count(*) from RunInfo"), runs);
    // The days of the thinned snapshots are in ItemSales, even those of the
    // incomplete run (which a run's end does not write).
    EXPECT_EQ(data.Scalar("select count(*) from ItemSales where SID='CUT'"), 2);
    const auto days = data.Days("店", "A");
    EXPECT_EQ(days.at("2027-01-01").units, 1);
    EXPECT_EQ(days.at("2026-12-31").units, 2);

    // A second pass finds nothing more to do.
    EXPECT_EQ(ThinDetailsBefore(data.Db(), kBefore, kThinnedAt).snapshots, 0);
}

TEST(Thinning, StopEndsBetweenTwoSnapshots) {
    SalesDb data;
    FillYear(data);
    std::atomic<bool> stop{false};
    const ThinningResult result = ThinDetailsBefore(
        data.Db(), kBefore, kThinnedAt, &stop, [&](std::int64_t, std::int64_t) { stop = true; });
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.snapshots, 1);
    EXPECT_EQ(ThinDetailsBefore(data.Db(), kBefore, kThinnedAt).snapshots, 1);  // the rest
}

TEST(Thinning, TheRetentionSettingDecides) {
    SalesDb data;
    FillYear(data);
    SettingStore settings(data.Db());
    DateTime now = 0;
    ASSERT_TRUE(ParseDbDateTime("2027-01-07 09:00:00", now));
    settings.SetKeepDetailsDays(0);  // for ever
    EXPECT_EQ(ApplyRetentionSetting(data.Db(), now).thinned.snapshots, 0);
    settings.SetKeepDetailsDays(3);  // before 2027-01-04 09:00: OLD and CUT
    const RetentionResult result = ApplyRetentionSetting(data.Db(), now);
    EXPECT_EQ(result.keepDays, 3);
    EXPECT_EQ(result.thinned.snapshots, 2);
    EXPECT_EQ(DetailRows(data, "NEW"), 3);
}

// A file whose details make up most of it.
void FillDetails(SalesDb& d, const char* added) {
    d.Snapshot("BIG", "店", added);
    d.Run("BIG", "complete", 0);
    d.Item("BIG", "A", 4000);
    d.Exec("begin");
    for (int i = 0; i < 4000; ++i) {
        d.Deal("BIG", "A", "2026-12-" + std::to_string(10 + i % 20) + " 12:00:00", 1, 10);
        d.Review("BIG", "A", std::string("2026-12-20 12:00:00 ") + std::string(200, 'x'));
    }
    d.Exec("commit");
}

TEST(Thinning, ANewFileGivesTheSpaceBackInSteps) {
    SalesDb data;
    FillDetails(data, "2027-01-01 09:00:00.000");
    ThinDetailsBefore(data.Db(), kBefore, kThinnedAt);
    // A budget for one call leaves the rest for the next.
    const std::int64_t freed = data.Scalar("PRAGMA freelist_count");
    const SpaceResult first = ReturnFreeSpace(data.Db(), false, 10);
    EXPECT_EQ(first.way, SpaceReturn::Partly);
    EXPECT_GT(data.Scalar("PRAGMA freelist_count"), 0);
    EXPECT_LT(data.Scalar("PRAGMA freelist_count"), freed);
    const SpaceResult rest = ReturnFreeSpace(data.Db(), false);
    EXPECT_EQ(rest.way, SpaceReturn::Incremental);
    EXPECT_EQ(data.Scalar("PRAGMA freelist_count"), 0);
    EXPECT_LT(rest.bytesAfter, first.bytesBefore / 2);
}

TEST(Thinning, MostlyFreeIsRewrittenWhereAFullVacuumIsAllowed) {
    SalesDb data;
    FillDetails(data, "2027-01-01 09:00:00.000");
    ThinDetailsBefore(data.Db(), kBefore, kThinnedAt);
    const SpaceResult space = ReturnFreeSpace(data.Db(), true);
    EXPECT_EQ(space.way, SpaceReturn::Rewritten);
    EXPECT_LT(space.bytesAfter, space.bytesBefore / 2);
    EXPECT_EQ(data.Scalar("PRAGMA auto_vacuum"), 2);
}

TEST(Thinning, AnOlderFileIsSwitchedByOneFullVacuumOnlyWhereAllowed) {
    SalesDb data;
    data.Close();
    // As older versions made files: auto_vacuum NONE.
    ::unlink(data.Path().c_str());
    RawSql(data.Path(), OlderSchema());
    data.Open();
    ASSERT_EQ(data.Scalar("PRAGMA auto_vacuum"), 0);
    FillDetails(data, "2027-01-01 09:00:00.000");
    ThinDetailsBefore(data.Db(), kBefore, kThinnedAt);

    // The desktop and the scheduler never hold the file for a full VACUUM.
    EXPECT_EQ(ReturnFreeSpace(data.Db(), false).way, SpaceReturn::Refused);
    EXPECT_EQ(data.Scalar("PRAGMA auto_vacuum"), 0);
    // Nor while a harvest writes into the file.
    data.Snapshot("LIVE", "店", "2027-04-05 09:00:00.000");
    data.Exec("insert into RunInfo (SID, Status, Owner) values ('LIVE', 'running', ?)",
              {ThisProcessOwner()});
    EXPECT_EQ(ReturnFreeSpace(data.Db(), true).way, SpaceReturn::HarvestRunning);
    data.Exec("update RunInfo set Status='complete' where SID='LIVE'");

    const SpaceResult space = ReturnFreeSpace(data.Db(), true);
    EXPECT_EQ(space.way, SpaceReturn::FullVacuum);
    EXPECT_LT(space.bytesAfter, space.bytesBefore / 2);
    EXPECT_EQ(data.Scalar("PRAGMA auto_vacuum"), 2);  // from now on in steps
    EXPECT_EQ(data.Scalar("select count(*) from ItemList where sid='BIG'"), 1);
}

}  // namespace
}  // namespace vekt::testing
