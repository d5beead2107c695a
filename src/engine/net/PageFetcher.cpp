#include "net/PageFetcher.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <vector>

#include "net/AnswerBudget.h"
#include "net/AnswerBuffer.h"
#include "net/AnswerSignatures.h"
#include "net/ConnectionShare.h"
#include "net/CurlTransport.h"
#include "text/AsciiCase.h"

namespace vekt {
namespace {

using Clock = std::chrono::steady_clock;

// A redirect chain ends after this many requests; when the last answer is
// still a redirect the fetch fails.
constexpr int kMaxRequests = 15;
// The whole fetch may take this many read time-outs.
constexpr int kDeadlineTimeouts = 2;
// How long the transfer loop waits for the socket before it looks at the
// abort flag and the read time-out again.
constexpr int kPollSliceMs = 50;
// The message of a fetch ended by the host cut flag; the run that raised it
// says which host and why.
constexpr const char kHostCutText[] = "The run stopped sending to this host";
// The most memory reserved up front from an answer's Content-Length: a
// server may announce far more than it sends.
constexpr size_t kMaxReserve = size_t{4} << 20;

struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The multi handle that runs the transfers of every fetcher on this thread
// that uses a shared connection cache. Such a multi handle keeps nothing of
// a fetcher's between requests (the connections are in the shared cache, the
// cookies in the fetcher's own handle), and a fetcher's transfer is added
// and removed within one call, so the fetchers of a thread can take turns
// with one instead of each making its own: a new multi handle opens a socket
// pair and sets signal handlers, a cost paid for every item otherwise.
CURLM* ThreadMulti() {
    thread_local std::unique_ptr<CURLM, MultiCleanup> multi(curl_multi_init());
    return multi.get();
}

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // The pages handed out are strings on the heap; large ones must not stay
    // with the process once read.
    ReturnLargeBlocksAtOnce();
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
        if (a != b) return false;
    }
    return true;
}

std::string_view StripLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// A header value never carries a line break: one inside a Referer taken from
// a page would otherwise start a header of its own.
std::string HeaderLine(std::string_view name, std::string_view value) {
    std::string line(name);
    line += ": ";
    for (char c : value)
        if (c != '\r' && c != '\n' && c != '\0') line += c;
    return line;
}

void Check(CURLcode code) {
    if (code != CURLE_OK) throw FetchError(curl_easy_strerror(code));
}

}  // namespace

struct PageFetcher::Impl {
    int readTimeoutMs;
    bool followRedirects;
    std::string referer;
    std::string userAgent = kDefaultUserAgent;
    std::shared_ptr<const std::atomic<bool>> abortFlag;
    std::shared_ptr<const std::atomic<bool>> hostCutFlag;
    std::shared_ptr<const AnswerSignatures> signatures;
    std::size_t maxBodySize = kDefaultMaxBodySize;
    std::shared_ptr<AnswerBudget> budget = AnswerBudget::Process();
    // How requests reach the hosts (TLS, proxy); `transportProblem` says why
    // none can go out with them, and `proxy` is the one of the request under way.
    TransportSettings transport;
    std::string transportProblem;
    std::string proxy;
    // Bytes of `budget` this fetcher holds: the answer buffer's room, kept
    // from one answer to the next, and the page it handed out last.
    std::size_t roomCharged = 0;
    std::size_t pageCharged = 0;

    // Declared before the handles, so it outlives them: libcurl refuses to
    // free a share that an easy handle still uses.
    std::shared_ptr<ConnectionShare> share;
    // The multi handle holds the connection cache unless a share is set, so
    // a fetcher reuses its connection from one request to the next; made at
    // the first request without a share. The easy handle holds the cookie
    // store for the fetcher's whole life.
    std::unique_ptr<CURLM, MultiCleanup> multi;
    std::unique_ptr<CURL, EasyCleanup> easy;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // State of the transfer under way.
    AnswerBuffer body;
    std::string statusLine;
    std::string retryAfter;
    std::vector<std::string> setCookie2;
    Clock::time_point lastReceived;
    bool bodyTooLarge = false;
    bool overBudget = false;
    bool sizeKnown = false;

