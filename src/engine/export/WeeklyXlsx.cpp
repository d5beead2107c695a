/*
 * Writes a built weekly report as an Excel workbook with one sheet per seller. WriteWeeklyXlsx
 * obtains a temporary path, WriteWorkbookAt opens the workbook there, makes the shared formats and
 * the sheet names, and then fills the sheets in the report's order. Within a sheet, each block
 * returns the row after its last one, and the next block starts from that. Cell errors gather in
 * the SheetWriter and surface once per sheet; the first failing sheet stops the work with a
 * SaveError. The file itself is produced only when the workbook is closed.
 */
#include "export/WeeklyXlsx.h"

#include <xlsxwriter.h>

#include <QString>
#include <cerrno>
#include <memory>
#include <set>

#include "export/SaveThroughTemp.h"
#include "export/WeeklyWording.h"
#include "report/AnalysisTables.h"
#include "report/SaveTarget.h"

namespace vekt {

namespace {

constexpr int kMaxSheetName = 31;

// workbook_close both writes the file and frees the workbook, so this also runs when an exception
// leaves WriteWorkbookAt early.
struct WorkbookCloser {
    void operator()(lxw_workbook* wb) const {
        if (wb) workbook_close(wb);
    }
};

// The formats of the sheets, made once per workbook.
struct Formats {
    lxw_format *title, *heading, *header, *money, *whole, *note, *problem, *up, *down, *bold;
};

// Formats belong to the workbook that made them: they are freed with it and cannot be used in
// another one.
Formats MakeFormats(lxw_workbook* wb) {
    Formats f{};
    f.title = workbook_add_format(wb);
    format_set_bold(f.title);
    format_set_font_size(f.title, 16);
    f.heading = workbook_add_format(wb);
    format_set_bold(f.heading);
    format_set_font_size(f.heading, 12);
    f.header = workbook_add_format(wb);
    format_set_bold(f.header);
    format_set_bg_color(f.header, 0xE8EEF6);
    format_set_border(f.header, LXW_BORDER_THIN);
    f.money = workbook_add_format(wb);
    format_set_num_format(f.money, "0.00");
    f.whole = workbook_add_format(wb);
    format_set_num_format(f.whole, "0");
    f.note = workbook_add_format(wb);
    format_set_font_color(f.note, 0x666666);
    f.problem = workbook_add_format(wb);
    format_set_bold(f.problem);
    format_set_font_color(f.problem, 0xC0392B);
    f.up = workbook_add_format(wb);
    // The three parts apply to positive, negative and zero values, so a rise shows its plus sign.
    // The cell keeps the plain number and can still be calculated with.
    format_set_num_format(f.up, "+0.00;-0.00;0");
    format_set_font_color(f.up, 0xC0392B);
    f.down = workbook_add_format(wb);
    format_set_num_format(f.down, "+0.00;-0.00;0");
    format_set_font_color(f.down, 0x1E8449);
    f.bold = workbook_add_format(wb);
    format_set_bold(f.bold);
    return f;
}

// Writes into one sheet, row by row, and remembers the first failure.
class SheetWriter {
public:
    // The formats are held by reference and must outlive the writer.
    SheetWriter(lxw_worksheet* ws, const Formats& formats) : ws_(ws), f_(formats) {}
    void Text(lxw_row_t row, lxw_col_t col, const std::string& text, lxw_format* format = nullptr) {
        // Empty text leaves the cell untouched, so callers can pass an optional note without
        // checking it first.
        if (text.empty()) return;
        Note(worksheet_write_string(ws_, row, col, text.c_str(), format));
    }
    void Number(lxw_row_t row, lxw_col_t col, const std::optional<double>& value,
                lxw_format* format) {
        if (!value) return;  // missing: an empty cell, a gap in the chart
        Note(worksheet_write_number(ws_, row, col, *value, format));
    }
    // The stored type picks the look: integers without decimals, doubles with two, booleans as 是
    // or 否. A cell holding none of these types becomes a grey "-".
    void Cell(lxw_row_t row, lxw_col_t col, const ReportCell& cell) {
        if (auto* i = std::get_if<std::int64_t>(&cell))
            Number(row, col, static_cast<double>(*i), f_.whole);
        else if (auto* d = std::get_if<double>(&cell))
            Number(row, col, *d, f_.money);
        else if (auto* s = std::get_if<std::string>(&cell))
            Text(row, col, *s);
        else if (auto* b = std::get_if<bool>(&cell))
            Text(row, col, *b ? "是" : "否");
        else
            Text(row, col, "-", f_.note);
    }
    // Later errors do not replace the first, and writing goes on after one, so callers must ask
    // Failure() at the end.
    void Note(lxw_error error) {
        if (error != LXW_NO_ERROR && first_ == LXW_NO_ERROR) first_ = error;
    }
    lxw_error Failure() const { return first_; }
    lxw_worksheet* Sheet() const { return ws_; }
    const Formats& F() const { return f_; }

private:
    lxw_worksheet* ws_;
    const Formats& f_;
    lxw_error first_ = LXW_NO_ERROR;
};

// Keeps a missing count missing instead of turning it into 0.
std::optional<double> AsNumber(const std::optional<std::int64_t>& value) {
    if (!value) return std::nullopt;
    return static_cast<double>(*value);
}

// The weekly figures from `top` on: a header and a row per week. Returns the
// row after them.
lxw_row_t WriteWeeks(SheetWriter& w, const WeeklySeller& seller, lxw_row_t top) {
    // The column order is relied on elsewhere: AddWeeksChart reads the labels from column 0 and
    // the revenue from column 4, and WriteSellerSheet sets the widths by index.
    const char* headers[] = {"周",         "快照",       "宝贝数",      "30天售",
                             "30天销售额", "前10%占比%", "未读到占比%", "说明"};
    for (std::size_t c = 0; c < std::size(headers); ++c)
        w.Text(top, static_cast<lxw_col_t>(c), headers[c], w.F().header);
    lxw_row_t row = top + 1;
    for (const WeeklyPoint& p : seller.weeks) {
        w.Text(row, 0, WeekLabel(p.week));
        // Without figures only the label and the note are written. The cells between stay empty
        // rather than "-", because the chart needs true blanks to show a gap.
        if (p.figures) {
            const OverviewRow& f = *p.figures;
            w.Text(row, 1, f.lastAdded ? SnapshotTime(*f.lastAdded) : "");
            w.Number(row, 2, AsNumber(f.items), w.F().whole);
            w.Number(row, 3, AsNumber(f.sales30d), w.F().whole);
            w.Number(row, 4, f.revenue30d, w.F().money);
            w.Number(row, 5, f.top10Share, w.F().money);
            // The share belongs to the run of this week's chosen snapshot, not to the seller's
            // last run; a run that listed no item leaves the cell empty.
            w.Number(row, 6, NotReadShareOf(p.run).share, w.F().money);
        }
        w.Text(row, 7, WeekNote(p), w.F().note);
        ++row;
    }
    return row;
}

// The native chart of the weeks' 30-day revenue beside their table: a week
// without a snapshot has empty cells, which the chart leaves as a gap.
lxw_error AddWeeksChart(lxw_workbook* wb, lxw_worksheet* ws, const std::string& sheet,
                        lxw_row_t firstRow, lxw_row_t lastRow) {
    lxw_chart* chart = workbook_add_chart(wb, LXW_CHART_COLUMN);
    if (!chart) return LXW_ERROR_MEMORY_MALLOC_FAILED;
    lxw_chart_series* revenue = chart_add_series(chart, nullptr, nullptr);
    // The ranges refer to the sheet by name, so `sheet` must be exactly the name the worksheet was
    // added under. Rows and columns count from 0, and both end rows are included.
    chart_series_set_categories(revenue, sheet.c_str(), firstRow, 0, lastRow, 0);
    chart_series_set_values(revenue, sheet.c_str(), firstRow, 4, lastRow, 4);
    chart_series_set_name(revenue, "30天销售额（元）");
    lxw_chart_fill fill{};
    // The same blue as kWeeklyBarColour on the HTML page, written here as a number; change both
    // together.
    fill.color = 0x1F6FB2;
    chart_series_set_fill(revenue, &fill);
    chart_title_set_name(chart, "每周30天销售额（无快照的周留空）");
    chart_axis_set_name(chart->y_axis, "元");
    chart_legend_set_position(chart, LXW_CHART_LEGEND_BOTTOM);
    chart_show_blanks_as(chart, LXW_CHART_BLANKS_AS_GAP);
    lxw_chart_options options{};
    options.x_scale = 1.3;
    options.y_scale = 1.1;
    // Row 1, column 9 is cell J2, to the right of the weekly table, which ends at column 7.
    return worksheet_insert_chart_opt(ws, 1, 9, chart, &options);
}

// The last week's changes: what is compared, then a line per figure.
lxw_row_t WriteChanges(SheetWriter& w, const OverviewRow& changes, lxw_row_t top) {
    w.Text(top, 0, "最近一周的变化", w.F().heading);
    w.Text(top + 1, 0, "对比：" + ChangesBasis(changes), w.F().note);
    lxw_row_t row = top + 2;
    for (const ChangeLine& line : WeekChangeLines(changes)) {
        w.Text(row, 0, line.label, w.F().bold);
        lxw_format* format = line.money ? w.F().money : w.F().whole;
        // A change of exactly 0 keeps the plain format, so only real rises turn red and real falls
        // green.
        if (line.signedChange && line.value && *line.value != 0)
            format = *line.value > 0 ? w.F().up : w.F().down;
        // This table feeds no chart, so a missing value can be shown as "-" instead of an empty
        // cell.
        if (line.value)
            w.Number(row, 1, line.value, format);
        else
            w.Text(row, 1, "-", w.F().note);
        w.Text(row, 2, line.note, w.F().note);
        ++row;
    }
    return row;
}

lxw_row_t WriteTop(SheetWriter& w, const WeeklySeller& seller, lxw_row_t top) {
    w.Text(top, 0, "销售额前10的宝贝", w.F().heading);
    // The ranking exists only when the seller has a complete snapshot; otherwise a sentence takes
    // the place of the table.
    if (!seller.top) {
        w.Text(top + 1, 0, "没有完整的快照，没有排名。", w.F().note);
        return top + 2;
    }
    const ReportTable table = BestSellersTable(*seller.top);
    for (std::size_t c = 0; c < table.fields.size(); ++c)
        w.Text(top + 1, static_cast<lxw_col_t>(c), table.fields[c].label, w.F().header);
    lxw_row_t row = top + 2;
    for (const auto& cells : table.rows) {
        for (std::size_t c = 0; c < cells.size(); ++c)
            w.Cell(row, static_cast<lxw_col_t>(c), cells[c]);
        ++row;
    }
    // Items without a known revenue are counted under the table, so that a short ranking is not
    // taken for the whole shop.
    if (seller.top->itemsNotRanked > 0)
        w.Text(row++, 0,
               std::to_string(seller.top->itemsNotRanked) + "个宝贝的销售额未读到，没有排名。",
               w.F().note);
    return row;
}

lxw_error WriteSellerSheet(lxw_workbook* wb, const Formats& formats, const WeeklyReport& report,
                           const WeeklySeller& seller, const std::string& sheet) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.c_str());
    if (!ws) return LXW_ERROR_SHEETNAME_ALREADY_USED;
    SheetWriter w(ws, formats);
    const OverviewRow& c = seller.changes;
    w.Note(worksheet_set_column(ws, 0, 0, 16, nullptr));
    w.Note(worksheet_set_column(ws, 1, 1, 17, nullptr));
    w.Note(worksheet_set_column(ws, 2, 6, 11, nullptr));
    w.Note(worksheet_set_column(ws, 7, 7, 26, nullptr));
    worksheet_set_paper(ws, 9);  // A4
    // One page wide and as many pages tall as the rows need.
    worksheet_fit_to_pages(ws, 1, 0);

