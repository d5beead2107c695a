#include "views/FmShopParse.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <unordered_set>
#include <utility>

#include "app/Dialogs.h"
#include "app/ReconnectGuard.h"
#include "app/WindowLayout.h"
#include "report/BestSellers.h"
#include "report/PriceEffects.h"
#include "report/SnapshotDiff.h"
#include "store/DateTime.h"
#include "store/ReportStore.h"
#include "store/SnapshotStore.h"
#include "views/ColumnFit.h"
#include "views/DiffExport.h"
#include "views/DiffModel.h"
#include "views/ItemColumns.h"
#include "views/ItemHistoryMenu.h"
#include "views/ListFooter.h"
#include "views/PlainMessage.h"
#include "views/TrendWindow.h"

namespace vekt {

namespace {

// The days each side of a price change whose sales per day are averaged.
constexpr int kPriceEffectDays = 7;

// The filter drop-down's entries, in order.
struct FilterEntry {
    const char* text;
    DiffFilter filter;
};
constexpr FilterEntry kFilters[] = {
    {"全部", DiffFilter::All},       {"新上架", DiffFilter::New},
    {"已下架", DiffFilter::Removed}, {"调价", DiffFilter::PriceChanged},
    {"涨价", DiffFilter::PriceUp},   {"降价", DiffFilter::PriceDown},
    {"售罄", DiffFilter::SoldOut},   {"未读到", DiffFilter::Unread}};

QString LongTimeFormat(const QLocale& locale) {
    // Qt's long time format carries the time zone; the program's does not.
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return format.trimmed();
}

QString Utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The hourglass while a comparison is read.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

TFmShopParse::TFmShopParse(Database& db, QWidget* parent) : QDialog(parent), db_(db) {
    setObjectName(QStringLiteral("FmShopParse"));
    setWindowTitle(QStringLiteral("对比分析"));
    setSizeGripEnabled(true);
    resize(741, 438);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Top bar: the info line and "关闭".
    auto* pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setFixedHeight(33);
    auto* top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(6, 4, 6, 4);
    edtInfo_ = new QLineEdit(pnlTop);
    edtInfo_->setObjectName(QStringLiteral("edtInfo"));
    edtInfo_->setReadOnly(true);
    edtInfo_->setFrame(false);
    edtInfo_->setStyleSheet(QStringLiteral(
        "QLineEdit { color: #800000; font-weight: bold; background: transparent; }"));
    top->addWidget(edtInfo_, 1);
    btnClose_ = new QPushButton(QStringLiteral("关闭"), pnlTop);
    btnClose_->setObjectName(QStringLiteral("btnClose"));
    top->addWidget(btnClose_);
    connect(btnClose_, &QPushButton::clicked, this, &QDialog::accept);
    outer->addWidget(pnlTop);

    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(BuildLeftPanel());
    body->addWidget(BuildClientArea(), 1);
    outer->addLayout(body, 1);

    stat_ = new QStatusBar(this);
    stat_->setObjectName(QStringLiteral("stat"));
    statText_ = new QLabel(stat_);
    statText_->setObjectName(QStringLiteral("statText"));
    stat_->addWidget(statText_, 1);
    outer->addWidget(stat_);

    // On a shared server that goes away, the comparison waits beside it.
    if (ReconnectGuard* guard = ReconnectGuard::Of(this))
        guard->AddWindow(this, [this](const QString& text) { statText_->setText(text); },
                         {cbbHisList_, btnStarParse_, btnExport_, btnTrend_, lst_});
}

// Left panel: the fixed note, the count, the choice list, the start button,
// then what works on the result: the pair compared, the filter, the export
// and the trend.
QWidget* TFmShopParse::BuildLeftPanel() {
    auto* pnlLeft = new QWidget(this);
    pnlLeft->setObjectName(QStringLiteral("pnlLeft"));
    pnlLeft->setFixedWidth(193);
    auto* left = new QVBoxLayout(pnlLeft);
    left->setContentsMargins(6, 6, 6, 6);
    lbl2_ = new QLabel(QStringLiteral("本功能将本店当前数据与上一次读取的旧数据进行对比分析！"),
                       pnlLeft);
    lbl2_->setObjectName(QStringLiteral("lbl2"));
    lbl2_->setWordWrap(true);
    lbl2_->setStyleSheet(QStringLiteral("QLabel { color: #800000; }"));
    left->addWidget(lbl2_);
    lbl1_ = new QLabel(QStringLiteral("请选择一个旧数据进行对比:"), pnlLeft);
    lbl1_->setObjectName(QStringLiteral("lbl1"));
    lbl1_->setWordWrap(true);
    left->addWidget(lbl1_);
    cbbHisList_ = new QComboBox(pnlLeft);
    cbbHisList_->setObjectName(QStringLiteral("cbbHisList"));
    cbbHisList_->setEditable(false);
    left->addWidget(cbbHisList_);
    btnStarParse_ = new QPushButton(QStringLiteral("开始对比"), pnlLeft);
    btnStarParse_->setObjectName(QStringLiteral("btnStarParse"));
    left->addWidget(btnStarParse_);
    connect(btnStarParse_, &QPushButton::clicked, this, &TFmShopParse::StartCompare);

    lblPair_ = new QLabel(pnlLeft);
    lblPair_->setObjectName(QStringLiteral("lblPair"));
    lblPair_->setWordWrap(true);
    left->addWidget(lblPair_);
    left->addSpacing(8);

    auto* filterRow = new QHBoxLayout();
    auto* lblFilter = new QLabel(QStringLiteral("显示："), pnlLeft);
    filterRow->addWidget(lblFilter);
    cbbFilter_ = new QComboBox(pnlLeft);
    cbbFilter_->setObjectName(QStringLiteral("cbbFilter"));
    for (const FilterEntry& f : kFilters) cbbFilter_->addItem(QString::fromUtf8(f.text));
    filterRow->addWidget(cbbFilter_, 1);
    left->addLayout(filterRow);
    connect(cbbFilter_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0 && i < static_cast<int>(std::size(kFilters)))
            model_->SetFilter(kFilters[i].filter);
    });

