#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vekt {

// One record of a CSV file: its fields as they stand (quotes taken off) and
// the line it starts on, counted from 1, for messages about it.
struct CsvRecord {
    int line = 0;
    std::vector<std::string> fields;
};

// The records of a CSV text, or why it is not CSV.
struct CsvParse {
    std::vector<CsvRecord> records;
    std::string problem;  // empty when the whole text was read
    int problemLine = 0;  // the line the problem is on
};

// Reads comma-separated values as RFC 4180 writes them: fields in double
// quotes may hold commas, line breaks and doubled quotes. Lines may end in
// CRLF or LF; a UTF-8 byte-order mark at the start is skipped; empty lines
// are no records. A quote that is never closed, or text after a closing
// quote, makes the text malformed.
CsvParse ParseCsv(std::string_view text);

}  // namespace vekt
