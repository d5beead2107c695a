#pragma once

#include <QEvent>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "net/TransportSettings.h"

class QObject;

namespace vekt {

// The event type of the notice the update check posts to the main window; a
// fixed number in Qt's user event range.
inline constexpr int VersionInfoMessage = 0x0692;

class VersionInfoEvent : public QEvent {
public:
    explicit VersionInfoEvent(std::int32_t build)
        : QEvent(static_cast<QEvent::Type>(VersionInfoMessage)), build(build) {}
    // The published version number found; 0 or 1 when none was found.
    const std::int32_t build;
};

// The update check: asks the maker's version service on a thread of its own
// and posts VersionInfoMessage to the notified window with the number found.
// The window owns it and destroys it (or calls Stop) before it goes itself:
// the fetch under way ends at once and its thread is joined, so a notice
// reaches only a window that is still there, and nothing outlives it.
class TCheckUpdate {
public:
    TCheckUpdate(QObject& notifyWindow, std::string softName, std::string versionInfoHost);
    ~TCheckUpdate();
    TCheckUpdate(const TCheckUpdate&) = delete;
    TCheckUpdate& operator=(const TCheckUpdate&) = delete;

    // How the check reaches the version host (CA file, proxy), as the harvest
    // does; set before Start.
    void SetTransport(TransportSettings transport) { transport_ = std::move(transport); }

    // Starts a check and returns at once; never waits for, nor blocks, the
    // window. A check already under way goes on alone: one answer is enough.
    void Start();
    // Ends the fetch under way and waits for its thread; a check stopped so
    // posts nothing. A later Start checks anew.
    void Stop();
    bool Busy() const { return busy_.load(); }

    // How many checks are under way in the process.
    static int Running();

private:
    QObject& notifyWindow_;
    const std::string softName_;
    const std::string versionInfoHost_;
    TransportSettings transport_;
    std::shared_ptr<std::atomic<bool>> abort_;
    std::atomic<bool> busy_{false};
    std::thread thread_;
};

}  // namespace vekt
