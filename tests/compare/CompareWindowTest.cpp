// "开始对比" in the comparison window, its export, and the trend windows,
// over a database of three snapshots of one shop.

#include <QAction>
#include <QChart>
#include <QComboBox>
#include <QFile>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QScatterSeries>
#include <QScrollBar>
#include <QToolTip>
#include <QTreeView>

#include "../common/MainWindowFixture.h"
#include "../export/WorkbookReader.h"
#include "CompareData.h"
#include "common/SpinUntil.h"
#include "views/DiffModel.h"
#include "views/FmShopParse.h"
#include "views/ListFooter.h"
#include "views/TrendChart.h"
#include "views/TrendWindow.h"

namespace vekt::testing {
namespace {

// RFC 4180 records of a CSV text (quoted fields may hold commas, quotes and line breaks).
std::vector<QStringList> ParseCsv(const QString& text) {
    std::vector<QStringList> records(1);
    QString field;
    bool quoted = false, wasQuoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = wasQuoted = true;
        } else if (c == ',') {
            records.back() << field;
            field.clear();
            wasQuoted = false;
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            records.back() << field;
            field.clear();
            wasQuoted = false;
            records.emplace_back();
            ++i;
        } else {
            field += c;
        }
    }
    if (!field.isEmpty() || wasQuoted) records.back() << field;
    if (records.back().isEmpty()) records.pop_back();
    return records;
}

constexpr const char* kTrickyTitle = "丙 \"特价\", 新款\n第二行";

class CompareWindowTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        Database db(CreateDatabase());
        AddShop(db, "s1", "abc", 4, Day(2024, 5, 1, 10));
        AddShop(db, "s2", "abc", 2, Day(2024, 5, 2, 10));
        AddShop(db, "s3", "abc", 4, Day(2024, 5, 4, 10));
        AddShop(db, "x1", "other", 1, Day(2024, 5, 3, 10));
        // s1 has no run record: it counts as complete.
        AddItem(db, "s1", {"A", "甲", 10, 5, 10, 1});
        AddItem(db, "s1", {"B", "乙", 20, 5, 9, 1});
        AddItem(db, "s1", {"C", kTrickyTitle, 30, 5, 12, 1});
        AddItem(db, "s1", {"E", "戊", 50, 5, 4, 1});
        // s2 was stopped after two items.
        AddRun(db, "s2", "stopped", 3);
        AddItem(db, "s2", {"A", "甲", 10, 6, 9, 2});
        AddItem(db, "s2", {"B", "乙", 22, 6, 9, 2});
        // s3 read the whole shop list, at most 3 deal records per item.
        AddRun(db, "s3", "complete", 3);
        AddItem(db, "s3", {"A", "甲", 10, 7, 8, 3, 70, 0, 0, 0, 2});
        AddItem(db, "s3", {"B", "乙", 25, 9, 9, 3, 225, 0, 0, 0, 3});
        AddItem(db, "s3", {"C", kTrickyTitle, 27, 5, 10, 1});
        AddItem(db, "s3", {"D", "丁", 15, 1, 100, 0});
        AddDeal(db, "s3", "A", 2, 20.0, "2024-05-03 09:00:00.000");
        AddDeal(db, "s3", "A", 1, 10.0, "2024-04-30 09:00:00.000");  // before s1: A is exact
        AddDeal(db, "s3", "B", 3, 75.0, "2024-05-02 12:00:00.000");  // cut at 3: a lower bound
        AddDeal(db, "s3", "B", 1, 25.0, "2024-05-02 11:00:00.000");
        AddDeal(db, "s3", "B", 1, 25.0, "2024-05-02 10:30:00.000");
        OpenWindow();
        window_->SetModalRunner([](QDialog* dialog) {
            dialog->show();
            QApplication::processEvents();
            dialog->hide();
        });
    }
    void TearDown() override { MainWindowFixture::TearDown(); }

    TFmShopParse* Parse() const { return window_->ShopParseWindow(); }
    template <typename T>
    T* In(const char* name) const {
        return Parse()->findChild<T*>(name);
    }
    QTreeView* List() const { return In<QTreeView>("lst"); }
    DiffModel* Model() const { return qobject_cast<DiffModel*>(List()->model()); }

    void SelectNode(const std::string& sid) {
        for (int i = 0; i < SnapshotCount(); ++i) {
            ClickNode(i);
            if (window_->CurrentShop()->Sid == sid) return;
        }
        FAIL() << sid;
    }
    // Opens the window on `newer`, picks the entry of `older` and presses "开始对比".
    void Compare(const std::string& newer, int olderEntry) {
        SelectNode(newer);
        window_->findChild<QPushButton*>("btnAdvParse")->click();
        In<QComboBox>("cbbHisList")->setCurrentIndex(olderEntry);
        In<QPushButton>("btnStarParse")->click();
    }
    QString Cell(int row, int column) const {
        return Model()->data(Model()->index(row, column)).toString();
    }
    QStringList Column(int column) const {
        QStringList out;
        for (int r = 0; r < Model()->rowCount(); ++r) out << Cell(r, column);
        return out;
    }
    QString Status() const { return In<QLabel>("statText")->text(); }
    TrendWindow* Trend(QObject* owner) const {
        const auto all = owner->findChildren<TrendWindow*>();
        return all.isEmpty() ? nullptr : all.back();
    }
    static std::vector<double> Values(const TrendChart* chart) {
        std::vector<double> out;
        for (const QPointF& p : chart->Line()->points()) out.push_back(p.y());
        return out;
    }
};

