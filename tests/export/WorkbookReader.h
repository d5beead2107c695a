#pragma once

// Reads the cells of a saved workbook's first worksheet back from the .xlsx
// (a zip file): the sheet's XML comes out through `unzip -p`.

#include <QProcess>
#include <QXmlStreamReader>
#include <map>

namespace vekt::testing {

struct SheetCell {
    QString type;  // "b" Boolean, "n" number, "s" text, "d" number with a date format
    QString value;
    bool operator==(const SheetCell&) const = default;
};

inline QByteArray UnzipEntry(const QString& file, const QString& entry) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, entry});
    unzip.waitForFinished(30000);
    return unzip.readAllStandardOutput();
}

// Cells by reference ("B2"), every cell that holds something.
inline std::map<QString, SheetCell> ReadSheetCells(
    const QString& file, const QString& entry = "xl/worksheets/sheet1.xml") {
    std::map<QString, SheetCell> cells;
    QXmlStreamReader xml(UnzipEntry(file, entry));
    QString ref, type;
    bool dated = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == QLatin1String("c")) {
            ref = xml.attributes().value("r").toString();
            type = xml.attributes().value("t").toString();
            dated = !xml.attributes().value("s").isEmpty();
        } else if (xml.name() == QLatin1String("v")) {
            QString t = type == "b"                              ? "b"
                        : (type == "str" || type == "inlineStr") ? "s"
                        : dated                                  ? "d"
                                                                 : "n";
            cells[ref] = {t, xml.readElementText()};
        } else if (xml.name() == QLatin1String("t") && type == "inlineStr") {
            cells[ref] = {"s", xml.readElementText()};
        }
    }
    return cells;
}

}  // namespace vekt::testing
