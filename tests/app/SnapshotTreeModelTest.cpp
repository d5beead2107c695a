// The snapshot tree's model on its own: grouping by seller, the order of
// sellers and snapshots, what a seller's node stands for, and the model's
// contract with the views.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QIcon>

#include "app/SnapshotTreeModel.h"
#include "store/DateTime.h"

namespace vekt {
namespace {

TShop Shop(const std::string& sid, const std::string& nick, int day, int items = 5) {
    TShop shop;
    shop.Sid = sid;
    shop.WWName = nick;
    shop.ItemCount = items;
    shop.AddTime = EncodeDateTime({2027, 1, day, 8, 30, 0, 0});
    return shop;
}

RunRecord RunOf(const std::string& sid, RunStatus status) {
    RunRecord run;
    run.sid = sid;
    run.status = status;
    run.counts = {5, 5, 0, 0, 0};
    return run;
}

class SnapshotTreeModelTest : public ::testing::Test {
protected:
    SnapshotTreeModel model{*QApplication::style()};

    // Newest first, the sellers interleaved as daily harvests leave them.
    void FillInterleaved() {
        std::unordered_map<std::string, RunRecord> runs;
        runs.emplace("b3", RunOf("b3", RunStatus::Stopped));
        runs.emplace("a3", RunOf("a3", RunStatus::Complete));
        model.Fill({Shop("b3", "乙", 3, 7), Shop("a3", "甲", 3), Shop("c1", "丙", 2),
                    Shop("b2", "乙", 2), Shop("a2", "甲", 2), Shop("b1", "乙", 1)},
                   std::move(runs));
    }
    QStringList Texts(const QModelIndex& parent = {}) const {
        QStringList texts;
        for (int row = 0; row < model.rowCount(parent); ++row)
            texts << model.index(row, 0, parent).data().toString();
        return texts;
    }
};

TEST_F(SnapshotTreeModelTest, GroupsBySellerInTheOrderOfTheirNewestSnapshot) {
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    FillInterleaved();
    EXPECT_EQ(Texts(), (QStringList{"乙 (3)", "甲 (2)", "丙 (1)"}));
    EXPECT_EQ(model.SnapshotCount(), 6);
    const QModelIndex second = model.index(1, 0);
    EXPECT_EQ(Texts(second),
              (QStringList{"甲 [5个宝贝] 2027-01-03 08:30", "甲 [5个宝贝] 2027-01-02 08:30"}));
    EXPECT_EQ(Texts(model.index(0, 0)).first(), QStringLiteral("乙 [7个宝贝] 2027-01-03 08:30"));

    // A seller's node stands for its newest snapshot and shows its state.
    EXPECT_TRUE(model.IsSeller(second));
    EXPECT_EQ(model.SellerNick(second), "甲");
    EXPECT_EQ(model.SnapshotAt(second)->Sid, "a3");
    EXPECT_EQ(model.SnapshotAt(model.index(1, 0, second))->Sid, "a2");
    EXPECT_EQ(qvariant_cast<QIcon>(second.data(Qt::DecorationRole)).cacheKey(),
              qvariant_cast<QIcon>(model.index(0, 0, second).data(Qt::DecorationRole)).cacheKey());
    EXPECT_NE(qvariant_cast<QIcon>(second.data(Qt::DecorationRole)).cacheKey(),
              qvariant_cast<QIcon>(model.index(0, 0).data(Qt::DecorationRole)).cacheKey());
    const QString tip = second.data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(
        tip.startsWith(QStringLiteral("甲：共2个快照，最新一个：\n采集时间: 2027-01-03 08:30:00")))
        << tip.toStdString();

    // Found again by nick and SID, as a refill chooses them.
    EXPECT_EQ(model.SellerNode("丙"), model.index(2, 0));
    EXPECT_EQ(model.SnapshotNode("b1"), model.index(2, 0, model.index(0, 0)));
    EXPECT_FALSE(model.SnapshotNode("zz").isValid());
    EXPECT_FALSE(model.SellerNode("zz").isValid());
    EXPECT_EQ(model.SnapshotAt({}), nullptr);

    // A refill and an empty list go through the tester too.
    FillInterleaved();
    model.Fill({}, {});
    EXPECT_EQ(model.rowCount(), 0);
    FillInterleaved();
    model.Clear();
    EXPECT_EQ(model.SnapshotCount(), 0);
}

}  // namespace
}  // namespace vekt
