#pragma once

#include <string>

#include "net/FetchError.h"

namespace vekt {

struct TransportSettings;

// The transport rules every libcurl handle of Vekt follows, in one place:
// the fetcher of the harvest, the update check and the alert webhook.
// `easy` is a CURL* (kept opaque so that callers need not include libcurl).

// What a handle keeps for all its requests: http and https only, and TLS
// always verified, peer and host name, against the system's certificates
// and the extra CA file of the settings.
void SetTransportRules(void* easy, const TransportSettings& settings);

// The proxy of a request to `address` (set before each request, as it
// follows the address's scheme); returns it, empty for none.
std::string SetProxyFor(void* easy, const TransportSettings& settings, const std::string& address);

// A failed transfer, as the log lines quote it: TLS and proxy failures in
// Chinese, naming the host and the reason (a certificate that cannot be
// verified says "证书无法验证"), every other one in libcurl's words; a proxy
// password never appears in it.
struct TransportFailure {
    std::string text;
    FetchFailure kind;
    bool proxyAtFault = false;  // the proxy failed, not the host
};
TransportFailure DescribeTransportFailure(void* easy, int curlCode, const std::string& curlText,
                                          const std::string& address, const std::string& proxy,
                                          const TransportSettings& settings);

// What a proxy's 407 means, `proxy` masked: it wants a user and a password,
// or does not take the ones the address gives.
std::string ProxyLoginRefusedText(const std::string& proxy);

// Whether a transfer through `proxy` that timed out was still waiting for
// the proxy itself: connected to it (or not even that) and never told
// whether the tunnel is open.
bool ProxyNeverAnswered(void* easy, const std::string& proxy);

// " (经代理服务器 <address, password masked>)" for the messages of a
// request that went through `proxy`; empty without one.
std::string ProxyNote(const std::string& proxy);

}  // namespace vekt