    w.Text(0, 0, c.seller, formats.title);
    w.Text(1, 0, WeeklyTitle(report.selection) + "　" + WeeklySpan(report.weeks), formats.note);
    w.Text(2, 0, "分组：" + (c.group.empty() ? std::string("（无）") : c.group));
    // A missing status or count is treated as unremarkable here: a seller without a run record
    // gets the words for that, but not in red.
    const bool clean = c.status.value_or(RunStatus::Complete) == RunStatus::Complete &&
                       c.itemsNotRead.value_or(0) == 0;
    w.Text(3, 0, "最近一次读取：" + LastRunWords(c), clean ? nullptr : formats.problem);
    w.Text(4, 0, "未读到占比：" + NotReadWords(seller.lastRunNotRead), formats.bold);
    w.Text(5, 0, "最新完整快照：" + NewestSnapshotWords(seller));

    w.Text(7, 0, "每周数字（每周最后一次完整的快照）", formats.heading);
    const lxw_row_t weeksTop = 8;
    const lxw_row_t afterWeeks = WriteWeeks(w, seller, weeksTop);
    // The chart needs at least one week row. With 8 weeks the header is row 8 and the weeks are
    // rows 9 to 16, so afterWeeks is 17.
    if (afterWeeks > weeksTop + 1)
        w.Note(AddWeeksChart(wb, ws, sheet, weeksTop + 1, afterWeeks - 1));
    // The extra 1 leaves an empty row between blocks: after 8 weeks the changes start at row 18,
    // not 17.
    const lxw_row_t afterChanges = WriteChanges(w, c, afterWeeks + 1);
    WriteTop(w, seller, afterChanges + 1);
    return w.Failure();
}

