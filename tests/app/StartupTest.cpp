// Start-up of the main window: the database lookup, the caption, the
// failure sequence, the layout and its sizable panels.

#include <sqlite3.h>

#include <QAction>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "../common/MainWindowFixture.h"
#include "app/CollapsibleSplitter.h"
#include "store/DatabaseLookup.h"
#include "watch/FmWatch.h"
#include "watch/WatchMonitor.h"

namespace vekt::testing {
namespace {

// Checks how the main window starts, from finding a data file to a shown window or an error box.
// The failure tests work in two stages: OpenStart tries the open and returns a StartDatabase,
// whose db stays null when the start must end, and ShowStartFailure then shows the error held in
// it. The other tests create a database first, let the fixture build the window, and look up
// controls by object name, so renaming a control breaks them. Message boxes are recorded by the ui
// helpers, and their count runs on within a test until ResetShown. The three captions below are
// the expected titles for the flag combinations.
const QString kPlain = QStringLiteral("Tarvon-Plovimetrix v2.11.5 (旺旺:test QQ:1)");
const QString kAgent = QStringLiteral("Tarvon-Plovimetrix v2.11.5");
const QString kSecond = QStringLiteral("Qelvar-Plovimetrix v2.11.5");

// CaptionFor is called on the class, so the table is checked without a window or a database. The
// second flag outranks the first, and the support note appears only when both flags are false.
TEST(CaptionTest, RowsOfTheCaptionTable) {
    const QString note = QStringLiteral("(旺旺:x QQ:2)");
    EXPECT_EQ(TFmMain::CaptionFor(false, false, note),
              QStringLiteral("Tarvon-Plovimetrix v2.11.5 (旺旺:x QQ:2)"));
    EXPECT_EQ(TFmMain::CaptionFor(true, false, note), kAgent);
    EXPECT_EQ(TFmMain::CaptionFor(true, true, note), kSecond);
    EXPECT_EQ(TFmMain::CaptionFor(false, true, note), kSecond);
}

// One lookup: the files put in the folder, the name that must win among them, and the flags and
// caption that follow from the winner.
struct LookupCase {
    std::vector<const char*> present;
    const char* chosen;
    bool agent;
    bool second;
    QString caption;
};

class LookupTest : public MainWindowFixture, public ::testing::WithParamInterface<LookupCase> {};

// Runs once per LookupCase. The files must exist before MakeWindow, because the lookup takes place
// while the window is being made.
TEST_P(LookupTest, FirstPresentNameWinsAndSetsTheFlags) {
    const LookupCase& c = GetParam();
    for (const char* name : c.present) CreateDatabase(name);
    TFmMain& w = MakeWindow();
    EXPECT_EQ(w.AgentEdition(), c.agent);
    EXPECT_EQ(w.SecondBrandEdition(), c.second);
    EXPECT_EQ(w.Db().Path(), PathOf(c.chosen));
    EXPECT_EQ(w.windowTitle(), c.caption);
    // The taskbar shows the window's title; the tray icon's hint is the caption too.
    EXPECT_EQ(w.findChild<QSystemTrayIcon*>("tic")->toolTip(), c.caption);
    // A successful lookup is silent, even when several candidate files are present.
    EXPECT_EQ(ui::ShownCount(), 0);
}

// Together the cases fix the precedence: vekt.hdb before PloviMetrix_rk.hdb before vektdb.hdb.
// With all three present vekt.hdb wins, giving agent true, second false and kAgent. A change to
// the lookup order has to change the pair and triple cases here.
INSTANTIATE_TEST_SUITE_P(
    AllNames, LookupTest,
    ::testing::Values(
        LookupCase{{"vektdb.hdb"}, "vektdb.hdb", false, false, kPlain},
        LookupCase{{"vekt.hdb"}, "vekt.hdb", true, false, kAgent},
        LookupCase{{"PloviMetrix_rk.hdb"}, "PloviMetrix_rk.hdb", true, true, kSecond},
        LookupCase{{"vekt.hdb", "PloviMetrix_rk.hdb"}, "vekt.hdb", true, false, kAgent},
        LookupCase{{"PloviMetrix_rk.hdb", "vektdb.hdb"}, "PloviMetrix_rk.hdb", true, true, kSecond},
        LookupCase{
            {"vekt.hdb", "PloviMetrix_rk.hdb", "vektdb.hdb"}, "vekt.hdb", true, false, kAgent}));

using StartupTest = MainWindowFixture;

// Neither flag: the third caption row.
QString CaptionOf(const StartDatabase& start) {
    // A failed start has no window to ask for its title, so the caption is worked out from the
    // flags the lookup left in inUse.
    return TFmMain::CaptionFor(start.inUse.agentEdition, start.inUse.secondBrandEdition,
                               QString::fromStdString(TestHosts().supportNote));
}

// The same failure is told twice: first with the path and the data layer's text, then by
// ShowStartFailure with the data layer's text alone.
TEST_F(StartupTest, NoDatabaseFileGivesMessageThenErrorBoxAndExitCode) {
    const StartDatabase& start = OpenStart();
    EXPECT_EQ(start.db, nullptr);
    ASSERT_EQ(ui::ShownCount(), 1);
    // Copied now, because LastShown gives the error box once ShowStartFailure has run.
    const QString message = ui::LastShown().text;
    // With no candidate present, the message names vektdb.hdb, the last name in the lookup order.
    // Folder() is joined straight to the file name, so it has to end with a separator.
    const QString prefix =
        QStringLiteral("找不到数据文件： \"") + Folder() + QStringLiteral("vektdb.hdb\" ");
    EXPECT_TRUE(message.startsWith(prefix)) << message.toStdString();
    // What follows the path is the data layer's text; it is kept to be compared with the error box
    // below.
    const QString storeText = message.mid(prefix.size());
    EXPECT_FALSE(storeText.isEmpty());
    EXPECT_EQ(CaptionOf(start), kPlain);  // neither flag: the third caption row

    ShowStartFailure(start);
    // Nothing was reset in between, so the count is the opening message plus the error box.
    EXPECT_EQ(ui::ShownCount(), 2);
    EXPECT_EQ(ui::LastShown().icon, QMessageBox::Critical);
    EXPECT_EQ(ui::LastShown().text, storeText);            // the data layer's own text
    // SQLite creates a missing file by default when it opens one. A file left behind here would be
    // found by the next lookup.
    EXPECT_FALSE(QFile::exists(Folder() + "vektdb.hdb"));  // nothing was created
}

TEST_F(StartupTest, FileThatIsNoDatabaseIsReportedAndLeftAlone) {
    // Junk, and an empty file (which SQLite would take for a new database).
    for (const QByteArray& content : {QByteArray(4096, 'x'), QByteArray()}) {
        // Names the failing pass by its size, 4096 or 0.
        SCOPED_TRACE(content.size());
        QFile file(Folder() + "vekt.hdb");
        // Truncate matters on the second pass: writing an empty array alone would leave the 4096
        // bytes of the first.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        // Closing flushes the bytes to disk before the open reads them.
        file.close();

        ui::ResetShown();
        StartDatabase& start = OpenStart();
        EXPECT_TRUE(
            ui::LastShown().text.startsWith(QStringLiteral("数据文件不是数据库（或已损坏）： \"") +
                                            Folder() + QStringLiteral("vekt.hdb\" ")))
            << ui::LastShown().text.toStdString();
        // The flag follows from the file's name, so it is set although the content is refused.
        EXPECT_TRUE(start.inUse.agentEdition);
        EXPECT_EQ(start.db, nullptr);  // the start ends
        // Clears the result through the reference, so that nothing of this attempt is held while
        // the file is read back and the next pass begins.
        start = {};
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), content);
        file.close();
        // SQLite keeps its write-ahead log beside the database under this suffix; none may appear
        // next to a refused file.
        EXPECT_FALSE(QFile::exists(Folder() + "vekt.hdb-wal"));
    }
}