TEST_F(CompareWindowTest, StartComparesWithTheChosenOlderSnapshot) {
    Compare("s3", 1);  // entries: s2, s1
    ASSERT_NE(Model(), nullptr);
    EXPECT_EQ(Model()->Diff().summary.oldSid, "s1");
    EXPECT_EQ(Model()->Diff().summary.newSid, "s3");
    EXPECT_EQ(Column(cxTitle), (QStringList{"甲", "乙", kTrickyTitle, "丁", "戊"}));
    EXPECT_EQ(Column(dcChange), (QStringList{"", "调价", "调价", "新上架", "已下架"}));
    EXPECT_EQ(Column(dcBetween), (QStringList{"2", "≥5", "0", "0", ""}));
    EXPECT_EQ(Status(), QStringLiteral("新上架 1，已下架 1，调价 2（涨 1 / 降 1），"
                                       "两次间成交 ≥ 7 件 ¥145.00，未读到 0"));
    EXPECT_EQ(List()->model()->headerData(dcChange, Qt::Horizontal).toString(),
              QStringLiteral("变化"));
    EXPECT_EQ(List()
                  ->model()
                  ->data(List()->model()->index(4, cxTitle), Qt::ForegroundRole)
                  .value<QColor>(),
              diffcolors::kOld);
    EXPECT_EQ(List()
                  ->model()
                  ->data(List()->model()->index(1, cxPrice), Qt::ForegroundRole)
                  .value<QColor>(),
              diffcolors::kUp);

    // The footer follows the rows shown. (Showing the window starts it afresh.)
    Parse()->show();
    In<QComboBox>("cbbHisList")->setCurrentIndex(1);
    In<QPushButton>("btnStarParse")->click();
    QApplication::processEvents();
    auto* footer = Parse()->findChild<ListFooter*>("lstFooter");
    EXPECT_EQ(footer->CellText(cxTitle), QStringLiteral("5"));
    EXPECT_EQ(footer->CellText(dcStockDelta), QStringLiteral("-4"));
    EXPECT_EQ(footer->CellText(dcBetween), QStringLiteral("≥7"));

    // Header clicks sort; the filter drop-down narrows the rows.
    List()->sortByColumn(dcPriceOld, Qt::DescendingOrder);
    EXPECT_EQ(Column(dcPriceOld), (QStringList{"￥50.00", "￥30.00", "￥20.00", "￥10.00", ""}));
    auto* filter = In<QComboBox>("cbbFilter");
    QStringList entries;
    for (int i = 0; i < filter->count(); ++i) entries << filter->itemText(i);
    EXPECT_EQ(entries,
              (QStringList{"全部", "新上架", "已下架", "调价", "涨价", "降价", "售罄", "未读到"}));
    filter->setCurrentIndex(filter->findText(QStringLiteral("调价")));
    EXPECT_EQ(Column(dcChange), (QStringList{"调价", "调价"}));
    QApplication::processEvents();
    EXPECT_EQ(footer->CellText(cxTitle), QStringLiteral("2"));
    filter->setCurrentIndex(filter->findText(QStringLiteral("已下架")));
    EXPECT_EQ(Column(cxTitle), QStringList{"戊"});
    filter->setCurrentIndex(filter->findText(QStringLiteral("涨价")));
    EXPECT_EQ(Column(cxTitle), QStringList{"乙"});
    filter->setCurrentIndex(filter->findText(QStringLiteral("降价")));
    EXPECT_EQ(Column(cxTitle), QStringList{QString::fromUtf8(kTrickyTitle)});
    filter->setCurrentIndex(filter->findText(QStringLiteral("售罄")));
    EXPECT_EQ(Model()->rowCount(), 0);
    Parse()->hide();
}

