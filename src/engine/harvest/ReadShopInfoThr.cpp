#include "harvest/ReadShopInfoThr.h"

#include "harvest/Downloader.h"
#include "harvest/RowSink.h"
#include "harvest/RunState.h"
#include "net/HostSettings.h"
#include "net/PageFetcher.h"
#include "store/DateTime.h"
#include "text/AsciiCase.h"
#include "text/ControlChars.h"
#include "text/Gbk.h"
#include "text/RegexMatcher.h"
#include "text/ShopProfile.h"
#include "text/TBTools.h"

namespace vekt {

TReadShopInfo::TReadShopInfo(std::shared_ptr<RunState> run) : run_(std::move(run)) {}
TReadShopInfo::~TReadShopInfo() = default;

bool TReadShopInfo::Start(std::unique_ptr<TReadShopInfo> self) {
    auto run = self->run_;
    std::shared_ptr<TReadShopInfo> owned(std::move(self));
    return run->spawn([owned] { owned->Execute(); });
}

void TReadShopInfo::SyncLog(const std::string& text) {
    run_->SyncLog(text);
}

void TReadShopInfo::Execute() {
    ShopReaderResult result = ShopReaderResult::Exception;
    try {
        fetcher_ = std::make_unique<PageFetcher>(run_->pauses.readTimeoutMs, true);
        fetcher_->SetAbortFlag(run_->FetchStopFlag());
        regex_ = std::make_unique<RegexMatcher>(true);
        result = ReadShop();
    } catch (const std::exception& error) {
        // An unexpected failure (the ShopList row could not be stored, say)
        // still ends with the end event, so the run can complete.
        SyncLog(std::string("程序发生异常:") + error.what());
    } catch (...) {
        SyncLog("程序发生异常");
    }
    pageIds_.clear();
    // What the reader found travels in its end event: the run object alone
    // keeps it from then on.
    run_->Post(ShopReaderEnded{result, blocked_, problem_}, true);
    run_->Pause(run_->pauses.shopReaderEndMs);
    regex_.reset();
    fetcher_.reset();
}

ShopReaderResult TReadShopInfo::ShopUnread(ShopReaderResult result, const std::string& what,
                                           const FetchError& error) {
    if (const auto* blocked = dynamic_cast<const BlockedAnswer*>(&error)) {
        if (!blocked->WaitCut()) {
            blocked_ = true;
            problem_ = what + "被拦截(" + blocked->Reason() + "): " + blocked->Address();
            return result;
        }
        problem_ = what + "被拦截,等待时已停止";
        return result;
    }
    problem_ = what + "读取失败: " + error.what();
    return result;
}

void TReadShopInfo::LoseListPage(int number, const FetchError& error) {
    const auto* blocked = dynamic_cast<const BlockedAnswer*>(&error);
    // Stop cut the wait or the fetch: the run ends stopped anyway.
    if ((blocked && blocked->WaitCut()) || error.Aborted()) return;
    const std::string why = blocked ? "被拦截 " + blocked->Reason() : std::string(error.what());
    run_->tally.AddLostListPage("第" + std::to_string(number) + "页(" + why + ")");
    SyncLog("第" + std::to_string(number) + "页宝贝列表读取失败,已跳过: " + why);
}

ShopReaderResult TReadShopInfo::ReadShop() {
    // Identity.
    shopUrl_ = inputText_;
    Downloader market(run_->Market(*fetcher_), run_->hosts, run_->pauses,
                      [this](int ms) { run_->Pause(ms); });
    std::string nick, userId, shopId;
    try {
        ShopProfile profile = ParseShopProfile(market.Get(MarketRequest::ShopPage, shopUrl_));
        nick = std::move(profile.nick);
        userId = std::move(profile.userId);
        shopId = std::move(profile.shopId);
    } catch (const FetchError& error) {
        SyncLog("读取店铺资料失败");
        return ShopUnread(ShopReaderResult::ProfileFailed, "店铺页", error);
    }
    wwName_ = nick;
    ownerId_ = userId;
    shopHostId_ = userId;
    if (Trim(nick).empty() || Trim(userId).empty() || Trim(shopId).empty()) {
        SyncLog("读取用户ID失败");
        problem_ = "店铺页上没有掌柜名称或用户ID";
        return ShopReaderResult::IdentityBlank;
    }

    NormaliseShopUrl();

    SyncLog("正在读第1页宝贝列表(" + shopUrl_ + ")...");
    std::string page;
    try {
        page = market.Get(MarketRequest::FirstListPage, shopUrl_ + "?search=y&pageNum=1");
    } catch (const FetchError& error) {
        return ShopUnread(ShopReaderResult::FirstListFailed, "第1页宝贝列表", error);
    }
    StoreShopRecord();

    const int pageCount =
        ReadWholeNumber(ExtractBetween(page, "<span class=\"page-info\">1/", "</span>"), 0);
    ParseListPage(page);
    if (pageCount <= 1) return ShopReaderResult::ReadOk;

    for (int number = 2; number <= pageCount; ++number) {
        if (run_->StopRequested()) break;
        SyncLog("正在读第" + std::to_string(number) + "页宝贝列表...");
        try {
            page = market.Get(MarketRequest::ListPage,
                              shopUrl_ + "?search=y&pageNum=" + std::to_string(number));
        } catch (const FetchError& error) {
            // A failed later page is skipped; the list is then not read to
            // its end, and the run says so.
            LoseListPage(number, error);
            continue;
        }
        ParseListPage(page);
    }
    return ShopReaderResult::ReadOk;
}

namespace {

// An address without its "http://" or "https://".
std::string_view WithoutScheme(std::string_view address) {
    for (std::string_view scheme : {"http://", "https://"})
        if (address.starts_with(scheme)) return address.substr(scheme.size());
    return address;
}

}  // namespace

std::string NormaliseShopAddress(std::string address, const std::string& shopHostId,
                                 const HostSettings& hosts) {
    address = AsciiLower(address);
    if (!Contains(address, ".com/")) address += "/";
    // The address keeps the scheme it was given with.
    const std::string scheme = address.starts_with("https://") ? "https://" : "http://";
    address = scheme + ExtractBetween(address, scheme, "/") + "/";
    // An item page of either marketplace, whichever scheme either names.
    const std::string_view host = WithoutScheme(address);
    if (host == std::string(WithoutScheme(hosts.taobaoItemHost)) + "/" ||
        host == std::string(WithoutScheme(hosts.tmallItemHost)) + "/")
        address = scheme + "shop" + shopHostId + "." + hosts.taobaoDomain + "/";
    return ReplaceAll(std::move(address), "mall." + hosts.taobaoDomain, hosts.tmallDomain);
}

void TReadShopInfo::NormaliseShopUrl() {
    shopUrl_ = NormaliseShopAddress(shopUrl_, GbkToUtf8(shopHostId_), run_->hosts);
}

void TReadShopInfo::StoreShopRecord() {
    TShop shop;
    shop.Sid = sid_;
    shop.OwnerID = DropControlChars(GbkToUtf8(ownerId_));
    shop.ShopURL = shopUrl_;
    shop.WWName = DropControlChars(GbkToUtf8(wwName_));
    seller_ = shop.WWName;
    shop.AddTime = NowDateTime();
    run_->sink->Snapshot(shop);
    SyncLog("保存店铺资料成功.");
}

namespace {

// The pattern of one item of a list page, by the first form it shows in this
// order: the data-id list before a product list, the plain <dl> list after it.
std::string ListItemPattern(const std::string& section) {
    if (Contains(section, "<dl class=\"item \" data-id=\"")) return R"(<dl class="item.*?<\/dl>)";
    if (Contains(section, "<li class=\"product\"  data-itemid=\""))
        return R"(<li class="product.*?<\/li>)";
    if (Contains(section, "<dl class=\"item")) return R"(<dl class="item.*?<\/dl>)";
    return R"(<div class="item">.*?<div class="price">)";
}

}  // namespace

