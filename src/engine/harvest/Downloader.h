#pragma once

#include <functional>
#include <optional>
#include <string>

#include "harvest/FetchPolicy.h"
#include "harvest/MarketFetch.h"
#include "harvest/RunPauses.h"

namespace vekt {

class PageFetcher;
struct HostSettings;

// Sends the requests of one reader (the shop reader, or one item's
// downloader) as their fetch policy says (FetchPolicy.h): it sets the
// Referer and User-Agent, takes the rests, refuses an address that is not
// http or https, and sends through the run's MarketFetch (block answers backed
// off, the connection retry, the host breaker). Readers name the request
// and its address and never touch a header or a pause.
class Downloader {
public:
    // Waits `ms` milliseconds (a run's rest ends early when it is aborted).
    using Rest = std::function<void(int ms)>;

    // Through the run's marketplace requests.
    Downloader(MarketFetch market, const HostSettings& hosts, const RunPauses& pauses, Rest rest);
    // A plain downloader: the fetcher's Get, no block answers, no retry, no
    // breaker (readers tested without a run).
    Downloader(PageFetcher& fetcher, const HostSettings& hosts, const RunPauses& pauses, Rest rest);

    // The answer to `request` for `address`; `itemId` is the item whose page
    // a Referer names. Throws FetchError (BlockedAnswer for a block that stayed).
    std::string Get(MarketRequest request, const std::string& address,
                    const std::string& itemId = {});

    PageFetcher& Fetcher() { return fetcher_; }

private:
    void SetHeaders(const FetchPolicy& policy, const std::string& itemId);
    std::string Send(const FetchPolicy& policy, const std::string& address);
    void RestFor(int RunPauses::*pause);

    PageFetcher& fetcher_;
    std::optional<MarketFetch> market_;
    const HostSettings& hosts_;
    RunPauses pauses_;
    Rest rest_;
};

}  // namespace vekt
