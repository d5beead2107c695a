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

// The database server cannot be reached now, and the statement was not
// carried out (a transaction it was part of is rolled back): the server went
// away and did not come back within the reconnect budget, a stop ended the
// wait, or the calling thread does not wait for a reconnect at all (the
// window's). The message holds the last reason, the password masked.
// Repeating the action once the server is back is safe.
class ServerUnavailable : public StoreError {
public:
    using StoreError::StoreError;
};

}  // namespace vekt
