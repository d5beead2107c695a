#pragma once

#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vekt::test {

// A small HTTP server on 127.0.0.1 that plays every marketplace host at once
// (the *.localhost names all reach it). Each test scripts the answers with a
// route; every request is recorded with the headers the readers set.
class StubMarket {
public:
    struct Reply {
        int status = 200;
        std::string body;  // sent as it stands (GBK)
    };
    struct Request {
        std::string host;
        std::string path;
        std::string target;  // path and query as sent
        std::string referer;
        std::string userAgent;
    };
    using Route = std::function<Reply(const httplib::Request&)>;

    StubMarket();
    ~StubMarket();
    StubMarket(const StubMarket&) = delete;
    StubMarket& operator=(const StubMarket&) = delete;

    int Port() const { return port_; }
    // Set before the requests it answers are made.
    void SetRoute(Route route);
    // The requests whose path starts with `pathPrefix`, in order.
    std::vector<Request> Requests(const std::string& pathPrefix = "") const;

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    Route route_;
    std::vector<Request> requests_;
};

// A page number from a query parameter; 1 when absent.
int PageParam(const httplib::Request& request, const char* name);

}  // namespace vekt::test
