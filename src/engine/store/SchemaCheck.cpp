#include "store/SchemaCheck.h"

#include <regex>
#include <string_view>

#include "store/SchemaText.h"
#include "text/AsciiCase.h"

namespace vekt {

namespace {

// The five described tables come before this line of the schema file.
constexpr std::string_view kExtraMarker = "-- VEKT-EXTRA-TABLES";

// The first word of each line of a CREATE TABLE body is a column's name.
std::vector<std::string> ColumnsOf(const std::string& body) {
    static const std::regex column(R"((?:^|,)\s*(\w+))");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), column);
         it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

std::vector<RequiredTable> ReadRequiredTables() {
    const std::string_view schema(kSchemaSql);
    const std::string described(schema.substr(0, schema.find(kExtraMarker)));
    static const std::regex create(R"(CREATE TABLE (\w+) \(([^;]*)\);)");
    std::vector<RequiredTable> tables;
    for (auto it = std::sregex_iterator(described.begin(), described.end(), create);
         it != std::sregex_iterator(); ++it) {
        RequiredTable table{(*it)[1], ColumnsOf((*it)[2])};
        // Nothing reads the columns of Items: a file only needs the table.
        if (table.name == "Items") table.columns.clear();
        tables.push_back(std::move(table));
    }
    return tables;
}

bool HoldsName(const std::vector<std::string>& names, const std::string& wanted) {
    const std::string lower = AsciiLower(wanted);
    for (const std::string& name : names)
        if (AsciiLower(name) == lower) return true;
    return false;
}

}  // namespace

const std::vector<RequiredTable>& RequiredTables() {
    static const std::vector<RequiredTable> tables = ReadRequiredTables();
    return tables;
}

std::string MissingTableText(const std::string& table) {
    return "数据库缺少表 " + table;
}

std::string MissingSchemaPart(const ColumnLookup& columnsOf) {
    for (const RequiredTable& table : RequiredTables()) {
        const std::optional<std::vector<std::string>> present = columnsOf(table.name);
        if (!present) return MissingTableText(table.name);
        for (const std::string& column : table.columns)
            if (!HoldsName(*present, column)) return "数据库表 " + table.name + " 缺少列 " + column;
    }
    return {};
}

}  // namespace vekt
