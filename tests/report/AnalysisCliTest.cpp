// vekt-report overview, bestsellers and price-effects as a program: the three
// formats with their field names, not-read figures as null or empty, and bad
// input as a usage error.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "ReportFixture.h"
#include "report/ReportProgram.h"

namespace vekt::testing {
namespace {

// Seeds a database for each test and runs vekt-report on it. The seller with quotes in its name
// has two snapshots, S1 and S2, between which item A goes from 10 to 12 and item B appears; the
// other has one snapshot and so nothing to compare with. The counts expected below come from these
// rows.
class AnalysisCli : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so an absent program
        // shows as skipped, not failed.
        if (!QFile::exists(kReportProgram)) GTEST_SKIP() << "vekt-report is not built";
        f.AddShop("S1", "卖\"家\"", "2026-12-13 09:00:00.000");
        f.AddShop("S2", "卖\"家\"", "2026-12-16 09:00:00.000");
        f.AddShop("T1", "单店", "2026-12-16 09:00:00.000");
        f.AddRun("S1", "complete", 0);
        f.AddRun("S2", "complete", 0);
        f.AddItem("S1", "A", {.price = 10});
        f.AddItem("S2", "A", {.title = "新, \"名\"", .price = 12});
        f.AddItem("S2", "B", {.price = 5});
        f.AddItem("T1", "A");
        db = QString::fromStdString(f.Path());
    }
    QJsonObject Json(const QStringList& args) {
        // A wrong exit code is recorded but does not stop the test, and output that is not JSON
        // becomes an empty object, so the caller's own checks still run on it.
        const ReportOutcome o =
            RunReport(QStringList{"--db", db} + args + QStringList{"--format", "json"});
        EXPECT_EQ(o.code, 0) << o.err.toStdString();
        return QJsonDocument::fromJson(o.out).object();
    }
    ReportDb f;
    QString db;
};