// A database another program holds locked is said to be locked, not missing.
TEST_F(StartupTest, ALockedDatabaseIsToldLockedNotMissing) {
    const std::string path = CreateDatabase();
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    // BEGIN EXCLUSIVE takes the lock at once instead of at the first write. In write-ahead mode it
    // would still let other connections read, which the exclusive locking mode, set before it,
    // prevents.
    ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    OpenStart();
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    // In exclusive locking mode the end of the transaction does not give up the lock; closing the
    // connection does.
    sqlite3_close(holder);
    EXPECT_TRUE(ui::LastShown().text.startsWith(QStringLiteral("数据文件被其他程序锁定： \"") +
                                                QString::fromStdString(path)))
        << ui::LastShown().text.toStdString();
}

// Here the file opens as a database but its schema is short of a table, so OpenStart shows nothing
// and the error waits for ShowStartFailure.
TEST_F(StartupTest, MissingShopListTableEndsStartUp) {
    std::string path = CreateDatabase();
    {
        // The inner scope closes this connection before the start opens the file.
        Database db(path);
        Query(db).ExecSQL("drop table ShopList");
    }
    const StartDatabase& start = OpenStart();
    EXPECT_EQ(ui::ShownCount(), 0);
    EXPECT_EQ(start.db, nullptr);  // the start ends
    ShowStartFailure(start);
    EXPECT_EQ(ui::LastShown().icon, QMessageBox::Critical);
    EXPECT_TRUE(ui::LastShown().text.contains(QStringLiteral("ShopList")))
        << ui::LastShown().text.toStdString();
}

