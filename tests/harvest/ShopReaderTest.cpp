// The shop reader's address normalisation and list-page parsing.

#include <gtest/gtest.h>

#include "harvest/ReadShopInfoThr.h"
#include "net/HostSettings.h"
#include "text/RegexMatcher.h"

namespace vekt::testing {
namespace {

struct AddressCase {
    const char* input;
    const char* expected;
};

TEST(NormaliseShopAddress, CutsBackToTheHost) {
    HostSettings hosts = HostSettings::ForLocalMarket(8080);
    const AddressCase cases[] = {
        // Path and query dropped, letters folded.
        {"HTTP://Shop42.Taobao.localhost:8080/search.htm?q=X&s=1",
         "http://shop42.taobao.localhost:8080/"},
        // No ".com/": a "/" is appended before the host is cut out.
        {"http://shop42.taobao.localhost:8080", "http://shop42.taobao.localhost:8080/"},
        {"http://shop7.taobao.com/view.htm?x=1", "http://shop7.taobao.com/"},
        // An item page of either marketplace leads to the seller's shop.
        {"http://item.taobao.localhost:8080/item.htm?id=5", "http://shop99.taobao.localhost:8080/"},
        {"http://detail.tmall.localhost:8080/item.htm?id=5",
         "http://shop99.taobao.localhost:8080/"},
        // A Tmall shop written under the Taobao domain.
        {"http://shop42.mall.taobao.localhost:8080/", "http://shop42.tmall.localhost:8080/"},
        // An https address keeps its scheme through every rule.
        {"HTTPS://Shop42.Taobao.localhost:8080/search.htm?q=X",
         "https://shop42.taobao.localhost:8080/"},
        {"https://shop42.mall.taobao.localhost:8080/", "https://shop42.tmall.localhost:8080/"},
        // An item page is known whichever scheme it or the host setting names.
        {"https://item.taobao.localhost:8080/item.htm?id=5",
         "https://shop99.taobao.localhost:8080/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormaliseShopAddress(c.input, "99", hosts), c.expected) << c.input;
    const HostSettings tls = HostSettings::ForLocalMarket(8080, true);
    EXPECT_EQ(NormaliseShopAddress("http://detail.tmall.localhost:8080/item.htm?id=5", "99", tls),
              "http://shop99.taobao.localhost:8080/");
    EXPECT_EQ(NormaliseShopAddress("https://item.taobao.localhost:8080/item.htm?id=5", "99", tls),
              "https://shop99.taobao.localhost:8080/");
}

struct ListCase {
    const char* name;
    std::string page;
    std::vector<std::string> ids;
};

std::string Link(const std::string& id) {
    return "<a href=\"http://item.taobao.com/item.htm?id=" + id + "\">x</a>";
}

TEST(ReadListPageIds, EveryListFormAndIdCleanUp) {
    const ListCase cases[] = {
        {"search-result with data-id",
         "<dl class=\"item\">" + Link("9") +
             "</dl><div class=\"search-result\">"
             "<dl class=\"item \" data-id=\"1\">" +
             Link("1") + "</dl><dl class=\"item \" data-id=\"2\">" + Link("2") +
             "</dl><div class=\"pagination\"></div>",
         {"1", "2"}},
        {"mini pagination bar",
         "<div class=\"pagination pagination-mini\"><dl class=\"item\">" + Link("3") +
             "</dl><dl class=\"item odd\">" + Link("4") + "</dl><!--end pagination-->",
         {"3", "4"}},
        {"Tmall product list",
         "<ul id=\"J_ProductList\" class=\"product-list\"><li class=\"product\"  "
         "data-itemid=\"5\">" +
             Link("5") + "</li><li class=\"product\"  data-itemid=\"6\">" + Link("6") +
             "</li><div class=\"list-bottom\">",
         {"5", "6"}},
        {"div items, no section",
         "<div class=\"item\">" + Link("7") + "<div class=\"price\"><div class=\"item\">" +
             Link("8") + "<div class=\"price\">",
         {"7", "8"}},
        {"the same id twice is kept twice",
         "<dl class=\"item\">" + Link("1") + "</dl><dl class=\"item\">" + Link("1") + "</dl>",
         {"1", "1"}},
        {"ids cleaned of quotes, ampersands and what follows a blank",
         "<dl class=\"item\"><a href='item.htm?id=12&amp;x=1 y\"'></dl>"
         "<dl class=\"item\"><a href='item.htm?id= \"'></dl>",
         {"12amp;x=1"}},
        {"nothing to find", "<html>no items</html>", {}},
    };
    RegexMatcher regex(true);
    for (const auto& c : cases) EXPECT_EQ(ReadListPageIds(c.page, regex), c.ids) << c.name;
}

}  // namespace
}  // namespace vekt::testing
