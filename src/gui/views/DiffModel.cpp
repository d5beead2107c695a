#include "views/DiffModel.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <array>
#include <cmath>

namespace vekt {

namespace {

struct ChangeColumnInfo {
    const char* caption;
    int width;
};

// Component names of the comparison list's item columns (header data under
// Qt::UserRole); captions, widths and footers are the item list's.
constexpr const char* kItemColumnNames[ItemColumnCount] = {
    "tlcCheck",     "tlcIndex",        "tlcTitle", "tlcPrice",      "tlcSellCount", "tlcSellAmount",
    "tlc_quantity", "tlcCommentCount", "tlccxpv",  "tlcShareCount", "tlcFavCount",  "tlcDataTime"};

constexpr std::array<ChangeColumnInfo, int{DiffColumnCount} - int{ItemColumnCount}> kChangeColumns{{
    {"变化", 52},
    {"原价格", 78},
    {"价格变化", 118},
    {"30天售变化", 84},
    {"库存变化", 72},
    {"两次间成交", 84},
    {"排名", 96},
    {"改价后日销", 168},
}};

QString CurrencyText(double value) {
    return QStringLiteral("￥") + QString::number(value, 'f', 2);
}

// "+5", "-3", "0".
QString SignedWhole(std::int64_t value) {
    return value > 0 ? QStringLiteral("+%1").arg(value) : QString::number(value);
}

// "+5.00", "-3.50", "0.00".
QString SignedMoney(double value) {
    const QString text = QString::number(value, 'f', 2);
    return value > 0 ? QLatin1Char('+') + text : text;
}

// A price rounded to cents, so that 0.1 + 0.2 and 0.3 count as one price.
bool IsZeroMoney(double value) {
    return std::llround(value * 100.0) == 0;
}

const QColor kNotReadColor{0x90, 0x90, 0x90};

QColor SignColor(double value) {
    return value > 0 ? diffcolors::kUp : diffcolors::kDown;
}

// The stored row whose values the twelve item columns show.
const TItem* ShownItem(const DiffRow& row) {
    if (row.newer) return &*row.newer;
    if (row.older) return &*row.older;
    return nullptr;
}

// "YYYY-MM-DD HH:MM:SS" of a stored date-time text.
QString StoredTimeText(const std::string& stored) {
    return QString::fromUtf8(stored.data(),
                             static_cast<qsizetype>(std::min<size_t>(stored.size(), 19)));
}

bool PriceMoved(const DiffRow& row) {
    return row.change == DiffChange::Changed && row.priceDelta && !IsZeroMoney(*row.priceDelta);
}

// A cell whose figure was not read: the figure, and the side (or sides) whose
// partial issue names it as a default.
struct NotRead {
    ItemFigure figure;
    bool older = false, newer = false;
};

std::optional<ItemFigure> FigureOfDelta(int column) {
    switch (column) {
        case dcPriceOld:
        case dcPriceDelta:
            return ItemFigure::Price;
        case dcSalesDelta:
            return ItemFigure::Sales30d;
        case dcStockDelta:
            return ItemFigure::Stock;
        default:
            return std::nullopt;
    }
}

bool Compared(const DiffRow& row) {
    return row.change == DiffChange::Same || row.change == DiffChange::Changed;
}

// Where a cell shows "—": an item column whose shown side did not read its
// figure, the older price that the older side did not read, and the delta of a
// compared row whose figure a side did not read.
std::optional<NotRead> NotReadIn(const DiffRow& row, int column) {
    if (column < ItemColumnCount) {
        const std::optional<ItemFigure> figure = FigureOfColumn(column);
        if (!figure) return std::nullopt;
        const bool shownOlder = !row.newer.has_value();
        const FigureSet& defaults = shownOlder ? row.olderDefaults : row.newerDefaults;
        if (!ShownItem(row) || !defaults.Has(*figure)) return std::nullopt;
        return NotRead{*figure, shownOlder, !shownOlder};
    }
    const std::optional<ItemFigure> figure = FigureOfDelta(column);
    if (!figure || !row.older) return std::nullopt;
    const bool older = row.olderDefaults.Has(*figure);
    if (column == dcPriceOld)
        return older ? std::optional<NotRead>(NotRead{*figure, true, false}) : std::nullopt;
    const bool newer = row.newer && row.newerDefaults.Has(*figure);
    if (!Compared(row) || !(older || newer)) return std::nullopt;
    return NotRead{*figure, older, newer};
}

QString NotReadMark() {
    return QString::fromUtf8(kNotReadMark.data(), static_cast<qsizetype>(kNotReadMark.size()));
}

QString NotReadToolTip(const NotRead& notRead) {
    const QString side = notRead.older && notRead.newer ? QStringLiteral("（两次读取都没有读到）")
                         : notRead.older                ? QStringLiteral("（旧数据）")
                                                        : QStringLiteral("（新数据）");
    return QString::fromStdString(NotReadText(notRead.figure)) + side;
}

// Stock went to 0 between the two harvests (as the sold_out alert rule
// reads it): an item both sides hold, with stock before and none after.
bool SoldOut(const DiffRow& row) {
    const bool compared = row.change == DiffChange::Changed || row.change == DiffChange::Same;
    return compared && row.stockOld && row.stockNew && row.stockDelta && *row.stockOld > 0 &&
           *row.stockNew == 0;
}

// The number a numeric column holds for a row; none where the cell is empty
// or its figure was not read.
std::optional<double> NumberOf(const DiffRow& row, int node, int column) {
    if (NotReadIn(row, column)) return std::nullopt;
    const TItem* item = ShownItem(row);
    switch (column) {
        case cxIndex:
            return node + 1;
        case cxPrice:
            return item ? std::optional<double>(item->Price) : std::nullopt;
        case cxSellCount:
            return item ? std::optional<double>(item->SellCount) : std::nullopt;
        case cxSellAmount:
            return item ? std::optional<double>(item->SellAmount) : std::nullopt;
        case cxallow_quantity:
            return item ? std::optional<double>(item->AllowQuantity) : std::nullopt;
        case cxCommentCount:
            return item ? std::optional<double>(item->CommentCount) : std::nullopt;
        case cxpv:
            return item ? std::optional<double>(item->PV) : std::nullopt;
        case cxShareCount:
            return item ? std::optional<double>(item->ShareCount) : std::nullopt;
        case tlcFavCount:
            return item ? std::optional<double>(item->FavCount) : std::nullopt;
        case dcPriceOld:
            return row.priceOld;
        case dcPriceDelta:
            return row.priceDelta;
        case dcSalesDelta:
            return row.sales30dDelta ? std::optional<double>(*row.sales30dDelta) : std::nullopt;
        case dcStockDelta:
            return row.stockDelta ? std::optional<double>(*row.stockDelta) : std::nullopt;
        case dcBetween:
            return row.unitsBetween ? std::optional<double>(*row.unitsBetween) : std::nullopt;
        default:
            return std::nullopt;
    }
}

bool IsTextColumn(int column) {
    return column == cxTitle || column == cxDataTime || column == dcChange;
}

bool IsNumberColumn(int column) {
    return column != cxCheck && !IsTextColumn(column);
}

// The columns whose footer is a total of the rows shown.
bool IsTotalledColumn(int column) {
    return (column >= cxPrice && column <= tlcFavCount) ||
           (column >= dcPriceOld && column <= dcBetween);
}

bool IsExtraColumn(int column) {
    return column == dcRank || column == dcPriceEffect;
}

// "1.50", "12.00".
QString PerDay(const std::optional<double>& value) {
    return value ? QString::number(*value, 'f', 2) : QStringLiteral("-");
}

}  // namespace

DiffModel::DiffModel(QObject* parent) : QAbstractItemModel(parent), sums_(DiffColumnCount, 0.0) {}

void DiffModel::SetDiff(SnapshotDiff diff, DiffExtras extras) {
    beginResetModel();
    diff_ = std::move(diff);
    extras_ = std::move(extras);
    hasDiff_ = true;
    titles_.clear();
    titles_.reserve(diff_.rows.size());
    for (const DiffRow& row : diff_.rows) titles_.push_back(QString::fromStdString(row.title));
    Arrange();
    endResetModel();
    emit FooterChanged();
}

void DiffModel::Clear() {
    beginResetModel();
    diff_ = {};
    extras_ = {};
    hasDiff_ = false;
    titles_.clear();
    Arrange();
    endResetModel();
    emit FooterChanged();
}

void DiffModel::SetFilter(DiffFilter filter) {
    if (filter == filter_) return;
    beginResetModel();
    filter_ = filter;
    Arrange();
    endResetModel();
    emit FooterChanged();
}

bool DiffModel::Passes(const DiffRow& row) const {
    switch (filter_) {
        case DiffFilter::All:
            return true;
        case DiffFilter::New:
            return row.change == DiffChange::New;
        case DiffFilter::Removed:
            return row.change == DiffChange::Removed;
        case DiffFilter::PriceChanged:
            return PriceMoved(row);
        case DiffFilter::Unread:
            return row.change == DiffChange::Unread;
        case DiffFilter::PriceUp:
            return PriceMoved(row) && *row.priceDelta > 0;
        case DiffFilter::PriceDown:
            return PriceMoved(row) && *row.priceDelta < 0;
        case DiffFilter::SoldOut:
            return SoldOut(row);
    }
    return true;
}

// Filters, sorts and totals the rows; the callers tell the views.
void DiffModel::Arrange() {
    order_.clear();
    const int n = static_cast<int>(diff_.rows.size());
    for (int node = 0; node < n; ++node)
        if (Passes(diff_.rows[node])) order_.push_back(node);

    const bool desc = sortOrder_ == Qt::DescendingOrder;
    const int col = sortColumn_;
    if (col == cxIndex) {
        if (desc) std::reverse(order_.begin(), order_.end());
    } else if (IsTextColumn(col)) {
        QCollator collator;
        std::vector<QCollatorSortKey> keys;
        keys.reserve(order_.size());
        std::vector<int> slot(n, -1);
        for (int node : order_) {
            slot[node] = static_cast<int>(keys.size());
            QString text = col == cxTitle    ? titles_[node]
                           : col == dcChange ? ChangeText(diff_.rows[node])
                                             : Display(diff_.rows[node], node, col).toString();
            keys.push_back(collator.sortKey(text));
        }
        std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
            const int c = keys[slot[a]].compare(keys[slot[b]]);
            return desc ? c > 0 : c < 0;
        });
    } else if (IsNumberColumn(col)) {
        std::vector<std::optional<double>> keys(n);
        for (int node : order_)
            keys[node] = IsExtraColumn(col) ? ExtraNumber(diff_.rows[node], col)
                                            : NumberOf(diff_.rows[node], node, col);
        std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
            const auto& x = keys[a];
            const auto& y = keys[b];
            if (!x || !y) return x.has_value() && !y.has_value();  // empty cells last
            return desc ? *x > *y : *x < *y;
        });
    }

    std::fill(sums_.begin(), sums_.end(), 0.0);
    notRead_.assign(DiffColumnCount, 0);
    rowsLeftOut_ = 0;
    betweenLowerBound_ = false;
    for (int node : order_) {
        const DiffRow& row = diff_.rows[node];
        bool leftOut = false;
        for (int c = 0; c < DiffColumnCount; ++c) {
            if (!IsTotalledColumn(c)) continue;
            if (NotReadIn(row, c)) {
                ++notRead_[c];
                leftOut = true;
            } else if (auto v = NumberOf(row, node, c)) {
                sums_[c] += *v;
            }
        }
        if (leftOut) ++rowsLeftOut_;
        if (row.betweenComplete && !*row.betweenComplete) betweenLowerBound_ = true;
    }
}

