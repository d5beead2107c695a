#include "watch/AlertLogModel.h"

#include <QBrush>
#include <QColor>
#include <algorithm>

#include "watch/WatchTexts.h"

namespace vekt {

void AlertLogModel::SetAlerts(std::vector<AlertLogRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    // The store gives them oldest first; the newest matter most. Rows of one
    // time keep the order of their run, latest ID first.
    std::stable_sort(rows_.begin(), rows_.end(), [](const AlertLogRow& a, const AlertLogRow& b) {
        return a.time != b.time ? a.time > b.time : a.id > b.id;
    });
    endResetModel();
}

const AlertLogRow* AlertLogModel::AlertAt(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
    return &rows_[static_cast<std::size_t>(row)];
}

int AlertLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int AlertLogModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AlertLogModel::data(const QModelIndex& index, int role) const {
    const AlertLogRow* a = index.isValid() ? AlertAt(index.row()) : nullptr;
    if (!a) return {};
    if (role == Qt::ForegroundRole && index.column() == Kind) {
        // Red for up, green for down, as prices are read here.
        if (a->kind == "price_rise" || a->kind == "sales_jump") return QBrush(QColor(0xc0, 0, 0));
        if (a->kind == "price_drop") return QBrush(QColor(0, 0x80, 0));
        return {};
    }
    if (role == Qt::ToolTipRole && index.column() == Text) return QString::fromStdString(a->text);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case Time:
            return StampLabel(a->time);
        case Seller:
            return QString::fromStdString(a->seller);
        case ItemId:
            return QString::fromStdString(a->itemId);
        case Kind:
            return AlertKindLabel(a->kind);
        case Old:
            return QString::fromStdString(a->oldValue);
        case New:
            return QString::fromStdString(a->newValue);
        case Text:
            return QString::fromStdString(a->text);
        default:
            return {};
    }
}

QVariant AlertLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char16_t* const kTitles[ColumnCount] = {u"时间", u"掌柜", u"宝贝ID", u"类型",
                                                         u"原值", u"新值", u"内容"};
    if (section < 0 || section >= ColumnCount) return {};
    return QString::fromUtf16(kTitles[section]);
}

}  // namespace vekt
