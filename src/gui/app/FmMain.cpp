#include "app/FmMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDateTime>
#include <QDialog>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QStylePainter>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <exception>
#include <optional>
#include <utility>

#include "Version.h"
#include "app/CollapsibleSplitter.h"
#include "app/DatabaseNote.h"
#include "app/Dialogs.h"
#include "app/ReconnectGuard.h"
#include "app/RetentionDialog.h"
#include "app/SnapshotListWatch.h"
#include "app/SnapshotState.h"
#include "app/SnapshotTitle.h"
#include "app/SnapshotTreeModel.h"
#include "harvest/FmReadData.h"
#include "harvest/HarvestRun.h"
#include "net/CheckUpdate.h"
#include "net/PublishedBuild.h"
#include "report/Overview.h"
#include "store/Database.h"
#include "store/DatabaseAddress.h"
#include "store/DatabaseLookup.h"
#include "store/ReconnectBudget.h"
#include "store/ReportStore.h"
#include "store/RunInfoStore.h"
#include "store/SchemaCheck.h"
#include "store/SnapshotStore.h"
#include "store/StoreError.h"
#include "views/DayPicker.h"
#include "views/FmShopParse.h"
#include "views/FmSoftInfo.h"
#include "views/ItemListView.h"
#include "views/OverviewPanel.h"
#include "watch/WatchMonitor.h"

namespace vekt {

namespace {

// "Tarvon-Plovimetrix v2.11.5": the version comes from project() in CMake.
const QString kProductCaption =
    QStringLiteral("Tarvon-Plovimetrix v") + QLatin1String(kVersionText);
const QString kSecondBrandCaption =
    QStringLiteral("Qelvar-Plovimetrix v") + QLatin1String(kVersionText);

// A push button whose caption wraps onto several lines; text() stays the
// caption as written.
class WrappingButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override { return {60, fontMetrics().height() * 2 + 14}; }
    QSize minimumSizeHint() const override { return {16, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text.clear();
        painter.drawControl(QStyle::CE_PushButton, option);
        QRect area = rect().adjusted(4, 2, -4, -2);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::ButtonText));
        painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text());
    }
};

// The program's icon, drawn here so no picture file travels with it.
QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x80, 0x00, 0x00));
        p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
        p.setBrush(QColor(0xff, 0xc8, 0x3c));
        // Three rising bars: a shop's figures.
        double w = size / 6.0;
        for (int i = 0; i < 3; ++i) {
            double h = size * (0.25 + 0.2 * i);
            p.drawRect(QRectF(w * (1 + 1.5 * i), size - w - h, w, h));
        }
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QToolButton* TopButton(QWidget* parent, const char* name, const QString& caption,
                       QStyle::StandardPixmap picture) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    button->setIcon(parent->style()->standardIcon(picture));
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setMinimumWidth(72);
    return button;
}

QPushButton* PanelButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    // The panels keep their design widths; a caption may be clipped instead.
    button->setMinimumWidth(16);
    return button;
}

QWidget* Panel(QWidget* parent, const char* name) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    return panel;
}

}  // namespace

TFmMain::TFmMain(const QString& exeFolder, Database& db, const DatabaseInUse& inUse,
                 const HostSettings& hosts, FmMainOptions options, QWidget* parent)
    : QMainWindow(parent),
      exeFolder_(exeFolder),
      hosts_(hosts),
      options_(std::move(options)),
      db_(db),
      agentEdition_(inUse.agentEdition),
      secondBrandEdition_(inUse.secondBrandEdition),
      databaseNote_(inUse.note) {
    setObjectName(QStringLiteral("FmMain"));
    resize(1095, 646);
    setWindowIcon(AppIcon());
    BuildLayout();
    BuildTrayIcon();
    FormCreate();
    GuardServerConnection();
    itemView_ = new ItemListView(*this, itemWidgets_, db_, this);
    itemView_->SetShopSource([this] { return currentShop_; });
    // The comparison window exists from start-up, hidden.
    fmShopParse_ = new TFmShopParse(db_, this);
    fmShopParse_->SetLayoutFile(options_.layoutFile);
    listWatch_ = new SnapshotListWatch(
        db_, *this, [this] { PickUpNewSnapshots(); }, options_.treeRefreshMs, this);
    // Watched shops are harvested in the background while the program runs.
    watch_ = new WatchMonitor(*this, db_, hosts_, options_.watchSettings);
    // A watched run thins by the retention setting: the grids follow.
    connect(watch_, &WatchMonitor::runShown, itemView_,
            [this] { itemView_->RecheckThinnedDetails(); });
}

TFmMain::~TFmMain() {
    EndBackgroundWork();
}

