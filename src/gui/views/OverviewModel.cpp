/*
 * Turns an Overview into a flat, sortable table for a view, along with the texts of the totals row
 * below it. Two numberings matter: a node is a position in overview_.rows and, in parallel, in the
 * rows and peopleTexts of table_, while a display row is a position in order_, which maps it to a
 * node. Sorting rewrites order_ and leaves the data where it is. The public methods take display
 * rows and translate them once; the private helpers take nodes. Numbers are read from table_, most
 * texts from overview_, and kField leads from a column to its field in table_.
 */
#include "views/OverviewModel.h"

#include <QCollator>
#include <QColor>
#include <QLocale>
#include <algorithm>
#include <array>
#include <cmath>

#include "report/AnalysisTables.h"
#include "views/DiffModel.h"

namespace vekt {

namespace {

// Each column's field in OverviewTable (vekt-report overview's order).
constexpr std::array<int, OverviewColumnCount> kField{0,  1,  3,  4,  5,  7,  8,  9,  10, 11,
                                                      12, 13, 14, 15, 16, 17, 18, 19, 20};

// How a column's value is read, formatted, sorted and aligned; KindOf() is the one place that
// assigns it.
enum class CellKind { Text, Count, SignedCount, Money, SignedMoney, Percent };

// A column not listed here counts as a plain whole number, so a new text, money or percent column
// has to be added to the switch.
CellKind KindOf(int column) {
    switch (column) {
        case ovSeller:
        case ovGroup:
        case ovLastAdded:
        case ovStatus:
        case ovPrevAdded:
            return CellKind::Text;
        case ovSales30dDelta:
            return CellKind::SignedCount;
        case ovRevenue30d:
        case ovAmountBetween:
            return CellKind::Money;
        case ovRevenue30dDelta:
            return CellKind::SignedMoney;
        case ovTop10Share:
            return CellKind::Percent;
        default:
            return CellKind::Count;
    }
}

// The columns that compare the last snapshot with the one before it.
bool IsChangeColumn(int column) {
    switch (column) {
        case ovPrevAdded:
        case ovNewItems:
        case ovRemovedItems:
        case ovPriceUp:
        case ovPriceDown:
        case ovSoldOut:
        case ovSales30dDelta:
        case ovRevenue30dDelta:
        case ovUnitsBetween:
        case ovAmountBetween:
            return true;
        default:
            return false;
    }
}

// A fixed locale keeps the figures the same on every system: 1234567 reads "1,234,567" whatever
// the user's regional settings are. The object is built on first use and shared afterwards.
const QLocale& Grouped() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

QString MoneyText(double value) {
    return QStringLiteral("¥") + Grouped().toString(value, 'f', 2);
}

// Rounds to the nearest whole number before the conversion, which would otherwise cut the fraction
// off.
QString WholeText(double value) {
    return Grouped().toString(static_cast<qlonglong>(qRound64(value)));
}

// Negative counts get their minus from the locale, so only the plus is added by hand: 12 gives
// "+12", -3 gives "-3" and 0 gives "0" without a sign. Percent expects a value already on the 0 to
// 100 scale, so 37.5 gives "37.5%".
QString FigureText(CellKind kind, double value) {
    switch (kind) {
        case CellKind::Count:
            return WholeText(value);
        case CellKind::SignedCount:
            return (value > 0 ? QStringLiteral("+") : QString()) + WholeText(value);
        case CellKind::Money:
            return MoneyText(value);
        case CellKind::SignedMoney:
            // "+¥25.00", "-¥10.00": the sign before the currency, as people write it.
            return (value > 0   ? QStringLiteral("+")
                    : value < 0 ? QStringLiteral("-")
                                : QString()) +
                   MoneyText(std::abs(value));
        case CellKind::Percent:
            return QString::number(value, 'f', 1) + QLatin1Char('%');
        case CellKind::Text:
            break;
    }
    return {};
}

// A stored time text without its seconds: "2024-05-03 09:00".
QString ShortTime(const std::optional<std::string>& stored) {
    // A missing time becomes an empty text, which Display() later turns into the empty mark. A
    // text shorter than 16 bytes is kept whole.
    if (!stored) return {};
    return QString::fromStdString(stored->substr(0, std::min<std::size_t>(stored->size(), 16)));
}

QString Utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Foreground() and ToolTip() recognise an empty cell by comparing its displayed text with this
// mark, so a placeholder written any other way would lose its grey colour and its reason.
const QString kEmptyMark = QStringLiteral("-");

}  // namespace

// Building the table from the empty overview gives Table() its form before the first
// SetOverview().
OverviewModel::OverviewModel(QObject* parent) : QAbstractItemModel(parent) {
    table_ = OverviewTable(overview_);
}

// The order of the steps matters: table_ is built from the new overview_, and Arrange() reads
// both. All of it happens inside the reset, so no view sees old rows with new data. FooterChanged
// comes last, when the new totals can already be read.
void OverviewModel::SetOverview(Overview overview) {
    beginResetModel();
    overview_ = std::move(overview);
    table_ = OverviewTable(overview_);
    Arrange();
    endResetModel();
    emit FooterChanged();
}

bool OverviewModel::RunNotClean(const OverviewRow& row) {
    // A row without a status is not counted as unclean for that alone, and an unknown number of
    // unread items counts as 0 here.
    return (row.status && *row.status != RunStatus::Complete) || row.itemsNotRead.value_or(0) > 0;
}

QString OverviewModel::ColumnCaption(int column) {
    // Captions do not depend on the rows, so one table made from an empty overview serves every
    // call, and no model instance is needed.
    static const ReportTable empty = OverviewTable(Overview{});
    if (column < 0 || column >= OverviewColumnCount) return {};
    return Utf8(empty.fields[kField[column]].label);
}

std::optional<double> OverviewModel::NumberOf(int node, int column) const {
    if (KindOf(column) == CellKind::Text) return std::nullopt;
    // kField skips the two snapshot ID fields, so column and field numbers drift apart:
    // ovLastAdded is column 2 but field 3, ovItems is column 6 but field 8. A cell holding neither
    // an integer nor a double counts as having no number.
    const ReportCell& cell = table_.rows[node][kField[column]];
    if (const auto* whole = std::get_if<std::int64_t>(&cell)) return static_cast<double>(*whole);
    if (const auto* number = std::get_if<double>(&cell)) return *number;
    return std::nullopt;
}

QString OverviewModel::TextOf(int node, int column) const {
    const OverviewRow& r = overview_.rows[node];
    switch (column) {
        case ovSeller:
            return Utf8(r.seller);
        case ovGroup:
            return Utf8(r.group);
        case ovLastAdded:
            return ShortTime(r.lastAdded);
        case ovStatus:
            // The state words are taken from the table rather than built here, so the list and the
            // report cannot differ.
            return Utf8(table_.peopleTexts[node][kField[ovStatus]]);
        case ovPrevAdded:
            return ShortTime(r.prevAdded);
        default:
            return {};
    }
}

// Takes a display row, unlike NumberOf(), and answers a row or column out of range with no value.
std::optional<double> OverviewModel::NumberAt(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= OverviewColumnCount) return {};
    return NumberOf(order_[row], column);
}

