#pragma once

#include <stdexcept>
#include <string>

namespace vekt {

// A failure of the data store; the message is SQLite's own text (or ours for a
// column or table that a caller names and the result lacks).
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace vekt
