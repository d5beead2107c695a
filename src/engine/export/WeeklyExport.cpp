/*
 * Checks a request for a weekly report, builds the report from the store and saves it in the
 * format asked. HTML is rendered in memory first and then written to the temporary path that
 * SaveThroughTemp supplies, which is renamed over the target once the writing callback returns.
 */
#include "export/WeeklyExport.h"

#include <QFile>
#include <QString>
#include <cerrno>
#include <stdexcept>

#include "export/SaveThroughTemp.h"
#include "export/WeeklyHtml.h"
#include "export/WeeklyXlsx.h"
#include "report/SaveTarget.h"

namespace vekt {

const char* WeeklyFormatName(WeeklyFormat format) {
    switch (format) {
        case WeeklyFormat::Xlsx:
            return "xlsx";
        case WeeklyFormat::Html:
            return "html";
    }
    return "";
}

std::optional<WeeklyFormat> WeeklyFormatFromName(std::string_view name) {
    // The formats are listed by hand: a new one needs its place here as well as in the switch
    // above, or its name won't be recognised.
    for (WeeklyFormat f : {WeeklyFormat::Xlsx, WeeklyFormat::Html})
        if (name == WeeklyFormatName(f)) return f;
    return std::nullopt;
}

void WriteWeeklyHtml(const WeeklyReport& report, const std::string& target) {
    const std::string html = WeeklyHtml(report);
    const QString shown = QString::fromStdString(target);
    SaveThroughTemp(shown, [&](const std::string& temp) {
        QFile file(QFile::decodeName(temp.c_str()));
        errno = 0;
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw SaveError(SaveFailure(shown, errno ? errno : EACCES));
        errno = 0;
        // Write, flush and close are each checked inside the callback, because throwing here keeps
        // the rename from happening. When errno says nothing, a full disk is assumed.
        const bool written = file.write(html.data(), static_cast<qint64>(html.size())) ==
                             static_cast<qint64>(html.size());
        const bool flushed = written && file.flush();
        if (!flushed) throw SaveError(SaveFailure(shown, errno ? errno : ENOSPC));
        file.close();
        if (file.error() != QFileDevice::NoError)
            throw SaveError(SaveFailure(shown, errno ? errno : ENOSPC));
    });
}

WeeklyReport WriteWeeklyReport(ReportStore& store, const WeeklySelection& selection, int weeks,
                               WeeklyFormat format, const std::string& path) {
    if (weeks < 1 || weeks > kMaxReportWeeks)
        throw std::invalid_argument("weeks must be 1 to " + std::to_string(kMaxReportWeeks));
    // What is in the way of the file is told before the database is read.
    if (const std::string blocker = SaveBlocker(QString::fromStdString(path)); !blocker.empty())
        throw SaveError(blocker);
    // Reading the store comes only after both checks, so bad arguments or a blocked target cost no
    // database work.
    WeeklyReport report = BuildWeeklyReport(store, selection, weeks);
    if (format == WeeklyFormat::Xlsx)
        WriteWeeklyXlsx(report, path);
    else
        WriteWeeklyHtml(report, path);
    return report;
}

}  // namespace vekt