// There is no range check here: the row must lie between 0 and rowCount() - 1.
QString OverviewModel::StateText(int row) const {
    return TextOf(order_[row], ovStatus);
}

// Rebuilds order_ from the current sort column and direction. It sends no signals, so the caller
// has to wrap it in a model reset or a layout change.
void OverviewModel::Arrange() {
    const int n = static_cast<int>(overview_.rows.size());
    order_.resize(n);
    // Starting from the original order each time, together with the stable sort, leaves equal rows
    // in the order of the overview and not in that of the previous sort.
    for (int i = 0; i < n; ++i) order_[i] = i;
    const bool desc = sortOrder_ == Qt::DescendingOrder;
    const int col = sortColumn_;
    if (KindOf(col) == CellKind::Text) {
        QCollator collator;
        std::vector<QString> texts(n);
        std::vector<QCollatorSortKey> keys;
        keys.reserve(n);
        // Keys are made once per row instead of at every comparison, and are pushed in node order
        // so that keys[node] belongs to that node.
        for (int node = 0; node < n; ++node) {
            texts[node] = TextOf(node, col);
            keys.push_back(collator.sortKey(texts[node]));
        }
        std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
            const bool emptyA = texts[a].isEmpty(), emptyB = texts[b].isEmpty();
            // Decided before the direction is looked at, which keeps empty cells at the end both
            // ways. Two empty cells compare as equal, as a strict ordering requires.
            if (emptyA || emptyB) return !emptyA && emptyB;  // empty cells last
            const int c = keys[a].compare(keys[b]);
            return desc ? c > 0 : c < 0;
        });
        return;
    }
    std::vector<std::optional<double>> keys(n);
    for (int node = 0; node < n; ++node) keys[node] = NumberOf(node, col);
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
        const auto& x = keys[a];
        const auto& y = keys[b];
        // Example: the values 5, none, 9 of nodes 0, 1, 2 give the order 2, 0, 1 when descending
        // and 0, 2, 1 when ascending.
        if (!x || !y) return x.has_value() && !y.has_value();  // empty cells last
        return desc ? *x > *y : *x < *y;
    });
}

