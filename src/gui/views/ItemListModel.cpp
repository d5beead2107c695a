#include "views/ItemListModel.h"

#include <QCollator>
#include <QColor>
#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "views/DateText.h"

namespace vekt {

namespace {

QString CurrencyText(double value) {
    return QStringLiteral("￥") + QString::number(value, 'f', 2);
}

QString NotReadMark() {
    return QString::fromUtf8(kNotReadMark.data(), static_cast<qsizetype>(kNotReadMark.size()));
}

QString ColumnCaption(int column) {
    const std::string_view c = kItemColumns[column].caption;
    return QString::fromUtf8(c.data(), static_cast<qsizetype>(c.size()));
}

// The number a column holds for one item; 0 for the text and tick columns.
double NumberOf(const TItem& item, int column) {
    switch (column) {
        case cxPrice:
            return item.Price;
        case cxSellCount:
            return static_cast<double>(item.SellCount);
        case cxSellAmount:
            return item.SellAmount;
        case cxallow_quantity:
            return static_cast<double>(item.AllowQuantity);
        case cxCommentCount:
            return static_cast<double>(item.CommentCount);
        case cxpv:
            return static_cast<double>(item.PV);
        case cxShareCount:
            return static_cast<double>(item.ShareCount);
        case tlcFavCount:
            return static_cast<double>(item.FavCount);
        case cxDataTime:
            return StoredDateTime(item.UpdateTime);
        default:
            return 0;
    }
}

}  // namespace

ItemListModel::ItemListModel(QObject* parent)
    : QAbstractItemModel(parent), sums_(ItemColumnCount, 0.0), notRead_(ItemColumnCount, 0) {}

void ItemListModel::Fill(std::vector<TItem> items, const ItemDefaults& defaults,
                         const BestSellerList* ranking) {
    beginResetModel();
    items_ = std::move(items);
    titles_.clear();
    titles_.reserve(items_.size());
    for (const TItem& it : items_) titles_.push_back(QString::fromStdString(it.Title));
    checks_.assign(items_.size(), 1);
    defaults_.assign(items_.size(), FigureSet{});
    if (!defaults.empty())
        for (std::size_t node = 0; node < items_.size(); ++node)
            if (auto found = defaults.find(items_[node].ItemID); found != defaults.end())
                defaults_[node] = found->second;
    std::fill(sums_.begin(), sums_.end(), 0.0);
    std::fill(notRead_.begin(), notRead_.end(), 0);
    itemsLeftOut_ = 0;
    for (int node = 0; node < NodeCount(); ++node) {
        bool leftOut = false;
        for (int c = cxPrice; c <= tlcFavCount; ++c) {
            if (IsRead(node, c)) {
                sums_[c] += NumberOf(items_[node], c);
            } else {
                ++notRead_[c];
                leftOut = true;
            }
        }
        if (leftOut) ++itemsLeftOut_;
    }
    ranks_.assign(items_.size(), Ranked{});
    ranked_ = ranking != nullptr;
    top10Share_.reset();
    rankedItems_ = notRanked_ = 0;
    if (ranking) {
        std::unordered_map<std::string_view, const BestSellerRow*> byItem;
        for (const BestSellerRow& row : ranking->rows) byItem.emplace(row.itemId, &row);
        for (std::size_t node = 0; node < items_.size(); ++node) {
            const auto found = byItem.find(items_[node].ItemID);
            if (found == byItem.end()) continue;
            const BestSellerRow& r = *found->second;
            ranks_[node] = {true, r.rank, r.share, r.cumulativeShare, r.salesClass};
        }
        top10Share_ = ranking->top10Share;
        notRanked_ = ranking->itemsNotRanked;
        rankedItems_ = static_cast<std::int64_t>(ranking->rows.size()) - notRanked_;
    }
    SortNodes();
    endResetModel();
    emit FooterChanged();
}

void ItemListModel::Clear() {
    Fill(std::vector<TItem>{});
}

void ItemListModel::SortNodes() {
    const int n = NodeCount();
    order_.resize(n);
    std::iota(order_.begin(), order_.end(), 0);
    const bool desc = sortOrder_ == Qt::DescendingOrder;
    if (sortColumn_ == cxTitle) {
        QCollator collator;
        std::vector<QCollatorSortKey> keys;
        keys.reserve(n);
        for (const QString& t : titles_) keys.push_back(collator.sortKey(t));
        std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
            int c = keys[a].compare(keys[b]);
            return desc ? c > 0 : c < 0;
        });
    } else if (sortColumn_ == cxCheck) {
        std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
            return desc ? checks_[a] > checks_[b] : checks_[a] < checks_[b];
        });
    } else if (sortColumn_ == cxIndex) {
        if (desc) std::reverse(order_.begin(), order_.end());
    } else if (sortColumn_ >= ItemColumnCount && sortColumn_ < ItemListColumnCount) {
        const int col = sortColumn_;
        std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
            const std::optional<double> x = RankNumber(a, col), y = RankNumber(b, col);
            if (!x || !y) return x.has_value() && !y.has_value();  // empty cells last
            return desc ? *x > *y : *x < *y;
        });
    } else if (sortColumn_ > cxIndex && sortColumn_ < ItemColumnCount) {
        const int col = sortColumn_;
        std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
            // Figures not read come last either way.
            const bool readA = IsRead(a, col), readB = IsRead(b, col);
            if (!readA || !readB) return readA && !readB;
            double x = NumberOf(items_[a], col), y = NumberOf(items_[b], col);
            return desc ? x > y : x < y;
        });
    }
    rowOf_.resize(n);
    for (int row = 0; row < n; ++row) rowOf_[order_[row]] = row;
}

void ItemListModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= ItemListColumnCount) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> nodes;
    nodes.reserve(before.size());
    for (const QModelIndex& i : before) nodes.push_back(order_[i.row()]);
    sortColumn_ = column;
    sortOrder_ = order;
    SortNodes();
    QModelIndexList after;
    after.reserve(before.size());
    for (int k = 0; k < before.size(); ++k)
        after.push_back(index(rowOf_[nodes[k]], before[k].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ItemListModel::SetCheckMarks(CheckMode mode) {
    for (char& c : checks_) {
        switch (mode) {
            case CheckMode::CheckAll:
                c = 1;
                break;
            case CheckMode::CheckNone:
                c = 0;
                break;
            case CheckMode::CheckInvert:
                c = c ? 0 : 1;
                break;
        }
    }
    if (!items_.empty())
        emit dataChanged(index(0, cxCheck), index(NodeCount() - 1, cxCheck), {Qt::CheckStateRole});
}

void ItemListModel::SwitchFooterMode() {
    if (FooterText(cxIndex) != QString::fromUtf8(kAveragesLabel.data(), kAveragesLabel.size())) {
        mode_ = FooterMode::Averages;
    } else {
        mode_ = FooterMode::Totals;
        backFromAverages_ = true;
    }
    emit FooterChanged();
}

double ItemListModel::ColumnSum(int column) const {
    return sums_[column];
}

bool ItemListModel::IsRead(int node, int column) const {
    const std::optional<ItemFigure> figure = FigureOfColumn(column);
    return !figure || !defaults_[node].Has(*figure);
}

std::optional<double> ItemListModel::FooterValue(int column) const {
    if (column < 0 || column >= ItemColumnCount) return std::nullopt;
    const ItemColumnInfo& info = kItemColumns[column];
    const double n = static_cast<double>(NodeCount());
    switch (info.footer) {
        case FooterKind::None:
            return std::nullopt;
        case FooterKind::Label:
        case FooterKind::Count:
            return n;
        case FooterKind::Summary: {
            if (mode_ == FooterMode::Totals) return ColumnSum(column);
            const double read = n - notRead_[column];
            if (read <= 0) return std::nullopt;
            return ColumnSum(column) / read;
        }
    }
    return std::nullopt;
}

QString ItemListModel::FooterToolTip(int column) const {
    if (column < 0 || column >= ItemColumnCount) return {};
    const FooterKind kind = kItemColumns[column].footer;
    if (kind == FooterKind::Count && itemsLeftOut_ > 0)
        return QStringLiteral("%1个宝贝有未读到的数值（显示为“%2”），不计入合计和平均值")
            .arg(itemsLeftOut_)
            .arg(NotReadMark());
    if (kind != FooterKind::Summary || notRead_[column] == 0) return {};
    return QStringLiteral("%1不含%2个未读到%3的宝贝")
        .arg(mode_ == FooterMode::Totals ? QStringLiteral("合计") : QStringLiteral("平均值"))
        .arg(notRead_[column])
        .arg(ColumnCaption(column));
}

QString ItemListModel::FooterText(int column) const {
    if (column < 0 || column >= ItemColumnCount) return {};
    const ItemColumnInfo& info = kItemColumns[column];
    switch (info.footer) {
        case FooterKind::None:
            return {};
        case FooterKind::Label: {
            std::string_view label = mode_ == FooterMode::Totals ? kTotalsLabel : kAveragesLabel;
            return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
        }
        case FooterKind::Count:
            // The items left out of the sums are told where they show without hovering.
            if (itemsLeftOut_ > 0)
                return QStringLiteral("%1（%2个未读到）").arg(NodeCount()).arg(itemsLeftOut_);
            return QString::number(NodeCount());
        case FooterKind::Summary:
            break;
    }
    std::optional<double> v = FooterValue(column);
    if (!v) return {};
    if (info.type == ColumnValueType::Currency) return CurrencyText(*v);
    if (mode_ == FooterMode::Averages) return QString::number(*v, 'f', 2);
    if (info.totalsFormat == TotalsFormat::IntegerBlankZero && !backFromAverages_ &&
        qRound64(*v) == 0)
        return {};
    return QString::number(qRound64(*v));
}

QModelIndex ItemListModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || row >= NodeCount() || column < 0 ||
        column >= ItemListColumnCount)
        return {};
    return createIndex(row, column);
}