// A table the snapshot listing does not read, or a column, taken away: the
// open refuses the file without a message, and the error box names what is
// missing and ends start-up; the file keeps every byte.
TEST_F(StartupTest, DatabaseLackingATableOrColumnEndsStartUpUnchanged) {
    // A change to the schema and the exact text the error box must show for it.
    struct Case {
        const char* change;
        const char* message;
    } cases[] = {
        {"drop table ItemList", "数据库缺少表 ItemList"},
        {"alter table ItemList drop column pv", "数据库表 ItemList 缺少列 pv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The previous pass left a database lacking a table; each change has to start from a
        // complete one.
        QFile::remove(Folder() + "vektdb.hdb");
        std::string path = CreateDatabase();
        {
            Database db(path);
            Query(db).ExecSQL(c.change);
        }
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Read after the change and after its connection has closed, so any difference later comes
        // from the start itself.
        const QByteArray before = file.readAll();
        file.close();
        ui::ResetShown();
        StartDatabase& start = OpenStart();
        EXPECT_EQ(ui::ShownCount(), 0);
        EXPECT_EQ(start.db, nullptr);  // the start ends
        ShowStartFailure(start);
        EXPECT_EQ(ui::ShownCount(), 1);
        EXPECT_EQ(ui::LastShown().icon, QMessageBox::Critical);
        EXPECT_EQ(ui::LastShown().text, QString::fromUtf8(c.message));
        // Lets go of the failed start before the bytes are compared and the next pass removes the
        // file.
        start = {};
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
        file.close();
    }
}

// The first half checks the texts and the empty tree of a fresh start, the second that returning
// to the window picks up new rows without resetting the choice.
TEST_F(StartupTest, StartUpStepsRunOnceAndInfoTextsAreReset) {
    std::string path = CreateDatabase();
    TFmMain& w = OpenWindow();
    EXPECT_FALSE(w.StartFailed());
    EXPECT_EQ(w.findChild<QLineEdit*>("edtInfo")->text(),
              QStringLiteral("请选择左边的店铺查看结果"));
    EXPECT_TRUE(w.findChild<QLabel*>("lblBuyerCount")->text().isEmpty());
    EXPECT_TRUE(w.findChild<QLabel*>("lblCommentCount")->text().isEmpty());
    EXPECT_EQ(SnapshotCount(), 0);

    // Hiding and showing again (as the tray icon restores) runs no start-up
    // step again: the chosen snapshot stays chosen. A snapshot stored
    // meanwhile shows, as it would on any return to the window.
    AddShop(w.Db(), "20120626101010000", "abc", 3, Day(2012, 6, 26, 10, 10, 10));
    // The tree was filled while the list was empty, so the window has to come back once before
    // there is a node 0 to click.
    w.hide();
    w.show();
    QApplication::processEvents();
    ClickNode(0);
    // This snapshot is a day newer, so its seller goes to the top of the tree. A choice kept by
    // position instead of by SID would now land on xyz.
    AddShop(w.Db(), "20120627101010000", "xyz", 1, Day(2012, 6, 27, 10, 10, 10));
    w.hide();
    w.show();
    w.activateWindow();
    QApplication::processEvents();
    ASSERT_NE(w.CurrentShop(), nullptr);
    EXPECT_EQ(w.CurrentShop()->Sid, "20120626101010000");
    // Seven characters: the two of the label, the colon, the three of abc and the space after it.
    EXPECT_EQ(w.findChild<QLineEdit*>("edtInfo")->text().left(7), QStringLiteral("掌柜:abc "));
}

TEST_F(StartupTest, TrayIconRestoresWithoutRunningStartUpAgain) {
    CreateDatabase();
    TFmMain& w = OpenWindow();
    auto* tic = w.findChild<QSystemTrayIcon*>("tic");
    ASSERT_NE(tic, nullptr);
    EXPECT_EQ(tic->toolTip(), kPlain);
    AddShop(w.Db(), "20120626101010000", "abc", 3, Day(2012, 6, 26, 10, 10, 10));
    // A click on no node leaves no snapshot chosen, so the info line should still hold its start
    // text at the end.
    ClickNode(-1);
    w.hide();
    // Emitting the signal directly replaces a real click, so the test needs no system tray.
    emit tic->activated(QSystemTrayIcon::Trigger);  // a single click restores
    EXPECT_TRUE(w.isVisible());
    // Hidden again, or the second check would pass on the first restore.
    w.hide();
    emit tic->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(w.isVisible());
    // No start-up step again: the info line was not reset by a new fill.
    EXPECT_EQ(w.findChild<QLineEdit*>("edtInfo")->text(),
              QStringLiteral("请选择左边的店铺查看结果"));
}

// The day picker's year, month and day are each typed over as they are
// clicked: a click selects the part under it.
TEST_F(StartupTest, DayPickerTakesATypedYearMonthAndDay) {
    CreateDatabase();
    TFmMain& w = OpenWindow();
    auto* day = w.findChild<QDateEdit*>("dtpDay");
    ASSERT_NE(day, nullptr);
    // The date edit types into a line edit of its own, whose font and margins are needed to aim
    // the clicks.
    auto* edit = day->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("2012-06-26"));
    // A click on the character at `index` of the shown date.
    auto clickOn = [&](int index) {
        // Aims at the middle of one character: the margin, the width of the text before it and
        // half its own width. For index 6 of 2012-06-26 that is the width of "2012-0" plus half of
        // the "6".
        const QFontMetrics metrics(edit->font());
        const int x = 2 + edit->textMargins().left() +
                      metrics.horizontalAdvance(edit->text().left(index)) +
                      metrics.horizontalAdvance(edit->text().mid(index, 1)) / 2;
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(x, edit->height() / 2));
        QApplication::processEvents();
    };
    day->setFocus();
    clickOn(2);  // in the year
    // Year, month and day keep their widths while typed over, so the later indexes still hit their
    // parts. The steps in between, 2027-06-26 and 2027-11-26, are valid dates too.
    QTest::keyClicks(day, "2027");
    clickOn(6);  // in the month
    QTest::keyClicks(day, "11");
    clickOn(9);  // in the day
    QTest::keyClicks(day, "03");
    // Return commits the typed text before the date is read.
    QTest::keyClick(day, Qt::Key_Return);
    EXPECT_EQ(day->date(), QDate(2027, 11, 3)) << edit->text().toStdString();
}

