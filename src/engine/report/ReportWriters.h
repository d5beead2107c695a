#pragma once

#include <string>

#include "report/ReportTable.h"

namespace vekt {

// Aligned columns under their Chinese labels, then the summary one per line;
// numbers with two decimals.
// East Asian wide characters count two columns; line breaks in a text show as
// blanks. Ends with a line break.
std::string WriteReportText(const ReportTable& table);

// UTF-8 with a byte-order mark, a header of the field names, RFC 4180 quoting
// (a field holding a comma, a quote, CR or LF is quoted, quotes doubled) and
// CR LF after every record, so that a spreadsheet opens it as is. Nulls are
// empty fields; the summary is not part of it.
std::string WriteReportCsv(const ReportTable& table);

// {"command": ..., "rows": [{...}, ...], "summary": {...}}: numbers as numbers,
// nulls as null, texts escaped (control characters as \u00XX; invalid UTF-8
// bytes become U+FFFD so the output is always valid JSON).
std::string WriteReportJson(const ReportTable& table);

// A number as the shortest text that reads back to the same double ("12.5", "3").
std::string FormatReportNumber(double value);

}  // namespace vekt
