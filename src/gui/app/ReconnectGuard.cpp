/*
 * Takes a lost database server from the first failed action to recovery or to a question to the
 * user. HandleFailure picks out the lost-server errors and calls StartReconnect, which disables
 * the registered controls and runs the reconnect on a worker thread. The thread's finished signal
 * leads to ReconnectEnded, which enables the controls again or opens the retry box. The worker is
 * handed only the database, the budget, a cancel flag and an error text; windows and state stay
 * with the guard's own thread.
 */
#include "app/ReconnectGuard.h"

#include <QAction>
#include <QApplication>
#include <QThread>
#include <QWidget>

#include "app/DatabaseNote.h"
#include "app/Dialogs.h"
#include "store/Database.h"
#include "store/ReconnectBudget.h"
#include "store/StoreError.h"

namespace vekt {

ReconnectGuard::ReconnectGuard(Database& db, QWidget* mainWindow)
    : QObject(mainWindow),
      db_(db),
      mainWindow_(mainWindow),
      noWait_(std::make_unique<NoReconnectWait>()),
      budget_(ReconnectBudgetSetting()) {
    setObjectName(QStringLiteral("reconnectGuard"));
}

ReconnectGuard::~ReconnectGuard() {
    CancelReconnect();
}

// Disconnecting comes first, so that a thread that finishes during the wait does not call
// ReconnectEnded. state_ and the disabled controls stay as they are, which suits only a window
// that is about to go.
void ReconnectGuard::CancelReconnect() {
    if (!thread_) return;
    disconnect(thread_, nullptr, this, nullptr);
    cancel_->store(true);
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
}

ReconnectGuard* ReconnectGuard::Of(const QWidget* window) {
    // The search starts at the window itself and climbs its parents, looking at direct children
    // only, so it depends on the guard being a child of the main window.
    for (const QObject* o = window; o; o = o->parent())
        if (auto* guard = o->findChild<ReconnectGuard*>(QString(), Qt::FindDirectChildrenOnly))
            return guard;
    return nullptr;
}

QString ReconnectGuard::ReconnectingText() {
    return QStringLiteral("正在重新连接数据库…");
}

QString ReconnectGuard::ReconnectedText() {
    return QStringLiteral("数据库已重新连接");
}

QString ReconnectGuard::GaveUpText() {
    return QStringLiteral("无法连接数据库服务器");
}

void ReconnectGuard::AddWindow(QWidget* window, std::function<void(const QString&)> showStatus,
                               const QList<QWidget*>& controls, const QList<QAction*>& actions) {
    Window entry{window, std::move(showStatus), {}, {}};
    for (QWidget* control : controls)
        if (control) entry.controls.append(control);
    for (QAction* action : actions)
        if (action) entry.actions.append(action);
    windows_.append(std::move(entry));
    if (state_ != State::Reconnecting) return;
    // Opened while the server is away: it waits too.
    DisableControls(windows_.back());
    if (windows_.back().showStatus) windows_.back().showStatus(ReconnectingText());
}

bool ReconnectGuard::HandleFailure(const std::exception& error, QWidget* where, bool background) {
    if (!dynamic_cast<const ServerUnavailable*>(&error)) return false;
    // Under way, or the give-up box is open (a timer's read may come here
    // meanwhile): that one answers for every failure.
    if (state_ == State::Reconnecting || asking_) return true;
    // Returning true without a restart keeps a timer quiet after the user gave up; a failed user
    // action passes this line and tries again.
    if (background && state_ == State::GaveUp) return true;
    if (where) lastFailed_ = where->window();
    StartReconnect();
    return true;
}

void ReconnectGuard::SetState(State state, const QString& status) {
    state_ = state;
    for (const Window& w : windows_)
        if (w.window && w.showStatus) w.showStatus(status);
    emit stateChanged(state);
}

void ReconnectGuard::DisableControls(Window& window) {
    // Only what is enabled now, so that what a window disabled by itself
    // stays disabled afterwards.
    for (const QPointer<QWidget>& control : window.controls) {
        // On a retry the controls are still disabled from the first attempt, so they are skipped
        // here and stay listed once.
        if (!control || control->testAttribute(Qt::WA_Disabled)) continue;
        control->setEnabled(false);
        disabledControls_.append(control);
    }
    for (const QPointer<QAction>& action : window.actions) {
        if (!action || !action->isEnabled()) continue;
        action->setEnabled(false);
        disabledActions_.append(action);
    }
}

void ReconnectGuard::EnableControls() {
    // The exchange empties the list as it is walked, so the next outage starts with an empty one.
    for (const QPointer<QWidget>& control : std::exchange(disabledControls_, {}))
        if (control) control->setEnabled(true);
    for (const QPointer<QAction>& action : std::exchange(disabledActions_, {}))
        if (action) action->setEnabled(true);
}

void ReconnectGuard::StartReconnect() {
    SetState(State::Reconnecting, ReconnectingText());
    for (Window& w : windows_) DisableControls(w);
    // Each attempt gets its own flag and error text, so nothing left from an earlier attempt can
    // cancel it or make it look failed.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    error_ = std::make_shared<std::string>();
    thread_ = QThread::create([db = &db_, cancel = cancel_, error = error_, budget = budget_] {
        try {
            db->ReconnectServer(budget, *cancel);
        } catch (const std::exception& e) {
            *error = e.what();
        }
    });
    connect(thread_, &QThread::finished, this, &ReconnectGuard::ReconnectEnded);
    thread_->start();
}

void ReconnectGuard::ReconnectEnded() {
    // The finished signal is emitted just before the thread really ends, and a QThread must not be
    // deleted while it runs. After the wait the error text can be read without a lock.
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    const std::string error = *error_;
    if (error.empty()) {
        EnableControls();
        SetState(State::Connected, ReconnectedText());
        emit reconnected();
        return;
    }
    SetState(State::GaveUp, GaveUpText());
    // The box lets events through while state_ is already GaveUp, so this flag is what keeps
    // another failed action from starting a second reconnect behind it.
    asking_ = true;
    const bool retry = ui::AskRetry(BoxOwner(), QStringLiteral("数据库连接"),
                                    ServerLostMessage(db_.Path(), error));
    asking_ = false;
    if (retry) {
        StartReconnect();
        return;
    }
    // The next action that needs the database tries again.
    EnableControls();
}

QWidget* ReconnectGuard::BoxOwner() const {
    // An open modal dialog blocks the other windows, so the box has to belong to it to be usable.
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (lastFailed_ && lastFailed_->isVisible()) return lastFailed_;
    return mainWindow_;
}

void ShowStoreError(QWidget* owner, const std::exception& error) {
    if (ReconnectGuard* guard = ReconnectGuard::Of(owner);
        guard && guard->HandleFailure(error, owner))
        return;
    ui::ShowError(owner, QString::fromUtf8(error.what()));
}

}  // namespace vekt
