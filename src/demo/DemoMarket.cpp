#include "demo/DemoMarket.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "demo/DemoBlocks.h"
#include "demo/DemoPages.h"
#include "demo/DemoRandom.h"
#include "demo/DemoServer.h"
#include "text/AsciiCase.h"

namespace vekt::demo {

namespace {

const char kHtml[] = "text/html; charset=GBK";
const char kScript[] = "text/javascript; charset=GBK";
const char kJson[] = "application/json; charset=GBK";

// A transparent 1x1 GIF, for the credit-rank and membership images.
const char kGif[] =
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00\x00"
    "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b";

// A page number from a query: `fallback` unless it is a whole number; kept
// within a range where page arithmetic cannot overflow.
int ParsePage(const std::string& text, int fallback) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return fallback;
    return std::clamp(value, -1, 1000000);
}

// Sends `body` as it stands, without a copy per request: hostile answers
// are megabytes, and many requests ask for them at once.
void SetSharedContent(httplib::Response& res, std::shared_ptr<const std::string> body,
                      const char* type) {
    const std::size_t size = body->size();
    res.set_content_provider(
        size, type,
        [body = std::move(body)](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            sink.write(body->data() + offset, std::min(length, body->size() - offset));
            return true;
        });
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Whether a Cookie header holds exactly this name=value pair.
bool HasCookie(std::string_view header, std::string_view pair) {
    while (!header.empty()) {
        const std::size_t end = std::min(header.find(';'), header.size());
        std::string_view part = header.substr(0, end);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        if (part == pair) return true;
        header.remove_prefix(std::min(end + 1, header.size()));
    }
    return false;
}

std::string LowerHostName(std::string host) {
    if (auto colon = host.rfind(':'); colon != std::string::npos) host.resize(colon);
    return AsciiLower(host);
}

}  // namespace

struct DemoMarket::Impl {
    explicit Impl(const DemoOptions& o)
        : options(o),
          shop(DemoShopOptions{o.seed, o.items, o.tmall, o.now, o.maxDealRecordsPerItem,
                               o.maxReviewsPerItem, o.day}),
          blocks(DemoBlockOptions{o.blockRate, o.blockAfter, o.blockForSeconds, o.seed, o.tls}),
          hostile(MakeHostileDetailAnswers(o.hostileDetails)) {}

    DemoOptions options;
    DemoShop shop;
    DemoBlocks blocks;
    HostileDetailAnswers hostile;
    std::unique_ptr<DemoPages> pages;
    std::unique_ptr<TestCertificateAuthority> authority;
    DemoServer server;
    std::thread listener;
    std::atomic<bool> listenerDone{false};
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> requests{0};
    std::atomic<std::size_t> faults{0};
    mutable std::mutex logLock;
    std::vector<std::string> requestLog;
    int port = 0;
    bool started = false;

    // Sleeps in small steps; false when the server is stopping.
    bool Pause(int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stopping) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= until) return true;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                until - now, std::chrono::milliseconds(20)));
        }
        return false;
    }

    void Handle(const httplib::Request& req, httplib::Response& res);
    void Route(const httplib::Request& req, httplib::Response& res, const std::string& host);
    void NotFound(httplib::Response& res) {
        res.status = 404;
        res.set_content(pages->NotFoundPage(), kHtml);
    }
};

void DemoMarket::Impl::Handle(const httplib::Request& req, httplib::Response& res) {
    const std::size_t n = ++requests;
    const std::string rawHost = req.get_header_value("Host");
    if (options.keepRequestLog) {
        std::lock_guard<std::mutex> hold(logLock);
        requestLog.push_back((options.tls ? "https://" : "http://") + rawHost + req.target);
    }
    if (options.latencyMs > 0 && !Pause(options.latencyMs)) return;
    const std::string host = LowerHostName(rawHost);
    if (blocks.Handle(n, req, res, host, port)) return;

    // The later hops of an injected redirect chain never get a fault of their own.
    const std::string hop = req.get_param_value("vekt_hop");
    unsigned fault = 0;
    if (hop == "1") {
        std::string target = req.target;
        const std::size_t at = target.find("vekt_hop=1");
        if (at == std::string::npos) return NotFound(res);
        target.replace(at, 10, "vekt_hop=2");
        res.set_redirect("http://" + rawHost + target, 302);
        return;
    }
    if (hop == "2") {
        if (!HasCookie(req.get_header_value("Cookie"),
                       "vekt_chain=" + req.get_param_value("vekt_token"))) {
            res.status = 403;
            res.set_content("<html><body><h1>403 cookie missing</h1></body></html>", kHtml);
            return;
        }
    } else {
        fault = FaultFor(options.seed, options.faultRate, options.faultKinds, n);
    }
    if (fault != 0) ++faults;

    switch (fault) {
        case kFaultNotFound:
            NotFound(res);
            return;
        case kFaultServerError:
            res.status = 500;
            res.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>", kHtml);
            return;
        case kFaultRedirectChain: {
            const std::string token = std::to_string(n);
            const char joint = req.target.find('?') == std::string::npos ? '?' : '&';
            res.set_header("Set-Cookie", "vekt_chain=" + token + "; Path=/");
            res.set_redirect(
                "http://" + rawHost + req.target + joint + "vekt_hop=1&vekt_token=" + token, 302);
            return;
        }
        case kFaultStall:
            if (!Pause(options.stallMs)) return;
            break;
        default:
            break;
    }

    Route(req, res, host);

    if (fault == kFaultReset || fault == kFaultTruncated) {
        // The headers promise the whole body; then the connection is closed after
        // half of it, or reset before any of it.
        auto body = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        const std::string type = res.get_header_value("Content-Type");
        res.headers.erase("Content-Type");
        const std::size_t sent = fault == kFaultTruncated ? body->size() / 2 : 0;
        const bool reset = fault == kFaultReset;
        res.set_content_provider(
            body->size(), type,
            [body, sent, reset](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset < sent) {
                    sink.write(body->data() + offset, sent - offset);
                    return true;
                }
                if (reset) DemoServer::ResetThisConnection();
                return false;
            });
    }
}