    btnExport_ = new QPushButton(QStringLiteral("导出对比结果"), pnlLeft);
    btnExport_->setObjectName(QStringLiteral("btnExportDiff"));
    left->addWidget(btnExport_);
    connect(btnExport_, &QPushButton::clicked, this, &TFmShopParse::ExportResult);
    btnTrend_ = new QPushButton(QStringLiteral("趋势"), pnlLeft);
    btnTrend_->setObjectName(QStringLiteral("btnTrend"));
    left->addWidget(btnTrend_);
    connect(btnTrend_, &QPushButton::clicked, this, &TFmShopParse::ShowSellerTrend);
    left->addStretch(1);
    return pnlLeft;
}

// Client area: the result list with the item list's twelve columns and the
// change columns, and its footer.
QWidget* TFmShopParse::BuildClientArea() {
    auto* pnlClient = new QWidget(this);
    auto* client = new QVBoxLayout(pnlClient);
    client->setContentsMargins(0, 0, 0, 0);
    client->setSpacing(0);
    lst_ = new QTreeView(pnlClient);
    lst_->setObjectName(QStringLiteral("lst"));
    lst_->setRootIsDecorated(false);
    lst_->setItemsExpandable(false);
    lst_->setUniformRowHeights(true);  // keeps a long list fast
    lst_->setAllColumnsShowFocus(true);
    lst_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lst_->setSelectionMode(QAbstractItemView::SingleSelection);
    lst_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    model_ = new DiffModel(lst_);
    lst_->setModel(model_);
    QHeaderView* header = lst_->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    for (int c = 0; c < DiffColumnCount; ++c) lst_->setColumnWidth(c, DiffModel::ColumnWidth(c));
    // In the comparison's order at first; a click on a header sorts by that column.
    header->setSortIndicator(cxIndex, Qt::AscendingOrder);
    lst_->setSortingEnabled(true);
    client->addWidget(lst_, 1);

    pmList_ =
        AddItemHistoryMenu(lst_, QStringLiteral("pmDiffItemHistory"), [this] { ShowItemTrend(); });

    footer_ = new ListFooter(lst_, pnlClient);
    footer_->setObjectName(QStringLiteral("lstFooter"));
    footer_->SetProviders([this](int column) { return model_->FooterText(column); },
                          [](int column) -> Qt::Alignment {
                              if (column == cxIndex) return Qt::AlignCenter;
                              if (column == cxTitle || column == dcChange)
                                  return Qt::AlignLeft | Qt::AlignVCenter;
                              return Qt::AlignRight | Qt::AlignVCenter;
                          });
    footer_->SetToolTipProvider([this](int column) { return model_->FooterToolTip(column); });
    connect(model_, &DiffModel::FooterChanged, footer_, &ListFooter::Refresh);
    client->addWidget(footer_);
    return pnlClient;
}

