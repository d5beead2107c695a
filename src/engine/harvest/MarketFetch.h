#pragma once

#include <functional>
#include <string>

#include "net/BlockBackoff.h"
#include "net/RequestKind.h"

namespace vekt {

class HostBreaker;
class PageFetcher;

// A marketplace request of a harvest run: the answer is checked against the
// answer signatures (the fetcher holds them), and a block answer is logged
// with its address and tried again after the backoff's wait. What stays
// blocked throws BlockedAnswer (WaitCut when Stop ended a wait); other
// failures throw FetchError as before. With a breaker, each request's end is
// counted against its host: a request to a host the breaker cut fails at
// once (a FetchError of kind HostCut, saying so), and the time-out that
// trips the breaker is logged.
struct MarketFetch {
    PageFetcher& fetcher;
    BackoffPolicy policy;
    BackoffPause pause;                           // false when Stop cut the wait
    std::function<void(const std::string&)> log;  // one run-log line, UTF-8
    // The wait before a page is tried again after a connection failure.
    int connectionRetryMs = 0;
    // The run's count of time-outs per host; none: every request is sent.
    HostBreaker* breaker = nullptr;

    std::string Get(const std::string& address, RequestKind kind);
    // For a page whose loss costs the run a list page or an item: after a
    // refused or dropped connection it is tried once more, after
    // `connectionRetryMs`. A time-out is not: the server kept the fetch
    // waiting for its whole time-out already, and a second one would double
    // what a stalled host costs. An error status is the server's answer and
    // is not retried; a block answer keeps its own waits. When Stop ends the
    // wait, the failure is passed on as an aborted fetch.
    std::string GetPage(const std::string& address, RequestKind kind);

private:
    // One request, counted by the breaker.
    std::string Send(const std::string& address, RequestKind kind);
};

// The run-log line of a block answer before its retry, and of one that stayed.
std::string BlockNoticeLine(const BlockedAnswer& answer, int retry, int maxRetries, int waitMs);
std::string BlockGiveUpLine(const BlockedAnswer& answer);
// The run-log line of a page that is tried again after a connection failure.
std::string ConnectionRetryLine(RequestKind kind, const std::string& address,
                                const std::string& error, int waitMs);

}  // namespace vekt
