#include "harvest/DownloadItemThr.h"

#include "harvest/ItemReadContext.h"
#include "harvest/RunState.h"
#include "net/HostSettings.h"
#include "net/PageFetcher.h"
#include "store/Query.h"
#include "text/FoldedSearch.h"
#include "text/Gbk.h"
#include "text/RegexMatcher.h"
#include "text/TBTools.h"

namespace vekt {

namespace {

constexpr int kReadTimeoutMs = 60000;
constexpr const char kCountCallback[] = "&callback=DT.mods.SKU.CountCenter.saveCounts";
// Sent as the Referer of the sales services for every item.
constexpr const char kSalesRefererItem[] = "/item.htm?id=3263760300";

bool Contains(const std::string& text, std::string_view part) {
    return !part.empty() && text.find(part) != std::string::npos;
}

std::string RemoveBackslashes(std::string text) {
    std::erase(text, '\\');
    return text;
}

// Addresses taken from a page are only ever fetched over plain http; a page
// that lacks the marker leaves just the appended suffix, which fails here
// without reaching any resolver.
std::string Fetch(PageFetcher& fetcher, const std::string& address) {
    if (FoldAscii(address.substr(0, 7)) != "HTTP://" || address.size() <= 7)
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
        query_ = std::make_unique<Query>(run_->db);
        regex_ = std::make_unique<RegexMatcher>();
        SyncLog("正在读取 " + itemId_ + "...");
        ReadItem();
    } catch (const std::exception& error) {
        // Whatever escapes the steps (a failed insert, say) ends this item
        // only; the done notice below still goes out.
        SyncLog(std::string("程序发生异常:") + error.what());
    } catch (...) {
        SyncLog("程序发生异常");
    }
    run_->PostDownloadDone();
    run_->Pause(20);
    regex_.reset();
    query_.reset();
    fetcher_.reset();
}

std::string TDownloadItem::ReadSalesText(const std::string& page) {
    const HostSettings& hosts = run_->hosts;
    std::string sales = ReadSoldBlock(page);
    if (sales.empty()) {
        const std::string address = ExtractBetween(page, "\"apiItemInfo\":\"", "\"");
        fetcher_->SetReferer(hosts.taobaoItemHost + kSalesRefererItem);
        try {
            sales = Trim(ExtractBetween(Fetch(*fetcher_, address), "quanity:", ","));
        } catch (const FetchError&) {
        }
    }
    if (Contains(page, hosts.tmallDetailServiceHost + "/core/initItemDetail.htm")) {
        const std::string address = ExtractBetween(page, "\"initApi\" : \"", "\"");
        fetcher_->SetReferer(hosts.taobaoItemHost + kSalesRefererItem);
        try {
            sales = Trim(ExtractBetween(Fetch(*fetcher_, address), "\"sellCount\":", "}"));
        } catch (const FetchError&) {
        }
    }
    return sales;
}

void TDownloadItem::ReadCounters(const std::string& page, ItemRecord& item) {
    const HostSettings& hosts = run_->hosts;
    if (Contains(page, hosts.tmallDomain)) {
        const std::string address =
            RemoveBackslashes(ExtractBetween(page, "\"apiItemViews\": \"", "\"")) + kCountCallback;
        run_->Pause(200);
        fetcher_->SetReferer(hosts.tmallItemHost + "/item.htm?id=" + itemId_);
        try {
            item.pageViews =
                ReadWholeNumber(ExtractBetween(Fetch(*fetcher_, address), "\":", "}"), 0);
        } catch (const FetchError&) {
        }
    }

    std::string address = Trim(ExtractBetween(page, "counterApi:\"", "\""));
    if (address.empty())
        address = RemoveBackslashes(Trim(ExtractBetween(page, "\"apiBeans\":\"", "\"")));
    address += kCountCallback;
    run_->Pause(200);
    try {
        std::int32_t pageViews = item.pageViews, shares = 0, favourites = 0;
        ApplyCounterAnswer(Fetch(*fetcher_, address), pageViews, shares, favourites);
        item.pageViews = pageViews;
        item.shares = shares;
        item.favourites = favourites;
        run_->Pause(100);
    } catch (const std::exception& error) {
        item.shares = 0;
        item.favourites = 0;
        SyncLog(itemId_ + " 读取浏览量/分享次数/收藏次数失败:" + error.what());
    }
}

void TDownloadItem::ReadItem() {
    const HostSettings& hosts = run_->hosts;
    std::string page;
    try {
        page = fetcher_->Get(hosts.taobaoItemHost + "/item.htm?id=" + itemId_);
    } catch (const FetchError&) {
        SyncLog(itemId_ + " 读取宝贝资料失败,未能分析该宝贝!");
        return;
    }

    ItemRecord item;
    item.title = ReadItemTitle(page);
    item.price = ReadItemPrice(page);
    item.stock = ReadItemStock(page);
    item.sellCount = ReadWholeNumber(ReadSalesText(page), 0);
    item.sellAmount = item.sellCount * item.price;
    ReadCounters(page, item);

    ItemReadContext ctx{.fetcher = *fetcher_,
                        .db = run_->db,
                        .regex = *regex_,
                        .hosts = hosts,
                        .sid = run_->sid,
                        .itemId = itemId_,
                        .page = page,
                        .maxBuyers = maxBuyers_,
                        .maxReviews = maxReviews_,
                        .stopRequested = [run = run_] { return run->StopRequested(); },
                        .syncLog = [this](const std::string& text) { SyncLog(text); },
                        .rememberedAnswer = {}};
    item.buyerCount = ReadDealRecords(ctx);
    item.commentCount = ReadReviews(ctx);
    lastSellTime_ = ctx.lastSellTime;
    lastCommentTime_ = ctx.lastCommentTime;
    item.lastSell = lastSellTime_;
    item.lastComment = lastCommentTime_;

    // Quitting mid-item: the values read so far are incomplete, so the row is
    // not stored.
    if (run_->Aborted()) return;
    StoreItem(item);
}

void TDownloadItem::StoreItem(const ItemRecord& item) {
    query_->OpenInsertCursor("ItemList");
    query_->Append();
    query_->Set("sid", Value(run_->sid));
    query_->Set("ItemID", Value(GbkToUtf8(itemId_)));
    query_->Set("title", Value(item.title));
    query_->Set("price", Value(item.price));
    query_->Set("BuyerCount", Value(std::int64_t{item.buyerCount}));
    query_->Set("sellcount", Value(std::int64_t{item.sellCount}));
    query_->Set("SellAmount", Value(item.sellAmount));
    query_->Set("Commentcount", Value(std::int64_t{item.commentCount}));
    query_->Set("pv", Value(std::int64_t{item.pageViews}));
    query_->Set("shareCount", Value(std::int64_t{item.shares}));
    query_->Set("FavCount", Value(std::int64_t{item.favourites}));
    query_->Set("allow_quantity", Value(std::int64_t{item.stock}));
    query_->SetDateTime("UpdateTime", NowDateTime());
    query_->SetDateTime("lastSell", item.lastSell);
    query_->SetDateTime("lastComment", item.lastComment);
    query_->Post();
}

}  // namespace vekt
