#include "report/ReportWriters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace vekt {

namespace {

// Decodes the UTF-8 sequence at `i`; returns the code point and moves `i`
// past it, or returns -1 and moves one byte for a byte that starts no valid
// sequence (overlong forms, surrogates and values past U+10FFFF included).
long NextCodePoint(const std::string& s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int length = 0;
    long cp = 0, min = 0;
    if ((c & 0xE0) == 0xC0) {
        length = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4, cp = c & 0x07, min = 0x10000;
    } else {
        ++i;
        return -1;
    }
    if (i + static_cast<std::size_t>(length) > s.size()) {
        ++i;
        return -1;
    }
    for (int k = 1; k < length; ++k) {
        const unsigned char t = byte(i + static_cast<std::size_t>(k));
        if ((t & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        cp = (cp << 6) | (t & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += static_cast<std::size_t>(length);
    return cp;
}

void AppendUtf8(std::string& out, long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

constexpr long kReplacement = 0xFFFD;

// Columns a terminal gives the character: two for East Asian wide and
// full-width forms (and the pictographs that terminals draw wide), else one.
int DisplayWidth(long cp) {
    if (cp < 0x1100) return 1;
    const bool wide = (cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF && cp != 0x303F) ||
                      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                      (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                      (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1FAFF) ||
                      (cp >= 0x20000 && cp <= 0x3FFFD);
    return wide ? 2 : 1;
}

// The text as one line of valid UTF-8, and its width in columns.
std::string OneLine(const std::string& text, int& width) {
    std::string out;
    width = 0;
    for (std::size_t i = 0; i < text.size();) {
        long cp = NextCodePoint(text, i);
        if (cp < 0) cp = kReplacement;
        if (cp == '\r' || cp == '\n' || cp == '\t') cp = ' ';
        if (cp < 0x20 || cp == 0x7F) continue;
        AppendUtf8(out, cp);
        width += DisplayWidth(cp);
    }
    return out;
}

std::string CellText(const ReportCell& cell) {
    if (std::holds_alternative<std::monostate>(cell)) return {};
    if (auto* i = std::get_if<std::int64_t>(&cell)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&cell)) return FormatReportNumber(*d);
    if (auto* b = std::get_if<bool>(&cell)) return *b ? "true" : "false";
    return std::get<std::string>(cell);
}

// For people: numbers with two decimals (prices, amounts, percentages),
// true/false as 是/否, nothing as "-".
std::string CellForPeople(const ReportCell& cell) {
    if (std::holds_alternative<std::monostate>(cell)) return "-";
    if (auto* b = std::get_if<bool>(&cell)) return *b ? "是" : "否";
    if (auto* d = std::get_if<double>(&cell)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f", *d);
        return buf;
    }
    return CellText(cell);
}

bool RightAligned(const ReportCell& cell) {
    return std::holds_alternative<std::int64_t>(cell) || std::holds_alternative<double>(cell);
}

void Pad(std::string& out, int count) {
    out.append(static_cast<std::size_t>(std::max(count, 0)), ' ');
}

void CsvField(std::string& out, const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void JsonString(std::string& out, const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        long cp = NextCodePoint(text, i);
        if (cp < 0) cp = kReplacement;
        switch (cp) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (cp < 0x20 || cp == 0x7F || cp == 0x2028 || cp == 0x2029) {
                    out += "\\u";
                    out += kHex[(cp >> 12) & 15];
                    out += kHex[(cp >> 8) & 15];
                    out += kHex[(cp >> 4) & 15];
                    out += kHex[cp & 15];
                } else {
                    AppendUtf8(out, cp);
                }
        }
    }
    out += '"';
}

void JsonValue(std::string& out, const ReportCell& cell) {
    if (std::holds_alternative<std::monostate>(cell)) {
        out += "null";
    } else if (auto* d = std::get_if<double>(&cell)) {
        out += std::isfinite(*d) ? FormatReportNumber(*d) : "null";
    } else if (auto* s = std::get_if<std::string>(&cell)) {
        JsonString(out, *s);
    } else {
        out += CellText(cell);
    }
}

void JsonObject(std::string& out, const std::vector<ReportField>& fields,
                const std::vector<ReportCell>& cells) {
    out += '{';
    for (std::size_t c = 0; c < fields.size(); ++c) {
        if (c) out += ", ";
        JsonString(out, fields[c].name);
        out += ": ";
        JsonValue(out, c < cells.size() ? cells[c] : ReportCell{});
    }
    out += '}';
}

}  // namespace

std::string FormatReportNumber(double value) {
    if (value == 0) return "0";  // also for -0
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

std::string WriteReportText(const ReportTable& table) {
    const std::size_t columns = table.fields.size();
    // Each cell as one line, with its width; the widest cell sets the column.
    std::vector<std::vector<std::pair<std::string, int>>> cells;
    std::vector<int> widths(columns, 0);
    std::vector<std::pair<std::string, int>> header;
    for (std::size_t c = 0; c < columns; ++c) {
        int w = 0;
        header.emplace_back(OneLine(table.fields[c].label, w), w);
        widths[c] = w;
    }
    cells.reserve(table.rows.size());
    const auto wordsFor = [&](std::size_t r, std::size_t c) -> const std::string* {
        if (r >= table.peopleTexts.size() || c >= table.peopleTexts[r].size()) return nullptr;
        const std::string& text = table.peopleTexts[r][c];
        return text.empty() ? nullptr : &text;
    };
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const auto& row = table.rows[r];
        std::vector<std::pair<std::string, int>> line;
        for (std::size_t c = 0; c < columns; ++c) {
            int w = 0;
            const std::string* words = wordsFor(r, c);
            const std::string text = words ? *words : c < row.size() ? CellForPeople(row[c]) : "-";
            line.emplace_back(OneLine(text, w), w);
            widths[c] = std::max(widths[c], w);
        }
        cells.push_back(std::move(line));
    }
    std::string out;
    const auto writeLine = [&](const std::vector<std::pair<std::string, int>>& line,
                               const std::vector<ReportCell>* row) {
        std::string text;
        for (std::size_t c = 0; c < columns; ++c) {
            if (c) text += "  ";
            const bool right = row && c < row->size() && RightAligned((*row)[c]);
            if (right) Pad(text, widths[c] - line[c].second);
            text += line[c].first;
            if (!right && c + 1 < columns) Pad(text, widths[c] - line[c].second);
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out += text;
        out += '\n';
    };
    writeLine(header, nullptr);
    for (std::size_t r = 0; r < cells.size(); ++r) writeLine(cells[r], &table.rows[r]);
    if (table.rows.empty()) out += "（无记录）\n";
    if (!table.summaryFields.empty()) {
        out += '\n';
        for (std::size_t c = 0; c < table.summaryFields.size(); ++c) {
            int w = 0;
            out += OneLine(table.summaryFields[c].label, w) + "：" +
                   OneLine(c < table.summary.size() ? CellForPeople(table.summary[c]) : "-", w) +
                   '\n';
        }
    }
    return out;
}

std::string WriteReportCsv(const ReportTable& table) {
    std::string out = "\xEF\xBB\xBF";
    for (std::size_t c = 0; c < table.fields.size(); ++c) {
        if (c) out += ',';
        CsvField(out, table.fields[c].name);
    }
    out += "\r\n";
    for (const auto& row : table.rows) {
        for (std::size_t c = 0; c < table.fields.size(); ++c) {
            if (c) out += ',';
            if (c < row.size()) CsvField(out, CellText(row[c]));
        }
        out += "\r\n";
    }
    return out;
}

std::string WriteReportJson(const ReportTable& table) {
    std::string out = "{\"command\": ";
    JsonString(out, table.command);
    out += ", \"rows\": [";
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        out += r ? ",\n  " : "\n  ";
        JsonObject(out, table.fields, table.rows[r]);
    }
    out += table.rows.empty() ? "]" : "\n]";
    out += ", \"summary\": ";
    JsonObject(out, table.summaryFields, table.summary);
    out += "}\n";
    return out;
}

}  // namespace vekt
