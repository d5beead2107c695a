#include "text/XlsxSheet.h"

#include <unzip.h>

#include <QByteArray>
#include <QXmlStreamReader>
#include <map>
#include <memory>
#include <optional>

namespace vekt {

namespace {

struct ZipCloser {
    void operator()(void* zip) const {
        if (zip) unzClose(zip);
    }
};
using ZipFile = std::unique_ptr<void, ZipCloser>;

// A part of the zip, or why it could not be had; `missing` when the zip has none by that name.
struct Part {
    std::optional<QByteArray> bytes;
    std::string problem;
    bool missing = false;
};

Part ReadPart(void* zip, const std::string& name, std::size_t maxBytes) {
    Part part;
    if (unzLocateFile(zip, name.c_str(), /*case sensitive*/ 1) != UNZ_OK) {
        part.missing = true;
        part.problem = "the workbook has no " + name;
        return part;
    }
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        unzOpenCurrentFile(zip) != UNZ_OK) {
        part.problem = "cannot unpack " + name + " from the workbook";
        return part;
    }
    if (info.uncompressed_size > maxBytes) {
        unzCloseCurrentFile(zip);
        part.problem = name + " unpacks to more than " + std::to_string(maxBytes >> 20) + " MB";
        return part;
    }
    QByteArray bytes;
    char buffer[64 * 1024];
    for (;;) {
        const int got = unzReadCurrentFile(zip, buffer, sizeof buffer);
        if (got < 0) {
            unzCloseCurrentFile(zip);
            part.problem = "the workbook's " + name + " is damaged";
            return part;
        }
        if (got == 0) break;
        // The size in the zip's directory may lie: the bytes read decide.
        if (static_cast<std::size_t>(bytes.size()) + static_cast<std::size_t>(got) > maxBytes) {
            unzCloseCurrentFile(zip);
            part.problem = name + " unpacks to more than " + std::to_string(maxBytes >> 20) + " MB";
            return part;
        }
        bytes.append(buffer, got);
    }
    if (unzCloseCurrentFile(zip) != UNZ_OK) {  // a CRC that does not match
        part.problem = "the workbook's " + name + " is damaged";
        return part;
    }
    part.bytes = std::move(bytes);
    return part;
}

std::string XmlProblem(const std::string& name, const QXmlStreamReader& xml) {
    return "the workbook's " + name + " is not well-formed XML (line " +
           std::to_string(xml.lineNumber()) + ": " + xml.errorString().toStdString() + ")";
}

// The text of an <si> or <is> element: its <t> parts, the phonetic runs (<rPh>) left out.
QString StringItemText(QXmlStreamReader& xml) {
    QString text;
    const QString end = xml.name().toString();
    int phonetic = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (xml.name() == QLatin1String("t") && phonetic == 0)
                text += xml.readElementText();
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("rPh"))
                --phonetic;
            else if (xml.name() == end)
                break;
        }
    }
    return text;
}

struct SharedStrings {
    std::vector<std::string> items;
    std::string problem;
};

SharedStrings ReadSharedStrings(const QByteArray& bytes) {
    SharedStrings out;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("si"))
            out.items.push_back(StringItemText(xml).toStdString());
    }
    if (xml.hasError()) out.problem = XmlProblem("xl/sharedStrings.xml", xml);
    return out;
}

// The part name of the first sheet, from the workbook and its relations;
// the usual name when either says nothing clear.
std::string FirstSheetPart(void* zip, std::size_t maxBytes) {
    std::string fallback = "xl/worksheets/sheet1.xml";
    const Part workbook = ReadPart(zip, "xl/workbook.xml", maxBytes);
    const Part rels = ReadPart(zip, "xl/_rels/workbook.xml.rels", maxBytes);
    if (!workbook.bytes || !rels.bytes) return fallback;
    QString relationId;
    for (QXmlStreamReader xml(*workbook.bytes); !xml.atEnd() && relationId.isEmpty();) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("sheet")) continue;
        for (const QXmlStreamAttribute& a : xml.attributes())
            if (a.name() == QLatin1String("id")) relationId = a.value().toString();
    }
    for (QXmlStreamReader xml(*rels.bytes); !xml.atEnd();) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("Relationship")) continue;
        if (xml.attributes().value(QLatin1String("Id")) != relationId) continue;
        const QString target = xml.attributes().value(QLatin1String("Target")).toString();
        if (target.isEmpty()) break;
        return target.startsWith(QLatin1Char('/')) ? target.mid(1).toStdString()
                                                   : "xl/" + target.toStdString();
    }
    return fallback;
}

