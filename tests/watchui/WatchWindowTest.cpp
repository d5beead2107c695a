// The monitoring window over a temporary database, without a scheduler: the
// watch list and the rules edited through their dialogs, bad input in the
// shop dialog, and the alert log opening the comparison of its two snapshots.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <memory>

#include "app/Dialogs.h"
#include "common/MainWindowFixture.h"
#include "store/Database.h"
#include "store/DateTime.h"
#include "store/Query.h"
#include "store/RunInfoStore.h"
#include "store/SnapshotStore.h"
#include "store/WatchStore.h"
#include "support/FakeRobot.h"
#include "views/DiffModel.h"
#include "views/FmShopParse.h"
#include "watch/AlertLogModel.h"
#include "watch/AlertRuleDialog.h"
#include "watch/AlertRuleModel.h"
#include "watch/DailyDigest.h"
#include "watch/FmWatch.h"
#include "watch/WatchEntryDialog.h"
#include "watch/WatchListModel.h"
#include "watch/WatchScheduler.h"

namespace vekt::testing {
namespace {

template <typename W>
W* Child(QWidget* parent, const char* name) {
    W* widget = parent->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// The fields of the shop dialog, as a user fills them in.
struct EntryInput {
    QString address = QStringLiteral("http://shop77.taobao.com/");
    bool daily = false;
    QString hours = QStringLiteral("6");
    QString dailyTime = QStringLiteral("08:00");
    int threads = 4;
    QString maxBuyers = QStringLiteral("50");
    QString maxReviews = QStringLiteral("0");
    bool enabled = true;
};

void Fill(QDialog* dialog, const EntryInput& in) {
    Child<QLineEdit>(dialog, "edtWatchAddress")->setText(in.address);
    Child<QRadioButton>(dialog, in.daily ? "rbDaily" : "rbEvery")->setChecked(true);
    Child<QLineEdit>(dialog, "edtEveryHours")->setText(in.hours);
    Child<QLineEdit>(dialog, "edtDailyTime")->setText(in.dailyTime);
    Child<QSpinBox>(dialog, "edtWatchThreads")->setValue(in.threads);
    Child<QLineEdit>(dialog, "edtWatchMaxBuyers")->setText(in.maxBuyers);
    Child<QLineEdit>(dialog, "edtWatchMaxReviews")->setText(in.maxReviews);
    Child<QCheckBox>(dialog, "chkWatchEnabled")->setChecked(in.enabled);
}

class WatchWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        const std::string path = QDir(dir_.path()).filePath("vektdb.hdb").toStdString();
        Database::CreateFile(path);
        db_ = std::make_unique<Database>(path);
        window_ = std::make_unique<TFmWatch>(*db_, nullptr);
        window_->show();
        ui::ResetShown();
        ui::SetAutoAnswer(true);
        for (QAbstractItemModel* model : {static_cast<QAbstractItemModel*>(window_->EntryModel()),
                                          static_cast<QAbstractItemModel*>(window_->RuleModel()),
                                          static_cast<QAbstractItemModel*>(window_->AlertModel())})
            testers_.push_back(std::make_unique<QAbstractItemModelTester>(
                model, QAbstractItemModelTester::FailureReportingMode::Warning));
    }
    void TearDown() override {
        testers_.clear();
        window_.reset();
        ui::SetAutoAnswer(false);
        ui::ResetShown();
    }

    // The next dialog the window opens is filled by `fill`, then OK or Cancel.
    void AnswerNextDialog(std::function<void(QDialog*)> fill, bool ok = true) {
        window_->SetModalRunner([fill, ok](QDialog* dialog) {
            dialog->show();
            fill(dialog);
            Child<QPushButton>(dialog, ok ? "btnOk" : "btnCancel")->click();
        });
    }
    QString Cell(QAbstractItemModel* model, int row, int column) const {
        return model->index(row, column).data().toString();
    }
    std::vector<WatchEntry> Entries() { return WatchStore(*db_).Entries(); }

