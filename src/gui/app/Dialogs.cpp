#include "app/Dialogs.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <deque>
#include <optional>

#include "app/SaveFolder.h"

namespace vekt::ui {

namespace {

struct Seam {
    std::deque<QMessageBox::StandardButton> answers;
    std::deque<QString> fileNames;
    bool autoAnswer = false;
    std::function<void(const QUrl&)> urlOpener;
    ShownBox last;
    int shown = 0;
    QString lastSaveFolder;  // the folder of the name a save dialog gave last
};

Seam& seam() {
    static Seam s;
    return s;
}

void Record(const QString& caption, const QString& text, QMessageBox::Icon icon,
            QMessageBox::StandardButtons buttons) {
    seam().last = ShownBox{caption, text, icon, buttons};
    ++seam().shown;
}

std::optional<QMessageBox::StandardButton> QueuedAnswer(QMessageBox::StandardButton fallback) {
    if (!seam().answers.empty()) {
        auto answer = seam().answers.front();
        seam().answers.pop_front();
        return answer;
    }
    if (seam().autoAnswer) return fallback;
    return std::nullopt;
}

}  // namespace

QMessageBox::StandardButton Ask(QWidget* owner, const QString& caption, const QString& text,
                                QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton) {
    Record(caption, text, icon, buttons);
    QMessageBox::StandardButton fallback =
        defaultButton != QMessageBox::NoButton ? defaultButton : QMessageBox::Ok;
    if (auto answer = QueuedAnswer(fallback)) return *answer;
    QMessageBox box(icon, caption, text, buttons, owner);
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool AskRetry(QWidget* owner, const QString& caption, const QString& text) {
    constexpr QMessageBox::StandardButtons kButtons = QMessageBox::Retry | QMessageBox::Close;
    Record(caption, text, QMessageBox::Warning, kButtons);
    if (auto answer = QueuedAnswer(QMessageBox::Retry)) return *answer == QMessageBox::Retry;
    QMessageBox box(QMessageBox::Warning, caption, text, kButtons, owner);
    // Named here: the buttons' own words follow the Qt translation installed,
    // which may be none.
    box.button(QMessageBox::Retry)->setText(QStringLiteral("重试"));
    box.button(QMessageBox::Close)->setText(QStringLiteral("关闭"));
    box.setDefaultButton(QMessageBox::Retry);
    return box.exec() == QMessageBox::Retry;
}

void Tell(QWidget* owner, const QString& caption, const QString& text, QMessageBox::Icon icon) {
    Ask(owner, caption, text, icon, QMessageBox::Ok, QMessageBox::Ok);
}

void ShowInfo(QWidget* owner, const QString& text) {
    Tell(owner, QStringLiteral("提示"), text, QMessageBox::Information);
}

void ShowError(QWidget* owner, const QString& text) {
    Tell(owner, QStringLiteral("错误"), text, QMessageBox::Critical);
}

QString AskSaveFileName(QWidget* owner, const QString& suggested) {
    if (!seam().fileNames.empty()) {
        QString name = seam().fileNames.front();
        seam().fileNames.pop_front();
        return name;
    }
    if (seam().autoAnswer) return QString();
    // Always a full path: a bare name would start the dialog in whatever
    // folder it visited last, checked or not.
    const QString start = SaveDialogStart(suggested, seam().lastSaveFolder, QDir::homePath());
    QString name = QFileDialog::getSaveFileName(owner, QString(), start, QString(), nullptr,
                                                QFileDialog::DontConfirmOverwrite);
    if (!name.isEmpty()) seam().lastSaveFolder = QFileInfo(name).absolutePath();
    return name;
}

bool OpenWebAddress(const QString& address) {
    QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    if (seam().urlOpener)
        seam().urlOpener(url);
    else
        QDesktopServices::openUrl(url);
    return true;
}

void SetUrlOpener(std::function<void(const QUrl&)> opener) {
    seam().urlOpener = std::move(opener);
}

void SetNextAnswer(QMessageBox::StandardButton answer) {
    seam().answers.push_back(answer);
}
void SetNextFileName(const QString& name) {
    seam().fileNames.push_back(name);
}
void SetAutoAnswer(bool on) {
    seam().autoAnswer = on;
}
const ShownBox& LastShown() {
    return seam().last;
}
int ShownCount() {
    return seam().shown;
}
void ResetShown() {
    seam().last = ShownBox{};
    seam().shown = 0;
    seam().answers.clear();
    seam().fileNames.clear();
}

}  // namespace vekt::ui
