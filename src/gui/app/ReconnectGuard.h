#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QThread;
class QWidget;

namespace vekt {

class Database;
class NoReconnectWait;

// Keeps every window of the program off a shared database server that went
// away. While it lives, no statement of the window thread waits for the
// server: it fails at once (ServerUnavailable), and the window hands the
// failure to this guard, which reconnects on a thread of its own. Meanwhile
// each window's status line says "正在重新连接数据库…" and the controls that
// need the database are disabled; once the server is back they are enabled
// again and the status line says so (the action that failed can simply be
// repeated). When the budget runs out, a box says why in Chinese and offers
// "重试". The windows find it with Of().
class ReconnectGuard : public QObject {
    Q_OBJECT
public:
    enum class State { Connected, Reconnecting, GaveUp };

    // `mainWindow` owns the guard; `db` must outlive it.
    ReconnectGuard(Database& db, QWidget* mainWindow);
    // Cancels a reconnect under way and waits for its thread.
    ~ReconnectGuard() override;
    // The same for a window about to go: the reconnect under way ends
    // without a word (no box, no status line).
    void CancelReconnect();

    // The guard of the windows that `window` belongs to (it or one of its
    // parents owns one); null when there is none (a database file).
    static ReconnectGuard* Of(const QWidget* window);

    // A window that uses the database: where its status line is written, and
    // its controls that need the database.
    void AddWindow(QWidget* window, std::function<void(const QString&)> showStatus,
                   const QList<QWidget*>& controls, const QList<QAction*>& actions = {});

    // A database action of `where` failed with `error`. A lost server starts
    // the reconnect (unless it is under way) and true is returned: nothing
    // more is to be shown. Any other error: false. A `background` read (a
    // timer's) does not start one again after the user closed the give-up box.
    bool HandleFailure(const std::exception& error, QWidget* where = nullptr,
                       bool background = false);

    State CurrentState() const { return state_; }
    // The budget of a reconnect beside the window (ReconnectBudgetSetting()
    // unless set; tests shorten it).
    void SetBudget(std::chrono::milliseconds budget) { budget_ = budget; }

    // The texts of the status lines.
    static QString ReconnectingText();
    static QString ReconnectedText();
    static QString GaveUpText();

signals:
    void stateChanged(vekt::ReconnectGuard::State state);
    // The server is back; the windows may read again.
    void reconnected();

private:
    struct Window {
        QPointer<QWidget> window;
        std::function<void(const QString&)> showStatus;
        QList<QPointer<QWidget>> controls;
        QList<QPointer<QAction>> actions;
    };
    void StartReconnect();
    void ReconnectEnded();
    void SetState(State state, const QString& status);
    void DisableControls(Window& window);
    void EnableControls();
    QWidget* BoxOwner() const;

    Database& db_;
    QPointer<QWidget> mainWindow_;
    std::unique_ptr<NoReconnectWait> noWait_;
    std::chrono::milliseconds budget_;
    State state_ = State::Connected;
    bool asking_ = false;  // the give-up box is open
    QList<Window> windows_;
    // What this guard disabled, enabled again when the reconnect ends.
    QList<QPointer<QWidget>> disabledControls_;
    QList<QPointer<QAction>> disabledActions_;
    QPointer<QWidget> lastFailed_;  // the window whose action found the server gone
    QThread* thread_ = nullptr;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::shared_ptr<std::string> error_;  // the reconnect's failure; empty when it succeeded
};

// The error box of a failed database action of `owner`, unless the server
// was lost: then the reconnect guard of `owner`'s windows takes it.
void ShowStoreError(QWidget* owner, const std::exception& error);

}  // namespace vekt
