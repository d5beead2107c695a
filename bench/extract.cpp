// ExtractBetween over a 300 KB marketplace page: how many bytes of page text
// it gets through per second when the value sits at the page's end (the
// whole page is searched) and when a marker is missing.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "text/Gbk.h"
#include "text/TBTools.h"

namespace {

std::string MakePage(size_t size) {
    const std::string title = vekt::Utf8ToGbk("2024新款 女装 连衣裙 夏季 雪纺 碎花 长裙");
    std::string page =
        "<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>" + title + "</title></head>\n";
    for (int n = 0; page.size() < size; ++n) {
        const std::string id = std::to_string(3263760300LL + n * 7919);
        page +=
            "<dl class=\"item\" data-id=\"" + id +
            "\"><dt class=\"photo\"><a href=\"http://item.taobao.com/item.htm?id=" + id +
            "\" target=\"_blank\"><img alt=\"" + title +
            "\" src=\"http://img.taobaocdn.com/bao/uploaded/i4/T1xyz.jpg_160x160.jpg\" /></a></dt>"
            "<dd class=\"detail\"><a class=\"item-name\" href=\"#\">" +
            title +
            "</a><div class=\"attribute\"><span class=\"c-price\">128.00 </span>"
            "<span class=\"s-price\">256.00</span></div><div class=\"sale-area\">"
            "{\"sold\":\"" +
            std::to_string(n % 97) + "\",\"rate\":\"4.8\"}</div></dd></dl>\n";
    }
    page +=
        "<script>var g_config = {\"user_nick\": \"%E5%BA%97%E4%B8%BB\", \"shopId\":\"57301\"};"
        "</script></body></html>";
    return page;
}

double Measure(const std::string& page, const char* start, const char* end, std::string& value) {
    using Clock = std::chrono::steady_clock;
    size_t rounds = 0;
    const auto begin = Clock::now();
    double seconds = 0;
    do {
        for (int i = 0; i < 100; ++i) value = vekt::ExtractBetween(page, start, end);
        rounds += 100;
        seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    } while (seconds < 1.0);
    return static_cast<double>(page.size()) * static_cast<double>(rounds) / seconds / 1e9;
}

}  // namespace

int main() {
    const std::string page = MakePage(300 * 1024);
    struct Case {
        const char* what;
        const char* start;
        const char* end;
    };
    const std::vector<Case> cases = {
        {"value at the end", "\"user_nick\": \"", "\""},
        {"value at the end, other case", "\"USER_NICK\": \"", "\""},
        {"start marker missing", "\"userId\":\"", "\""},
        {"end marker missing", "<dl class=\"item\"", "</html-never>"},
    };
    std::printf("ExtractBetween over a %zu-byte page\n", page.size());
    double slowest = 1e300;
    for (const Case& c : cases) {
        std::string value;
        const double rate = Measure(page, c.start, c.end, value);
        slowest = std::min(slowest, rate);
        std::printf("  %-30s %6.2f GB/s  (value \"%s\")\n", c.what, rate, value.c_str());
    }
    std::printf("slowest: %.2f GB/s (target: at least 1 GB/s) %s\n", slowest,
                slowest >= 1.0 ? "MET" : "MISSED");
    return 0;
}
