#include "harvest/MarketFetch.h"

#include <algorithm>

#include "harvest/HostBreaker.h"
#include "net/PageFetcher.h"

namespace vekt {

std::string BlockNoticeLine(const BlockedAnswer& answer, int retry, int maxRetries, int waitMs) {
    const int seconds = (waitMs + 999) / 1000;
    return std::string(RequestKindName(answer.Kind())) + "被拦截(" + answer.Reason() +
           "): " + answer.Address() + " ," + std::to_string(seconds) + "秒后第" +
           std::to_string(retry) + "/" + std::to_string(maxRetries) + "次重试";
}

std::string BlockGiveUpLine(const BlockedAnswer& answer) {
    if (answer.WaitCut())
        return std::string(RequestKindName(answer.Kind())) +
               "被拦截,等待时已停止: " + answer.Address();
    return std::string(RequestKindName(answer.Kind())) + "重试后仍被拦截(" + answer.Reason() +
           "),放弃: " + answer.Address();
}

std::string ConnectionRetryLine(RequestKind kind, const std::string& address,
                                const std::string& error, int waitMs) {
    const int seconds = (std::max(waitMs, 0) + 999) / 1000;
    return std::string(RequestKindName(kind)) + "连接失败(" + error + "): " + address + " ," +
           std::to_string(seconds) + "秒后重试一次";
}

std::string MarketFetch::GetPage(const std::string& address, RequestKind kind) {
    try {
        return Get(address, kind);
    } catch (const FetchError& error) {
        if (!error.ConnectionFailed()) throw;
        if (log) log(ConnectionRetryLine(kind, address, error.what(), connectionRetryMs));
        if (!pause(std::max(connectionRetryMs, 0)))
            throw FetchError(std::string(error.what()) + " (stopped before the retry)",
                             FetchFailure::Aborted);
    }
    return Get(address, kind);
}

std::string MarketFetch::Get(const std::string& address, RequestKind kind) {
    try {
        return RetryBlocked([&] { return Send(address, kind); }, policy, pause,
                            [&](const BlockedAnswer& answer, int retry, int waitMs) {
                                if (log)
                                    log(BlockNoticeLine(answer, retry, policy.maxRetries, waitMs));
                            });
    } catch (const BlockedAnswer& answer) {
        if (log) log(BlockGiveUpLine(answer));
        throw;
    }
}

std::string MarketFetch::Send(const std::string& address, RequestKind kind) {
    const std::string host = breaker ? HostBreaker::HostOf(address) : std::string();
    if (host.empty()) return fetcher.Get(address, kind);
    if (breaker->IsCut(host)) throw FetchError(HostCutText(host), FetchFailure::HostCut);
    fetcher.SetHostCutFlag(breaker->CutFlag(host));
    try {
        std::string page = fetcher.Get(address, kind);
        fetcher.SetHostCutFlag(nullptr);
        breaker->AddAnswer(host, kind);
        return page;
    } catch (const FetchError& error) {
        fetcher.SetHostCutFlag(nullptr);
        // A TLS, setup or proxy failure is not the host's answer: the log
        // says what to fix.
        if (error.NeedsNotice() && log) log(error.what());
        switch (error.Failure()) {
            case FetchFailure::TimedOut:
                if (breaker->AddTimeout(host, kind) && log) log(HostCutText(host));
                break;
            case FetchFailure::HostCut:
                throw FetchError(HostCutText(host), FetchFailure::HostCut);
            case FetchFailure::Other:  // an answer: an error status, a block, a page too long
                breaker->AddAnswer(host, kind);
                break;
            case FetchFailure::Tls:
            case FetchFailure::Setup:  // the same every time, and not the host's doing
            case FetchFailure::Connection:
            case FetchFailure::Aborted:
                break;
        }
        throw;
    }
}

}  // namespace vekt