    QTemporaryDir dir_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<TFmWatch> window_;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers_;
};

TEST_F(WatchWindowTest, ShopsAreAddedEditedSwitchedAndRemoved) {
    EntryInput in;
    AnswerNextDialog([&](QDialog* d) { Fill(d, in); });
    const std::string before = FormatDbDateTime(NowDateTime());
    window_->AddEntry();
    ASSERT_EQ(Entries().size(), 1u);
    WatchEntry stored = Entries()[0];
    EXPECT_EQ(stored.shopUrl, "http://shop77.taobao.com/");
    EXPECT_EQ(stored.schedule, "every 6 hours");
    EXPECT_EQ(stored.threads, 4);
    EXPECT_EQ(stored.maxBuyers, 50);
    EXPECT_EQ(stored.maxReviews, 0);
    EXPECT_TRUE(stored.enabled);
    // Every N hours: due at once, so the first snapshot is there to compare with.
    EXPECT_GE(stored.nextRunAt, before);
    EXPECT_LE(stored.nextRunAt, FormatDbDateTime(NowDateTime()));

    WatchListModel* model = window_->EntryModel();
    ASSERT_EQ(model->rowCount(), 1);
    // The part that tells one shop from another comes first; the tooltip
    // holds the address as typed, and the list cuts it once, in the middle.
    EXPECT_EQ(Cell(model, 0, WatchListModel::Address), "shop77.taobao.com");
    EXPECT_EQ(model->index(0, WatchListModel::Address).data(Qt::ToolTipRole).toString(),
              "http://shop77.taobao.com/");
    EXPECT_EQ(WatchListModel::AddressLabel("HTTPS://shop5.tmall.com/shop/view_shop.htm?x=1"),
              "shop5.tmall.com/shop/view_shop.htm?x=1");
    auto* list = window_->findChild<QTableView*>("lstWatch");
    EXPECT_FALSE(list->wordWrap());
    EXPECT_EQ(list->textElideMode(), Qt::ElideMiddle);
    EXPECT_EQ(Cell(model, 0, WatchListModel::Schedule), "每 6 小时");
    EXPECT_EQ(Cell(model, 0, WatchListModel::LastState), "未运行");
    EXPECT_EQ(Cell(model, 0, WatchListModel::Enabled), "启用");

    // Edit: the dialog starts from the stored entry; a daily time counts from now.
    window_->ChooseEntry(0);
    AnswerNextDialog([&](QDialog* d) {
        EXPECT_EQ(Child<QLineEdit>(d, "edtWatchAddress")->text(), "http://shop77.taobao.com/");
        EXPECT_EQ(Child<QLineEdit>(d, "edtEveryHours")->text(), "6");
        EXPECT_EQ(Child<QLineEdit>(d, "edtWatchMaxBuyers")->text(), "50");
        Child<QRadioButton>(d, "rbDaily")->setChecked(true);
        Child<QLineEdit>(d, "edtDailyTime")->setText(" 7:30 ");
        Child<QSpinBox>(d, "edtWatchThreads")->setValue(2);
    });
    window_->EditEntry();
    stored = Entries()[0];
    EXPECT_EQ(stored.schedule, "daily 07:30");
    EXPECT_EQ(stored.threads, 2);
    EXPECT_EQ(stored.nextRunAt.substr(11, 5), "07:30");
    EXPECT_EQ(Cell(model, 0, WatchListModel::Schedule), "每天 07:30");

    // Cancel changes nothing.
    AnswerNextDialog([&](QDialog* d) { Child<QLineEdit>(d, "edtWatchAddress")->setText("x.y"); },
                     false);
    window_->EditEntry();
    EXPECT_EQ(Entries()[0].shopUrl, "http://shop77.taobao.com/");

    window_->ToggleEntry();
    EXPECT_FALSE(Entries()[0].enabled);
    EXPECT_EQ(Cell(model, 0, WatchListModel::Enabled), "停用");
    EXPECT_EQ(Cell(model, 0, WatchListModel::NextRun), "");
    // A disabled shop does not run now: it says so.
    window_->RunNow();
    EXPECT_TRUE(ui::LastShown().text.contains("已停用"));
    window_->ToggleEntry();
    EXPECT_TRUE(Entries()[0].enabled);

    // Removing it removes its own rule, never the general one or its alerts.
    AlertRuleRow own, general;
    own.kind = "new_item";
    own.watchId = stored.id;
    general.kind = "sold_out";
    WatchStore(*db_).AddRule(own);
    WatchStore(*db_).AddRule(general);
    AlertLogRow alert;
    alert.time = "2026-12-16 09:00:00.000";
    alert.sid = "S2";
    alert.kind = "new_item";
    alert.text = "x";
    WatchStore(*db_).AddAlerts({alert});
    ui::SetNextAnswer(QMessageBox::No);
    window_->RemoveEntry();
    EXPECT_EQ(Entries().size(), 1u);
    ui::SetNextAnswer(QMessageBox::Yes);
    window_->RemoveEntry();
    EXPECT_TRUE(Entries().empty());
    EXPECT_EQ(model->rowCount(), 0);
    ASSERT_EQ(WatchStore(*db_).Rules().size(), 1u);
    EXPECT_EQ(WatchStore(*db_).Rules()[0].kind, "sold_out");
    EXPECT_EQ(window_->AlertModel()->rowCount(), 1);
}

TEST_F(WatchWindowTest, LastStateTellsACompleteRunWithItemsNotReadFromACleanOne) {
    WatchStore store(*db_);
    RunInfoStore runs(*db_);
    struct Case {
        const char* sid;
        const char* status;
        RunCounts counts;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"S1", "complete", {20, 20, 0, 0, 0}, QStringLiteral("完整")},
        {"S2", "complete", {20, 17, 2, 1, 0}, QStringLiteral("完整（3个宝贝未读到）")},
        {"S3", "stopped", {20, 5, 1, 0, 14}, QStringLiteral("已停止")},
        {"", "failed", {}, QStringLiteral("失败")},
    };
    for (const Case& c : cases) {
        WatchEntry entry;
        entry.shopUrl = "http://shop1.taobao.com/";
        entry.schedule = "every 6 hours";
        const std::int64_t id = store.AddEntry(entry);
        if (*c.sid) {
            runs.StartRun(c.sid, {6, 300, 300}, NowDateTime());
            runs.FinishRun(c.sid, RunStatusFromName(c.status), c.counts, "", NowDateTime());
        }
        Query(*db_).ExecSQL("update WatchList set LastSID=?, LastStatus=?, LastRunAt=? where ID=?",
                            {Value(std::string(c.sid)), Value(std::string(c.status)),
                             Value(std::string("2026-12-16 09:00:00.000")), Value(id)});
    }
    window_->Refresh();
    WatchListModel* model = window_->EntryModel();
    ASSERT_EQ(model->rowCount(), static_cast<int>(cases.size()));
    for (int row = 0; row < model->rowCount(); ++row)
        EXPECT_EQ(Cell(model, row, WatchListModel::LastState), cases[row].shown) << row;
}

