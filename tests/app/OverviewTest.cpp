// The morning overview: its rows, sorting, group filter, totals and empty
// cells against a hand-built database; the export, the clipboard text, and
// the main window's overview beside the tree opening the right comparison.

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>

#include "common/MainWindowFixture.h"
#include "compare/CompareData.h"
#include "export/WeeklyReport.h"
#include "export/WorkbookReader.h"
#include "report/ReportFixture.h"
#include "views/DiffModel.h"
#include "views/FmShopParse.h"
#include "views/ListFooter.h"
#include "views/OverviewModel.h"
#include "views/OverviewPanel.h"

namespace vekt::testing {
namespace {

QString Cell(const OverviewModel& m, int row, int column, int role = Qt::DisplayRole) {
    return m.data(m.index(row, column), role).toString();
}

QStringList ColumnOf(const OverviewModel& m, int column) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) out << Cell(m, r, column);
    return out;
}

int RowOf(const OverviewModel& m, const QString& seller) {
    for (int r = 0; r < m.rowCount(); ++r)
        if (Cell(m, r, ovSeller) == seller) return r;
    return -1;
}

// Four sellers: one with a price rise, a new and a removed item; one with a
// single snapshot; one whose last run was blocked; one watched and never read.
class OverviewPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        f.AddShop("Aa", "甲店", "2026-12-15 09:00:00.000");
        f.AddShop("Ab", "甲店", "2026-12-16 09:00:00.000");
        f.AddRun("Aa", "complete", 0);
        f.AddRun("Ab", "complete", 0);
        f.AddItem("Aa", "A", {.price = 10, .sales = 4});
        f.AddItem("Aa", "B", {.price = 5, .sales = 2});
        f.AddItem("Ab", "A", {.price = 12, .sales = 6});
        f.AddItem("Ab", "C", {.price = 3, .sales = 1});
        f.AddShop("S1", "乙店", "2026-12-16 08:00:00.000");
        f.AddRun("S1", "complete", 0);
        f.AddItem("S1", "A", {.price = 4, .sales = 5});
        f.AddShop("Xa", "丙店", "2026-12-14 09:00:00.000");
        f.AddShop("Xb", "丙店", "2026-12-15 09:00:00.000");
        f.AddShop("Xc", "丙店", "2026-12-16 09:00:00.000");
        for (const char* sid : {"Xa", "Xb"}) f.AddRun(sid, "complete", 0);
        f.AddRun("Xc", "blocked", 0);
        f.Exec("update RunInfo set Note='连续被拦截', ItemsBlocked=3 where SID='Xc'");
        f.AddItem("Xa", "A", {.price = 10});
        f.AddItem("Xb", "A", {.price = 9});
        f.Exec(
            "insert into WatchList (ShopURL, Seller, GroupName, Enabled) values "
            "('http://a/', '甲店', '女装', 1), ('http://b/', '乙店', '男装', 1), "
            "('http://c/', '丁店', '女装', 1)");
        panel_ = std::make_unique<OverviewPanel>(f.Db());
        tester_ = std::make_unique<QAbstractItemModelTester>(
            panel_->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        panel_->Refresh();
    }
    OverviewModel& Model() { return *panel_->Model(); }
    ReportDb f;
    std::unique_ptr<OverviewPanel> panel_;
    std::unique_ptr<QAbstractItemModelTester> tester_;
};

