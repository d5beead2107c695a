// The owner's weekly report against a hand-built database: each week's
// figures from its last complete snapshot (a week without one missing, never
// 0), the last week's changes, the top 10 and the not-read share; the page's
// words and escaping; and `vekt-report weekly` as a program, with its bad
// input.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "export/SaveThroughTemp.h"
#include "export/WeeklyExport.h"
#include "export/WeeklyHtml.h"
#include "report/ReportProgram.h"
#include "report/WeeklyFixture.h"

namespace vekt::testing {
namespace {

const WeeklySeller* SellerOf(const WeeklyReport& r, const std::string& name) {
    for (const WeeklySeller& s : r.sellers)
        if (s.changes.seller == name) return &s;
    return nullptr;
}

class WeeklyReportCases : public ::testing::Test {
protected:
    void SetUp() override { FillWeeklyDb(f); }
    ReportDb f;
};

TEST_F(WeeklyReportCases, WeeksTakeTheirLastCompleteSnapshotAndMissingWeeksStayEmpty) {
    ReportStore store(f.Db());
    const WeeklyReport r = BuildWeeklyReport(store, WeeklySelection::Group("女装"), 4);
    ASSERT_EQ(r.weeks.size(), 4u);
    EXPECT_EQ(r.weeks.front().monday, "2026-11-23");
    EXPECT_EQ(r.weeks.back().monday, "2026-12-14");
    EXPECT_EQ(r.weeks.back().sunday, "2026-12-20");
    ASSERT_EQ(r.sellers.size(), 2u);  // 其他店 is in another group

    const WeeklySeller& y = *SellerOf(r, "云裳小铺");
    struct Week {
        std::optional<std::string> sid;
        std::optional<std::int64_t> items, sales;
        std::optional<double> revenue;
        bool incompleteOnly;
    };
    const Week expected[] = {
        {"Y1", 2, 14, 120.0, false},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, true},
        {"Y4", 3, 17, 160.0, false},
        {"Y5", 3, 21, 216.0, false},  // the blocked Y6 after it does not count
    };
    ASSERT_EQ(y.weeks.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const WeeklyPoint& p = y.weeks[i];
        const Week& e = expected[i];
        EXPECT_EQ(p.incompleteOnly, e.incompleteOnly);
        ASSERT_EQ(p.figures.has_value(), e.sid.has_value());
        if (!p.figures) continue;
        EXPECT_EQ(p.figures->lastSid, e.sid);
        EXPECT_EQ(p.figures->items, e.items);
        EXPECT_EQ(p.figures->sales30d, e.sales);
        EXPECT_EQ(p.figures->revenue30d, e.revenue);
        EXPECT_FALSE(p.figures->sales30dDelta);  // a week alone has no change
    }

    // The last week: Y5 against the last complete snapshot before it began.
    const OverviewRow& c = y.changes;
    EXPECT_EQ(c.prevSid, "Y4");
    EXPECT_EQ(c.lastSid, "Y5");
    EXPECT_EQ(c.newItems, 1);
    EXPECT_EQ(c.removedItems, 1);
    EXPECT_EQ(c.priceUp, 1);
    EXPECT_EQ(c.priceDown, 0);
    EXPECT_EQ(c.soldOut, 1);
    EXPECT_EQ(c.sales30dDelta, 4);
    EXPECT_EQ(c.revenue30dDelta, 56.0);
    // Y5 was thinned, and no ItemSales row stands in for its deal records:
    // the units between are those of the overview, which compares the same pair.
    const Overview overview = MorningOverview(store, std::string("女装"));
    ASSERT_EQ(overview.rows.front().prevSid, "Y4");
    EXPECT_EQ(c.unitsBetween, overview.rows.front().unitsBetween);
    EXPECT_EQ(c.betweenComplete, overview.rows.front().betweenComplete);
    // The last run was blocked: its state, reason and share of items not read.
    EXPECT_EQ(c.status, RunStatus::Blocked);
    EXPECT_EQ(c.statusNote, "连续被拦截");
    EXPECT_EQ(y.lastRunNotRead.notRead, 4);
    EXPECT_EQ(y.lastRunNotRead.listed, 40);
    EXPECT_EQ(y.lastRunNotRead.share, 10.0);