TEST_F(WatchWindowTest, BadShopInputIsNamedAndNothingIsStored) {
    struct Case {
        const char* what;
        std::function<void(EntryInput&)> spoil;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"empty address", [](EntryInput& in) { in.address = "  "; }, "店铺地址有误"},
        {"not a web address", [](EntryInput& in) { in.address = "青柠阁 旗舰店"; }, "店铺地址有误"},
        {"ftp address", [](EntryInput& in) { in.address = "ftp://shop1.taobao.com/"; },
         "店铺地址有误"},
        {"every 0 hours", [](EntryInput& in) { in.hours = "0"; }, "间隔小时数有误"},
        {"hours not a number", [](EntryInput& in) { in.hours = "six"; }, "间隔小时数有误"},
        {"hours beyond a month", [](EntryInput& in) { in.hours = "721"; }, "间隔小时数有误"},
        {"daily 25:00",
         [](EntryInput& in) {
             in.daily = true;
             in.dailyTime = "25:00";
         },
         "每天运行的时间有误"},
        {"daily 08:60",
         [](EntryInput& in) {
             in.daily = true;
             in.dailyTime = "08:60";
         },
         "每天运行的时间有误"},
        // The harvest window's own check and words.
        {"negative deal records", [](EntryInput& in) { in.maxBuyers = "-1"; },
         "成交记录上限须为 0（全部）到 1000000 之间的整数（输入的是“-1”）"},
        {"deal records past the top", [](EntryInput& in) { in.maxBuyers = "99999999999999"; },
         "成交记录上限须为 0（全部）到 1000000 之间的整数"},
        {"reviews not a number", [](EntryInput& in) { in.maxReviews = "all"; },
         "评价记录上限须为 0（全部）到 1000000 之间的整数"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntryInput in;
        c.spoil(in);
        ui::ResetShown();
        bool stayedOpen = false;
        window_->SetModalRunner([&](QDialog* dialog) {
            dialog->show();
            Fill(dialog, in);
            Child<QPushButton>(dialog, "btnOk")->click();
            // The dialog stays open for the user to put it right.
            stayedOpen = dialog->isVisible() && dialog->result() != QDialog::Accepted;
            dialog->reject();
        });
        window_->AddEntry();
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(ui::ShownCount(), 1);
        EXPECT_TRUE(ui::LastShown().text.contains(QString::fromUtf8(c.message)))
            << ui::LastShown().text.toStdString();
        EXPECT_TRUE(Entries().empty());
    }
    // An address typed without its scheme is a shop address as people copy
    // it, and a time typed with a Chinese input method is a time.
    EntryInput bare;
    bare.address = "shop9.taobao.com";
    bare.daily = true;
    bare.dailyTime = QStringLiteral("０７：３０");
    AnswerNextDialog([&](QDialog* d) { Fill(d, bare); });
    window_->AddEntry();
    ASSERT_EQ(Entries().size(), 1u);
    EXPECT_EQ(Entries()[0].shopUrl, "shop9.taobao.com");
    EXPECT_EQ(Entries()[0].schedule, "daily 07:30");
    // An https address, as a browser bar shows it.
    EntryInput secure;
    secure.address = "https://shop10.taobao.com/";
    AnswerNextDialog([&](QDialog* d) { Fill(d, secure); });
    window_->AddEntry();
    ASSERT_EQ(Entries().size(), 2u);
    EXPECT_EQ(Entries()[1].shopUrl, "https://shop10.taobao.com/");
}

