#include "harvest/ReviewPageParser.h"

#include <exception>

#include "harvest/PositionalDate.h"
#include "text/Gbk.h"
#include "text/RegexMatcher.h"
#include "text/TBTools.h"

namespace vekt {

int ReviewPagesValue(std::string_view answer) {
    return ReadWholeNumber(ReplaceAll(ExtractBetween(answer, R"("pages":)", ","), "}", ""));
}

ReviewPage ParseReviewPage(int pageNumber, std::string_view answer, RegexMatcher& regex) {
    ReviewPage page;
    page.pages = ReviewPagesValue(answer);
    if (page.pages < pageNumber) return page;
    try {
        // One review runs from its "aliMallSeller" key to the nearest "}";
        // its fields are cut out of that span only.
        regex.SetSubject(std::string(answer));
        regex.SetPattern(R"("aliMallSeller"\:.*?\})");
        while (regex.Next()) {
            const std::string_view match = regex.Match();
            const std::string text = ExtractBetween(match, R"(rateContent":")", R"(")");
            const std::string nick = ExtractBetween(match, R"("displayUserNick":")", R"(")");
            ReviewRow row;
            row.vipLevel = ReadWholeNumber(ExtractBetween(match, R"("userVipLevel":)", ","));
            row.id = GbkToUtf8(ExtractBetween(match, R"("id":)", ","));
            row.ratePic = GbkToUtf8(ExtractBetween(match, R"("displayRatePic":")", R"(")"));
            // The date is read before the review may be passed over, so an
            // impossible date fails the page even on an empty review.
            row.date = DateTimeFromPositions(ExtractBetween(match, R"("rateDate":")", R"(")"));
            row.rateSum = ReadWholeNumber(ExtractBetween(match, R"("dispalyRateSum":)", ","));
            if (Trim(nick).empty() && Trim(text).empty()) continue;
            row.text = GbkToUtf8(text);
            row.nick = GbkToUtf8(nick);
            page.rows.push_back(std::move(row));
        }
    } catch (const std::exception& e) {
        page.error = e.what();
        if (page.error.empty()) page.error = "unknown error";
    }
    return page;
}

}  // namespace vekt
