#pragma once

#include <array>
#include <atomic>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/RequestKind.h"

namespace vekt {

// Stops a run from sending to a host that keeps timing out. Each time-out
// of a host costs a downloader a whole read time-out or more, and a host
// that stalls every request would cost every item that much in turn: after
// kTimeoutsInRow time-outs in a row from one host the breaker trips, the
// run's fetches to that host still in flight end at once (each watches the
// host's cut flag) and no further request is sent to it.
//
// An answer of any kind (an error status too) starts the count again, for
// the kind of request it answered: a host that serves two services (the
// sales and the deal records, the counters and the review count) and
// stalls one of them would otherwise answer the other between every two
// time-outs and never be cut. A refused or dropped connection, or a fetch
// that Stop ended, neither counts nor starts it again. Thread-safe: one
// breaker serves every thread of a run.
class HostBreaker {
public:
    static constexpr int kTimeoutsInRow = 3;

    // The host an address is counted under ("host" or "host:port", in
    // lower case); empty when the address names none.
    static std::string HostOf(const std::string& address);

    // Raised when the breaker trips for `host`; a fetch to it watches it.
    std::shared_ptr<const std::atomic<bool>> CutFlag(const std::string& host);
    bool IsCut(const std::string& host) const;
    // A request of `kind` to `host` timed out; true for the time-out that
    // trips the breaker (once per host).
    bool AddTimeout(const std::string& host, RequestKind kind);
    // `host` answered a request of `kind`.
    void AddAnswer(const std::string& host, RequestKind kind);
    // The hosts the breaker tripped for, in the order it did.
    std::vector<std::string> CutHosts() const;

private:
    struct HostCount {
        // Time-outs since the last answer, by request kind.
        std::array<int, std::size(kAllRequestKinds)> timeouts{};
        std::shared_ptr<std::atomic<bool>> cut = std::make_shared<std::atomic<bool>>(false);
    };

    mutable std::mutex mutex_;
    std::map<std::string, HostCount> hosts_;
    std::vector<std::string> cutHosts_;
};

// The run-log line, the ItemIssue detail and the RunInfo note of a host the
// run stopped sending to.
std::string HostCutText(const std::string& host);

}  // namespace vekt
