#include "harvest/HostBreaker.h"

#include <QUrl>

namespace vekt {

// The counts are kept by kind, the kinds numbered from 0.
static_assert(static_cast<std::size_t>(RequestKind::Reviews) + 1 == std::size(kAllRequestKinds));

std::string HostBreaker::HostOf(const std::string& address) {
    const QUrl url(QString::fromStdString(address));
    const QString host = url.host().toLower();
    if (host.isEmpty()) return {};
    const int port = url.port();
    return (port < 0 ? host : host + QLatin1Char(':') + QString::number(port)).toStdString();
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
