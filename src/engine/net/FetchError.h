#pragma once

#include <stdexcept>

namespace vekt {

// A failed fetch. The message is what the harvest log lines quote: the
// answer's status line ("HTTP/1.1 404 Not Found") or the transport's text.
class FetchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace vekt