void TFmMain::EndBackgroundWork() {
    // Each of these threads reports to this window or to a window opened
    // from it, whose handlers must not run once Qt deletes the children. The
    // connection is main's and outlives them all.
    if (updateCheck_) updateCheck_->Stop();
    // A reconnect under way is cancelled and waited for.
    if (guard_) guard_->CancelReconnect();
    // A watched run is stopped as Stop does and waited for.
    watch_->Scheduler().Stop();
    if (deleteThread_) {
        deleteThread_->wait();
        delete deleteThread_;
        deleteThread_ = nullptr;
        QApplication::restoreOverrideCursor();
    }
    // A manual run that did not end within the quit's wait is cut and its
    // workers are joined; the repair at the next open records it.
    if (fmReadData_) fmReadData_->Run().Shutdown();
}

QString TFmMain::CaptionFor(bool agentEdition, bool secondBrandEdition, const QString& supportNote,
                            const QString& databaseNote) {
    QString caption = kProductCaption;
    if (secondBrandEdition)
        caption = kSecondBrandCaption;
    else if (!agentEdition && !supportNote.isEmpty())
        caption += QLatin1Char(' ') + supportNote;
    if (!databaseNote.isEmpty()) caption += QLatin1Char(' ') + databaseNote;
    return caption;
}

void TFmMain::FormCreate() {
    edtInfo_->setText(QStringLiteral("请选择左边的店铺查看结果"));
    lblBuyerCount_->clear();
    lblCommentCount_->clear();
    lblDatabase_->SetNote(databaseNote_);
    // The file's own name already chooses the caption's edition; a shared
    // server is named in the caption too, so that a team member sees at a
    // glance which database the window shows.
    const bool onServer = !options_.databaseAddress.empty();
    const QString caption =
        CaptionFor(agentEdition_, secondBrandEdition_, QString::fromStdString(hosts_.supportNote),
                   onServer ? databaseNote_ : QString());
    // The caption goes on this window and the tray icon only. Qt would append
    // an application display name to the title of every other window and
    // message box, so none is set.
    setWindowTitle(caption);
    tic_->setToolTip(caption);
}

void TFmMain::GuardServerConnection() {
    if (!db_.MayLoseConnection()) return;
    guard_ = new ReconnectGuard(db_, this);
    const ItemListWidgets& items = itemWidgets_;
    const ItemListWidgets::Buttons& periods = items.buttons;
    const QList<QWidget*> controls = {tv_,
                                      btnDelShop_,
                                      btnAdvParse_,
                                      btnShopAssay_,
                                      btnOverview_,
                                      btnWatch_,
                                      btnRetention_,
                                      items.list,
                                      items.buyerGrid,
                                      items.rateGrid,
                                      periods.allData,
                                      periods.week,
                                      periods.month,
                                      periods.thisWeek,
                                      periods.thisMonth,
                                      periods.showDay,
                                      periods.exportList,
                                      periods.exportBuyer};
    guard_->AddWindow(this, [this](const QString& text) { SetStatusText(text); }, controls,
                      {pmDelShop_});
    // Snapshots stored or deleted meanwhile show up.
    connect(guard_, &ReconnectGuard::reconnected, this,
            [this] { Guarded([this] { RefillTree(); }); });
}

// ---------------------------------------------------------------- layout

void TFmMain::BuildLayout() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("pnlMain"));
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(BuildTopBar());

    splMain_ = new CollapsibleSplitter(Qt::Horizontal, central);
    splMain_->setObjectName(QStringLiteral("splMain"));
    splMain_->addWidget(BuildLeftPanel());
    splMain_->addWidget(BuildCentre());
    splMain_->addWidget(BuildRightPanel());
    splMain_->setStretchFactor(0, 0);
    splMain_->setStretchFactor(1, 1);
    splMain_->setStretchFactor(2, 0);
    splMain_->setCollapsible(1, false);
    splMain_->SetCollapsiblePanel(1, 0);
    splMain_->SetCollapsiblePanel(2, 2);
    splMain_->setSizes({158, 1095 - 158 - 117 - 14, 117});
    outer->addWidget(splMain_, 1);
    setCentralWidget(central);

    stat_ = new QStatusBar(this);
    stat_->setObjectName(QStringLiteral("stat"));
    setStatusBar(stat_);
    lblDatabase_ = new DatabaseLabel(stat_);
    stat_->addPermanentWidget(lblDatabase_);
    itemWidgets_.status = stat_;
}

