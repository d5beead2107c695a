#include "harvest/ReviewReader.h"

#include <exception>
#include <string>

#include "harvest/PageStore.h"
#include "harvest/ReviewPageParser.h"
#include "harvest/RowLimit.h"
#include "harvest/RowSink.h"
#include "net/PageFetcher.h"
#include "text/TBTools.h"

namespace vekt {
namespace {

void Log(ItemReadContext& ctx, const std::string& line) {
    if (ctx.syncLog) ctx.syncLog(line);
}

bool StopRequested(const ItemReadContext& ctx) {
    return ctx.stopRequested && ctx.stopRequested();
}

CutReason Why(const std::exception& error) {
    if (dynamic_cast<const RefusedAnswer*>(&error)) return CutReason::Refused;
    const auto* fetch = dynamic_cast<const FetchError*>(&error);
    if (fetch && fetch->Aborted()) return CutReason::Stopped;
    const auto* blocked = dynamic_cast<const BlockedAnswer*>(&error);
    if (!blocked) return CutReason::Failed;
    return blocked->WaitCut() ? CutReason::Stopped : CutReason::Blocked;
}

// The review count the marketplace announces: the Taobao counter service's
// "ICE_" value, or the Tmall review summary's "rateTotal". 0 when the request
// fails or the value is missing (noted as a default then).
int AnnouncedReviewCount(ItemReadContext& ctx) {
    try {
        if (ctx.page.find(ctx.hosts.tmallDomain) == std::string::npos) {
            const std::string address = ExtractBetween(ctx.page, R"(rateCounterApi:")", R"(")") +
                                        "&callback=DT.mods.SKU.CountCenter.saveCounts";
            const std::string answer = ctx.Get(MarketRequest::ReviewCount, address);
            // The value after the key that begins with "ICE_", up to the next comma.
            const std::string entry = Trim(ExtractBetween(answer, R"("ICE_)", ",") + ",");
            return ReadWholeNumber(Trim(ExtractBetween(entry, R"(":)", ",")));
        }
        const std::string spuId = ExtractBetween(ctx.page, "'spuId':'", "'");
        const std::string sellerId = ExtractBetween(ctx.page, "'userId':'", "'");
        const std::string answer =
            ctx.Get(MarketRequest::ReviewCount,
                    ctx.hosts.tmallRateHost + "/list_dsr_info.htm?itemId=" + ctx.itemId +
                        "&spuId=" + spuId + "&sellerId=" + sellerId + "&callback=jsonp86");
        return ReadWholeNumber(Trim(ExtractBetween(answer, R"("rateTotal":)", ",")));
    } catch (const std::exception&) {
        ctx.NoteDefault("reviews");
        return 0;
    }
}

}  // namespace

int ReadReviewPage(ItemReadContext& ctx, int pageNumber, std::string_view answer, int& stored) {
    // The parser stores nothing from a page beyond the announced ones, and
    // fails an answer that announces none.
    const ReviewPage page = ParseReviewPage(pageNumber, answer, ctx.regex);
    if (page.refused) {
        Log(ctx, "宝贝 " + ctx.itemId + " 第" + std::to_string(pageNumber) + "页评价" + page.error);
        throw RefusedAnswer(page.error);
    }
    return StorePage(
        [&](int& posted) { ctx.sink.ReviewPage(ctx.sid, ctx.itemId, page.rows, posted); },
        [&] {
            if (pageNumber == 1) ctx.lastCommentTime = page.rows.front().date;
        },
        page.error, stored);
}

int ReadReviews(ItemReadContext& ctx) {
    int reviewCount = AnnouncedReviewCount(ctx);

    const std::string listAddress = Trim(ExtractBetween(ctx.page, R"(data-reviewApi=")", R"(")"));
    if (listAddress.empty()) return reviewCount;
    const std::string base = ReplaceAll(ReplaceAll(listAddress, "showContent=1", "showContent="),
                                        "ismore=0", "ismore=1");

    int total = 0;
    try {
        const std::string firstAnswer = ctx.Get(MarketRequest::FirstReviewPage, base);
        int lastCount = ReadReviewPage(ctx, 1, firstAnswer, total);
        // The number of pages the list announced, to bound the reading when
        // later pages fail.
        const int announcedPages = ReviewPagesValue(firstAnswer);

        int pageNumber = 1;
        int failuresInRow = 0;
        while (lastCount >= kReviewsPerPage) {
            if (StopRequested(ctx)) {
                ctx.NoteCut("review_pages", CutReason::Stopped);
                break;
            }
            ++pageNumber;
            const std::string number = std::to_string(pageNumber);
            const std::string pageAddress =
                ReplaceAll(base, "currentPage=1", "currentPage=" + number);
            try {
                std::string answer = ctx.Get(MarketRequest::ReviewPage, pageAddress);
                if (answer == ctx.rememberedAnswer) break;
                ctx.rememberedAnswer = std::move(answer);
                lastCount = ReadReviewPage(ctx, pageNumber, ctx.rememberedAnswer, total);
                failuresInRow = 0;
                if (ctx.maxReviews != 0 && total >= ctx.maxReviews) break;
                if (total % 50 == 0)
                    Log(ctx, "宝贝 " + ctx.itemId + " 已读取" + std::to_string(total) +
                                 "个评价.在第" + number + "页仍在继续中...");
            } catch (const BlockedAnswer& blocked) {
                // After its retries a blocked page ends the list: the pages
                // after it would only be blocked too.
                ctx.NoteCut("review_pages", Why(blocked));
                break;
            } catch (const std::exception& error) {
                // The page is given up and the next one asked for, but not
                // beyond the announced pages nor after several failures in a
                // row, so that a list whose later pages all fail still ends.
                ctx.NoteCut("review_pages", Why(error));
                if (ctx.fetchCut) break;
                ++failuresInRow;
                if (pageNumber >= announcedPages || failuresInRow >= kReviewFailuresInRow) break;
            }
        }
    } catch (const std::exception& error) {
        // An error on the first page ends the reading without a message.
        ctx.NoteCut("review_pages", Why(error));
    }

    if (reviewCount < 1) reviewCount = total;
    Log(ctx, "宝贝 " + ctx.itemId + " 共读取" + std::to_string(total) + "个评价.");
    return reviewCount;
}

}  // namespace vekt
