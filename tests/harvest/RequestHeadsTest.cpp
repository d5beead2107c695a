// The request heads of a whole harvest, byte for byte: every request of the
// shop reader and of three items of different shapes (a Taobao item with a
// sold block, one that asks the sales service and has no deal-record list,
// a Tmall item), as a bare server receives them. What the downloader sends
// (Referer, User-Agent, cookies, header order) must not change when the
// code that decides it moves.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/SpinUntil.h"
#include "harvest/HarvestRun.h"
#include "net/RawServer.h"
#include "readers/MarketAnswers.h"
#include "store/Database.h"
#include "text/Gbk.h"

namespace vekt::testing {
namespace {

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string HeaderValue(const std::string& head, const std::string& name) {
    const std::size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    const std::size_t start = at + name.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
}

// The shop of seller 42 on one list page, and the answers of its three items'
// services, each keyed by host and path (the query decides the page).
class WholeHarvestHeads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        const std::string path = QDir(dir_.path()).filePath("heads.hdb").toStdString();
        Database::CreateFile(path);
        db_ = std::make_unique<Database>(path);
    }

    std::string Host(const std::string& name) const {
        return name + ".localhost:" + std::to_string(server_.Port());
    }
    std::string Address(const std::string& name) const { return "http://" + Host(name); }

    std::string ItemPage(const std::string& id) const {
        std::string page = "<html><input type=\"hidden\" name=\"title\" value=\"宝贝" + id +
                           "\"><input type=\"hidden\" name=\"current_price\" value= \"9.50\">";
        const std::string deals =
            R"(<div class="J_TAjaxTrigger hidden J_TAjaxTriggerButton" data-params=")" +
            Address("deal.taobao") + "/json/show_buyer_list.htm?bid_page=1&item_id=" + id +
            "&sbn=7,showBuyerList\">查看更多</div>";
        const std::string reviews = R"(<div data-reviewApi=")" + Address("rate.taobao") +
                                    "/feedRateList.htm?auctionNumId=" + id +
                                    "&currentPage=1&showContent=1&ismore=0\"></div>";
        if (id == "301") {
            page += "<li class=\"tb-sold-out\"><em>4</em></li><script>counterApi:\"" +
                    Address("count.taobao") + "/counter?keys=" + id + "\",rateCounterApi:\"" +
                    Address("count.taobao") + "/counter3?keys=ICE_3_feedcount-" + id +
                    "\"</script>" + deals + reviews;
        } else if (id == "302") {
            // No sold block: the sales service; no deal-record list.
            page += "\"apiItemInfo\":\"" + Address("sales.taobao") + "/info?id=" + id +
                    "\"<script>counterApi:\"" + Address("count.taobao") + "/counter?keys=" + id +
                    "\",rateCounterApi:\"" + Address("count.taobao") +
                    "/counter3?keys=ICE_3_feedcount-" + id + "\"</script>" + reviews;
        } else {
            page += "<p>" + hosts_.tmallDomain + "</p>\"apiItemViews\": \"" +
                    Address("count.tmall") + "\\/views?id=" + id + "\"" +
                    hosts_.tmallDetailServiceHost + "/core/initItemDetail.htm \"initApi\" : \"" +
                    hosts_.tmallDetailServiceHost + "/core/initItemDetail.htm?itemId=" + id +
                    "\"\"apiBeans\":\"" + Address("count.taobao") + "\\/counter?keys=" + id +
                    "\"<script>{'spuId':'55','userId':'42'}</script>" + deals + reviews;
        }
        return Utf8ToGbk(page + "</html>");
    }

    std::string Answer(const std::string& host, const std::string& target) const {
        const std::string path = target.substr(0, target.find('?'));
        const auto page = [&](const char* name) {
            const std::size_t at = target.find(std::string(name) + "=");
            return at == std::string::npos ? 1
                                           : std::stoi(target.substr(at + std::strlen(name) + 1));
        };
        if (host == Host("shop42.taobao")) {
            if (target.find("pageNum=") == std::string::npos)
                return Utf8ToGbk(
                    "<html><script>var shop = {\"user_nick\": \"店42\", \"shopId\":\"7742\", "
                    "\"userId\":\"42\"};</script></html>");
            std::string list =
                "<html><span class=\"page-info\">1/1</span><div class=\"search-result\">";
            for (const char* id : {"301", "302", "303"})
                list += std::string("<dl class=\"item \" data-id=\"") + id +
                        "\"><a href=\"http://item.taobao.com/item.htm?id=" + id + "\">x</a></dl>";
            return list + "</div><div class=\"pagination\"></div></html>";
        }
        if (host == Host("item.taobao")) return ItemPage(target.substr(target.find("id=") + 3));
        if (path == "/counter")
            return "DT.mods.SKU.CountCenter.saveCounts({\"ICVT_7_1\":5,\"ICCP_1_1\":6,\"DFX_1\":7}"
                   ")";
        if (path == "/counter3")
            return "DT.mods.SKU.CountCenter.saveCounts({\"ICE_3_feedcount-1\":25,\"X\":1})";
        if (path == "/views") return "cb({\"ICVT_7_303\":321})";
        if (path == "/info") return "{quanity: 12 ,x:1}";
        if (path == "/core/initItemDetail.htm") return "{\"sellCount\": 99 }";
        if (path == "/list_dsr_info.htm") return "jsonp86({\"dsr\":{\"rateTotal\":25,\"x\":1}})";
        if (path.rfind("/json/", 0) == 0)
            return Utf8ToGbk(test::TabledDealAnswer(
                hosts_, test::NumberedDealRows(page("bidPage") == 1 ? 15 : 3)));
        if (path == "/feedRateList.htm")
            return Utf8ToGbk(test::ReviewListAnswer(
                2, test::NumberedReviews(page("currentPage") == 1 ? 20 : 5)));
        return {};
    }

    test::RawServer::Answer Serve(const std::string& head) const {
        const std::size_t start = head.find(' ') + 1;
        const std::string target = head.substr(start, head.find(' ', start) - start);
        const std::string body = Answer(HeaderValue(head, "Host"), target);
        std::string status = body.empty() ? "404 Not Found" : "200 OK";
        std::string cookie;
        // The shop page sets a cookie: the shop reader sends it back, the
        // downloaders (fetchers of their own) never do.
        if (target == "/") cookie = "Set-Cookie: visited=1; path=/\r\n";
        return test::RawServer::Reply(
            "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
            cookie + "Content-Type: text/html; charset=GBK\r\n\r\n" + body);
    }

    QTemporaryDir dir_;
    std::unique_ptr<Database> db_;
    test::RawServer server_{[this](const std::string& head, int) { return Serve(head); }};
    HostSettings hosts_ = HostSettings::ForLocalMarket(server_.Port());
};