QModelIndex ItemListModel::parent(const QModelIndex&) const {
    return {};
}

int ItemListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : NodeCount();
}

int ItemListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ItemListColumnCount;
}

std::optional<double> ItemListModel::RankNumber(int node, int column) const {
    const Ranked& r = ranks_[node];
    switch (column) {
        case cxShare:
            return r.share;
        case cxCumulativeShare:
            return r.cumulativeShare;
        case cxSalesClass:
            if (!r.salesClass) return std::nullopt;
            return static_cast<double>(static_cast<int>(*r.salesClass));
        default:
            return std::nullopt;
    }
}

QVariant ItemListModel::RankData(int node, int column, int role) const {
    const Ranked& r = ranks_[node];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue((column == cxSalesClass ? Qt::AlignHCenter : Qt::AlignRight) |
                                   Qt::AlignVCenter);
    if (!ranked_ || !r.listed) return {};
    // Sales not read: the item is not ranked, as the list marks figures not read.
    if (!r.rank) {
        if (role == Qt::DisplayRole) return NotReadMark();
        if (role == Qt::ToolTipRole) return QStringLiteral("销量或销售额未读到，不参与排名");
        if (role == Qt::ForegroundRole) return QColor(0x90, 0x90, 0x90);
        return {};
    }
    const std::optional<double> value = RankNumber(node, column);
    if (!value) {
        if (role == Qt::DisplayRole) return QStringLiteral("-");
        if (role == Qt::ToolTipRole) return QStringLiteral("全店30天销售额为0，无法计算占比");
        if (role == Qt::ForegroundRole) return QColor(0x90, 0x90, 0x90);
        return {};
    }
    if (role == Qt::DisplayRole) {
        if (column == cxSalesClass) return QString::fromLatin1(SalesClassName(*r.salesClass));
        return QString::number(*value, 'f', 2) + QLatin1Char('%');
    }
    if (role == Qt::ToolTipRole)
        return QStringLiteral(
                   "按30天销售额排第 %1 名；A类：累计占比70%以内，B类：90%以内，C类：其余")
            .arg(*r.rank);
    if (role == Qt::ForegroundRole && column == cxSalesClass && *r.salesClass == SalesClass::A)
        return QColor(0xC0, 0x00, 0x00);
    return {};
}

