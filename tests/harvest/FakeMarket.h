#pragma once

// A small marketplace for the harvest tests, on 127.0.0.1 at a free port:
// every host under ".localhost" reaches it, and it tells them apart by the
// Host header. Tests register the answer of each host and path.

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/HostSettings.h"

namespace vekt::testing {

struct FakeAnswer {
    int status = 200;
    std::string body;  // GBK bytes
    // Above 0: the body goes out one byte at a time, this far apart, for as
    // long as the client reads.
    int trickleMs = 0;
    // The connection is dropped after the headers, before the body.
    bool cut = false;
};

struct SeenRequest {
    std::string host;    // without ".localhost:port", e.g. "item.taobao"
    std::string target;  // path and query
    std::string referer;
    std::string userAgent;
};

class FakeMarket {
public:
    using Handler = std::function<FakeAnswer(const httplib::Request&)>;

    FakeMarket();
    ~FakeMarket();

    int Port() const { return port_; }
    HostSettings Hosts() const { return HostSettings::ForLocalMarket(port_); }
    // "http://" + host + ".localhost:port"
    std::string Address(const std::string& host) const;

    // The answer for `host` (without ".localhost:port") and `path` (no query).
    void On(const std::string& host, const std::string& path, Handler handler);
    void Page(const std::string& host, const std::string& path, std::string body);

    std::vector<SeenRequest> Requests() const;
    int CountRequests(const std::string& host, const std::string& path) const;

    // Handlers may wait here until the test releases them.
    void Hold();
    void WaitWhileHeld();
    void Release();

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    std::map<std::string, Handler> handlers_;
    std::vector<SeenRequest> seen_;
};

// Item and shop pages in the marketplace's shapes.
struct FakeItem {
    std::string id;
    std::string title;  // UTF-8
    std::string price = "12.50";
    std::string stock = "7";
    int sold = 4;  // in the sold block; -1: no sold block
    int pv = 345, favourites = 6, shares = 7;
};

std::string ShopProfilePage(const std::string& nick, const std::string& userId,
                            const std::string& shopId);
std::string ListPage(int pageCount, const std::vector<std::string>& ids);
std::string ItemPage(const FakeItem& item, const FakeMarket& market);
std::string CounterAnswer(int pv, int favourites, int shares);

// Serves a shop of `pages` list pages at "shop<userId>.taobao", its items at
// "item.taobao/item.htm" and their counters at "count.taobao/counter".
void ServeShop(FakeMarket& market, const std::string& nick, const std::string& userId,
               const std::vector<std::vector<std::string>>& pages,
               const std::vector<FakeItem>& items);

}  // namespace vekt::testing
