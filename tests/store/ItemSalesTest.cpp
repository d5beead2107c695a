// ItemSales: the day rows of one snapshot's deal records (which days are
// complete), the rule between two snapshots' rows for one day, and the
// one-time fill of a database made before the table.

#include <gtest/gtest.h>

#include <functional>

#include "common/SalesDb.h"
#include "store/DatabaseSetting.h"
#include "store/ItemSalesStore.h"
#include "store/RunInfoStore.h"

namespace vekt::testing {
namespace {

constexpr const char* kHarvest = "2027-01-10 09:00:00.000";

// A run recorded the way a harvest records it; its end writes ItemSales.
void FinishRunAs(SalesDb& data, const std::string& sid, const std::string& status, int maxBuyers) {
    RunInfoStore runs(data.Db());
    ASSERT_TRUE(runs.StartRun(sid, {6, maxBuyers, 300}, 46000.0));
    runs.FinishRun(sid, RunStatusFromName(status), {1, 1, 0, 0, 0}, "", 46000.1);
}

struct SnapshotCase {
    const char* name;
    std::function<void(SalesDb&)> fill;  // items, records and issues of snapshot S (seller 店)
    std::string status;                  // how its run ends; empty: no run record at all
    int maxBuyers = 300;
    std::map<std::string, SalesDay> expected;  // item A's rows
};

SalesDay Day(std::int64_t units, double amount, std::int64_t records, bool complete) {
    return {units, amount, records, "S", complete};
}

// Three days of records before the harvest day, one sale a day.
void ThreeDays(SalesDb& d) {
    d.Deal("S", "A", "2027-01-09 12:00:00", 1, 10);
    d.Deal("S", "A", "2027-01-08 11:00:00", 2, 20);
    d.Deal("S", "A", "2027-01-07 10:00:00", 1, 10);
}

TEST(ItemSales, DaysOfOneSnapshotTableOfCases) {
    const std::vector<SnapshotCase> cases = {
        {"a list that reached a day before: the days after it are complete, that day is not",
         [](SalesDb& d) {
             d.Item("S", "A", 3);
             ThreeDays(d);
         },
         "complete",
         3,
         {{"2027-01-07", Day(1, 10, 1, false)},
          {"2027-01-08", Day(2, 20, 1, true)},
          {"2027-01-09", Day(1, 10, 1, true)}}},
        {"a list read to its end (fewer records than the limit): every day that ended is complete",
         [](SalesDb& d) {
             d.Item("S", "A", 3);
             ThreeDays(d);
         },
         "complete",
         300,
         {{"2027-01-07", Day(1, 10, 1, true)},
          {"2027-01-08", Day(2, 20, 1, true)},
          {"2027-01-09", Day(1, 10, 1, true)}}},
        {"no limit reads the whole list too",
         [](SalesDb& d) {
             d.Item("S", "A", 3);
             ThreeDays(d);
         },
         "complete",
         0,
         {{"2027-01-07", Day(1, 10, 1, true)},
          {"2027-01-08", Day(2, 20, 1, true)},
          {"2027-01-09", Day(1, 10, 1, true)}}},
        {"the harvest's own day had not ended: never complete",
         [](SalesDb& d) {
             d.Item("S", "A", 2);
             d.Deal("S", "A", "2027-01-10 08:30:00", 3, 30);
             d.Deal("S", "A", "2027-01-09 08:30:00", 1, 10);
         },
         "complete",
         300,
         {{"2027-01-09", Day(1, 10, 1, true)}, {"2027-01-10", Day(3, 30, 1, false)}}},
        {"two sales on one day add up",
         [](SalesDb& d) {
             d.Item("S", "A", 2);
             d.Deal("S", "A", "2027-01-09 18:00:00", 2, 19.5);
             d.Deal("S", "A", "2027-01-09 08:00:00", 1, 10);
         },
         "complete",
         300,
         {{"2027-01-09", Day(3, 29.5, 2, true)}}},
        {"a partial item: only the days past the one its list reached",
         [](SalesDb& d) {
             d.Item("S", "A", 3);
             d.Issue("S", "A", "partial", "cut: deal_pages (blocked)");
             ThreeDays(d);
         },
         "complete",
         300,
         {{"2027-01-07", Day(1, 10, 1, false)},
          {"2027-01-08", Day(2, 20, 1, true)},
          {"2027-01-09", Day(1, 10, 1, true)}}},
        {"a stopped run writes its days as a complete one does",
         [](SalesDb& d) {
             d.Item("S", "A", 3);
             ThreeDays(d);
         },
         "stopped",
         300,
         {{"2027-01-07", Day(1, 10, 1, true)},
          {"2027-01-08", Day(2, 20, 1, true)},
          {"2027-01-09", Day(1, 10, 1, true)}}},
        {"an item stored twice was read twice: its records count once, no day complete",
         [](SalesDb& d) {
             d.Item("S", "A", 2);
             d.Item("S", "A", 2);
             for (int read = 0; read < 2; ++read) {
                 d.Deal("S", "A", "2027-01-09 12:00:00", 1, 10);
                 d.Deal("S", "A", "2027-01-08 11:00:00", 2, 20);
             }
         },
         "complete",
         300,
         {{"2027-01-08", Day(2, 20, 1, false)}, {"2027-01-09", Day(1, 10, 1, false)}}},
        {"a record without a buy time: the item's days are short, none complete",
         [](SalesDb& d) {
             d.Item("S", "A", 3);
             d.Deal("S", "A", "2027-01-09 12:00:00", 1, 10);
             d.Deal("S", "A", "1899-12-30 00:00:00.000", 5, 50);
             d.Deal("S", "A", "2027-01-07 10:00:00", 1, 10);
         },
         "complete",
         300,
         {{"2027-01-07", Day(1, 10, 1, false)}, {"2027-01-09", Day(1, 10, 1, false)}}},
        {"records of an item cut before its row (no item row): only the reach counts",
         [](SalesDb& d) {
             d.Issue("S", "A", "stopped", "cut by the end of the process");
             ThreeDays(d);
         },
         "stopped",
         300,
         {{"2027-01-07", Day(1, 10, 1, false)},
          {"2027-01-08", Day(2, 20, 1, true)},
          {"2027-01-09", Day(1, 10, 1, true)}}},
        {"an incomplete run writes nothing",
         [](SalesDb& d) {
             d.Item("S", "A", 3);
             ThreeDays(d);
         },
         "incomplete",
         300,
         {}},
        {"a blocked run writes nothing",
         [](SalesDb& d) {
             d.Item("S", "A", 3);
             ThreeDays(d);
         },
         "blocked",
         300,
         {}},
    };
    for (const SnapshotCase& c : cases) {
        SCOPED_TRACE(c.name);
        SalesDb data;
        data.Snapshot("S", "店", kHarvest);
        c.fill(data);
        FinishRunAs(data, "S", c.status, c.maxBuyers);
        EXPECT_EQ(data.Days("店", "A"), c.expected);
    }
}

TEST(ItemSales, ASnapshotWithoutARunRecordHasUnknownLimits) {
    // Made before run records existed: only a record of an earlier day tells.
    SalesDb data;
    data.Snapshot("S", "店", kHarvest);
    data.Item("S", "A", 3);
    ThreeDays(data);
    EXPECT_EQ(ItemSalesStore(data.Db()).WriteSnapshot("S"), 3);
    EXPECT_EQ(data.Days("店", "A"),
              (std::map<std::string, SalesDay>{{"2027-01-07", Day(1, 10, 1, false)},
                                               {"2027-01-08", Day(2, 20, 1, true)},
                                               {"2027-01-09", Day(1, 10, 1, true)}}));
}

TEST(ItemSales, FinishingARunCountsItsDistinctItems) {
    SalesDb data;
    data.Snapshot("S", "店", kHarvest);
    data.Item("S", "A", 0);
    data.Item("S", "A", 0);
    data.Item("S", "B", 0);
    FinishRunAs(data, "S", "complete", 300);
    EXPECT_EQ(data.Scalar("select ItemsDistinct from RunInfo where SID='S'"), 2);
}

// Day 01-08 as one snapshot holds it: complete (a list read whole) or not (a
// list that stopped at its limit on that very day).
void DayOfSnapshot(SalesDb& d, const std::string& sid, const std::string& added, bool complete,
                   std::int64_t units) {
    d.Snapshot(sid, "店", added);
    d.Run(sid, "complete", complete ? 300 : 1);
    d.Item(sid, "A", 1);
    d.Deal(sid, "A", "2027-01-08 11:00:00", units, 10.0 * double(units));
}

TEST(ItemSales, ANewerSnapshotReplacesADayWhenItsRowIsCompleteOrTheStoredOneIsNot) {
    struct Case {
        const char* name;
        bool olderComplete, newerComplete;
        const char* winner;
    } cases[] = {
        {"older complete, newer not: the complete row stays", true, false, "S1"},
        {"both not complete: the newer", false, false, "S2"},
        {"both complete: the newer", true, true, "S2"},
        {"older not complete, newer complete: the newer", false, true, "S2"},
    };
    for (const Case& c : cases) {
        // Written in harvest order, and the other way round (a fill, or a
        // thinning of an older snapshot after a newer one was written): the
        // same row wins.
        for (bool newerFirst : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (newerFirst ? ", newer written first" : ""));
            SalesDb data;
            DayOfSnapshot(data, "S1", "2027-01-10 09:00:00.000", c.olderComplete, 2);
            DayOfSnapshot(data, "S2", "2027-01-11 09:00:00.000", c.newerComplete, 3);
            ItemSalesStore sales(data.Db());
            for (const char* sid : newerFirst ? std::vector{"S2", "S1"} : std::vector{"S1", "S2"})
                sales.WriteSnapshot(sid);
            const auto days = data.Days("店", "A");
            ASSERT_EQ(days.size(), 1u);
            const SalesDay& day = days.at("2027-01-08");
            EXPECT_EQ(day.sid, c.winner);
            EXPECT_EQ(day.units, std::string(c.winner) == "S1" ? 2 : 3);
            EXPECT_EQ(day.complete,
                      std::string(c.winner) == "S1" ? c.olderComplete : c.newerComplete);
        }
    }
}

TEST(ItemSales, SellersAreKeptApart) {
    SalesDb data;
    for (const char* seller : {"甲", "乙"}) {
        const std::string sid = std::string("S") + seller;
        data.Snapshot(sid, seller, kHarvest);
        data.Run(sid, "complete", 300);
        data.Item(sid, "A", 1);
        data.Deal(sid, "A", "2027-01-09 12:00:00", seller == std::string("甲") ? 1 : 4, 10);
        ItemSalesStore(data.Db()).WriteSnapshot(sid);
    }
    EXPECT_EQ(data.Days("甲", "A").at("2027-01-09").units, 1);
    EXPECT_EQ(data.Days("乙", "A").at("2027-01-09").units, 4);
}

// A file as an older version made it: no ItemSales, no settings, RunInfo
// without its newer columns.
class OlderFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("older.hdb").toStdString();
        RawSql(
            path,
            OlderSchema() +
                "insert into ShopList (SID, WWName, AddTime) values "
                "('S1', '甲', '2027-01-10 09:00:00.000'), ('S2', '乙', '2027-01-10 10:00:00.000'),"
                " ('S3', '丙', '2027-01-10 11:00:00.000');"
                "insert into RunInfo (SID, Status, MaxBuyers, Owner) values "
                "('S1', 'complete', 300, ''), ('S3', 'blocked', 300, '');"
                "insert into ItemList (sid, ItemID, BuyerCount) values ('S1', 'A', 2), "
                "('S1', 'A', 2), ('S2', 'A', 1), ('S3', 'A', 1);"
                "insert into BuyerList (sid, itemid, amount, sellamount, buytime) values "
                "('S1', 'A', 1, 10, '2027-01-09 12:00:00'), "
                "('S1', 'A', 1, 10, '2027-01-09 12:00:00'), "
                "('S2', 'A', 2, 20, '2027-01-08 12:00:00'), "
                "('S3', 'A', 3, 30, '2027-01-08 12:00:00');");
    }
    std::int64_t Rows(Database& db, const std::string& seller) {
        Query q(db);
        q.Open("select count(*) from ItemSales where Seller=?", {seller});
        return Query::ToInteger(q.FieldAt(0, 0));
    }
    QTemporaryDir dir;
    std::string path;
};

