#include "harvest/ShopAddressInput.h"

#include "text/AsciiCase.h"
#include "text/ControlChars.h"

namespace vekt {

namespace {

constexpr std::string_view kHttp = "http://";
constexpr std::string_view kHttps = "https://";

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool HostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
}

// "host[:port]" of a name with at least one dot, as the marketplace's hosts are.
bool WebHost(std::string_view hostPort) {
    const auto colon = hostPort.find(':');
    const std::string_view host = hostPort.substr(0, colon);
    if (host.empty() || host.find('.') == std::string_view::npos || host.front() == '.' ||
        host.back() == '.')
        return false;
    for (char c : host)
        if (!HostCharacter(c)) return false;
    if (colon == std::string_view::npos) return true;
    const std::string_view port = hostPort.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

ShopAddressInput CheckShopAddress(std::string_view input) {
    const std::string_view text = Trimmed(input);
    ShopAddressInput out;
    if (text.empty()) {
        out.problem = "没有输入网址";
        return out;
    }
    std::string address(text);
    std::size_t schemeSize = kHttp.size();
    if (AsciiLower(address.substr(0, kHttps.size())) == kHttps) {
        schemeSize = kHttps.size();
    } else if (AsciiLower(address.substr(0, kHttp.size())) != kHttp) {
        if (address.find("://") != std::string::npos) {
            out.problem =
                "只能读取以 http:// 或 https:// 开头的网址: " + EscapeControlChars(address);
            return out;
        }
        address = std::string(kHttp) + address;
    }
    const std::string_view rest = std::string_view(address).substr(schemeSize);
    const std::string_view hostPort = rest.substr(0, rest.find_first_of("/?#"));
    if (address.find_first_of(" \t\r\n") != std::string::npos || !WebHost(hostPort)) {
        // The input is shown as typed, its line breaks as "\r\n": the
        // message goes into the run log and RunInfo.Note, one line each.
        out.problem = "输入的不是网址: " + EscapeControlChars(text);
        return out;
    }
    out.address = std::move(address);
    return out;
}

}  // namespace vekt