    // Top items of the newest complete snapshot, by revenue.
    ASSERT_TRUE(y.top);
    ASSERT_EQ(y.top->rows.size(), 3u);
    EXPECT_EQ(y.top->rows[0].itemId, "A");
    EXPECT_EQ(y.top->rows[1].itemId, "B");
    EXPECT_EQ(y.top->rows[2].itemId, "D");
    EXPECT_EQ(y.top->snapshot.sid, "Y5");

    // One snapshot only: its figures there, every change none.
    const WeeklySeller& z = *SellerOf(r, kQuotedSeller);
    EXPECT_FALSE(z.changes.prevSid);
    EXPECT_FALSE(z.changes.newItems);
    EXPECT_FALSE(z.changes.sales30dDelta);
    EXPECT_EQ(z.changes.sales30d, 5);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(z.weeks[i].figures) << i;
    EXPECT_EQ(z.weeks[3].figures->revenue30d, 15.0);
    // A complete run without counts listed nothing: no share, never 0%.
    EXPECT_EQ(z.lastRunNotRead.listed, 0);
    EXPECT_FALSE(z.lastRunNotRead.share);
}

TEST_F(WeeklyReportCases, OneSellerAndTheWeeksOfADatabaseWithoutDates) {
    ReportStore store(f.Db());
    const WeeklyReport one = BuildWeeklyReport(store, WeeklySelection::Seller("其他店"), 8);
    ASSERT_EQ(one.sellers.size(), 1u);
    EXPECT_EQ(one.weeks.size(), 8u);
    EXPECT_EQ(one.weeks.back().monday, "2026-12-14");
    EXPECT_TRUE(BuildWeeklyReport(store, WeeklySelection::Seller("没有这家"), 8).sellers.empty());
    // Week boundaries: Monday and Sunday belong to their own week.
    EXPECT_EQ(MondayOf("2026-12-14 00:00:00.000"), "2026-12-14");
    EXPECT_EQ(MondayOf("2026-12-20 23:59:59.999"), "2026-12-14");
    EXPECT_EQ(MondayOf("2027-01-01"), "2026-12-28");
    EXPECT_EQ(MondayOf("不是日期"), "");
}

TEST_F(WeeklyReportCases, PageSaysWhatIsMissingEscapesNamesAndReachesNothingOutside) {
    ReportStore store(f.Db());
    const std::string html =
        WeeklyHtml(BuildWeeklyReport(store, WeeklySelection::Group("女装"), 4));
    // Self-contained: no script, no outside address of any kind.
    for (const char* banned :
         {"<script", "http:", "https:", "//", "url(", "@import", "<link", "<img", "<iframe",
          "on"
          "load="})
        EXPECT_EQ(html.find(banned), std::string::npos) << banned;
    EXPECT_NE(html.find("@page { size: A4"), std::string::npos);
    EXPECT_NE(html.find("break-before: page"), std::string::npos);
    // The quoted name only escaped.
    EXPECT_EQ(html.find(kQuotedSeller), std::string::npos);
    EXPECT_NE(html.find("单&quot;次&quot;&lt;店&gt;&amp;&#39;"), std::string::npos);
    // Missing weeks, the blocked run, the share and a change with no previous.
    for (const char* words :
         {"本周只有未完成的读取", "本周没有快照", "无快照", "最近一次读取：被拦截（连续被拦截）",
          "未读到占比：10.00%（4 / 40 个宝贝未读到）", "-（这次读取没有列出宝贝）",
          "只有一次完整的快照", "+56.00", "2026-12-12 09:00:00 → 2026-12-15 09:00:00"})
        EXPECT_NE(html.find(words), std::string::npos) << words;
    // A bar per week with figures: 3 for 云裳小铺, 1 for the other.
    std::size_t bars = 0;
    for (std::size_t at = 0; (at = html.find("class=\"bar\"", at)) != std::string::npos; ++at)
        ++bars;
    EXPECT_EQ(bars, 4u);
}

// The function the desktop's button calls: the file appears whole or not at all.
TEST_F(WeeklyReportCases, SavingLeavesNoPartialFile) {
    ReportStore store(f.Db());
    const QDir dir(f.Folder());
    const std::string html = dir.filePath("周报.html").toStdString();
    const WeeklyReport saved =
        WriteWeeklyReport(store, WeeklySelection::Group("女装"), 2, WeeklyFormat::Html, html);
    EXPECT_EQ(saved.sellers.size(), 2u);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(html)));
    // A folder that is a file, and a name that is a folder: told, nothing written.
    const std::string inFile = html + "/周报.xlsx";
    const std::string isDir = dir.path().toStdString();
    for (const std::string& bad : {inFile, isDir}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(
            WriteWeeklyReport(store, WeeklySelection::Group("女装"), 2, WeeklyFormat::Xlsx, bad),
            SaveError);
    }
    EXPECT_THROW(
        WriteWeeklyReport(store, WeeklySelection::Group("女装"), 0, WeeklyFormat::Html, html),
        std::invalid_argument);
    // A failure while writing removes the temporary file and keeps the old one.
    QFile before(QString::fromStdString(html));
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray old = before.readAll();
    before.close();
    EXPECT_THROW(SaveThroughTemp(QString::fromStdString(html),
                                 [](const std::string& temp) {
                                     QFile f(QString::fromStdString(temp));
                                     f.open(QIODevice::WriteOnly);
                                     f.write("half");
                                     f.close();
                                     throw SaveError("cut off");
                                 }),
                 SaveError);
    QFile after(QString::fromStdString(html));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), old);
    const QStringList left = dir.entryList({"周报*"}, QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList{"周报.html"});
}

