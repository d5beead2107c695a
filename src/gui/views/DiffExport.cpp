#include "views/DiffExport.h"

#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <stdexcept>

#include "report/ReportTables.h"
#include "report/ReportWriters.h"
#include "report/SaveTarget.h"

namespace vekt {

namespace {

QString Utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

CellValue ToCell(const ReportCell& cell) {
    if (auto* whole = std::get_if<std::int64_t>(&cell)) return static_cast<double>(*whole);
    if (auto* number = std::get_if<double>(&cell)) return *number;
    if (auto* flag = std::get_if<bool>(&cell)) return *flag;
    if (auto* text = std::get_if<std::string>(&cell)) return Utf8(*text);
    return {};
}

void WriteCsv(const ReportTable& table, const QString& fileName) {
    if (const std::string blocker = SaveBlocker(fileName); !blocker.empty())
        throw std::runtime_error(blocker);
    QSaveFile file(fileName);
    const std::string csv = WriteReportCsv(table);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(csv.data(), static_cast<qint64>(csv.size())) !=
            static_cast<qint64>(csv.size()) ||
        !file.commit()) {
        const int error = errno;
        throw std::runtime_error(SaveFailure(fileName, error ? error : EIO));
    }
}

QString WriteWorkbook(const ReportTable& table, const QString& fileName, const QString& sheetName,
                      const ExcelFactory& factory) {
    std::unique_ptr<ExcelApplication> excel = factory ? factory() : ExcelApplication::Create();
    if (!excel) throw AutomationError("no application object");
    ExcelWorkbook& book = excel->Workbooks().Add();
    ExcelWorksheet& sheet = book.Worksheets(1);
    sheet.SetName(sheetName);
    for (std::size_t c = 0; c < table.fields.size(); ++c)
        sheet.SetCell(1, static_cast<int>(c) + 1, Utf8(table.fields[c].label));
    int r = 2;
    for (const auto& row : table.rows) {
        for (std::size_t c = 0; c < row.size(); ++c)
            sheet.SetCell(r, static_cast<int>(c) + 1, ToCell(row[c]));
        ++r;
    }
    ++r;  // a blank row before the summary
    for (std::size_t k = 0; k < table.summaryFields.size(); ++k, ++r) {
        sheet.SetCell(r, 1, Utf8(table.summaryFields[k].label));
        sheet.SetCell(r, 2, ToCell(table.summary[k]));
    }
    book.SaveAs(fileName);
    QString written = book.FullName().isEmpty() ? WorkbookFileName(fileName) : book.FullName();
    excel->CloseActiveWorkbook();
    return written;
}

}  // namespace

bool IsCsvFileName(const QString& fileName) {
    return QFileInfo(fileName).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0;
}

QString ExportReportTable(const ReportTable& table, const QString& fileName,
                          const QString& sheetName, const ExcelFactory& factory,
                          const ReportTable* workbookTable) {
    if (fileName.trimmed().isEmpty()) throw std::runtime_error(SaveBlocker(QString()));
    if (IsCsvFileName(fileName)) {
        WriteCsv(table, fileName);
        return fileName;
    }
    return WriteWorkbook(workbookTable ? *workbookTable : table, fileName, sheetName, factory);
}

QString ExportDiff(const SnapshotDiff& diff, const QString& fileName, const ExcelFactory& factory) {
    return ExportReportTable(DiffTable(diff), fileName, QStringLiteral("对比结果"), factory);
}

}  // namespace vekt
