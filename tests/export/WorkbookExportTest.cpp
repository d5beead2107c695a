#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>

#include "export/WorkbookReader.h"
#include "itemlist/ItemFixture.h"
#include "report/SaveTarget.h"
#include "report/SnapshotDiff.h"
#include "views/DiffExport.h"
#include "views/ExportWorkbook.h"
#include "views/ItemListModel.h"

namespace vekt {
namespace {

using testing::At;
using testing::ReadSheetCells;
using testing::SheetCell;
using testing::UnzipEntry;

const QStringList kColumns = {"B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M"};

TItem Item(const char* id, const char* title, double price, int sell, int qty, DateTime update) {
    TItem it;
    it.Sid = "s";
    it.ItemID = id;
    it.Title = title;
    it.Price = price;
    it.SellCount = sell;
    it.SellAmount = price * sell;
    it.AllowQuantity = qty;
    it.CommentCount = 1;
    it.PV = 2;
    it.ShareCount = 3;
    it.FavCount = 4;
    it.UpdateTime = FormatDbDateTime(update);
    return it;
}

class WorkbookExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::ResetShown();
        ui::SetAutoAnswer(true);
    }
    void TearDown() override {
        ui::SetAutoAnswer(false);
        ui::ResetShown();
    }
    QString PathOf(const QString& name) const { return dir_.filePath(name); }

    void ExpectCaptions(const std::map<QString, SheetCell>& cells) {
        const QStringList captions = {"序号", "宝贝名称", "价格", "30天售", "销售总额", "库存",
                                      "评论", "浏览",     "分享", "收藏",   "读取时间"};
        EXPECT_FALSE(cells.count("B2"));  // the tick column has no caption
        for (int j = 0; j < captions.size(); ++j) {
            const QString ref = kColumns[j + 1] + "2";
            EXPECT_EQ(cells.count(ref) ? cells.at(ref) : SheetCell{}, (SheetCell{"s", captions[j]}))
                << ref.toStdString();
        }
    }

    QTemporaryDir dir_;
};

TEST_F(WorkbookExportTest, EmptyListGivesCaptionsAndTheFooterRowRightBelow) {
    ItemListModel list;
    list.Fill({});
    ASSERT_TRUE(ExportListToWorkbook(list, PathOf("empty")));
    const QString file = PathOf("empty.xlsx");  // Like the spreadsheet program, ".xlsx" is added.
    ASSERT_TRUE(QFile::exists(file));
    const auto cells = ReadSheetCells(file);
    ExpectCaptions(cells);
    for (int j = 1; j <= 10; ++j)
        EXPECT_EQ(cells.at(kColumns[j] + "3"), (SheetCell{"n", "0"})) << kColumns[j].toStdString();
    EXPECT_FALSE(cells.count("B3"));
    EXPECT_FALSE(cells.count("M3"));
    EXPECT_EQ(cells.size(), 21u);  // nothing in row 1 or column A
    EXPECT_TRUE(UnzipEntry(file, "xl/workbook.xml").contains("name=\"sheet1\""));
}

TEST_F(WorkbookExportTest, RowsInRunningNumberOrderWithTypedValuesAndTheFooter) {
    ItemListModel list;
    list.Fill({Item("1", "pear", 10, 3, 0, At(2024, 5, 15, 10, 30)),
               Item("2", "apple", 2.5, 4, 7, At(2024, 5, 14))});
    ASSERT_EQ(list.index(0, cxTitle).data().toString(), "apple");  // displayed by title
    list.SetCheckMarks(CheckMode::CheckNone);
    ASSERT_TRUE(ExportListToWorkbook(list, PathOf("items.xlsx")));
    const auto cells = ReadSheetCells(PathOf("items.xlsx"));
    ExpectCaptions(cells);
    const std::vector<std::pair<QString, SheetCell>> expected = {
        {"B3", {"b", "0"}},  {"C3", {"n", "1"}},     {"D3", {"s", "pear"}},
        {"E3", {"n", "10"}}, {"F3", {"n", "3"}},     {"G3", {"n", "30"}},
        {"H3", {"n", "0"}},  {"I3", {"n", "1"}},     {"J3", {"n", "2"}},
        {"K3", {"n", "3"}},  {"L3", {"n", "4"}},     {"M3", {"d", "45427.4375"}},
        {"C4", {"n", "2"}},  {"D4", {"s", "apple"}}, {"M4", {"d", "45426"}},
        {"C5", {"n", "2"}},  {"D5", {"n", "2"}},     {"E5", {"n", "12.5"}},
        {"F5", {"n", "7"}},  {"G5", {"n", "40"}},    {"H5", {"n", "7"}},
        {"L5", {"n", "8"}},
    };
    for (const auto& [ref, cell] : expected)
        EXPECT_EQ(cells.count(ref) ? cells.at(ref) : SheetCell{}, cell) << ref.toStdString();
    EXPECT_FALSE(cells.count("B5"));
    EXPECT_FALSE(cells.count("M5"));
    EXPECT_FALSE(cells.count("C6"));

    // With averages on, the footer row holds the averages the list shows.
    list.SwitchFooterMode();
    ASSERT_TRUE(ExportListToWorkbook(list, PathOf("averages.xlsx")));
    const auto averages = ReadSheetCells(PathOf("averages.xlsx"));
    EXPECT_EQ(averages.at("C5"), (SheetCell{"n", "2"}));
    EXPECT_EQ(averages.at("E5"), (SheetCell{"n", "6.25"}));
    EXPECT_EQ(averages.at("F5"), (SheetCell{"n", "3.5"}));
}

