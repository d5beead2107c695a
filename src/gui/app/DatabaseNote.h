#pragma once

#include <QLabel>
#include <QString>
#include <string>

namespace vekt {

enum class ServerProblem;

// How the window names the database in use: the file's path, or the shared
// server's address with its password masked ("数据库：postgresql://vekt@db:5432/vekt").
// The text never holds a password.
QString DatabaseNote(const std::string& target);

// The message box text when the shared database cannot be opened:
// "无法连接数据库服务器： " + the masked address in double quotes + blank +
// the cause in Chinese + the server's reason in brackets (with any password
// in it masked).
std::string ServerOpenFailureMessage(const std::string& address, const std::string& error);

// The cause of a server problem in the window's words.
std::string ServerProblemWords(ServerProblem problem);

// The box after a reconnect gave up: "无法连接数据库服务器 " + the masked
// address + "：" + the cause in Chinese, then the server's own reason (masked)
// as the details. libpq's English never stands alone.
QString ServerLostMessage(const std::string& address, const std::string& error);

// A status bar label that shows the database in use. A text too long for
// its room is cut in the middle (both the scheme and the database name stay
// readable); the whole text is its tooltip.
class DatabaseLabel : public QLabel {
public:
    explicit DatabaseLabel(QWidget* parent = nullptr);

    void SetNote(const QString& note);
    const QString& Note() const { return note_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowFitted();

    QString note_;
};

}  // namespace vekt