TEST_F(OverviewPanelTest, RowsShowTheEnginesFiguresAndNeverZeroForMissingOnes) {
    OverviewModel& m = Model();
    ASSERT_EQ(m.rowCount(), 4);
    const int a = RowOf(m, "甲店"), single = RowOf(m, "乙店"), blocked = RowOf(m, "丙店"),
              never = RowOf(m, "丁店");
    ASSERT_GE(std::min({a, single, blocked, never}), 0);
    EXPECT_EQ(Cell(m, a, ovItems), "2");
    EXPECT_EQ(Cell(m, a, ovNewItems), "1");
    EXPECT_EQ(Cell(m, a, ovRemovedItems), "1");
    EXPECT_EQ(Cell(m, a, ovPriceUp), "1");
    EXPECT_EQ(m.data(m.index(a, ovPriceUp), Qt::ForegroundRole).value<QColor>(), diffcolors::kUp);
    EXPECT_EQ(Cell(m, a, ovSales30d), "7");
    EXPECT_EQ(Cell(m, a, ovSales30dDelta), "+1");
    EXPECT_EQ(Cell(m, a, ovRevenue30d), QStringLiteral("¥75.00"));
    EXPECT_EQ(Cell(m, a, ovRevenue30dDelta), QStringLiteral("+¥25.00"));
    EXPECT_EQ(m.data(m.index(a, ovRevenue30dDelta), Qt::ForegroundRole).value<QColor>(),
              diffcolors::kUp);
    EXPECT_EQ(Cell(m, a, ovLastAdded), "2026-12-16 09:00");
    // One snapshot: every change cell is empty with its reason, never 0.
    for (int c : {ovPrevAdded, ovNewItems, ovPriceUp, ovSales30dDelta, ovUnitsBetween}) {
        EXPECT_EQ(Cell(m, single, c), "-") << c;
        EXPECT_EQ(Cell(m, single, c, Qt::ToolTipRole),
                  QStringLiteral("只有一次完整读取，没有上一次的数据可比"))
            << c;
    }
    EXPECT_EQ(Cell(m, single, ovItems), "1");
    // Blocked last run: red, with its reason; the figures of the complete one before.
    EXPECT_TRUE(Cell(m, blocked, ovStatus).contains(QStringLiteral("连续被拦截")));
    EXPECT_EQ(m.data(m.index(blocked, ovStatus), Qt::ForegroundRole).value<QColor>(),
              diffcolors::kUp);
    EXPECT_EQ(Cell(m, blocked, ovItemsNotRead), "3");
    EXPECT_EQ(Cell(m, blocked, ovPriceDown), "1");
    EXPECT_FALSE(m.data(m.index(a, ovStatus), Qt::ForegroundRole).isValid());
    // Watched, never read: nothing but its name and group.
    EXPECT_EQ(Cell(m, never, ovItems), "-");
    EXPECT_EQ(Cell(m, never, ovItems, Qt::ToolTipRole),
              QStringLiteral("这个卖家还没有完整读取过的快照"));
    // The totals row: the engine's sums, saying whom they leave out.
    EXPECT_EQ(m.FooterText(ovSeller), QStringLiteral("合计（4家）"));
    EXPECT_EQ(m.FooterText(ovItems), "4");
    EXPECT_EQ(m.FooterText(ovNewItems), "1");
    EXPECT_EQ(m.FooterText(ovStatus), QStringLiteral("1家不完整"));
    EXPECT_EQ(m.FooterToolTip(ovNewItems),
              QStringLiteral("合计不含1家没有完整快照的卖家和1家只有一次读取的卖家"));
    EXPECT_EQ(panel_->Footer()->CellText(ovItems), "4");
}

TEST_F(OverviewPanelTest, SortsNumbersAsNumbersEmptyCellsLastAndFiltersByGroup) {
    OverviewModel& m = Model();
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        m.sort(ovNewItems, order);
        EXPECT_EQ(ColumnOf(m, ovNewItems),
                  (QStringList{order == Qt::AscendingOrder ? "0" : "1",
                               order == Qt::AscendingOrder ? "1" : "0", "-", "-"}))
            << order;
        m.sort(ovSales30d, order);
        EXPECT_EQ(ColumnOf(m, ovSales30d).last(), "-") << order;
    }
    m.sort(ovSales30d, Qt::DescendingOrder);
    EXPECT_EQ(ColumnOf(m, ovSales30d).mid(0, 3), (QStringList{"10", "7", "5"}));
    for (int c = 0; c < OverviewColumnCount; ++c) m.sort(c, Qt::DescendingOrder);

    auto* groups = panel_->findChild<QComboBox*>("cbbGroup");
    ASSERT_EQ(groups->count(), 3);  // every group, 女装, 男装
    EXPECT_TRUE(groups->isEnabled());
    panel_->ChooseGroup(QStringLiteral("女装"));
    EXPECT_EQ(ColumnOf(m, ovSeller).size(), 2);
    EXPECT_EQ(m.FooterText(ovSeller), QStringLiteral("合计（2家）"));
    EXPECT_GE(RowOf(m, "甲店"), 0);
    EXPECT_GE(RowOf(m, "丁店"), 0);
}