void DemoMarket::Impl::Route(const httplib::Request& req, httplib::Response& res,
                             const std::string& host) {
    const std::string& path = req.path;
    if (StartsWith(host, "shop")) {
        // "shop<ShopHostId>." under either domain (also "mall.taobao.localhost").
        if (!StartsWith(host, "shop" + shop.ShopHostId() + ".")) return NotFound(res);
        if (req.get_param_value("search") == "y")
            res.set_content(pages->ListPage(ParsePage(req.get_param_value("pageNum"), 1)), kHtml);
        else
            res.set_content(pages->ShopPage(), kHtml);
        return;
    }
    auto itemParam = [&](const char* key) { return shop.FindItem(req.get_param_value(key)); };
    const std::string callback = req.get_param_value("callback");

    if (path == "/item.htm") {
        const DemoItem* item = itemParam("id");
        if (!item) return NotFound(res);
        // The marketplace sends a Tmall item asked for on the Taobao host on to Tmall.
        if (shop.Tmall() && StartsWith(host, "item.taobao."))
            return res.set_redirect(pages->ItemAddress(*item), 302);
        return res.set_content(pages->ItemPage(*item), kHtml);
    }
    if (path == "/json/sib.htm") {
        const DemoItem* item = itemParam("itemId");
        if (!item) return NotFound(res);
        return res.set_content(pages->SalesInfo(*item), kScript);
    }
    if (path == "/core/initItemDetail.htm") {
        const DemoItem* item = itemParam("itemId");
        if (!item) return NotFound(res);
        return res.set_content(pages->ItemDetail(*item, callback), kScript);
    }
    if (path == "/counter3")
        return res.set_content(pages->Counters(req.get_param_value("keys"), callback), kScript);
    if (path == "/json/show_buyer_list.htm") {
        const DemoItem* item = itemParam("item_id");
        if (!item) return NotFound(res);
        if (hostile.deals) return SetSharedContent(res, hostile.deals, kScript);
        const int page = ParsePage(req.get_param_value("bid_page"), 1);
        return res.set_content(pages->DealPage(*item, page, callback), kScript);
    }
    if (path == "/list_dsr_info.htm") {
        const DemoItem* item = itemParam("itemId");
        if (!item) return NotFound(res);
        return res.set_content(pages->RateSummary(*item, callback), kScript);
    }
    if (path == "/feedRateList.htm" || path == "/list_detail_rate.htm") {
        const DemoItem* item = itemParam(path == "/feedRateList.htm" ? "auctionNumId" : "itemId");
        if (!item) return NotFound(res);
        if (hostile.reviews) return SetSharedContent(res, hostile.reviews, kJson);
        const int page = ParsePage(req.get_param_value("currentPage"), 1);
        return res.set_content(pages->ReviewPage(*item, page), kJson);
    }
    if (StartsWith(path, "/newrank/") || StartsWith(path, "/vip/"))
        return res.set_content(std::string(kGif, sizeof kGif - 1), "image/gif");
    if (path == "/download/down.asp")
        return res.set_content(pages->VersionInfo(), "text/plain; charset=GBK");
    if (path == "/plovimetrix_help.asp" || path == "/plovimetrix.asp" ||
        path == "/plovimetrix_agent.asp" || path == "/soft/pm_help.html" ||
        path == "/soft/pm_update.html")
        return res.set_content(pages->HelpPage(path), kHtml);
    NotFound(res);
}

