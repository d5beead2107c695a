#include "StubMarket.h"

#include <chrono>
#include <stdexcept>

namespace vekt::test {

StubMarket::StubMarket() {
    server_.set_tcp_nodelay(true);
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        Route route;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back({req.get_header_value("Host"), req.path, req.target,
                                 req.get_header_value("Referer"),
                                 req.get_header_value("User-Agent")});
            route = route_;
        }
        const Reply reply = route ? route(req) : Reply{404, "no route"};
        res.status = reply.status;
        res.set_content(reply.body, "text/html; charset=GBK");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("stub market: no port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

StubMarket::~StubMarket() {
    server_.stop();
    thread_.join();
}

void StubMarket::SetRoute(Route route) {
    std::lock_guard lock(mutex_);
    route_ = std::move(route);
}

std::vector<StubMarket::Request> StubMarket::Requests(const std::string& pathPrefix) const {
    std::lock_guard lock(mutex_);
    std::vector<Request> out;
    for (const Request& r : requests_)
        if (r.path.rfind(pathPrefix, 0) == 0) out.push_back(r);
    return out;
}

int PageParam(const httplib::Request& request, const char* name) {
    if (!request.has_param(name)) return 1;
    return std::stoi(request.get_param_value(name));
}

}  // namespace vekt::test
