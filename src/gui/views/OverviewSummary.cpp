#include "views/OverviewSummary.h"

#include <QLocale>
#include <QStringList>

#include "views/OverviewModel.h"

namespace vekt {

namespace {

QString Money(double value) {
    static const QLocale grouped(QLocale::English, QLocale::UnitedStates);
    return QStringLiteral("¥") + grouped.toString(value, 'f', 2);
}

QString SignedMoney(double value) {
    return (value > 0   ? QStringLiteral("+")
            : value < 0 ? QStringLiteral("-")
                        : QString()) +
           Money(value < 0 ? -value : value);
}

// "新上架3" for a count above 0; nothing for 0 or none.
void AddCount(QStringList& parts, const QString& label, const std::optional<std::int64_t>& n) {
    if (n && *n > 0) parts << label + QString::number(*n);
}

QString ChangesOf(const OverviewRow& r) {
    QStringList parts;
    if (r.items) parts << QStringLiteral("宝贝%1").arg(*r.items);
    if (!r.prevSid) {
        if (r.revenue30d) parts << QStringLiteral("30天销售额%1").arg(Money(*r.revenue30d));
        parts << QStringLiteral("只有一次读取，暂无变化");
        return parts.join(QStringLiteral("，"));
    }
    const int before = static_cast<int>(parts.size());
    AddCount(parts, QStringLiteral("新上架"), r.newItems);
    AddCount(parts, QStringLiteral("下架"), r.removedItems);
    AddCount(parts, QStringLiteral("涨价"), r.priceUp);
    AddCount(parts, QStringLiteral("降价"), r.priceDown);
    AddCount(parts, QStringLiteral("售罄"), r.soldOut);
    const bool changed = static_cast<int>(parts.size()) > before;
    if (r.revenue30d) {
        QString revenue = QStringLiteral("30天销售额%1").arg(Money(*r.revenue30d));
        if (r.revenue30dDelta && *r.revenue30dDelta != 0)
            revenue += QStringLiteral("（%1）").arg(SignedMoney(*r.revenue30dDelta));
        parts << revenue;
    }
    if (r.unitsBetween && *r.unitsBetween > 0)
        parts << QStringLiteral("两次间成交%1%2件")
                     .arg(r.betweenComplete.value_or(true) ? QString() : QStringLiteral("至少"))
                     .arg(*r.unitsBetween);
    if (!changed) parts << QStringLiteral("宝贝无增减、无调价");
    return parts.join(QStringLiteral("，"));
}

}  // namespace

QString OverviewSummaryText(const OverviewModel& model, const QString& heading) {
    QStringList lines;
    lines << QStringLiteral("%1（%2家店铺）").arg(heading).arg(model.rowCount());
    for (int row = 0; row < model.rowCount(); ++row) {
        const OverviewRow& r = model.RowAt(row);
        QString line =
            QStringLiteral("• ") + QString::fromStdString(r.seller) + QStringLiteral("：");
        line += r.lastSid ? ChangesOf(r) : QStringLiteral("还没有完整读取的数据");
        if (OverviewModel::RunNotClean(r))
            line += QStringLiteral("；最近一次读取：") + model.StateText(row);
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace vekt