TEST_F(WatchWindowTest, RulesAreAddedEditedSwitchedAndRemoved) {
    WatchEntry shop;
    shop.shopUrl = "http://shop5.taobao.com/";
    shop.seller = "青柠阁5";
    shop.schedule = "every 24 hours";
    const std::int64_t shopId = WatchStore(*db_).AddEntry(shop);
    window_->Refresh();

    // price_drop 5 for every shop.
    AnswerNextDialog([](QDialog* d) {
        auto* kind = Child<QComboBox>(d, "cbbRuleKind");
        kind->setCurrentIndex(kind->findData(QStringLiteral("price_drop")));
        Child<QDoubleSpinBox>(d, "edtRuleThreshold")->setValue(5);
        Child<QComboBox>(d, "cbbRuleShop")->setCurrentIndex(0);
    });
    window_->AddRule();
    // new_item for the one shop: no threshold to give.
    AnswerNextDialog([](QDialog* d) {
        auto* kind = Child<QComboBox>(d, "cbbRuleKind");
        kind->setCurrentIndex(kind->findData(QStringLiteral("new_item")));
        EXPECT_FALSE(Child<QDoubleSpinBox>(d, "edtRuleThreshold")->isEnabled());
        auto* shops = Child<QComboBox>(d, "cbbRuleShop");
        ASSERT_EQ(shops->count(), 2);
        EXPECT_TRUE(shops->itemText(1).contains("青柠阁5"));
        shops->setCurrentIndex(1);
    });
    window_->AddRule();

    std::vector<AlertRuleRow> rules = WatchStore(*db_).Rules();
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].kind, "price_drop");
    EXPECT_DOUBLE_EQ(rules[0].threshold, 5);
    EXPECT_FALSE(rules[0].watchId);
    EXPECT_EQ(rules[1].kind, "new_item");
    EXPECT_DOUBLE_EQ(rules[1].threshold, 0);
    EXPECT_EQ(rules[1].watchId, shopId);
    AlertRuleModel* model = window_->RuleModel();
    EXPECT_EQ(Cell(model, 0, AlertRuleModel::Kind), "降价");
    EXPECT_EQ(Cell(model, 0, AlertRuleModel::Threshold), "5%");
    EXPECT_EQ(Cell(model, 0, AlertRuleModel::Shop), "所有店铺");
    EXPECT_EQ(Cell(model, 1, AlertRuleModel::Kind), "新上架");
    EXPECT_EQ(Cell(model, 1, AlertRuleModel::Threshold), "");
    EXPECT_EQ(Cell(model, 1, AlertRuleModel::Shop), "青柠阁5");

    // Edit the first into sales_jump 50 for the shop; the dialog starts from it.
    window_->ChooseRule(0);
    AnswerNextDialog([](QDialog* d) {
        EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(d, "edtRuleThreshold")->value(), 5);
        auto* kind = Child<QComboBox>(d, "cbbRuleKind");
        kind->setCurrentIndex(kind->findData(QStringLiteral("sales_jump")));
        Child<QDoubleSpinBox>(d, "edtRuleThreshold")->setValue(50);
        Child<QComboBox>(d, "cbbRuleShop")->setCurrentIndex(1);
    });
    window_->EditRule();
    rules = WatchStore(*db_).Rules();
    EXPECT_EQ(rules[0].kind, "sales_jump");
    EXPECT_DOUBLE_EQ(rules[0].threshold, 50);
    EXPECT_EQ(rules[0].watchId, shopId);

    window_->ToggleRule();
    EXPECT_FALSE(WatchStore(*db_).Rules()[0].enabled);
    EXPECT_EQ(Cell(model, 0, AlertRuleModel::Enabled), "停用");
    ui::SetNextAnswer(QMessageBox::Yes);
    window_->RemoveRule();
    rules = WatchStore(*db_).Rules();
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].kind, "new_item");
}

