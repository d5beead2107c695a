// The snapshot tree shows how complete each snapshot is: an icon per end
// state and a tooltip with the harvest time, the state, the counts and the
// note; the node text stays as it was.

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStyle>

#include "../common/MainWindowFixture.h"
#include "store/RunInfoStore.h"

namespace vekt::testing {
namespace {

QIcon IconOf(const QModelIndex& node) {
    return qvariant_cast<QIcon>(node.data(Qt::DecorationRole));
}
QImage IconImage(const QModelIndex& node) {
    return IconOf(node).pixmap(16, 16).toImage();
}
QString ToolTipOf(const QModelIndex& node) {
    return node.data(Qt::ToolTipRole).toString();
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
    ASSERT_EQ(TreeTexts(),
              (QStringList{"cut [2个宝贝] 2012-06-25 10:00", "done [7个宝贝] 2012-06-20 09:00",
                           "old [3个宝贝] 2012-06-01 08:00"}));
    const std::vector<QModelIndex> nodes = SnapshotNodes();
    const QModelIndex blocked = nodes[0];
    const QModelIndex complete = nodes[1];
    const QModelIndex old = nodes[2];

    const QString tip = ToolTipOf(blocked);
    EXPECT_TRUE(tip.contains(QStringLiteral("采集时间: 2012-06-25 10:00:00"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("状态: 被拦截"))) << tip.toStdString();
    EXPECT_TRUE(
        tip.contains(QStringLiteral("列表宝贝: 40  已读取: 2  失败: 1  被拦截: 6  未读取: 31")))
        << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("说明: 连续5个宝贝被拦截"))) << tip.toStdString();
    EXPECT_TRUE(ToolTipOf(complete).contains(QStringLiteral("状态: 完整")));
    EXPECT_TRUE(ToolTipOf(old).contains(QStringLiteral("没有采集记录")));
    // Until the file marks thinned snapshots, none says it was thinned.
    for (const QModelIndex& node : nodes)
        EXPECT_FALSE(ToolTipOf(node).contains(QStringLiteral("清理")));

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
    ASSERT_EQ(SellerTexts(), (QStringList{"gap (2)", "cut (1)", "done (1)", "old (1)"}));
    const std::vector<QModelIndex> nodes = SnapshotNodes();
    const QModelIndex gap = nodes[0];
    const QModelIndex blocked = nodes[2];
    const QModelIndex complete = nodes[3];
    const QModelIndex old = nodes[4];

    const QString tip = ToolTipOf(gap);
    EXPECT_TRUE(tip.contains(QStringLiteral("状态: 完整（3个宝贝未读到）"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("列表宝贝: 10  已读取: 7  失败: 2  被拦截: 1")))
        << tip.toStdString();
    EXPECT_FALSE(ToolTipOf(complete).contains(QStringLiteral("未读到")));

    EXPECT_FALSE(IconImage(gap).isNull());
    for (const QModelIndex& other : {complete, blocked, old})
        EXPECT_NE(IconImage(gap), IconImage(other)) << other.data().toString().toStdString();
    EXPECT_NE(
        IconImage(gap),
        window_->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16).toImage());
    // One icon for every such node, not one made per node, nor per fill;
    // the seller's node has its newest snapshot's.
    const qint64 shared = IconOf(gap).cacheKey();
    EXPECT_EQ(IconOf(nodes[1]).cacheKey(), shared);
    EXPECT_EQ(IconOf(TreeModel()->SellerNode("gap")).cacheKey(), shared);
    window_->FillTree();
    EXPECT_EQ(IconOf(SnapshotNodes()[0]).cacheKey(), shared);
}

// A snapshot whose deal records and reviews were thinned says so in its
// tooltip, and so does its seller's node while it is the newest; the mark is
// read where the file has the column.
TEST_F(SnapshotStateTest, AThinnedSnapshotSaysItsDetailsWereRemoved) {
    {
        Database db(PathOf("vektdb.hdb"));
        Query q(db);
        ASSERT_TRUE(db.HasTable("RunInfo"));
        bool present = false;
        for (const std::string& column : db.TableColumns("RunInfo"))
            present = present || column == "DetailsRemovedAt";
        if (!present) q.ExecSQL("alter table RunInfo add column DetailsRemovedAt text default ''");
        q.ExecSQL(
            "update RunInfo set DetailsRemovedAt='2012-09-20 03:00:00.000' "
            "where SID='20120620090000000'");
    }
    OpenWindow();
    const std::vector<QModelIndex> nodes = SnapshotNodes();
    const QString notice = QStringLiteral("成交记录和评价已按保留设置清理");
    const QString thinned = ToolTipOf(nodes[1]);
    EXPECT_TRUE(thinned.contains(QStringLiteral("状态: 完整"))) << thinned.toStdString();
    EXPECT_TRUE(thinned.endsWith(QLatin1Char('\n') + notice)) << thinned.toStdString();
    EXPECT_TRUE(ToolTipOf(TreeModel()->SellerNode("done")).contains(notice));
    EXPECT_FALSE(ToolTipOf(nodes[0]).contains(notice));  // its mark is empty
    EXPECT_FALSE(ToolTipOf(nodes[2]).contains(notice));  // no RunInfo row
}

}  // namespace
}  // namespace vekt::testing