std::vector<std::string> ReadListPageIds(const std::string& page, RegexMatcher& regex) {
    std::string section;
    if (Contains(page, "<div class=\"pagination pagination-mini\">"))
        section = ExtractBetween(page, "<div class=\"pagination pagination-mini\">",
                                 "<!--end pagination-->");
    if (Trim(section).empty())
        section = ExtractBetween(page, "<div class=\"pagination\">", "<!--end pagination-->");
    if (Contains(page, "<div class=\"search-result\">") &&
        Contains(page, "<div class=\"pagination\">"))
        section =
            ExtractBetween(page, "<div class=\"search-result\">", "<div class=\"pagination\">");
    if (Contains(page, "<ul id=\"J_ProductList\" class=\"product-list\">") &&
        Contains(page, "<div class=\"list-bottom\">"))
        section = ExtractBetween(page, "<ul id=\"J_ProductList\" class=\"product-list\">",
                                 "<div class=\"list-bottom\">");
    if (Trim(section).empty()) section = page;

    std::vector<std::string> ids;
    regex.SetPattern(ListItemPattern(section));
    regex.SetSubject(section);
    while (regex.Next()) {
        std::string id = ExtractBetween(regex.Match(), "item.htm?id=", "\"");
        std::string cleaned;
        for (char c : id)
            if (c != '"' && c != '&') cleaned += c;
        if (auto blank = cleaned.find(' '); blank != std::string::npos) cleaned.resize(blank);
        cleaned = Trim(cleaned);
        if (!cleaned.empty()) ids.push_back(std::move(cleaned));
    }
    return ids;
}

void TReadShopInfo::ParseListPage(const std::string& page) {
    pageIds_ = ReadListPageIds(page, *regex_);
    const std::size_t found = pageIds_.size();
    run_->AppendItems(pageIds_, seller_);
    SyncLog("待下载列表增加" + std::to_string(found) + "个宝贝...");
}

}  // namespace vekt
