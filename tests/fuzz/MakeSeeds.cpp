// Writes the seed corpus of every fuzz harness from the demo marketplace's
// pages: run once, and commit the small files it writes.
//   fuzz_make_seeds DIR    (DIR/<harness>/<name> for each seed)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "demo/DemoPages.h"
#include "demo/DemoShop.h"
#include "text/Gbk.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& dir, const std::string& harness, const std::string& name,
           const std::string& bytes) {
    fs::create_directories(dir / harness);
    std::ofstream(dir / harness / name, std::ios::binary) << bytes;
}

std::string Nul(const std::string& a, const std::string& b) {
    return a + std::string(1, '\0') + b;
}

void WriteShopSeeds(const fs::path& dir, bool tmall) {
    vekt::demo::DemoShopOptions options;
    options.seed = tmall ? 7 : 3;
    options.items = 30;
    options.tmall = tmall;
    options.now = 1700000000;
    options.maxDealRecordsPerItem = 20;
    options.maxReviewsPerItem = 25;
    const vekt::demo::DemoShop shop(options);
    const vekt::demo::DemoPages pages(shop, 8080, 0);
    const std::string tag = tmall ? "tmall" : "taobao";
    const auto& items = shop.Items();
    for (size_t i = 0; i < 2 && i < items.size(); ++i) {
        const auto& item = items[i * 7 % items.size()];
        const std::string n = tag + std::to_string(i);
        const std::string itemPage = pages.ItemPage(item);
        Write(dir, "item_page", n, itemPage);
        Write(dir, "item_page", n + "-counters",
              pages.Counters("ICVT_7_" + item.id + ",ICCP_1_" + item.id + ",DFX_3_" + item.id,
                             "jsonp1"));
        Write(dir, "shop_profile", n, itemPage);
        Write(dir, "deal_page", n, pages.DealPage(item, 1, "jsonp2"));
        Write(dir, "review_page", n, std::string(1, '\1') + pages.ReviewPage(item, 1));
        Write(dir, "html_to_text", n + "-title", item.titleHtml);
        const auto records = shop.DealRecords(item, 0, 1);
        if (!records.empty()) Write(dir, "html_to_text", n + "-cell", records[0].skuHtml);
    }
    Write(dir, "shop_profile", tag + "-shop", pages.ShopPage());
    for (int page = 1; page <= 2; ++page)
        Write(dir, "list_ids", tag + std::to_string(page), pages.ListPage(page));
    Write(dir, "published_build", tag, Nul("plovimetrix", pages.VersionInfo()));
    Write(dir, "shop_address", tag, Nul(shop.ShopAddress(80), shop.ShopHostId()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const fs::path dir = argv[1];
    WriteShopSeeds(dir, false);
    WriteShopSeeds(dir, true);

    Write(dir, "shop_address", "item",
          Nul("HTTP://Item.Taobao.com/item.htm?id=3263760300", "57301"));
    Write(dir, "shop_address", "mall", Nul("http://mall.taobao.com/shop/view.htm", "1"));
    Write(dir, "extract_between", "nick",
          "<script>var g_config = {\"user_nick\": \"%E5%BA%97\"};</script>" + std::string(1, '\0') +
              "\"USER_NICK\": \"" + std::string(1, '\0') + "\"");
    Write(dir, "html_to_text", "blocks",
          "<div>a<p>b</p><table><tr><td>c</td><td>d</td></tr></table><pre> e\r\n f</pre>"
          "<ul><li>g<br>h</li></ul><script>x</script>&amp;&#21776;&nbsp;</div>");
    Write(dir, "percent_decode", "nick", "%E5%BA%97%E4%B8%BBa%zz%E5");
    Write(dir, "hex_decode", "nick", "e5ba97e4b8bb41");
    Write(dir, "gbk", "utf8", "颜色分类：红色 尺码：L");
    Write(dir, "gbk", "gbk", vekt::Utf8ToGbk("店铺名称 2024新款"));
    Write(dir, "date_text", "db", "2013-04-05 18:07:09.123");
    Write(dir, "date_text", "day", "2013-04-05");
    Write(dir, "date_text", "positions", "2013-4-5 8:7:9");
    return 0;
}