SnapshotDiff DiffModel::ShownDiff() const {
    SnapshotDiff shown;
    shown.summary = diff_.summary;
    shown.rows.reserve(order_.size());
    for (int node : order_) shown.rows.push_back(diff_.rows[node]);
    return shown;
}

QString DiffModel::ColumnCaption(int column) {
    if (column >= 0 && column < ItemColumnCount) {
        const std::string_view c = kItemColumns[column].caption;
        return QString::fromUtf8(c.data(), static_cast<qsizetype>(c.size()));
    }
    if (column >= ItemColumnCount && column < DiffColumnCount)
        return QString::fromUtf8(kChangeColumns[column - ItemColumnCount].caption);
    return {};
}

int DiffModel::ColumnWidth(int column) {
    if (column >= 0 && column < ItemColumnCount) return kItemColumns[column].width;
    if (column >= ItemColumnCount && column < DiffColumnCount)
        return kChangeColumns[column - ItemColumnCount].width;
    return 0;
}

QString DiffModel::ChangeText(const DiffRow& row) {
    switch (row.change) {
        case DiffChange::New:
            return QStringLiteral("新上架");
        case DiffChange::Removed:
            return QStringLiteral("已下架");
        case DiffChange::Unread:
            return QStringLiteral("未读到");
        case DiffChange::Changed:
            // A row is changed by its price or its title.
            return PriceMoved(row) ? QStringLiteral("调价") : QStringLiteral("改名");
        case DiffChange::Same:
            break;
    }
    return {};
}