TEST_F(OlderFile, TheFirstOpenFillsItemSalesOnceFromCompleteAndUnrecordedSnapshots) {
    {
        Database db(path);
        // S1 complete, S2 made before run records (counts as complete); S3 blocked.
        EXPECT_EQ(Rows(db, "甲"), 1);
        EXPECT_EQ(Rows(db, "乙"), 1);
        EXPECT_EQ(Rows(db, "丙"), 0);
        EXPECT_EQ(SettingStore(db).Get(kItemSalesFilledSetting), "done");
        // The distinct items of runs that ended, for the snapshot listing.
        Query q(db);
        q.Open("select ItemsDistinct from RunInfo where SID='S1'");
        EXPECT_EQ(Query::ToInteger(q.FieldAt(0, 0)), 1);
        // The column of thinning was added too, empty while the details are there.
        q.Open("select count(*) from RunInfo where coalesce(DetailsRemovedAt, '')=''");
        EXPECT_EQ(Query::ToInteger(q.FieldAt(0, 0)), 2);
        // A database made before the retention setting keeps everything.
        EXPECT_EQ(SettingStore(db).KeepDetailsDays(), 0);
        q.ExecSQL("delete from ItemSales");
    }
    Database again(path);  // filled once: nothing comes back
    EXPECT_EQ(Rows(again, "甲"), 0);
}

