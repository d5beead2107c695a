#include "watch/FmWatch.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableView>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <set>

#include "app/Dialogs.h"
#include "app/ReconnectGuard.h"
#include "store/Database.h"
#include "store/DateTime.h"
#include "store/RunInfoStore.h"
#include "store/SnapshotStore.h"
#include "store/WatchStore.h"
#include "views/FmShopParse.h"
#include "watch/AlertLogModel.h"
#include "watch/AlertRuleDialog.h"
#include "watch/AlertRuleModel.h"
#include "watch/ChannelPage.h"
#include "watch/WatchEntryDialog.h"
#include "watch/WatchListModel.h"
#include "watch/WatchSchedule.h"
#include "watch/WatchScheduler.h"
#include "watch/WatchTexts.h"

namespace vekt {

namespace {

// The run log keeps this many lines; older ones scroll away.
constexpr int kLogLines = 5000;
// While shown, the lists are read again this often, so that changes that
// vekt-harvest makes to the same database show up.
constexpr int kRefreshMs = 30000;

QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

QTableView* Table(QWidget* parent, const char* name, QAbstractItemModel* model) {
    auto* view = new QTableView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(true);
    // Addresses and alert texts keep both ends readable when cut, and are
    // cut once: a wrapping view would break an address at its dots and cut
    // each piece, leaving only "http://..." of every shop.
    view->setTextElideMode(Qt::ElideMiddle);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 8);
    view->horizontalHeader()->setStretchLastSection(true);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    return view;
}

QString Utf8(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

TFmWatch::TFmWatch(Database& db, WatchScheduler* scheduler, QWidget* parent)
    : QDialog(parent), db_(db), scheduler_(scheduler) {
    setObjectName(QStringLiteral("FmWatch"));
    setWindowTitle(QStringLiteral("店铺监控"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    resize(1060, 540);

    entries_ = new WatchListModel(this);
    rules_ = new AlertRuleModel(this);
    alerts_ = new AlertLogModel(this);

    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("pgWatch"));
    pages_->addTab(BuildEntryPage(), QStringLiteral("监控店铺"));
    pages_->addTab(BuildRulePage(), QStringLiteral("提醒规则"));
    pages_->addTab(BuildAlertPage(), QStringLiteral("提醒记录"));
    pages_->addTab(BuildLogPage(), QStringLiteral("运行日志"));
    channels_ = new TChannelPage(db_, scheduler_, this);
    pages_->addTab(channels_, QStringLiteral("通道"));

    lblState_ = new QLabel(QStringLiteral("监控：空闲"), this);
    lblState_->setObjectName(QStringLiteral("lblWatchState"));
    auto* close = Button(this, "btnWatchClose", QStringLiteral("关闭"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblState_, 1);
    bottom->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_, 1);
    layout->addLayout(bottom);

    refresh_ = new QTimer(this);
    refresh_->setInterval(kRefreshMs);
    connect(refresh_, &QTimer::timeout, this, [this] { Refresh(true); });

    // On a shared server that goes away, the pages wait beside it.
    if (ReconnectGuard* guard = ReconnectGuard::Of(this)) {
        QList<QWidget*> controls;
        for (QPushButton* b : findChildren<QPushButton*>())
            if (b->objectName() != QLatin1String("btnWatchClose")) controls.append(b);
        controls << lstWatch_ << lstRules_ << lstAlerts_;
        guard->AddWindow(
            this, [this](const QString& text) { lblState_->setText(text); }, controls);
        connect(guard, &ReconnectGuard::reconnected, this, [this] {
            if (isVisible()) Refresh(true);
        });
    }
}

TFmWatch::~TFmWatch() = default;

QWidget* TFmWatch::BuildEntryPage() {
    auto* page = new QWidget(this);
    lstWatch_ = Table(page, "lstWatch", entries_);
    auto* buttons = new QVBoxLayout;
    auto* add = Button(page, "btnWatchAdd", QStringLiteral("添加"));
    auto* edit = Button(page, "btnWatchEdit", QStringLiteral("修改"));
    auto* remove = Button(page, "btnWatchRemove", QStringLiteral("删除"));
    btnToggleEntry_ = Button(page, "btnWatchToggle", QStringLiteral("停用"));
    auto* runNow = Button(page, "btnRunNow", QStringLiteral("立即运行"));
    for (QPushButton* b : {add, edit, remove, btnToggleEntry_, runNow}) buttons->addWidget(b);
    buttons->addStretch(1);
    connect(add, &QPushButton::clicked, this, &TFmWatch::AddEntry);
    connect(edit, &QPushButton::clicked, this, &TFmWatch::EditEntry);
    connect(remove, &QPushButton::clicked, this, &TFmWatch::RemoveEntry);
    connect(btnToggleEntry_, &QPushButton::clicked, this, &TFmWatch::ToggleEntry);
    connect(runNow, &QPushButton::clicked, this, &TFmWatch::RunNow);
    connect(lstWatch_, &QTableView::doubleClicked, this, &TFmWatch::EditEntry);
    // The toggle button says what it will do to the chosen shop.
    connect(lstWatch_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        const WatchEntry* e = entries_->EntryAt(ChosenRow(lstWatch_));
        btnToggleEntry_->setText(e && !e->enabled ? QStringLiteral("启用")
                                                  : QStringLiteral("停用"));
    });
    cbbGroup_ = new QComboBox(page);
    cbbGroup_->setObjectName(QStringLiteral("cbbWatchGroup"));
    cbbGroup_->addItem(QStringLiteral("全部分组"), QString());
    connect(cbbGroup_, &QComboBox::activated, this, [this] { Refresh(true); });
    auto* filter = new QHBoxLayout;
    filter->addWidget(new QLabel(QStringLiteral("分组："), page));
    filter->addWidget(cbbGroup_);
    filter->addStretch(1);
    auto* list = new QVBoxLayout;
    list->addLayout(filter);
    list->addWidget(lstWatch_, 1);
    auto* row = new QHBoxLayout(page);
    row->addLayout(list, 1);
    row->addLayout(buttons);
    lstWatch_->setColumnWidth(WatchListModel::Id, 44);
    lstWatch_->setColumnWidth(WatchListModel::Seller, 100);
    lstWatch_->setColumnWidth(WatchListModel::Address, 280);
    lstWatch_->setColumnWidth(WatchListModel::Schedule, 90);
    lstWatch_->setColumnWidth(WatchListModel::LastState, 70);
    for (int c : {WatchListModel::LastRun, WatchListModel::NextRun})
        lstWatch_->setColumnWidth(c, 125);
    return page;
}

QWidget* TFmWatch::BuildRulePage() {
    auto* page = new QWidget(this);
    lstRules_ = Table(page, "lstRules", rules_);
    auto* buttons = new QVBoxLayout;
    auto* add = Button(page, "btnRuleAdd", QStringLiteral("添加"));
    auto* edit = Button(page, "btnRuleEdit", QStringLiteral("修改"));
    auto* remove = Button(page, "btnRuleRemove", QStringLiteral("删除"));
    btnToggleRule_ = Button(page, "btnRuleToggle", QStringLiteral("停用"));
    for (QPushButton* b : {add, edit, remove, btnToggleRule_}) buttons->addWidget(b);
    buttons->addStretch(1);
    connect(add, &QPushButton::clicked, this, &TFmWatch::AddRule);
    connect(edit, &QPushButton::clicked, this, &TFmWatch::EditRule);
    connect(remove, &QPushButton::clicked, this, &TFmWatch::RemoveRule);
    connect(btnToggleRule_, &QPushButton::clicked, this, &TFmWatch::ToggleRule);
    connect(lstRules_, &QTableView::doubleClicked, this, &TFmWatch::EditRule);
    connect(lstRules_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        const AlertRuleRow* r = rules_->RuleAt(ChosenRow(lstRules_));
        btnToggleRule_->setText(r && !r->enabled ? QStringLiteral("启用") : QStringLiteral("停用"));
    });
    auto* row = new QHBoxLayout(page);
    row->addWidget(lstRules_, 1);
    row->addLayout(buttons);
    lstRules_->setColumnWidth(AlertRuleModel::Id, 44);
    lstRules_->setColumnWidth(AlertRuleModel::Kind, 90);
    lstRules_->setColumnWidth(AlertRuleModel::Threshold, 80);
    lstRules_->setColumnWidth(AlertRuleModel::Shop, 200);
    return page;
}

QWidget* TFmWatch::BuildAlertPage() {
    auto* page = new QWidget(this);
    lstAlerts_ = Table(page, "lstAlerts", alerts_);
    lstAlerts_->setToolTip(QStringLiteral("双击一条提醒，对比它的两次数据"));
    connect(lstAlerts_, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { OpenAlert(index.row()); });
    lstAlerts_->setColumnWidth(AlertLogModel::Time, 130);
    lstAlerts_->setColumnWidth(AlertLogModel::Seller, 100);
    lstAlerts_->setColumnWidth(AlertLogModel::ItemId, 90);
    lstAlerts_->setColumnWidth(AlertLogModel::Kind, 64);
    auto* column = new QVBoxLayout(page);
    column->addWidget(lstAlerts_, 1);
    return page;
}

QWidget* TFmWatch::BuildLogPage() {
    auto* page = new QWidget(this);
    mmoLog_ = new QPlainTextEdit(page);
    mmoLog_->setObjectName(QStringLiteral("mmoWatchLog"));
    mmoLog_->setReadOnly(true);
    mmoLog_->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmoLog_->setMaximumBlockCount(kLogLines);
    auto* column = new QVBoxLayout(page);
    column->addWidget(mmoLog_, 1);
    return page;
}

void TFmWatch::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    Refresh();
    refresh_->start();
}

