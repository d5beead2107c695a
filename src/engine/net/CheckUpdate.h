#pragma once

#include <QEvent>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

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
// and posts VersionInfoMessage to NotifyWindow with the number found. Create
// it with new, set it up, Start it; it deletes itself when its work ends and
// never waits for, nor blocks, the window. When the window is gone by then,
// nothing is posted.
class TCheckUpdate {
public:
    TCheckUpdate() = default;
    TCheckUpdate(const TCheckUpdate&) = delete;
    TCheckUpdate& operator=(const TCheckUpdate&) = delete;

    void SetSoftName(std::string name) { softName_ = std::move(name); }
    void SetNotifyWindow(QObject* window) { notifyWindow_ = window; }
    void SetVersionInfoHost(std::string host) { versionInfoHost_ = std::move(host); }
    // How the check reaches the version host (CA file, proxy), as the harvest does.
    void SetTransport(TransportSettings transport) { transport_ = std::move(transport); }

    // Starts the thread; `this` belongs to the thread from here on.
    void Start();

    // For the end of the program: ends the fetch of every check under way at
    // once and waits at most `timeoutMs` for their threads to finish; true
    // when none runs. Checks started later run normally.
    static bool StopAll(int timeoutMs);
    static int Running();

private:
    void Execute(const std::shared_ptr<const std::atomic<bool>>& abort);

    std::string softName_;
    std::string versionInfoHost_;
    TransportSettings transport_;
    QPointer<QObject> notifyWindow_;
};

}  // namespace vekt