// The window keeps its size, place and column widths across runs of the
// program, and each opening starts scrolled to the left, where the titles are.
TEST_F(CompareWindowTest, SizeAndColumnsAreRememberedAndEachOpeningStartsAtTheLeft) {
    const QString file = Folder() + "config/vekt/layout.conf";
    Parse()->SetLayoutFile(file);
    Compare("s3", 1);
    Parse()->resize(900, 520);
    List()->setColumnWidth(dcChange, 177);
    QScrollBar* scroll = List()->horizontalScrollBar();
    Parse()->show();
    QApplication::processEvents();
    ASSERT_GT(scroll->maximum(), 0);
    scroll->setValue(scroll->maximum());
    Parse()->hide();

    window_->findChild<QPushButton*>("btnAdvParse")->click();
    EXPECT_EQ(scroll->value(), 0);

    // The program started again.
    FmMainOptions options;
    options.startUpdateCheck = false;
    options.layoutFile = file;
    MakeWindowWith(options);
    window_->show();
    QApplication::processEvents();
    int opened = 0;
    window_->SetModalRunner([&](QDialog* dialog) {
        dialog->show();
        QApplication::processEvents();
        EXPECT_EQ(dialog->size(), QSize(900, 520));
        EXPECT_EQ(List()->columnWidth(dcChange), 177);
        ++opened;
        dialog->hide();
    });
    SelectNode("s3");
    window_->findChild<QPushButton*>("btnAdvParse")->click();
    EXPECT_EQ(opened, 1);
    // A comparison widens only what would cut its figures.
    In<QComboBox>("cbbHisList")->setCurrentIndex(1);
    In<QPushButton>("btnStarParse")->click();
    EXPECT_EQ(List()->columnWidth(dcChange), 177);
}

TEST_F(CompareWindowTest, ALaterChosenSnapshotIsTheNewerOne) {
    Compare("s1", 0);  // entries: s3, s2
    EXPECT_EQ(Model()->Diff().summary.oldSid, "s1");
    EXPECT_EQ(Model()->Diff().summary.newSid, "s3");
    EXPECT_TRUE(In<QLabel>("lblPair")->text().contains(QStringLiteral("→")));
}

TEST_F(CompareWindowTest, AStoppedNewerRunLeavesMissingItemsUnread) {
    Compare("s2", 1);  // entries: s3, s1; s2 is the later of s2 and s1
    EXPECT_EQ(Model()->Diff().summary.newSid, "s2");
    EXPECT_EQ(Column(dcChange), (QStringList{"", "调价", "未读到", "未读到"}));
    EXPECT_TRUE(Status().endsWith(QStringLiteral("未读到 2")));
}

TEST_F(CompareWindowTest, NothingChosenOrAVanishedSnapshotIsToldNotCompared) {
    SelectNode("x1");
    window_->findChild<QPushButton*>("btnAdvParse")->click();
    In<QPushButton>("btnStarParse")->click();
    EXPECT_EQ(Model()->rowCount(), 0);
    EXPECT_EQ(ui::LastShown().text, QStringLiteral("请先选择一个旧数据进行对比"));

    SelectNode("s3");
    window_->findChild<QPushButton*>("btnAdvParse")->click();
    {
        Database db(PathOf("vektdb.hdb"));
        Query(db).ExecSQL("delete from ShopList where SID = 's1'");
    }
    In<QComboBox>("cbbHisList")->setCurrentIndex(1);
    In<QPushButton>("btnStarParse")->click();
    EXPECT_EQ(Model()->rowCount(), 0);
    EXPECT_TRUE(ui::LastShown().text.contains(QStringLiteral("s1")))
        << ui::LastShown().text.toStdString();
}

TEST_F(CompareWindowTest, ReopeningClearsTheResult) {
    Compare("s3", 1);
    ASSERT_EQ(Model()->rowCount(), 5);
    window_->findChild<QPushButton*>("btnAdvParse")->click();
    EXPECT_EQ(Model()->rowCount(), 0);
    EXPECT_EQ(Status(), QString());
}

