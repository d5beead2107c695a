#include "harvest/DealPageParser.h"

#include <exception>

#include "harvest/PositionalDate.h"
#include "harvest/RowLimit.h"
#include "harvest/UnreadRows.h"
#include "net/HostSettings.h"
#include "text/ControlChars.h"
#include "text/Gbk.h"
#include "text/RegexMatcher.h"
#include "text/TBTools.h"

namespace vekt {
namespace {

// The HTML sits inside a JSON string, so its attribute quotes arrive as \".
constexpr std::string_view kAnonymousMark = "<span class=tb-anonymous>";
constexpr std::string_view kEscapedQuote = R"(\")";
// Where a row of each layout begins.
constexpr std::string_view kTabledRowStart = "<tr";
constexpr std::string_view kPlainRowStart = R"(<td class=\"cell-align-l\">)";

// The variant cell as plain text: GBK HTML in, UTF-8 text out. Control
// characters go before the HTML is rendered (the parser would turn them into
// replacement characters); the line breaks of the rendering stay.
std::string VariantText(std::string_view row) {
    return HtmlToText(DropControlCharsKeepBreaks(
        GbkToUtf8(ViewBetween(row, R"(<td class=\"tb-sku\">)", "</td>"))));
}

// The cells are cut as views into the row, which lies in the answer; only
// the stored texts are made as strings.

// The trimmed text between `start` and `end` in `text`.
std::string_view TrimmedBetween(std::string_view text, std::string_view start,
                                std::string_view end) {
    return TrimmedView(ViewBetween(text, start, end));
}

// Fills the row's fields of the tabled layout (rows "<tr ... </tr>").
// Returns the time text.
std::string_view ReadTabledRow(std::string_view row, const HostSettings& hosts, DealRow& out) {
    const std::string_view cell = TrimmedBetween(row, R"(<td class=\"tb-buyer\">)", "</td>");
    std::string buyer;
    if (Contains(row, kAnonymousMark)) {
        out.userType = 0;
        buyer = std::string(TrimmedBetween(cell, R"(<span class=\"tb-sellnick\">)", "<span"));
        buyer += "**";
        buyer += TrimmedBetween(cell, "</span>", "<");
    } else {
        out.userType = 1;
        buyer = ViewBetween(cell, R"(">)", "</a>");
    }
    out.buyer = GbkToUtf8(buyer);
    out.credit =
        GbkToUtf8(TrimmedBetween(cell, hosts.creditImageHost + "/newrank/", kEscapedQuote));
    out.creditTitle = GbkToUtf8(TrimmedBetween(cell, R"(gif\" title=\")", kEscapedQuote));
    out.userClass =
        GbkToUtf8(TrimmedBetween(cell, hosts.membershipHost + R"(\" title=\")", kEscapedQuote));
    out.price = ReadDecimal(TrimmedBetween(row, R"(<td class=\"tb-price\">)", "</td>"));
    out.amount = ReadWholeNumber(TrimmedBetween(row, R"(<td class=\"tb-amount\">)", "</td>"));
    out.sku = VariantText(row);
    return TrimmedBetween(row, R"(<td class=\"tb-time\">)", "</td>");
}

// Fills the row's fields of the plain layout (rows from the "cell-align-l"
// buyer cell to "</tr>"). Returns the time text.
std::string ReadPlainRow(std::string_view row, const HostSettings& hosts, DealRow& out) {
    const std::string_view cell = TrimmedBetween(row, R"(<td class=\"cell-align-l\">)", "<img");
    out.userType = Contains(row, kAnonymousMark) ? 0 : 1;
    out.buyer =
        GbkToUtf8(ReplaceAll(ReplaceAll(std::string(cell), kAnonymousMark, ""), "</span>", ""));
    out.credit =
        GbkToUtf8(TrimmedBetween(cell, hosts.creditImageHost + "/newrank/", kEscapedQuote));
    out.creditTitle = GbkToUtf8(TrimmedBetween(cell, R"(title=\")", kEscapedQuote));
    out.userClass = GbkToUtf8(TrimmedBetween(cell, R"(alt=\")", kEscapedQuote));
    out.price = ReadDecimal(TrimmedBetween(row, "<td><em>", "</em></td>"));
    // The two cells after the price: amount, then time.
    const std::string_view afterPrice = TrimmedBetween(row, "</em></td>", "</tr>");
    out.amount = ReadWholeNumber(TrimmedBetween(afterPrice, "<td>", "</td>"));
    const std::string timeCells =
        Trim(ViewBetween(std::string(afterPrice) + "</tr>", "</td>", "</tr>"));
    out.sku = VariantText(row);
    return Trim(ViewBetween(timeCells, "<td>", "</td>"));
}

// The texts as they are stored: no control characters (the variant text
// has none since it was rendered).
void DropControls(DealRow& row) {
    for (std::string* text : {&row.buyer, &row.credit, &row.creditTitle, &row.userClass})
        *text = DropControlChars(*text);
}

}  // namespace

DealPage ParseDealPage(std::string_view answer, const HostSettings& hosts, RegexMatcher& regex) {
    DealPage page;
    // The matcher reads the answer where it lies, and lets go of it before
    // the answer can go.
    const SubjectRelease release{regex};
    try {
        const bool tabled = Contains(answer, "<tbody>");
        const std::string_view rows = tabled && Contains(answer, "</tbody>")
                                          ? ViewBetween(answer, "<tbody>", "</tbody>")
                                          : answer;
        regex.SetSubjectView(rows);
        regex.SetPattern(tabled ? R"(<tr.*?<\/tr>)" : R"(<td class=\\"cell-align-l\\">.*?<\/tr>)");
        int matched = 0;
        while (regex.Next()) {
            if (++matched > kMaxRowsPerAnswer) {
                page.rows.clear();
                page.refused = true;
                page.error = TooManyRowsText();
                break;
            }
            const std::string_view row = regex.Match();
            DealRow out;
            const std::string timeText = tabled ? std::string(ReadTabledRow(row, hosts, out))
                                                : ReadPlainRow(row, hosts, out);
            // The time is read before the row may be passed over, so an
            // impossible time fails the page even on an empty row.
            out.buyTime = DateTimeFromPositions(timeText);
            if (Trim(out.buyer).empty() && out.price == 0) continue;
            DropControls(out);
            page.rows.push_back(std::move(out));
        }
        if (!page.refused)
            page.error = UnreadRowsText(regex, matched, page.rows.size(), rows,
                                        tabled ? kTabledRowStart : kPlainRowStart);
    } catch (const std::exception& e) {
        page.error = e.what();
        if (page.error.empty()) page.error = "unknown error";
    }
    return page;
}

}  // namespace vekt
