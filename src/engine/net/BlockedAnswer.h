#pragma once

#include <string>

#include "net/FetchError.h"
#include "net/RequestKind.h"

namespace vekt {

// The marketplace answered, but with an anti-robot or login answer instead of
// data. It is a FetchError, so code that knows nothing of blocks still treats
// it as a failed fetch and never reads it as data; code that does know backs
// off and retries (BlockBackoff.h).
class BlockedAnswer : public FetchError {
public:
    BlockedAnswer(RequestKind kind, std::string address, std::string reason,
                  std::string retryAfter = {})
        : FetchError(reason),
          kind_(kind),
          address_(std::move(address)),
          reason_(std::move(reason)),
          retryAfter_(std::move(retryAfter)) {}

    RequestKind Kind() const { return kind_; }
    // The address that was asked for (not where a redirect pointed).
    const std::string& Address() const { return address_; }
    // Which signature matched, for the run log and ItemIssue.Detail.
    const std::string& Reason() const { return reason_; }
    // The Retry-After header as received; empty when there was none.
    const std::string& RetryAfter() const { return retryAfter_; }

    // Set when Stop ended the wait before a retry.
    bool WaitCut() const { return waitCut_; }
    void SetWaitCut() { waitCut_ = true; }

private:
    RequestKind kind_;
    std::string address_;
    std::string reason_;
    std::string retryAfter_;
    bool waitCut_ = false;
};

}  // namespace vekt
