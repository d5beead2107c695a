// The comparison of two snapshots whose newer one was thinned: the sales
// between the harvests come from ItemSales, exact where nothing is left out
// (then the same as before thinning), a lower bound and between_complete
// false where it is; vekt-report prints the same; the seller's totals leave
// out figures that were not read.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "common/SalesDb.h"
#include "report/History.h"
#include "report/ReportTables.h"
#include "report/ReportWriters.h"
#include "report/SnapshotDiff.h"
#include "store/DetailThinning.h"
#include "store/ItemSalesStore.h"
#include "store/ReportStore.h"

namespace vekt::testing {
namespace {

constexpr const char* kOlder = "2027-01-05 09:00:00.000";
constexpr const char* kNewer = "2027-01-08 09:00:00.000";
constexpr const char* kLater = "2027-01-09 09:00:00.000";

// O, then N (the pair compared), then M, one day after N; all three runs
// complete with a limit of 5 deal records.
//  A: N read its whole list, nothing sold on O's day: exact after thinning.
//  B: the same, but a sale on O's day after its harvest: that day's row
//     cannot be split at the harvest, so after thinning a lower bound.
//  C: N stopped at the limit before reaching O's harvest: never exact.
//  D: at the limit, but N's list reached a day before O's: exact.
//  E: N read its whole list, but M's row for N's harvest day replaced N's
//     own (M saw the whole day): N's share of that day is gone.
//  F: a record dated after N's run ended (the marketplace's clock ahead of
//     ours): N's own row of that day counts.
void FillPair(SalesDb& d) {
    d.Snapshot("O", "店", kOlder);
    d.Snapshot("N", "店", kNewer);
    d.Snapshot("M", "店", kLater);
    for (const char* sid : {"O", "N", "M"}) d.Run(sid, "complete", 5);
    d.Exec("update RunInfo set EndedAt='2027-01-08 09:20:00.000' where SID='N'");
    for (const char* item : {"A", "B", "C", "D", "E", "F"}) d.Item("O", item, 1);
    d.Item("N", "F", 2);
    d.Deal("N", "F", "2027-01-09 00:30:00", 2, 40);
    d.Deal("N", "F", "2027-01-04 10:00:00", 1, 20);
    d.Item("N", "A", 3);
    d.Deal("N", "A", "2027-01-08 08:00:00", 1, 11);
    d.Deal("N", "A", "2027-01-06 10:00:00", 2, 22);
    d.Deal("N", "A", "2027-01-03 10:00:00", 1, 11);
    d.Item("N", "B", 3);
    d.Deal("N", "B", "2027-01-07 10:00:00", 1, 5);
    d.Deal("N", "B", "2027-01-05 12:00:00", 4, 20);
    d.Deal("N", "B", "2027-01-04 12:00:00", 1, 5);
    d.Item("N", "C", 5);
    for (int i = 0; i < 5; ++i)
        d.Deal("N", "C", "2027-01-07 1" + std::to_string(i) + ":00:00", 1, 3);
    d.Item("N", "D", 5);
    for (const char* t : {"2027-01-07 10:00:00", "2027-01-06 10:00:00", "2027-01-06 09:00:00",
                          "2027-01-02 10:00:00", "2027-01-01 10:00:00"})
        d.Deal("N", "D", t, 1, 7);
    d.Item("N", "E", 2);
    d.Deal("N", "E", "2027-01-08 08:30:00", 1, 9);
    d.Deal("N", "E", "2027-01-06 08:30:00", 1, 9);
    d.Item("M", "E", 3);
    d.Deal("M", "E", "2027-01-08 20:00:00", 1, 9);
    d.Deal("M", "E", "2027-01-08 08:30:00", 1, 9);
    d.Deal("M", "E", "2027-01-06 08:30:00", 1, 9);
    ItemSalesStore sales(d.Db());
    for (const char* sid : {"O", "N", "M"}) sales.WriteSnapshot(sid);
}

struct Between {
    std::optional<std::int64_t> units;
    std::optional<double> amount;
    std::optional<bool> complete;
};

std::map<std::string, Between> BetweenOf(Database& db) {
    ReportStore store(db);
    const DiffResult result = DiffSnapshots(store, "O", "N");
    EXPECT_TRUE(result.diff);
    std::map<std::string, Between> out;
    if (!result.diff) return out;
    for (const DiffRow& row : result.diff->rows)
        out[row.itemId] = {row.unitsBetween, row.amountBetween, row.betweenComplete};
    return out;
}

TEST(ThinnedDiff, SalesBetweenComeFromTheDaysAndStayExactWhereNothingIsLeftOut) {
    SalesDb data;
    FillPair(data);
    const auto before = BetweenOf(data.Db());
    ASSERT_EQ(ThinDetailsBefore(data.Db(), "2027-01-09 00:00:00.000", kLater).snapshots, 2);
    const auto after = BetweenOf(data.Db());

    struct Expected {
        const char* item;
        bool completeBefore, completeAfter;
        std::int64_t unitsBefore, unitsAfter;
    } table[] = {
        {"A", true, true, 3, 3},
        {"B", true, false, 5, 1},  // the 4 sold on O's day after its harvest are left out
        {"C", false, false, 5, 5},
        {"D", true, true, 3, 3},
        {"E", true, false, 2, 1},  // N's own row for its harvest day was replaced
        {"F", true, true, 2, 2},
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(e.item);
        const Between& b = before.at(e.item);
        const Between& a = after.at(e.item);
        EXPECT_EQ(b.complete, e.completeBefore);
        EXPECT_EQ(a.complete, e.completeAfter);
        EXPECT_EQ(b.units, e.unitsBefore);
        EXPECT_EQ(a.units, e.unitsAfter);
        // Where the sum after thinning is exact, it is the sum before.
        if (*a.complete) {
            EXPECT_EQ(a.units, b.units);
            EXPECT_EQ(a.amount, b.amount);
        }
        // Otherwise it never claims more than was sold.
        EXPECT_LE(*a.units, *b.units);
    }
}

TEST(ThinnedDiff, AThinnedOlderSnapshotDoesNotChangeTheSums) {
    // Only the newer snapshot's records matter: thinning O alone changes nothing.
    SalesDb data;
    FillPair(data);
    const auto before = BetweenOf(data.Db());
    ASSERT_EQ(ThinDetailsBefore(data.Db(), "2027-01-06 00:00:00.000", kLater).snapshots, 1);
    const auto after = BetweenOf(data.Db());
    for (const auto& [item, b] : before) {
        SCOPED_TRACE(item);
        EXPECT_EQ(after.at(item).units, b.units);
        EXPECT_EQ(after.at(item).complete, b.complete);
    }
}

const QString kReport = QStringLiteral(VEKT_BINARY_DIR "/src/cli/vekt-report");

QJsonObject ReportJson(const std::string& db, const QStringList& args) {
    QProcess p;
    p.start(kReport, QStringList{"--db", QString::fromStdString(db)} + args +
                         QStringList{"--format", "json"});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QByteArray ReportText(const std::string& db, const QStringList& args) {
    QProcess p;
    p.start(kReport, QStringList{"--db", QString::fromStdString(db)} + args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return p.readAllStandardOutput();
}

TEST(ThinnedDiff, VektReportPrintsTheSameDiffWhereBetweenCompleteStaysTrue) {
    if (!QFile::exists(kReport)) GTEST_SKIP() << "vekt-report is not built";
    SalesDb data;
    FillPair(data);
    data.Close();
    const QJsonObject before = ReportJson(data.Path(), {"diff", "O", "N"});
    data.Open();
    ThinDetailsBefore(data.Db(), "2027-01-09 00:00:00.000", kLater);
    data.Close();
    const QJsonObject after = ReportJson(data.Path(), {"diff", "O", "N"});
    const QJsonArray rowsBefore = before["rows"].toArray(), rowsAfter = after["rows"].toArray();
    ASSERT_EQ(rowsBefore.size(), rowsAfter.size());
    int same = 0;
    for (qsizetype i = 0; i < rowsAfter.size(); ++i) {
        const QJsonObject a = rowsAfter[i].toObject(), b = rowsBefore[i].toObject();
        SCOPED_TRACE(a["item_id"].toString().toStdString());
        if (!a["between_complete"].toBool()) continue;
        EXPECT_EQ(a, b);  // the whole row, not only the sums
        ++same;
    }
    EXPECT_EQ(same, 3);  // A, D and F
}

TEST(ThinnedDiff, SnapshotListIsTheSameWithTheRecordedItemCounts) {
    if (!QFile::exists(kReport)) GTEST_SKIP() << "vekt-report is not built";
    SalesDb data;
    FillPair(data);
    data.Item("N", "A", 3);  // stored twice: counts once
    data.Snapshot("R", "店", "2027-01-10 09:00:00.000");
    data.Run("R", "running", 5);  // counted as it stands
    data.Item("R", "A", 1);
    data.Exec(
        "update RunInfo set ItemsDistinct=(select count(distinct ItemID) from ItemList i "
        "where i.sid=RunInfo.SID) where Status<>'running'");
    data.Close();
    const QByteArray recorded = ReportText(data.Path(), {"snapshots"});
    data.Open();
    data.Exec("update RunInfo set ItemsDistinct=null");  // as the old listing counted them
    data.Close();
    EXPECT_EQ(ReportText(data.Path(), {"snapshots"}), recorded);
    EXPECT_TRUE(recorded.contains("N ")) << recorded.toStdString();
}

TEST(SellerTotals, FiguresNotReadAreLeftOutAndTheRowSaysSo) {
    SalesDb data;
    data.Snapshot("S", "店", kNewer);
    data.Run("S", "complete", 300);
    data.Item("S", "A", 1, 10, 4);
    data.Item("S", "B", 1, 30, 2);
    data.Item("S", "C", 1, 0, 0);  // its price and sales services failed: stored as 0
    data.Issue("S", "C", "partial", "defaults: price, sales_30d");
    ReportStore store(data.Db());
    const auto shop = SellerHistory(store, "店");
    ASSERT_EQ(shop.size(), 1u);
    EXPECT_EQ(shop[0].itemCount, 3);
    EXPECT_EQ(shop[0].avgPrice, 20.0);  // (10 + 30) / 2: C's 0 is no price
    EXPECT_EQ(shop[0].sales30dTotal, 6);
    EXPECT_EQ(shop[0].itemsWithFiguresNotRead, 1);
    const std::string text = WriteReportText(ShopHistoryTable(shop));
    EXPECT_NE(text.find("1个宝贝的数字未读到"), std::string::npos) << text;

    const auto item = ItemHistory(store, "店", "C");
    ASSERT_EQ(item.size(), 1u);
    const ReportTable table = ItemHistoryTable(item);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(table.rows[0][2]));   // price
    EXPECT_TRUE(std::holds_alternative<std::monostate>(table.rows[0][3]));   // sales_30d
    EXPECT_FALSE(std::holds_alternative<std::monostate>(table.rows[0][4]));  // stock was read
}

}  // namespace
}  // namespace vekt::testing
