// The comparison window: the seller's other snapshots, newest first.

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTreeView>

#include "../common/MainWindowFixture.h"
#include "views/FmShopParse.h"

namespace vekt::testing {
namespace {

class ShopParseTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        Database db(CreateDatabase());
        // Inserted in ID order: oldest first. Another seller shares the shop address.
        AddShop(db, "20120601080000000", "abc", 52, Day(2012, 6, 1), "http://shop1.taobao.com/");
        AddShop(db, "20120610090000000", "abc", 50, Day(2012, 6, 10, 9, 5, 7),
                "http://shop1.taobao.com/");
        AddShop(db, "20120611090000000", "other", 9, Day(2012, 6, 11), "http://shop1.taobao.com/");
        AddShop(db, "20120620100000000", "abc", 55, Day(2012, 6, 20, 10, 0, 1),
                "http://shop1.taobao.com/");
        AddShop(db, "20120621100000000", "o'neil", 3, Day(2012, 6, 21));
        OpenWindow();
        window_->SetModalRunner([this](QDialog* dialog) {
            shownDialogs_ << dialog->objectName();
            dialog->show();
            QApplication::processEvents();
            if (const char* dir = std::getenv("VEKT_SCREENSHOT_DIR"))
                dialog->grab().save(QString::fromLocal8Bit(dir) + "/comparison.png");
            dialog->hide();
        });
    }
    int NodeOf(const std::string& sid) {
        for (int i = 0; i < SnapshotCount(); ++i) {
            ClickNode(i);
            if (window_->CurrentShop()->Sid == sid) return i;
        }
        return -1;
    }
    QComboBox* HisList() const { return Parse()->findChild<QComboBox*>("cbbHisList"); }
    TFmShopParse* Parse() const { return window_->ShopParseWindow(); }
    QStringList Entries() const {
        QStringList out;
        for (int i = 0; i < HisList()->count(); ++i) out << HisList()->itemText(i);
        return out;
    }
    void OpenComparison(const std::string& sid) {
        ASSERT_GE(NodeOf(sid), 0);
        window_->findChild<QPushButton*>("btnAdvParse")->click();
    }

    QString MainInfo() const { return window_->findChild<QLineEdit*>("edtInfo")->text(); }

    QStringList shownDialogs_;
};

TEST_F(ShopParseTest, CreatedHiddenAtStartUp) {
    ASSERT_NE(Parse(), nullptr);
    EXPECT_FALSE(Parse()->isVisible());
    EXPECT_EQ(Parse()->windowTitle(), QStringLiteral("对比分析"));
}

TEST_F(ShopParseTest, NoCurrentSnapshotTellsAndDoesNotOpen) {
    window_->findChild<QPushButton*>("btnAdvParse")->click();
    EXPECT_EQ(ui::LastShown().text,
              QStringLiteral("请先选择要对比分析的店铺!(至少要读过两次数据的同一店铺)"));
    EXPECT_TRUE(shownDialogs_.isEmpty());
}

TEST_F(ShopParseTest, MiddleSnapshotListsNewestAndOldestOfTheSameSellerOnly) {
    OpenComparison("20120610090000000");
    EXPECT_EQ(shownDialogs_, QStringList{"FmShopParse"});
    EXPECT_EQ(Parse()->findChild<QLabel*>("lbl1")->text(),
              QStringLiteral("请选择一个旧数据进行对比(3): "));
    EXPECT_EQ(Entries(), (QStringList{TFmShopParse::EntryText(Day(2012, 6, 20, 10, 0, 1), 55),
                                      TFmShopParse::EntryText(Day(2012, 6, 1), 52)}));
    EXPECT_EQ(HisList()->currentIndex(), 0);
    EXPECT_EQ(Parse()->findChild<QLineEdit*>("edtInfo")->text(), MainInfo());
    // The info line shows its beginning (the seller), not its end.
    EXPECT_FALSE(MainInfo().isEmpty());
    EXPECT_EQ(Parse()->findChild<QLineEdit*>("edtInfo")->cursorPosition(), 0);
    if (const char* dir = std::getenv("VEKT_SCREENSHOT_DIR")) {
        Parse()->show();
        HisList()->showPopup();
        QApplication::processEvents();
        HisList()->view()->window()->grab().save(QString::fromLocal8Bit(dir) +
                                                 "/comparison-list.png");
        HisList()->hidePopup();
        Parse()->hide();
    }
    EXPECT_EQ(Parse()->findChild<QLabel*>("lbl2")->text(),
              QStringLiteral("本功能将本店当前数据与上一次读取的旧数据进行对比分析！"));
}