QWidget* TFmMain::BuildTopBar() {
    QWidget* pnlTop = Panel(this, "pnlTop");
    pnlTop->setFixedHeight(69);
    pnlTop->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(pnlTop);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(2);
    btnShopAssay_ = TopButton(pnlTop, "btnShopAssay", QStringLiteral("分析店铺"),
                              QStyle::SP_FileDialogContentsView);
    btnOverview_ =
        TopButton(pnlTop, "btnOverview", QStringLiteral("今日概览"), QStyle::SP_FileDialogInfoView);
    btnWatch_ = TopButton(pnlTop, "btnWatch", QStringLiteral("店铺监控"),
                          QStyle::SP_FileDialogDetailedView);
    btnRetention_ =
        TopButton(pnlTop, "btnRetention", QStringLiteral("数据保留"), QStyle::SP_TrashIcon);
    btnHelp_ =
        TopButton(pnlTop, "btnHelp", QStringLiteral("使用说明"), QStyle::SP_DialogHelpButton);
    btnUpdate_ =
        TopButton(pnlTop, "btnUpdate", QStringLiteral("软件升级"), QStyle::SP_BrowserReload);
    btnExit_ = TopButton(pnlTop, "btnExit", QStringLiteral("退出"), QStyle::SP_DialogCloseButton);
    for (QToolButton* b :
         {btnShopAssay_, btnOverview_, btnWatch_, btnRetention_, btnHelp_, btnUpdate_, btnExit_})
        row->addWidget(b);
    row->addStretch(1);

    connect(btnShopAssay_, &QToolButton::clicked, this, [this] { btnShopAssayClick(); });
    connect(btnOverview_, &QToolButton::clicked, this, [this] { btnOverviewClick(); });
    connect(btnWatch_, &QToolButton::clicked, this, [this] { btnWatchClick(); });
    connect(btnRetention_, &QToolButton::clicked, this, [this] { btnRetentionClick(); });
    connect(btnHelp_, &QToolButton::clicked, this, [this] { OpenInfoPage(InfoPageKind::Help); });
    connect(btnUpdate_, &QToolButton::clicked, this,
            [this] { OpenInfoPage(InfoPageKind::Update); });
    connect(btnExit_, &QToolButton::clicked, this, &QWidget::close);
    return pnlTop;
}

QWidget* TFmMain::BuildLeftPanel() {
    QWidget* rspLeft = Panel(this, "rspLeft");
    rspLeft->setMinimumWidth(0);
    auto* column = new QVBoxLayout(rspLeft);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    tv_ = new QTreeView(rspLeft);
    tv_->setObjectName(QStringLiteral("tv"));
    tv_->setHeaderHidden(true);
    tv_->setIndentation(19);
    tv_->setRootIsDecorated(true);
    tv_->setUniformRowHeights(true);
    tv_->setAnimated(false);
    tv_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tv_->setSelectionMode(QAbstractItemView::SingleSelection);
    tv_->setContextMenuPolicy(Qt::CustomContextMenu);
    tv_->viewport()->installEventFilter(this);
    treeModel_ = new SnapshotTreeModel(*style(), this);
    tv_->setModel(treeModel_);
    connect(tv_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { SelectionChanged(); });
    // A seller closed over its chosen snapshot: the seller's node is chosen,
    // so that the selection stays on the screen and Up and Down go on from it.
    connect(tv_, &QTreeView::collapsed, this, [this](const QModelIndex& seller) {
        if (SelectedNode().parent() == seller) tv_->setCurrentIndex(seller);
    });
    column->addWidget(tv_, 1);

    pmTV_ = new QMenu(tv_);
    pmTV_->setObjectName(QStringLiteral("pmTV"));
    pmDelShop_ = pmTV_->addAction(QStringLiteral("删除"));
    pmDelShop_->setObjectName(QStringLiteral("pmDelShop"));
    connect(pmDelShop_, &QAction::triggered, this, [this] { DeleteSelectedShop(); });
    connect(tv_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pmTV_->popup(tv_->viewport()->mapToGlobal(at)); });

    QWidget* bar = Panel(rspLeft, "pnlShopButtons");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(2, 3, 2, 3);
    row->setSpacing(3);
    btnOpenShop_ = PanelButton(bar, "btnOpenShop", QStringLiteral("查看店铺"));
    btnDelShop_ = PanelButton(bar, "btnDelShop", QStringLiteral("删除店铺"));
    row->addWidget(btnOpenShop_);
    row->addWidget(btnDelShop_);
    column->addWidget(bar);
    connect(btnOpenShop_, &QPushButton::clicked, this, [this] { btnOpenShopClick(); });
    connect(btnDelShop_, &QPushButton::clicked, this, [this] { DeleteSelectedShop(); });
    return rspLeft;
}

