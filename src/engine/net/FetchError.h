#pragma once

#include <stdexcept>
#include <string>

namespace vekt {

// Why a fetch failed, where a caller acts on it: a connection failure or
// time-out is worth one more try, an answer the server chose to give (an
// error status, a redirect too many) is not, and an aborted fetch is the
// user's own doing.
enum class FetchFailure { Other, Connection, Aborted };

// A failed fetch. The message is what the harvest log lines quote: the
// answer's status line ("HTTP/1.1 404 Not Found") or the transport's text.
class FetchError : public std::runtime_error {
public:
    explicit FetchError(const std::string& what, FetchFailure failure = FetchFailure::Other)
        : std::runtime_error(what), failure_(failure) {}
    explicit FetchError(const char* what, FetchFailure failure = FetchFailure::Other)
        : std::runtime_error(what), failure_(failure) {}

    FetchFailure Failure() const { return failure_; }
    bool ConnectionFailed() const { return failure_ == FetchFailure::Connection; }
    bool Aborted() const { return failure_ == FetchFailure::Aborted; }

private:
    FetchFailure failure_;
};

}  // namespace vekt