TEST_F(ShopParseTest, SellerWithOneSnapshotCountsOneAndListsNothing) {
    OpenComparison("20120621100000000");  // o'neil: the quote goes in as a bound value
    EXPECT_EQ(Parse()->findChild<QLabel*>("lbl1")->text(),
              QStringLiteral("请选择一个旧数据进行对比(1): "));
    EXPECT_EQ(HisList()->count(), 0);
    EXPECT_EQ(HisList()->currentIndex(), -1);
}

TEST_F(ShopParseTest, SecondOpeningShowsOnlyTheSecondSnapshot) {
    OpenComparison("20120620100000000");
    EXPECT_EQ(HisList()->count(), 2);
    OpenComparison("20120611090000000");
    EXPECT_EQ(Parse()->Snapshot().WWName, "other");
    EXPECT_EQ(Parse()->findChild<QLabel*>("lbl1")->text(),
              QStringLiteral("请选择一个旧数据进行对比(1): "));
    EXPECT_EQ(HisList()->count(), 0);
    EXPECT_EQ(Parse()->findChild<QLineEdit*>("edtInfo")->text(), MainInfo());
}

TEST_F(ShopParseTest, ListHasTheItemColumnsThenTheChangeColumns) {
    OpenComparison("20120620100000000");
    auto* lst = Parse()->findChild<QTreeView*>("lst");
    ASSERT_NE(lst, nullptr);
    ASSERT_EQ(lst->model()->columnCount(), 20);
    EXPECT_EQ(lst->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("宝贝名称"));
    EXPECT_EQ(lst->model()->headerData(11, Qt::Horizontal).toString(), QStringLiteral("读取时间"));
    EXPECT_EQ(lst->model()->headerData(2, Qt::Horizontal, Qt::UserRole).toString(),
              QStringLiteral("tlcTitle"));
    EXPECT_EQ(lst->model()->headerData(12, Qt::Horizontal).toString(), QStringLiteral("变化"));
    EXPECT_EQ(lst->columnWidth(2), 216);
    // Two snapshots without items: nothing to list, and the summary says so.
    const int before = HisList()->currentIndex();
    Parse()->findChild<QPushButton*>("btnStarParse")->click();
    EXPECT_EQ(lst->model()->rowCount(), 0);
    EXPECT_EQ(HisList()->currentIndex(), before);
    EXPECT_EQ(ui::ShownCount(), 0);
    EXPECT_TRUE(Parse()
                    ->findChild<QLabel*>("statText")
                    ->text()
                    .startsWith(QStringLiteral("新上架 0，已下架 0")));
}

TEST(EntryTextTest, TimeLeftOutAtExactlyMidnight) {
    const QLocale c = QLocale::c();
    const QString midnight = TFmShopParse::EntryText(Day(2012, 6, 1), 52, c);
    EXPECT_EQ(midnight, c.toString(QDate(2012, 6, 1), c.dateFormat(QLocale::ShortFormat)) +
                            QStringLiteral(" (52个宝贝)"));
    const QString morning = TFmShopParse::EntryText(Day(2012, 6, 1, 9, 5, 7), 0, c);
    EXPECT_TRUE(morning.contains(QStringLiteral("09:05:07"))) << morning.toStdString();
    EXPECT_TRUE(morning.endsWith(QStringLiteral(" (0个宝贝)")));
    const QLocale china(QLocale::Chinese, QLocale::China);
    EXPECT_EQ(TFmShopParse::EntryText(Day(2012, 6, 1), 3, china),
              china.toString(QDate(2012, 6, 1), china.dateFormat(QLocale::ShortFormat)) +
                  QStringLiteral(" (3个宝贝)"));
}

}  // namespace
}  // namespace vekt::testing
