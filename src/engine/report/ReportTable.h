#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace vekt {

// One value of a report: null, whole number, number, true/false or text
// (date-times travel as their stored text).
using ReportCell = std::variant<std::monostate, std::int64_t, double, bool, std::string>;

// The cell of a figure that may be missing or not read: null when it is.
template <typename T>
ReportCell OptionalCell(const std::optional<T>& value) {
    if (!value) return std::monostate{};
    if constexpr (std::is_same_v<T, int> || std::is_same_v<T, std::int64_t>)
        return static_cast<std::int64_t>(*value);
    else
        return *value;
}

// A field: its machine name (csv header, json key) and its label for people.
struct ReportField {
    std::string name;
    std::string label;
};

// What vekt-report prints for one command, before it is written as a table,
// csv or json: rows of fields, and summary fields (json and table only).
struct ReportTable {
    std::string command;
    std::vector<ReportField> fields;
    std::vector<std::vector<ReportCell>> rows;
    // What the table for people shows in place of a cell where words say more
    // than the stored value (a run state): by row, then field; a row or text
    // left empty shows the value. CSV and JSON keep the values.
    std::vector<std::vector<std::string>> peopleTexts;
    std::vector<ReportField> summaryFields;
    std::vector<ReportCell> summary;
};

}  // namespace vekt
