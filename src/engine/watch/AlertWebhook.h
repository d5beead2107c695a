#pragma once

#include <chrono>
#include <string>

#include "net/TransportSettings.h"

namespace vekt {

// What one POST to a chat robot or webhook came to.
struct PostAnswer {
    long status = 0;    // HTTP status; 0 when no answer came
    std::string body;   // the answer's body (the first 64 KB)
    std::string error;  // why no answer came; empty when one did
};

// The one poster of the alerts: a small libcurl POST of a JSON body (not the
// marketplace fetcher). TLS certificates and host names are verified, and
// the attempt ends after the time-out. It reaches the robot through the
// proxy of the transport settings (VEKT_PROXY, else the proxy variables).
class AlertWebhook {
public:
    // Empty when `address` is an http or https address; else why not.
    static std::string CheckAddress(const std::string& address);
    // One POST of `body` as "application/json; charset=utf-8", on the caller's
    // thread, going out as `transport` says (CA file, proxy), as the
    // harvest's requests do.
    static PostAnswer PostJson(const std::string& address, const std::string& body,
                               std::chrono::milliseconds timeout,
                               const TransportSettings& transport = {});
};

}  // namespace vekt
