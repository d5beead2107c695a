/*
 * Sorts the text of a server error into one of a few causes, and gives each cause a fixed word.
 * The message is lowered once and searched for known phrases in table order; the first phrase
 * found decides, and a message with none of them, an empty one included, counts as Other.
 */
#include "store/ServerProblem.h"

#include <string>

#include "text/AsciiCase.h"

namespace vekt {

namespace {

// Only the message is lowered before the search, so a phrase with a capital letter here would
// never match.
struct Sign {
    const char* text;  // lower case
    ServerProblem problem;
};

// In the order they are looked for: a refused reconnect names the earlier
// broken connection too, and the refusal is the news.
constexpr Sign kSigns[] = {
    {"password authentication failed", ServerProblem::Authentication},
    {"no password supplied", ServerProblem::Authentication},
    {"authentication failed", ServerProblem::Authentication},
    {"no pg_hba.conf entry", ServerProblem::Authentication},
    {"connection refused", ServerProblem::Refused},
    {"could not translate host name", ServerProblem::UnknownHost},
    {"name or service not known", ServerProblem::UnknownHost},
    {"timeout expired", ServerProblem::Timeout},
    {"timed out", ServerProblem::Timeout},
    {"server closed the connection", ServerProblem::Closed},
    {"terminating connection", ServerProblem::Closed},
    {"the database system is shutting down", ServerProblem::Closed},
    {"the database system is starting up", ServerProblem::Closed},
    {"no connection to the server", ServerProblem::Closed},
    {"lost the connection to the database server", ServerProblem::Closed},
    {"eof detected", ServerProblem::Closed},
    {"connection reset", ServerProblem::Closed},
};

}  // namespace

// "Connection timed out" is lowered, passes "timeout expired" without a match and stops at "timed
// out", which gives Timeout.
ServerProblem ClassifyServerProblem(std::string_view message) {
    const std::string lower = AsciiLower(message);
    for (const Sign& sign : kSigns)
        if (lower.find(sign.text) != std::string::npos) return sign.problem;
    return ServerProblem::Other;
}

const char* ServerProblemName(ServerProblem problem) {
    switch (problem) {
        case ServerProblem::Refused:
            return "refused";
        case ServerProblem::Closed:
            return "closed";
        case ServerProblem::Authentication:
            return "authentication";
        case ServerProblem::Timeout:
            return "timeout";
        case ServerProblem::UnknownHost:
            return "unknown-host";
        case ServerProblem::Other:
            return "other";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "other";
}

}  // namespace vekt
