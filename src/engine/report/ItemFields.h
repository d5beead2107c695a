#pragma once

#include <optional>
#include <vector>

#include "report/ItemDefaults.h"
#include "report/ReportTable.h"
#include "store/TItem.h"

namespace vekt {

// One field of an item row (a TItem) in the reports: its csv/json name, its
// label for people, its ItemList column, and the figure that a partial issue
// can name as a default (none for the id and the date-times). This table is
// the one place that ties TItem's members to the reports' field names.
struct ItemField {
    const char* name;
    const char* label;
    const char* column;
    std::optional<ItemFigure> figure;
    ReportCell (*cell)(const TItem& item);
};

// The item fields in report order: item_id, title, price, ... read_time.
const std::vector<ItemField>& ItemFields();

// An item's cells in that order; a figure that `defaults` holds is null (not read).
std::vector<ReportCell> ItemCells(const TItem& item, FigureSet defaults);

}  // namespace vekt
