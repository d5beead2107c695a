#pragma once

#include <QString>

#include "report/ExcelAutomation.h"

class QWidget;

namespace vekt {

class ItemListModel;

// Writes the item list into a new workbook through the automation layer and
// saves it under `fileName` (".xlsx" appended when it has no extension):
// worksheet "sheet1", the captions in row 2 from column B, the rows in the
// order of their running numbers from row 3, and under them the footer's
// summaries. A figure that was not read is the text "—", left out of the
// summaries, and a line under them says how many items they leave out.
// Returns false when the application object cannot be created
// (after telling the user why). Any later automation failure is thrown as
// AutomationError; when it happens while rows or the footer are written,
// what was written is saved first.
bool ExportListToWorkbook(const ItemListModel& list, const QString& fileName,
                          QWidget* owner = nullptr, const ExcelFactory& factory = {});

}  // namespace vekt
