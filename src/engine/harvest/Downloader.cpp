#include "harvest/Downloader.h"

#include "net/HostSettings.h"
#include "net/PageFetcher.h"
#include "text/AsciiCase.h"

namespace vekt {

namespace {

// The item page the sales services have always been asked from.
constexpr const char kSalesRefererItem[] = "/item.htm?id=3263760300";

// Addresses taken from a page are only ever fetched over http or https; a
// page that lacks the marker leaves just the appended suffix, which fails
// here without reaching any resolver.
bool WebAddress(const std::string& address) {
    const std::string scheme = AsciiUpper(address.substr(0, 8));
    if (scheme.starts_with("HTTP://")) return address.size() > 7;
    return scheme == "HTTPS://" && address.size() > 8;
}

bool HoldsReviews(const std::string& answer) {
    return answer.find("rateContent") != std::string::npos;
}

}  // namespace

Downloader::Downloader(MarketFetch market, const HostSettings& hosts, const RunPauses& pauses,
                       Rest rest)
    : fetcher_(market.fetcher),
      market_(std::move(market)),
      hosts_(hosts),
      pauses_(pauses),
      rest_(std::move(rest)) {}

Downloader::Downloader(PageFetcher& fetcher, const HostSettings& hosts, const RunPauses& pauses,
                       Rest rest)
    : fetcher_(fetcher), hosts_(hosts), pauses_(pauses), rest_(std::move(rest)) {}

std::string Downloader::Get(MarketRequest request, const std::string& address,
                            const std::string& itemId) {
    const FetchPolicy& policy = PolicyOf(request);
    RestFor(policy.restBefore);
    SetHeaders(policy, itemId);
    if (policy.webAddressOnly && !WebAddress(address)) throw FetchError("地址无效: " + address);
    std::string answer = Send(policy, address);
    if (policy.restWhen == RestAfter::Answer || HoldsReviews(answer)) RestFor(policy.restAfter);
    return answer;
}

void Downloader::SetHeaders(const FetchPolicy& policy, const std::string& itemId) {
    switch (policy.referer) {
        case RefererRule::None:
            if (!fetcher_.Referer().empty()) fetcher_.SetReferer({});
            break;
        case RefererRule::AsBefore:
            break;
        case RefererRule::SalesItem:
            fetcher_.SetReferer(hosts_.taobaoItemHost + kSalesRefererItem);
            break;
        case RefererRule::TaobaoItem:
            fetcher_.SetReferer(hosts_.taobaoItemHost + "/item.htm?id=" + itemId);
            break;
        case RefererRule::TmallItem:
            fetcher_.SetReferer(hosts_.tmallItemHost + "/item.htm?id=" + itemId);
            break;
    }
    const char* agent = nullptr;
    switch (policy.userAgent) {
        case UserAgentRule::Fetcher:
            agent = kDefaultUserAgent;
            break;
        case UserAgentRule::Browser:
            agent = kBrowserUserAgent;
            break;
        case UserAgentRule::AsBefore:
            break;
    }
    if (agent && fetcher_.UserAgent() != agent) fetcher_.SetUserAgent(agent);
}

std::string Downloader::Send(const FetchPolicy& policy, const std::string& address) {
    if (!market_) return fetcher_.Get(address);
    return policy.retryConnection ? market_->GetPage(address, policy.kind)
                                  : market_->Get(address, policy.kind);
}

void Downloader::RestFor(int RunPauses::*pause) {
    if (pause && rest_) rest_(pauses_.*pause);
}

}  // namespace vekt