// The tray icon's menu: 显示, 分析店铺, 店铺监控, 退出.
TEST_F(StartupTest, TrayMenuShowsTheWindowsAndQuits) {
    CreateDatabase();
    TFmMain& w = OpenWindow();
    auto* tic = w.findChild<QSystemTrayIcon*>("tic");
    ASSERT_NE(tic, nullptr);
    QMenu* menu = tic->contextMenu();
    ASSERT_NE(menu, nullptr);
    QStringList captions;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) captions << a->text();
    EXPECT_EQ(captions, (QStringList{"显示", "分析店铺", "店铺监控", "退出"}));
    // A failed ASSERT in this lambda leaves only the lambda; the test is marked failed but goes on
    // to the next entry.
    auto trigger = [&](const char* name) {
        QAction* entry = menu->findChild<QAction*>(name);
        ASSERT_NE(entry, nullptr) << name;
        entry->trigger();
        QApplication::processEvents();
    };

    w.hide();
    trigger("pmTrayShow");
    EXPECT_TRUE(w.isVisible());

    QStringList opened;
    // Takes the place of running the dialog modally, which would block the test, and records which
    // dialog was asked for.
    w.SetModalRunner([&](QDialog* dialog) { opened << dialog->objectName(); });
    // Hidden first, because this entry must also bring the main window back before its dialog.
    w.hide();
    trigger("pmTrayShopAssay");
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(opened, QStringList{"FmReadData"});

    trigger("pmTrayWatch");
    ASSERT_NE(w.Watch(), nullptr);
    EXPECT_TRUE(w.Watch()->Window()->isVisible());

    trigger("pmTrayExit");
    EXPECT_FALSE(w.isVisible());
}