TEST_F(OlderFile, AFillCutShortGoesOnWhereItStopped) {
    // A kill after the transaction of 乙 (sellers go in byte order: 丙, 乙,
    // 甲): its rows and the note of how far the fill came were committed
    // together, nothing after them.
    {
        Database db(path);
        Query q(db);
        q.ExecSQL("delete from ItemSales where Seller='甲'");
        q.ExecSQL("update ItemSales set Units=99");  // tells a second fill of 乙 apart
        SettingStore settings(db);
        settings.Remove(kItemSalesFilledSetting);
        settings.Set(kItemSalesFilledToSetting, "乙");
    }
    Database db(path);
    Query q(db);
    q.Open("select Units from ItemSales where Seller='乙'");
    EXPECT_EQ(Query::ToInteger(q.FieldAt(0, 0)), 99);  // not filled again
    EXPECT_EQ(Rows(db, "甲"), 1);
    EXPECT_EQ(SettingStore(db).Get(kItemSalesFilledSetting), "done");
    EXPECT_FALSE(SettingStore(db).Get(kItemSalesFilledToSetting));
}

TEST(ItemSales, ANewDatabaseKeepsDetailsNinetyDaysAndHasNothingToFill) {
    SalesDb data;
    SettingStore settings(data.Db());
    EXPECT_EQ(settings.KeepDetailsDays(), 90);
    EXPECT_EQ(settings.Get(kItemSalesFilledSetting), "done");
    settings.SetKeepDetailsDays(0);
    EXPECT_EQ(settings.KeepDetailsDays(), 0);
    EXPECT_THROW(settings.SetKeepDetailsDays(-1), std::invalid_argument);
    EXPECT_THROW(settings.SetKeepDetailsDays(36501), std::invalid_argument);
    settings.Set(kKeepDetailsDaysSetting, "abc");  // written badly elsewhere: keep everything
    EXPECT_EQ(settings.KeepDetailsDays(), 0);
}

}  // namespace
}  // namespace vekt::testing