TEST(OverviewGroups, ADatabaseWithoutGroupsHasNoGroupChoice) {
    ReportDb f;
    f.AddShop("S1", "乙店", "2026-12-16 08:00:00.000");
    OverviewPanel panel(f.Db());
    panel.Refresh();
    EXPECT_EQ(panel.Model()->rowCount(), 1);
    EXPECT_FALSE(panel.findChild<QComboBox*>("cbbGroup")->isEnabled());
    EXPECT_TRUE(panel.List()->isColumnHidden(ovGroup));
    // A snapshot from before run records: its state is unknown, not complete.
    EXPECT_EQ(Cell(*panel.Model(), 0, ovStatus), "-");
}

TEST_F(OverviewPanelTest, ExportsXlsxAndCsvAndCopiesASummaryForAChat) {
    QTemporaryDir dir;
    const QString csv = dir.filePath("概览.csv");
    panel_->WriteOverview(csv);
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("seller,group,last_sid,last_added,status")));
    EXPECT_TRUE(text.contains(QStringLiteral("丙店,,Xb,")));
    EXPECT_TRUE(text.contains(QStringLiteral(",blocked,3,")));

    const QString xlsx = dir.filePath("概览.xlsx");
    panel_->WriteOverview(xlsx);
    const auto cells = ReadSheetCells(xlsx);
    EXPECT_EQ(cells.at("A1"), (SheetCell{"s", QStringLiteral("卖家")}));
    EXPECT_EQ(cells.at("A2").value, QStringLiteral("丁店"));
    // The state in words for people; a missing figure is an empty cell, never 0.
    bool blockedInWords = false;
    for (const auto& [ref, cell] : cells)
        if (cell.value.contains(QStringLiteral("连续被拦截"))) blockedInWords = true;
    EXPECT_TRUE(blockedInWords);
    EXPECT_FALSE(cells.count("I2"));  // 丁店's items

    // A folder that cannot be written: a message, and no file left behind.
    const QString blocked = dir.filePath("nope/概览.xlsx");
    EXPECT_THROW(panel_->WriteOverview(blocked), std::exception);
    EXPECT_THROW(panel_->WriteOverview(dir.filePath("nope/概览.csv")), std::exception);
    EXPECT_FALSE(QFile::exists(blocked));

    const QString summary = panel_->CopySummary();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), summary);
    const QStringList lines = summary.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("（4家店铺）")));
    // One line per seller in the order shown.
    EXPECT_EQ(lines[1 + RowOf(Model(), "丙店")],
              QStringLiteral("• 丙店：宝贝1，降价1，30天销售额¥90.00（-¥10.00）；最近一次读取：") +
                  Model().StateText(RowOf(Model(), "丙店")));
    EXPECT_EQ(lines[1 + RowOf(Model(), "丁店")], QStringLiteral("• 丁店：还没有完整读取的数据"));
    EXPECT_EQ(lines[1 + RowOf(Model(), "甲店")],
              QStringLiteral("• 甲店：宝贝2，新上架1，下架1，涨价1，30天销售额¥75.00（+¥25.00）"));
    EXPECT_EQ(lines[1 + RowOf(Model(), "乙店")],
              QStringLiteral("• 乙店：宝贝1，30天销售额¥20.00，只有一次读取，暂无变化"));
}

// The main window over two sellers: the overview stands beside the tree until
// a snapshot is chosen, and a double click compares the row's two snapshots.
class MainOverviewTest : public MainWindowFixture {};