QString OverviewModel::Display(int node, int column) const {
    if (KindOf(column) == CellKind::Text) {
        QString text = TextOf(node, column);
        // A seller without a previous snapshot, or without a state, says so.
        if (text.isEmpty() && column != ovGroup) return kEmptyMark;
        return text;
    }
    const std::optional<double> value = NumberOf(node, column);
    if (!value) return kEmptyMark;
    const OverviewRow& r = overview_.rows[node];
    QString text = FigureText(KindOf(column), *value);
    // The mark needs a known "not complete": when betweenComplete has no value, the number stands
    // plain. With it false, 1200 shows as "≥1,200".
    if (column == ovUnitsBetween && r.betweenComplete && !*r.betweenComplete)
        text.prepend(QStringLiteral("≥"));
    return text;
}

QVariant OverviewModel::Foreground(int node, int column) const {
    const OverviewRow& r = overview_.rows[node];
    // Checked ahead of the column rules, so an empty cell is grey in every column; the value_or(0)
    // defaults below are then just a fallback.
    if (Display(node, column) == kEmptyMark) return diffcolors::kOld;
    // Zero gives an invalid QVariant, which leaves the view's normal text colour in place.
    const auto sign = [](double value) -> QVariant {
        if (value > 0) return diffcolors::kUp;
        if (value < 0) return diffcolors::kDown;
        return {};
    };
    switch (column) {
        case ovStatus:
            // A run whose status is Complete is still coloured here when it left items unread.
            return RunNotClean(r) ? QVariant(diffcolors::kUp) : QVariant();
        case ovItemsNotRead:
            return r.itemsNotRead.value_or(0) > 0 ? QVariant(diffcolors::kUp) : QVariant();
        case ovPriceUp:
            return r.priceUp.value_or(0) > 0 ? QVariant(diffcolors::kUp) : QVariant();
        case ovPriceDown:
            return r.priceDown.value_or(0) > 0 ? QVariant(diffcolors::kDown) : QVariant();
        case ovNewItems:
            return r.newItems.value_or(0) > 0 ? QVariant(diffcolors::kNew) : QVariant();
        case ovSales30dDelta:
            return sign(static_cast<double>(r.sales30dDelta.value_or(0)));
        case ovRevenue30dDelta:
            return sign(r.revenue30dDelta.value_or(0));
        case ovSales30d:
        case ovRevenue30d:
            // Totals that leave items out are marked as the item lists mark them.
            return r.itemsLeftOut > 0 ? QVariant(diffcolors::kUnread) : QVariant();
        default:
            return {};
    }
}

