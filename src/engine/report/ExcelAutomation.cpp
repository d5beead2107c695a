#include "report/ExcelAutomation.h"

#include <xlsxwriter.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "report/SaveTarget.h"

namespace vekt {

namespace {

constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
constexpr int kMaxTextLength = 32767;

const CellValue kEmptyCell;

struct WorkbookCloser {
    void operator()(lxw_workbook* wb) const {
        if (wb) workbook_close(wb);
    }
};

void Check(lxw_error error, const char* what) {
    if (error != LXW_NO_ERROR)
        throw AutomationError(std::string(what) + ": " + lxw_strerror(error));
}

}  // namespace

void ExcelWorksheet::SetName(const QString& name) {
    static const QString kForbidden = QStringLiteral("[]:*?/\\");
    if (name.isEmpty() || name.size() > 31)
        throw AutomationError("A worksheet name must have 1 to 31 characters: " +
                              name.toStdString());
    for (QChar c : name)
        if (kForbidden.contains(c))
            throw AutomationError("A worksheet name cannot contain " + QString(c).toStdString());
    name_ = name;
}

void ExcelWorksheet::SetCell(int row, int column, CellValue value) {
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns)
        throw AutomationError("cells(" + std::to_string(row) + ", " + std::to_string(column) +
                              ") lies outside the worksheet");
    if (rows_.size() < static_cast<std::size_t>(row)) rows_.resize(row);
    auto& cells = rows_[row - 1];
    if (cells.size() < static_cast<std::size_t>(column)) cells.resize(column);
    cells[column - 1] = std::move(value);
}

const CellValue& ExcelWorksheet::Cell(int row, int column) const {
    if (row < 1 || column < 1 || static_cast<std::size_t>(row) > rows_.size()) return kEmptyCell;
    const auto& cells = rows_[row - 1];
    return static_cast<std::size_t>(column) > cells.size() ? kEmptyCell : cells[column - 1];
}

ExcelWorkbook::ExcelWorkbook() {
    sheets_.push_back(std::make_unique<ExcelWorksheet>(QStringLiteral("Sheet1")));
}

ExcelWorksheet& ExcelWorkbook::Worksheets(int index) {
    if (index < 1 || index > WorksheetCount())
        throw AutomationError("Worksheets(" + std::to_string(index) + "): no such worksheet");
    return *sheets_[index - 1];
}

ExcelWorksheet& ExcelWorkbook::Worksheets(const QString& name) {
    for (auto& s : sheets_)
        if (s->Name().compare(name, Qt::CaseInsensitive) == 0) return *s;
    throw AutomationError("Worksheets(\"" + name.toStdString() + "\"): no such worksheet");
}

QString WorkbookFileName(const QString& fileName) {
    return QFileInfo(fileName).suffix().isEmpty() ? fileName + QStringLiteral(".xlsx") : fileName;
}

void ExcelWorkbook::SaveAs(const QString& fileName) {
    const QString target = WorkbookFileName(fileName);
    // What can be seen before writing is told before writing, in Chinese.
    if (const std::string blocker = SaveBlocker(fileName.trimmed().isEmpty() ? QString() : target);
        !blocker.empty())
        throw AutomationError(blocker);
    const QFileInfo info(target);

    // Written beside the target under a temporary name and renamed when
    // complete, so that a failed save never leaves a half-written workbook
    // under the chosen name (and an existing file stays as it was).
    QTemporaryFile temp(info.absoluteFilePath() + QStringLiteral(".XXXXXX"));
    errno = 0;
    if (!temp.open()) throw AutomationError(SaveFailure(target, errno ? errno : EACCES));
    temp.close();
    const QByteArray tempPath = QFile::encodeName(temp.fileName());

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;  // rows go out in order, so each row is flushed as written
    options.use_zip64 = LXW_TRUE;
    lxw_workbook* raw = workbook_new_opt(tempPath.constData(), &options);
    if (!raw) throw AutomationError(SaveFailure(target, ENOMEM));
    std::unique_ptr<lxw_workbook, WorkbookCloser> wb(raw);

    lxw_format* dateFormat = workbook_add_format(wb.get());
    format_set_num_format(dateFormat, "yyyy-mm-dd hh:mm:ss");

    for (const auto& sheet : sheets_) {
        const QByteArray name = sheet->Name().toUtf8();
        lxw_worksheet* ws = workbook_add_worksheet(wb.get(), name.constData());
        if (!ws) throw AutomationError("SaveAs: cannot add worksheet " + name.toStdString());
        for (int r = 1; r <= sheet->RowCount(); ++r) {
            const auto& cells = sheet->Row(r);
            for (std::size_t c = 0; c < cells.size(); ++c) {
                const lxw_row_t row = static_cast<lxw_row_t>(r - 1);
                const lxw_col_t col = static_cast<lxw_col_t>(c);
                const CellValue& v = cells[c];
                if (auto* b = std::get_if<bool>(&v)) {
                    Check(worksheet_write_boolean(ws, row, col, *b, nullptr), "cells");
                } else if (auto* d = std::get_if<double>(&v)) {
                    Check(worksheet_write_number(ws, row, col, *d, nullptr), "cells");
                } else if (auto* t = std::get_if<QString>(&v)) {
                    if (t->isEmpty()) continue;
                    const QByteArray text = t->left(kMaxTextLength).toUtf8();
                    Check(worksheet_write_string(ws, row, col, text.constData(), nullptr), "cells");
                } else if (auto* dt = std::get_if<CellDateTime>(&v)) {
                    Check(worksheet_write_number(ws, row, col, dt->value, dateFormat), "cells");
                }
            }
        }
    }
    errno = 0;
    const lxw_error closed = workbook_close(wb.release());
    if (closed != LXW_NO_ERROR) {
        // The zip is written to a temporary file and then copied into ours:
        // a full disk is the usual cause, and errno tells when it can.
        const int error = errno;
        throw AutomationError(SaveFailure(target, error ? error : ENOSPC));
    }
    if (std::rename(tempPath.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) !=
        0)
        throw AutomationError(SaveFailure(target, errno));
    temp.setAutoRemove(false);
    // The temporary file was private to its owner; the workbook is an ordinary file.
    QFile::setPermissions(info.absoluteFilePath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                              QFileDevice::WriteUser | QFileDevice::ReadGroup |
                              QFileDevice::ReadOther);
    savedAs_ = target;
}

ExcelWorkbook& ExcelWorkbooks::Add() {
    books_.push_back(std::make_unique<ExcelWorkbook>());
    return *books_.back();
}

ExcelWorkbook& ExcelWorkbooks::Item(int index) {
    if (index < 1 || index > Count())
        throw AutomationError("Workbooks(" + std::to_string(index) + "): no such workbook");
    return *books_[index - 1];
}

void ExcelWorkbooks::Close(ExcelWorkbook& book) {
    for (auto it = books_.begin(); it != books_.end(); ++it)
        if (it->get() == &book) {
            books_.erase(it);
            return;
        }
}

std::unique_ptr<ExcelApplication> ExcelApplication::Create() {
    return std::make_unique<ExcelApplication>();
}

ExcelWorkbook& ExcelApplication::ActiveWorkbook() {
    ExcelWorkbook* active = books_.Active();
    if (!active) throw AutomationError("ActiveWorkbook: no workbook is open");
    return *active;
}

void ExcelApplication::CloseActiveWorkbook() {
    books_.Close(ActiveWorkbook());
}

}  // namespace vekt
