#include "demo/DemoBlocks.h"

#include <httplib.h>

#include "demo/DemoRandom.h"
#include "net/HostSettings.h"
#include "text/Gbk.h"

namespace vekt::demo {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::uint64_t Hash(std::uint64_t seed, std::uint64_t salt, std::uint64_t n) {
    return DemoRandom::Mix(DemoRandom::Mix(seed ^ salt) + n);
}

double Unit(std::uint64_t h) {
    return static_cast<double>(h >> 11) * 0x1.0p-53;
}

std::string Token(std::uint64_t n) {
    return "vekt" + std::to_string(DemoRandom::Mix(n) % 1000000007ULL);
}

std::string SliderPage(const std::string& scheme, const std::string& loginHost, std::uint64_t n) {
    return Utf8ToGbk(
        "<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>验证码拦截</title></head>"
        "<body><div class=\"warnning-text\">亲，请拖动下方滑块完成验证</div>"
        "<form id=\"nc_form\" action=\"" +
        scheme + loginHost + "/punish?x5secdata=" + Token(n) +
        "&amp;x5step=1\" method=\"post\">"
        "<div id=\"nc_1_wrapper\"><span id=\"nc_1_n1z\" class=\"nc_iconfont btn_slide\">"
        "&gt;&gt;</span></div></form></body></html>");
}

std::string LoginPage() {
    return Utf8ToGbk(
        "<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>登录</title></head>"
        "<body><form id=\"login-form\"><input name=\"TPL_username\"></form></body></html>");
}

}  // namespace

DemoBlocks::DemoBlocks(DemoBlockOptions options, std::function<Clock::time_point()> now)
    : options_(options), now_(std::move(now)) {}

std::optional<RequestKind> DemoBlocks::KindOf(std::string_view host, std::string_view path,
                                              bool listSearch) {
    if (StartsWith(host, "shop")) return listSearch ? RequestKind::ListPage : RequestKind::ShopPage;
    if (path == "/item.htm") return RequestKind::ItemPage;
    if (path == "/json/sib.htm" || path == "/core/initItemDetail.htm")
        return RequestKind::SalesService;
    if (path == "/counter3") return RequestKind::Counters;
    if (path == "/json/show_buyer_list.htm") return RequestKind::DealRecords;
    if (path == "/list_dsr_info.htm" || path == "/feedRateList.htm" ||
        path == "/list_detail_rate.htm")
        return RequestKind::Reviews;
    return std::nullopt;
}

BlockShape DemoBlocks::PickShape(std::uint64_t seed, std::uint64_t n, RequestKind kind) {
    BlockShape own = BlockShape::AntiRobotJson;
    if (kind == RequestKind::ItemPage) own = BlockShape::LoginRedirect;
    if (kind == RequestKind::ShopPage || kind == RequestKind::ListPage)
        own = BlockShape::SliderPage;
    switch (Hash(seed, 0xB10C5ULL, n) % 4) {
        case 2:
            return BlockShape::TooMany;
        case 3:
            return BlockShape::Unavailable;
        default:
            return own;
    }
}

bool DemoBlocks::InWindow(std::uint64_t n) {
    if (options_.after < 0 || n <= static_cast<std::uint64_t>(options_.after)) return false;
    std::lock_guard lock(mutex_);
    const Clock::time_point now = now_();
    if (!windowEnd_) windowEnd_ = now + std::chrono::seconds(options_.forSeconds);
    return now < *windowEnd_;
}

std::optional<BlockShape> DemoBlocks::ShapeFor(std::uint64_t n, RequestKind kind) {
    const bool byRate =
        options_.rate > 0 && Unit(Hash(options_.seed, 0x5A7E0ULL, n)) < options_.rate;
    if (!byRate && !InWindow(n)) return std::nullopt;
    return PickShape(options_.seed, n, kind);
}

int DemoBlocks::RetryAfterSeconds(std::uint64_t n) const {
    std::lock_guard lock(mutex_);
    if (windowEnd_) {
        // Inside the window an honest server names the time that is left.
        const auto left = std::chrono::ceil<std::chrono::seconds>(*windowEnd_ - now_()).count();
        if (left > 0) return static_cast<int>(left);
    }
    return 1 + static_cast<int>(Hash(options_.seed, 0x2E7A7ULL, n) % 5);
}

void DemoBlocks::Answer(BlockShape shape, std::uint64_t n, const httplib::Request& req,
                        httplib::Response& res, const std::string& loginHost) const {
    switch (shape) {
        case BlockShape::AntiRobotJson:
            res.set_content(R"({"rgv587_flag":"sm","url":")" + Scheme() + loginHost +
                                "/punish?x5secdata=" + Token(n) + R"(&x5step=1"})",
                            "application/json; charset=GBK");
            return;
        case BlockShape::LoginRedirect: {
            const std::string back = Scheme() + req.get_header_value("Host") + req.target;
            res.set_redirect(Scheme() + loginHost + "/member/login.jhtml?redirectURL=" +
                                 httplib::detail::encode_query_param(back),
                             302);
            return;
        }
        case BlockShape::SliderPage:
            res.set_content(SliderPage(Scheme(), loginHost, n), "text/html; charset=GBK");
            return;
        case BlockShape::TooMany:
            res.status = 429;
            res.set_header("Retry-After", std::to_string(RetryAfterSeconds(n)));
            res.set_content("<html><body><h1>429 Too Many Requests</h1></body></html>",
                            "text/html; charset=GBK");
            return;
        case BlockShape::Unavailable:
            res.status = 503;
            res.set_content("<html><body><h1>503 Service Unavailable</h1></body></html>",
                            "text/html; charset=GBK");
            return;
    }
}

bool DemoBlocks::Handle(std::uint64_t n, const httplib::Request& req, httplib::Response& res,
                        const std::string& host, int port) {
    const HostSettings hosts = HostSettings::ForLocalMarket(port, options_.tls);
    if (StartsWith(host, "login.")) {
        // The login host sends a visitor back where it came from: while the
        // block lasts, that is a loop through here.
        const std::string back = req.get_param_value("redirectURL");
        if (req.path == "/member/login.jhtml" && StartsWith(back, Scheme()))
            res.set_redirect(back, 302);
        else if (req.path == "/punish")
            res.set_content(SliderPage(Scheme(), host + ":" + std::to_string(port), n),
                            "text/html; charset=GBK");
        else
            res.set_content(LoginPage(), "text/html; charset=GBK");
        return true;
    }
    // The later hops of an injected redirect chain are never blocked.
    if (req.has_param("vekt_hop")) return false;
    const auto kind = KindOf(host, req.path, req.get_param_value("search") == "y");
    if (!kind) return false;
    const auto shape = ShapeFor(n, *kind);
    if (!shape) return false;
    ++count_;
    const bool tmall = host.find(".tmall.") != std::string::npos;
    Answer(*shape, n, req, res, "login." + (tmall ? hosts.tmallDomain : hosts.taobaoDomain));
    return true;
}

}  // namespace vekt::demo
