#pragma once

#include <stdexcept>
#include <string>

namespace vekt {

// Why a fetch failed, where a caller acts on it: a refused or dropped
// connection is worth one more try; a time-out is not (the server already
// kept the fetch waiting for its whole time-out, and would likely again),
// but a run counts it against the host; an answer the server chose to give
// (an error status, a redirect too many) is neither; an aborted fetch is the
// user's own doing; a cut one was ended because the run stopped sending to
// its host. A TLS failure (a certificate that cannot be verified, a server
// that speaks no TLS) and a setup failure (a proxy that is no address or
// wants a password, a CA file that is missing) fail the same way every time:
// neither is retried, and the run log names each.
enum class FetchFailure { Other, Connection, TimedOut, Aborted, HostCut, Tls, Setup };

// A failed fetch. The message is what the harvest log lines quote: the
// answer's status line ("HTTP/1.1 404 Not Found") or the transport's text.
class FetchError : public std::runtime_error {
public:
    // `notice`: the run log names this failure even where the reader that
    // met it says no more than that its page failed (a proxy that refuses or
    // never answers, say).
    explicit FetchError(const std::string& what, FetchFailure failure = FetchFailure::Other,
                        bool notice = false)
        : std::runtime_error(what), failure_(failure), notice_(notice) {}
    explicit FetchError(const char* what, FetchFailure failure = FetchFailure::Other)
        : std::runtime_error(what), failure_(failure) {}

    FetchFailure Failure() const { return failure_; }
    bool ConnectionFailed() const { return failure_ == FetchFailure::Connection; }
    bool TimedOut() const { return failure_ == FetchFailure::TimedOut; }
    bool Aborted() const { return failure_ == FetchFailure::Aborted; }
    bool HostCut() const { return failure_ == FetchFailure::HostCut; }
    // A TLS, setup or proxy failure: the log line says what the user must fix.
    bool NeedsNotice() const {
        return notice_ || failure_ == FetchFailure::Tls || failure_ == FetchFailure::Setup;
    }

private:
    FetchFailure failure_;
    bool notice_ = false;
};

}  // namespace vekt
