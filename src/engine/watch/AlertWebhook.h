#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "net/TransportSettings.h"

namespace vekt {

// What one delivery came to.
struct WebhookResult {
    bool delivered = false;
    int attempts = 0;
    std::string error;  // the last failure, for the log; empty when delivered
};

// Posts a run's alerts to the team-chat address of VEKT_ALERT_WEBHOOK as one
// JSON body {"msgtype":"text","text":{"content":"..."}}. Its own small libcurl
// poster (not the marketplace fetcher): TLS certificates and host names are
// verified, every attempt ends after the time-out, and a failed attempt is
// tried once more. Posts run on the poster's own thread, one after another, so
// a slow or dead address never holds up a harvest.
class AlertWebhook {
public:
    // Empty when `address` is an http or https address; else why not.
    static std::string CheckAddress(const std::string& address);
    // The JSON body for `content` (UTF-8).
    static std::string Payload(const std::string& content);

    // `address` must pass CheckAddress. `onResult` (may be empty) is called on
    // the poster's thread after each delivery, failed ones included. The posts
    // go out as `transport` says (CA file, proxy), as the harvest's requests do.
    explicit AlertWebhook(std::string address,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10),
                          std::function<void(const WebhookResult&)> onResult = {},
                          TransportSettings transport = {});
    // Delivers what is queued (each attempt bounded by the time-out), then ends its thread.
    ~AlertWebhook();
    AlertWebhook(const AlertWebhook&) = delete;
    AlertWebhook& operator=(const AlertWebhook&) = delete;

    const std::string& Address() const { return address_; }

    // Queues one post and returns at once.
    void Post(std::string content);
    // Posts on the calling thread (two attempts at most) and returns how it went.
    WebhookResult PostNow(const std::string& content) const;

private:
    void Deliver();

    const std::string address_;
    const TransportSettings transport_;
    const std::chrono::milliseconds timeout_;
    const std::function<void(const WebhookResult&)> onResult_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    bool closing_ = false;
    std::thread thread_;
};

}  // namespace vekt
