#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

namespace vekt {

// A failure of an automation call; the message says what went wrong.
class AutomationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A date-time cell value: days since 1899-12-30, as spreadsheets count them.
struct CellDateTime {
    double value = 0;
};

using CellValue = std::variant<std::monostate, bool, double, QString, CellDateTime>;

// A small spreadsheet automation layer with just the calls the workbook
// export makes, in the shape of the spreadsheet program's own object model:
// Application -> Workbooks.Add -> Worksheets(1).Name, cells(r, c) -> SaveAs,
// Close. Workbooks live in memory until SaveAs writes a real .xlsx file.
class ExcelWorksheet {
public:
    explicit ExcelWorksheet(QString name) : name_(std::move(name)) {}
    const QString& Name() const { return name_; }
    void SetName(const QString& name);  // AutomationError for a name a sheet cannot have
    // cells(row, column), counted from 1 as the spreadsheet counts them.
    void SetCell(int row, int column, CellValue value);
    const CellValue& Cell(int row, int column) const;
    int RowCount() const { return static_cast<int>(rows_.size()); }
    const std::vector<CellValue>& Row(int row) const { return rows_[row - 1]; }

private:
    QString name_;
    std::vector<std::vector<CellValue>> rows_;  // [row - 1][column - 1]
};

class ExcelWorkbook {
public:
    ExcelWorkbook();
    ExcelWorksheet& Worksheets(int index);  // from 1
    ExcelWorksheet& Worksheets(const QString& name);
    int WorksheetCount() const { return static_cast<int>(sheets_.size()); }
    // Writes the workbook as an .xlsx file; a name without an extension gets
    // ".xlsx" appended. The file appears only when it was written completely.
    void SaveAs(const QString& fileName);
    const QString& FullName() const { return savedAs_; }

private:
    std::vector<std::unique_ptr<ExcelWorksheet>> sheets_;
    QString savedAs_;
};

class ExcelWorkbooks {
public:
    ExcelWorkbook& Add();
    ExcelWorkbook& Item(int index);  // from 1
    int Count() const { return static_cast<int>(books_.size()); }
    // Closes a workbook without saving; the next open one becomes active.
    void Close(ExcelWorkbook& book);
    ExcelWorkbook* Active() const { return books_.empty() ? nullptr : books_.back().get(); }

private:
    std::vector<std::unique_ptr<ExcelWorkbook>> books_;
};

class ExcelApplication {
public:
    virtual ~ExcelApplication() = default;
    // Creates the application object; AutomationError when it cannot be started.
    static std::unique_ptr<ExcelApplication> Create();

    ExcelWorkbooks& Workbooks() { return books_; }
    ExcelWorkbook& ActiveWorkbook();  // AutomationError when none is open
    void CloseActiveWorkbook();

private:
    ExcelWorkbooks books_;
};

// How the export gets its application object; tests replace it.
using ExcelFactory = std::function<std::unique_ptr<ExcelApplication>()>;

// The file name SaveAs writes: ".xlsx" appended when the name has no extension.
QString WorkbookFileName(const QString& fileName);

}  // namespace vekt