TEST_F(AnalysisCli, ThreeFormatsOfEachCommand) {
    struct Case {
        QStringList args;
        QString command;
        int rows;
        QByteArray csvHeader, tableLabel;
    };
    // Row counts follow from the fixture: one per seller for overview, A and B for bestsellers S2,
    // and the single price change of A for price-effects. Each csvHeader is the full line, so
    // renaming, adding or moving a column fails here.
    const Case cases[] = {
        {{"overview"},
         "overview",
         2,
         "seller,group,last_sid,last_added,status,items_not_read,prev_sid,prev_added,items,"
         "new_items,removed_items,price_up,price_down,sold_out,sales_30d,sales_30d_delta,"
         "revenue_30d,revenue_30d_delta,units_between,amount_between,top10_share\r\n",
         "前10%占比"},
        {{"bestsellers", "S2"},
         "bestsellers",
         2,
         "rank,item_id,title,price,sales_30d,sales_amount,share,cumulative_share,class,"
         "rank_prev\r\n",
         "累计占比%"},
        {{"price-effects", "--seller", "卖\"家\""},
         "price-effects",
         1,
         "item_id,title,old_sid,new_sid,changed_between,price_old,price_new,price_pct,"
         "units_per_day_before,units_per_day_after,units_pct,days_before,days_after,"
         "enough_data\r\n",
         "数据不足"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        const QJsonObject json = Json(c.args);
        EXPECT_EQ(json["command"].toString(), c.command);
        EXPECT_EQ(json["rows"].toArray().size(), c.rows);
        const ReportOutcome csv =
            RunReport(QStringList{"--db", db} + c.args + QStringList{"--format", "csv"});
        EXPECT_EQ(csv.code, 0);
        EXPECT_TRUE(csv.out.startsWith("\xEF\xBB\xBF" + c.csvHeader))
            << csv.out.left(300).toStdString();
        const ReportOutcome table = RunReport(QStringList{"--db", db} + c.args);
        EXPECT_EQ(table.code, 0);
        EXPECT_TRUE(table.out.contains(c.tableLabel)) << table.out.toStdString();
    }
}

TEST_F(AnalysisCli, MissingFiguresAreNullNeverZero) {
    const QJsonArray rows = Json({"overview"})["rows"].toArray();
    ASSERT_EQ(rows.size(), 2);
    // The order of rows is not assumed: each is picked by seller name, and with exactly two rows
    // the one left over is the pair.
    const QJsonObject single =
        rows[0].toObject()["seller"].toString() == "单店" ? rows[0].toObject() : rows[1].toObject();
    // single is const, so a missing key reads as undefined and isNull() is false for it: the field
    // must be there and hold null.
    EXPECT_TRUE(single["prev_sid"].isNull());
    EXPECT_TRUE(single["new_items"].isNull());
    EXPECT_TRUE(single["sales_30d_delta"].isNull());
    EXPECT_EQ(single["items"].toInt(), 1);
    const QJsonObject pair =
        rows[0].toObject()["seller"].toString() == "单店" ? rows[1].toObject() : rows[0].toObject();
    EXPECT_EQ(pair["seller"].toString(), "卖\"家\"");
    EXPECT_EQ(pair["price_up"].toInt(), 1);
    EXPECT_EQ(pair["new_items"].toInt(), 1);
    EXPECT_EQ(Json({"overview"})["summary"].toObject()["sellers_without_prev"].toInt(), 1);

    const QJsonObject best = Json({"bestsellers", "S2"});
    // A was the only item in S1, hence rank 1 there; B was not in S1 and has no earlier rank.
    EXPECT_EQ(best["rows"].toArray()[0].toObject()["class"].toString(), "A");
    EXPECT_EQ(best["rows"].toArray()[0].toObject()["rank_prev"].toInt(), 1);
    EXPECT_TRUE(best["rows"].toArray()[1].toObject()["rank_prev"].isNull());
    EXPECT_TRUE(best["summary"].toObject()["top10_share"].isDouble());

    // No ItemSales rows: the change is there, its days are not.
    const QJsonObject effect =
        Json({"price-effects", "--seller", "卖\"家\"", "--item", "A"})["rows"]
            .toArray()[0]
            .toObject();
    // From 10 to 12 is 2 / 10, or 20 percent.
    EXPECT_EQ(effect["price_pct"].toDouble(), 20.0);
    EXPECT_TRUE(effect["units_per_day_before"].isNull());
    EXPECT_FALSE(effect["enough_data"].toBool());
    const ReportOutcome csv = RunReport({"--db", db, "overview", "--format", "csv"});
    // Outer quotes wrap the field and each inner one is written twice, so the name ends in three:
    // a doubled one and the closing one.
    EXPECT_TRUE(csv.out.contains("\"卖\"\"家\"\"\"")) << "quotes in a name are doubled";
}

TEST_F(AnalysisCli, BadInputIsAUsageError) {
    // Three kinds: numbers that are not whole and above 0 (2x shows that leading digits are not
    // enough), required arguments left out or unknown, and options given to a command that does
    // not take them.
    const QStringList bad[] = {
        {"bestsellers", "S2", "--top", "0"},
        {"bestsellers", "S2", "--top", "-1"},
        {"bestsellers", "S2", "--top", "abc"},
        {"bestsellers", "S2", "--top", "2x"},
        {"bestsellers"},
        {"bestsellers", "NOPE"},  // an unknown SID
        {"price-effects"},
        {"price-effects", "--seller", "x", "--days", "0"},
        {"price-effects", "--seller", "x", "--days", "abc"},
        {"overview", "--top", "3"},
        {"overview", "--seller", "x"},
        {"snapshots", "--group", "g"},
    };
    for (const QStringList& args : bad) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const ReportOutcome o = RunReport(QStringList{"--db", db} + args);
        EXPECT_EQ(o.code, 2);
        EXPECT_FALSE(o.err.isEmpty());
        EXPECT_TRUE(o.out.isEmpty());
    }
    // S2 has two items; --top 1 leaves the header and one row, so two line ends.
    EXPECT_EQ(RunReport({"--db", db, "bestsellers", "S2", "--top", "1", "--format", "csv"})
                  .out.count("\r\n"),
              2);
    // A missing database file gives 1, apart from the 2 of bad arguments. A group nobody belongs
    // to is no error, unlike the unknown SID above.
    EXPECT_EQ(RunReport({"--db", db + "-missing", "overview"}).code, 1);
    EXPECT_EQ(RunReport({"--db", db, "overview", "--group", "没有"}).code, 0);
}

}  // namespace
}  // namespace vekt::testing