TEST_F(WeeklyReportCases, CommandWritesBothFormsAndRefusesBadInput) {
    if (!QFile::exists(kReportProgram)) GTEST_SKIP() << "vekt-report is not built";
    f.Close();
    const QString db = QString::fromStdString(f.Path());
    const QDir dir(f.Folder());
    for (const char* form : {"xlsx", "html"}) {
        const QString out = dir.filePath(QStringLiteral("周报.") + form);
        const ReportOutcome o =
            RunReport({"--db", db, "weekly", "--group", "女装", "--format", form, "--output", out});
        EXPECT_EQ(o.code, 0) << o.err.toStdString();
        EXPECT_TRUE(QFile::exists(out)) << form;
        EXPECT_TRUE(o.out.contains("2 seller(s), 8 weeks")) << o.out.toStdString();
    }
    const QString out = dir.filePath("坏.html");
    struct Case {
        QStringList args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {{"--seller", "云裳小铺", "--weeks", "0"}, 2, "--weeks takes a whole number"},
        {{"--seller", "云裳小铺", "--weeks", "-1"}, 2, "--weeks takes a whole number"},
        {{"--seller", "云裳小铺", "--weeks", "abc"}, 2, "not \"abc\""},
        {{"--seller", "云裳小铺", "--weeks", "521"}, 2, "--weeks takes a whole number"},
        {{"--seller", "云裳小铺", "--group", "女装"}, 2, "either --seller NICK or --group G"},
        {{"--weeks", "4"}, 2, "either --seller NICK or --group G"},
        {{"--seller", "没有这家"}, 2, "no snapshot of the seller 没有这家"},
        {{"--group", "童装"}, 2, "no seller in the watch group 童装"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ReportOutcome o = RunReport(QStringList{"--db", db, "weekly"} + c.args +
                                          QStringList{"--format", "html", "--output", out});
        EXPECT_EQ(o.code, c.code);
        EXPECT_TRUE(o.err.contains(c.says)) << o.err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }
    const ReportOutcome noForm =
        RunReport({"--db", db, "weekly", "--seller", "云裳小铺", "--output", out});
    EXPECT_EQ(noForm.code, 2);
    EXPECT_TRUE(noForm.err.contains("--format xlsx or --format html")) << noForm.err.toStdString();
    const ReportOutcome csv = RunReport({"--db", db, "overview", "--weeks", "3"});
    EXPECT_EQ(csv.code, 2);
    // A file that cannot be written: a clear message, exit 1, nothing left behind.
    const QString inFile = dir.filePath("周报.html") + "/x.html";
    const ReportOutcome unwritable = RunReport(
        {"--db", db, "weekly", "--seller", "云裳小铺", "--format", "xlsx", "--output", inFile});
    EXPECT_EQ(unwritable.code, 1);
    EXPECT_TRUE(unwritable.err.contains("无法保存")) << unwritable.err.toStdString();
    const QStringList left = dir.entryList({"周报*", "坏*"}, QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, (QStringList{"周报.html", "周报.xlsx"}));
}

}  // namespace
}  // namespace vekt::testing
