/*
 * Reads and writes the watch list as a csv or xlsx file, the format being chosen by the file name.
 * On reading, both formats are first brought to one CellTable, after which ReadHeader maps
 * positions to columns, ReadRow gathers a shop's cells and ReadSetting checks and converts each
 * value. Problems are collected as text rather than thrown, so one pass can report many of them.
 * On writing, ExportTable lays the entries out in the same columns and the bytes go to a temporary
 * path through SaveThroughTemp; failures there are thrown as SaveError.
 */
#include "watch/WatchListFile.h"

#include <xlsxwriter.h>

#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "export/SaveThroughTemp.h"
#include "report/ReportTable.h"
#include "report/ReportWriters.h"
#include "report/SaveTarget.h"
#include "text/AsciiCase.h"
#include "text/CsvRecords.h"
#include "text/Gbk.h"
#include "text/XlsxSheet.h"
#include "watch/WatchSchedule.h"

namespace vekt {

namespace {

// This order is the column order of exported files and of the list in error messages. ExportTable
// fills its cells by position, so the two must change together. Reading does not depend on it, as
// the header decides there.
constexpr WatchListColumn kColumns[] = {WatchListColumn::ShopUrl,   WatchListColumn::Group,
                                        WatchListColumn::Schedule,  WatchListColumn::Threads,
                                        WatchListColumn::MaxBuyers, WatchListColumn::MaxReviews,
                                        WatchListColumn::Enabled};
// The same bounds as --threads, --max-buyers and --max-reviews.
constexpr int kMaxThreads = 30;
// Below the largest 32-bit int, so WholeCell can cast an accepted value without overflow.
constexpr int kMaxRecords = 1000000000;
// 67,108,864 bytes; the message in ReadBytes states the same limit in words.
constexpr qint64 kMaxFileBytes = 64 << 20;
// A file of many bad rows is told by its first ones.
constexpr std::size_t kProblemsShown = 20;

std::string ColumnList() {
    std::string list;
    for (WatchListColumn c : kColumns)
        list += (list.empty() ? "" : ", ") + std::string(WatchListColumnName(c));
    return list;
}

// Strips ASCII blanks, tabs and line ends only. Text made of nothing else comes back empty, which
// the callers treat as an empty cell.
std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// The cells of a file, csv or xlsx alike, with the word its messages count by.
struct CellTable {
    std::vector<SheetRow> rows;
    // Set when the file could not be read or parsed; ReadCells then reports this alone and does
    // not look at the rows.
    std::string problem;
    const char* unit = "line";  // "line" for csv, "row" for xlsx
};

std::string Where(const CellTable& table, int number) {
    return std::string(table.unit) + " " + std::to_string(number);
}

// A file's bytes, or why they cannot be had.
std::optional<QByteArray> ReadBytes(const std::string& path, std::string& problem) {
    QFile file(QFile::decodeName(path.c_str()));
    // Cleared first so that an old error is not reported for this open. If the open fails without
    // setting errno, EACCES stands in.
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        problem = "cannot read the file: " + std::string(std::strerror(errno ? errno : EACCES));
        return std::nullopt;
    }
    if (file.size() > kMaxFileBytes) {
        problem = "the file is larger than 64 MB: not a list of shops";
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // readAll returns whatever it got and has no failure result of its own, so a read that broke
    // off halfway shows only in the file's error state.
    if (file.error() != QFileDevice::NoError) {
        problem = "cannot read the file: " + file.errorString().toStdString();
        return std::nullopt;
    }
    return bytes;
}

// UTF-8 as this program writes it; a file that is not UTF-8 is read as GBK,
// which a Chinese spreadsheet program writes when it saves "CSV".
std::string AsUtf8(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoder works only when its result is converted to a QString, so this line has to come
    // before hasError. The decoded text itself is not used: valid UTF-8 is returned as the
    // original bytes.
    const QString text = utf8(bytes);
    if (!utf8.hasError()) return bytes.toStdString();
    return GbkToUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

CellTable ReadCsvCells(const std::string& path) {
    CellTable table;
    // On failure ReadBytes has already put the reason into table.problem.
    const auto bytes = ReadBytes(path, table.problem);
    if (!bytes) return table;
    const CsvParse csv = ParseCsv(AsUtf8(*bytes));
    if (!csv.problem.empty()) {
        table.problem =
            "not a csv file: line " + std::to_string(csv.problemLine) + " has " + csv.problem;
        return table;
    }
    for (const CsvRecord& record : csv.records) {
        // The row takes the record's own line number rather than its index, so that messages point
        // into the file.
        SheetRow row{record.line, {}};
        // Every csv cell is marked as Text, so ScheduleCell sends it to the parser for typed
        // schedules and a bare 0.5 is not taken as a time of day.
        for (std::size_t c = 0; c < record.fields.size(); ++c)
            row.cells.push_back({static_cast<int>(c), SheetCell::Kind::Text, record.fields[c]});
        table.rows.push_back(std::move(row));
    }
    return table;
}

CellTable ReadXlsxCells(const std::string& path) {
    CellTable table;
    table.unit = "row";
    // The file's own trouble (missing, unreadable) is said as for csv.
    if (!ReadBytes(path, table.problem)) return table;
    // The bytes read above were only a check; the sheet is read again from the path.
    SheetRead sheet = ReadFirstSheet(path);
    table.problem = std::move(sheet.problem);
    table.rows = std::move(sheet.rows);
    return table;
}

// "A".."Z", "AA"...: how a spreadsheet names the column.
std::string ColumnLetters(int column) {
    std::string letters;
    // There is no zero digit in this numbering, hence the n - 1 in both places. Column 0 gives n =
    // 1 and "A". Column 27 gives n = 28: 27 % 26 = 1 is "B", then n = 27 / 26 = 1 puts "A" in
    // front, making "AB".
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    return letters;
}

std::string ColumnName(const CellTable& table, int column) {
    // Positions count from 0 but are shown as people count them: position 2 is "column C" in a
    // workbook and "column 3" in a csv file.
    return std::string(table.unit) == "row" ? "column " + ColumnLetters(column)
                                            : "column " + std::to_string(column + 1);
}

// What one header cell names; none for a name that is not a column.
std::optional<WatchListColumn> ColumnNamed(const std::string& name) {
    for (WatchListColumn c : kColumns)
        if (EqualsIgnoringAsciiCase(name, WatchListColumnName(c))) return c;
    return std::nullopt;
}

// The columns of the header row by position, or the problems with it.
std::map<int, WatchListColumn> ReadHeader(const CellTable& table, const SheetRow& header,
                                          std::vector<std::string>& problems) {
    std::map<int, WatchListColumn> columns;
    // The reverse of `columns`, kept to notice a name that occurs twice and a missing shop_url.
    std::map<WatchListColumn, int> seen;
    const std::string where = Where(table, header.row) + " (the header): ";
    for (const SheetCell& cell : header.cells) {
        const std::string name = Trimmed(cell.text);
        // A nameless header cell is allowed here; ReadRow complains if a row has a value beneath
        // it.
        if (name.empty()) continue;
        const auto column = ColumnNamed(name);
        if (!column) {
            std::string problem = where;
            problem += "unknown column \"";
            problem += name;
            problem += "\"; the columns are ";
            problem += ColumnList();
            problems.push_back(std::move(problem));
            continue;
        }
        if (seen.count(*column)) {
            std::string problem = where;
            problem += "the column ";
            problem += name;
            problem += " is there twice";
            problems.push_back(std::move(problem));
            continue;
        }
        seen[*column] = cell.column;
        columns[cell.column] = *column;
    }
    // Reported only when the header has no other problem, since a misspelt shop_url was already
    // named as an unknown column.
    if (problems.empty() && !seen.count(WatchListColumn::ShopUrl))
        problems.push_back(where + "no shop_url column; the columns are " + ColumnList());
    return columns;
}

// Full-width digits as a Chinese input method types them, as ASCII.
std::string HalfWidthDigits(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
        // Full-width 0 to 9 are U+FF10 to U+FF19, in UTF-8 the bytes EF BC 90 to EF BC 99. EF BC
        // 98 gives 0x98 - 0x90 = 8, so "8". The bytes are compared as unsigned because a plain
        // char may be negative here.
        if (i + 2 < text.size() && b(i) == 0xEF && b(i + 1) == 0xBC && b(i + 2) >= 0x90 &&
            b(i + 2) <= 0x99) {
            out += static_cast<char>('0' + (b(i + 2) - 0x90));
            // Together with the loop's own step this passes over all three bytes of the digit.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A whole number from `low` to `high`: digits, or a spreadsheet number
// without a fraction ("6", "6.0"); for the record limits also "all" (0).
std::optional<int> WholeCell(const std::string& text, int low, int high, bool allIsZero) {
    const std::string t = AsciiLower(Trimmed(HalfWidthDigits(text)));
    // Zero stands for no limit, so the words for "all" map to it whatever `low` is.
    if (allIsZero && (t == "all" || t == "全部")) return 0;
    double value = 0;
    // The whole text must be consumed, so "6x" fails, while "6.0" and "1e3" pass as 6 and 1000.
    // from_chars also accepts "inf" and "nan", which isfinite rejects. The range is checked before
    // the cast to int, where an oversized value would be undefined.
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value) ||
        value != std::floor(value) || value < low || value > high)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<bool> BooleanCell(const SheetCell& cell) {
    // Only ASCII letters are lowered, so "YES" matches "yes". Anything in neither list, an empty
    // cell included, gives none; ReadSetting handles the empty cell before calling.
    const std::string t = AsciiLower(Trimmed(cell.text));
    for (const char* yes : {"true", "yes", "y", "1", "on", "是", "启用"})
        if (t == yes) return true;
    for (const char* no : {"false", "no", "n", "0", "off", "否", "停用"})
        if (t == no) return false;
    return std::nullopt;
}

// A schedule cell: text as a person writes it, or a spreadsheet number: a
// whole number of hours, or a time of day (a fraction of a day, which is
// what "08:30" typed into a spreadsheet becomes).
ScheduleParse ScheduleCell(const SheetCell& cell) {
    if (cell.kind == SheetCell::Kind::Number) {
        double value = 0;
        const std::string& t = cell.text;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
        // Only numbers strictly between 0 and 1 are times of day. Others, 0 included, go on to
        // ParseScheduleAsTyped as text.
        if (ec == std::errc() && end == t.data() + t.size() && value > 0 && value < 1) {
            // 08:30 is stored as about 0.3541667; times 1440 that is near 510, and rounding gives
            // 510 minutes, or 8 and 30. The remainder catches values just under a day: 0.9999
            // rounds to 1440 and becomes 00:00 instead of 24:00.
            const int minutes = static_cast<int>(std::lround(value * 24 * 60)) % (24 * 60);
            char hhmm[8];
            std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", minutes / 60, minutes % 60);
            return DailySchedule(hhmm);
        }
    }
    return ParseScheduleAsTyped(cell.text);
}

bool HasControlCharacter(const std::string& text) {
    // The unsigned loop variable matters: as signed chars, the bytes of Chinese text would be
    // negative and count as control characters.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// The problem with a shop address, or empty.
std::string AddressProblem(const std::string& address) {
    if (address.empty()) return "shop_url is empty";
    const auto scheme = address.find("://");
    // Only an address that has a scheme is tested for it; one without "://" is accepted here. The
    // comparison ignores case, so "HTTP" passes and "https" does not.
    if (scheme != std::string::npos && AsciiLower(address.substr(0, scheme)) != "http")
        return "shop_url \"" + address + "\" is not an http:// address";
    if (HasControlCharacter(address) || address.find(' ') != std::string::npos)
        return "shop_url \"" + address + "\" is not a web address";
    return {};
}

// Reads the cell of `column` into `row`; the problem with it, or empty.
std::string ReadSetting(WatchListColumn column, const SheetCell& cell, WatchListRow& row) {
    // ReadRow also calls this with a blank cell where the row has none, so the empty case must
    // give the default for each optional setting.
    const std::string text = Trimmed(cell.text);
    const bool empty = text.empty();
    switch (column) {
        case WatchListColumn::ShopUrl:
            row.shopUrl = text;
            return AddressProblem(text);
        case WatchListColumn::Group:
            if (HasControlCharacter(text)) return "group has a line break or a control character";
            row.group = text;
            return {};
        case WatchListColumn::Schedule: {
            if (empty) {
                row.schedule = WatchSchedule().Text();
                return {};
            }
            const ScheduleParse parsed = ScheduleCell(cell);
            if (!parsed.schedule) return "schedule: " + parsed.error;
            // The schedule is stored in its standard wording, not as it was typed.
            row.schedule = parsed.schedule->Text();
            return {};
        }
        case WatchListColumn::Threads:
            // -1 marks a cell that could not be read. It cannot clash with a real value, because
            // WholeCell accepts nothing below 1 here.
            row.threads =
                empty ? WatchEntry().threads : WholeCell(text, 1, kMaxThreads, false).value_or(-1);
            if (*row.threads < 0)
                return "threads must be a whole number from 1 to " + std::to_string(kMaxThreads) +
                       ", not \"" + text + "\"";
            return {};
        case WatchListColumn::MaxBuyers:
        case WatchListColumn::MaxReviews: {
            const int fallback = column == WatchListColumn::MaxBuyers ? WatchEntry().maxBuyers
                                                                      : WatchEntry().maxReviews;
            // An empty cell takes the default of a new WatchEntry, which is different from a typed
            // 0 or "all".
            const auto limit =
                empty ? std::optional<int>(fallback) : WholeCell(text, 0, kMaxRecords, true);
            if (!limit)
                return std::string(WatchListColumnName(column)) +
                       " must be a whole number from 0 (all) to " + std::to_string(kMaxRecords) +
                       ", not \"" + text + "\"";
            (column == WatchListColumn::MaxBuyers ? row.maxBuyers : row.maxReviews) = *limit;
            return {};
        }
        case WatchListColumn::Enabled:
            row.enabled = empty ? std::optional<bool>(true) : BooleanCell(cell);
            if (!row.enabled) return "enabled must be true or false, not \"" + text + "\"";
            return {};
    }
    return {};
}

// A row of shop settings; the columns it lacks a cell for take their defaults.
WatchListRow ReadRow(const CellTable& table, const SheetRow& cells,
                     const std::map<int, WatchListColumn>& columns,
                     std::vector<std::string>& problems) {
    WatchListRow row;
    row.where = Where(table, cells.row);
    // The pointers refer to cells of the row passed in, which outlives this map.
    std::map<WatchListColumn, const SheetCell*> byColumn;
    for (const SheetCell& cell : cells.cells) {
        const auto column = columns.find(cell.column);
        // A value under a nameless column is reported rather than dropped, since the setting would
        // otherwise be lost unnoticed. Blank cells there are ignored.
        if (column != columns.end()) {
            byColumn[column->second] = &cell;
        } else if (!Trimmed(cell.text).empty()) {
            problems.push_back(row.where + ": a value in " + ColumnName(table, cell.column) +
                               ", which has no name in the header");
        }
    }
    const SheetCell blank;
    // Going through the header's columns, not the row's cells, is what gives a short row its
    // defaults and makes a missing shop address a problem. A column absent from the header is not
    // visited, so its field stays as WatchListRow starts it.
    for (const auto& [position, column] : columns) {
        (void)position;
        const auto found = byColumn.find(column);
        const std::string problem =
            ReadSetting(column, found == byColumn.end() ? blank : *found->second, row);
        if (!problem.empty()) problems.push_back(row.where + ": " + problem);
    }
    // The row is returned even if some of its cells were bad.
    return row;
}

// A row of empty cells (",,,,,," as a spreadsheet saves the rows below its
// last one) holds no shop.
bool BlankRow(const SheetRow& row) {
    for (const SheetCell& cell : row.cells)
        if (!Trimmed(cell.text).empty()) return false;
    return true;
}

WatchListRead ReadCells(const CellTable& table) {
    WatchListRead out;
    if (!table.problem.empty()) {
        out.problems.push_back(table.problem);
        return out;
    }
    if (table.rows.empty()) {
        out.problems.push_back("the file is empty: it needs a header row naming the columns (" +
                               ColumnList() + ")");
        return out;
    }
    const auto columns = ReadHeader(table, table.rows.front(), out.problems);
    // Without a sound header the rows cannot be matched to columns, and going on would bury the
    // real cause under follow-up problems.
    if (!out.problems.empty()) return out;
    // Row 0 is the header. Rows with problems are added to out.rows as well, so a caller has to
    // look at `problems` before using the rows.
    for (std::size_t r = 1; r < table.rows.size(); ++r)
        if (!BlankRow(table.rows[r]))
            out.rows.push_back(ReadRow(table, table.rows[r], columns, out.problems));
    // With 25 problems the first 20 stay and the last line reads "... and 5 more problems". The
    // count must be taken before the resize.
    if (out.problems.size() > kProblemsShown) {
        const std::size_t more = out.problems.size() - kProblemsShown;
        out.problems.resize(kProblemsShown);
        out.problems.push_back("... and " + std::to_string(more) + " more problems");
    }
    return out;
}

ReportTable ExportTable(const std::vector<WatchEntry>& entries) {
    ReportTable t;
    t.command = "watch-export";
    for (WatchListColumn c : kColumns) t.fields.push_back({WatchListColumnName(c), ""});
    // Cells follow kColumns by position. The integers are widened to int64 because that is the
    // number type WriteWorkbookAt looks for in a ReportCell.
    for (const WatchEntry& e : entries)
        t.rows.push_back({e.shopUrl, e.groupName, e.schedule, std::int64_t{e.threads},
                          std::int64_t{e.maxBuyers}, std::int64_t{e.maxReviews}, e.enabled});
    return t;
}

// Writes to `temp`, but names `shown` in its errors, as that is the path the user asked for.
void WriteBytesAt(const std::string& temp, const std::string& bytes, const QString& shown) {
    QFile file(QFile::decodeName(temp.c_str()));
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw SaveError(SaveFailure(shown, errno ? errno : EACCES));
    errno = 0;
    // A short write counts as a failure just like a refused one.
    const bool written = file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
                         static_cast<qint64>(bytes.size());
    // The bytes may still be in Qt's buffer after write, so a full disk can first show at flush.
    // ENOSPC is assumed when errno says nothing.
    if (!written || !file.flush()) throw SaveError(SaveFailure(shown, errno ? errno : ENOSPC));
    file.close();
    // Closing can fail too, and the file's error state is the only place where it shows.
    if (file.error() != QFileDevice::NoError)
        throw SaveError(SaveFailure(shown, errno ? errno : ENOSPC));
}

// Frees the workbook when an exception leaves WriteWorkbookAt early. The result of closing is
// dropped here, because an error is already on its way.
struct WorkbookCloser {
    void operator()(lxw_workbook* wb) const {
        if (wb) workbook_close(wb);
    }
};

void WriteWorkbookAt(const std::string& temp, const ReportTable& table, const QString& shown) {
    std::unique_ptr<lxw_workbook, WorkbookCloser> wb(workbook_new(temp.c_str()));
    if (!wb) throw SaveError(SaveFailure(shown, ENOMEM));
    lxw_worksheet* ws = workbook_add_worksheet(wb.get(), "监控列表");
    lxw_format* bold = workbook_add_format(wb.get());
    format_set_bold(bold);
    if (!ws || !bold) throw SaveError(SaveFailure(shown, ENOMEM));
    lxw_error failed = LXW_NO_ERROR;
    // Keeps the first error only, so the message names the original cause and not a later
    // consequence.
    const auto note = [&failed](lxw_error e) {
        if (failed == LXW_NO_ERROR) failed = e;
    };
    for (std::size_t c = 0; c < table.fields.size(); ++c) {
        const auto col = static_cast<lxw_col_t>(c);
        note(worksheet_write_string(ws, 0, col, table.fields[c].name.c_str(), bold));
        // The first column holds the shop address and gets more room than the settings.
        note(worksheet_set_column(ws, col, col, c == 0 ? 36 : 14, nullptr));
    }
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        // Sheet row 0 is the header, so table row 0 goes to sheet row 1.
        const auto row = static_cast<lxw_row_t>(r + 1);
        for (std::size_t c = 0; c < table.rows[r].size(); ++c) {
            const ReportCell& cell = table.rows[r][c];
            const auto col = static_cast<lxw_col_t>(c);
            if (const auto* text = std::get_if<std::string>(&cell)) {
                // Empty text leaves the cell out. When the list is read back, ReadRow treats a
                // missing cell like an empty one.
                if (!text->empty())
                    note(worksheet_write_string(ws, row, col, text->c_str(), nullptr));
            } else if (const auto* whole = std::get_if<std::int64_t>(&cell)) {
                note(worksheet_write_number(ws, row, col, static_cast<double>(*whole), nullptr));
            } else if (const auto* flag = std::get_if<bool>(&cell)) {
                note(worksheet_write_boolean(ws, row, col, *flag ? 1 : 0, nullptr));
            }
        }
    }
    // Checked before closing, so a half-filled sheet is not taken for a finished one; the throw
    // leaves the closing to WorkbookCloser. These are library error codes, not errno values, hence
    // the different message.
    if (failed != LXW_NO_ERROR)
        throw SaveError("无法保存 \"" + shown.toStdString() + "\"：" + lxw_strerror(failed));
    errno = 0;
    // The library writes the file at this point, so its result decides whether the save worked.
    // workbook_close frees the workbook even when it fails, so release must give up ownership
    // first or WorkbookCloser would free it a second time.
    if (workbook_close(wb.release()) != LXW_NO_ERROR) {
        // Copied at once, before building the message can change errno.
        const int error = errno;
        throw SaveError(SaveFailure(shown, error ? error : ENOSPC));
    }
}

}  // namespace

std::optional<WatchListFormat> WatchListFormatOf(const std::string& path) {
    const std::string lower = AsciiLower(path);
    const auto endsWith = [&](std::string_view tail) {
        // Strictly longer than the ending, so a bare ".csv" has no format. The path was lowered
        // first, so "Shops.CSV" counts as csv.
        return lower.size() > tail.size() &&
               lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (endsWith(".csv")) return WatchListFormat::Csv;
    if (endsWith(".xlsx")) return WatchListFormat::Xlsx;
    return std::nullopt;
}

const char* WatchListColumnName(WatchListColumn column) {
    // These names serve both directions: they are written as the header and matched when a list is
    // read. Changing one would make lists exported earlier fail as having an unknown column.
    switch (column) {
        case WatchListColumn::ShopUrl:
            return "shop_url";
        case WatchListColumn::Group:
            return "group";
        case WatchListColumn::Schedule:
            return "schedule";
        case WatchListColumn::Threads:
            return "threads";
        case WatchListColumn::MaxBuyers:
            return "max_buyers";
        case WatchListColumn::MaxReviews:
            return "max_reviews";
        case WatchListColumn::Enabled:
            return "enabled";
    }
    return "";
}

WatchListRead ReadWatchListFile(const std::string& path) {
    const auto format = WatchListFormatOf(path);
    // The name alone decides, before the file is opened; the answer is a problem in the result,
    // not an exception.
    if (!format) return {{}, {"not a .csv or .xlsx file"}};
    return ReadCells(*format == WatchListFormat::Csv ? ReadCsvCells(path) : ReadXlsxCells(path));
}

void WriteWatchListFile(const std::string& path, const std::vector<WatchEntry>& entries) {
    const auto format = WatchListFormatOf(path);
    const QString shown = QString::fromStdString(path);
    // Refused before any temporary file is involved.
    if (!format) throw SaveError("无法保存 \"" + path + "\"：文件名须以 .csv 或 .xlsx 结尾");
    const ReportTable table = ExportTable(entries);
    SaveThroughTemp(shown, [&](const std::string& temp) {
        // Both writers get the temporary path to write to and the wanted path for messages. A
        // SaveError thrown by either leaves this function through SaveThroughTemp.
        if (*format == WatchListFormat::Csv)
            WriteBytesAt(temp, WriteReportCsv(table), shown);
        else
            WriteWorkbookAt(temp, table, shown);
    });
}

}  // namespace vekt