// "BC12" -> 54 (column BC, counted from 0); -1 when the reference names no column.
int ColumnOf(const QString& reference) {
    int column = 0;
    int letters = 0;
    for (const QChar c : reference) {
        if (c < QLatin1Char('A') || c > QLatin1Char('Z')) break;
        column = column * 26 + (c.unicode() - 'A' + 1);
        if (++letters > 3) return -1;
    }
    return letters == 0 ? -1 : column - 1;
}

// Reads one <c> element, from its start to its end.
std::optional<SheetCell> ReadCell(QXmlStreamReader& xml, int column,
                                  const std::vector<std::string>& shared, std::string& problem) {
    const QString type = xml.attributes().value(QLatin1String("t")).toString();
    SheetCell cell;
    cell.column = column;
    std::optional<QString> value;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("c")) break;
        if (!xml.isStartElement()) continue;
        if (xml.name() == QLatin1String("v"))
            value = xml.readElementText();
        else if (xml.name() == QLatin1String("is"))
            value = StringItemText(xml);
    }
    if (!value) return std::nullopt;
    if (type == QLatin1String("s")) {
        bool ok = false;
        const qulonglong index = value->trimmed().toULongLong(&ok);
        if (!ok || index >= shared.size()) {
            problem = "a cell names shared string " + value->toStdString() + ", which is not there";
            return std::nullopt;
        }
        cell.text = shared[index];
        return cell;
    }
    cell.text = value->toStdString();
    if (type == QLatin1String("b"))
        cell.kind = SheetCell::Kind::Boolean;
    else if (type == QLatin1String("e"))
        cell.kind = SheetCell::Kind::Error;
    else if (type.isEmpty() || type == QLatin1String("n"))
        cell.kind = SheetCell::Kind::Number;
    // "str" (a formula's text), "inlineStr" and "d" (an ISO date) stay text.
    return cell;
}

void ReadSheet(const QByteArray& bytes, const std::vector<std::string>& shared, SheetRead& out) {
    QXmlStreamReader xml(bytes);
    int rowNumber = 0;
    int nextColumn = 0;
    while (!xml.atEnd() && out.problem.empty()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == QLatin1String("row")) {
            bool ok = false;
            const int r = xml.attributes().value(QLatin1String("r")).toInt(&ok);
            rowNumber = ok && r > 0 ? r : rowNumber + 1;
            nextColumn = 0;
            out.rows.push_back({rowNumber, {}});
        } else if (xml.name() == QLatin1String("c") && !out.rows.empty()) {
            const int named = ColumnOf(xml.attributes().value(QLatin1String("r")).toString());
            const int column = named >= 0 ? named : nextColumn;
            nextColumn = column + 1;
            if (auto cell = ReadCell(xml, column, shared, out.problem))
                out.rows.back().cells.push_back(std::move(*cell));
        }
    }
    if (xml.hasError()) out.problem = XmlProblem("first worksheet", xml);
    if (!out.problem.empty()) out.rows.clear();
    std::erase_if(out.rows, [](const SheetRow& row) { return row.cells.empty(); });
}

}  // namespace

SheetRead ReadFirstSheet(const std::string& path, std::size_t maxPartBytes) {
    SheetRead out;
    const ZipFile zip(unzOpen64(path.c_str()));
    if (!zip) {
        out.problem = "not an .xlsx workbook (the file is not a zip archive)";
        return out;
    }
    std::vector<std::string> shared;
    const Part strings = ReadPart(zip.get(), "xl/sharedStrings.xml", maxPartBytes);
    if (!strings.bytes && !strings.missing) {
        out.problem = strings.problem;
        return out;
    }
    if (strings.bytes) {
        SharedStrings read = ReadSharedStrings(*strings.bytes);
        if (!read.problem.empty()) {
            out.problem = read.problem;
            return out;
        }
        shared = std::move(read.items);
    }
    const Part sheet = ReadPart(zip.get(), FirstSheetPart(zip.get(), maxPartBytes), maxPartBytes);
    if (!sheet.bytes) {
        out.problem =
            sheet.missing ? "not an .xlsx workbook (it holds no worksheet)" : sheet.problem;
        return out;
    }
    ReadSheet(*sheet.bytes, shared, out);
    return out;
}

}  // namespace vekt