    Impl(int timeoutMs, bool follow) : readTimeoutMs(timeoutMs), followRedirects(follow) {
        GlobalInit();
        easy.reset(curl_easy_init());
        if (!easy) throw FetchError("The HTTP client could not be created");
        CURL* e = easy.get();
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");  // in-memory cookie engine
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        // http and https, TLS verified; no proxy until the settings name one.
        SetTransportRules(e, transport);
        curl_easy_setopt(e, CURLOPT_DEFAULT_PROTOCOL, "http");
        curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 1L);
    }

    ~Impl() { FreeAnswerMemory(); }

    bool Aborted() const { return abortFlag && abortFlag->load(std::memory_order_relaxed); }
    bool HostCut() const { return hostCutFlag && hostCutFlag->load(std::memory_order_relaxed); }

    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        const size_t n = size * count;
        self->lastReceived = Clock::now();
        return self->Append(data, n) ? n : 0;  // 0 ends the transfer with a write error
    }

    bool Append(const char* data, size_t n) {
        if (n > maxBodySize - body.Size()) {
            bodyTooLarge = true;
            return false;
        }
        const size_t needed = body.Size() + n;
        if (needed > body.Capacity() && !Grow(needed)) {
            overBudget = true;
            return false;
        }
        body.Append(data, n);
        return true;
    }

    // Makes room for `needed` bytes, doubling as a string would, with every
    // byte counted against the budget before it is taken.
    bool Grow(size_t needed) {
        size_t target = std::max(needed, body.Capacity() * 2);
        if (!sizeKnown) {
            sizeKnown = true;
            curl_off_t length = -1;
            if (curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                    CURLE_OK &&
                length > 0)
                target = std::max(target, std::min(static_cast<size_t>(length), kMaxReserve));
        }
        target = std::min(target, maxBodySize);
        // Near the limit, room for these bytes alone will do.
        if (!ChargeRoom(target)) {
            target = needed;
            if (!ChargeRoom(target)) return false;
        }
        const bool grown = body.Reserve(target);
        ChargeRoomHeld();  // whole pages, or what stayed after a failure
        return grown;
    }

    // Counts the buffer's room as `total` bytes against the budget; false
    // (nothing taken) when that does not fit.
    bool ChargeRoom(size_t total) {
        if (total <= roomCharged) return true;
        if (!budget->TryTake(total - roomCharged)) return false;
        roomCharged = total;
        return true;
    }

    // Counts the room the buffer holds now, whether or not it fits: it is
    // memory in use.
    void ChargeRoomHeld() {
        const size_t held = body.Capacity();
        if (held > roomCharged)
            budget->Take(held - roomCharged);
        else
            budget->Give(roomCharged - held);
        roomCharged = held;
    }

    // The answer as the page handed out; it counts against the budget until
    // the next request. The buffer keeps small room for the next answer.
    std::string TakePage() {
        std::string page(body.View());
        budget->Take(page.size());
        budget->Give(pageCharged);
        pageCharged = page.size();
        body.Empty();
        ChargeRoomHeld();
        return page;
    }

    // Empties the answer buffer (large room goes back at once) and gives
    // the last page's bytes back to the budget.
    void ReleaseAnswer() {
        body.Empty();
        ChargeRoomHeld();
        budget->Give(pageCharged);
        pageCharged = 0;
    }

    // Lets go of all answer memory this fetcher holds.
    void FreeAnswerMemory() {
        body.Clear();
        ReleaseAnswer();
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        const size_t n = size * count;
        self->lastReceived = Clock::now();
        const std::string_view line(data, n);
        if (StartsWithNoCase(line, "HTTP/")) {
            // Each answer (a 100 answer included) starts with its status line.
            self->statusLine = StripLineEnd(line);
            self->retryAfter.clear();
        } else if (StartsWithNoCase(line, "Retry-After:")) {
            std::string_view value = StripLineEnd(line.substr(12));
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            self->retryAfter = value;
        } else if (StartsWithNoCase(line, "Set-Cookie2:")) {
            std::string_view value = StripLineEnd(line.substr(12));
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            if (!value.empty()) self->setCookie2.emplace_back(value);
        }
        return n;
    }

    curl_slist* RequestHeaders() const {
        std::vector<std::string> lines = {"Content-Type: text/html", "Accept: text/html, */*"};
        if (!referer.empty()) lines.push_back(HeaderLine("Referer", referer));
        if (!userAgent.empty()) lines.push_back(HeaderLine("User-Agent", userAgent));
        curl_slist* list = nullptr;
        for (const std::string& line : lines) {
            curl_slist* grown = curl_slist_append(list, line.c_str());
            if (!grown) {
                curl_slist_free_all(list);
                throw std::bad_alloc();
            }
            list = grown;
        }
        return list;
    }

    // Libcurl's engine knows only Set-Cookie; a Set-Cookie2 cookie is handed
    // to it in that form, bound to the answering host unless it names a domain.
    void StoreSetCookie2() {
        if (setCookie2.empty()) return;
        std::string host;
        char* effective = nullptr;
        if (curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
            effective) {
            if (CURLU* url = curl_url()) {
                char* part = nullptr;
                if (curl_url_set(url, CURLUPART_URL, effective, 0) == CURLUE_OK &&
                    curl_url_get(url, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
                    host = part;
                    curl_free(part);
                }
                curl_url_cleanup(url);
            }
        }
        for (const std::string& value : setCookie2) {
            std::string line = "Set-Cookie: " + value;
            const std::string lower = AsciiLower(value);
            if (lower.find("domain=") == std::string::npos && !host.empty())
                line += "; domain=" + host;
            curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, line.c_str());
        }
        setCookie2.clear();
    }

    // One request and its answer; throws FetchError on a transport failure
    // and when `deadline` passes before the answer is complete.
    void Perform(const std::string& address, Clock::time_point deadline) {
        if (Aborted()) throw FetchError("The fetch was aborted", FetchFailure::Aborted);
        if (HostCut()) throw FetchError(kHostCutText, FetchFailure::HostCut);
        if (!transportProblem.empty()) throw FetchError(transportProblem, FetchFailure::Setup);
        CURL* e = easy.get();
        // The answer handed out last is the caller's now: its bytes no
        // longer count once the fetcher moves on.
        ReleaseAnswer();
        statusLine.clear();
        retryAfter.clear();
        setCookie2.clear();
        bodyTooLarge = false;
        overBudget = false;
        sizeKnown = false;
        errorBuffer[0] = '\0';
        std::unique_ptr<curl_slist, SlistFree> headers(RequestHeaders());
        Check(curl_easy_setopt(e, CURLOPT_URL, address.c_str()));
        Check(curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get()));
        Check(curl_easy_setopt(e, CURLOPT_HTTPGET, 1L));
        proxy = SetProxyFor(e, transport, address);

        CURLM* const m = Multi();
        if (!m || curl_multi_add_handle(m, e) != CURLM_OK)
            throw FetchError("The HTTP client could not start the request");
        lastReceived = Clock::now();
        CURLcode result = CURLE_OK;
        bool done = false;
        std::string failure;
        // Transport failures are connection failures; the time-outs, the
        // abort, the cut, the size cap and the budget are not.
        FetchFailure cause = FetchFailure::Connection;
        bool notice = false;
        while (!done) {
            int running = 0;
            if (curl_multi_perform(m, &running) != CURLM_OK) {
                failure = "The HTTP client failed";
                break;
            }
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(m, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == e) {
                    result = message->data.result;
                    done = true;
                }
            }
            if (done) break;
            if (Aborted()) {
                failure = "The fetch was aborted";
                cause = FetchFailure::Aborted;
                break;
            }
            if (HostCut()) {
                failure = kHostCutText;
                cause = FetchFailure::HostCut;
                break;
            }
            const auto now = Clock::now();
            if (now >= deadline) {
                failure =
                    "Timed out: the answer took longer than " +
                    std::to_string(kDeadlineTimeouts * static_cast<long long>(readTimeoutMs)) +
                    " ms in all";
                cause = FetchFailure::TimedOut;
                break;
            }
            int waitMs = static_cast<int>(std::min<long long>(
                kPollSliceMs,
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1));
            if (readTimeoutMs > 0) {
                const auto idle =
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - lastReceived)
                        .count();
                if (idle >= readTimeoutMs) {
                    failure = "Read timed out: nothing received for " +
                              std::to_string(readTimeoutMs) + " ms";
                    cause = FetchFailure::TimedOut;
                    break;
                }
                waitMs = static_cast<int>(std::min<long long>(waitMs, readTimeoutMs - idle));
            }
            curl_multi_poll(m, nullptr, 0, std::max(waitMs, 1), nullptr);
        }
        // Removing the handle ends an unfinished transfer and drops its connection.
        curl_multi_remove_handle(m, e);
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
        StoreSetCookie2();
        if (failure.empty() && (bodyTooLarge || overBudget)) cause = FetchFailure::Other;
        if (failure.empty() && bodyTooLarge)
            failure = "The answer is longer than " + std::to_string(maxBodySize) + " bytes";
        if (failure.empty() && overBudget)
            failure = "Out of answer memory: the answers of all fetches together may hold " +
                      std::to_string(budget->Limit()) + " bytes, and this one would pass that";
        if (failure.empty() && result != CURLE_OK) {
            const TransportFailure described = DescribeTransportFailure(
                e, result,
                errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(result)),
                address, proxy, transport);
            failure = described.text;
            cause = described.kind;
            notice = described.proxyAtFault;
        }
        if (cause == FetchFailure::TimedOut && !proxy.empty() && result == CURLE_OK) {
            // Our own time-out: the proxy's, or the host's behind it.
            if (ProxyNeverAnswered(e, proxy)) {
                failure = "代理服务器 " + MaskProxyPassword(proxy) + " 没有回应: " + failure;
                notice = true;
            } else {
                failure += ProxyNote(proxy);
            }
        }
        if (!failure.empty()) {
            ReleaseAnswer();
            throw FetchError(failure, cause, notice);
        }
    }

    // The multi handle this fetcher's transfers run in. The idle-connection
    // limit is the multi handle's setting, applied to the cache the transfer
    // uses: with a share that is the cache of every fetcher of the share.
    CURLM* Multi() {
        if (share) {
            CURLM* const m = ThreadMulti();
            if (m) curl_multi_setopt(m, CURLMOPT_MAXCONNECTS, static_cast<long>(share->MaxIdle()));
            return m;
        }
        if (!multi) multi.reset(curl_multi_init());
        return multi.get();
    }

    // `kind` is null for a request that is not checked for block answers.
    std::string Get(const std::string& address, const RequestKind* kind) {
        const Clock::time_point deadline =
            readTimeoutMs > 0
                ? Clock::now() + std::chrono::milliseconds(kDeadlineTimeouts *
                                                           static_cast<long long>(readTimeoutMs))
                : Clock::time_point::max();
        std::string current = address;
        for (int request = 1;; ++request) {
            Perform(current, deadline);
            long code = 0;
            curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code);
            char* next = nullptr;
            if (code >= 300 && code < 400 && code != 304)
                curl_easy_getinfo(easy.get(), CURLINFO_REDIRECT_URL, &next);
            // A proxy that forwards plain http answers for itself when it
            // wants a password.
            if (code == 407 && !proxy.empty())
                throw FetchError(ProxyLoginRefusedText(proxy), FetchFailure::Setup);
            if (kind && signatures) ThrowIfBlocked(address, *kind, code, next ? next : "");
            if (code >= 200 && code < 300) return TakePage();
            if (next && *next) {
                if (!followRedirects) throw FetchError(StatusText(code));
                // Its body is no page: the chain loops or runs too long.
                if (request == kMaxRequests)
                    throw FetchError("Too many redirects: " + std::to_string(kMaxRequests) +
                                     " requests, the last answered " + StatusText(code));
                current = next;
                continue;
            }
            throw FetchError(StatusText(code));
        }
    }

    void ThrowIfBlocked(const std::string& address, RequestKind kind, long code,
                        std::string_view target) const {
        const auto reason = signatures->Recognise(kind, {code, target, body.View()});
        if (reason) throw BlockedAnswer(kind, address, *reason, retryAfter);
    }

    std::string StatusText(long code) const {
        if (!statusLine.empty()) return statusLine;
        return "HTTP status " + std::to_string(code);
    }
};

