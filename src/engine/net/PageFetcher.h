#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "net/BlockedAnswer.h"
#include "net/FetchError.h"
#include "net/RequestKind.h"
#include "net/TransportSettings.h"

namespace vekt {

class AnswerBudget;
class AnswerSignatures;
class ConnectionShare;

inline constexpr const char kDefaultUserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";
inline constexpr const char kBrowserUserAgent[] =
    "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0; NP06)";

// Reads pages with HTTP GET, over http or https (TLS always verified), with a
// fixed set of request headers, an in-memory cookie store (cookies marked
// Secure go over https only) and its own redirect loop. One fetcher belongs to
// one thread for its whole life; nothing in it is shared or locked, except
// the abort flag, which another thread may set, the answer budget, and the
// connection cache when one is set.
class PageFetcher {
public:
    // A fetch fails when the server sends nothing for `readTimeoutMs`, and
    // also when the whole fetch (redirects included) takes longer than
    // twice that: a server sending a byte now and then never lets the read
    // time-out expire. Both are FetchErrors of kind TimedOut. 0 waits for
    // ever.
    PageFetcher(int readTimeoutMs, bool followRedirects);
    ~PageFetcher();
    PageFetcher(const PageFetcher&) = delete;
    PageFetcher& operator=(const PageFetcher&) = delete;

    void SetReferer(std::string referer);
    const std::string& Referer() const;
    void SetUserAgent(std::string userAgent);
    const std::string& UserAgent() const;

    // The answer's body, byte for byte; throws FetchError.
    std::string Get(const std::string& address);

    // The same for a marketplace request: each answer on the way (every
    // redirect, and the last answer) is looked up in the answer signatures
    // first, and a block answer throws BlockedAnswer instead of being
    // followed or returned. Without signatures set it is the plain Get.
    std::string Get(const std::string& address, RequestKind kind);
    void SetAnswerSignatures(std::shared_ptr<const AnswerSignatures> signatures);

    // A flag that another thread may set to end the fetch in flight (and
    // every later one) at once with a FetchError. Shared by all fetchers of
    // one harvest run, so that quitting never waits out a read time-out.
    void SetAbortFlag(std::shared_ptr<const std::atomic<bool>> flag);

    // A flag for the requests from now on (null: none) that ends the fetch
    // in flight at once with a FetchError of kind HostCut when it is raised:
    // a run raises it for a host that it stops sending to, so that its other
    // fetches to that host do not wait out their own time-outs. The abort
    // flag goes first when both are raised.
    void SetHostCutFlag(std::shared_ptr<const std::atomic<bool>> flag);

    // Answers longer than this fail with a FetchError instead of filling
    // memory (a server could send without end); real pages stay far below.
    // 16 MiB unless set.
    static constexpr std::size_t kDefaultMaxBodySize = std::size_t{16} << 20;
    void SetMaxBodySize(std::size_t bytes);

    // The memory budget this fetcher's answers count against (the buffer
    // answers are received in, with the small room it keeps from one answer
    // to the next, and the last answer handed out until the next request). A fetch whose answer
    // would pass it fails with a FetchError. AnswerBudget::Process() unless set.
    void SetAnswerBudget(std::shared_ptr<AnswerBudget> budget);

    // Takes connections from, and leaves them in, a cache shared with other
    // fetchers instead of a cache of its own; the cookies stay this
    // fetcher's. Set before the first request.
    void SetConnectionShare(std::shared_ptr<ConnectionShare> share);

    // How the requests from now on reach their hosts: the extra CA file and
    // the proxy. Unset: the system's certificates alone, and no proxy. With
    // settings that cannot be used (TransportSettings::Problem), every fetch
    // fails at once with that message, a FetchError of kind Setup.
    void SetTransport(const TransportSettings& transport);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vekt