QString DiffModel::SummaryText(const DiffSummary& s) {
    const QLocale grouped(QLocale::English, QLocale::UnitedStates);
    return QStringLiteral(
               "新上架 %1，已下架 %2，调价 %3（涨 %4 / 降 %5），两次间成交 %6%7 件 ¥%8，未读到 %9")
        .arg(s.newItems)
        .arg(s.removedItems)
        .arg(s.priceUp + s.priceDown)
        .arg(s.priceUp)
        .arg(s.priceDown)
        .arg(s.betweenComplete ? QString() : QStringLiteral("≥ "))
        .arg(grouped.toString(static_cast<qlonglong>(s.unitsBetween)))
        .arg(grouped.toString(s.amountBetween, 'f', 2))
        .arg(s.unreadItems);
}

QString DiffModel::FooterText(int column) const {
    if (column < 0 || column >= DiffColumnCount) return {};
    const int shown = static_cast<int>(order_.size());
    if (column < ItemColumnCount) {
        const ItemColumnInfo& info = kItemColumns[column];
        switch (info.footer) {
            case FooterKind::None:
                return {};
            case FooterKind::Label:
                return QString::fromUtf8(kTotalsLabel.data(),
                                         static_cast<qsizetype>(kTotalsLabel.size()));
            case FooterKind::Count:
                // The rows left out of the totals are told where they show without hovering.
                if (rowsLeftOut_ > 0)
                    return QStringLiteral("%1（%2个未读到）").arg(shown).arg(rowsLeftOut_);
                return QString::number(shown);
            case FooterKind::Summary:
                break;
        }
        if (info.type == ColumnValueType::Currency) return CurrencyText(sums_[column]);
        const auto whole = qRound64(sums_[column]);
        if (info.totalsFormat == TotalsFormat::IntegerBlankZero && whole == 0) return {};
        return QString::number(whole);
    }
    switch (column) {
        case dcChange:
            return {};
        case dcPriceOld:
            return CurrencyText(sums_[column]);
        case dcPriceDelta:
            return SignedMoney(sums_[column]);
        case dcSalesDelta:
        case dcStockDelta:
            return SignedWhole(qRound64(sums_[column]));
        case dcBetween:
            return (betweenLowerBound_ ? QStringLiteral("≥") : QString()) +
                   QString::number(qRound64(sums_[column]));
        default:
            return {};
    }
}

