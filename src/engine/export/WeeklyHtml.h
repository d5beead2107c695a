#pragma once

#include <string>

#include "export/WeeklyReport.h"

namespace vekt {

// The weekly report as one self-contained HTML page in Chinese: a section per
// seller with an inline SVG chart of its weeks (30-day revenue as bars,
// 30-day sales as a line; a week without a snapshot is an empty dashed
// frame), its weekly figures, the last week's changes and its top 10 items.
// No script, no outside address (fonts, images and styles are all inside);
// it prints on A4, a page per seller. Every stored text is escaped.
std::string WeeklyHtml(const WeeklyReport& report);

// The bars' colour: the chart's one fill that nothing else on the page uses,
// so that a rendering of the page can be checked for each seller's bars.
inline constexpr char kWeeklyBarColour[] = "#1f6fb2";

}  // namespace vekt
