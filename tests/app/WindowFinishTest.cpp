// What a Linux desktop user expects of the windows: the caption only where
// it belongs, splitter hot spots that point the right way in Chinese, Qt's
// own dialogs in Chinese, and a layout that is remembered and can be reset.

#include <QHeaderView>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>
#include <memory>

#include "../common/MainWindowFixture.h"
#include "app/CollapsibleSplitter.h"
#include "app/QtTranslations.h"
#include "app/WindowLayout.h"
#include "views/ItemColumns.h"

namespace vekt::testing {
namespace {

using WindowFinishTest = MainWindowFixture;

TEST_F(WindowFinishTest, CaptionStaysOnTheMainWindowAndTheTray) {
    CreateDatabase();
    TFmMain& w = OpenWindow();
    const QString caption = w.windowTitle();
    ASSERT_TRUE(caption.startsWith("Tarvon-Plovimetrix"));
    EXPECT_EQ(w.findChild<QSystemTrayIcon*>("tic")->toolTip(), caption);
    // An application display name is what the window system appends as
    // " — name" to the title of every other window and message box.
    EXPECT_NE(QGuiApplication::applicationDisplayName(), caption);
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
}

CollapsibleSplitterHandle* HandleOf(TFmMain& w, const char* splitter, int index) {
    auto* s = w.findChild<CollapsibleSplitter*>(splitter);
    return s ? qobject_cast<CollapsibleSplitterHandle*>(s->handle(index)) : nullptr;
}

TEST_F(WindowFinishTest, SplitterHotSpotsPointTheWayTheirPanelGoesFromTheStart) {
    CreateDatabase();
    TFmMain& w = OpenWindow();
    struct Spot {
        const char* splitter;
        int handle;
        Qt::ArrowType open;  // towards the panel: collapsing it
        Qt::ArrowType collapsed;
    };
    const Spot spots[] = {{"splMain", 1, Qt::LeftArrow, Qt::RightArrow},
                          {"splMain", 2, Qt::RightArrow, Qt::LeftArrow},
                          {"splCenter", 1, Qt::DownArrow, Qt::UpArrow},
                          {"splDetail", 1, Qt::RightArrow, Qt::LeftArrow}};
    for (const Spot& spot : spots) {
        SCOPED_TRACE(std::string(spot.splitter) + " handle " + std::to_string(spot.handle));
        CollapsibleSplitterHandle* h = HandleOf(w, spot.splitter, spot.handle);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->HotSpot()->arrowType(), spot.open);
        EXPECT_EQ(h->HotSpot()->toolTip(), "收起面板");
        h->HotSpot()->click();
        EXPECT_EQ(h->HotSpot()->arrowType(), spot.collapsed);
        EXPECT_EQ(h->HotSpot()->toolTip(), "展开面板");
        h->HotSpot()->click();
        EXPECT_EQ(h->HotSpot()->arrowType(), spot.open);
    }
}

TEST(QtTranslationsTest, QtsOwnButtonsSpeakChinese) {
    std::unique_ptr<QTranslator> translator(InstallQtTranslations(
        *QCoreApplication::instance(), QLocale(QLocale::Chinese, QLocale::China)));
    ASSERT_NE(translator, nullptr) << "qt6-translations-l10n is not installed";
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "取消");
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Save As"), "另存为");
    translator.reset();  // uninstalled: the other tests see Qt's English
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
}

TEST_F(WindowFinishTest, LayoutIsRememberedAcrossRunsAndCanBeReset) {
    CreateDatabase();
    const QString file = Folder() + "config/vekt/layout.conf";
    FmMainOptions options;
    options.startUpdateCheck = false;
    auto list = [](TFmMain& w) { return w.findChild<QTreeView*>("lst")->header(); };
    Database& db = *OpenStart(options).db;
    const DatabaseInUse& inUse = start_.inUse;
    QList<int> sizes;
    {
        TFmMain first(Folder(), db, inUse, TestHosts(), options);
        first.resize(900, 600);
        first.show();
        QApplication::processEvents();
        auto* splitter = first.findChild<QSplitter*>("splMain");
        sizes = splitter->sizes();
        sizes[0] += 60;
        sizes[1] -= 60;
        splitter->setSizes(sizes);
        list(first)->resizeSection(cxPrice, 155);
        // The item list sorted by a click on 价格, then another: highest first.
        first.findChild<QTreeView*>("lst")->sortByColumn(cxPrice, Qt::DescendingOrder);
        SaveWindowLayout(first, file);
    }
    {
        TFmMain second(Folder(), db, inUse, TestHosts(), options);
        ASSERT_TRUE(RestoreWindowLayout(second, file));
        second.show();
        QApplication::processEvents();
        EXPECT_EQ(second.size(), QSize(900, 600));
        EXPECT_EQ(second.findChild<QSplitter*>("splMain")->sizes().first(), sizes.first());
        EXPECT_EQ(list(second)->sectionSize(cxPrice), 155);
        EXPECT_EQ(list(second)->sortIndicatorSection(), cxPrice);
        EXPECT_EQ(list(second)->sortIndicatorOrder(), Qt::DescendingOrder);
    }
    ASSERT_TRUE(ResetWindowLayouts(file));
    TFmMain third(Folder(), db, inUse, TestHosts(), options);
    EXPECT_FALSE(RestoreWindowLayout(third, file));
    EXPECT_EQ(list(third)->sectionSize(cxPrice), kItemColumns[cxPrice].width);
}

}  // namespace
}  // namespace vekt::testing