QString OverviewModel::ToolTip(int node, int column) const {
    const OverviewRow& r = overview_.rows[node];
    const bool empty = Display(node, column) == kEmptyMark;
    // The reasons go from the specific to the general. The status and unread columns describe the
    // last run, so they are answered before the missing complete snapshot, which would explain any
    // other gap. A missing previous snapshot matters only to the change columns.
    if (empty) {
        if (column == ovStatus) return QStringLiteral("这个快照没有读取记录（旧版本读取的数据）");
        if (column == ovItemsNotRead)
            return QStringLiteral("没有读取记录，不知道有没有未读到的宝贝");
        if (!r.lastSid) return QStringLiteral("这个卖家还没有完整读取过的快照");
        if (IsChangeColumn(column) && !r.prevSid)
            return QStringLiteral("只有一次完整读取，没有上一次的数据可比");
        if (column == ovTop10Share) return QStringLiteral("销售额为 0 或未读到，无法计算");
        return QStringLiteral("未读到");
    }
    switch (column) {
        case ovSeller:
            // The three-argument arg() fills all markers in one pass, so a seller name that itself
            // contains "%2" stays as it is; chained calls would replace that part.
            return QStringLiteral("%1\n最新快照：%2\n上次快照：%3\n双击打开两次读取的对比")
                .arg(Utf8(r.seller), Utf8(r.lastSid.value_or("-")), Utf8(r.prevSid.value_or("-")));
        case ovStatus: {
            QString tip = TextOf(node, column);
            // The state words may already contain the note, and then it is not repeated.
            if (!r.statusNote.empty() && tip.indexOf(Utf8(r.statusNote)) < 0)
                tip += QStringLiteral("\n") + Utf8(r.statusNote);
            if (r.status && *r.status != RunStatus::Complete)
                tip += QStringLiteral("\n数字来自之前最后一次完整读取（%1）")
                           .arg(ShortTime(r.lastAdded));
            return tip;
        }
        case ovItemsNotRead:
            return QStringLiteral("最近一次读取中读取失败或被拦截的宝贝");
        case ovSales30d:
        case ovRevenue30d:
            if (r.itemsLeftOut > 0)
                return QStringLiteral("%1个宝贝的销量或销售额未读到，未计入").arg(r.itemsLeftOut);
            return {};
        case ovUnitsBetween:
        case ovAmountBetween:
            if (r.betweenComplete && !*r.betweenComplete)
                return QStringLiteral("新数据没有读到这段时间的全部成交记录，实际成交不少于此数");
            return {};
        case ovTop10Share:
            return QStringLiteral("按30天销售额排名前10%的宝贝占全店销售额的比例");
        default:
            return {};
    }
}

// Formats the totals that came with the overview and adds nothing up itself, so sorting has no
// effect on it. Columns without a meaningful sum, such as the group, the times and the top-10%
// share, give an empty text.
QString OverviewModel::FooterText(int column) const {
    const OverviewTotals& t = overview_.totals;
    switch (column) {
        case ovSeller:
            return QStringLiteral("合计（%1家）").arg(t.sellers);
        case ovStatus:
            return t.sellersNotClean > 0 ? QStringLiteral("%1家不完整").arg(t.sellersNotClean)
                                         : QString();
        case ovItemsNotRead:
            return WholeText(static_cast<double>(t.itemsNotRead));
        case ovItems:
            return WholeText(static_cast<double>(t.items));
        case ovNewItems:
            return WholeText(static_cast<double>(t.newItems));
        case ovRemovedItems:
            return WholeText(static_cast<double>(t.removedItems));
        case ovPriceUp:
            return WholeText(static_cast<double>(t.priceUp));
        case ovPriceDown:
            return WholeText(static_cast<double>(t.priceDown));
        case ovSoldOut:
            return WholeText(static_cast<double>(t.soldOut));
        case ovSales30d:
            return FigureText(CellKind::Count, static_cast<double>(t.sales30d));
        case ovSales30dDelta:
            return FigureText(CellKind::SignedCount, static_cast<double>(t.sales30dDelta));
        case ovRevenue30d:
            return FigureText(CellKind::Money, t.revenue30d);
        case ovRevenue30dDelta:
            return FigureText(CellKind::SignedMoney, t.revenue30dDelta);
        case ovUnitsBetween:
            return WholeText(static_cast<double>(t.unitsBetween));
        case ovAmountBetween:
            return FigureText(CellKind::Money, t.amountBetween);
        default:
            return {};
    }
}

