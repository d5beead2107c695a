#include "watch/AlertWebhook.h"

#include <curl/curl.h>

#include <cstdio>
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

// The answer's body is not needed: it is read and dropped.
size_t DropBody(char*, size_t size, size_t count, void*) {
    return size * count;
}

// One POST; empty when the server took it (a 2xx answer), else why not.
std::string PostOnce(const std::string& address, const std::string& body,
                     std::chrono::milliseconds timeout, const TransportSettings& transport) {
    if (const std::string problem = transport.Problem(); !problem.empty()) return problem;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return "cannot start an HTTP request";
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
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &DropBody);
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
    const CURLcode rc = curl_easy_perform(e);
    if (rc != CURLE_OK)
        return DescribeTransportFailure(e, rc, *errorText ? errorText : curl_easy_strerror(rc),
                                        address, proxy, transport)
            .text;
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return "the server answered HTTP " + std::to_string(status);
    return {};
}

void AppendEscaped(std::string& out, const std::string& text) {
    for (const unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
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

std::string AlertWebhook::Payload(const std::string& content) {
    std::string body = R"({"msgtype":"text","text":{"content":")";
    AppendEscaped(body, content);
    body += "\"}}";
    return body;
}

AlertWebhook::AlertWebhook(std::string address, std::chrono::milliseconds timeout,
                           std::function<void(const WebhookResult&)> onResult,
                           TransportSettings transport)
    : address_(std::move(address)),
      transport_(std::move(transport)),
      timeout_(timeout),
      onResult_(std::move(onResult)) {
    InitCurlOnce();
    thread_ = std::thread([this] { Deliver(); });
}

AlertWebhook::~AlertWebhook() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void AlertWebhook::Post(std::string content) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        queue_.push_back(std::move(content));
    }
    changed_.notify_all();
}

WebhookResult AlertWebhook::PostNow(const std::string& content) const {
    const std::string body = Payload(content);
    WebhookResult result;
    // A failed attempt is tried once more, then given up and reported.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        result.attempts = attempt;
        result.error = PostOnce(address_, body, timeout_, transport_);
        if (result.error.empty()) {
            result.delivered = true;
            break;
        }
    }
    return result;
}

void AlertWebhook::Deliver() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
        if (queue_.empty()) return;  // closing, nothing left
        const std::string content = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        const WebhookResult result = PostNow(content);
        if (onResult_) onResult_(result);
        lock.lock();
    }
}

}  // namespace vekt
