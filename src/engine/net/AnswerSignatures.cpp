#include "net/AnswerSignatures.h"

#include "net/HostSettings.h"
#include "text/AsciiCase.h"

namespace vekt {

namespace {

// Where a row looks.
enum class Look {
    Status,     // the status alone
    Body,       // the body holds the marker
    Target,     // the redirect target holds the marker (any letter case)
    LoginHost,  // the redirect target's host is a login host
};

constexpr unsigned KindBit(RequestKind kind) {
    return 1u << static_cast<unsigned>(kind);
}
constexpr unsigned kEveryKind = ~0u;

struct Signature {
    long statusFrom, statusTo;  // the answer's status range
    Look look;
    const char* marker;
    const char* reason;  // the run log's words for it
    unsigned kinds = kEveryKind;
};

// One row per shape of block answer. Every request kind consults all rows
// that name it; the first match wins.
constexpr Signature kSignatures[] = {
    {200, 299, Look::Body, "rgv587_flag", "反爬虫应答(rgv587_flag)"},
    {200, 299, Look::Body, "nc_1_n1z", "滑块验证页(nc_1_n1z)"},
    {300, 399, Look::LoginHost, nullptr, "跳转到登录页"},
    {300, 399, Look::Target, "punish", "跳转到验证页(punish)"},
    {300, 399, Look::Target, "/member/login", "跳转到登录页(/member/login)"},
    {429, 429, Look::Status, nullptr, "请求过多(HTTP 429)"},
    {503, 503, Look::Status, nullptr, "服务暂不可用(HTTP 503)"},
};

// A domain setting may carry a port (the local market's "taobao.localhost:8080");
// hosts are compared without one.
std::string DomainName(std::string_view domain) {
    return AsciiLower(domain.substr(0, domain.find(':')));
}

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::string HostOfAddress(std::string_view address) {
    const auto scheme = address.find("://");
    if (scheme == std::string_view::npos) return {};
    std::string_view rest = address.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    if (!rest.empty() && rest.front() == '[') return AsciiLower(rest.substr(0, rest.find(']') + 1));
    return AsciiLower(rest.substr(0, rest.find(':')));
}

AnswerSignatures::AnswerSignatures(const HostSettings& hosts)
    : AnswerSignatures(hosts.taobaoDomain, hosts.tmallDomain) {}

AnswerSignatures::AnswerSignatures(const std::string& taobaoDomain, const std::string& tmallDomain)
    : taobaoDomain_(DomainName(taobaoDomain)), tmallDomain_(DomainName(tmallDomain)) {}

bool AnswerSignatures::IsLoginHost(std::string_view host) const {
    const std::string name = AsciiLower(host);
    if (name.rfind("login.", 0) != 0) return false;
    for (const std::string& domain : {taobaoDomain_, tmallDomain_}) {
        if (domain.empty()) continue;
        if (name == "login." + domain || EndsWith(name, "." + domain)) return true;
    }
    return false;
}

std::optional<std::string> AnswerSignatures::Recognise(RequestKind kind,
                                                       const AnswerFacts& answer) const {
    for (const Signature& row : kSignatures) {
        if (!(row.kinds & KindBit(kind))) continue;
        if (answer.status < row.statusFrom || answer.status > row.statusTo) continue;
        bool match = false;
        switch (row.look) {
            case Look::Status:
                match = true;
                break;
            case Look::Body:
                match = answer.body.find(row.marker) != std::string_view::npos;
                break;
            case Look::Target:
                match = AsciiLower(answer.redirectTarget).find(row.marker) != std::string::npos;
                break;
            case Look::LoginHost:
                match = IsLoginHost(HostOfAddress(answer.redirectTarget));
                break;
        }
        if (match) return std::string(row.reason);
    }
    return std::nullopt;
}

}  // namespace vekt
