#include "harvest/HostBreaker.h"

#include <QUrl>
#include <cctype>
#include <string_view>
#include <unordered_map>

namespace vekt {

// The counts are kept by kind, the kinds numbered from 0.
static_assert(static_cast<std::size_t>(RequestKind::Reviews) + 1 == std::size(kAllRequestKinds));

namespace {

// The scheme and authority of an http(s) address ("http://host:port"), when
// what follows them (path, query) holds only characters that are valid
// there as they stand: the host that the address names then depends on this
// part alone. Empty otherwise.
std::string_view PlainAuthority(std::string_view address) {
    std::size_t start;
    if (address.starts_with("http://"))
        start = 7;
    else if (address.starts_with("https://"))
        start = 8;
    else
        return {};
    const std::size_t end = address.find_first_of("/?#", start);
    if (end == std::string_view::npos) return address;
    for (std::size_t i = end; i < address.size(); ++i) {
        const char c = address[i];
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::string_view("-._~!$&'()*+,;=:@/?").find(c) != std::string_view::npos;
        if (plain) continue;
        const auto hex = [&](std::size_t at) {
            return at < address.size() && std::isxdigit(static_cast<unsigned char>(address[at]));
        };
        if (c == '%' && hex(i + 1) && hex(i + 2)) {
            i += 2;
            continue;
        }
        return {};
    }
    return address.substr(0, end);
}

std::string ParsedHostOf(const std::string& address) {
    const QUrl url(QString::fromStdString(address));
    const QString host = url.host().toLower();
    if (host.isEmpty()) return {};
    const int port = url.port();
    return (port < 0 ? host : host + QLatin1Char(':') + QString::number(port)).toStdString();
}

}  // namespace

std::string HostBreaker::HostOf(const std::string& address) {
    // A run asks this before every request, of a few hosts only: each
    // thread keeps what parsing the address found for its scheme and
    // authority, for addresses whose host depends on nothing else.
    constexpr std::size_t kRemembered = 64;
    thread_local std::unordered_map<std::string, std::string> hosts;
    const std::string_view authority = PlainAuthority(address);
    if (authority.empty()) return ParsedHostOf(address);
    const std::string key(authority);
    if (const auto found = hosts.find(key); found != hosts.end()) return found->second;
    if (hosts.size() >= kRemembered) hosts.clear();
    return hosts.emplace(key, ParsedHostOf(address)).first->second;
}

std::shared_ptr<const std::atomic<bool>> HostBreaker::CutFlag(const std::string& host) {
    std::lock_guard lock(mutex_);
    return hosts_[host].cut;
}

bool HostBreaker::IsCut(const std::string& host) const {
    std::lock_guard lock(mutex_);
    const auto it = hosts_.find(host);
    return it != hosts_.end() && it->second.cut->load();
}

bool HostBreaker::AddTimeout(const std::string& host, RequestKind kind) {
    std::lock_guard lock(mutex_);
    HostCount& count = hosts_[host];
    if (count.cut->load()) return false;
    ++count.timeouts[static_cast<std::size_t>(kind)];
    int inRow = 0;
    for (const int timeouts : count.timeouts) inRow += timeouts;
    if (inRow < kTimeoutsInRow) return false;
    count.cut->store(true);
    cutHosts_.push_back(host);
    return true;
}

void HostBreaker::AddAnswer(const std::string& host, RequestKind kind) {
    std::lock_guard lock(mutex_);
    // A cut host stays cut for the rest of the run: answers from fetches
    // that were under way before the trip do not reopen it.
    if (const auto it = hosts_.find(host); it != hosts_.end() && !it->second.cut->load())
        it->second.timeouts[static_cast<std::size_t>(kind)] = 0;
}

std::vector<std::string> HostBreaker::CutHosts() const {
    std::lock_guard lock(mutex_);
    return cutHosts_;
}

std::string HostCutText(const std::string& host) {
    return "主机 " + host + " 连续" + std::to_string(HostBreaker::kTimeoutsInRow) +
           "次超时，本次不再请求";
}

}  // namespace vekt
