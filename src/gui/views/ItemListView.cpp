#include "views/ItemListView.h"

#include <QAbstractButton>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QStatusBar>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/Dialogs.h"
#include "app/ReconnectGuard.h"
#include "net/HostSettings.h"
#include "report/BestSellers.h"
#include "report/ExportReviewers.h"
#include "report/ItemDefaults.h"
#include "store/ReportStore.h"
#include "store/RunInfoStore.h"
#include "store/SnapshotStore.h"
#include "views/ColumnFit.h"
#include "views/DateText.h"
#include "views/DetailGrid.h"
#include "views/DetailModels.h"
#include "views/ExportWorkbook.h"
#include "views/GridLineDelegate.h"
#include "views/ItemHistoryMenu.h"
#include "views/ItemListModel.h"
#include "views/ListFooter.h"
#include "views/PlainMessage.h"
#include "views/ThinnedNotice.h"
#include "views/TrendWindow.h"

namespace vekt {

namespace {

// The snapshot's AddTime as the info line shows it: the short date, one blank, the time.
QString AddTimeText(DateTime value) {
    const QDateTime t = ToQDateTime(value);
    const QLocale locale;
    return locale.toString(t.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           t.time().toString(QStringLiteral("HH:mm:ss"));
}

QString Utf8(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

ItemListView::ItemListView(QWidget& mainWindow, const ItemListWidgets& widgets, Database& db,
                           QObject* parent)
    : QObject(parent),
      mainWindow_(&mainWindow),
      db_(db),
      lst_(widgets.list),
      lstFooter_(widgets.footer),
      edtInfo_(widgets.info),
      stat_(widgets.status),
      dbgBuyerList_(widgets.buyerGrid),
      dbgRateList_(widgets.rateGrid),
      lblBuyerCount_(widgets.buyerCount),
      lblCommentCount_(widgets.commentCount),
      dtpDay_(widgets.day),
      btnStatType_(widgets.statType),
      model_(new ItemListModel(this)),
      buyers_(new DetailTableModel(BuyerListColumns(), this)),
      rates_(new DetailTableModel(RateListColumns(), this)),
      buyerGrid_(
          new DetailGrid(dbgBuyerList_, buyers_, db_, DetailKind::DealRecords, mainWindow_, this)),
      rateGrid_(new DetailGrid(dbgRateList_, rates_, db_, DetailKind::Reviews, mainWindow_, this)),
      clock_([] { return NowDateTime(); }),
      itemHost_(ProcessHostSettings().taobaoItemHost) {
    SetUpList();
    ConnectButtons(widgets.buttons);
    connect(btnStatType_, &QAbstractButton::clicked, this, [this] { SwitchFooterMode(); });
    mainWindow_->installEventFilter(this);
}

ItemListView::~ItemListView() = default;

bool ItemListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mainWindow_ && event->type() == QEvent::WindowActivate) RecheckThinnedDetails();
    return QObject::eventFilter(watched, event);
}

void ItemListView::SetUpList() {
    lst_->setModel(model_);
    lst_->setItemDelegate(new GridLineDelegate(lst_));
    lst_->setRootIsDecorated(false);
    lst_->setItemsExpandable(false);
    lst_->setUniformRowHeights(true);  // keeps a long list fast
    lst_->setAllColumnsShowFocus(true);
    lst_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lst_->setSelectionMode(QAbstractItemView::SingleSelection);
    lst_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lst_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QHeaderView* header = lst_->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    for (int c = 0; c < ItemColumnCount; ++c) header->resizeSection(c, kItemColumns[c].width);
    header->resizeSection(cxShare, 64);
    header->resizeSection(cxCumulativeShare, 72);
    header->resizeSection(cxSalesClass, 40);
    // Sorted by title; a click on a header sorts by that column instead.
    header->setSortIndicator(cxTitle, Qt::AscendingOrder);
    lst_->setSortingEnabled(true);
    connect(lst_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { ShowDetails(); });

    // The popup menu: the history of the item under the mouse.
    pmItem_ =
        AddItemHistoryMenu(lst_, QStringLiteral("pmItemHistory"), [this] { ShowItemHistory(); });

    auto* layout = lstFooter_->layout();
    if (!layout) {
        layout = new QVBoxLayout(lstFooter_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    footer_ = new ListFooter(lst_, lstFooter_);
    footer_->setObjectName(QStringLiteral("lstFooterRow"));
    layout->addWidget(footer_);
    // Under the sums, how much of the shop's revenue its best sellers make.
    lblTop10_ = new QLabel(lstFooter_);
    lblTop10_->setObjectName(QStringLiteral("lblTop10"));
    lblTop10_->setContentsMargins(4, 1, 4, 1);
    layout->addWidget(lblTop10_);
    lstFooter_->setFixedHeight(footer_->sizeHint().height() + lblTop10_->sizeHint().height());
    footer_->SetProviders([this](int column) { return model_->FooterText(column); },
                          [](int column) -> Qt::Alignment {
                              return column >= cxSellCount || column == cxPrice ? Qt::AlignRight
                                                                                : Qt::AlignLeft;
                          });
    footer_->SetToolTipProvider([this](int column) { return model_->FooterToolTip(column); });
    connect(model_, &ItemListModel::FooterChanged, footer_, &ListFooter::Refresh);
}

void ItemListView::ConnectButtons(const ItemListWidgets::Buttons& buttons) {
    auto on = [this](QAbstractButton* button, auto handler) {
        connect(button, &QAbstractButton::clicked, this, handler);
    };
    on(buttons.allData, [this] { ShowItems(PeriodKind::All); });
    on(buttons.week, [this] { ShowItems(PeriodKind::LastWeek); });
    on(buttons.month, [this] { ShowItems(PeriodKind::LastMonth); });
    on(buttons.thisWeek, [this] { ShowItems(PeriodKind::ThisWeek); });
    on(buttons.thisMonth, [this] { ShowItems(PeriodKind::ThisMonth); });
    on(buttons.showDay, [this] { ShowItems(PeriodKind::Day); });
    on(buttons.showItem, [this] { ShowSelectedItem(); });
    on(buttons.exportList, [this] { ExportWorkbook(); });
    on(buttons.exportBuyer, [this] { ExportReviewerNicks(); });
    on(buttons.selectAll, [this] { SetCheckMarks(CheckMode::CheckAll); });
    on(buttons.selectNone, [this] { SetCheckMarks(CheckMode::CheckNone); });
    on(buttons.selectOther, [this] { SetCheckMarks(CheckMode::CheckInvert); });
}

void ItemListView::ShowShop(const TShop* shop) {
    if (shop)
        shop_ = *shop;
    else
        shop_.reset();
    if (shop_) {
        ShowItems(PeriodKind::All);
        return;
    }
    // No snapshot: the empty item query; the list, the grids and the info line stay as they are.
    try {
        SnapshotStore(db_).ReadEmptyItemTable();
    } catch (const std::exception& e) {
        ShowStoreError(mainWindow_, e);
    }
}

void ItemListView::SetInfoLine(const QString& text) {
    stat_->showMessage(text);
    stat_->repaint();
    edtInfo_->setText(text);
    edtInfo_->setCursorPosition(0);
    edtInfo_->repaint();
}

const TShop* ItemListView::Snapshot() const {
    if (shopSource_) return shopSource_();
    return shop_ ? &*shop_ : nullptr;
}

void ItemListView::ShowItems(PeriodKind kind) {
    const TShop* shop = Snapshot();
    if (!shop) return;
    // The snapshot shown from now on; its seller names the item histories.
    if (!shop_ || shop != &*shop_) shop_ = *shop;
    period_ = kind;
    const DateTime chosenDay = FromQDate(dtpDay_->date());
    std::vector<TItem> items;
    ItemDefaults defaults;
    std::optional<BestSellerList> ranking;
    try {
        items =
            SnapshotStore(db_).ItemsOfSnapshot(shop_->Sid, ItemBounds(kind, clock_(), chosenDay));
        // The figures not read, from one read of the snapshot's issues.
        ReportStore reports(db_);
        defaults = SnapshotDefaults(reports, shop_->Sid);
        // The shares and classes of the whole snapshot, whatever period is
        // shown: from the rows just read when they are the whole snapshot.
        std::vector<TItem> whole;
        if (kind != PeriodKind::All)
            whole = SnapshotStore(db_).ItemsOfSnapshot(
                shop_->Sid, ItemBounds(PeriodKind::All, clock_(), chosenDay));
        ranking = RankItems(kind == PeriodKind::All ? items : whole, defaults);
    } catch (const std::exception& e) {
        ShowStoreError(mainWindow_, e);
        return;
    }

    SetInfoLine(QStringLiteral("掌柜:") + Utf8(shop_->WWName) + QStringLiteral(" 宝贝数量：") +
                QString::number(items.size()) + QStringLiteral(" 店铺地址:") +
                Utf8(shop_->ShopURL) + QStringLiteral("  读取时间:") + AddTimeText(shop_->AddTime));

    lst_->setUpdatesEnabled(false);
    model_->Fill(std::move(items), defaults, ranking ? &*ranking : nullptr);
    lblTop10_->setText(model_->Top10Text());
    lblTop10_->setToolTip(model_->Top10ToolTip());
    if (!columnsFitted_ && model_->rowCount() > 0) FitFigureColumns();
    lst_->setUpdatesEnabled(true);
    // The first row as shown takes the focus, which shows its details.
    if (model_->rowCount() > 0)
        lst_->setCurrentIndex(model_->index(0, cxTitle));
    else
        ClearDetails();
}

// The first list with rows widens the figure and date columns that would
// cut their values; later fills keep the widths the user has by then.
void ItemListView::FitFigureColumns() {
    QList<int> columns;
    for (int c = 0; c < ItemColumnCount; ++c)
        if (kItemColumns[c].type != ColumnValueType::Text &&
            kItemColumns[c].type != ColumnValueType::Boolean)
            columns.append(c);
    WidenColumnsToContent(*lst_, *lst_->header(), columns,
                          [this](int column) { return model_->FooterText(column); });
    columnsFitted_ = true;
}

int ItemListView::FocusedNode() const {
    const QModelIndex current = lst_->currentIndex();
    if (!current.isValid() || current.row() >= model_->rowCount()) return -1;
    return model_->NodeAtRow(current.row());
}

void ItemListView::ClearDetails() {
    buyers_->Clear();
    rates_->Clear();
    lblBuyerCount_->clear();
    lblCommentCount_->clear();
    for (DetailGrid* grid : {buyerGrid_, rateGrid_}) grid->SetNotice({});
    thinnedShown_ = false;
}

bool ItemListView::DetailsThinned(const std::string& sid) {
    const auto run = RunInfoStore(db_).Run(sid);
    return run && !run->detailsRemovedAt.empty();
}

void ItemListView::ShowThinnedNotice() {
    ClearDetails();
    const QString notice = DetailsThinnedNotice();
    for (DetailGrid* grid : {buyerGrid_, rateGrid_}) grid->SetNotice(notice);
    for (QLabel* label : {lblBuyerCount_, lblCommentCount_}) label->setText(notice);
    thinnedShown_ = true;
}

void ItemListView::RecheckThinnedDetails() {
    if (thinnedShown_ || FocusedNode() < 0) return;
    try {
        if (DetailsThinned(model_->ItemAt(FocusedNode()).Sid)) ShowThinnedNotice();
    } catch (const std::exception& e) {
        // A look nobody asked for: a lost server goes to the guard, anything
        // else waits for the next focus change to be reported.
        if (auto* guard = ReconnectGuard::Of(mainWindow_))
            guard->HandleFailure(e, mainWindow_, true);
    }
}

void ItemListView::ShowDetails() {
    const int node = FocusedNode();
    if (node < 0) return;
    const TItem& item = model_->ItemAt(node);
    const PeriodBounds bounds = DetailBounds(period_, clock_());
    try {
        if (DetailsThinned(item.Sid)) {
            ShowThinnedNotice();
            return;
        }
        if (thinnedShown_) ClearDetails();
        SnapshotStore store(db_);
        const std::vector<DealRow> buyers = store.DealRecordsOfItem(item.Sid, item.ItemID, bounds);
        // What the records add up to: each price times the pieces bought.
        double total = 0;
        for (const DealRow& row : buyers) total += row.price * row.amount;
        buyers_->Load(buyers);
        lblBuyerCount_->setText(QStringLiteral("共有 ") + QString::number(buyers.size()) +
                                QStringLiteral(" 条记录. 总额 ") + QString::number(total, 'f', 2) +
                                QStringLiteral(" 元。"));
        if (buyers_->rowCount() > 0) dbgBuyerList_->scrollToTop();

        const std::vector<ReviewRow> rates = store.ReviewsOfItem(item.Sid, item.ItemID, bounds);
        rates_->Load(rates);
        lblCommentCount_->setText(QStringLiteral("共有 ") + QString::number(rates.size()) +
                                  QStringLiteral(" 条记录."));
        if (rates_->rowCount() > 0) dbgRateList_->scrollToTop();
    } catch (const std::exception& e) {
        ShowStoreError(mainWindow_, e);
    }
}

void ItemListView::SwitchFooterMode() {
    model_->SwitchFooterMode();
    btnStatType_->setText(model_->Mode() == FooterMode::Averages ? QStringLiteral("计算总计值")
                                                                 : QStringLiteral("计算平均值"));
}

void ItemListView::ShowSelectedItem() {
    const int node = FocusedNode();
    if (node < 0) return;
    const QString address =
        (Utf8(itemHost_) + QStringLiteral("/item.htm?id=") + Utf8(model_->ItemAt(node).ItemID))
            .trimmed();
    ui::OpenWebAddress(address);
}

void ItemListView::SetCheckMarks(CheckMode mode) {
    model_->SetCheckMarks(mode);
}

QString ItemListView::AskFileName() {
    QString name = ui::AskSaveFileName(mainWindow_, lastFileName_);
    if (!name.isEmpty()) lastFileName_ = name;
    return name;
}

void ItemListView::ExportWorkbook() {
    const QString name = AskFileName();
    if (name.isEmpty()) return;
    try {
        const bool ok = ExportListToWorkbook(*model_, name, mainWindow_, excelFactory_);
        PlainMessage(mainWindow_, ok ? QStringLiteral("导出成功.") : QStringLiteral("导出失败."));
    } catch (const std::exception& e) {
        ShowStoreError(mainWindow_, e);
    }
}

void ItemListView::ShowItemHistory() {
    const int node = FocusedNode();
    if (node < 0 || !shop_) return;
    const TItem& item = model_->ItemAt(node);
    const std::string seller = shop_->WWName;
    OpenTrendWindow(db_, mainWindow_, [&](TrendWindow& window) {
        window.ShowItem(seller, item.ItemID, Utf8(item.Title));
    });
}

void ItemListView::ExportReviewerNicks() {
    const QString name = AskFileName();
    if (name.isEmpty()) return;
    std::vector<ReviewedItem> items;
    for (int row = 0; row < model_->rowCount(); ++row) {
        const int node = model_->NodeAtRow(row);
        if (!model_->Checked(node)) continue;
        const TItem& item = model_->ItemAt(node);
        items.push_back({item.Sid, item.ItemID});
    }
    try {
        const QStringList nicks = CollectReviewerNicks(db_, items);
        WriteNickFile(nicks, name);
        PlainMessage(mainWindow_, QStringLiteral("成功导出 ") + QString::number(nicks.size()) +
                                      QStringLiteral(" 个用户."));
    } catch (const std::exception& e) {
        ShowStoreError(mainWindow_, e);
    }
}

}  // namespace vekt
