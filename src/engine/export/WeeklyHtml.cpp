/*
 * Renders a weekly report as one HTML page held in a string, with its style and charts inline, so
 * the page needs no other file. WeeklyHtml writes the head and then one section per seller; each
 * section strings together a chart and a table of the weeks, the last week's changes and the best
 * sellers. Wording and number formats shared with the report come from helpers such as FigureWords
 * and WeekNote, while the code here decides layout and scale. Text from the report passes through
 * Escaped exactly once on its way into the markup.
 */
#include "export/WeeklyHtml.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "export/WeeklyWording.h"
#include "report/AnalysisTables.h"

namespace vekt {

namespace {

// Text as HTML character data or a quoted attribute value.
std::string Escaped(const std::string& text) {
    // One pass over the bytes, so the "&" of an entity just written isn't escaped again; calling
    // it twice on the same text would turn "a<b" into "a&amp;lt;b". Bytes of Chinese characters in
    // UTF-8 are all above the ASCII range and are copied unchanged.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Number(double value, int decimals) {
    // Also used for SVG coordinates, which need "." as the decimal mark; snprintf takes that mark
    // from the C locale, so LC_NUMERIC has to keep it.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// A report cell for people: "-" for none, two decimals for a number.
std::string CellWords(const ReportCell& cell) {
    // Tries each alternative in turn and takes what is left as text. A new alternative in
    // ReportCell needs a branch here, or std::get throws std::bad_variant_access.
    if (std::holds_alternative<std::monostate>(cell)) return "-";
    if (auto* i = std::get_if<std::int64_t>(&cell)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&cell)) return Number(*d, 2);
    if (auto* b = std::get_if<bool>(&cell)) return *b ? "是" : "否";
    return std::get<std::string>(cell);
}

// Red for up, green for down, as the market's own pages colour changes.
const char* ChangeClass(const ChangeLine& line) {
    // The result is pasted straight after "<td", which is why it begins with a space. A missing
    // value, a zero or a line that isn't a signed change gets no colour.
    if (!line.signedChange || !line.value || *line.value == 0) return "";
    return *line.value > 0 ? " class=\"up\"" : " class=\"down\"";
}

// The class names here have to match those written by the functions below. In print each seller
// after the first starts on a new page and rows aren't split; the page-break properties repeat the
// rule in its older spelling.
const char kStyle[] = R"(
@page { size: A4; margin: 12mm 12mm 14mm; }
* { box-sizing: border-box; }
body { font-family: "Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Micro Hei",
  "Microsoft YaHei", "PingFang SC", sans-serif; color: #222; background: #fff;
  font-size: 10pt; line-height: 1.45; margin: 0 auto; padding: 8mm 0; max-width: 186mm; }
h1 { font-size: 17pt; margin: 0 0 2pt; }
h2 { font-size: 14pt; margin: 10pt 0 2pt; border-bottom: 2px solid #7a9cc0; padding-bottom: 2pt; }
h3 { font-size: 11pt; margin: 8pt 0 3pt; }
p { margin: 2pt 0; }
.meta, .note { color: #555; }
.problem { color: #c0392b; font-weight: bold; }
.share { font-weight: bold; }
table { border-collapse: collapse; width: 100%; font-size: 9pt; }
th, td { border: 1px solid #c8ced6; padding: 1.5pt 4pt; text-align: left; vertical-align: top; }
th { background: #e8eef6; font-weight: bold; }
td.n { text-align: right; white-space: nowrap; }
td.missing { color: #888; }
.up { color: #c0392b; }
.down { color: #1e8449; }
svg.chart { display: block; width: 100%; height: auto; margin: 2pt 0 4pt; }
section.seller { break-inside: auto; }
section.seller + section.seller { break-before: page; page-break-before: always; }
tr { break-inside: avoid; page-break-inside: avoid; }
@media print {
  body { padding: 0; font-size: 9pt; line-height: 1.3; }
  h2 { margin-top: 0; }
  table { font-size: 7.5pt; }
  th, td { padding: 0.6pt 3pt; }
}
)";

// The upper end of an axis: a round number at or above the largest value.
double AxisTop(double largest) {
    // Also keeps log10 from seeing 0 and the chart from dividing by 0 when no week has a figure
    // above zero.
    if (largest <= 0) return 1;
    // The power of ten at or below the largest value. For 34500 the step is 10000; 3.0 gives
    // 30000, too low, so the axis ends at 4.0 times the step, 40000.
    const double step = std::pow(10.0, std::floor(std::log10(largest)));
    // Each of these divided by 4 has at most two decimals (5 gives 1.25), so with a step of 1 or
    // more the quarter labels lose nothing in Trimmed.
    for (double m : {1.0, 1.2, 1.6, 2.0, 2.4, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0})
        if (m * step >= largest) return m * step;
    return 10 * step;
}

// A number with at most two decimals, trailing zeros left off ("1.25", "3").
std::string Trimmed(double value) {
    // Number always leaves two decimals, so stripping zeros stops at the point: 10 becomes
    // "10.00", then "10." and then "10", and the zero of the ten survives.
    std::string text = Number(value, 2);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

// An axis label: ten thousands as 万, as Chinese readers count money.
std::string AxisWords(double value) {
    // 25000 becomes "2.5万", while 7500 stays "7500".
    if (value >= 10000) return Trimmed(value / 10000) + "万";
    return Trimmed(value);
}

// The seller's weeks as an inline SVG: 30-day revenue as bars on the left
// axis, 30-day sales as a line on the right one; a week without figures is a
// dashed frame that says so.
std::string WeeksChart(const WeeklySeller& seller) {
    // The margins leave a plot of 560 by 140 units. With 8 weeks each slot is 70 wide, a bar 39.2,
    // and the first bar is centred at 64 + 35 = 99.
    constexpr double kWidth = 680, kHeight = 200, kLeft = 64, kRight = 56, kTop = 26, kBottom = 34;
    const double plotW = kWidth - kLeft - kRight, plotH = kHeight - kTop - kBottom;
    const std::size_t n = seller.weeks.size();
    double maxRevenue = 0, maxSales = 0;
    for (const WeeklyPoint& p : seller.weeks) {
        if (!p.figures) continue;
        maxRevenue = std::max(maxRevenue, p.figures->revenue30d.value_or(0));
        maxSales = std::max(maxSales, static_cast<double>(p.figures->sales30d.value_or(0)));
    }
    const double revenueTop = AxisTop(maxRevenue), salesTop = AxisTop(maxSales);
    // A seller without weeks still gets a valid width instead of a division by zero.
    const double slot = plotW / static_cast<double>(std::max<std::size_t>(n, 1));
    const double barW = slot * 0.56;
    // SVG counts y downwards, so 0 lies at the plot's bottom, 166, the axis top at 26, and half
    // the axis at 96.
    const auto y = [&](double value, double top) { return kTop + plotH - value / top * plotH; };

    std::string svg = "<svg class=\"chart\" viewBox=\"0 0 " + Number(kWidth, 0) + " " +
                      Number(kHeight, 0) + "\" role=\"img\" aria-label=\"" +
                      Escaped(seller.changes.seller) + " 每周30天销售额与30天售\">\n";
    // Grid and axes: four steps each side.
    for (int i = 0; i <= 4; ++i) {
        // Runs from the bottom line (i = 0) to the top one. Both axes are cut into quarters, so
        // one set of grid lines serves revenue and sales although their scales differ.
        const double gy = kTop + plotH * (1 - i / 4.0);
        svg += "<line x1=\"" + Number(kLeft, 0) + "\" x2=\"" + Number(kLeft + plotW, 0) +
               "\" y1=\"" + Number(gy, 1) + "\" y2=\"" + Number(gy, 1) +
               "\" stroke=\"#e3e7ec\" stroke-width=\"1\"/>\n";
        svg += "<text x=\"" + Number(kLeft - 6, 0) + "\" y=\"" + Number(gy + 4, 1) +
               "\" font-size=\"11\" text-anchor=\"end\" fill=\"#555\">" +
               AxisWords(revenueTop * i / 4.0) + "</text>\n";
        svg += "<text x=\"" + Number(kLeft + plotW + 6, 0) + "\" y=\"" + Number(gy + 4, 1) +
               "\" font-size=\"11\" fill=\"#b35900\">" + AxisWords(salesTop * i / 4.0) +
               "</text>\n";
    }
    svg += "<text x=\"4\" y=\"14\" font-size=\"11\" fill=\"#245a8c\">■ 30天销售额（元）</text>\n";
    svg += "<text x=\"" + Number(kWidth - 4, 0) +
           "\" y=\"14\" font-size=\"11\" text-anchor=\"end\" fill=\"#b35900\">● "
           "30天售（件）</text>\n";

    std::string line;  // the sales line, broken where a week is missing
    for (std::size_t i = 0; i < n; ++i) {
        const WeeklyPoint& p = seller.weeks[i];
        const double cx = kLeft + slot * (static_cast<double>(i) + 0.5);
        svg += "<text x=\"" + Number(cx, 1) + "\" y=\"" + Number(kHeight - kBottom + 16, 0) +
               "\" font-size=\"10.5\" text-anchor=\"middle\" fill=\"#333\">" +
               Escaped(WeekLabel(p.week)) + "</text>\n";
        if (!p.figures) {
            svg += "<rect class=\"nodata\" x=\"" + Number(cx - barW / 2, 1) + "\" y=\"" +
                   Number(kTop, 1) + "\" width=\"" + Number(barW, 1) + "\" height=\"" +
                   Number(plotH, 1) +
                   "\" fill=\"none\" stroke=\"#b0b6be\" stroke-dasharray=\"4 3\"/>\n";
            svg += "<text x=\"" + Number(cx, 1) + "\" y=\"" + Number(kTop + plotH / 2, 1) +
                   "\" font-size=\"10.5\" text-anchor=\"middle\" fill=\"#888\">" +
                   (p.incompleteOnly ? "未读完" : "无快照") + "</text>\n";
            // Ends the line before the gap and starts afresh after it, so no stroke suggests
            // figures for the missing week. A lone week between two gaps makes a polyline of one
            // point, which draws nothing; its circle still marks it.
            if (!line.empty()) {
                svg += "<polyline points=\"" + line +
                       "\" fill=\"none\" stroke=\"#e07b00\" stroke-width=\"2\"/>\n";
                line.clear();
            }
            continue;
        }
        const double revenue = p.figures->revenue30d.value_or(0);
        const double top = y(revenue, revenueTop);
        // A bar at least a pixel high, so that a week of 0 still shows it was read.
        const double height = std::max(1.0, kTop + plotH - top);
        // A rect is placed by its top edge, so that edge is worked out from the final height: a
        // week of 0 is one unit high and starts at 165, resting on the base line.
        svg += "<rect class=\"bar\" x=\"" + Number(cx - barW / 2, 1) + "\" y=\"" +
               Number(kTop + plotH - height, 1) + "\" width=\"" + Number(barW, 1) + "\" height=\"" +
               Number(height, 1) + "\" fill=\"" + kWeeklyBarColour + "\"><title>" +
               Escaped(WeekLabel(p.week)) + " 30天销售额 " + Number(revenue, 2) +
               " 元</title></rect>\n";
        const double sales = static_cast<double>(p.figures->sales30d.value_or(0));
        const double sy = y(sales, salesTop);
        if (!line.empty()) line += ' ';
        line += Number(cx, 1) + "," + Number(sy, 1);
        svg += "<circle cx=\"" + Number(cx, 1) + "\" cy=\"" + Number(sy, 1) +
               "\" r=\"3.2\" fill=\"#e07b00\"><title>" + Escaped(WeekLabel(p.week)) + " 30天售 " +
               Number(sales, 0) + " 件</title></circle>\n";
    }
    if (!line.empty())
        svg += "<polyline points=\"" + line +
               "\" fill=\"none\" stroke=\"#e07b00\" stroke-width=\"2\"/>\n";
    // Drawn after the bars because SVG paints in document order; the base line then lies over
    // their feet.
    svg += "<line x1=\"" + Number(kLeft, 0) + "\" x2=\"" + Number(kLeft + plotW, 0) + "\" y1=\"" +
           Number(kTop + plotH, 1) + "\" y2=\"" + Number(kTop + plotH, 1) +
           "\" stroke=\"#888\" stroke-width=\"1\"/>\n";
    svg += "</svg>\n";
    return svg;
}

// Escapes the text itself, so callers pass it plain. The class name goes in as it is and must be a
// fixed word from the style sheet.
std::string Td(const std::string& text, const char* cls = nullptr) {
    std::string out = "<td";
    if (cls) out += std::string(" class=\"") + cls + "\"";
    return out + ">" + Escaped(text) + "</td>";
}

std::string WeeksTable(const WeeklySeller& seller) {
    std::string html =
        "<table class=\"weeks\">\n<tr><th>周</th><th>快照</th><th>宝贝数</th><th>30天售</th>"
        "<th>30天销售额</th><th>前10%占比</th><th>未读到占比</th><th>说明</th></tr>\n";
    for (const WeeklyPoint& p : seller.weeks) {
        html += "<tr>" + Td(WeekLabel(p.week));
        if (!p.figures) {
            // The week, this cell across six columns and the note fill the eight columns of the
            // header; adding a column means changing the colspan too.
            html += "<td class=\"missing\" colspan=\"6\">-</td>" + Td(WeekNote(p), "missing") +
                    "</tr>\n";
            continue;
        }
        const OverviewRow& f = *p.figures;
        const NotReadShare notRead = NotReadShareOf(p.run);
        // Counts are turned into optional doubles for FigureWords so that a missing one stays
        // missing and isn't shown as 0. The percent sign is added only when there is a share, so a
        // missing one reads "-" and not "-%".
        html +=
            Td(f.lastAdded ? SnapshotTime(*f.lastAdded) : "") +
            Td(FigureWords(f.items ? std::optional<double>(*f.items) : std::nullopt, false), "n") +
            Td(FigureWords(f.sales30d ? std::optional<double>(*f.sales30d) : std::nullopt, false),
               "n") +
            Td(FigureWords(f.revenue30d, true), "n") +
            Td(f.top10Share ? FigureWords(f.top10Share, true) + "%" : "-", "n") +
            Td(notRead.share ? FigureWords(notRead.share, true) + "%" : "-", "n") +
            Td(WeekNote(p), "note") + "</tr>\n";
    }
    return html + "</table>\n";
}

// The changes two to a row, so that a seller fits on one page.
std::string ChangesTable(const OverviewRow& changes) {
    const std::vector<ChangeLine> lines = WeekChangeLines(changes);
    std::string html = "<table class=\"changes\">\n";
    for (std::size_t i = 0; i < lines.size(); i += 2) {
        html += "<tr>";
        for (std::size_t j = i; j < i + 2; ++j) {
            if (j >= lines.size()) {
                html += "<th></th><td></td>";
                continue;
            }
            const ChangeLine& line = lines[j];
            std::string value = FigureWords(line.value, line.money, line.signedChange);
            html +=
                "<th>" + Escaped(line.label) + "</th><td" + ChangeClass(line) + ">" +
                Escaped(value) +
                (line.note.empty() ? ""
                                   : " <span class=\"note\">" + Escaped(line.note) + "</span>") +
                "</td>";
        }
        html += "</tr>\n";
    }
    return html + "</table>\n";
}

std::string TopTable(const WeeklySeller& seller) {
    // Having no complete snapshot and having one with nothing to rank are told apart, each with
    // its own sentence in place of the table.
    if (!seller.top) return "<p class=\"note\">没有完整的快照，没有排名。</p>\n";
    const ReportTable table = BestSellersTable(*seller.top);
    if (table.rows.empty()) return "<p class=\"note\">这次快照没有可排名的宝贝。</p>\n";
    std::string html = "<table class=\"top\">\n<tr>";
    for (const ReportField& f : table.fields) html += "<th>" + Escaped(f.label) + "</th>";
    html += "</tr>\n";
    for (const auto& row : table.rows) {
        html += "<tr>";
        // Cells that hold text are aligned left; the others, including the "-" of an empty cell,
        // get class "n" and stand on the right.
        for (const ReportCell& cell : row)
            html += Td(CellWords(cell), std::holds_alternative<std::string>(cell) ? nullptr : "n");
        html += "</tr>\n";
    }
    html += "</table>\n";
    if (seller.top->itemsNotRanked > 0)
        html += "<p class=\"note\">" + std::to_string(seller.top->itemsNotRanked) +
                "个宝贝的销售额未读到，没有排名。</p>\n";
    return html;
}

std::string SellerSection(const WeeklySeller& seller) {
    const OverviewRow& c = seller.changes;
    // A missing status counts as complete and a missing count as 0, so the line turns red only on
    // a known problem: a complete run with 3 items not read is marked, a run without either value
    // isn't.
    const bool clean = c.status.value_or(RunStatus::Complete) == RunStatus::Complete &&
                       c.itemsNotRead.value_or(0) == 0;
    std::string html = "<section class=\"seller\">\n<h2>" + Escaped(c.seller) + "</h2>\n";
    html += "<p class=\"meta\">分组：" + Escaped(c.group.empty() ? "（无）" : c.group) +
            "　最新完整快照：" + Escaped(NewestSnapshotWords(seller)) + "</p>\n";
    html += std::string("<p") + (clean ? "" : " class=\"problem\"") + ">最近一次读取：" +
            Escaped(LastRunWords(c)) + "</p>\n";
    html +=
        "<p class=\"share\">未读到占比：" + Escaped(NotReadWords(seller.lastRunNotRead)) + "</p>\n";
    html += "<h3>每周数字（每周最后一次完整的快照）</h3>\n";
    html += WeeksChart(seller);
    html += WeeksTable(seller);
    html +=
        "<h3>最近一周的变化</h3>\n<p class=\"meta\">对比：" + Escaped(ChangesBasis(c)) + "</p>\n";
    html += ChangesTable(c);
    html += "<h3>销售额前10的宝贝</h3>\n";
    html += TopTable(seller);
    return html + "</section>\n";
}

}  // namespace

// The style text goes in unescaped, as it must for CSS to work. A report without sellers still
// gives a whole page, with a sentence saying that no shop matched.
std::string WeeklyHtml(const WeeklyReport& report) {
    const std::string title = WeeklyTitle(report.selection);
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
        Escaped(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    html += "<header>\n<h1>" + Escaped(title) + "</h1>\n<p class=\"meta\">" +
            Escaped(WeeklySpan(report.weeks)) + "　共" + std::to_string(report.sellers.size()) +
            "家店铺。每周的数字取自该周最后一次完整的快照；没有快照的周不画柱、不记作0；“-”表示"
            "没有或未读到。</p>\n</header>\n";
    if (report.sellers.empty()) html += "<p class=\"problem\">没有符合条件的店铺。</p>\n";
    for (const WeeklySeller& seller : report.sellers) html += SellerSection(seller);
    return html + "</body>\n</html>\n";
}

}  // namespace vekt