void TFmWatch::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous()) refresh_->stop();
}

template <typename Fn>
bool TFmWatch::Guarded(Fn&& action) {
    try {
        action();
        return true;
    } catch (const std::exception& e) {
        ShowStoreError(this, e);
        return false;
    }
}

bool TFmWatch::RunModal(QDialog* dialog) {
    if (modalRunner_)
        modalRunner_(dialog);
    else
        dialog->exec();
    return dialog->result() == QDialog::Accepted;
}

int TFmWatch::ChosenRow(QTableView* view) const {
    const QModelIndex current = view->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TFmWatch::ChooseEntry(int row) {
    if (row >= 0) lstWatch_->selectRow(row);
}

void TFmWatch::ChooseRule(int row) {
    if (row >= 0) lstRules_->selectRow(row);
}

void TFmWatch::Wake() {
    if (scheduler_) scheduler_->Wake();
}

void TFmWatch::ListGroups(const std::vector<WatchEntry>& entries) {
    const QString chosen = cbbGroup_->currentData().toString();
    const bool all = cbbGroup_->currentIndex() <= 0;
    std::set<std::string> groups;
    for (const WatchEntry& e : entries) groups.insert(e.groupName);
    cbbGroup_->clear();
    cbbGroup_->addItem(QStringLiteral("全部分组"), QString());
    for (const std::string& g : groups)
        cbbGroup_->addItem(g.empty() ? QStringLiteral("（未分组）") : QString::fromStdString(g),
                           QString::fromStdString(g));
    int index = all ? 0 : -1;
    for (int i = 1; !all && i < cbbGroup_->count(); ++i)
        if (cbbGroup_->itemData(i).toString() == chosen) index = i;
    cbbGroup_->setCurrentIndex(std::max(0, index));
}

void TFmWatch::Refresh(bool quiet) {
    // The channels page keeps its choice while the lists refresh on the timer.
    if (!quiet) channels_->Refresh();
    const WatchEntry* chosenEntry = entries_->EntryAt(ChosenRow(lstWatch_));
    const std::int64_t entryId = chosenEntry ? chosenEntry->id : 0;
    const AlertRuleRow* chosenRule = rules_->RuleAt(ChosenRow(lstRules_));
    const std::int64_t ruleId = chosenRule ? chosenRule->id : 0;
    try {
        WatchStore store(db_);
        std::vector<WatchEntry> entries = store.Entries();
        std::vector<AlertRuleRow> rules = store.Rules();
        std::vector<AlertLogRow> alerts = store.Alerts();
        ListGroups(entries);
        const std::string group = cbbGroup_->currentData().toString().toStdString();
        std::vector<WatchEntry> shown;
        for (const WatchEntry& e : entries)
            if (cbbGroup_->currentIndex() <= 0 || e.groupName == group) shown.push_back(e);
        entries_->SetEntries(std::move(shown), RunInfoStore(db_).AllRuns());
        entries_->SetRunning(running_);
        rules_->SetRules(std::move(rules), [entries](std::int64_t id) {
            for (const WatchEntry& e : entries)
                if (e.id == id) return EntryName(e);
            return QStringLiteral("编号 %1（已删除）").arg(id);
        });
        alerts_->SetAlerts(std::move(alerts));
    } catch (const std::exception& e) {
        if (ReconnectGuard* guard = ReconnectGuard::Of(this);
            guard && guard->HandleFailure(e, this, quiet))
            return;
        const QString message = QStringLiteral("读取监控列表出错：") + QString::fromUtf8(e.what());
        if (quiet)
            AppendLog(QTime::currentTime().toString(QStringLiteral("hh:mm:ss ")) + message);
        else
            ui::ShowError(this, message);
        return;
    }
    ChooseEntry(entries_->RowOf(entryId));
    ChooseRule(rules_->RowOf(ruleId));
}

// ---------------------------------------------------------------- shops

void TFmWatch::AddEntry() {
    WatchEntryDialog dialog(this);
    if (!RunModal(&dialog)) return;
    WatchEntry entry = dialog.Entry();
    const auto schedule = ParseSchedule(entry.schedule).schedule;
    // A shop every N hours is read at once (its first snapshot is what later
    // runs compare with); a daily one at its next time.
    entry.nextRunAt = FormatDbDateTime(schedule->FirstRun(NowDateTime()));
    std::int64_t id = 0;
    if (!Guarded([&] { id = WatchStore(db_).AddEntry(entry); })) return;
    Refresh();
    ChooseEntry(entries_->RowOf(id));
    Wake();
}

void TFmWatch::EditEntry() {
    const WatchEntry* chosen = entries_->EntryAt(ChosenRow(lstWatch_));
    if (!chosen) {
        ui::ShowInfo(this, QStringLiteral("请先选择要修改的店铺"));
        return;
    }
    WatchEntryDialog dialog(this);
    dialog.SetEntry(*chosen);
    if (!RunModal(&dialog)) return;
    WatchEntry entry = dialog.Entry();
    if (entry.schedule != chosen->schedule) {
        // A new schedule counts from the last run; a shop never run keeps its turn.
        const auto schedule = ParseSchedule(entry.schedule).schedule;
        entry.nextRunAt =
            NextRunAfterNewSchedule(*schedule, entry.lastRunAt, entry.nextRunAt, NowDateTime());
    }
    bool found = true;
    if (!Guarded([&] { found = WatchStore(db_).EditEntry(entry); })) return;
    if (!found) ui::ShowInfo(this, QStringLiteral("该店铺已不在监控列表中"));
    Refresh();
    Wake();
}

void TFmWatch::RemoveEntry() {
    const WatchEntry* chosen = entries_->EntryAt(ChosenRow(lstWatch_));
    if (!chosen) {
        ui::ShowInfo(this, QStringLiteral("请先选择要删除的店铺"));
        return;
    }
    const std::int64_t id = chosen->id;
    const QString question =
        QStringLiteral(
            "确定不再监控 %1 吗？\n只针对它的提醒规则一并删除；已读取的数据和提醒记录会保留。")
            .arg(EntryName(*chosen));
    if (ui::Ask(this, QStringLiteral("提示"), question, QMessageBox::Question,
                QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    if (!Guarded([&] { WatchStore(db_).RemoveEntry(id); })) return;
    Refresh();
    Wake();
}

void TFmWatch::ToggleEntry() {
    const WatchEntry* chosen = entries_->EntryAt(ChosenRow(lstWatch_));
    if (!chosen) return;
    const std::int64_t id = chosen->id;
    const bool enable = !chosen->enabled;
    if (!Guarded([&] { WatchStore(db_).SetEnabled(id, enable); })) return;
    Refresh();
    Wake();
}

void TFmWatch::RunNow() {
    const WatchEntry* chosen = entries_->EntryAt(ChosenRow(lstWatch_));
    if (!chosen) {
        ui::ShowInfo(this, QStringLiteral("请先选择要运行的店铺"));
        return;
    }
    if (!chosen->enabled) {
        ui::ShowInfo(this, QStringLiteral("该店铺已停用，请先启用再运行"));
        return;
    }
    if (!scheduler_) return;
    const std::int64_t id = chosen->id;
    if (!Guarded([&] { scheduler_->RunNow(id); })) return;
    if (scheduler_->Held())
        SetProgress(
            QStringLiteral("监控：手动采集进行中，%1 将在其结束后运行").arg(EntryName(*chosen)));
    else if (scheduler_->Busy() && running_ != id)
        SetProgress(QStringLiteral("监控：%1 已排队，当前店铺读完后运行").arg(EntryName(*chosen)));
    Refresh(true);
}

// ---------------------------------------------------------------- rules

void TFmWatch::AddRule() {
    AlertRuleDialog dialog(entries_->Entries(), this);
    if (!RunModal(&dialog)) return;
    const AlertRuleRow rule = dialog.Rule();
    std::int64_t id = 0;
    if (!Guarded([&] { id = WatchStore(db_).AddRule(rule); })) return;
    Refresh();
    ChooseRule(rules_->RowOf(id));
}

void TFmWatch::EditRule() {
    const AlertRuleRow* chosen = rules_->RuleAt(ChosenRow(lstRules_));
    if (!chosen) {
        ui::ShowInfo(this, QStringLiteral("请先选择要修改的提醒规则"));
        return;
    }
    AlertRuleDialog dialog(entries_->Entries(), this);
    dialog.SetRule(*chosen);
    if (!RunModal(&dialog)) return;
    const AlertRuleRow rule = dialog.Rule();
    if (!Guarded([&] { WatchStore(db_).EditRule(rule); })) return;
    Refresh();
}

void TFmWatch::RemoveRule() {
    const AlertRuleRow* chosen = rules_->RuleAt(ChosenRow(lstRules_));
    if (!chosen) {
        ui::ShowInfo(this, QStringLiteral("请先选择要删除的提醒规则"));
        return;
    }
    const std::int64_t id = chosen->id;
    if (ui::Ask(this, QStringLiteral("提示"),
                QStringLiteral("确定删除这条提醒规则（%1）吗？").arg(AlertKindLabel(chosen->kind)),
                QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    if (!Guarded([&] { WatchStore(db_).RemoveRule(id); })) return;
    Refresh();
}

void TFmWatch::ToggleRule() {
    const AlertRuleRow* chosen = rules_->RuleAt(ChosenRow(lstRules_));
    if (!chosen) return;
    AlertRuleRow rule = *chosen;
    rule.enabled = !rule.enabled;
    if (!Guarded([&] { WatchStore(db_).EditRule(rule); })) return;
    Refresh();
}

// ---------------------------------------------------------------- alert log

void TFmWatch::OpenAlert(int row) {
    const AlertLogRow* alert = alerts_->AlertAt(row);
    if (!alert) return;
    if (alert->oldSid.empty()) {
        ui::ShowInfo(this, QStringLiteral("这条提醒没有可对比的旧数据"));
        return;
    }
    std::optional<TShop> newer;
    bool olderFound = false;
    const AlertLogRow copy = *alert;
    if (!Guarded([&] {
            for (TShop& shop : SnapshotStore(db_).SnapshotsOfSeller(copy.seller)) {
                if (shop.Sid == copy.sid)
                    newer = std::move(shop);
                else if (shop.Sid == copy.oldSid)
                    olderFound = true;
            }
        }))
        return;
    if (!newer || !olderFound) {
        ui::ShowInfo(this, QStringLiteral("找不到要对比的数据（可能已被删除）"));
        return;
    }
    if (!compare_) compare_ = new TFmShopParse(db_, this);
    const QString info = QStringLiteral("掌柜:") + Utf8(newer->WWName) +
                         QStringLiteral(" 宝贝数量：") + QString::number(newer->ItemCount) +
                         QStringLiteral(" 店铺地址:") + Utf8(newer->ShopURL);
    compare_->SetComparison(*newer, copy.oldSid, info);
    RunModal(compare_);
}

// ---------------------------------------------------------------- scheduler reports

void TFmWatch::AppendLog(const QString& line) {
    mmoLog_->appendPlainText(line);
}

void TFmWatch::ShowDeliveryFailure(const QString& text) {
    lblState_->setText(text);
    channels_->ShowFailure(text);
}

void TFmWatch::SetProgress(const QString& text) {
    lblState_->setText(text);
}

void TFmWatch::SetRunningEntry(qint64 watchId) {
    running_ = watchId;
    entries_->SetRunning(watchId);
}

}  // namespace vekt