QWidget* TFmMain::BuildCentre() {
    QWidget* pnlCenter = Panel(this, "pnlCenter");
    auto* column = new QVBoxLayout(pnlCenter);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QWidget* top = Panel(pnlCenter, "pnlCenter_Top");
    top->setFixedHeight(33);
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(4, 3, 4, 3);
    edtInfo_ = new QLineEdit(top);
    edtInfo_->setObjectName(QStringLiteral("edtInfo"));
    edtInfo_->setReadOnly(true);
    edtInfo_->setFrame(false);
    edtInfo_->setFocusPolicy(Qt::ClickFocus);
    edtInfo_->setStyleSheet(QStringLiteral(
        "QLineEdit { color: #800000; font-weight: bold; background: transparent; }"));
    row->addWidget(edtInfo_, 1);
    itemWidgets_.info = edtInfo_;
    btnAdvParse_ = PanelButton(top, "btnAdvParse", QStringLiteral("对比分析"));
    row->addWidget(btnAdvParse_);
    connect(btnAdvParse_, &QPushButton::clicked, this, [this] { btnAdvParseClick(); });
    column->addWidget(top);

    splCenter_ = new CollapsibleSplitter(Qt::Vertical, pnlCenter);
    splCenter_->setObjectName(QStringLiteral("splCenter"));

    QWidget* pnlList = Panel(splCenter_, "pnlList");
    auto* listColumn = new QVBoxLayout(pnlList);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    auto* lst = new QTreeView(pnlList);
    lst->setObjectName(QStringLiteral("lst"));
    listColumn->addWidget(lst, 1);
    QWidget* footer = Panel(pnlList, "lstFooter");
    footer->setFixedHeight(22);
    listColumn->addWidget(footer);
    itemWidgets_.list = lst;
    itemWidgets_.footer = footer;
    splCenter_->addWidget(pnlList);

    QWidget* rpnlDetail = Panel(splCenter_, "rpnlDetail");
    auto* detailColumn = new QVBoxLayout(rpnlDetail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    splDetail_ = new CollapsibleSplitter(Qt::Horizontal, rpnlDetail);
    splDetail_->setObjectName(QStringLiteral("splDetail"));
    detailColumn->addWidget(splDetail_);

    QWidget* pnlBuyer = Panel(splDetail_, "pnlBuyerList");
    auto* buyerColumn = new QVBoxLayout(pnlBuyer);
    buyerColumn->setContentsMargins(0, 0, 0, 0);
    buyerColumn->setSpacing(0);
    lblBuyerCount_ = new QLabel(pnlBuyer);
    lblBuyerCount_->setObjectName(QStringLiteral("lblBuyerCount"));
    lblBuyerCount_->setContentsMargins(4, 2, 4, 2);
    buyerColumn->addWidget(lblBuyerCount_);
    auto* dbgBuyerList = new QTableView(pnlBuyer);
    dbgBuyerList->setObjectName(QStringLiteral("dbgBuyerList"));
    buyerColumn->addWidget(dbgBuyerList, 1);
    itemWidgets_.buyerCount = lblBuyerCount_;
    itemWidgets_.buyerGrid = dbgBuyerList;
    splDetail_->addWidget(pnlBuyer);

    QWidget* rpnlRateList = Panel(splDetail_, "rpnlRateList");
    auto* rateColumn = new QVBoxLayout(rpnlRateList);
    rateColumn->setContentsMargins(0, 0, 0, 0);
    rateColumn->setSpacing(0);
    lblCommentCount_ = new QLabel(rpnlRateList);
    lblCommentCount_->setObjectName(QStringLiteral("lblCommentCount"));
    lblCommentCount_->setContentsMargins(4, 2, 4, 2);
    rateColumn->addWidget(lblCommentCount_);
    auto* dbgRateList = new QTableView(rpnlRateList);
    dbgRateList->setObjectName(QStringLiteral("dbgRateList"));
    rateColumn->addWidget(dbgRateList, 1);
    itemWidgets_.commentCount = lblCommentCount_;
    itemWidgets_.rateGrid = dbgRateList;
    splDetail_->addWidget(rpnlRateList);
    splDetail_->setStretchFactor(0, 1);
    splDetail_->setStretchFactor(1, 0);
    splDetail_->setCollapsible(0, false);
    splDetail_->SetCollapsiblePanel(1, 1);
    splDetail_->setSizes({400, 384});

    splCenter_->addWidget(rpnlDetail);
    splCenter_->setStretchFactor(0, 1);
    splCenter_->setStretchFactor(1, 0);
    splCenter_->setCollapsible(0, false);
    splCenter_->SetCollapsiblePanel(1, 1);
    splCenter_->setSizes({400, 134});
    // The overview takes the list's place at start (ShowOverviewBeside).
    stkCenter_ = new QStackedWidget(pnlCenter);
    stkCenter_->setObjectName(QStringLiteral("stkCenter"));
    stkCenter_->addWidget(splCenter_);
    column->addWidget(stkCenter_, 1);
    return pnlCenter;
}

QWidget* TFmMain::BuildRightPanel() {
    QWidget* rspRight = Panel(this, "rspMain_Right");
    auto* column = new QVBoxLayout(rspRight);
    column->setContentsMargins(5, 6, 5, 6);
    column->setSpacing(4);

    auto* dtpDay = new DayPicker(QDate(2012, 6, 26), rspRight);
    dtpDay->setObjectName(QStringLiteral("dtpDay"));
    dtpDay->setCalendarPopup(true);
    dtpDay->setMinimumWidth(16);
    column->addWidget(dtpDay);
    itemWidgets_.day = dtpDay;
    auto addButton = [&](const char* name, const QString& caption) {
        QPushButton* button = PanelButton(rspRight, name, caption);
        column->addWidget(button);
        return button;
    };
    ItemListWidgets::Buttons& buttons = itemWidgets_.buttons;
    buttons.showDay = addButton("btnShowDay", QStringLiteral("本天数据"));
    column->addSpacing(8);
    itemWidgets_.statType = addButton("btnStatType", QStringLiteral("计算平均值"));
    column->addSpacing(8);
    buttons.allData = addButton("btnAllData", QStringLiteral("所有数据"));
    buttons.week = addButton("btnWeek", QStringLiteral("最近一周"));
    buttons.month = addButton("btnMonth", QStringLiteral("最近一月"));
    buttons.thisWeek = addButton("btnThisWeek", QStringLiteral("本周数据"));
    buttons.thisMonth = addButton("btnThisMonth", QStringLiteral("本月数据"));
    column->addSpacing(8);
    buttons.exportList = addButton("btnExport", QStringLiteral("导出到EXCEL"));
    buttons.showItem = addButton("btnShowItem", QStringLiteral("查看所选宝贝"));
    column->addSpacing(8);
    buttons.selectAll = addButton("btnSelectAll", QStringLiteral("全选"));
    buttons.selectNone = addButton("btnSelectNone", QStringLiteral("全不选"));
    buttons.selectOther = addButton("btnSelectOther", QStringLiteral("反选"));
    column->addSpacing(8);
    auto* exportBuyer = new WrappingButton(QStringLiteral("导出勾选宝贝评价客户列表"), rspRight);
    exportBuyer->setObjectName(QStringLiteral("btnExportBuyer"));
    column->addWidget(exportBuyer);
    buttons.exportBuyer = exportBuyer;
    column->addStretch(1);
    return rspRight;
}

void TFmMain::BuildTrayIcon() {
    tic_ = new QSystemTrayIcon(windowIcon(), this);
    tic_->setObjectName(QStringLiteral("tic"));
    // A click on the icon brings the program back, as a double click does.
    connect(tic_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) RestoreFromTray();
    });
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("pmTray"));
    auto addEntry = [&](const char* name, const QString& caption, auto&& action) {
        QAction* entry = menu->addAction(caption);
        entry->setObjectName(QString::fromLatin1(name));
        // Queued: the menu is closed before a window opens or the program ends.
        connect(entry, &QAction::triggered, this, action, Qt::QueuedConnection);
    };
    addEntry("pmTrayShow", QStringLiteral("显示"), [this] { RestoreFromTray(); });
    addEntry("pmTrayShopAssay", QStringLiteral("分析店铺"), [this] {
        RestoreFromTray();
        btnShopAssayClick();
    });
    addEntry("pmTrayWatch", QStringLiteral("店铺监控"), [this] {
        RestoreFromTray();
        btnWatchClick();
    });
    menu->addSeparator();
    addEntry("pmTrayExit", QStringLiteral("退出"), [this] { Quit(); });
    tic_->setContextMenu(menu);
    // Where the desktop has no tray, the icon is simply not shown.
    if (QSystemTrayIcon::isSystemTrayAvailable()) tic_->show();
}

