#include "net/CheckUpdate.h"

#include <QCoreApplication>
#include <QObject>

#include "net/PageFetcher.h"
#include "net/PublishedBuild.h"

namespace vekt {

namespace {

std::atomic<int> runningChecks{0};

// The published build, or 1 when the service could not tell it.
std::int32_t AskPublishedBuild(const std::string& host, const std::string& softName,
                               const TransportSettings& transport,
                               const std::shared_ptr<const std::atomic<bool>>& abort) {
    try {
        PageFetcher fetcher(60000, false);
        fetcher.SetAbortFlag(abort);
        fetcher.SetTransport(transport);
        return FetchPublishedBuild(fetcher, host, softName);
    } catch (...) {
        return 1;
    }
}

}  // namespace

TCheckUpdate::TCheckUpdate(QObject& notifyWindow, std::string softName, std::string versionInfoHost)
    : notifyWindow_(notifyWindow),
      softName_(std::move(softName)),
      versionInfoHost_(std::move(versionInfoHost)) {}

TCheckUpdate::~TCheckUpdate() {
    Stop();
}

void TCheckUpdate::Start() {
    if (Busy()) return;
    // The thread of the last check has ended; it is joined before the next starts.
    if (thread_.joinable()) thread_.join();
    abort_ = std::make_shared<std::atomic<bool>>(false);
    busy_.store(true);
    ++runningChecks;
    thread_ = std::thread([this, abort = abort_] {
        const std::int32_t build =
            AskPublishedBuild(versionInfoHost_, softName_, transport_, abort);
        // The window is there until Stop has joined this thread.
        if (!abort->load())
            QCoreApplication::postEvent(&notifyWindow_, new VersionInfoEvent(build));
        busy_.store(false);
        --runningChecks;
    });
}

void TCheckUpdate::Stop() {
    if (abort_) abort_->store(true);
    if (thread_.joinable()) thread_.join();
}

int TCheckUpdate::Running() {
    return runningChecks.load();
}

}  // namespace vekt