TFmShopParse::~TFmShopParse() = default;

void TFmShopParse::SetSnapshot(const TShop& shop, const QString& info) {
    shop_ = shop;
    info_ = info;
}

void TFmShopParse::SetComparison(const TShop& shop, const std::string& olderSid,
                                 const QString& info) {
    SetSnapshot(shop, info);
    compareWith_ = olderSid;
}

void TFmShopParse::RestoreLayout() {
    if (std::exchange(layoutRestored_, true) || layoutFile_.isEmpty()) return;
    placed_ = RestoreWindowLayout(*this, layoutFile_);
}

void TFmShopParse::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        RestoreLayout();
        // Centred on the screen until the user has left it somewhere.
        if (QScreen* where = screen(); where && !placed_)
            move(where->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TFmShopParse::hideEvent(QHideEvent* event) {
    if (!event->spontaneous()) {
        // The trend windows belong to this opening.
        for (TrendWindow* trend : findChildren<TrendWindow*>()) trend->close();
        // Size, place and column widths as the user leaves them.
        if (!layoutFile_.isEmpty()) {
            SaveWindowLayout(*this, layoutFile_);
            placed_ = true;
        }
    }
    QDialog::hideEvent(event);
}

void TFmShopParse::FormShow() {
    edtInfo_->setText(info_);
    // setText leaves the cursor at the end, which scrolls the seller out of sight.
    edtInfo_->setCursorPosition(0);
    ClearResult();
    // Each opening starts at the seller and title, not where the last one
    // was scrolled to.
    lst_->horizontalScrollBar()->setValue(0);
    const std::string compareWith = std::exchange(compareWith_, {});
    try {
        FillHistoryList();
    } catch (const std::exception& e) {
        ShowStoreError(this, e);
        return;
    }
    for (std::size_t i = 0; i < others_.size(); ++i) {
        if (compareWith.empty() || others_[i].Sid != compareWith) continue;
        cbbHisList_->setCurrentIndex(static_cast<int>(i));
        StartCompare();
        break;
    }
}

// Widens the columns whose figures would be cut (large sales totals, the
// read time in a wide font); a width the user chose stays when it is enough.
void TFmShopParse::FitColumns() {
    QList<int> columns;
    for (int c = 0; c < DiffColumnCount; ++c)
        if (c != cxTitle) columns.append(c);
    WidenColumnsToContent(*lst_, *lst_->header(), columns,
                          [this](int column) { return model_->FooterText(column); });
}

void TFmShopParse::ClearResult() {
    // The column widths stay as the user left them (and as they are kept
    // between runs); the described widths are where they start.
    model_->Clear();
    statText_->clear();
    lblPair_->clear();
}

void TFmShopParse::FillHistoryList() {
    cbbHisList_->clear();
    others_.clear();
    lbl1_->setText(QStringLiteral("请选择一个旧数据进行对比:"));
    const std::vector<TShop> history = SnapshotStore(db_).SnapshotsOfSeller(shop_.WWName);
    lbl1_->setText(
        QStringLiteral("请选择一个旧数据进行对比(%1): ").arg(static_cast<int>(history.size())));
    for (const TShop& old : history) {
        if (old.Sid == shop_.Sid) continue;
        cbbHisList_->addItem(EntryText(old.AddTime, old.ItemCount));
        others_.push_back(old);
    }
    if (cbbHisList_->count() > 0) cbbHisList_->setCurrentIndex(0);
    // The drop-down shows the entries in full even where the panel is narrow.
    cbbHisList_->view()->setMinimumWidth(cbbHisList_->view()->sizeHintForColumn(0) + 24);
}

void TFmShopParse::StartCompare() {
    const int chosen = cbbHisList_->currentIndex();
    if (chosen < 0 || chosen >= static_cast<int>(others_.size())) {
        ui::ShowInfo(this, QStringLiteral("请先选择一个旧数据进行对比"));
        return;
    }
    // The earlier harvest is the older side, whichever of the two is the window's.
    const TShop* older = &others_[chosen];
    const TShop* newer = &shop_;
    if (older->AddTime > newer->AddTime) std::swap(older, newer);

    ClearResult();
    try {
        BusyCursor busy;
        ReportStore store(db_);
        DiffResult result = DiffSnapshots(store, older->Sid, newer->Sid);
        if (result.unknown) {
            ui::ShowError(this, QStringLiteral("找不到要对比的数据（可能已被删除）：") +
                                    Utf8(result.unknown->sid));
            return;
        }
        statText_->setText(DiffModel::SummaryText(result.diff->summary));
        DiffExtras extras = ReadExtras(store, *result.diff, *older, *newer);
        model_->SetDiff(std::move(*result.diff), std::move(extras));
        FitColumns();
    } catch (const std::exception& e) {
        ShowStoreError(this, e);
        return;
    }
    lblPair_->setText(QStringLiteral("旧：") + TimeText(older->AddTime) +
                      QStringLiteral("\n→ 新：") + TimeText(newer->AddTime));
}

DiffExtras TFmShopParse::ReadExtras(ReportStore& store, const SnapshotDiff& diff,
                                    const TShop& older, const TShop& newer) {
    DiffExtras extras;
    // Each side's rank by revenue, so that the change is between the two
    // compared; from the rows the comparison already holds.
    for (auto& [item, rank] : RanksOfSide(diff, false)) extras.ranks[item].older = rank;
    for (auto& [item, rank] : RanksOfSide(diff, true)) extras.ranks[item].newer = rank;
    // The price changes between the two harvests: those of snapshot pairs that
    // lie within them (the pair itself when the two are consecutive); the
    // latest change of an item is the one shown.
    std::unordered_set<std::string> within{older.Sid, newer.Sid};
    for (const TShop& s : others_)
        if (s.AddTime >= older.AddTime && s.AddTime <= newer.AddTime) within.insert(s.Sid);
    const PriceEffectSpan span{FormatDbDateTime(older.AddTime), FormatDbDateTime(newer.AddTime)};
    for (PriceEffectRow& r :
         PriceEffects(store, shop_.WWName, std::nullopt, kPriceEffectDays, span))
        if (within.count(r.oldSid) && within.count(r.newSid)) {
            std::string item = r.itemId;
            extras.priceEffects.insert_or_assign(std::move(item), std::move(r));
        }
    return extras;
}

void TFmShopParse::ExportResult() {
    if (!model_->HasDiff()) {
        ui::ShowInfo(this, QStringLiteral("请先开始对比"));
        return;
    }
    const QString suggested =
        lastFileName_.isEmpty() ? QStringLiteral("对比结果.xlsx") : lastFileName_;
    const QString name = ui::AskSaveFileName(this, suggested);
    if (name.isEmpty()) return;
    lastFileName_ = name;
    try {
        ExportDiff(model_->ShownDiff(), name, excelFactory_);
        PlainMessage(this, QStringLiteral("导出成功."));
    } catch (const std::exception& e) {
        ShowStoreError(this, e);
    }
}

void TFmShopParse::ShowSellerTrend() {
    const std::string seller = shop_.WWName;
    OpenTrendWindow(db_, this, [&](TrendWindow& w) { w.ShowSeller(seller); });
}

void TFmShopParse::ShowItemTrend() {
    const QModelIndex current = lst_->currentIndex();
    if (!current.isValid() || current.row() >= model_->rowCount()) return;
    const DiffRow& row = model_->RowAt(current.row());
    const std::string seller = shop_.WWName;
    OpenTrendWindow(db_, this,
                    [&](TrendWindow& w) { w.ShowItem(seller, row.itemId, Utf8(row.title)); });
}

QString TFmShopParse::TimeText(DateTime addTime, const QLocale& locale) {
    const QString entry = EntryText(addTime, 0, locale);
    return entry.left(entry.lastIndexOf(QStringLiteral(" (")));
}

QString TFmShopParse::EntryText(DateTime addTime, std::int64_t itemCount, const QLocale& locale) {
    DateTimeParts p = DecodeDateTime(addTime);
    QDate date(p.year, p.month, p.day);
    QString text = locale.toString(date, locale.dateFormat(QLocale::ShortFormat));
    if (p.hour != 0 || p.minute != 0 || p.second != 0 || p.millisecond != 0) {
        QTime time(p.hour, p.minute, p.second, p.millisecond);
        text += QLatin1Char(' ') + locale.toString(time, LongTimeFormat(locale));
    }
    return text + QStringLiteral(" (%1个宝贝)").arg(itemCount);
}

}  // namespace vekt
