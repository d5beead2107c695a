#pragma once

#include <cstddef>
#include <memory>

namespace vekt {

// One connection cache for many fetchers: the fetchers of a harvest run ask
// the same few hosts again and again, and with this each request finds a
// kept-alive connection another fetcher left instead of opening its own.
// Only connections and TLS sessions are shared, never cookies: each fetcher
// keeps its own cookie store. Safe to use from every thread of the run; it lives as long
// as the last fetcher that uses it.
class ConnectionShare {
public:
    // `maxIdle`: how many idle connections the cache keeps in all; beyond
    // that the oldest idle one is closed.
    explicit ConnectionShare(std::size_t maxIdle = 64);
    ~ConnectionShare();
    ConnectionShare(const ConnectionShare&) = delete;
    ConnectionShare& operator=(const ConnectionShare&) = delete;

    std::size_t MaxIdle() const { return maxIdle_; }
    // The libcurl share handle (a CURLSH*), for PageFetcher.
    void* Handle() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::size_t maxIdle_;
};

}  // namespace vekt
