#include "harvest/ReviewReader.h"

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

#include "harvest/PageTransaction.h"
#include "harvest/ReviewPageParser.h"
#include "net/PageFetcher.h"
#include "store/Query.h"
#include "text/TBTools.h"

namespace vekt {
namespace {

void Log(ItemReadContext& ctx, const std::string& line) {
    if (ctx.syncLog) ctx.syncLog(line);
}

bool StopRequested(const ItemReadContext& ctx) {
    return ctx.stopRequested && ctx.stopRequested();
}

// The review count the marketplace announces: the Taobao counter service's
// "ICE_" value, or the Tmall review summary's "rateTotal". 0 when the request
// fails or the value is missing. The request headers stay as the deal-record
// reader left them.
int AnnouncedReviewCount(ItemReadContext& ctx) {
    try {
        if (ctx.page.find(ctx.hosts.tmallDomain) == std::string::npos) {
            const std::string address = ExtractBetween(ctx.page, R"(rateCounterApi:")", R"(")") +
                                        "&callback=DT.mods.SKU.CountCenter.saveCounts";
            const std::string answer = ctx.fetcher.Get(address);
            // The value after the key that begins with "ICE_", up to the next comma.
            const std::string entry = Trim(ExtractBetween(answer, R"("ICE_)", ",") + ",");
            return ReadWholeNumber(Trim(ExtractBetween(entry, R"(":)", ",")));
        }
        const std::string spuId = ExtractBetween(ctx.page, "'spuId':'", "'");
        const std::string sellerId = ExtractBetween(ctx.page, "'userId':'", "'");
        const std::string answer =
            ctx.fetcher.Get(ctx.hosts.tmallRateHost + "/list_dsr_info.htm?itemId=" + ctx.itemId +
                            "&spuId=" + spuId + "&sellerId=" + sellerId + "&callback=jsonp86");
        return ReadWholeNumber(Trim(ExtractBetween(answer, R"("rateTotal":)", ",")));
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

int ReadReviewPage(ItemReadContext& ctx, int pageNumber, std::string_view answer, int& stored) {
    if (ReviewPagesValue(answer) < pageNumber) return 0;
    Query query(ctx.db);
    query.OpenInsertCursor("RateList");
    const ReviewPage page = ParseReviewPage(pageNumber, answer, ctx.regex);
    int count = 0;
    std::exception_ptr storeError;
    try {
        PostRowsTogether(
            query, static_cast<int>(page.rows.size()),
            [&](int i) {
                const ReviewRow& row = page.rows[static_cast<std::size_t>(i)];
                query.Append();
                query.Set("sid", ctx.sid);
                query.Set("itemid", ctx.itemId);
                query.Set("rateContent", row.text);
                query.Set("userVipLevel", std::int64_t{row.vipLevel});
                query.Set("displayUserNick", row.nick);
                query.Set("CommentID", row.id);
                query.Set("displayRatePic", row.ratePic);
                query.SetDateTime("rateDate", row.date);
                query.Set("User_RateSum", std::int64_t{row.rateSum});
                query.SetDateTime("AddTime", NowDateTime());
                query.Post();
            },
            count);
    } catch (...) {
        storeError = std::current_exception();
    }
    stored += count;
    if (count > 0 && pageNumber == 1) ctx.lastCommentTime = page.rows.front().date;
    if (storeError) std::rethrow_exception(storeError);
    // The reviews before a failing one stay stored; the failure ends the page.
    if (page.Failed()) throw std::runtime_error(page.error);
    return count;
}

int ReadReviews(ItemReadContext& ctx) {
    int reviewCount = AnnouncedReviewCount(ctx);

    const std::string listAddress = Trim(ExtractBetween(ctx.page, R"(data-reviewApi=")", R"(")"));
    if (listAddress.empty()) return reviewCount;
    const std::string base = ReplaceAll(ReplaceAll(listAddress, "showContent=1", "showContent="),
                                        "ismore=0", "ismore=1");

    int total = 0;
    try {
        const std::string firstAnswer = ctx.fetcher.Get(base);
        if (firstAnswer.find("rateContent") != std::string::npos)
            ctx.Pause(ctx.pauses.afterFirstReviewsMs);
        int lastCount = ReadReviewPage(ctx, 1, firstAnswer, total);
        // The number of pages the list announced, to bound the reading when
        // later pages fail.
        const int announcedPages = ReviewPagesValue(firstAnswer);

        int pageNumber = 1;
        int failuresInRow = 0;
        while (lastCount >= kReviewsPerPage) {
            if (StopRequested(ctx)) break;
            ++pageNumber;
            const std::string number = std::to_string(pageNumber);
            const std::string pageAddress =
                ReplaceAll(base, "currentPage=1", "currentPage=" + number);
            try {
                std::string answer = ctx.fetcher.Get(pageAddress);
                if (answer == ctx.rememberedAnswer) break;
                ctx.rememberedAnswer = std::move(answer);
                lastCount = ReadReviewPage(ctx, pageNumber, ctx.rememberedAnswer, total);
                failuresInRow = 0;
                if (ctx.maxReviews != 0 && total >= ctx.maxReviews) break;
                if (total % 50 == 0)
                    Log(ctx, "宝贝 " + ctx.itemId + " 已读取" + std::to_string(total) +
                                 "个评价.在第" + number + "页仍在继续中...");
            } catch (const std::exception&) {
                // The page is given up and the next one asked for, but not
                // beyond the announced pages nor after several failures in a
                // row, so that a list whose later pages all fail still ends.
                ++failuresInRow;
                if (pageNumber >= announcedPages || failuresInRow >= kReviewFailuresInRow) break;
            }
        }
    } catch (const std::exception&) {
        // An error on the first page ends the reading without a message.
    }

    if (reviewCount < 1) reviewCount = total;
    Log(ctx, "宝贝 " + ctx.itemId + " 共读取" + std::to_string(total) + "个评价.");
    return reviewCount;
}

}  // namespace vekt