TEST_F(CompareWindowTest, ExportWritesTheShownRowsAsWorkbookOrCsv) {
    Compare("s3", 1);
    const QString xlsx = Folder() + "diff.xlsx";
    ui::SetNextFileName(xlsx);
    In<QPushButton>("btnExportDiff")->click();
    EXPECT_EQ(ui::LastShown().text, QStringLiteral("导出成功."));
    const auto cells = ReadSheetCells(xlsx);
    EXPECT_EQ(cells.at("A1").value, QStringLiteral("宝贝ID"));
    EXPECT_EQ(cells.at("B1").value, QStringLiteral("变化"));
    EXPECT_EQ(cells.at("A3").value, QStringLiteral("B"));
    EXPECT_EQ(cells.at("B3").value, QStringLiteral("changed"));
    EXPECT_EQ(cells.at("G3"), (SheetCell{"n", "5"}));  // price_delta
    EXPECT_EQ(cells.at("V3"), (SheetCell{"b", "0"}));  // between_complete
    EXPECT_EQ(cells.at("C4").value, QString::fromUtf8(kTrickyTitle));
    EXPECT_EQ(cells.count("A7"), 0u);  // five rows, then a blank row and the summary
    EXPECT_EQ(cells.at("A8").value, QStringLiteral("旧快照"));
    EXPECT_EQ(cells.at("B8").value, QStringLiteral("s1"));

    // CSV of the filtered rows, with the engine's field names.
    auto* filter = In<QComboBox>("cbbFilter");
    filter->setCurrentIndex(filter->findText(QStringLiteral("调价")));
    const QString csv = Folder() + "diff.CSV";
    ui::SetNextFileName(csv);
    In<QPushButton>("btnExportDiff")->click();
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const auto records = ParseCsv(QString::fromUtf8(bytes.mid(3)));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].mid(0, 3), (QStringList{"item_id", "change", "title"}));
    EXPECT_EQ(records[0].size(), 22);
    EXPECT_EQ(records[2].mid(0, 3), (QStringList{"C", "changed", kTrickyTitle}));
    EXPECT_EQ(records[2][records[0].indexOf("price_pct")], QStringLiteral("-10"));
    EXPECT_EQ(records[1][records[0].indexOf("between_complete")], QStringLiteral("false"));

    // Cancelled: nothing is written, nothing is said.
    ui::ResetShown();
    ui::SetNextFileName(QString());
    In<QPushButton>("btnExportDiff")->click();
    EXPECT_EQ(ui::ShownCount(), 0);
}

