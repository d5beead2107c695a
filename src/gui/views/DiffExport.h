#pragma once

#include <QString>

#include "report/ExcelAutomation.h"
#include "report/ReportTable.h"
#include "report/SnapshotDiff.h"

namespace vekt {

// Writes a comparison to `fileName`, in the form its extension names:
// ".csv" gives the report's CSV (UTF-8 with a byte-order mark, the diff's
// field names as the header, CR LF), anything else a workbook through the
// automation layer (".xlsx" appended when the name has no extension): the
// sheet "对比结果" with the field labels in row 1, a row per diff row, and the
// summary under them as label and value. Either file appears only when it
// was written completely. Failures throw (AutomationError, std::runtime_error)
// with a message for the user. Returns the name written.
QString ExportDiff(const SnapshotDiff& diff, const QString& fileName,
                   const ExcelFactory& factory = {});

// Writes any report table in the same two forms, the workbook's sheet named
// `sheetName`; the workbook takes `workbookTable` when given (values in words
// for people where the CSV keeps the machine's).
QString ExportReportTable(const ReportTable& table, const QString& fileName,
                          const QString& sheetName, const ExcelFactory& factory = {},
                          const ReportTable* workbookTable = nullptr);

// Whether `fileName` asks for CSV.
bool IsCsvFileName(const QString& fileName);

}  // namespace vekt
