#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "net/RequestKind.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace vekt::demo {

// The answers the marketplace gives a robot instead of data.
enum class BlockShape {
    AntiRobotJson,  // 200 {"rgv587_flag":"sm","url":"http://<login host>/punish?x5secdata=..."}
    LoginRedirect,  // 302 to the login host, which sends the visitor back (a loop)
    SliderPage,     // 200 slider check page: a punish address and an nc_1_n1z element
    TooMany,        // 429 with Retry-After
    Unavailable,    // 503
};

struct DemoBlockOptions {
    double rate = 0;       // share of requests blocked, chosen by the seed
    long long after = -1;  // every request after this many is blocked ... (-1: off)
    int forSeconds = 0;    // ... for this long from the first of them, then none
    std::uint64_t seed = 1;
    bool tls = false;  // the market serves https: its login links are https too
};

// Decides which requests of the demo marketplace are blocked and answers
// them, and plays the login host. The clock is a parameter so that tests can
// move through a block window without waiting for it.
class DemoBlocks {
public:
    using Clock = std::chrono::steady_clock;
    explicit DemoBlocks(DemoBlockOptions options,
                        std::function<Clock::time_point()> now = &Clock::now);

    // The kind of a marketplace request from its host and path; nothing for
    // requests that are never blocked (images, help pages, the login host).
    static std::optional<RequestKind> KindOf(std::string_view host, std::string_view path,
                                             bool listSearch);

    // The shape that request number `n` (from 1) of this kind gets, or none.
    std::optional<BlockShape> ShapeFor(std::uint64_t n, RequestKind kind);

    // The shape a blocked request of this kind takes: its own shape more
    // often than not, else 429 or 503; deterministic for seed and n.
    static BlockShape PickShape(std::uint64_t seed, std::uint64_t n, RequestKind kind);

    // Answers the request when it is for the login host or is blocked; false
    // when it is left to the marketplace. `host` is lower case without port.
    bool Handle(std::uint64_t n, const httplib::Request& req, httplib::Response& res,
                const std::string& host, int port);

    std::size_t Count() const { return count_; }

private:
    bool InWindow(std::uint64_t n);
    // "http://" or "https://": the scheme of the market's own addresses.
    std::string Scheme() const { return options_.tls ? "https://" : "http://"; }
    int RetryAfterSeconds(std::uint64_t n) const;
    void Answer(BlockShape shape, std::uint64_t n, const httplib::Request& req,
                httplib::Response& res, const std::string& loginHost) const;

    DemoBlockOptions options_;
    std::function<Clock::time_point()> now_;
    mutable std::mutex mutex_;
    std::optional<Clock::time_point> windowEnd_;
    std::atomic<std::size_t> count_{0};
};

}  // namespace vekt::demo
