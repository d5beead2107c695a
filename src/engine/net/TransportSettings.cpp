#include "net/TransportSettings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "text/AsciiCase.h"
#include "text/ControlChars.h"

namespace vekt {

namespace {

constexpr const char kMask[] = "***";

// The first of the variables that is set and not empty.
std::string FirstSet(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return {};
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && AsciiLower(std::string(text.substr(0, prefix.size()))) ==
                                               AsciiLower(std::string(prefix));
}

// Where the user and password of an address sit: from after "scheme://" (or
// the start) to the last "@" of the authority. Empty when there is none.
struct UserInfo {
    std::size_t begin = 0;
    std::size_t end = 0;  // the "@"
    bool found = false;
};

UserInfo FindUserInfo(std::string_view address) {
    const std::size_t scheme = address.find("://");
    const std::size_t begin = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t authorityEnd = address.find_first_of("/?#", begin);
    const std::string_view authority =
        address.substr(begin, authorityEnd == std::string_view::npos ? std::string_view::npos
                                                                     : authorityEnd - begin);
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return {};
    return {begin, begin + at, true};
}

// The password of a proxy address as written (percent-encoded or not).
std::string_view PasswordOf(std::string_view address) {
    const UserInfo info = FindUserInfo(address);
    if (!info.found) return {};
    const std::string_view user = address.substr(info.begin, info.end - info.begin);
    const std::size_t colon = user.find(':');
    if (colon == std::string_view::npos) return {};
    return user.substr(colon + 1);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

void ReplaceEvery(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

bool HostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

// "host", "host:port" or "[v6]:port", as a proxy address names its server.
bool ProxyHostPort(std::string_view hostPort) {
    std::string_view host = hostPort;
    std::string_view port;
    if (!hostPort.empty() && hostPort.front() == '[') {
        const std::size_t close = hostPort.find(']');
        if (close == std::string_view::npos || close == 1) return false;
        host = {};
        const std::string_view after = hostPort.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            port = after.substr(1);
            if (port.empty()) return false;
        }
    } else {
        const std::size_t colon = hostPort.find(':');
        if (colon != std::string_view::npos) {
            host = hostPort.substr(0, colon);
            port = hostPort.substr(colon + 1);
            if (port.empty()) return false;
        }
        if (host.empty()) return false;
        for (char c : host)
            if (!HostCharacter(c)) return false;
    }
    if (port.size() > 5) return false;
    for (char c : port)
        if (c < '0' || c > '9') return false;
    return port.empty() || std::atoi(std::string(port).c_str()) <= 65535;
}

// Whether VEKT_PROXY is a proxy address Vekt can use.
bool UsableProxy(std::string_view address) {
    if (address.find_first_of(" \t\r\n") != std::string_view::npos) return false;
    std::size_t rest = 0;
    if (StartsWithNoCase(address, "http://"))
        rest = 7;
    else if (StartsWithNoCase(address, "socks5h://"))
        rest = 10;
    else
        return false;
    std::string_view authority = address.substr(rest);
    const std::size_t end = authority.find_first_of("/?#");
    if (end != std::string_view::npos) {
        // A trailing "/" is all an address of a proxy may have after its port.
        if (authority.substr(end) != "/") return false;
        authority = authority.substr(0, end);
    }
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority = authority.substr(at + 1);
    return ProxyHostPort(authority);
}

bool ReadableFile(const std::string& name) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(name, error)) return false;
    std::ifstream file(name, std::ios::binary);
    return file.good();
}

}  // namespace

TransportSettings TransportSettings::FromEnvironment() {
    TransportSettings s;
    s.caBundle = FirstSet({"VEKT_CA_BUNDLE"});
    s.proxy = FirstSet({"VEKT_PROXY"});
    // libcurl's names: the lower-case form first, as curl itself reads them.
    s.httpProxy = FirstSet({"http_proxy", "HTTP_PROXY"});
    s.httpsProxy = FirstSet({"https_proxy", "HTTPS_PROXY"});
    s.allProxy = FirstSet({"all_proxy", "ALL_PROXY"});
    s.noProxy = FirstSet({"no_proxy", "NO_PROXY"});
    return s;
}

std::string TransportSettings::ProxyFor(std::string_view address) const {
    if (!proxy.empty()) return proxy;
    const std::string& own = StartsWithNoCase(address, "https://") ? httpsProxy : httpProxy;
    return own.empty() ? allProxy : own;
}

std::string TransportSettings::NoProxyList() const {
    return proxy.empty() ? noProxy : std::string();
}

std::string TransportSettings::Problem() const {
    if (!proxy.empty() && !UsableProxy(proxy))
        return "VEKT_PROXY 不是代理地址(应为 http://主机:端口 或 socks5h://主机:端口): " +
               EscapeControlChars(MaskProxyPassword(proxy));
    if (!caBundle.empty() && !ReadableFile(caBundle))
        return "VEKT_CA_BUNDLE 指定的证书文件不存在或无法读取: " + EscapeControlChars(caBundle);
    return {};
}

std::string MaskProxyPassword(std::string_view address) {
    const UserInfo info = FindUserInfo(address);
    if (!info.found) return std::string(address);
    const std::string_view user = address.substr(info.begin, info.end - info.begin);
    const std::size_t colon = user.find(':');
    if (colon == std::string_view::npos) return std::string(address);
    return std::string(address.substr(0, info.begin + colon + 1)) + kMask +
           std::string(address.substr(info.end));
}

std::string HideProxyPasswords(std::string text, const TransportSettings& settings) {
    for (const std::string* address :
         {&settings.proxy, &settings.httpProxy, &settings.httpsProxy, &settings.allProxy}) {
        const std::string_view password = PasswordOf(*address);
        if (password.empty()) continue;
        ReplaceEvery(text, *address, MaskProxyPassword(*address));
        ReplaceEvery(text, std::string(password), kMask);
        ReplaceEvery(text, PercentDecoded(password), kMask);
    }
    return text;
}

}  // namespace vekt
