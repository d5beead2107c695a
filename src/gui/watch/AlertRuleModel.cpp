#include "watch/AlertRuleModel.h"

#include <QBrush>
#include <QColor>

#include "watch/AlertRules.h"
#include "watch/WatchTexts.h"

namespace vekt {

void AlertRuleModel::SetRules(std::vector<AlertRuleRow> rules,
                              const std::function<QString(std::int64_t)>& shopName) {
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
            return ThresholdLabel(*kind, r->threshold);
        }
        case Shop:
            return shops_[static_cast<std::size_t>(index.row())];
        case Enabled:
            return r->enabled ? QStringLiteral("启用") : QStringLiteral("停用");
        case Item:
            return r->itemId.empty() ? QStringLiteral("所有宝贝")
                                     : QString::fromStdString(r->itemId);
        case Group:
            return r->groupName.empty() ? QStringLiteral("所有分组")
                                        : QString::fromStdString(r->groupName);
        case Channel:
            return r->channel.empty() ? QStringLiteral("所有通道")
                                      : QString::fromStdString(r->channel);
        case MinChange:
            return r->minChange > 0 ? QStringLiteral("%1 元").arg(r->minChange, 0, 'f', 2)
                                    : QString();
        case MinBase:
            return r->minBase ? QString::number(*r->minBase, 'g', 8) : QString();
        case Cooldown:
            return r->cooldownHours > 0
                       ? QStringLiteral("%1 小时").arg(QString::number(r->cooldownHours, 'g', 6))
                       : QString();
        default:
            return {};
    }
}

QVariant AlertRuleModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char16_t* const kTitles[ColumnCount] = {u"编号",     u"类型",     u"阈值", u"店铺",
                                                         u"启用",     u"宝贝ID",   u"分组", u"通道",
                                                         u"最小变动", u"最小基数", u"冷却"};
    if (section < 0 || section >= ColumnCount) return {};
    return QString::fromUtf16(kTitles[section]);
}

}  // namespace vekt
