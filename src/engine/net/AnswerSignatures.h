#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/RequestKind.h"

namespace vekt {

struct HostSettings;

// What one answer of the marketplace looked like: its status, where a
// redirect pointed (absolute; empty for other answers) and its body.
struct AnswerFacts {
    long status = 0;
    std::string_view redirectTarget;
    std::string_view body;
};

// The anti-robot and login answers that the marketplace gives instead of
// data, as one table of signatures (AnswerSignatures.cpp): a new shape is one
// more row there. A recognised answer is never read as data.
class AnswerSignatures {
public:
    // The login hosts are "login.*" names under the two domain settings.
    explicit AnswerSignatures(const HostSettings& hosts);
    AnswerSignatures(const std::string& taobaoDomain, const std::string& tmallDomain);

    // The reason (the matching row's text) when the answer is a block.
    std::optional<std::string> Recognise(RequestKind kind, const AnswerFacts& answer) const;

    // True for a host "login.<anything>.<domain>" or "login.<domain>" under
    // either domain setting; letter case does not count.
    bool IsLoginHost(std::string_view host) const;

private:
    std::string taobaoDomain_;
    std::string tmallDomain_;
};

// The host of an absolute address ("http://user@Host:80/x" gives "host"),
// in lower case; empty when the address has no "scheme://".
std::string HostOfAddress(std::string_view address);

}  // namespace vekt