TEST_F(WorkbookExportTest, FiguresNotReadAreADashNeverANumberAndTheFooterLeavesThemOut) {
    ItemListModel list;
    list.Fill({Item("1", "pear", 10, 3, 0, At(2024, 5, 15)), Item("2", "apple", 2.5, 4, 7, 0)},
              {{"2", DefaultFields("defaults: sales_30d, views, shares, favourites")}});
    ASSERT_TRUE(ExportListToWorkbook(list, PathOf("partial.xlsx")));
    const auto cells = ReadSheetCells(PathOf("partial.xlsx"));
    // The footer holds the sums of what was read: pear's alone where apple's is a dash.
    const std::vector<std::pair<QString, SheetCell>> expected = {
        {"E4", {"n", "2.5"}}, {"F4", {"s", "—"}},    {"G4", {"s", "—"}}, {"H4", {"n", "7"}},
        {"I4", {"n", "1"}},   {"J4", {"s", "—"}},    {"K4", {"s", "—"}}, {"L4", {"s", "—"}},
        {"D5", {"n", "2"}},   {"E5", {"n", "12.5"}}, {"F5", {"n", "3"}}, {"G5", {"n", "30"}},
        {"H5", {"n", "7"}},   {"J5", {"n", "2"}},    {"K5", {"n", "3"}}, {"L5", {"n", "4"}},
    };
    for (const auto& [ref, cell] : expected)
        EXPECT_EQ(cells.count(ref) ? cells.at(ref) : SheetCell{}, cell) << ref.toStdString();
    ASSERT_TRUE(cells.count("D6"));
    EXPECT_TRUE(cells.at("D6").value.startsWith(QStringLiteral("1个宝贝有未读到的数值")))
        << cells.at("D6").value.toStdString();

    // Averages divide by the items whose figure was read.
    list.SwitchFooterMode();
    ASSERT_TRUE(ExportListToWorkbook(list, PathOf("averages.xlsx")));
    const auto averages = ReadSheetCells(PathOf("averages.xlsx"));
    EXPECT_EQ(averages.at("F5"), (SheetCell{"n", "3"}));
    EXPECT_EQ(averages.at("E5"), (SheetCell{"n", "6.25"}));
}

