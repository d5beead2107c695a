#pragma once

#include <string_view>

namespace vekt {

// Why the database server could not be used, as read from libpq's message:
// the common causes get words of their own in the window.
enum class ServerProblem {
    Refused,         // nothing listens at the address (the server is down)
    Closed,          // the server ended the connection (stopped, restarted, crashed)
    Authentication,  // the user or password was refused
    Timeout,         // no answer in time (a network or firewall problem)
    UnknownHost,     // the host name does not resolve
    Other,
};

// The problem a libpq or store message names (English, as libpq writes it
// in the C locale); Other when it names none of the common ones.
ServerProblem ClassifyServerProblem(std::string_view message);

// "refused", "closed", "authentication", "timeout", "unknown-host", "other".
const char* ServerProblemName(ServerProblem problem);

}  // namespace vekt
