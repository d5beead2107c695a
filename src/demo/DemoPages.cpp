#include "demo/DemoPages.h"

#include <algorithm>

#include "text/Gbk.h"

namespace vekt::demo {

namespace {

std::string Str(int n) {
    return std::to_string(n);
}

// HTML that travels inside a JSON string: a backslash before every double
// quote and backslash, slashes left alone.
std::string JsonString(std::string_view html) {
    std::string out;
    out.reserve(html.size() + html.size() / 8);
    for (char c : html) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string Callback(std::string_view name, std::string_view fallback) {
    return std::string(name.empty() ? fallback : name);
}

const char kPageHead[] =
    "<!DOCTYPE html>\n<html>\n<head>\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\" />\n";

}  // namespace

DemoPages::DemoPages(const DemoShop& shop, int port, int pagePadKb, bool tls)
    : shop_(shop),
      port_(port),
      tls_(tls),
      scheme_(tls ? "https" : "http"),
      portText_(":" + std::to_string(port)),
      padBytes_(static_cast<std::size_t>(std::max(pagePadKb, 0)) * 1024) {
    fillerGbk_ = Utf8ToGbk(
        "<p>本店所有商品均为实物拍摄，因显示器不同可能存在少许色差。收到宝贝后如有任何问题，"
        "请先联系客服，我们会在第一时间为您处理。七天无理由退换，运费险保障您的每一次购物。"
        "面料柔软亲肤，做工精细，走线平整，细节之处见品质。</p>\n");
}

std::string DemoPages::Host(std::string_view name) const {
    return scheme_ + "://" + std::string(name) + portText_;
}

std::string DemoPages::ItemAddress(const DemoItem& item) const {
    return Host(shop_.Tmall() ? "detail.tmall.localhost" : "item.taobao.localhost") +
           "/item.htm?id=" + item.id;
}

ListForm DemoPages::ListPageForm(bool tmall, int pageNum) {
    if (tmall) return pageNum % 2 == 1 ? ListForm::ProductList : ListForm::ItemDataId;
    switch (pageNum % 3) {
        case 1:
            return ListForm::ItemDataId;
        case 2:
            return ListForm::ItemMini;
        default:
            return ListForm::DivItem;
    }
}

std::string DemoPages::ShopPage() const {
    const std::string shopAddress = shop_.ShopAddress(port_, tls_);
    std::string p = kPageHead;
    p += "<title>首页-" + shop_.ShopName() + (shop_.Tmall() ? "-天猫" : "-淘宝网") + "</title>\n";
    if (shop_.Tmall()) {
        p += "<link rel=\"canonical\" href=\"" + shopAddress + "\" />\n</head>\n<body>\n";
        p += "<div id=\"shop-header\">\n<h1 class=\"shop-name\"><a href=\"" + shopAddress + "\">" +
             shop_.ShopName() + "</a></h1>\n";
        p += "<p class=\"shop-owner\">掌柜：<a href=\"#\" class=\"hCard fn\">" + shop_.Nick() +
             "</a></p>\n";
        p += "<a class=\"collect\" href=\"#\" data-spm=\"collect_item_relation---" +
             shop_.ShopId() + "-0\">收藏店铺</a>\n";
        p += "<a class=\"rate\" href=\"" + Host("rate.tmall.localhost") +
             "/user-rate.htm?user_id=" + shop_.UserId() + "&from=shop\">店铺评价</a>\n</div>\n";
    } else {
        p += "<script type=\"text/javascript\">\nvar shop_config = {\n";
        p += "    \"user_nick\": \"" + PercentEncodeUtf8(shop_.Nick()) + "\",\n";
        p += "    \"shopId\":\"" + shop_.ShopId() + "\",\n";
        p += "    \"userId\":\"" + shop_.UserId() + "\",\n";
        p += "    \"isTmall\":false\n};\n</script>\n</head>\n<body>\n";
        p += "<div id=\"shop-header\">\n<h1 class=\"shop-name\"><a href=\"" + shopAddress + "\">" +
             shop_.ShopName() + "</a></h1>\n";
        p += "<p class=\"shop-owner\">掌柜：<span class=\"seller-nick\">" + shop_.Nick() +
             "</span></p>\n</div>\n";
    }
    p += "<div class=\"shop-nav\"><a href=\"" + shopAddress +
         "?search=y&pageNum=1\">所有宝贝</a></div>\n";
    p += "<div class=\"shop-recommend\">\n<h2>掌柜推荐</h2>\n<ul>\n";
    const auto& items = shop_.Items();
    for (std::size_t i = 0; i < items.size() && i < 4; ++i) {
        p += "<li><a href=\"" + ItemAddress(items[i]) + "\" target=\"_blank\">" +
             HtmlEscape(items[i].title) + "</a><span class=\"price\">￥" + items[i].priceText +
             "</span></li>\n";
    }
    if (items.empty()) p += "<li>本店暂无宝贝</li>\n";
    p += "</ul>\n</div>\n</body>\n</html>\n";
    return Utf8ToGbk(p);
}

std::string DemoPages::ListItems(int pageNum, ListForm form) const {
    const auto& items = shop_.Items();
    const std::size_t first = static_cast<std::size_t>(pageNum - 1) * DemoShop::kItemsPerListPage;
    std::string p;
    for (std::size_t i = first;
         pageNum >= 1 && i < items.size() && i < first + DemoShop::kItemsPerListPage; ++i) {
        const DemoItem& item = items[i];
        const std::string address = ItemAddress(item);
        const std::string title = HtmlEscape(item.title);
        switch (form) {
            case ListForm::ItemDataId:
            case ListForm::ItemMini:
                p += form == ListForm::ItemDataId
                         ? "<dl class=\"item \" data-id=\"" + item.id + "\">\n"
                         : std::string("<dl class=\"item\">\n");
                p.append("<dt class=\"photo\"><a href=\"")
                    .append(address)
                    .append("\" target=\"_blank\"><img alt=\"")
                    .append(title)
                    .append("\" /></a></dt>\n");
                p.append("<dd class=\"detail\"><a class=\"item-name\" href=\"")
                    .append(address)
                    .append("\" target=\"_blank\">")
                    .append(title)
                    .append("</a>\n");
                p += "<div class=\"attribute\"><span class=\"c-price\">" + item.priceText +
                     "</span><span class=\"sale-num\">" + Str(item.sales) +
                     "</span></div></dd>\n</dl>\n";
                break;
            case ListForm::DivItem:
                p.append("<div class=\"item\">\n<div class=\"pic\"><a href=\"")
                    .append(address)
                    .append("\" target=\"_blank\"><img alt=\"")
                    .append(title)
                    .append("\" /></a></div>\n");
                p.append("<div class=\"desc\"><a href=\"")
                    .append(address)
                    .append("\" target=\"_blank\">")
                    .append(title)
                    .append("</a></div>\n");
                p += "<div class=\"price\"><strong>" + item.priceText +
                     "</strong></div>\n<div class=\"sales\">已售" + Str(item.sales) +
                     "件</div>\n</div>\n";
                break;
            case ListForm::ProductList:
                p += "<li class=\"product\"  data-itemid=\"" + item.id + "\">\n";
                p.append("<div class=\"product-iWrap\"><p class=\"productImg-wrap\"><a href=\"")
                    .append(address)
                    .append("\" target=\"_blank\"><img alt=\"")
                    .append(title)
                    .append("\" /></a></p>\n");
                p.append("<p class=\"productPrice\"><em>")
                    .append(item.priceText)
                    .append("</em></p>\n<p class=\"productTitle\"><a href=\"")
                    .append(address)
                    .append("\" target=\"_blank\">")
                    .append(title)
                    .append("</a></p>\n");
                p += "<p class=\"productStatus\">月成交<em>" + Str(item.sales) +
                     "笔</em></p></div>\n</li>\n";
                break;
        }
    }
    return p;
}

std::string DemoPages::ListPage(int pageNum) const {
    const int pages = shop_.ListPageCount();
    const ListForm form = ListPageForm(shop_.Tmall(), pageNum);
    const std::string shopAddress = shop_.ShopAddress(port_, tls_);
    const std::string pageInfo =
        "<span class=\"page-info\">" + Str(pageNum) + "/" + Str(pages) + "</span>";
    const std::string next = pageNum < pages
                                 ? "<a class=\"J_SearchAsync next\" href=\"" + shopAddress +
                                       "?search=y&pageNum=" + Str(pageNum + 1) + "\">下一页</a>"
                                 : std::string("<span class=\"disable\">下一页</span>");
    std::string items = ListItems(pageNum, form);
    if (items.empty()) items = "<p class=\"no-result\">没有找到相应的宝贝</p>\n";

    std::string p = kPageHead;
    p += "<title>所有宝贝-" + shop_.ShopName() + "</title>\n</head>\n<body>\n";
    p += "<div class=\"shop-header\"><a href=\"" + shopAddress + "\">" + shop_.ShopName() +
         "</a></div>\n";
    switch (form) {
        case ListForm::ItemDataId:
            p += "<div class=\"shop-hesper-bd grid\">\n<div class=\"search-result\">\n";
            p += "<div class=\"filter clearfix\">共搜索到 " + Str(int(shop_.Items().size())) +
                 " 个宝贝 " + pageInfo + "</div>\n";
            p += "<div class=\"item3line1\">\n" + items + "</div>\n</div>\n";
            p += "<div class=\"pagination\">" + next + "</div><!--end pagination-->\n</div>\n";
            break;
        case ListForm::ItemMini:
            p += "<div class=\"shop-hesper-bd grid\">\n";
            p += "<div class=\"pagination pagination-mini\">" + pageInfo + next + "</div>\n";
            p += "<div class=\"item-list\">\n" + items + "</div>\n";
            p += "<div class=\"pagination\">" + next + "</div><!--end pagination-->\n</div>\n";
            break;
        case ListForm::DivItem:
            p += "<div class=\"shop-list\">\n<div class=\"list-info\">" + pageInfo + "</div>\n";
            p += items + "<div class=\"page-bar\">" + next + "</div>\n</div>\n";
            break;
        case ListForm::ProductList:
            p += "<div id=\"J_ShopSearchResult\">\n<div class=\"J_TItems\">\n";
            p += "<div class=\"filter\">" + pageInfo + "</div>\n";
            p += "<ul id=\"J_ProductList\" class=\"product-list\">\n" + items + "</ul>\n";
            p += "<div class=\"list-bottom\"><div class=\"ui-page\">" + next +
                 "</div></div>\n</div>\n</div>\n";
            break;
    }
    p += "</body>\n</html>\n";
    return Utf8ToGbk(p);
}

std::string DemoPages::DealBaseAddress(const DemoItem& item) const {
    return Host("tbskip.taobao.localhost") +
           "/json/show_buyer_list.htm?bid_page=1&page_size=15&is_start=false&item_type=b&item_id=" +
           item.id + "&seller_num_id=" + shop_.UserId() + ",showBuyerList";
}

std::string DemoPages::ItemPage(const DemoItem& item) const {
    const bool tmall = shop_.Tmall();
    const std::string id = item.id;
    const std::string count = Host(tmall ? "count.tmall.localhost" : "count.taobao.localhost");
    std::string p = kPageHead;
    p += "<title>" + HtmlEscape(item.title) + (tmall ? "-tmall.com天猫" : "-淘宝网") + "</title>\n";
    if (tmall)
        p += "<link rel=\"canonical\" href=\"" + Host("detail.tmall.localhost") +
             "/item.htm?id=" + id + "\" />\n";
    p += "<script type=\"text/javascript\">\n";
    if (tmall) {
        // The service addresses of a Tmall page are written with escaped slashes.
        const std::string countEsc = scheme_ + ":\\/\\/count.tmall.localhost" + portText_ + "\\/";
        p += "TShop.Setup({\n";
        p += "    \"user_nick\": \"" + PercentEncodeUtf8(shop_.Nick()) + "\",\n";
        p += "    \"api\":{\"apiItemViews\": \"" + countEsc + "counter3?keys=ICVT_7_" + id + "\"";
        if (item.countersAsApiBeans)
            p += ",\"apiBeans\":\"" + countEsc + "counter3?keys=DFX_0_0_" + id + ",ICCP_1_" + id +
                 ",SCCP_2_" + shop_.ShopId() + "\"";
        p += "},\n";
        p += "    \"initApi\" : \"" + Host("mdskip.taobao.localhost") +
             "/core/initItemDetail.htm?itemId=" + id + "&sellerId=" + shop_.UserId() +
             "&tmallBuySupport=true&callback=setMdskip\",\n";
        if (!item.priceInHiddenInput) p += "    \"price\" : \"" + item.priceText + "\",\n";
        p += "    'spuId':'" + item.spuId + "',\n";
        p += "    'userId':'" + shop_.UserId() + "'\n});\n";
    } else {
        p += "var g_config = {\n";
        p += "    \"itemId\":\"" + id + "\",\n";
        p += "    \"shopId\":\"" + shop_.ShopId() + "\",\n";
        p += "    \"userId\": \"" + shop_.UserId() + "\",\n";
        p += "    \"apiItemInfo\":\"" + Host("tbskip.taobao.localhost") +
             "/json/sib.htm?itemId=" + id + "&sellerId=" + shop_.UserId() + "&p=1&chnl=pc\",\n";
        if (!item.priceInHiddenInput) p += "    \"price\" : \"" + item.priceText + "\",\n";
        p += "    \"pageType\":\"item\"\n};\n";
    }
    p += "</script>\n</head>\n<body>\n<div id=\"header\">\n";
    if (tmall) {
        p += "<a class=\"slogo-shopname\" href=\"" + shop_.ShopAddress(port_, tls_) + "\">" +
             shop_.ShopName() + "</a>\n";
        p += "<a id=\"xshop_collection_href\" href=\"#\" data-spm=\"collect_item_relation---" +
             shop_.ShopId() + "-0\">收藏店铺</a>\n";
        p += "<a href=\"" + Host("rate.tmall.localhost") +
             "/user-rate.htm?user_id=" + shop_.UserId() + "&from=detail\">店铺动态评分</a>\n";
    } else {
        p += "<div class=\"shop-summary\">掌柜：<a href=\"#\" class=\"hCard fn\">" + shop_.Nick() +
             "</a>\n<a class=\"shop-link\" href=\"" + shop_.ShopAddress(port_, tls_) +
             "\">进入店铺</a></div>\n";
    }
    p += "</div>\n<div id=\"detail\" class=\"tb-detail\">\n<div class=\"tb-detail-hd\">\n<h3>" +
         item.titleHtml + "</h3>\n<p class=\"tb-subtitle\">" + shop_.ShopName() + "</p>\n</div>\n";
    p += "<form id=\"J_FrmBid\" action=\"\" method=\"post\">\n";
    if (item.titleInHiddenInput)
        p += "<input type=\"hidden\" name=\"title\" value=\"" + HtmlEscape(item.title) + "\" />\n";
    if (item.priceInHiddenInput)
        p += "<input type=\"hidden\" name=\"current_price\" value= \"" + item.priceText + "\" />\n";
    if (item.stockInHiddenInput)
        p +=
            "<input type=\"hidden\" name=\"allow_quantity\" value=\"" + Str(item.stock) + "\" />\n";
    p += "<input type=\"hidden\" name=\"item_id\" value=\"" + id + "\" />\n</form>\n";
    p += "<ul class=\"tb-meta\">\n<li class=\"tb-detail-price\"><span class=\"tb-property-type\">"
         "价格</span><strong class=\"tb-rmb-num\">" +
         item.priceText + "</strong>元</li>\n";
    const bool soldBlock =
        tmall ? item.soldBlockAltForm : item.salesSource == SalesSource::SoldBlock;
    if (soldBlock) {
        p += item.soldBlockAltForm ? "<li class=\"tb-sold-out tb-clearfix\">"
                                   : "<li class=\"tb-sold-out\">";
        p += "<span class=\"tb-property-type\">" + std::string(tmall ? "月销量" : "30天售出") +
             "</span><strong><em>" + Str(item.sales) + "</em>件</strong></li>\n";
    }
    p += "<li class=\"tb-stock\">库存<span id=\"J_SpanStock\" class=\"tb-count\">" +
         Str(item.stock) + "</span>件</li>\n</ul>\n";
    p += "<div class=\"tb-tabbar\">\n<div id=\"J_DealRecord\">\n"
         "<div class=\"J_TAjaxTrigger hidden J_TAjaxTriggerButton\" params=\"" +
         DealBaseAddress(item) + "\"></div>\n</div>\n";
    if (tmall)
        p += "<div id=\"J_Reviews\" data-reviewApi=\"" + Host("rate.tmall.localhost") +
             "/list_detail_rate.htm?itemId=" + id + "&spuId=" + item.spuId +
             "&sellerId=" + shop_.UserId() +
             "&order=3&currentPage=1&append=0&content=1&showContent=1&ismore=0\"></div>\n";
    else
        p += "<div id=\"J_Reviews\" data-reviewApi=\"" + Host("rate.taobao.localhost") +
             "/feedRateList.htm?userNumId=" + shop_.UserId() + "&auctionNumId=" + id +
             "&currentPage=1&showContent=1&ismore=0&siteID=4\"></div>\n";
    p += "</div>\n<div id=\"description\" class=\"J_DetailSection\">\n";

    std::string tail =
        "</div>\n</div>\n<script type=\"text/javascript\">\nHub.config.set('sku', {\n";
    tail += "    valItemId: '" + id + "',\n";
    if (!item.countersAsApiBeans) {
        // The item counters come before the review counter: a reader looking for
        // "counterApi:" without regard to case must find this one first.
        const std::string keys =
            tmall
                ? "DFX_0_0_" + id + ",ICCP_1_" + id + ",SCCP_2_" + shop_.ShopId()
                : "ICVT_7_" + id + ",ICCP_1_" + id + ",DFX_0_0_" + id + ",SCCP_2_" + shop_.ShopId();
        tail += "    counterApi:\"" + count + "/counter3?keys=" + keys + "\",\n";
    }
    if (!tmall)
        tail += "    rateCounterApi:\"" + count + "/counter3?keys=ICE_3_feedcount-" + id +
                ",SM_368_dsr-" + shop_.UserId() + "\",\n";
    tail += "    sellerId: '" + shop_.UserId() + "'\n});\n</script>\n</body>\n</html>\n";

    std::string head = Utf8ToGbk(p);
    std::string end = Utf8ToGbk(tail);
    if (head.size() + end.size() < padBytes_) {
        std::size_t room = padBytes_ - head.size() - end.size();
        head.reserve(padBytes_ + fillerGbk_.size());
        while (room >= fillerGbk_.size()) {
            head += fillerGbk_;
            room -= fillerGbk_.size();
        }
        head.append(room, ' ');
    }
    return head + end;
}

std::string DemoPages::SalesInfo(const DemoItem& item) const {
    return "var TB_sib={quanity:" + Str(item.sales) +
           ",interval:30,confirmGoods:" + Str(item.sales * 9 / 10) + "};";
}

std::string DemoPages::ItemDetail(const DemoItem& item, std::string_view callback) const {
    return Callback(callback, "setMdskip") +
           "({\"isSuccess\":true,\"defaultModel\":{\"sellCountDO\":{\"sellCount\":" +
           Str(item.sales) + "},\"inventoryDO\":{\"icTotalQuantity\":" + Str(item.stock) + "}}})";
}

std::string DemoPages::Counters(std::string_view keys, std::string_view callback) const {
    std::string body;
    std::size_t start = 0;
    while (start <= keys.size()) {
        std::size_t comma = keys.find(',', start);
        if (comma == std::string_view::npos) comma = keys.size();
        const std::string key(keys.substr(start, comma - start));
        start = comma + 1;
        if (key.empty()) continue;
        long long value = 0;
        auto itemOf = [&](std::string_view prefix) -> const DemoItem* {
            return key.rfind(prefix, 0) == 0 ? shop_.FindItem(key.substr(prefix.size())) : nullptr;
        };
        if (const DemoItem* item = itemOf("ICVT_7_"))
            value = item->pageViews;
        else if (const DemoItem* item = itemOf("ICCP_1_"))
            value = item->favourites;
        else if (const DemoItem* item = itemOf("DFX_0_0_"))
            value = item->shares;
        else if (const DemoItem* item = itemOf("ICE_3_feedcount-"))
            value = item->reviewCount;
        else if (key == "SCCP_2_" + shop_.ShopId())
            value = static_cast<long long>(shop_.Items().size()) * 37 + 120;
        else if (key.rfind("SM_368_dsr-", 0) == 0)
            value = 4;
        if (!body.empty()) body += ',';
        body += "\"" + key + "\":" + std::to_string(value);
    }
    return Callback(callback, "jsonp") + "({" + body + "})";
}

std::string DemoPages::DealPage(const DemoItem& item, int page, std::string_view callback) const {
    const int perPage = DemoShop::kDealRecordsPerPage;
    const int pages = (item.dealCount + perPage - 1) / perPage;
    const auto records = shop_.DealRecords(item, (page - 1) * perPage, page >= 1 ? perPage : 0);
    const std::string credit = Host("pics.taobaocdn.localhost") + "/newrank/";
    const std::string vip = Host("vip.taobao.localhost");
    const std::string vipImage = Host("pics.taobaocdn.localhost") + "/vip/vip.png";

    std::string html = "<div class=\"tb-bid-list\">";
    if (item.dealLayout == DealLayout::Tabled) {
        html +=
            "<table class=\"tb-list\" cellspacing=\"0\"><thead><tr><th class=\"tb-buyer\">买家"
            "</th><th class=\"tb-price\">拍下价格</th><th class=\"tb-amount\">数量</th><th "
            "class=\"tb-time\">付款时间</th><th "
            "class=\"tb-sku\">款式和型号</th></tr></thead><tbody>";
        for (const auto& d : records) {
            html += "<tr><td class=\"tb-buyer\">";
            if (d.anonymous) {
                // "b**3": the first character, a star block, the last character.
                const std::size_t stars = d.buyer.find("**");
                html += "<span class=tb-anonymous><span class=\"tb-sellnick\">" +
                        d.buyer.substr(0, stars) + "<span class=\"tb-star\">**</span>" +
                        d.buyer.substr(stars + 2) + "</span></span>";
            } else {
                html += "<a href=\"" + Host("i.taobao.localhost") + "/u/" + item.id +
                        "/front.htm\" target=\"_blank\">" + HtmlEscape(d.buyer) + "</a>";
            }
            html.append(" <img src=\"")
                .append(credit)
                .append(d.creditImage)
                .append("\" title=\"")
                .append(d.creditTitle)
                .append("\" />");
            if (!d.membership.empty())
                html.append("<a href=\"")
                    .append(vip)
                    .append("\" title=\"")
                    .append(d.membership)
                    .append("\" target=\"_blank\"><img src=\"")
                    .append(vipImage)
                    .append("\" /></a>");
            html += "</td><td class=\"tb-price\">" + d.priceText + "</td><td class=\"tb-amount\">" +
                    Str(d.amount) + "</td><td class=\"tb-time\">" + d.buyTimeText +
                    "</td><td class=\"tb-sku\">" + d.skuHtml + "</td></tr>";
        }
        html += "</tbody></table>";
    } else {
        html +=
            "<table class=\"tb-list\"><tr><th>买家</th><th>款式和型号</th><th>拍下价格</th>"
            "<th>数量</th><th>成交时间</th></tr>";
        for (const auto& d : records) {
            html += "<tr><td class=\"cell-align-l\">";
            html += d.anonymous ? "<span class=tb-anonymous>" + d.buyer + "</span>"
                                : HtmlEscape(d.buyer);
            html.append("<img src=\"")
                .append(credit)
                .append(d.creditImage)
                .append("\" title=\"")
                .append(d.creditTitle)
                .append("\" />");
            if (!d.membership.empty())
                html.append("<a href=\"")
                    .append(vip)
                    .append("\" target=\"_blank\"><img src=\"")
                    .append(vipImage)
                    .append("\" alt=\"")
                    .append(d.membership)
                    .append("\" /></a>");
            html += "</td><td class=\"tb-sku\">" + d.skuHtml + "</td><td><em>" + d.priceText +
                    "</em></td><td>" + Str(d.amount) + "</td><td>" + d.buyTimeText + "</td></tr>";
        }
        html += "</table>";
    }
    if (page < pages)
        html += "<div class=\"tb-pagination\"><a class=\"J_TAjaxTrigger\" detail:params=\"" +
                HtmlEscape(DealBaseAddress(item)) + "\" href=\"#\">下一页</a></div>";
    html += "</div>";
    const std::string text = Callback(callback, "TShop.mods.DealRecord.reload") +
                             "({\"type\":\"list\",\"status\":1,\"page\":" + Str(page) +
                             ",\"html\":\"" + JsonString(html) + "\"})";
    return Utf8ToGbk(text);
}

std::string DemoPages::RateSummary(const DemoItem& item, std::string_view callback) const {
    return Callback(callback, "jsonp86") +
           "({\"dsr\":{\"gradeAvg\":4.8,\"rateTotal\":" + Str(item.reviewCount) +
           ",\"peopleNum\":" + Str(item.reviewCount * 3 + 11) + ",\"itemId\":" + item.id +
           ",\"spuId\":" + item.spuId + "}})";
}

std::string DemoPages::ReviewPage(const DemoItem& item, int page) const {
    const int perPage = DemoShop::kReviewsPerPage;
    const int pages = (item.reviewListCount + perPage - 1) / perPage;
    const auto reviews = shop_.Reviews(item, (page - 1) * perPage, page >= 1 ? perPage : 0);
    std::string j = "{\"qnaDisabled\":true,\"pages\":" + Str(pages) +
                    ",\"currentPage\":" + Str(page) + ",\"total\":" + Str(item.reviewListCount) +
                    ",\"comments\":[";
    bool first = true;
    for (const auto& r : reviews) {
        if (!first) j += ',';
        first = false;
        const bool anonymous = r.nick.find("**") != std::string::npos;
        j += "{\"aliMallSeller\":false,\"anony\":" + std::string(anonymous ? "true" : "false") +
             ",\"id\":" + r.id + ",\"rateContent\":\"" + r.jsonText + "\",\"rateDate\":\"" +
             r.dateText + "\",\"displayUserNick\":\"" + r.nick + "\",\"displayRatePic\":\"" +
             r.ratePic + "\",\"userVipLevel\":" + Str(r.vipLevel) +
             ",\"dispalyRateSum\":" + Str(r.rateSum) + ",\"position\":\"\",\"user\":{\"nick\":\"" +
             r.nick + "\",\"vipLevel\":" + Str(r.vipLevel) + "}}";
    }
    j += "],\"maxPage\":" + Str(pages) + "}";
    return Utf8ToGbk(j);
}

std::string DemoPages::VersionInfo() const {
    return "plovimetrix=211\r\n";
}

std::string DemoPages::HelpPage(std::string_view path) const {
    const bool update = path.find("help") == std::string_view::npos;
    std::string p = kPageHead;
    p += std::string("<title>") + (update ? "软件升级" : "使用说明") +
         "</title>\n</head>\n<body>\n<h1>" + (update ? "软件升级" : "使用说明") + "</h1>\n";
    p += update ? "<p>您使用的已是最新版本。</p>\n"
                : "<p>在“分析店铺”窗口输入店铺或宝贝的网址，设置线程数后点击开始。</p>\n";
    p += "</body>\n</html>\n";
    return Utf8ToGbk(p);
}

std::string DemoPages::NotFoundPage() const {
    return Utf8ToGbk(
        std::string(kPageHead) +
        "<title>404</title>\n</head>\n<body>\n<h1>很抱歉，您查看的页面找不到了！</h1>\n"
        "</body>\n</html>\n");
}

}  // namespace vekt::demo