QString DiffModel::FooterToolTip(int column) const {
    if (column < 0 || column >= DiffColumnCount) return {};
    if (column == cxTitle && rowsLeftOut_ > 0)
        return QStringLiteral("%1个宝贝有未读到的数值（显示为“%2”），不计入合计")
            .arg(rowsLeftOut_)
            .arg(NotReadMark());
    if (!IsTotalledColumn(column) || notRead_.empty() || notRead_[column] == 0) return {};
    return QStringLiteral("合计不含%1个未读到%2的宝贝")
        .arg(notRead_[column])
        .arg(ColumnCaption(column));
}

QModelIndex DiffModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= DiffColumnCount)
        return {};
    return createIndex(row, column);
}

QModelIndex DiffModel::parent(const QModelIndex&) const {
    return {};
}

int DiffModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int DiffModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : DiffColumnCount;
}

QVariant DiffModel::Display(const DiffRow& row, int node, int column) const {
    if (NotReadIn(row, column)) return NotReadMark();
    const TItem* item = ShownItem(row);
    switch (column) {
        case cxCheck:
            return {};
        case cxIndex:
            return node + 1;
        case cxTitle:
            return titles_[node];
        case cxPrice:
            return item ? CurrencyText(item->Price) : QVariant();
        case cxSellAmount:
            return item ? CurrencyText(item->SellAmount) : QVariant();
        case cxDataTime:
            return item ? StoredTimeText(item->UpdateTime) : QVariant();
        case dcChange:
            return ChangeText(row);
        case dcPriceOld:
            return row.priceOld ? CurrencyText(*row.priceOld) : QVariant();
        case dcPriceDelta: {
            if (!row.priceDelta) return {};
            QString text = SignedMoney(*row.priceDelta);
            if (row.pricePct && !IsZeroMoney(*row.priceDelta))
                text += QStringLiteral(" (%1%)").arg(SignedMoney(*row.pricePct));
            return text;
        }
        case dcSalesDelta:
            return row.sales30dDelta ? SignedWhole(*row.sales30dDelta) : QVariant();
        case dcStockDelta:
            return row.stockDelta ? SignedWhole(*row.stockDelta) : QVariant();
        case dcBetween: {
            if (!row.unitsBetween) return {};
            const bool exact = row.betweenComplete.value_or(true);
            return (exact ? QString() : QStringLiteral("≥")) + QString::number(*row.unitsBetween);
        }
        default:
            if (auto v = NumberOf(row, node, column)) return static_cast<qlonglong>(*v);
            return {};
    }
}