// ---------------------------------------------------------------- window events

void TFmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Start-up runs once; restoring the window later repeats nothing.
    if (!formShown_) {
        formShown_ = true;
        FormShow();
    }
}

void TFmMain::FormShow() {
    if (options_.startUpdateCheck) StartUpdateCheck();
    try {
        FillTree();
    } catch (const std::exception& e) {
        // A server gone since the window opened is reconnected; the tree is
        // filled once it is back.
        if (guard_ && guard_->HandleFailure(e, this)) return;
        ui::ShowError(this, QString::fromUtf8(e.what()));
        startFailed_ = true;
        return;
    }
    itemView_->ShowShop(nullptr);
    // Several sellers: the morning's question is what changed in each, so
    // the overview stands in the centre until a snapshot is chosen.
    if (treeModel_->rowCount() > 1) {
        centreOverview_ = new OverviewPanel(db_, stkCenter_);
        centreOverview_->SetCompareHandler(
            [this](const OverviewRow& row) { OpenOverviewComparison(row); });
        stkCenter_->addWidget(centreOverview_);
        stkCenter_->setCurrentWidget(centreOverview_);
        centreOverview_->Refresh();
    }
}

bool TFmMain::ShowsCentreOverview() const {
    return centreOverview_ && stkCenter_->currentWidget() == centreOverview_;
}

void TFmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    if (isMinimized()) {
        // The whole program goes: the harvest window and any other window
        // opened from this one are minimised with it.
        MinimiseOwnedWindows();
        // Minimised, the program lives in the tray only (where there is one).
        if (tic_->isVisible())
            QTimer::singleShot(0, this, [this] {
                if (isMinimized()) hide();
            });
    } else {
        stateBeforeMinimise_ = windowState();
        RestoreOwnedWindows();
    }
}

void TFmMain::MinimiseOwnedWindows() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == this || !w->isVisible()) continue;
        // Windows opened from this one: their parent chain leads here.
        QWidget* owner = w->parentWidget();
        while (owner && owner != this) owner = owner->parentWidget();
        if (!owner) continue;
        // Minimised, not hidden: hiding a modal window would end its exec().
        w->setWindowState(w->windowState() | Qt::WindowMinimized);
        minimisedWindows_.append(w);
    }
}