// The heads as sent before the fetch policy moved out of the readers.
constexpr const char* kExpectedHeads[] = {
    "GET / HTTP/1.1\r\n"
    "Host: shop42.taobao.localhost:PORT\r\n"
    "Content-Type: text/html\r\n"
    "Accept: text/html, */*\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
    "\r\n",
    "GET /?search=y&pageNum=1 HTTP/1.1\r\n"
    "Host: shop42.taobao.localhost:PORT\r\n"
    "Cookie: visited=1\r\n"
    "Content-Type: text/html\r\n"
    "Accept: text/html, */*\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
    "\r\n",
    "GET /item.htm?id=301 HTTP/1.1\r\n"
    "Host: item.taobao.localhost:PORT\r\n"
    "Content-Type: text/html\r\n"
    "Accept: text/html, */*\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
    "\r\n",
    "GET /counter?keys=301&callback=DT.mods.SKU.CountCenter.saveCounts HTTP/1.1\r\n"
    "Host: count.taobao.localhost:PORT\r\n"
    "Content-Type: text/html\r\n"
    "Accept: text/html, */*\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
    "\r\n",
    "GET "
    "/json/"
    "show_buyer_list.htm?bid_page=1&item_id=301&sbn=7&callback=TShop.mods.DealRecord.reload&t="
    "1333574585117 HTTP/1.1\r\n"
    "Host: deal.taobao.localhost:PORT\r\n"
    "Content-Type: text/html\r\n"
    "Accept: text/html, */*\r\n"
    "Referer: http://item.taobao.localhost:PORT/item.htm?id=301\r\n"
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0; NP06)\r\n"
    "\r\n",
    "GET "
    "/json/"
    "show_buyer_list.htm?bid_page=2&item_id=301&sbn=7&callback=TShop.mods.DealRecord.reload&t="
    "1333574585117&closed=false&is_start=false&bidPage=2 HTTP/1.1\r\n"
    "Host: deal.taobao.localhost:PORT\r\n"
    "Content-Type: text/html\r\n"
    "Accept: text/html, */*\r\n"
    "Referer: http://item.taobao.localhost:PORT/item.htm?id=301\r\n"
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0; NP06)\r\n"
    "\r\n",
    "GET /counter3?keys=ICE_3_feedcount-301&callback=DT.mods.SKU.CountCenter.saveCounts "
    "HTTP/1.1\r\n"
    "Host: count.taobao.localhost:PORT\r\n"
    "Content-Type: text/html\r\n"
    "Accept: text/html, */*\r\n"
    "Referer: http://item.taobao.localhost:PORT/item.htm?id=301\r\n"
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0; NP06)\r\n"
    "\r\n",
    "GET /feedRateList.htm?auctionNumId=301&currentPage=1&showContent=&ismore=1 HTTP/1.1\r\n"
    "Host: rate.taobao.localhost:PORT\r\n"
    "Content-Type: text/html\r\n"
    "Accept: text/html, */*\r\n"
    "Referer: http://item.taobao.localhost:PORT/item.htm?id=301\r\n"
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0; NP06)\r\n"
    "\r\n",
    "GET /feedRateList.htm?auctionNumId=301&currentPage=2&showContent=&ismore=1 HTTP/1.1\r\n"
    "Host: rate.taobao.localhost:PORT\r\n"
    "Content-Type: text/html\r\n"
    "Accept: text/html, */*\r\n"
    "Referer: http://item.taobao.localhost:PORT/item.htm?id=301\r\n"
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0; NP06)\r\n"
    "\r\n",
    "GET /item.htm?id=302 HTTP/1.1\r\n"
    "Host: item.taobao.localhost:PORT\r\n"
    "Content-Type: text/html\r\n"
    "Accept: text/html, */*\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
    "\r\n",
    "GET /info?id=302 HTTP/1.1\r\n"
    "Host: sales.taobao.localhost:PORT\r\n"
    "Content-Type: text/html\r\n"
    "Accept: text/html, */*\r\n"
    "Referer: http://item.taobao.localhost:PORT/item.htm?id=3263760300\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
    "\r\n",
    "GET /counter?keys=302&callback=DT.mods.SKU.CountCenter.saveCounts HTTP/1.1\r\n"
    "Host: count.taobao.localhost:PORT\r\n"
    "Content-Type: text/html\r\n"
    "Accept: text/html, */*\r\n"
    "Referer: http://item.taobao.localhost:PORT/item.htm?id=3263760300\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
    "\r\n",
    "GET /counter3?keys=ICE_3_feedcount-302&callback=DT.mods.SKU.CountCenter.saveCounts "
    "HTTP/1.1\r\n"
    "Host: count.taobao.localhost:PORT\r\n"
    "Content-Type: text/html\r\n"
    "Accept: text/html, */*\r\n"
    "Referer: http://item.taobao.localhost:PORT/item.htm?id=3263760300\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
    "\r\n",
    "GET /feedRateList.htm?auctionNumId=302&currentPage=1&showContent=&ismore=1 HTTP/1.1\r\n"
    "Host: rate.taobao.localhost:PORT\r\n"
    "Content-Type: text/html\r\n"
    "Accept: text/html, */*\r\n"
    "Referer: http://item.taobao.localhost:PORT/item.htm?id=3263760300\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
    "\r\n",
    "GET /feedRateList.htm?auctionNumId=302&currentPage=2&showContent=&ismore=1 HTTP/1.1\r\n"
    "Host: rate.taobao.localhost:PORT\r\n"
    "Content-Type: text/html\r\n"
    "Accept: text/html, */*\r\n"
    "Referer: http://item.taobao.localhost:PORT/item.htm?id=3263760300\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
    "\r\n",
    "GET /item.htm?id=303 HTTP/1.1\r\n"
    "Host: item.taobao.localhost:PORT\r\n"
    "Content-Type: text/html\r\n"
    "Accept: text/html, */*\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
    "\r\n",
    "GET /core/initItemDetail.htm?itemId=303 HTTP/1.1\r\n"
    "Host: mdskip.taobao.localhost:PORT\r\n"
    "Content-Type: text/html\r\n"
    "Accept: text/html, */*\r\n"
    "Referer: http://item.taobao.localhost:PORT/item.htm?id=3263760300\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
    "\r\n",
    "GET /views?id=303&callback=DT.mods.SKU.CountCenter.saveCounts HTTP/1.1\r\n"
    "Host: count.tmall.localhost:PORT\r\n"
    "Content-Type: text/html\r\n"
    "Accept: text/html, */*\r\n"
    "Referer: http://detail.tmall.localhost:PORT/item.htm?id=303\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
    "\r\n",
    "GET /counter?keys=303&callback=DT.mods.SKU.CountCenter.saveCounts HTTP/1.1\r\n"
    "Host: count.taobao.localhost:PORT\r\n"
    "Content-Type: text/html\r\n"
    "Accept: text/html, */*\r\n"
    "Referer: http://detail.tmall.localhost:PORT/item.htm?id=303\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
    "\r\n",
    "GET "
    "/json/"
    "show_buyer_list.htm?bid_page=1&item_id=303&sbn=7&callback=TShop.mods.DealRecord.reload&t="
    "1333574585117 HTTP/1.1\r\n"
    "Host: deal.taobao.localhost:PORT\r\n"
    "Content-Type: text/html\r\n"
    "Accept: text/html, */*\r\n"
    "Referer: http://item.taobao.localhost:PORT/item.htm?id=303\r\n"
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0; NP06)\r\n"
    "\r\n",
    "GET "
    "/json/"
    "show_buyer_list.htm?bid_page=2&item_id=303&sbn=7&callback=TShop.mods.DealRecord.reload&t="
    "1333574585117&closed=false&is_start=false&bidPage=2 HTTP/1.1\r\n"
    "Host: deal.taobao.localhost:PORT\r\n"
    "Content-Type: text/html\r\n"
    "Accept: text/html, */*\r\n"
    "Referer: http://item.taobao.localhost:PORT/item.htm?id=303\r\n"
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0; NP06)\r\n"
    "\r\n",
    "GET /list_dsr_info.htm?itemId=303&spuId=55&sellerId=42&callback=jsonp86 HTTP/1.1\r\n"
    "Host: rate.tmall.localhost:PORT\r\n"
    "Content-Type: text/html\r\n"
    "Accept: text/html, */*\r\n"
    "Referer: http://item.taobao.localhost:PORT/item.htm?id=303\r\n"
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0; NP06)\r\n"
    "\r\n",
    "GET /feedRateList.htm?auctionNumId=303&currentPage=1&showContent=&ismore=1 HTTP/1.1\r\n"
    "Host: rate.taobao.localhost:PORT\r\n"
    "Content-Type: text/html\r\n"
    "Accept: text/html, */*\r\n"
    "Referer: http://item.taobao.localhost:PORT/item.htm?id=303\r\n"
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0; NP06)\r\n"
    "\r\n",
    "GET /feedRateList.htm?auctionNumId=303&currentPage=2&showContent=&ismore=1 HTTP/1.1\r\n"
    "Host: rate.taobao.localhost:PORT\r\n"
    "Content-Type: text/html\r\n"
    "Accept: text/html, */*\r\n"
    "Referer: http://item.taobao.localhost:PORT/item.htm?id=303\r\n"
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0; NP06)\r\n"
    "\r\n",
};

TEST_F(WholeHarvestHeads, EveryRequestGoesOutWithTheHeadersItAlwaysHad) {
    HarvestRun run(*db_, hosts_);
    run.SetPauses(RunPauses::None());
    ASSERT_TRUE(run.Start(QString::fromStdString(Address("shop42.taobao") + "/"), 1, 300, 300));
    ASSERT_TRUE(SpinUntil([&] { return !run.Running() && run.ActiveWorkers() == 0; }, 60000));

    std::vector<std::string> heads;
    for (const std::string& head : server_.Requests())
        heads.push_back(ReplaceAll(head, std::to_string(server_.Port()), "PORT"));
    std::string all;
    for (const std::string& head : heads) all += head + "----\n";
    if (std::getenv("VEKT_PRINT_HEADS")) std::printf("%s", all.c_str());
    ASSERT_EQ(heads.size(), std::size(kExpectedHeads)) << all;
    for (std::size_t i = 0; i < heads.size(); ++i) EXPECT_EQ(heads[i], kExpectedHeads[i]) << i;
}

}  // namespace
}  // namespace vekt::testing
