// The snapshot tree shows how complete each snapshot is: an icon per end
// state and a tooltip with the harvest time, the state, the counts and the
// note; the node text stays as it was.

#include <QImage>
#include <QPixmap>
#include <QStyle>

#include "../common/MainWindowFixture.h"
#include "store/RunInfoStore.h"

namespace vekt::testing {
namespace {

QImage IconImage(const QTreeWidgetItem* node) {
    return node->icon(0).pixmap(16, 16).toImage();
}

class SnapshotStateTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        Database db(CreateDatabase());
        AddShop(db, "20120601080000000", "old", 3, Day(2012, 6, 1, 8));  // before RunInfo
        AddShop(db, "20120620090000000", "done", 7, Day(2012, 6, 20, 9));
        AddShop(db, "20120625100000000", "cut", 2, Day(2012, 6, 25, 10));
        RunInfoStore runs(db);
        runs.StartRun("20120620090000000", {6, 300, 300}, Day(2012, 6, 20, 9));
        runs.FinishRun("20120620090000000", RunStatus::Complete, {7, 7, 0, 0, 0}, "",
                       Day(2012, 6, 20, 10));
        runs.StartRun("20120625100000000", {6, 300, 300}, Day(2012, 6, 25, 10));
        runs.FinishRun("20120625100000000", RunStatus::Blocked, {40, 2, 1, 6, 31},
                       "连续5个宝贝被拦截", Day(2012, 6, 25, 11));
    }
};

TEST_F(SnapshotStateTest, IconAndTooltipPerState) {
    OpenWindow();
    ASSERT_EQ(TreeTexts(), (QStringList{"cut [2个宝贝]", "done [7个宝贝]", "old [3个宝贝]"}));
    const QTreeWidgetItem* blocked = Tree()->topLevelItem(0);
    const QTreeWidgetItem* complete = Tree()->topLevelItem(1);
    const QTreeWidgetItem* old = Tree()->topLevelItem(2);

    const QString tip = blocked->toolTip(0);
    EXPECT_TRUE(tip.contains(QStringLiteral("采集时间: 2012-06-25 10:00:00"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("状态: 被拦截"))) << tip.toStdString();
    EXPECT_TRUE(
        tip.contains(QStringLiteral("列表宝贝: 40  已读取: 2  失败: 1  被拦截: 6  未读取: 31")))
        << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("说明: 连续5个宝贝被拦截"))) << tip.toStdString();
    EXPECT_TRUE(complete->toolTip(0).contains(QStringLiteral("状态: 完整")));
    EXPECT_TRUE(old->toolTip(0).contains(QStringLiteral("没有采集记录")));

    EXPECT_FALSE(IconImage(blocked).isNull());
    EXPECT_NE(IconImage(blocked), IconImage(complete));
    EXPECT_NE(IconImage(complete), IconImage(old));
}

TEST_F(SnapshotStateTest, ACompleteRunWithItemsNotReadHasAnIconOfItsOwnAndSaysHowMany) {
    {
        Database db(PathOf("vektdb.hdb"));
        RunInfoStore runs(db);
        for (const auto& [sid, hour] :
             {std::pair{"20120628080000000", 8}, {"20120628090000000", 9}}) {
            AddShop(db, sid, "gap", 7, Day(2012, 6, 28, hour));
            runs.StartRun(sid, {6, 300, 300}, Day(2012, 6, 28, hour));
            runs.FinishRun(sid, RunStatus::Complete, {10, 7, 2, 1, 0}, "",
                           Day(2012, 6, 28, hour, 30));
        }
    }
    OpenWindow();
    ASSERT_EQ(TreeTexts(), (QStringList{"gap [7个宝贝]", "gap [7个宝贝]", "cut [2个宝贝]",
                                        "done [7个宝贝]", "old [3个宝贝]"}));
    const QTreeWidgetItem* gap = Tree()->topLevelItem(0);
    const QTreeWidgetItem* blocked = Tree()->topLevelItem(2);
    const QTreeWidgetItem* complete = Tree()->topLevelItem(3);
    const QTreeWidgetItem* old = Tree()->topLevelItem(4);

    const QString tip = gap->toolTip(0);
    EXPECT_TRUE(tip.contains(QStringLiteral("状态: 完整（3个宝贝未读到）"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("列表宝贝: 10  已读取: 7  失败: 2  被拦截: 1")))
        << tip.toStdString();
    EXPECT_FALSE(complete->toolTip(0).contains(QStringLiteral("未读到")));

    EXPECT_FALSE(IconImage(gap).isNull());
    for (const QTreeWidgetItem* other : {complete, blocked, old})
        EXPECT_NE(IconImage(gap), IconImage(other)) << other->text(0).toStdString();
    EXPECT_NE(
        IconImage(gap),
        window_->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16).toImage());
    // One icon for every such node, not one made per node.
    EXPECT_EQ(gap->icon(0).cacheKey(), Tree()->topLevelItem(1)->icon(0).cacheKey());
}

}  // namespace
}  // namespace vekt::testing