void TFmMain::RestoreOwnedWindows() {
    const QList<QPointer<QWidget>> windows = std::exchange(minimisedWindows_, {});
    for (const QPointer<QWidget>& w : windows)
        if (w && w->isVisible()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    // The modal window (the harvest window) comes back on top.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}

void TFmMain::Quit() {
    // A window shown modally from this one ends its own loop first: the
    // program ends only once no window of it is shown.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (dialog && dialog->isVisible() && dialog->isModal()) dialog->done(QDialog::Rejected);
    }
    close();
}

void TFmMain::closeEvent(QCloseEvent* event) {
    StopHarvestForQuit();
    QMainWindow::closeEvent(event);
}

void TFmMain::StopHarvestForQuit() {
    // No watched run starts in the moment before the program ends.
    watch_->ProgramClosing();
    if (!fmReadData_ || !fmReadData_->Run().Running()) return;
    // The run ends as Stop ends it (stopped, the rows read so far kept),
    // with the fetches in flight cut at once; a run that does not end within
    // the wait is left to the repair at the next open.
    constexpr int kStopWaitMs = 20000;
    HarvestRun& run = fmReadData_->Run();
    SetStatusText(QStringLiteral("正在停止采集，请稍候…"));
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QEventLoop wait;
    connect(&run, &HarvestRun::runningChanged, &wait, [&wait](bool running) {
        if (!running) wait.quit();
    });
    QTimer::singleShot(kStopWaitMs, &wait, &QEventLoop::quit);
    run.Abort();
    if (run.Running()) wait.exec();
    QApplication::restoreOverrideCursor();
}

void TFmMain::RestoreFromTray() {
    setWindowState((stateBeforeMinimise_ & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    RestoreOwnedWindows();
}

void TFmMain::customEvent(QEvent* event) {
    if (event->type() == static_cast<QEvent::Type>(VersionInfoMessage)) {
        HandleVersionInfo(static_cast<VersionInfoEvent*>(event)->build);
        return;
    }
    QMainWindow::customEvent(event);
}

bool TFmMain::eventFilter(QObject* watched, QEvent* event) {
    if (tv_ && watched == tv_->viewport()) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                // A right click opens the menu without changing the selected node.
                if (mouse->button() == Qt::RightButton) return true;
                selectedAtPress_ = SelectedNode();
                pressOnBranchSign_ = OnBranchSign(mouse->position().toPoint());
                break;
            }
            case QEvent::MouseButtonRelease:
                // A click that chose another node has shown it already; a click
                // on the node shown (or beside every node) is a click all the
                // same. Opening or closing a seller is none.
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                    !pressOnBranchSign_)
                    QTimer::singleShot(0, this, [this] {
                        const QModelIndex node = SelectedNode();
                        if (!node.isValid() || node == selectedAtPress_) tvClick();
                    });
                break;
            default:
                break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

template <typename Fn>
void TFmMain::Guarded(Fn&& action) {
    try {
        action();
    } catch (const std::exception& e) {
        ShowStoreError(this, e);
    }
}

void TFmMain::RunModal(QDialog* dialog) {
    if (modalRunner_)
        modalRunner_(dialog);
    else
        dialog->exec();
}

void TFmMain::SetStatusText(const QString& text) {
    stat_->showMessage(text);
}
QString TFmMain::StatusText() const {
    return stat_->currentMessage();
}

// ---------------------------------------------------------------- snapshot tree

void TFmMain::FillTree() {
    currentShop_ = nullptr;
    const std::vector<std::string> opened = OpenedSellers();
    listWatch_->Remember();
    std::vector<TShop> shops;
    std::unordered_map<std::string, RunRecord> runs;
    try {
        shops = SnapshotStore(db_).ListSnapshots();
        // How complete each snapshot is: an icon per end state and a tooltip.
        runs = RunInfoStore(db_).AllRuns();
    } catch (...) {
        // The old nodes go all the same: none of them stays chosen.
        treeModel_->Clear();
        throw;
    }
    treeModel_->Fill(std::move(shops), std::move(runs));
    OpenSellers(opened);
}

std::vector<std::string> TFmMain::OpenedSellers() const {
    std::vector<std::string> nicks;
    for (int row = 0; row < treeModel_->rowCount(); ++row) {
        const QModelIndex seller = treeModel_->index(row, 0);
        if (tv_->isExpanded(seller)) nicks.push_back(treeModel_->SellerNick(seller));
    }
    return nicks;
}

void TFmMain::OpenSellers(const std::vector<std::string>& nicks) {
    for (const std::string& nick : nicks)
        if (const QModelIndex seller = treeModel_->SellerNode(nick); seller.isValid())
            tv_->expand(seller);
}

bool TFmMain::OnBranchSign(const QPoint& at) const {
    const QModelIndex node = tv_->indexAt(at);
    if (!node.isValid() || !treeModel_->hasChildren(node)) return false;
    // The sign sits in the indentation left of the node's text and icon.
    const QRect text = tv_->visualRect(node);
    return at.x() < text.left() && at.x() >= text.left() - tv_->indentation();
}

QModelIndex TFmMain::SelectedNode() const {
    const QModelIndexList selected = tv_->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QModelIndex() : selected.first();
}

void TFmMain::SelectionChanged() {
    // A selection cleared (the tree refilled, a deletion) shows nothing new,
    // and neither does a refill that chooses the snapshot shown again.
    if (choosingQuietly_) return;
    if (SelectedNode().isValid()) tvClick();
}

void TFmMain::tvClick() {
    const TShop* shop = treeModel_->SnapshotAt(SelectedNode());
    pmDelShop_->setEnabled(shop != nullptr);
    if (!shop) return;
    currentShop_ = shop;
    stkCenter_->setCurrentWidget(splCenter_);
    Guarded([this] { itemView_->ShowShop(currentShop_); });
    emit snapshotChosen(currentShop_);
}

void TFmMain::DeleteSelectedShop() {
    // A seller node deletes its newest snapshot.
    const TShop* selected = treeModel_->SnapshotAt(SelectedNode());
    if (!selected) return;
    // Named with its harvest time: a seller's snapshots share the node text.
    const TShop shop = *selected;
    const QString title = SnapshotTitle(shop);
    const QString question = QStringLiteral("您确定要删除 ") + title + QStringLiteral(" 吗");
    if (ui::Ask(this, QStringLiteral("提示"), question, QMessageBox::Question,
                QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    StartDeletion(shop.Sid, title);
}

void TFmMain::StartDeletion(const std::string& sid, const QString& nodeText) {
    // The tree and the delete commands wait until the rows are gone: nothing
    // can pick the snapshot, or delete it twice, meanwhile.
    const bool menuEnabled = pmDelShop_->isEnabled();
    tv_->setEnabled(false);
    // The list's signature is asked on the window thread, and would wait for
    // the deletes to let go of the connection: the deletion refills anyway.
    listWatch_->SetPaused(true);
    pmDelShop_->setEnabled(false);
    btnDelShop_->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const QString statusBefore = StatusText();
    SetStatusText(QStringLiteral("正在删除 ") + nodeText + QStringLiteral(" ..."));
    auto error = std::make_shared<std::exception_ptr>();
    Database* db = &db_;
    deleteThread_ = QThread::create([db, sid, error] {
        // The window waits for this thread: a server gone meanwhile fails it
        // at once, and the reconnect goes on beside the window.
        const NoReconnectWait windowWaits;
        try {
            // The four deletes in their order; what was deleted stays
            // deleted when a later one fails.
            SnapshotStore(*db).DeleteSnapshot(sid);
        } catch (const std::exception&) {
            *error = std::current_exception();
        }
    });
    connect(deleteThread_, &QThread::finished, this, [this, error, statusBefore, menuEnabled] {
        // The menu entry keeps the state the last click on the tree gave it.
        pmDelShop_->setEnabled(menuEnabled);
        FinishDeletion(*error, statusBefore);
    });
    deleteThread_->start();
}

void TFmMain::FinishDeletion(const std::exception_ptr& error, const QString& statusBefore) {
    deleteThread_->wait();
    delete deleteThread_;
    deleteThread_ = nullptr;
    QApplication::restoreOverrideCursor();
    SetStatusText(statusBefore);
    tv_->setEnabled(true);
    btnDelShop_->setEnabled(true);
    listWatch_->SetPaused(false);
    // On a failure the tree is not refilled, and the error box says what happened.
    Guarded([this, &error] {
        if (error) std::rethrow_exception(error);
        FillTree();
    });
    emit deletionFinished();
}

void TFmMain::RefillTree() {
    // While a snapshot is being deleted the tree is disabled; it is refilled
    // when the deletion ends.
    if (!tv_->isEnabled()) return;
    const std::string sid = currentShop_ ? currentShop_->Sid : std::string();
    const bool onSellerNode = treeModel_->IsSeller(SelectedNode());
    const int scrolled = tv_->verticalScrollBar()->value();
    FillTree();
    tv_->verticalScrollBar()->setValue(scrolled);
    if (!sid.empty()) ChooseQuietly(sid, onSellerNode);
}

void TFmMain::ChooseQuietly(const std::string& sid, bool onSellerNode) {
    const QModelIndex own = treeModel_->SnapshotNode(sid);
    // Gone meanwhile (deleted by another desk): nothing is chosen.
    if (!own.isValid()) return;
    const QModelIndex seller = own.parent();
    // The seller node stays chosen while the snapshot is still its newest;
    // once a newer one came, the snapshot's own node is, its seller opened:
    // the selection is the snapshot shown.
    QModelIndex node = seller;
    if (!onSellerNode || own.row() != 0) {
        tv_->expand(seller);
        node = own;
    }
    // Chosen again without showing it again: the list keeps its period.
    choosingQuietly_ = true;
    tv_->setCurrentIndex(node);
    choosingQuietly_ = false;
    currentShop_ = treeModel_->SnapshotAt(node);
}

void TFmMain::PickUpNewSnapshots() {
    // While the server is being reconnected the guard's status line stands;
    // the tree is refilled when it is back.
    if (guard_ && guard_->CurrentState() == ReconnectGuard::State::Reconnecting) return;
    try {
        RefillTree();
    } catch (const std::exception& e) {
        // Nobody asked for this refill: a lost server goes to the guard as a
        // background read, anything else to the status bar; no box pops up.
        if (guard_ && guard_->HandleFailure(e, this, true)) return;
        SetStatusText(QStringLiteral("快照列表无法刷新：") + QString::fromUtf8(e.what()));
    }
}

void TFmMain::btnOpenShopClick() {
    if (!currentShop_) return;
    ui::OpenWebAddress(QString::fromStdString(currentShop_->ShopURL));
}

// ---------------------------------------------------------------- commands

void TFmMain::btnShopAssayClick() {
    if (!fmReadData_) {
        fmReadData_ = new TFmReadData(db_, this, hosts_);
        fmReadData_->SetSettingsFile(options_.layoutFile);
        watch_->FollowManualRun(fmReadData_->Run());
        if (guard_)
            guard_->AddWindow(fmReadData_, {}, {fmReadData_->findChild<QWidget*>("btnStart")});
        // The run's snapshot shows in the tree when it ends, not only when
        // the window is closed.
        connect(&fmReadData_->Run(), &HarvestRun::runCompleted, this,
                [this] { PickUpNewSnapshots(); });
    }
    // Opened already (the tray menu while it is shown): it comes to the front.
    if (fmReadData_->isVisible()) {
        RestoreFromTray();
        return;
    }
    // A watched run never fetches beside the manual one: it waits.
    watch_->HarvestWindowOpening();
    RunModal(fmReadData_);
    watch_->HarvestWindowClosed();
    Guarded([this] { FillTree(); });
}

void TFmMain::btnAdvParseClick() {
    if (!currentShop_) {
        ui::Tell(this, QString(),
                 QStringLiteral("请先选择要对比分析的店铺!(至少要读过两次数据的同一店铺)"),
                 QMessageBox::NoIcon);
        return;
    }
    fmShopParse_->SetSnapshot(*currentShop_, edtInfo_->text());
    RunModal(fmShopParse_);
}

void TFmMain::btnOverviewClick() {
    if (!fmOverview_) {
        fmOverview_ = new TFmOverview(db_, this);
        fmOverview_->Panel()->SetCompareHandler(
            [this](const OverviewRow& row) { OpenOverviewComparison(row); });
    }
    fmOverview_->Panel()->Refresh();
    fmOverview_->show();
    fmOverview_->raise();
    fmOverview_->activateWindow();
}

void TFmMain::OpenOverviewComparison(const OverviewRow& row) {
    if (!row.lastSid || !row.prevSid) return;
    std::optional<TShop> last;
    Guarded([&] {
        for (TShop& shop : SnapshotStore(db_).SnapshotsOfSeller(row.seller))
            if (shop.Sid == *row.lastSid) last = std::move(shop);
    });
    if (!last) {
        ui::ShowError(this, QStringLiteral("找不到要对比的数据（可能已被删除）：") +
                                QString::fromStdString(*row.lastSid));
        return;
    }
    const QString info = QStringLiteral("掌柜:") + QString::fromStdString(last->WWName) +
                         QStringLiteral(" 店铺地址:") + QString::fromStdString(last->ShopURL);
    fmShopParse_->SetComparison(*last, *row.prevSid, info);
    RunModal(fmShopParse_);
}

void TFmMain::btnWatchClick() {
    watch_->ShowWindow();
}

void TFmMain::btnRetentionClick() {
    RetentionDialog dialog(db_, this);
    // The grids of a snapshot thinned now say so at once.
    connect(&dialog, &RetentionDialog::compactFinished, this, [this](bool thinnedAny) {
        if (thinnedAny) itemView_->RecheckThinnedDetails();
    });
    RunModal(&dialog);
}

void TFmMain::OpenInfoPage(InfoPageKind kind) {
    const InfoPage page = InfoPageFor(kind, agentEdition_, secondBrandEdition_, hosts_);
    if (!fmSoftInfo_) {
        fmSoftInfo_ = new TFmSoftInfo(this);
        fmSoftInfo_->SetCaBundle(QString::fromStdString(hosts_.transport.caBundle));
    }
    fmSoftInfo_->SetWindowCaption(page.caption);
    fmSoftInfo_->SetShowURL(page.address);
    RunModal(fmSoftInfo_);
}

void TFmMain::StartUpdateCheck() {
    if (!updateCheck_) {
        updateCheck_ = std::make_unique<TCheckUpdate>(*this, kSoftName, hosts_.versionInfoHost);
        updateCheck_->SetTransport(hosts_.transport);
    }
    updateCheck_->Start();
}

void TFmMain::HandleVersionInfo(std::int32_t build) {
    if (build <= CurrentBuild) return;
    OpenInfoPage(InfoPageKind::Update);
    SetStatusText(QDateTime::currentDateTime().toString(QStringLiteral("MM-dd hh:mm:ss")) +
                  QStringLiteral(" 软件已有新版,请升级."));
}

}  // namespace vekt
