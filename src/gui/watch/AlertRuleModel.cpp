#include "watch/AlertRuleModel.h"

#include <QBrush>
#include <QColor>

#include "watch/AlertRules.h"
#include "watch/WatchTexts.h"

namespace vekt {

void AlertRuleModel::SetRules(std::vector<AlertRuleRow> rules,
                              std::function<QString(std::int64_t)> shopName) {
    beginResetModel();
    rules_ = std::move(rules);
    shops_.clear();
    for (const AlertRuleRow& rule : rules_)
        shops_.push_back(rule.watchId ? shopName(*rule.watchId) : QStringLiteral("所有店铺"));
    endResetModel();
}

const AlertRuleRow* AlertRuleModel::RuleAt(int row) const {
    if (row < 0 || row >= static_cast<int>(rules_.size())) return nullptr;
    return &rules_[static_cast<std::size_t>(row)];
}

int AlertRuleModel::RowOf(std::int64_t id) const {
    for (std::size_t i = 0; i < rules_.size(); ++i)
        if (rules_[i].id == id) return static_cast<int>(i);
    return -1;
}

int AlertRuleModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rules_.size());
}

int AlertRuleModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AlertRuleModel::data(const QModelIndex& index, int role) const {
    const AlertRuleRow* r = index.isValid() ? RuleAt(index.row()) : nullptr;
    if (!r) return {};
    if (role == Qt::ForegroundRole)
        return r->enabled ? QVariant() : QVariant(QBrush(QColor(0x80, 0x80, 0x80)));
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case Id:
            return QString::number(r->id);
        case Kind:
            return AlertKindLabel(r->kind);
        case Threshold: {
            const auto kind = ParseAlertKind(r->kind);
            if (!kind || !KindTakesThreshold(*kind)) return QString();
            return QString::number(r->threshold, 'g', 6) + QLatin1Char('%');
        }
        case Shop:
            return shops_[static_cast<std::size_t>(index.row())];
        case Enabled:
            return r->enabled ? QStringLiteral("启用") : QStringLiteral("停用");
        default:
            return {};
    }
}

QVariant AlertRuleModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char16_t* const kTitles[ColumnCount] = {u"编号", u"类型", u"阈值", u"店铺",
                                                         u"启用"};
    if (section < 0 || section >= ColumnCount) return {};
    return QString::fromUtf16(kTitles[section]);
}

}  // namespace vekt