TEST_F(StartupTest, LayoutHoldsEveryControlWithItsCaption) {
    CreateDatabase();
    TFmMain& w = OpenWindow();
    const std::vector<std::pair<const char*, QString>> topButtons = {{"btnShopAssay", "分析店铺"},
                                                                     {"btnHelp", "使用说明"},
                                                                     {"btnUpdate", "软件升级"},
                                                                     {"btnExit", "退出"}};
    // Starts below any valid position, so a first button at x 0 passes; after that the order of
    // the list is the order from left to right.
    int lastX = -1;
    for (const auto& [name, caption] : topButtons) {
        auto* b = w.findChild<QToolButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->text(), caption);
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        EXPECT_TRUE(b->autoRaise());
        EXPECT_GT(b->x(), lastX);
        lastX = b->x();
    }
    const std::vector<std::pair<const char*, QString>> buttons = {
        {"btnOpenShop", "查看店铺"},   {"btnDelShop", "删除店铺"},
        {"btnAdvParse", "对比分析"},   {"btnShowDay", "本天数据"},
        {"btnStatType", "计算平均值"}, {"btnAllData", "所有数据"},
        {"btnWeek", "最近一周"},       {"btnMonth", "最近一月"},
        {"btnThisWeek", "本周数据"},   {"btnThisMonth", "本月数据"},
        {"btnExport", "导出到EXCEL"},  {"btnShowItem", "查看所选宝贝"},
        {"btnSelectAll", "全选"},      {"btnSelectNone", "全不选"},
        {"btnSelectOther", "反选"},    {"btnExportBuyer", "导出勾选宝贝评价客户列表"}};
    int lastY = -1;
    for (const auto& [name, caption] : buttons) {
        auto* b = w.findChild<QPushButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->text(), caption) << name;
        // The three buttons before btnShowDay are checked for their captions only. btnShowDay
        // starts the chain, as lastY is still -1; from then on lastY is not negative, so each
        // later button must lie lower than the one before it.
        if (std::string_view(name).starts_with("btnShowDay") || lastY >= 0) {
            // The right panel, top to bottom.
            EXPECT_GT(b->y(), lastY) << name;
            lastY = b->y();
        }
    }
    EXPECT_NE(w.findChild<QTreeView*>("lst"), nullptr);
    EXPECT_NE(w.findChild<QWidget*>("lstFooter"), nullptr);
    EXPECT_NE(w.findChild<QTableView*>("dbgBuyerList"), nullptr);
    EXPECT_NE(w.findChild<QTableView*>("dbgRateList"), nullptr);
    auto* day = w.findChild<QDateEdit*>("dtpDay");
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->date(), QDate(2012, 6, 26));
    EXPECT_TRUE(day->calendarPopup());
    EXPECT_NE(w.findChild<QStatusBar*>("stat"), nullptr);
    auto* info = w.findChild<QLineEdit*>("edtInfo");
    EXPECT_TRUE(info->isReadOnly());
    EXPECT_FALSE(info->hasFrame());
    EXPECT_EQ(Tree()->indentation(), 19);

    // The design sizes of the regions.
    EXPECT_EQ(w.findChild<QWidget*>("pnlTop")->height(), 69);
    EXPECT_EQ(w.findChild<QWidget*>("pnlCenter_Top")->height(), 33);
    EXPECT_EQ(w.findChild<QWidget*>("rspLeft")->width(), 158);
    EXPECT_EQ(w.findChild<QWidget*>("rspMain_Right")->width(), 117);
    EXPECT_EQ(w.findChild<QWidget*>("rpnlDetail")->height(), 134);
    EXPECT_EQ(w.findChild<QWidget*>("rpnlRateList")->width(), 384);
}

TEST_F(StartupTest, HotSpotCollapsesAndRestoresThePanel) {
    CreateDatabase();
    TFmMain& w = OpenWindow();
    auto* splitter = w.findChild<CollapsibleSplitter*>("splMain");
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->handleWidth(), 7);
    // Handle 1 lies between panels 0 and 1, handle 2 between panels 1 and 2; Qt keeps handle 0
    // hidden.
    auto* handle = qobject_cast<CollapsibleSplitterHandle*>(splitter->handle(1));
    ASSERT_NE(handle, nullptr);
    QWidget* left = w.findChild<QWidget*>("rspLeft");
    handle->HotSpot()->click();
    EXPECT_EQ(splitter->sizes()[0], 0);
    // Collapsing sets the size to 0, so the splitter must remember the old width: 158 goes to 0
    // and back to 158.
    handle->HotSpot()->click();
    EXPECT_EQ(splitter->sizes()[0], 158);
    EXPECT_EQ(left->width(), 158);

    auto* right = qobject_cast<CollapsibleSplitterHandle*>(splitter->handle(2));
    right->HotSpot()->click();
    EXPECT_EQ(splitter->sizes()[2], 0);
    right->HotSpot()->click();
    EXPECT_EQ(splitter->sizes()[2], 117);
}

TEST_F(StartupTest, ExitClosesTheWindow) {
    CreateDatabase();
    TFmMain& w = OpenWindow();
    w.findChild<QToolButton*>("btnExit")->click();
    // The fixture keeps the window object after it closes, so it can still be asked whether it is
    // visible.
    EXPECT_FALSE(w.isVisible());
}

}  // namespace
}  // namespace vekt::testing
