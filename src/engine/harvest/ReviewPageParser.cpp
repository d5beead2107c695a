#include "harvest/ReviewPageParser.h"

#include <exception>

#include "harvest/PositionalDate.h"
#include "harvest/RowLimit.h"
#include "harvest/UnreadRows.h"
#include "text/ControlChars.h"
#include "text/Gbk.h"
#include "text/RegexMatcher.h"
#include "text/TBTools.h"

namespace vekt {
namespace {

// Where a review of the list begins.
constexpr std::string_view kReviewStart = R"("aliMallSeller":)";
constexpr std::string_view kPagesKey = R"("pages":)";

}  // namespace

int ReviewPagesValue(std::string_view answer) {
    return ReadWholeNumber(ReplaceAll(ExtractBetween(answer, kPagesKey, ","), "}", ""));
}

ReviewPage ParseReviewPage(int pageNumber, std::string_view answer, RegexMatcher& regex) {
    ReviewPage page;
    page.pages = ReviewPagesValue(answer);
    // Every review list names its number of pages, an empty one "pages":0;
    // an answer without the key is no review list (an error page, a
    // different service), never "no reviews".
    if (!Contains(answer, kPagesKey)) {
        page.error = "答复里没有评价页数,不是评价列表";
        return page;
    }
    if (page.pages < pageNumber) return page;
    // The matcher reads the answer where it lies, and lets go of it before
    // the answer can go.
    const SubjectRelease release{regex};
    try {
        // One review runs from its "aliMallSeller" key to the nearest "}";
        // its fields are cut out of that span only.
        regex.SetSubjectView(answer);
        regex.SetPattern(R"("aliMallSeller"\:.*?\})");
        int matched = 0;
        while (regex.Next()) {
            if (++matched > kMaxRowsPerAnswer) {
                page.rows.clear();
                page.refused = true;
                page.error = TooManyRowsText();
                break;
            }
            // The fields are views into the answer; only stored texts are copied.
            const std::string_view match = regex.Match();
            const std::string_view text = ViewBetween(match, R"(rateContent":")", R"(")");
            const std::string_view nick = ViewBetween(match, R"("displayUserNick":")", R"(")");
            ReviewRow row;
            row.vipLevel = ReadWholeNumber(ViewBetween(match, R"("userVipLevel":)", ","));
            row.id = DropControlChars(GbkToUtf8(ViewBetween(match, R"("id":)", ",")));
            row.ratePic =
                DropControlChars(GbkToUtf8(ViewBetween(match, R"("displayRatePic":")", R"(")")));
            // The date is read before the review may be passed over, so an
            // impossible date fails the page even on an empty review.
            row.date = DateTimeFromPositions(ViewBetween(match, R"("rateDate":")", R"(")"));
            row.rateSum = ReadWholeNumber(ViewBetween(match, R"("dispalyRateSum":)", ","));
            if (TrimmedView(nick).empty() && TrimmedView(text).empty()) continue;
            // Stored without control characters; a review text keeps its
            // tabs and line breaks.
            row.text = DropControlCharsKeepBreaks(GbkToUtf8(text));
            row.nick = DropControlChars(GbkToUtf8(nick));
            page.rows.push_back(std::move(row));
        }
        if (!page.refused)
            page.error = UnreadRowsText(regex, matched, page.rows.size(), answer, kReviewStart);
    } catch (const std::exception& e) {
        page.error = e.what();
        if (page.error.empty()) page.error = "unknown error";
    }
    return page;
}

}  // namespace vekt