// Replaces the characters Excel refuses in a sheet name: "a/b" becomes "a_b". Different sellers
// can end up alike ("a:b" gives the same), which WeeklySheetNames settles afterwards.
std::string SheetSafe(const std::string& name) {
    static const QString kForbidden = QStringLiteral("[]:*?/\\");
    QString safe;
    for (QChar ch : QString::fromStdString(name)) {
        if (kForbidden.contains(ch) || ch.category() == QChar::Other_Control)
            safe += QLatin1Char('_');
        else
            safe += ch;
    }
    // A name may not begin or end with an apostrophe.
    while (safe.startsWith(QLatin1Char('\''))) safe.remove(0, 1);
    while (safe.endsWith(QLatin1Char('\''))) safe.chop(1);
    // A name of nothing but apostrophes or spaces would leave no usable sheet name.
    if (safe.trimmed().isEmpty()) safe = QStringLiteral("卖家");
    return safe.toStdString();
}

// At most `most` characters (code points, as libxlsxwriter counts them).
std::string Shortened(const std::string& name, int most) {
    // Cutting by code points keeps a character outside the basic plane whole, where a cut in
    // UTF-16 could split it in two.
    const std::u32string points = QString::fromStdString(name).toStdU32String();
    if (points.size() <= static_cast<std::size_t>(most)) return name;
    return QString::fromStdU32String(points.substr(0, most)).toStdString();
}

