#pragma once

#include <QObject>
#include <functional>
#include <optional>

#include "store/SnapshotStore.h"

class QTimer;
class QWidget;

namespace vekt {

class Database;

// Notices snapshots that other writers stored (vekt-harvest, another desk on
// the shared database) or changed: when `window` gets the focus, and every
// `intervalMs` while it is shown, it asks the store for the small signature
// of the snapshot list and calls `refill` only when that differs from the
// one remembered at the last fill. A failure to ask is left to the next
// action that needs the database, which reports it.
class SnapshotListWatch : public QObject {
    Q_OBJECT
public:
    SnapshotListWatch(Database& db, QWidget& window, std::function<void()> refill, int intervalMs,
                      QObject* parent = nullptr);

    // The tree is being filled now: the signature of this moment is the
    // one to compare with. Asked before the list is read, so a change made
    // in between shows as a difference at the next check.
    void Remember();
    // Refills when the list changed since the last Remember; asks nothing
    // while paused.
    void Check();
    // While a long write holds the connection (a snapshot being deleted) the
    // watch asks nothing: the window thread would wait for the write.
    void SetPaused(bool paused) { paused_ = paused; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<SnapshotListSignature> Ask() const;

    Database& db_;
    QWidget& window_;
    std::function<void()> refill_;
    QTimer* timer_;
    std::optional<SnapshotListSignature> remembered_;
    bool paused_ = false;
};

}  // namespace vekt
