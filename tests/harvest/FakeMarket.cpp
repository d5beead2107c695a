#include "FakeMarket.h"

#include <chrono>
#include <memory>

#include "text/Gbk.h"

namespace vekt::testing {

FakeMarket::FakeMarket() {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        std::string host = req.get_header_value("Host");
        if (auto dot = host.find(".localhost"); dot != std::string::npos) host.resize(dot);
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            seen_.push_back({host, req.target, req.get_header_value("Referer"),
                             req.get_header_value("User-Agent")});
            if (auto it = handlers_.find(host + req.path); it != handlers_.end())
                handler = it->second;
        }
        FakeAnswer answer{404, "not here"};
        if (handler) answer = handler(req);
        res.status = answer.status;
        if (answer.cut) {
            // The provider refuses to write, so the announced body never comes.
            res.set_content_provider(answer.body.size() + 1, "text/html; charset=gbk",
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
        } else if (answer.trickleMs > 0) {
            const std::string body = answer.body.empty() ? std::string(1 << 20, 'x') : answer.body;
            const int pauseMs = answer.trickleMs;
            res.set_content_provider(
                body.size(), "text/html; charset=gbk",
                [body, pauseMs](size_t offset, size_t, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                    return sink.write(body.data() + offset, 1);
                });
        } else {
            res.set_content(answer.body, "text/html; charset=gbk");
        }
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing before the accept loop runs, and the join in the
    // destructor would then wait for ever.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeMarket::~FakeMarket() {
    Release();
    server_.stop();
    thread_.join();
}

std::string FakeMarket::Address(const std::string& host) const {
    return "http://" + host + ".localhost:" + std::to_string(port_);
}

void FakeMarket::On(const std::string& host, const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[host + path] = std::move(handler);
}

void FakeMarket::Page(const std::string& host, const std::string& path, std::string body) {
    On(host, path, [body = std::move(body)](const httplib::Request&) {
        return FakeAnswer{200, body};
    });
}

std::vector<SeenRequest> FakeMarket::Requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

int FakeMarket::CountRequests(const std::string& host, const std::string& path) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& r : seen_)
        if (r.host == host && r.target.substr(0, r.target.find('?')) == path) ++n;
    return n;
}

void FakeMarket::Hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void FakeMarket::WaitWhileHeld() {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return !held_; });
}

void FakeMarket::Release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    released_.notify_all();
}

std::string ShopProfilePage(const std::string& nick, const std::string& userId,
                            const std::string& shopId) {
    return Utf8ToGbk("<html><script>var shop = {\"user_nick\": \"" + nick + "\", \"shopId\":\"" +
                     shopId + "\", \"userId\":\"" + userId + "\"};</script></html>");
}

std::string ListPage(int pageCount, const std::vector<std::string>& ids) {
    std::string page = "<html><span class=\"page-info\">1/" + std::to_string(pageCount) +
                       "</span><div class=\"search-result\">";
    for (const auto& id : ids)
        page += "<dl class=\"item \" data-id=\"" + id +
                "\"><dt><a href=\"http://item.taobao.com/item.htm?id=" + id +
                "\">x</a></dt></dl>\n";
    return page + "</div><div class=\"pagination\"></div></html>";
}

std::string ItemPage(const FakeItem& item, const FakeMarket& market) {
    std::string page = "<html><input type=\"hidden\" name=\"title\" value=\"" + item.title +
                       "\"><input type=\"hidden\" name=\"current_price\" value= \"" + item.price +
                       "\"><input type=\"hidden\" name=\"allow_quantity\" value=\"" + item.stock +
                       "\">";
    if (item.sold >= 0)
        page += "<li class=\"tb-sold-out\"><em>" + std::to_string(item.sold) + "</em></li>";
    page += "<script>counterApi:\"" + market.Address("count.taobao") + "/counter?keys=" + item.id +
            "\"</script></html>";
    return Utf8ToGbk(page);
}

std::string CounterAnswer(int pv, int favourites, int shares) {
    return "DT.mods.SKU.CountCenter.saveCounts({\"ICVT_7_1\":" + std::to_string(pv) +
           ",\"ICCP_1_1\":" + std::to_string(favourites) + ",\"DFX_1\":" + std::to_string(shares) +
           ",\"SCCP_2_1\":8})";
}

void ServeShop(FakeMarket& market, const std::string& nick, const std::string& userId,
               const std::vector<std::vector<std::string>>& pages,
               const std::vector<FakeItem>& items) {
    const std::string profile = ShopProfilePage(nick, userId, "77" + userId);
    market.On("shop" + userId + ".taobao", "/", [profile, pages](const httplib::Request& req) {
        if (!req.has_param("pageNum")) return FakeAnswer{200, profile};
        const int number = std::stoi(req.get_param_value("pageNum"));
        if (number < 1 || number > static_cast<int>(pages.size())) return FakeAnswer{404, ""};
        return FakeAnswer{200, ListPage(static_cast<int>(pages.size()), pages[number - 1])};
    });
    auto byId = std::make_shared<std::map<std::string, FakeItem>>();
    for (const auto& item : items) (*byId)[item.id] = item;
    const FakeMarket* m = &market;
    market.On("item.taobao", "/item.htm", [byId, m](const httplib::Request& req) {
        auto it = byId->find(req.get_param_value("id"));
        if (it == byId->end()) return FakeAnswer{404, ""};
        return FakeAnswer{200, ItemPage(it->second, *m)};
    });
    market.On("count.taobao", "/counter", [byId](const httplib::Request& req) {
        auto it = byId->find(req.get_param_value("keys"));
        if (it == byId->end()) return FakeAnswer{404, ""};
        return FakeAnswer{200,
                          CounterAnswer(it->second.pv, it->second.favourites, it->second.shares)};
    });
}

}  // namespace vekt::testing