QVariant DiffModel::Foreground(const DiffRow& row, int column) const {
    if (NotReadIn(row, column)) return kNotReadColor;
    if (column == dcChange) {
        switch (row.change) {
            case DiffChange::New:
                return diffcolors::kNew;
            case DiffChange::Removed:
                return diffcolors::kOld;
            case DiffChange::Unread:
                return diffcolors::kUnread;
            default:
                return PriceMoved(row) ? QVariant(SignColor(*row.priceDelta)) : QVariant();
        }
    }
    if (ShowsOlderValues(row)) return diffcolors::kOld;
    const auto signColor = [](auto value) -> QVariant {
        if (!value || *value == 0) return {};
        return SignColor(static_cast<double>(*value));
    };
    switch (column) {
        case cxPrice:
        case dcPriceDelta:
            if (row.priceDelta && IsZeroMoney(*row.priceDelta)) return {};
            return signColor(row.priceDelta);
        case cxSellCount:
        case dcSalesDelta:
            return signColor(row.sales30dDelta);
        case cxallow_quantity:
        case dcStockDelta:
            return signColor(row.stockDelta);
        default:
            return {};
    }
}

QVariant DiffModel::ToolTip(const DiffRow& row, int column) const {
    if (const auto notRead = NotReadIn(row, column)) return NotReadToolTip(*notRead);
    switch (column) {
        case cxTitle: {
            QString tip = QString::fromStdString(row.title);
            if (row.oldTitle && *row.oldTitle != row.title)
                tip += QStringLiteral("\n原名称：") + QString::fromStdString(*row.oldTitle);
            return tip;
        }
        case dcChange:
            if (row.change == DiffChange::Unread)
                return QStringLiteral("两次读取中有一次没有完整读到这个宝贝，不作比较");
            if (row.change == DiffChange::Removed)
                return QStringLiteral("新数据完整读完了店铺列表，其中没有这个宝贝");
            return {};
        case dcBetween: {
            if (!row.unitsBetween) return {};
            QString tip = QStringLiteral("两次读取之间成交 %1 件，成交额 %2")
                              .arg(*row.unitsBetween)
                              .arg(CurrencyText(row.amountBetween.value_or(0)));
            if (!row.betweenComplete.value_or(true))
                tip += QStringLiteral("\n新数据没有读到这段时间的全部成交记录，实际成交不少于此数");
            return tip;
        }
        default:
            return {};
    }
}

const DiffRanks* DiffModel::RanksOf(const DiffRow& row) const {
    const auto found = extras_.ranks.find(row.itemId);
    return found == extras_.ranks.end() ? nullptr : &found->second;
}

const PriceEffectRow* DiffModel::EffectOf(const DiffRow& row) const {
    const auto found = extras_.priceEffects.find(row.itemId);
    return found == extras_.priceEffects.end() ? nullptr : &found->second;
}

std::optional<double> DiffModel::ExtraNumber(const DiffRow& row, int column) const {
    if (column == dcRank) {
        const DiffRanks* ranks = RanksOf(row);
        if (!ranks || !ranks->newer) return std::nullopt;
        return static_cast<double>(*ranks->newer);
    }
    const PriceEffectRow* effect = EffectOf(row);
    if (!effect || !effect->enoughData) return std::nullopt;
    return effect->unitsPct;
}