TEST_F(WatchWindowTest, AlertLogIsNewestFirstAndOpensTheComparisonOfItsSnapshots) {
    AddShop(*db_, "S1", "青柠阁13", 3, Day(2026, 12, 10, 9));
    AddShop(*db_, "S2", "青柠阁13", 3, Day(2026, 12, 13, 9));
    AddShop(*db_, "S3", "青柠阁13", 3, Day(2026, 12, 14, 9));
    for (const char* sid : {"S1", "S2", "S3"}) AddSnapshotRows(*db_, sid, 3);
    auto alert = [](const char* time, const char* sid, const char* oldSid, const char* text) {
        AlertLogRow a;
        a.time = time;
        a.sid = sid;
        a.oldSid = oldSid;
        a.seller = "青柠阁13";
        a.itemId = "1001";
        a.kind = "price_drop";
        a.oldValue = "12.00";
        a.newValue = "10.00";
        a.text = text;
        return a;
    };
    WatchStore(*db_).AddAlerts({alert("2026-12-13 09:05:00.000", "S2", "S1", "older")});
    WatchStore(*db_).AddAlerts({alert("2026-12-14 09:05:00.000", "S3", "S2", "newer"),
                                alert("2026-12-14 09:05:00.000", "S3", "", "no older side")});
    window_->Refresh();
    AlertLogModel* model = window_->AlertModel();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(Cell(model, 0, AlertLogModel::Text), "no older side");
    EXPECT_EQ(Cell(model, 1, AlertLogModel::Text), "newer");
    EXPECT_EQ(Cell(model, 2, AlertLogModel::Text), "older");
    EXPECT_EQ(Cell(model, 2, AlertLogModel::Time), "2026-12-13 09:05");
    EXPECT_EQ(Cell(model, 2, AlertLogModel::Kind), "降价");

    // The older alert compares S1 -> S2, although S3 is the seller's latest.
    int opened = 0;
    window_->SetModalRunner([&](QDialog* dialog) {
        ++opened;
        auto* compare = qobject_cast<TFmShopParse*>(dialog);
        ASSERT_NE(compare, nullptr);
        dialog->show();
        EXPECT_EQ(compare->Snapshot().Sid, "S2");
        EXPECT_EQ(compare->Model()->rowCount(), 3);
        EXPECT_TRUE(Child<QLabel>(dialog, "lblPair")->text().contains("2026"));
        dialog->hide();
    });
    window_->OpenAlert(2);
    EXPECT_EQ(opened, 1);

    // No older side, or a snapshot deleted since: a message, no comparison.
    window_->OpenAlert(0);
    EXPECT_TRUE(ui::LastShown().text.contains("没有可对比的旧数据"));
    SnapshotStore(*db_).DeleteSnapshot("S2");
    window_->OpenAlert(1);
    EXPECT_TRUE(ui::LastShown().text.contains("找不到要对比的数据"));
    EXPECT_EQ(opened, 1);
}