TEST_F(MainOverviewTest, ShownBesideTheTreeAndADoubleClickComparesTheRowsPair) {
    {
        Database db(CreateDatabase());
        AddShop(db, "20120601080000000", "abc", 1, Day(2012, 6, 1));
        AddShop(db, "20120610090000000", "abc", 1, Day(2012, 6, 10));
        AddShop(db, "20120620100000000", "abc", 1, Day(2012, 6, 20));
        AddShop(db, "20120621100000000", "other", 1, Day(2012, 6, 21));
        for (const char* sid : {"20120601080000000", "20120610090000000", "20120620100000000"})
            testing::AddItem(db, sid, {.itemId = "1", .title = "甲", .price = 10, .sales = 1});
    }
    OpenWindow();
    OverviewPanel* panel = window_->CentreOverview();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(window_->ShowsCentreOverview());
    ASSERT_EQ(panel->Model()->rowCount(), 2);
    std::string comparedOlder;
    window_->SetModalRunner([&](QDialog* dialog) {
        auto* parse = qobject_cast<TFmShopParse*>(dialog);
        ASSERT_NE(parse, nullptr);
        dialog->show();
        QApplication::processEvents();
        comparedOlder = parse->Model()->HasDiff() ? parse->Snapshot().Sid : std::string();
        EXPECT_TRUE(parse->findChild<QLabel*>("lblPair")->text().contains("2012"));
        dialog->hide();
    });
    const int abc = RowOf(*panel->Model(), "abc");
    panel->OpenRow(abc);
    // The newest snapshot against the one before it, not the oldest.
    EXPECT_EQ(comparedOlder, "20120620100000000");
    EXPECT_EQ(window_->ShopParseWindow()->Model()->Diff().summary.itemsNew, 1);

    // One snapshot only: nothing to compare, and the user is told.
    comparedOlder = "none";
    panel->OpenRow(RowOf(*panel->Model(), "other"));
    EXPECT_EQ(comparedOlder, "none");
    EXPECT_TRUE(ui::LastShown().text.contains(QStringLiteral("无法对比")));

    // Choosing a snapshot shows its items in the centre instead.
    ClickNode(0);
    EXPECT_FALSE(window_->ShowsCentreOverview());
    // The top bar's button opens the overview window.
    window_->findChild<QToolButton*>("btnOverview")->click();
    ASSERT_NE(window_->OverviewWindow(), nullptr);
    EXPECT_TRUE(window_->OverviewWindow()->isVisible());
    EXPECT_EQ(window_->OverviewWindow()->Panel()->Model()->rowCount(), 2);
    // "导出周报" works now (it asks for a group or a row when neither is chosen).
    EXPECT_TRUE(window_->OverviewWindow()->findChild<QPushButton*>("btnWeekly")->isEnabled());
}

TEST_F(MainOverviewTest, OneSellerKeepsTheItemListInTheCentre) {
    {
        Database db(CreateDatabase());
        AddShop(db, "20120601080000000", "abc", 1, Day(2012, 6, 1));
    }
    OpenWindow();
    EXPECT_EQ(window_->CentreOverview(), nullptr);
    EXPECT_FALSE(window_->ShowsCentreOverview());
}

}  // namespace
// "导出周报" is about the chosen group, else the selected seller, and saves
// the form its file name asks for.
TEST_F(OverviewPanelTest, TheWeeklyReportCoversTheChosenGroupInTheFormOfItsFileName) {
    QTemporaryDir dir;
    panel_->ChooseGroup(QStringLiteral("女装"));
    const QString html = dir.filePath("周报.html");
    panel_->WriteWeeklyFile(WeeklySelection::Group("女装"), html);
    QFile page(html);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("甲店")));
    EXPECT_FALSE(text.contains(QStringLiteral("乙店")));  // of 男装
    const QString xlsx = dir.filePath("周报.xlsx");
    panel_->WriteWeeklyFile(WeeklySelection::Seller("乙店"), xlsx);
    QFile book(xlsx);
    ASSERT_TRUE(book.open(QIODevice::ReadOnly));
    EXPECT_EQ(book.read(2), QByteArray("PK"));  // a workbook is a zip file
}

}  // namespace vekt::testing
