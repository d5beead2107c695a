#include "watch/AlertWebhook.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "net/CurlTransport.h"
#include "text/AsciiCase.h"

namespace vekt {

namespace {

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

constexpr std::size_t kAnswerKept = std::size_t{64} * 1024;

// The answer's body is kept (its own code says whether the robot took the
// message), up to a bound.
size_t KeepBody(char* data, size_t size, size_t count, void* out) {
    auto* body = static_cast<std::string*>(out);
    const size_t bytes = size * count;
    if (body->size() < kAnswerKept) body->append(data, std::min(bytes, kAnswerKept - body->size()));
    return bytes;
}

// One POST; the answer's status and body, or why none came.
PostAnswer PostOnce(const std::string& address, const std::string& body,
                    std::chrono::milliseconds timeout, const TransportSettings& transport) {
    PostAnswer answer;
    if (std::string problem = transport.Problem(); !problem.empty()) {
        answer.error = std::move(problem);
        return answer;
    }
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        answer.error = "cannot start an HTTP request";
        return answer;
    }
    std::unique_ptr<curl_slist, ListDeleter> headers(
        curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8"));
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, address.c_str());
    // Certificates and host names are checked: the alerts may go to a
    // service outside, and a robot address carries its access key.
    SetTransportRules(e, transport);
    const std::string proxy = SetProxyFor(e, transport, address);
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &KeepBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &answer.body);
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
    const CURLcode rc = curl_easy_perform(e);
    if (rc != CURLE_OK) {
        answer.error =
            DescribeTransportFailure(e, rc, *errorText ? errorText : curl_easy_strerror(rc),
                                     address, proxy, transport)
                .text;
        answer.body.clear();
        return answer;
    }
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

}  // namespace

std::string AlertWebhook::CheckAddress(const std::string& address) {
    const std::string lower = AsciiLower(address);
    const bool http = lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
    const auto host = address.find("://");
    if (!http || host == std::string::npos || address.size() <= host + 3 ||
        address.find_first_of(" \t\r\n") != std::string::npos)
        return "VEKT_ALERT_WEBHOOK \"" + address + "\" is not an http or https address";
    return {};
}

PostAnswer AlertWebhook::PostJson(const std::string& address, const std::string& body,
                                  std::chrono::milliseconds timeout,
                                  const TransportSettings& transport) {
    InitCurlOnce();
    return PostOnce(address, body, timeout, transport);
}

}  // namespace vekt
