#include "harvest/DownloadItemThr.h"

#include "harvest/Downloader.h"
#include "harvest/ItemReadContext.h"
#include "harvest/RowSink.h"
#include "harvest/RunState.h"
#include "net/HostSettings.h"
#include "net/PageFetcher.h"
#include "store/DateTime.h"
#include "text/AsciiCase.h"
#include "text/ControlChars.h"
#include "text/Gbk.h"
#include "text/RegexMatcher.h"
#include "text/TBTools.h"

namespace vekt {

namespace {

constexpr const char kCountCallback[] = "&callback=DT.mods.SKU.CountCenter.saveCounts";

std::string RemoveBackslashes(std::string text) {
    std::erase(text, '\\');
    return text;
}

}  // namespace

std::string ReadItemTitle(const std::string& page) {
    std::string title =
        ExtractBetween(page, "<input type=\"hidden\" name=\"title\" value=\"", "\"");
    if (title.empty())
        title = ExtractBetween(ExtractBetween(page, "<div class=\"tb-detail-hd\">", "</div>"),
                               "<h3>", "</h3>");
    // Control characters go before rendering, which would turn them into
    // replacement characters.
    return HtmlToText(DropControlCharsKeepBreaks(GbkToUtf8(title)));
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

// A blocked sales service throws BlockedAnswer on (the item is not stored);
// one that fails otherwise leaves the described 0, noted as a default.
std::string ReadSalesText(ItemReadContext& ctx) {
    const HostSettings& hosts = ctx.hosts;
    std::string sales = ReadSoldBlock(ctx.page);
    bool read = !sales.empty();
    if (sales.empty()) {
        const std::string address = ExtractBetween(ctx.page, "\"apiItemInfo\":\"", "\"");
        try {
            sales = Trim(
                ExtractBetween(ctx.Get(MarketRequest::SalesService, address), "quanity:", ","));
            read = true;
        } catch (const BlockedAnswer&) {
            throw;
        } catch (const FetchError&) {
        }
    }
    if (Contains(ctx.page, hosts.tmallDetailServiceHost + "/core/initItemDetail.htm")) {
        const std::string address = ExtractBetween(ctx.page, "\"initApi\" : \"", "\"");
        try {
            sales = Trim(ExtractBetween(ctx.Get(MarketRequest::SalesService, address),
                                        "\"sellCount\":", "}"));
            read = true;
        } catch (const BlockedAnswer&) {
            throw;
        } catch (const FetchError&) {
        }
    }
    if (!read) ctx.NoteDefault("sales_30d");
    return sales;
}

// A blocked counter service throws BlockedAnswer on; one that fails
// otherwise leaves the described 0s, noted as defaults.
void ReadCounters(ItemReadContext& ctx, TItem& item) {
    const HostSettings& hosts = ctx.hosts;
    bool viewsRead = false;
    if (!hosts.tmallDomain.empty() && Contains(ctx.page, hosts.tmallDomain)) {
        const std::string address =
            RemoveBackslashes(ExtractBetween(ctx.page, "\"apiItemViews\": \"", "\"")) +
            kCountCallback;
        try {
            item.PV = ReadWholeNumber(
                ExtractBetween(ctx.Get(MarketRequest::TmallViews, address), "\":", "}"), 0);
            viewsRead = true;
        } catch (const BlockedAnswer&) {
            throw;
        } catch (const FetchError&) {
        }
    }

    std::string address = Trim(ExtractBetween(ctx.page, "counterApi:\"", "\""));
    if (address.empty())
        address = RemoveBackslashes(Trim(ExtractBetween(ctx.page, "\"apiBeans\":\"", "\"")));
    address += kCountCallback;
    try {
        std::int32_t pageViews = static_cast<std::int32_t>(item.PV), shares = 0, favourites = 0;
        const std::string answer = ctx.Get(MarketRequest::Counters, address);
        ApplyCounterAnswer(answer, pageViews, shares, favourites);
        if (Contains(answer, "ICVT_")) viewsRead = true;
        item.PV = pageViews;
        item.ShareCount = shares;
        item.FavCount = favourites;
    } catch (const BlockedAnswer&) {
        throw;
    } catch (const std::exception& error) {
        item.ShareCount = 0;
        item.FavCount = 0;
        ctx.NoteDefault("shares");
        ctx.NoteDefault("favourites");
        // Stop cutting the request is no failure worth a line: the item ends stopped.
        if (!ctx.fetchCut)
            Log(ctx, ctx.itemId + " 读取浏览量/分享次数/收藏次数失败:" + error.what());
    }
    // Page views come from the Tmall request or from the counters' "ICVT_" key.
    if (!viewsRead) ctx.NoteDefault("views");
}

void StoreItem(ItemReadContext& ctx, TItem& item) {
    item.Sid = ctx.sid;
    item.ItemID = GbkToUtf8(ctx.itemId);
    item.UpdateTime = FormatDbDateTime(NowDateTime());
    ctx.sink.Item(item);
}

// The item's own page, counters or sales service stayed blocked: it is not
// stored. When Stop ended the wait before a retry, it counts as stopped.
bool EndBlocked(ItemReadContext& ctx, const BlockedAnswer& blocked) {
    const std::string what = std::string(RequestKindName(blocked.Kind()));
    if (blocked.WaitCut()) {
        ctx.end = ItemEnd::Stopped;
        ctx.issue = "stopped while waiting after a block: " + blocked.Address();
        return false;
    }
    ctx.end = ItemEnd::Blocked;
    ctx.issue = what + " " + blocked.Reason() + ": " + blocked.Address();
    Log(ctx, ctx.itemId + " " + what + "被拦截,该宝贝未保存!");
    return false;
}

// Stop cut a fetch of the item's own figures: what was read is incomplete,
// so the item is not stored and counts as stopped.
bool EndStopped(ItemReadContext& ctx) {
    ctx.end = ItemEnd::Stopped;
    ctx.issue = "stopped while reading";
    return false;
}

}  // namespace

bool ReadItem(ItemReadContext& ctx) {
    ctx.end = ItemEnd::Failed;
    try {
        ctx.page = ctx.Get(MarketRequest::ItemPage,
                           ctx.hosts.taobaoItemHost + "/item.htm?id=" + ctx.itemId);
    } catch (const BlockedAnswer& blocked) {
        return EndBlocked(ctx, blocked);
    } catch (const FetchError& error) {
        if (error.Aborted()) return EndStopped(ctx);
        Log(ctx, ctx.itemId + " 读取宝贝资料失败,未能分析该宝贝!");
        ctx.issue = std::string("item page: ") + error.what();
        return false;
    }

    TItem item;
    item.Title = ReadItemTitle(ctx.page);
    item.Price = ReadItemPrice(ctx.page);
    item.AllowQuantity = ReadItemStock(ctx.page);
    try {
        item.SellCount = ReadWholeNumber(ReadSalesText(ctx), 0);
        item.SellAmount = static_cast<double>(item.SellCount) * item.Price;
        ReadCounters(ctx, item);
    } catch (const BlockedAnswer& blocked) {
        return EndBlocked(ctx, blocked);
    }
    if (ctx.fetchCut) return EndStopped(ctx);
    item.BuyerCount = ReadDealRecords(ctx);
    item.CommentCount = ReadReviews(ctx);
    item.LastSell = FormatDbDateTime(ctx.lastSellTime);
    item.LastComment = FormatDbDateTime(ctx.lastCommentTime);

    // Quitting mid-item: the values read so far are incomplete, so the row is
    // not stored.
    if (ctx.abort.Raised()) return EndStopped(ctx);
    StoreItem(ctx, item);
    ctx.end = ItemEnd::Read;
    return true;
}

TDownloadItem::TDownloadItem(std::shared_ptr<RunState> run) : run_(std::move(run)) {}
TDownloadItem::~TDownloadItem() = default;

bool TDownloadItem::Start(std::unique_ptr<TDownloadItem> self) {
    auto run = self->run_;
    std::shared_ptr<TDownloadItem> owned(std::move(self));
    return run->downloaders.Submit([owned] { owned->Execute(); });
}

void TDownloadItem::SyncLog(const std::string& text) {
    run_->SyncLog(text);
}

namespace {

// The ItemIssue kind of an item that ended so (a stored item's is partial).
IssueKind ItemEndKind(ItemEnd end) {
    switch (end) {
        case ItemEnd::Read:
        case ItemEnd::Partial:
            return IssueKind::Partial;
        case ItemEnd::Failed:
            return IssueKind::Failed;
        case ItemEnd::Blocked:
            return IssueKind::Blocked;
        case ItemEnd::Stopped:
            return IssueKind::Stopped;
    }
    return IssueKind::Failed;
}

}  // namespace

void TDownloadItem::RecordEnd(ItemEnd end, const std::string& detail) {
    try {
        // A stored item gets an issue row only when it is partial.
        if (end != ItemEnd::Read)
            run_->sink->Issue(run_->sid, {GbkToUtf8(itemId_), ItemEndKind(end), detail});
    } catch (const std::exception& error) {
        SyncLog(std::string("程序发生异常:") + error.what());
    }
    if (run_->tally.AddEnd(end)) {
        SyncLog("连续" + std::to_string(RunTally::kBlockedInRow) +
                "个宝贝被拦截,停止分派宝贝,已读取的数据保留.");
        run_->GiveUp();
    }
}

void TDownloadItem::Execute() {
    ItemEnd end = ItemEnd::Failed;
    std::string kind, detail;
    try {
        fetcher_ = std::make_unique<PageFetcher>(run_->pauses.readTimeoutMs, true);
        fetcher_->SetAbortFlag(run_->FetchStopFlag());
        // Kept-alive connections of the run's other downloaders serve this
        // item's requests; the cookies stay this downloader's own.
        fetcher_->SetConnectionShare(run_->connections);
        regex_ = std::make_unique<RegexMatcher>();
        Downloader downloader(run_->Market(*fetcher_), run_->hosts, run_->pauses,
                              [this](int ms) { run_->Pause(ms); });
        run_->Post(ItemStarted{itemId_}, false);
        ItemReadContext ctx{.downloader = downloader,
                            .sink = *run_->sink,
                            .regex = *regex_,
                            .hosts = run_->hosts,
                            .abort = *run_->abort,
                            .sid = run_->sid,
                            .itemId = itemId_,
                            .page = {},
                            .maxBuyers = maxBuyers_,
                            .maxReviews = maxReviews_,
                            .stopRequested = [run = run_] { return run->StopRequested(); },
                            .syncLog = [this](const std::string& text) { SyncLog(text); },
                            .rememberedAnswer = {}};
        ReadItem(ctx);
        end = ctx.end;
        detail = end == ItemEnd::Read ? ctx.PartialDetail() : ctx.issue;
        if (end == ItemEnd::Read && !detail.empty()) end = ItemEnd::Partial;
    } catch (const std::exception& error) {
        // Whatever escapes the steps (a failed insert, say) ends this item
        // only; the end event below still goes out.
        SyncLog(std::string("程序发生异常:") + error.what());
        detail = error.what();
    } catch (...) {
        SyncLog("程序发生异常");
        detail = "unexpected error";
    }
    // Counted before the end event, so the run's counts are whole when it completes.
    RecordEnd(end, detail);
    run_->EndDownload(itemId_, end);
    run_->Pause(run_->pauses.afterDownloadDoneMs);
    regex_.reset();
    fetcher_.reset();
}

}  // namespace vekt
