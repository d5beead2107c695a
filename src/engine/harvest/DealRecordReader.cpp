#include "harvest/DealRecordReader.h"

#include <exception>
#include <string>

#include "harvest/DealPageParser.h"
#include "harvest/PageStore.h"
#include "harvest/RowLimit.h"
#include "harvest/RowSink.h"
#include "net/PageFetcher.h"
#include "text/Gbk.h"
#include "text/TBTools.h"

namespace vekt {
namespace {

// The service wants this callback and this fixed time value on every request.
constexpr std::string_view kCallbackPart = "&callback=TShop.mods.DealRecord.reload&t=1333574585117";

void Log(ItemReadContext& ctx, const std::string& line) {
    if (ctx.syncLog) ctx.syncLog(line);
}

bool StopRequested(const ItemReadContext& ctx) {
    return ctx.stopRequested && ctx.stopRequested();
}

// The deal-record list was not read to its end: the stored count
// (BuyerCount) is short of the truth.
void NoteDealListCut(ItemReadContext& ctx, CutReason why) {
    ctx.NoteDefault("deal_records");
    ctx.NoteCut("deal_record_pages", why);
}

// The address of the later pages: the first answer's "detail:params" value,
// or the first address when page 1 was not full or holds no such value.
std::string PagingBase(std::string_view firstAnswer, const std::string& firstAddress) {
    const std::string raw =
        ExtractBetween(firstAnswer, R"(class=\"J_TAjaxTrigger\" detail:params=\")", R"(\")");
    const std::string base = Trim(ReplaceAll(Utf8ToGbk(HtmlToText(GbkToUtf8(raw))), "&amp;", "&"));
    return base.empty() ? firstAddress : base;
}

}  // namespace

int ReadDealPage(ItemReadContext& ctx, int pageNumber, std::string_view answer, int& stored) {
    const DealPage page = ParseDealPage(answer, ctx.hosts, ctx.regex);
    if (page.refused) {
        Log(ctx,
            "宝贝 " + ctx.itemId + " 第" + std::to_string(pageNumber) + "页成交记录" + page.error);
        throw RefusedAnswer(page.error);
    }
    return StorePage(
        [&](int& posted) { ctx.sink.DealPage(ctx.sid, ctx.itemId, page.rows, posted); },
        [&] {
            if (pageNumber == 1) ctx.lastSellTime = page.rows.front().buyTime;
        },
        page.error, stored);
}

int ReadDealRecords(ItemReadContext& ctx) {
    ctx.rememberedAnswer.clear();
    int total = 0;
    const std::string address = Trim(ExtractBetween(
        ExtractBetween(ctx.page, R"(class="J_TAjaxTrigger hidden J_TAjaxTriggerButton")", "</div>"),
        R"(params=")", R"(")"));
    if (address.empty()) return 0;

    try {
        const std::string firstAddress = ReplaceAll(address, ",showBuyerList", kCallbackPart);
        const std::string firstAnswer = ctx.Get(MarketRequest::DealPage, firstAddress);
        int lastCount = ReadDealPage(ctx, 1, firstAnswer, total);

        const std::string base =
            lastCount < kDealRowsPerPage ? firstAddress : PagingBase(firstAnswer, firstAddress);
        int pageNumber = 1;
        while (lastCount >= kDealRowsPerPage) {
            if (StopRequested(ctx)) {
                NoteDealListCut(ctx, CutReason::Stopped);
                break;
            }
            ++pageNumber;
            const std::string number = std::to_string(pageNumber);
            std::string pageAddress = ReplaceAll(base, "bid_page=1", "bid_page=" + number);
            pageAddress = ReplaceAll(std::move(pageAddress), ",showBuyerList", kCallbackPart);
            pageAddress += "&closed=false&is_start=false&bidPage=" + number;
            std::string answer = ctx.Get(MarketRequest::DealPage, pageAddress);
            // The service repeats its last page when asked beyond the end.
            if (answer == ctx.rememberedAnswer) break;
            ctx.rememberedAnswer = std::move(answer);
            lastCount = ReadDealPage(ctx, pageNumber, ctx.rememberedAnswer, total);
            if (ctx.maxBuyers != 0 && total >= ctx.maxBuyers) break;
            if (total % 30 == 0)
                Log(ctx, "宝贝 " + ctx.itemId + " 已读取" + std::to_string(total) + "个买家.在第" +
                             number + "页继续读取中...");
        }
    } catch (const BlockedAnswer& blocked) {
        NoteDealListCut(ctx, blocked.WaitCut() ? CutReason::Stopped : CutReason::Blocked);
    } catch (const RefusedAnswer&) {
        NoteDealListCut(ctx, CutReason::Refused);
    } catch (const FetchError& error) {
        if (error.Aborted()) {
            NoteDealListCut(ctx, CutReason::Stopped);
        } else {
            // A host the run stopped sending to was named in the log once.
            if (!error.HostCut()) Log(ctx, std::string("程序发生异常:") + error.what());
            NoteDealListCut(ctx, CutReason::Failed);
        }
    } catch (const std::exception& e) {
        Log(ctx, std::string("程序发生异常:") + e.what());
        NoteDealListCut(ctx, CutReason::Failed);
    }
    Log(ctx, "宝贝 " + ctx.itemId + " 共读取" + std::to_string(total) + "个买家.");
    return total;
}

}  // namespace vekt
