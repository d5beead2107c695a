// One answer of the review list; the first byte picks the page number.
#include "FuzzInput.h"
#include "harvest/ReviewPageParser.h"
#include "text/RegexMatcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vekt::RegexMatcher regex(true);
    if (size == 0) return 0;
    const int pageNumber = data[0] % 8;
    const std::string_view answer = vekt::fuzz::AsText(data + 1, size - 1);
    const int pages = vekt::ReviewPagesValue(answer);
    const vekt::ReviewPage page = vekt::ParseReviewPage(pageNumber, answer, regex);
    vekt::fuzz::Require(page.pages == pages, "the page count is the answer's pages value");
    vekt::fuzz::Require(page.rows.empty() || pages >= pageNumber,
                        "nothing is read past the last page");
    return 0;
}