DemoMarket::DemoMarket(const DemoOptions& options) : impl_(std::make_unique<Impl>(options)) {
    if (options.faultRate < 0 || options.faultRate > 1)
        throw std::invalid_argument("the fault rate must be between 0 and 1");
    if (options.latencyMs < 0 || options.stallMs < 0 || options.pagePadKb < 0)
        throw std::invalid_argument("latency, stall and page size cannot be negative");
    if (!(options.blockRate >= 0 && options.blockRate <= 1))
        throw std::invalid_argument("the block rate must be between 0 and 1");
    if (options.blockForSeconds < 0)
        throw std::invalid_argument("the block time cannot be negative");
}

DemoMarket::~DemoMarket() {
    Stop();
}

int DemoMarket::Start() {
    Impl& m = *impl_;
    if (m.started) return m.port;
    // Keep-alive connections hold a worker each, and a downloader keeps one per
    // host it asks (item pages, counters, deal records, reviews): 31 fetching
    // threads must never starve.
    m.server.new_task_queue = [] { return new httplib::ThreadPool(256); };
    m.server.set_keep_alive_max_count(100);
    // Answers go out at once: without it Nagle holds the body of every answer
    // after the first on a connection until the client's delayed ACK (~40 ms).
    m.server.set_tcp_nodelay(true);
    if (m.options.tls && !m.server.Tls()) {
        if (m.options.tlsIdentity) {
            m.server.ServeTls(*m.options.tlsIdentity);
        } else {
            m.authority = std::make_unique<TestCertificateAuthority>();
            m.server.ServeTls(m.authority->Issue(DemoHostNames()));
        }
    }
    m.server.Get(".*",
                 [&m](const httplib::Request& req, httplib::Response& res) { m.Handle(req, res); });
    if (m.options.port == 0) {
        m.port = m.server.bind_to_any_port("127.0.0.1");
        if (m.port < 0) throw std::runtime_error("cannot bind a port on 127.0.0.1");
    } else {
        if (!m.server.bind_to_port("127.0.0.1", m.options.port))
            throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(m.options.port) +
                                     " (in use?)");
        m.port = m.options.port;
    }
    m.pages = std::make_unique<DemoPages>(m.shop, m.port, m.options.pagePadKb, m.options.tls);
    m.stopping = false;
    m.listenerDone = false;
    m.listener = std::thread([&m] {
        m.server.listen_after_bind();
        m.listenerDone = true;
    });
    // stop() only works once the accept loop runs.
    while (!m.server.is_running() && !m.listenerDone)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m.started = true;
    return m.port;
}

void DemoMarket::Stop() {
    Impl& m = *impl_;
    if (!m.started) return;
    m.stopping = true;
    // The server's connections see it stop and end, idle keep-alive ones too;
    // the listener returns once every worker has.
    m.server.stop();
    m.listener.join();
    m.started = false;
}

const DemoShop& DemoMarket::Shop() const {
    return impl_->shop;
}
const DemoOptions& DemoMarket::Options() const {
    return impl_->options;
}
int DemoMarket::Port() const {
    return impl_->port;
}
std::string DemoMarket::ShopAddress() const {
    return impl_->shop.ShopAddress(impl_->port, impl_->options.tls);
}
HostSettings DemoMarket::Hosts() const {
    return HostSettings::ForLocalMarket(impl_->port, impl_->options.tls);
}
std::string DemoMarket::CaCertificatePem() const {
    return impl_->authority ? impl_->authority->CertificatePem() : std::string();
}
std::size_t DemoMarket::HandshakeCount() const {
    return impl_->server.HandshakeCount();
}
std::size_t DemoMarket::ResumedHandshakeCount() const {
    return impl_->server.ResumedHandshakeCount();
}
std::size_t DemoMarket::RequestCount() const {
    return impl_->requests;
}
std::size_t DemoMarket::ConnectionCount() const {
    return impl_->server.ConnectionCount();
}
std::vector<std::string> DemoMarket::RequestLog() const {
    std::lock_guard<std::mutex> hold(impl_->logLock);
    return impl_->requestLog;
}
std::size_t DemoMarket::FaultCount() const {
    return impl_->faults;
}
std::size_t DemoMarket::BlockCount() const {
    return impl_->blocks.Count();
}

unsigned DemoMarket::FaultFor(std::uint64_t seed, double rate, unsigned kinds, std::uint64_t n) {
    kinds &= kAllFaults;
    if (rate <= 0 || kinds == 0) return 0;
    const std::uint64_t h = DemoRandom::Mix(DemoRandom::Mix(seed ^ 0xFA0175ULL) + n);
    const double u = static_cast<double>(h >> 11) * 0x1.0p-53;
    if (u >= rate) return 0;
    int pick = static_cast<int>(DemoRandom::Mix(h) % static_cast<unsigned>(std::popcount(kinds)));
    for (unsigned bit = 1; bit <= kAllFaults; bit <<= 1) {
        if ((kinds & bit) && pick-- == 0) return bit;
    }
    return 0;
}

}  // namespace vekt::demo