TEST(AlertRuleDialogFields, TheRuleFormKeepsFiltersRoutingAndCooldown) {
    AlertRuleDialog dialog({});
    AlertRuleRow rule;
    rule.kind = "sales_jump";
    rule.threshold = 50;
    rule.itemId = "520000000137";
    rule.groupName = "客户甲";
    rule.channel = "ops";
    rule.minBase = 0;
    rule.cooldownHours = 12;
    dialog.SetRule(rule);
    EXPECT_FALSE(Child<QDoubleSpinBox>(&dialog, "edtRuleMinChange")->isEnabled());
    dialog.accept();
    const AlertRuleRow& kept = dialog.Rule();
    EXPECT_EQ(kept.itemId, "520000000137");
    EXPECT_EQ(kept.groupName, "客户甲");
    EXPECT_EQ(kept.channel, "ops");
    ASSERT_TRUE(kept.minBase);
    EXPECT_DOUBLE_EQ(*kept.minBase, 0);
    EXPECT_DOUBLE_EQ(kept.cooldownHours, 12);

    // A price rule takes a least change and no base; run_problem takes no item.
    auto* kind = Child<QComboBox>(&dialog, "cbbRuleKind");
    kind->setCurrentIndex(kind->findData(QStringLiteral("price_below")));
    Child<QDoubleSpinBox>(&dialog, "edtRuleThreshold")->setValue(19.9);
    Child<QDoubleSpinBox>(&dialog, "edtRuleMinChange")->setValue(2);
    dialog.accept();
    EXPECT_EQ(dialog.Rule().kind, "price_below");
    EXPECT_DOUBLE_EQ(dialog.Rule().minChange, 2);
    EXPECT_FALSE(dialog.Rule().minBase);
    kind->setCurrentIndex(kind->findData(QStringLiteral("run_problem")));
    EXPECT_FALSE(Child<QLineEdit>(&dialog, "edtRuleItem")->isEnabled());
    dialog.accept();
    EXPECT_EQ(dialog.Rule().itemId, "");
}

