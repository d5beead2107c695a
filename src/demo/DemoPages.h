#pragma once

#include <string>
#include <string_view>

#include "demo/DemoShop.h"

namespace vekt::demo {

// The item forms of the shop's item-list pages; each page uses one.
enum class ListForm {
    ItemDataId,   // "<dl class=\"item \" data-id=\"" inside "search-result"
    ItemMini,     // "<dl class=\"item\">" after a "pagination pagination-mini" bar
    DivItem,      // "<div class=\"item\">" ... "<div class=\"price\">", no section markers
    ProductList,  // Tmall: "<li class=\"product\"  data-itemid=\"" in "J_ProductList"
};

// Builds every page and service answer of the demo marketplace, as GBK bytes,
// for one shop served on one port. Addresses inside the pages name the hosts
// of HostSettings::ForLocalMarket(port, tls), so every request comes back here.
class DemoPages {
public:
    DemoPages(const DemoShop& shop, int port, int pagePadKb, bool tls = false);

    static ListForm ListPageForm(bool tmall, int pageNum);

    std::string ShopPage() const;
    std::string ListPage(int pageNum) const;
    std::string ItemPage(const DemoItem& item) const;
    // Sales info: script text with "quanity:".
    std::string SalesInfo(const DemoItem& item) const;
    // Tmall item detail: callback call with "\"sellCount\":".
    std::string ItemDetail(const DemoItem& item, std::string_view callback) const;
    // Counters for a comma-separated key list, in the order asked.
    std::string Counters(std::string_view keys, std::string_view callback) const;
    // One page (from 1) of the item's deal records.
    std::string DealPage(const DemoItem& item, int page, std::string_view callback) const;
    // Tmall review summary with "\"rateTotal\":".
    std::string RateSummary(const DemoItem& item, std::string_view callback) const;
    // One page (from 1) of the item's review list, JSON text.
    std::string ReviewPage(const DemoItem& item, int page) const;

    std::string VersionInfo() const;
    std::string HelpPage(std::string_view path) const;
    std::string NotFoundPage() const;

    std::string Host(std::string_view name) const;  // "http[s]://<name>:<port>"
    std::string ItemAddress(const DemoItem& item) const;

private:
    std::string DealBaseAddress(const DemoItem& item) const;
    std::string ListItems(int pageNum, ListForm form) const;

    const DemoShop& shop_;
    int port_;
    bool tls_;
    std::string scheme_;  // "http" or "https"
    std::string portText_;
    std::string fillerGbk_;  // one paragraph of description text, GBK
    std::size_t padBytes_;
};

}  // namespace vekt::demo
