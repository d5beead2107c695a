#pragma once

#include <string>
#include <vector>

namespace vekt {

// One cell of a worksheet as the workbook stores it.
struct SheetCell {
    enum class Kind { Text, Number, Boolean, Error };
    int column = 0;  // 0 for column A
    Kind kind = Kind::Text;
    std::string text;  // the text, or the number as written ("6", "0.35416666666666669"), or 0/1
};

// One row that holds cells; `row` is the sheet's row number, counted from 1.
struct SheetRow {
    int row = 0;
    std::vector<SheetCell> cells;  // by column, empty cells left out
};

// The rows of a workbook's first worksheet, or why the file could not be read.
struct SheetRead {
    std::vector<SheetRow> rows;
    std::string problem;  // empty when the sheet was read
};

// Reads the first worksheet of an .xlsx file (a zip of XML parts): the cells'
// values with their shared strings, inline strings, numbers and Booleans
// resolved; a formula's cell gives its last computed value. Styles, formats
// and the other sheets are not read. A part that unpacks to more than
// `maxPartBytes` is refused, so a small file cannot make the reader hold an
// unbounded amount.
SheetRead ReadFirstSheet(const std::string& path, std::size_t maxPartBytes = 64u << 20);

}  // namespace vekt
