/*
 * Turns stored watch values and run results into the Chinese text that the list, status bar and
 * tray show. The functions keep no state and depend only on their arguments. A schedule that does
 * not parse or an alert kind without a wording comes back as stored, so the user still sees
 * something. AlertSummaryLine does the most work: it joins the alerts of one run into a single
 * line of limited length.
 */
#include "watch/WatchTexts.h"

#include <QStringList>
#include <algorithm>

#include "harvest/RunTally.h"
#include "watch/WatchSchedule.h"

namespace vekt {

namespace {

QString Utf8(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

QString ScheduleLabel(const std::string& schedule) {
    const ScheduleParse parsed = ParseSchedule(schedule);
    if (!parsed.schedule) return Utf8(schedule);
    const WatchSchedule& s = *parsed.schedule;
    // Both numbers are padded to two digits: hour 8 and minute 5 give "每天 08:05".
    if (s.kind == WatchSchedule::Kind::Daily)
        return QStringLiteral("每天 %1:%2")
            .arg(s.hour, 2, 10, QLatin1Char('0'))
            .arg(s.minute, 2, 10, QLatin1Char('0'));
    return QStringLiteral("每 %1 小时").arg(s.hours);
}

QString RunStateLabel(WatchStatus status, const RunCounts& counts) {
    // A watched run that could not read the shop made no run record.
    if (status == WatchStatus::Failed) return QStringLiteral("失败");
    // A status with no matching run status gives an empty label.
    const std::optional<RunStatus> run = RunStatusOf(status);
    return run ? Utf8(RunStateText(*run, counts)) : QString();
}

QString AlertKindLabel(const std::string& kind) {
    if (kind == "price_drop") return QStringLiteral("降价");
    if (kind == "price_rise") return QStringLiteral("涨价");
    if (kind == "new_item") return QStringLiteral("新上架");
    if (kind == "removed_item") return QStringLiteral("已下架");
    if (kind == "sold_out") return QStringLiteral("售罄");
    if (kind == "sales_jump") return QStringLiteral("销量大增");
    if (kind == "price_below") return QStringLiteral("低于目标价");
    if (kind == "stock_below") return QStringLiteral("库存不足");
    if (kind == "new_bestseller") return QStringLiteral("新晋畅销");
    if (kind == "run_problem") return QStringLiteral("采集异常");
    return Utf8(kind);
}

QString ThresholdLabel(AlertKind kind, double threshold) {
    switch (ThresholdUnitOf(kind)) {
        case ThresholdUnit::Percent:
            // The 'g' format drops trailing zeros, so 5.0 reads "5%" and 2.5 reads "2.5%"; money
            // below keeps two decimals.
            return QString::number(threshold, 'g', 6) + QLatin1Char('%');
        case ThresholdUnit::Yuan:
            return QStringLiteral("%1 元").arg(threshold, 0, 'f', 2);
        case ThresholdUnit::Units:
            // Eight significant digits keep whole counts up to 99999999 out of exponent form.
            return QStringLiteral("%1 件").arg(QString::number(threshold, 'g', 8));
        case ThresholdUnit::Places:
            return QStringLiteral("前 %1 名").arg(QString::number(threshold, 'g', 8));
        case ThresholdUnit::None:
            break;
    }
    return {};
}

// The first 16 characters reach to the minute: "2026-12-16 09:00:00.000" becomes "2026-12-16
// 09:00". Shorter or empty text passes through whole.
QString StampLabel(const std::string& stored) {
    // The stored text sorts as it reads; seconds and milliseconds say nothing here.
    return Utf8(stored.substr(0, 16));
}

QString AlertSummaryLine(const QString& seller, const std::vector<AlertLogRow>& alerts,
                         int maxChars) {
    QStringList texts;
    // Each alert's text begins with the seller, which the line names once.
    const QString prefix = seller + QLatin1Char(' ');
    for (const AlertLogRow& alert : alerts) {
        // simplified() folds line breaks and runs of spaces into single spaces, which keeps the
        // summary on one line.
        QString text = Utf8(alert.text).simplified();
        if (!seller.isEmpty() && text.startsWith(prefix)) text.remove(0, prefix.size());
        texts << text;
    }
    QString line = QStringLiteral("%1：%2条提醒：%3")
                       .arg(seller)
                       .arg(alerts.size())
                       .arg(texts.join(QStringLiteral("；")));
    // The ellipsis counts towards the limit: at 240, a line of 300 keeps 239 characters plus "…".
    // At least one character is kept, even for a limit of 0.
    if (line.size() > maxChars) line = line.left(std::max(1, maxChars - 1)) + QStringLiteral("…");
    return line;
}

QString EntryName(const WatchEntry& entry) {
    return Utf8(entry.seller.empty() ? entry.shopUrl : entry.seller);
}

}  // namespace vekt
