#pragma once

#include <QMessageBox>
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace vekt::ui {

// Every modal box and file dialog of the program goes through here, so that
// tests can answer them instead of a user: a test queues answers with
// SetNextAnswer / SetNextFileName, and reads what would have been shown
// with LastShown(). With nothing queued, the real dialog is shown.

struct ShownBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::NoButton;
};

// A message box with the given caption, icon and buttons; returns the button pressed.
QMessageBox::StandardButton Ask(QWidget* owner, const QString& caption, const QString& text,
                                QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// A warning box with the buttons "重试" (the default) and "关闭"; true when
// "重试" was pressed. Answered in tests with QMessageBox::Retry or Close.
bool AskRetry(QWidget* owner, const QString& caption, const QString& text);

// A plain box with one OK button.
void Tell(QWidget* owner, const QString& caption, const QString& text,
          QMessageBox::Icon icon = QMessageBox::Information);

// The information box: caption "提示", information icon, one OK button.
void ShowInfo(QWidget* owner, const QString& text);

// The standard error box of an action that failed: the error's own message.
void ShowError(QWidget* owner, const QString& text);

// A save dialog with no filter, no default extension and no overwrite
// prompt, offering `suggested` as the name. Empty when cancelled. It starts
// in the suggested name's folder (or, for a bare name, the folder chosen
// last) only while that is a normal writable folder; else in the home folder.
QString AskSaveFileName(QWidget* owner, const QString& suggested);

// Opens a web address in the default browser. Only http and https
// addresses are opened (blanks at both ends are trimmed first); anything
// else is ignored. Returns whether the address was handed on. Nothing is
// reported when the browser cannot open it.
bool OpenWebAddress(const QString& address);

// Test seam.
// Replaces the browser for OpenWebAddress (null restores the browser).
void SetUrlOpener(std::function<void(const QUrl&)> opener);
void SetNextAnswer(QMessageBox::StandardButton answer);
void SetNextFileName(const QString& name);  // an empty name answers "cancelled"
// When set, a box with nothing queued answers its default button (or OK)
// instead of showing: for headless tests that must never block.
void SetAutoAnswer(bool on);
const ShownBox& LastShown();
int ShownCount();
void ResetShown();

}  // namespace vekt::ui