TEST_F(CompareWindowTest, SellerTrendMarksTheStoppedRunAndSavesAPicture) {
    Compare("s3", 1);
    In<QPushButton>("btnTrend")->click();
    TrendWindow* trend = Trend(Parse());
    ASSERT_NE(trend, nullptr);
    ASSERT_EQ(trend->ChartCount(), 4);
    EXPECT_EQ(trend->Chart(0)->Title(), QStringLiteral("宝贝数"));
    EXPECT_EQ(Values(trend->Chart(0)), (std::vector<double>{4, 2, 4}));
    EXPECT_EQ(Values(trend->Chart(1)), (std::vector<double>{20, 12, 22}));
    EXPECT_EQ(Values(trend->Chart(3)), (std::vector<double>{27.5, 16, 19.25}));
    EXPECT_EQ(trend->Chart(0)->IncompleteMarks()->count(), 1);
    EXPECT_EQ(trend->Chart(0)->CompleteMarks()->count(), 2);
    EXPECT_EQ(trend->Chart(3)->PointText(1),
              QStringLiteral("2024-05-02 10:00:00\n平均价格：￥16.00\n状态：已停止（未完整读取）"));
    EXPECT_TRUE(trend->Chart(2)->PointText(2).endsWith(QStringLiteral("状态：完整")));

    // Hovering a point shows what it holds.
    trend->show();
    QApplication::processEvents();
    TrendChart* chart = trend->Chart(3);
    const QPointF at = chart->chart()->mapToPosition(chart->Line()->at(1), chart->Line());
    const QPointF inView = chart->mapFromScene(chart->chart()->mapToScene(at));
    QMouseEvent move(QEvent::MouseMove, inView, chart->viewport()->mapToGlobal(inView),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(chart->viewport(), &move);
    EXPECT_EQ(QToolTip::text(), chart->PointText(1));
    // The pointer rests on the point: the view's tooltip event that follows
    // keeps the point's tip up instead of hiding it.
    QHelpEvent rest(QEvent::ToolTip, inView.toPoint(),
                    chart->viewport()->mapToGlobal(inView.toPoint()));
    QApplication::sendEvent(chart->viewport(), &rest);
    EXPECT_TRUE(rest.isAccepted());
    // Hidden, the tip would be gone within Qt's hide delay of 300 ms.
    EXPECT_FALSE(SpinUntil([] { return !QToolTip::isVisible(); }, 1000));
    EXPECT_EQ(QToolTip::text(), chart->PointText(1));
    QToolTip::hideText();

    const QString png = Folder() + "trend";
    ui::SetNextFileName(png);
    trend->findChild<QPushButton*>("btnSaveImage")->click();
    const QImage picture(png + ".png");
    EXPECT_FALSE(picture.isNull());
    EXPECT_GT(picture.width(), 300);
    trend->close();
}

TEST_F(CompareWindowTest, TrendMarksACompleteRunWithItemsNotReadApartFromACleanOne) {
    {
        Database db(PathOf("vektdb.hdb"));
        Query(db).ExecSQL("update RunInfo set ItemsFailed = 2 where SID = 's3'");
    }
    Compare("s3", 1);
    In<QPushButton>("btnTrend")->click();
    TrendWindow* trend = Trend(Parse());
    ASSERT_NE(trend, nullptr);
    const TrendChart* chart = trend->Chart(0);
    EXPECT_EQ(chart->CompleteMarks()->count(), 1);
    EXPECT_EQ(chart->GapMarks()->count(), 1);
    EXPECT_EQ(chart->IncompleteMarks()->count(), 1);
    EXPECT_EQ(chart->GapMarks()->at(0), chart->Line()->at(2));
    EXPECT_TRUE(chart->PointText(2).endsWith(QStringLiteral("状态：完整（2个宝贝未读到）")))
        << chart->PointText(2).toStdString();
    EXPECT_TRUE(chart->PointText(0).endsWith(QStringLiteral("状态：完整")));
    EXPECT_TRUE(trend->InfoText().endsWith(QStringLiteral("1 次有宝贝未读到")))
        << trend->InfoText().toStdString();
    trend->close();

    // The same for one item's history.
    SelectNode("s3");
    auto* lst = window_->findChild<QTreeView*>("lst");
    lst->setCurrentIndex(lst->model()->index(0, cxTitle));
    window_->findChild<QAction*>("pmItemHistory")->trigger();
    TrendWindow* item = Trend(window_.get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Chart(0)->GapMarks()->count(), 1);
    item->close();
}

TEST_F(CompareWindowTest, ItemHistoryFromTheItemListsPopupMenu) {
    SelectNode("s3");
    auto* lst = window_->findChild<QTreeView*>("lst");
    const auto* model = lst->model();
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->data(model->index(r, cxTitle)).toString() == QStringLiteral("乙"))
            lst->setCurrentIndex(model->index(r, cxTitle));
    auto* action = window_->findChild<QAction*>("pmItemHistory");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("宝贝历史"));
    action->trigger();
    TrendWindow* trend = Trend(window_.get());
    ASSERT_NE(trend, nullptr);
    EXPECT_EQ(trend->Chart(0)->Title(), QStringLiteral("价格"));
    EXPECT_EQ(Values(trend->Chart(0)), (std::vector<double>{20, 22, 25}));
    EXPECT_EQ(Values(trend->Chart(2)), (std::vector<double>{9, 9, 9}));
    EXPECT_EQ(trend->Chart(0)->IncompleteMarks()->count(), 1);
    EXPECT_TRUE(trend->Chart(0)->PointText(0).contains(QStringLiteral("￥20.00")));
    trend->close();
}

TEST_F(CompareWindowTest, ItemHistoryFromTheComparisonList) {
    Compare("s3", 1);
    Model()->SetFilter(DiffFilter::New);
    List()->setCurrentIndex(Model()->index(0, cxTitle));
    auto* action = Parse()->findChild<QAction*>("pmDiffItemHistory");
    ASSERT_NE(action, nullptr);
    action->trigger();
    TrendWindow* trend = Trend(Parse());
    ASSERT_NE(trend, nullptr);
    EXPECT_EQ(Values(trend->Chart(0)), std::vector<double>{15});
    trend->close();
}

}  // namespace
}  // namespace vekt::testing