// The workbook written in place at `path`; failures name `target`.
void WriteWorkbookAt(const WeeklyReport& report, const std::string& path, const QString& target) {
    lxw_workbook_options options{};
    // ZIP64 lets the file grow beyond the 4 GB limits of the plain zip format.
    options.use_zip64 = LXW_TRUE;
    std::unique_ptr<lxw_workbook, WorkbookCloser> wb(workbook_new_opt(path.c_str(), &options));
    if (!wb) throw SaveError(SaveFailure(target, ENOMEM));
    const Formats formats = MakeFormats(wb.get());

    lxw_error failed = LXW_NO_ERROR;
    // A report without sellers still gives a workbook that opens, with one sheet saying that no
    // shop matched.
    if (report.sellers.empty()) {
        lxw_worksheet* ws = workbook_add_worksheet(wb.get(), "周报");
        if (ws) worksheet_write_string(ws, 0, 0, "没有符合条件的店铺。", formats.problem);
    }
    std::vector<std::string> sellers;
    for (const WeeklySeller& s : report.sellers) sellers.push_back(s.changes.seller);
    // Names come back in the order of the sellers, so index i below pairs each seller with its own
    // sheet.
    const std::vector<std::string> names = WeeklySheetNames(sellers);
    for (std::size_t i = 0; i < report.sellers.size() && failed == LXW_NO_ERROR; ++i)
        failed = WriteSellerSheet(wb.get(), formats, report, report.sellers[i], names[i]);
    if (failed != LXW_NO_ERROR)
        throw SaveError("无法保存 \"" + target.toStdString() + "\"：" + lxw_strerror(failed));
    // Cleared so that a value left by an earlier call is not reported as the cause of a failed
    // close.
    errno = 0;
    // release() comes first because workbook_close frees the workbook even when it fails; the
    // deleter would otherwise close it a second time.
    const lxw_error closed = workbook_close(wb.release());
    if (closed != LXW_NO_ERROR) {
        // The zip goes through a temporary file first: a full disk is the usual cause.
        const int error = errno;
        throw SaveError(SaveFailure(target, error ? error : ENOSPC));
    }
}

}  // namespace

std::vector<std::string> WeeklySheetNames(const std::vector<std::string>& sellers) {
    std::vector<std::string> names;
    std::set<QString> used;  // sheet names are the same whatever their case
    for (const std::string& seller : sellers) {
        const std::string safe = SheetSafe(seller);
        std::string name = Shortened(safe, kMaxSheetName);
        for (int n = 2; used.count(QString::fromStdString(name).toCaseFolded()); ++n) {
            // The suffix is ASCII, so its bytes equal its characters. For a 31-character name
            // already used, "(2)" leaves 28 characters of the name, and "(10)" leaves 27. The cut
            // starts from the full name each time, so suffixes never pile up.
            const std::string suffix = "(" + std::to_string(n) + ")";
            name = Shortened(safe, kMaxSheetName - static_cast<int>(suffix.size())) + suffix;
        }
        used.insert(QString::fromStdString(name).toCaseFolded());
        names.push_back(name);
    }
    return names;
}

void WriteWeeklyXlsx(const WeeklyReport& report, const std::string& target) {
    const QString shown = QString::fromStdString(target);
    // The workbook goes to the temporary path, while error messages name the file the user chose.
    SaveThroughTemp(shown, [&](const std::string& temp) { WriteWorkbookAt(report, temp, shown); });
}

}  // namespace vekt
