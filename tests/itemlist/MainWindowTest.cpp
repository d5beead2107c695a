#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>

#include "common/MainWindowFixture.h"
#include "itemlist/ItemFixture.h"
#include "store/SnapshotStore.h"
#include "views/ItemListView.h"
#include "views/ListFooter.h"

namespace vekt {
namespace {

// The item view inside the real main window: a click on a snapshot node
// fills the list, its footer row and the details.
class ItemViewInMainWindow : public testing::MainWindowFixture {};

TEST_F(ItemViewInMainWindow, SnapshotClickShowsItemsFooterAndDetails) {
    const std::string path = CreateDatabase();
    {
        Database db(path);
        testing::AddShop(db, "20240515090000000", "卖家A", 2, testing::Day(2024, 5, 15, 9));
        testing::ItemDb::AddItemTo(db, "20240515090000000",
                                   {"1", "pear", 10, 3, 0, 0, 0, 0, 0, 0, 0});
        testing::ItemDb::AddItemTo(db, "20240515090000000",
                                   {"2", "apple", 5, 1, 0, 0, 0, 0, 0, 0, 0});
    }
    TFmMain& window = OpenWindow();
    auto* edtInfo = window.findChild<QLineEdit*>("edtInfo");
    EXPECT_EQ(edtInfo->text(), "请选择左边的店铺查看结果");
    ClickNode(0);
    ItemListView* view = window.ItemView();
    ASSERT_EQ(view->Model()->rowCount(), 2);
    EXPECT_EQ(view->Model()->index(0, cxTitle).data().toString(), "apple");
    EXPECT_TRUE(edtInfo->text().startsWith("掌柜:卖家A 宝贝数量：2 "))
        << edtInfo->text().toStdString();
    ASSERT_NE(view->Footer(), nullptr);
    EXPECT_EQ(view->Footer()->parentWidget(), window.findChild<QWidget*>("lstFooter"));
    EXPECT_EQ(view->Footer()->CellText(cxPrice), "￥15.00");
    EXPECT_EQ(window.findChild<QLabel*>("lblBuyerCount")->text(), "共有 0 条记录. 总额 0.00 元。");
    window.findChild<QAbstractButton*>("btnStatType")->click();
    EXPECT_EQ(view->Footer()->CellText(cxPrice), "￥7.50");
    EXPECT_EQ(window.findChild<QAbstractButton*>("btnStatType")->text(), "计算总计值");
}

TEST_F(ItemViewInMainWindow, PeriodButtonsFollowTheCurrentSnapshot) {
    const std::string path = CreateDatabase();
    {
        Database db(path);
        testing::AddShop(db, "20240515090000000", "卖家A", 2, testing::Day(2024, 5, 15, 9));
        testing::AddShop(db, "20240516090000000", "卖家B", 1, testing::Day(2024, 5, 16, 9));
        for (const char* id : {"1", "2"})
            testing::ItemDb::AddItemTo(db, "20240515090000000",
                                       {id, "a", 10, 3, 0, 0, 0, 0, 0, 0, 0});
        testing::ItemDb::AddItemTo(db, "20240516090000000", {"3", "b", 5, 1, 0, 0, 0, 0, 0, 0, 0});
    }
    TFmMain& window = OpenWindow();
    auto* edtInfo = window.findChild<QLineEdit*>("edtInfo");
    auto* allData = window.findChild<QAbstractButton*>("btnAllData");
    ItemListView* view = window.ItemView();
    auto nodeOf = [&](const QString& nick) {
        const QStringList texts = TreeTexts();
        for (int i = 0; i < texts.size(); ++i)
            if (texts[i].startsWith(nick)) return i;
        return -1;
    };

    // Closing the harvest window refills the tree and clears the current
    // snapshot: the period buttons then do nothing.
    ClickNode(nodeOf("卖家A"));
    const QString shownA = edtInfo->text();
    ASSERT_TRUE(shownA.startsWith("掌柜:卖家A 宝贝数量：2 ")) << shownA.toStdString();
    window.SetModalRunner([](QDialog*) {});
    window.findChild<QToolButton*>("btnShopAssay")->click();
    ASSERT_EQ(window.CurrentShop(), nullptr);
    allData->click();
    EXPECT_EQ(edtInfo->text(), shownA);
    EXPECT_EQ(view->Model()->rowCount(), 2);

    // The shown snapshot deleted: never queried again, its list stays.
    ClickNode(nodeOf("卖家A"));
    SnapshotStore(window.Db()).DeleteSnapshot("20240515090000000");
    window.FillTree();
    allData->click();
    EXPECT_EQ(edtInfo->text(), shownA);
    EXPECT_EQ(view->Model()->rowCount(), 2);

    // Another snapshot chosen: the buttons show that one.
    ClickNode(nodeOf("卖家B"));
    window.findChild<QAbstractButton*>("btnThisMonth")->click();
    EXPECT_TRUE(edtInfo->text().startsWith("掌柜:卖家B ")) << edtInfo->text().toStdString();
}

}  // namespace
}  // namespace vekt