QString OverviewModel::FooterToolTip(int column) const {
    const OverviewTotals& t = overview_.totals;
    if (column == ovStatus && t.sellersNotClean > 0)
        return QStringLiteral("%1家卖家最近一次读取没有完整读完或有宝贝未读到")
            .arg(t.sellersNotClean);
    // A cell without a total needs no explanation. This also covers the status column when no
    // seller is unclean, since its footer text is empty then.
    if (FooterText(column).isEmpty() || column == ovSeller) return {};
    QStringList missing;
    if (t.sellersWithoutComplete > 0)
        missing << QStringLiteral("%1家没有完整快照的卖家").arg(t.sellersWithoutComplete);
    // Sellers without a previous snapshot are missing from the comparisons only. With 2 sellers
    // lacking a complete snapshot and 1 lacking a previous one, the price columns name both
    // groups, while the item count names just the first.
    if (IsChangeColumn(column) && t.sellersWithoutPrev > 0)
        missing << QStringLiteral("%1家只有一次读取的卖家").arg(t.sellersWithoutPrev);
    if (missing.isEmpty()) return {};
    return QStringLiteral("合计不含") + missing.join(QStringLiteral("和"));
}

QModelIndex OverviewModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 ||
        column >= OverviewColumnCount)
        return {};
    // The index carries no pointer: its row is looked up in order_ whenever data is asked for.
    return createIndex(row, column);
}

QModelIndex OverviewModel::parent(const QModelIndex&) const {
    return {};
}

int OverviewModel::rowCount(const QModelIndex& parent) const {
    // Rows exist at the top level only; returning 0 for a valid parent is what makes the tree
    // flat.
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int OverviewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : OverviewColumnCount;
}

QVariant OverviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const int node = order_[index.row()];
    const int col = index.column();
    switch (role) {
        case Qt::DisplayRole:
            return Display(node, col);
        case Qt::ForegroundRole:
            return Foreground(node, col);
        case Qt::ToolTipRole: {
            const QString tip = ToolTip(node, col);
            // An empty text is passed on as an invalid QVariant, meaning no tooltip.
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        case Qt::TextAlignmentRole:
            if (KindOf(col) == CellKind::Text)
                return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return {};
    }
}

QVariant OverviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= OverviewColumnCount) return {};
    if (role == Qt::DisplayRole) return ColumnCaption(section);
    return {};
}

Qt::ItemFlags OverviewModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// Reorders the rows without a reset, so that the selection and the current row stay with their
// seller. A column out of range, such as -1 for no sorting, leaves the present order alone.
void OverviewModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= OverviewColumnCount) return;
    // Must come before persistentIndexList() is read, because views and proxies may create
    // persistent indexes in answer to this signal.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> nodes;
    nodes.reserve(before.size());
    // The nodes have to be noted while order_ still holds the old arrangement.
    for (const QModelIndex& i : before) nodes.push_back(order_[i.row()]);
    sortColumn_ = column;
    sortOrder_ = order;
    Arrange();
    // The inverse of order_: with order_ = {2, 0, 1}, rowOf is {1, 2, 0}, so an index that pointed
    // at node 0 moves to row 1.
    std::vector<int> rowOf(order_.size());
    for (int row = 0; row < static_cast<int>(order_.size()); ++row) rowOf[order_[row]] = row;
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k)
        after.push_back(index(rowOf[nodes[k]], before[k].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace vekt