PageFetcher::PageFetcher(int readTimeoutMs, bool followRedirects)
    : impl_(std::make_unique<Impl>(readTimeoutMs, followRedirects)) {}

PageFetcher::~PageFetcher() = default;

void PageFetcher::SetReferer(std::string referer) {
    impl_->referer = std::move(referer);
}
const std::string& PageFetcher::Referer() const {
    return impl_->referer;
}
void PageFetcher::SetUserAgent(std::string userAgent) {
    impl_->userAgent = std::move(userAgent);
}
const std::string& PageFetcher::UserAgent() const {
    return impl_->userAgent;
}

std::string PageFetcher::Get(const std::string& address) {
    return impl_->Get(address, nullptr);
}

std::string PageFetcher::Get(const std::string& address, RequestKind kind) {
    return impl_->Get(address, &kind);
}

void PageFetcher::SetAnswerSignatures(std::shared_ptr<const AnswerSignatures> signatures) {
    impl_->signatures = std::move(signatures);
}

void PageFetcher::SetAbortFlag(std::shared_ptr<const std::atomic<bool>> flag) {
    impl_->abortFlag = std::move(flag);
}

void PageFetcher::SetHostCutFlag(std::shared_ptr<const std::atomic<bool>> flag) {
    impl_->hostCutFlag = std::move(flag);
}

void PageFetcher::SetMaxBodySize(std::size_t bytes) {
    impl_->maxBodySize = bytes;
}

void PageFetcher::SetConnectionShare(std::shared_ptr<ConnectionShare> share) {
    CURL* easy = impl_->easy.get();
    if (curl_easy_setopt(easy, CURLOPT_SHARE, share ? share->Handle() : nullptr) != CURLE_OK)
        throw FetchError("The HTTP client could not share its connections");
    impl_->share = std::move(share);
}

void PageFetcher::SetTransport(const TransportSettings& transport) {
    impl_->transport = transport;
    impl_->transportProblem = transport.Problem();
    SetTransportRules(impl_->easy.get(), impl_->transport);
}

void PageFetcher::SetAnswerBudget(std::shared_ptr<AnswerBudget> budget) {
    impl_->FreeAnswerMemory();
    impl_->budget = std::move(budget);
}

}  // namespace vekt