TEST_F(WorkbookExportTest, ComparisonExportLeavesFiguresNotReadEmpty) {
    DiffSide older, newer;
    older.snapshot.sid = "old";
    newer.snapshot.sid = "new";
    newer.snapshot.run = StoredRun{RunStatus::Complete, 0, 0, 0, 0, 0, 0};
    TItem a;
    a.ID = 1;
    a.ItemID = "A";
    a.Title = "甲";
    a.Price = 10;
    a.SellCount = 12;
    a.AllowQuantity = 5;
    older.items = {a};
    a.ID = 2;
    a.SellCount = 0;  // the service failed: the described 0
    newer.items = {a};
    newer.issues = {{"A", IssueKind::Partial, "defaults: sales_30d, views"}};
    const SnapshotDiff diff = CompareSnapshots(older, newer, {});

    ExportDiff(diff, PathOf("diff.csv"));
    QFile csv(PathOf("diff.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    const QList<QByteArray> header = lines[0].trimmed().split(',');
    const QList<QByteArray> row = lines[1].trimmed().split(',');
    ASSERT_EQ(header.size(), row.size());
    const auto field = [&](const char* name) { return row[header.indexOf(name)]; };
    EXPECT_EQ(field("sales_30d_old"), "12");
    EXPECT_EQ(field("sales_30d_new"), "");
    EXPECT_EQ(field("sales_30d_delta"), "");
    EXPECT_EQ(field("views_delta"), "");
    EXPECT_EQ(field("stock_delta"), "0");

    ExportDiff(diff, PathOf("diff.xlsx"));
    const auto cells = ReadSheetCells(PathOf("diff.xlsx"));
    EXPECT_EQ(cells.at("I2"), (SheetCell{"n", "12"}));  // sales_30d_old
    EXPECT_FALSE(cells.count("J2"));                    // sales_30d_new
    EXPECT_FALSE(cells.count("K2"));                    // sales_30d_delta
    EXPECT_EQ(cells.at("N2"), (SheetCell{"n", "0"}));   // stock_delta
}

TEST_F(WorkbookExportTest, NamesWithAnExtensionAreKeptAndReplaced) {
    ItemListModel list;
    list.Fill({Item("1", "pear", 1, 1, 0, 0)});
    QFile old(PathOf("list.dat"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    ASSERT_TRUE(ExportListToWorkbook(list, PathOf("list.dat")));
    EXPECT_FALSE(QFile::exists(PathOf("list.dat.xlsx")));
    EXPECT_EQ(ReadSheetCells(PathOf("list.dat")).at("D3"), (SheetCell{"s", "pear"}));
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 1);  // no temporary file left behind
}

TEST_F(WorkbookExportTest, ApplicationThatCannotStartIsToldAndWritesNothing) {
    ItemListModel list;
    list.Fill({});
    ExcelFactory failing = []() -> std::unique_ptr<ExcelApplication> {
        throw AutomationError("no spreadsheet");
    };
    EXPECT_FALSE(ExportListToWorkbook(list, PathOf("x"), nullptr, failing));
    EXPECT_EQ(ui::LastShown().text,
              "创建EXCEL程序失败,请确定您电脑是否有安装EXCEL。(no spreadsheet)");
    EXPECT_TRUE(QDir(dir_.path()).isEmpty());
}

TEST_F(WorkbookExportTest, UnwritableFolderThrowsAndLeavesNoFile) {
    ItemListModel list;
    list.Fill({});
    QFile blocker(PathOf("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(QDir(dir_.path()).mkdir("taken.xlsx"));
    // An office program has "open.xlsx" open: its lock file lies beside it.
    for (const char* name : {"open.xlsx", ".~lock.open.xlsx#"}) {
        QFile made(PathOf(name));
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    // Each case says in Chinese what stands in the way.
    const std::pair<const char*, QString> cases[] = {
        {"missing/x.xlsx", "无法保存 \"" + PathOf("missing/x.xlsx") + "\"：文件夹 \"" +
                               PathOf("missing") + "\" 不存在"},
        {"file/x.xlsx",
         "无法保存 \"" + PathOf("file/x.xlsx") + "\"：\"" + PathOf("file") + "\" 不是文件夹"},
        {"taken", "无法保存 \"" + PathOf("taken.xlsx") + "\"：已有同名的文件夹"},
        {"open.xlsx",
         "无法保存 \"" + PathOf("open.xlsx") + "\"：文件正被其他程序打开，请先在那个程序里关闭它"},
    };
    for (const auto& [name, said] : cases) {
        SCOPED_TRACE(name);
        try {
            ExportListToWorkbook(list, PathOf(name));
            ADD_FAILURE() << "saved";
        } catch (const AutomationError& e) {
            EXPECT_EQ(QString::fromStdString(e.what()), said);
        }
    }
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{"file", "open.xlsx", "taken.xlsx"}));
    EXPECT_EQ(QFileInfo(PathOf("open.xlsx")).size(), 0);  // left as it was
}

// What a failed write says, by the system's reason.
TEST(SaveFailureTest, NamesTheReasonInChinese) {
    const QString file = QStringLiteral("/x/a.xlsx");
    EXPECT_EQ(SaveFailure(file, EACCES),
              "无法保存 \"/x/a.xlsx\"：没有写入权限（文件或文件夹是只读的）");
    EXPECT_EQ(SaveFailure(file, EROFS), "无法保存 \"/x/a.xlsx\"：磁盘是只读的");
    EXPECT_EQ(SaveFailure(file, ENOSPC), "无法保存 \"/x/a.xlsx\"：磁盘空间不足");
}

// Through the main window's button: the messages after the export.
class WorkbookButtonTest : public testing::ViewFixture {};

TEST_F(WorkbookButtonTest, ButtonToldSuccessFailureOrTheError) {
    TShop shop = data_.AddShop("20240515090000000", "n", At(2024, 5, 15));
    data_.AddItem(shop.Sid, {"1", "pear", 1, 1, 0, 0, 0, 0, 0, At(2024, 5, 14), At(2024, 5, 14)});
    view_->ShowShop(&shop);
    const QString folder = data_.Folder();

    ui::SetNextFileName("");  // cancelled: nothing
    window_.Click("btnExport");
    EXPECT_EQ(ui::ShownCount(), 0);

    ui::SetNextFileName(folder + "/out");
    window_.Click("btnExport");
    EXPECT_EQ(ui::LastShown().text, "导出成功.");
    EXPECT_TRUE(QFile::exists(folder + "/out.xlsx"));

    view_->SetExcelFactory(
        []() -> std::unique_ptr<ExcelApplication> { throw AutomationError("gone"); });
    ui::SetNextFileName(folder + "/out2");
    window_.Click("btnExport");
    EXPECT_EQ(ui::LastShown().text, "导出失败.");
    view_->SetExcelFactory({});

    ui::SetNextFileName(folder + "/no/such/folder/out");
    const int shown = ui::ShownCount();
    window_.Click("btnExport");
    EXPECT_EQ(ui::ShownCount(), shown + 1);
    EXPECT_EQ(ui::LastShown().icon, QMessageBox::Critical);
    EXPECT_TRUE(ui::LastShown().text.contains(QStringLiteral("不存在")))
        << ui::LastShown().text.toStdString();
}

}  // namespace
}  // namespace vekt
