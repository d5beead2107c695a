#include "watch/WatchListModel.h"

#include <QBrush>
#include <QColor>

#include "watch/WatchTexts.h"

namespace vekt {

QString WatchListModel::AddressLabel(const std::string& shopUrl) {
    // "http://" in every row tells no shop from another and takes the room
    // of the part that does: the shop's host comes first.
    QString label = QString::fromStdString(shopUrl).trimmed();
    for (const QString& scheme : {QStringLiteral("https://"), QStringLiteral("http://")})
        if (label.startsWith(scheme, Qt::CaseInsensitive)) {
            label.remove(0, scheme.size());
            break;
        }
    if (label.endsWith(QLatin1Char('/'))) label.chop(1);
    return label;
}

void WatchListModel::SetEntries(std::vector<WatchEntry> entries,
                                const std::unordered_map<std::string, RunRecord>& lastRuns) {
    beginResetModel();
    entries_ = std::move(entries);
    lastCounts_.assign(entries_.size(), RunCounts{});
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (auto found = lastRuns.find(entries_[i].lastSid); found != lastRuns.end())
            lastCounts_[i] = found->second.counts;
    endResetModel();
}

const WatchEntry* WatchListModel::EntryAt(int row) const {
    if (row < 0 || row >= static_cast<int>(entries_.size())) return nullptr;
    return &entries_[static_cast<std::size_t>(row)];
}

int WatchListModel::RowOf(std::int64_t id) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].id == id) return static_cast<int>(i);
    return -1;
}

void WatchListModel::SetRunning(std::int64_t id) {
    if (running_ == id) return;
    const int before = RowOf(running_);
    running_ = id;
    for (int row : {before, RowOf(id)})
        if (row >= 0) emit dataChanged(index(row, LastState), index(row, LastState));
}

int WatchListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int WatchListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant WatchListModel::data(const QModelIndex& index, int role) const {
    const WatchEntry* e = index.isValid() ? EntryAt(index.row()) : nullptr;
    if (!e) return {};
    if (role == Qt::ForegroundRole) {
        if (!e->enabled) return QBrush(QColor(0x80, 0x80, 0x80));
        if (index.column() == LastState && e->failures > 0) return QBrush(QColor(0xc0, 0x00, 0x00));
        return {};
    }
    if (role == Qt::ToolTipRole && index.column() == LastState && e->failures > 0)
        return QStringLiteral("连续 %1 次未能读完").arg(e->failures);
    // The list shows the address cut to fit; the tooltip holds all of it.
    if (role == Qt::ToolTipRole && index.column() == Address)
        return QString::fromStdString(e->shopUrl);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case Id:
            return QString::number(e->id);
        case Seller:
            return QString::fromStdString(e->seller);
        case Address:
            return AddressLabel(e->shopUrl);
        case Schedule:
            return ScheduleLabel(e->schedule);
        case LastRun:
            return StampLabel(e->lastRunAt);
        case LastState:
            if (e->id == running_) return QStringLiteral("正在读取");
            return e->lastRunAt.empty()
                       ? QStringLiteral("未运行")
                       : RunStateLabel(e->lastStatus,
                                       lastCounts_[static_cast<std::size_t>(index.row())]);
        case NextRun:
            return e->enabled ? StampLabel(e->nextRunAt) : QString();
        case Enabled:
            return e->enabled ? QStringLiteral("启用") : QStringLiteral("停用");
        case Group:
            return QString::fromStdString(e->groupName);
        default:
            return {};
    }
}

QVariant WatchListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char16_t* const kTitles[ColumnCount] = {u"编号",     u"掌柜",     u"店铺地址",
                                                         u"计划",     u"上次运行", u"状态",
                                                         u"下次运行", u"启用",     u"分组"};
    if (section < 0 || section >= ColumnCount) return {};
    return QString::fromUtf16(kTitles[section]);
}

}  // namespace vekt