QVariant DiffModel::ExtraData(const DiffRow& row, int column, int role) const {
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (column == dcRank) {
        const DiffRanks* ranks = RanksOf(row);
        if (!ranks || (!ranks->older && !ranks->newer)) return {};
        const auto rankText = [](const std::optional<std::int64_t>& r) {
            return r ? QString::number(*r) : QStringLiteral("-");
        };
        const std::int64_t moved = ranks->older && ranks->newer ? *ranks->older - *ranks->newer : 0;
        switch (role) {
            case Qt::DisplayRole: {
                if (!ranks->older) return rankText(ranks->newer);
                QString text =
                    rankText(ranks->older) + QStringLiteral(" → ") + rankText(ranks->newer);
                if (moved > 0) text += QStringLiteral(" ↑%1").arg(moved);
                if (moved < 0) text += QStringLiteral(" ↓%1").arg(-moved);
                return text;
            }
            case Qt::ForegroundRole:
                if (moved == 0) return {};
                return moved > 0 ? diffcolors::kUp : diffcolors::kDown;
            case Qt::ToolTipRole:
                return QStringLiteral("按30天销售额的排名：旧数据 %1，新数据 %2")
                    .arg(
                        ranks->older ? QString::number(*ranks->older) : QStringLiteral("没有排名"),
                        ranks->newer ? QString::number(*ranks->newer) : QStringLiteral("没有排名"));
            default:
                return {};
        }
    }
    const PriceEffectRow* effect = EffectOf(row);
    if (!effect) return {};
    const QString change = QStringLiteral("改价 %1 → %2（%3）")
                               .arg(CurrencyText(effect->priceOld), CurrencyText(effect->priceNew),
                                    QString::fromStdString(effect->changedBetween));
    if (!effect->enoughData) {
        switch (role) {
            case Qt::DisplayRole:
                return QStringLiteral("数据不足");
            case Qt::ForegroundRole:
                return kNotReadColor;
            case Qt::ToolTipRole:
                return change + QStringLiteral(
                                    "\n改价前 %1 天、改价后 %2 天有完整的每日销量，每边至少要 2 天")
                                    .arg(effect->daysBefore)
                                    .arg(effect->daysAfter);
            default:
                return {};
        }
    }
    switch (role) {
        case Qt::DisplayRole: {
            QString text = PerDay(effect->unitsPerDayBefore) + QStringLiteral(" → ") +
                           PerDay(effect->unitsPerDayAfter) + QStringLiteral("/天");
            if (effect->unitsPct)
                text += QStringLiteral(" (%1%)").arg(SignedMoney(*effect->unitsPct));
            return text;
        }
        case Qt::ForegroundRole:
            if (!effect->unitsPct || IsZeroMoney(*effect->unitsPct)) return {};
            return SignColor(*effect->unitsPct);
        case Qt::ToolTipRole:
            return change + QStringLiteral("\n改价前 %1 天日均 %2 件，改价后 %3 天日均 %4 件")
                                .arg(effect->daysBefore)
                                .arg(PerDay(effect->unitsPerDayBefore))
                                .arg(effect->daysAfter)
                                .arg(PerDay(effect->unitsPerDayAfter));
        default:
            return {};
    }
}

QVariant DiffModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= DiffColumnCount)
        return {};
    const int node = order_[index.row()];
    const DiffRow& row = diff_.rows[node];
    const int col = index.column();
    if (IsExtraColumn(col)) return ExtraData(row, col, role);
    switch (role) {
        case Qt::DisplayRole:
            return Display(row, node, col);
        case Qt::ForegroundRole:
            return Foreground(row, col);
        case Qt::ToolTipRole:
            return ToolTip(row, col);
        case Qt::TextAlignmentRole:
            if (IsNumberColumn(col) && col != cxIndex)
                return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            if (col == cxIndex || col == dcChange) return QVariant::fromValue(Qt::AlignCenter);
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return {};
    }
}

QVariant DiffModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= DiffColumnCount) return {};
    if (role == Qt::DisplayRole) return ColumnCaption(section);
    if (role == Qt::UserRole && section < ItemColumnCount)
        return QString::fromLatin1(kItemColumnNames[section]);
    return {};
}

Qt::ItemFlags DiffModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void DiffModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= DiffColumnCount) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> nodes;
    nodes.reserve(before.size());
    for (const QModelIndex& i : before) nodes.push_back(order_[i.row()]);
    sortColumn_ = column;
    sortOrder_ = order;
    Arrange();
    std::vector<int> rowOf(diff_.rows.size(), -1);
    for (int row = 0; row < static_cast<int>(order_.size()); ++row) rowOf[order_[row]] = row;
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k)
        after.push_back(index(rowOf[nodes[k]], before[k].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace vekt
