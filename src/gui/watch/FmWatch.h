#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "store/WatchStore.h"

class QComboBox;
class QLabel;
class QModelIndex;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTabWidget;
class QTimer;

namespace vekt {

class AlertLogModel;
class AlertRuleModel;
class Database;
class TFmShopParse;
class WatchListModel;
class WatchScheduler;
class TChannelPage;

// "店铺监控": the monitoring window. Its pages list the watched shops (add,
// edit, remove, enable or disable, "立即运行"), the alert rules, "提醒记录"
// (the alert log, newest first; a double click opens the comparison of the
// alert's two snapshots) and the run log of the watched runs. It is not
// modal: the program goes on beside it, and the background runs fill it.
class TFmWatch : public QDialog {
    Q_OBJECT
public:
    // `scheduler` may be null (then nothing is run or woken).
    TFmWatch(Database& db, WatchScheduler* scheduler, QWidget* parent = nullptr);
    ~TFmWatch() override;

    // Reads the watch list, the rules and the alert log anew, keeping the
    // chosen rows. A failure goes to the run log when `quiet`, else to the
    // error box.
    void Refresh(bool quiet = false);

    // The commands of the buttons, on the chosen row.
    void AddEntry();
    void EditEntry();
    void RemoveEntry();
    void ToggleEntry();
    void RunNow();
    void AddRule();
    void EditRule();
    void RemoveRule();
    void ToggleRule();
    // Opens the comparison of the alert on that row of the log.
    void OpenAlert(int row);

    // What the scheduler reports.
    void AppendLog(const QString& line);
    void SetProgress(const QString& text);
    void SetRunningEntry(qint64 watchId);
    // A channel's message was given up: on the channels page, the state line and the log.
    void ShowDeliveryFailure(const QString& text);

    WatchListModel* EntryModel() const { return entries_; }
    AlertRuleModel* RuleModel() const { return rules_; }
    AlertLogModel* AlertModel() const { return alerts_; }
    TFmShopParse* CompareWindow() const { return compare_; }
    // Chooses a row of the list (tests, and after an add).
    void ChooseEntry(int row);
    void ChooseRule(int row);

    // Test seam: how a dialog is shown modally (default: exec()).
    void SetModalRunner(std::function<void(QDialog*)> runner) { modalRunner_ = std::move(runner); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* BuildEntryPage();
    QWidget* BuildRulePage();
    QWidget* BuildAlertPage();
    QWidget* BuildLogPage();
    bool RunModal(QDialog* dialog);
    int ChosenRow(QTableView* view) const;
    // Runs a store action; a failure is shown in the error box. True when it ran.
    template <typename Fn>
    bool Guarded(Fn&& action);
    void Wake();

    Database& db_;
    WatchScheduler* scheduler_;
    std::function<void(QDialog*)> modalRunner_;
    qint64 running_ = 0;

    QTabWidget* pages_ = nullptr;
    QLabel* lblState_ = nullptr;
    QTableView* lstWatch_ = nullptr;
    // The group the shop list shows ("" in its data: every group).
    QComboBox* cbbGroup_ = nullptr;
    // Fills the group list with the groups of `entries`, keeping the choice.
    void ListGroups(const std::vector<WatchEntry>& entries);
    QTableView* lstRules_ = nullptr;
    QTableView* lstAlerts_ = nullptr;
    QPlainTextEdit* mmoLog_ = nullptr;
    TChannelPage* channels_ = nullptr;
    QPushButton* btnToggleEntry_ = nullptr;
    QPushButton* btnToggleRule_ = nullptr;
    WatchListModel* entries_ = nullptr;
    AlertRuleModel* rules_ = nullptr;
    AlertLogModel* alerts_ = nullptr;
    TFmShopParse* compare_ = nullptr;
    QTimer* refresh_ = nullptr;
};

}  // namespace vekt