QString ItemListModel::Top10Text() const {
    const QString figure = top10Share_ ? QString::number(*top10Share_, 'f', 1) + QLatin1Char('%')
                                       : QStringLiteral("-");
    return QStringLiteral("前10%宝贝占销售额 ") + figure;
}

QString ItemListModel::Top10ToolTip() const {
    if (!ranked_) return QStringLiteral("没有这次读取的排名");
    if (!top10Share_) {
        if (rankedItems_ == 0) return QStringLiteral("没有读到销售额的宝贝，无法计算");
        return QStringLiteral("全店30天销售额为0，无法计算");
    }
    QString tip =
        QStringLiteral("按30天销售额排名前10%的宝贝占全店销售额的比例（%1个宝贝参与排名）")
            .arg(rankedItems_);
    if (notRanked_ > 0)
        tip += QStringLiteral("\n%1个宝贝销量或销售额未读到，不参与排名").arg(notRanked_);
    return tip;
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= NodeCount()) return {};
    const int node = order_[index.row()];
    const TItem& it = items_[node];
    const int col = index.column();
    if (col >= ItemColumnCount) return RankData(node, col, role);
    if (role == Qt::CheckStateRole) {
        if (col != cxCheck) return {};
        return checks_[node] ? Qt::Checked : Qt::Unchecked;
    }
    if (role == Qt::TextAlignmentRole) {
        ColumnValueType t = kItemColumns[col].type;
        if (t == ColumnValueType::Integer || t == ColumnValueType::Currency)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (role == Qt::ToolTipRole && col == cxTitle) return titles_[node];
    if (!IsRead(node, col)) {
        if (role == Qt::DisplayRole) return NotReadMark();
        if (role == Qt::ToolTipRole)
            return QString::fromStdString(NotReadText(*FigureOfColumn(col)));
        if (role == Qt::ForegroundRole) return QColor(0x90, 0x90, 0x90);
        return {};
    }
    if (role != Qt::DisplayRole) return {};
    switch (col) {
        case cxCheck:
            return {};
        case cxIndex:
            return node + 1;
        case cxTitle:
            return titles_[node];
        case cxPrice:
            return CurrencyText(it.Price);
        case cxSellAmount:
            return CurrencyText(it.SellAmount);
        case cxDataTime:
            return DateTimeText(StoredDateTime(it.UpdateTime));
        default:
            return static_cast<int>(NumberOf(it, col));
    }
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ItemListColumnCount) return {};
    if (role == Qt::DisplayRole && section >= ItemColumnCount) {
        static const QString captions[] = {QStringLiteral("占比"), QStringLiteral("累计占比"),
                                           QStringLiteral("分类")};
        return captions[section - ItemColumnCount];
    }
    if (role == Qt::ToolTipRole && section >= ItemColumnCount)
        return QStringLiteral(
            "按这次读取全店的30天销售额：A类累计占比70%以内，B类90%以内，C类其余");
    if (role == Qt::DisplayRole) {
        std::string_view c = kItemColumns[section].caption;
        return QString::fromUtf8(c.data(), static_cast<qsizetype>(c.size()));
    }
    return {};
}

Qt::ItemFlags ItemListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Not editable and not user-checkable: the ticks change only through the selection buttons.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace vekt