TEST_F(WatchWindowTest, TheGroupListShowsOneGroupsShopsAndTheRulesShowTheirColumns) {
    WatchStore store(*db_);
    for (const auto& [url, group] : {std::pair{"http://shop1.taobao.com/", "客户甲"},
                                     std::pair{"http://shop2.taobao.com/", "客户乙"},
                                     std::pair{"http://shop3.taobao.com/", "客户甲"},
                                     std::pair{"http://shop4.taobao.com/", ""}}) {
        WatchEntry e;
        e.shopUrl = url;
        e.schedule = "every 24 hours";
        e.groupName = group;
        store.AddEntry(e);
    }
    AlertRuleRow rule;
    rule.kind = "price_below";
    rule.threshold = 19.9;
    rule.groupName = "客户甲";
    rule.channel = "ops";
    rule.cooldownHours = 24;
    rule.watchId = 1;
    store.AddRule(rule);
    window_->Refresh(false);
    auto* groups = Child<QComboBox>(window_.get(), "cbbWatchGroup");
    ASSERT_EQ(groups->count(), 4);  // every group, none, and the two named
    EXPECT_EQ(window_->EntryModel()->rowCount(), 4);
    groups->setCurrentIndex(groups->findData(QStringLiteral("客户甲")));
    emit groups->activated(groups->currentIndex());
    ASSERT_EQ(window_->EntryModel()->rowCount(), 2);
    EXPECT_EQ(Cell(window_->EntryModel(), 1, WatchListModel::Group), "客户甲");
    window_->Refresh(false);  // the choice stays over a refresh
    EXPECT_EQ(window_->EntryModel()->rowCount(), 2);

    QAbstractItemModel* rules = window_->RuleModel();
    EXPECT_EQ(Cell(rules, 0, AlertRuleModel::Threshold), "19.90 元");
    EXPECT_EQ(Cell(rules, 0, AlertRuleModel::Group), "客户甲");
    EXPECT_EQ(Cell(rules, 0, AlertRuleModel::Channel), "ops");
    EXPECT_EQ(Cell(rules, 0, AlertRuleModel::Cooldown), "24 小时");
    EXPECT_EQ(Cell(rules, 0, AlertRuleModel::Item), "所有宝贝");
    // The shop of a rule is named even while its group is not shown.
    groups->setCurrentIndex(groups->findData(QStringLiteral("客户乙")));
    emit groups->activated(groups->currentIndex());
    EXPECT_FALSE(Cell(rules, 0, AlertRuleModel::Shop).contains("已删除"));
    if (const QByteArray out = qgetenv("VEKT_SCREENSHOT_DIR"); !out.isEmpty()) {
        groups->setCurrentIndex(groups->findData(QStringLiteral("客户甲")));
        emit groups->activated(groups->currentIndex());
        window_->resize(1200, 540);
        window_->grab().save(QDir(QString::fromLocal8Bit(out)).filePath("watch-shops.png"));
        Child<QTabWidget>(window_.get(), "pgWatch")->setCurrentIndex(1);
        window_->grab().save(QDir(QString::fromLocal8Bit(out)).filePath("watch-rules.png"));
        AlertRuleDialog dialog({});
        dialog.SetRule(store.Rules()[0]);
        dialog.show();
        dialog.grab().save(QDir(QString::fromLocal8Bit(out)).filePath("rule-form.png"));
    }
}

}  // namespace
}  // namespace vekt::testing

namespace vekt::testing {
namespace {

// The channels page: the channels with their keys masked, the test message
// with the service's own answer, and a daily digest added from the window.
TEST(ChannelPage, TheTestButtonShowsTheServicesAnswerAndADigestIsAdded) {
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath("vektdb.hdb").toStdString();
    Database::CreateFile(path);
    Database db(path);
    FakeRobot::Settings rs;
    rs.dingtalkSecret = "SECwindow";
    FakeRobot robot(rs);
    ChannelsFile file;
    Channel ops;
    ops.name = "ops";
    ops.kind = ChannelKind::DingTalk;
    ops.url = robot.DingTalkUrl();
    ops.secret = "SECwindow";
    file.channels = {ops};
    WatchSettings settings;
    settings.channels = file;
    WatchScheduler scheduler(db, settings);
    TFmWatch window(db, &scheduler);
    window.show();
    auto* list = Child<QListWidget>(&window, "lstChannels");
    ASSERT_EQ(list->count(), 1);
    EXPECT_FALSE(list->item(0)->text().contains("dt0123456789abcdef"))
        << list->item(0)->text().toStdString();
    Child<QPushButton>(&window, "btnChannelTest")->click();
    const QString answer = Child<QPlainTextEdit>(&window, "mmoChannelAnswer")->toPlainText();
    EXPECT_TRUE(answer.contains(QStringLiteral("已送达"))) << answer.toStdString();
    EXPECT_TRUE(answer.contains(QStringLiteral("\"errcode\":0"))) << answer.toStdString();
    ASSERT_EQ(robot.Taken().size(), 1u);

    Child<QTimeEdit>(&window, "edtDigestTime")->setTime(QTime(8, 30));
    Child<QLineEdit>(&window, "edtDigestGroup")->setText(QStringLiteral("客户A"));
    Child<QPushButton>(&window, "btnDigestAdd")->click();
    const auto digests = DailyDigests(db);
    ASSERT_EQ(digests.size(), 1u);
    EXPECT_EQ(digests[0].time, "08:30");
    EXPECT_EQ(digests[0].channel, "ops");
    EXPECT_EQ(digests[0].group, "客户A");
    EXPECT_EQ(Child<QListWidget>(&window, "lstDigests")->count(), 1);
}

}  // namespace
}  // namespace vekt::testing
