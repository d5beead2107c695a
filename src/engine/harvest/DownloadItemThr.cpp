#include "harvest/DownloadItemThr.h"

#include "harvest/ItemReadContext.h"
#include "harvest/RunState.h"
#include "net/HostSettings.h"
#include "net/PageFetcher.h"
#include "store/SnapshotStore.h"
#include "text/AsciiCase.h"
#include "text/Gbk.h"
#include "text/RegexMatcher.h"
#include "text/TBTools.h"

namespace vekt {

namespace {

constexpr int kReadTimeoutMs = 60000;
constexpr const char kCountCallback[] = "&callback=DT.mods.SKU.CountCenter.saveCounts";
// Sent as the Referer of the sales services for every item.
constexpr const char kSalesRefererItem[] = "/item.htm?id=3263760300";

std::string RemoveBackslashes(std::string text) {
    std::erase(text, '\\');
    return text;
}

// Addresses taken from a page are only ever fetched over plain http; a page
// that lacks the marker leaves just the appended suffix, which fails here
// without reaching any resolver.
std::string Fetch(PageFetcher& fetcher, const std::string& address) {
    if (AsciiUpper(address.substr(0, 7)) != "HTTP://" || address.size() <= 7)
        throw FetchError("地址无效: " + address);
    return fetcher.Get(address);
}

}  // namespace

std::string ReadItemTitle(const std::string& page) {
    std::string title =
        ExtractBetween(page, "<input type=\"hidden\" name=\"title\" value=\"", "\"");
    if (title.empty())
        title = ExtractBetween(ExtractBetween(page, "<div class=\"tb-detail-hd\">", "</div>"),
                               "<h3>", "</h3>");
    return HtmlToText(GbkToUtf8(title));
}

double ReadItemPrice(const std::string& page) {
    std::string text =
        Trim(ExtractBetween(page, "<input type=\"hidden\" name=\"current_price\" value= \"", "\""));
    if (text.empty()) text = Trim(ExtractBetween(page, "\"price\" : \"", "\""));
    return ReadDecimal(text);
}

std::int32_t ReadItemStock(const std::string& page) {
    std::string text =
        ExtractBetween(page, "<input type=\"hidden\" name=\"allow_quantity\" value=\"", "\"");
    if (text.empty())
        text = ExtractBetween(page, "<span id=\"J_SpanStock\" class=\"tb-count\">", "<");
    return ReadWholeNumber(text, 0);
}

std::string ReadSoldBlock(const std::string& page) {
    std::string block = ExtractBetween(page, "<li class=\"tb-sold-out\">", "</em>") + "</em>";
    if (Trim(block) == "</em>")
        block = ExtractBetween(page, "<li class=\"tb-sold-out", "</em>") + "</em>";
    return ExtractBetween(block, "<em>", "</em>");
}

void ApplyCounterAnswer(const std::string& answer, std::int32_t& pageViews, std::int32_t& shares,
                        std::int32_t& favourites) {
    const std::string object = ExtractBetween(answer, "({", "})");
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = object.find(',', start);
        const std::string piece =
            object.substr(start, comma == std::string::npos ? comma : comma - start);
        const std::size_t colon = piece.find(':');
        const std::int32_t value =
            colon == std::string::npos ? 0 : ReadWholeNumber(Trim(piece.substr(colon + 1)), 0);
        if (Contains(piece, "DFX_"))
            shares = value;
        else if (Contains(piece, "ICCP_"))
            favourites = value;
        else if (Contains(piece, "ICVT_"))
            pageViews = value;
        // "SCCP_" and any other key are passed over.
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

namespace {

void Log(ItemReadContext& ctx, const std::string& line) {
    if (ctx.syncLog) ctx.syncLog(line);
}

std::string ReadSalesText(ItemReadContext& ctx) {
    const HostSettings& hosts = ctx.hosts;
    std::string sales = ReadSoldBlock(ctx.page);
    if (sales.empty()) {
        const std::string address = ExtractBetween(ctx.page, "\"apiItemInfo\":\"", "\"");
        ctx.fetcher.SetReferer(hosts.taobaoItemHost + kSalesRefererItem);
        try {
            sales = Trim(ExtractBetween(Fetch(ctx.fetcher, address), "quanity:", ","));
        } catch (const FetchError&) {
        }
    }
    if (Contains(ctx.page, hosts.tmallDetailServiceHost + "/core/initItemDetail.htm")) {
        const std::string address = ExtractBetween(ctx.page, "\"initApi\" : \"", "\"");
        ctx.fetcher.SetReferer(hosts.taobaoItemHost + kSalesRefererItem);
        try {
            sales = Trim(ExtractBetween(Fetch(ctx.fetcher, address), "\"sellCount\":", "}"));
        } catch (const FetchError&) {
        }
    }
    return sales;
}

void ReadCounters(ItemReadContext& ctx, TItem& item) {
    const HostSettings& hosts = ctx.hosts;
    if (!hosts.tmallDomain.empty() && Contains(ctx.page, hosts.tmallDomain)) {
        const std::string address =
            RemoveBackslashes(ExtractBetween(ctx.page, "\"apiItemViews\": \"", "\"")) +
            kCountCallback;
        ctx.Pause(ctx.pauses.beforeCounterMs);
        ctx.fetcher.SetReferer(hosts.tmallItemHost + "/item.htm?id=" + ctx.itemId);
        try {
            item.PV =
                ReadWholeNumber(ExtractBetween(Fetch(ctx.fetcher, address), "\":", "}"), 0);
        } catch (const FetchError&) {
        }
    }

    std::string address = Trim(ExtractBetween(ctx.page, "counterApi:\"", "\""));
    if (address.empty())
        address = RemoveBackslashes(Trim(ExtractBetween(ctx.page, "\"apiBeans\":\"", "\"")));
    address += kCountCallback;
    ctx.Pause(ctx.pauses.beforeCounterMs);
    try {
        std::int32_t pageViews = item.PV, shares = 0, favourites = 0;
        ApplyCounterAnswer(Fetch(ctx.fetcher, address), pageViews, shares, favourites);
        item.PV = pageViews;
        item.ShareCount = shares;
        item.FavCount = favourites;
        ctx.Pause(ctx.pauses.afterCountersMs);
    } catch (const std::exception& error) {
        item.ShareCount = 0;
        item.FavCount = 0;
        Log(ctx, ctx.itemId + " 读取浏览量/分享次数/收藏次数失败:" + error.what());
    }
}

void StoreItem(ItemReadContext& ctx, TItem& item) {
    item.Sid = ctx.sid;
    item.ItemID = GbkToUtf8(ctx.itemId);
    item.UpdateTime = NowDateTime();
    SnapshotStore(ctx.db).StoreItem(item);
}

}  // namespace

bool ReadItem(ItemReadContext& ctx) {
    try {
        ctx.page = ctx.fetcher.Get(ctx.hosts.taobaoItemHost + "/item.htm?id=" + ctx.itemId);
    } catch (const FetchError&) {
        Log(ctx, ctx.itemId + " 读取宝贝资料失败,未能分析该宝贝!");
        return false;
    }

    TItem item;
    item.Title = ReadItemTitle(ctx.page);
    item.Price = ReadItemPrice(ctx.page);
    item.AllowQuantity = ReadItemStock(ctx.page);
    item.SellCount = ReadWholeNumber(ReadSalesText(ctx), 0);
    item.SellAmount = item.SellCount * item.Price;
    ReadCounters(ctx, item);
    item.BuyerCount = ReadDealRecords(ctx);
    item.CommentCount = ReadReviews(ctx);
    item.LastSell = ctx.lastSellTime;
    item.LastComment = ctx.lastCommentTime;

    // Quitting mid-item: the values read so far are incomplete, so the row is
    // not stored.
    if (ctx.abort.Raised()) return false;
    StoreItem(ctx, item);
    return true;
}

TDownloadItem::TDownloadItem(std::shared_ptr<RunState> run) : run_(std::move(run)) {}
TDownloadItem::~TDownloadItem() = default;

bool TDownloadItem::Start(std::unique_ptr<TDownloadItem> self) {
    auto run = self->run_;
    std::shared_ptr<TDownloadItem> owned(std::move(self));
    return run->spawn([owned] { owned->Execute(); });
}

void TDownloadItem::SyncLog(const std::string& text) {
    run_->SyncLog(text);
}

void TDownloadItem::Execute() {
    try {
        fetcher_ = std::make_unique<PageFetcher>(kReadTimeoutMs, true);
        fetcher_->SetAbortFlag(run_->abort->Flag());
        regex_ = std::make_unique<RegexMatcher>();
        SyncLog("正在读取 " + itemId_ + "...");
        ItemReadContext ctx{.fetcher = *fetcher_,
                            .db = run_->db,
                            .regex = *regex_,
                            .hosts = run_->hosts,
                            .abort = *run_->abort,
                            .sid = run_->sid,
                            .itemId = itemId_,
                            .page = {},
                            .maxBuyers = maxBuyers_,
                            .maxReviews = maxReviews_,
                            .pauses = run_->pauses,
                            .stopRequested = [run = run_] { return run->StopRequested(); },
                            .syncLog = [this](const std::string& text) { SyncLog(text); },
                            .rememberedAnswer = {}};
        ReadItem(ctx);
    } catch (const std::exception& error) {
        // Whatever escapes the steps (a failed insert, say) ends this item
        // only; the done notice below still goes out.
        SyncLog(std::string("程序发生异常:") + error.what());
    } catch (...) {
        SyncLog("程序发生异常");
    }
    run_->PostDownloadDone();
    run_->Pause(run_->pauses.afterDownloadDoneMs);
    regex_.reset();
    fetcher_.reset();
}

}  // namespace vekt
