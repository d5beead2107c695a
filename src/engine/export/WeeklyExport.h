#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "export/WeeklyReport.h"

namespace vekt {

// The forms of the owner's weekly report.
enum class WeeklyFormat { Xlsx, Html };

// "xlsx", "html": the --format values of `vekt-report weekly`.
const char* WeeklyFormatName(WeeklyFormat format);
std::optional<WeeklyFormat> WeeklyFormatFromName(std::string_view name);

// Builds the weekly report of `selection` over the last `weeks` weeks (1 to
// kMaxReportWeeks) and saves it at `path` as `format`, through a temporary
// file in the same folder, so that a failure leaves no partial file and an
// existing one as it was. This is what "导出周报" calls. Returns the report
// that was saved (its sellers: how many shops it holds). Throws SaveError
// (a message in Chinese) when the file cannot be saved, StoreError when the
// database cannot be read, std::invalid_argument for `weeks` out of range.
WeeklyReport WriteWeeklyReport(ReportStore& store, const WeeklySelection& selection, int weeks,
                               WeeklyFormat format, const std::string& path);

// Saves an already built report as one self-contained .html page.
void WriteWeeklyHtml(const WeeklyReport& report, const std::string& target);

}  // namespace vekt
