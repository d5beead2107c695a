#include "app/DatabaseNote.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <algorithm>

#include "store/DatabaseAddress.h"
#include "store/ServerProblem.h"

namespace vekt {

namespace {

// The widest the label asks for: a long address must not widen the window.
constexpr int kWidestHint = 520;

// The server's own reason, the password masked, without the address that
// the store's text repeats in front of it.
std::string ServerReason(const std::string& address, const std::string& error) {
    std::string reason = MaskSecrets(error, address);
    const std::string repeated =
        "cannot connect to the database server " + MaskedAddress(address) + ": ";
    if (const auto at = reason.rfind(repeated); at != std::string::npos)
        reason.erase(0, at + repeated.size());
    // libpq breaks its lines and indents them with tabs, for a terminal.
    std::string flowing;
    for (char c : reason) {
        const bool blank = c == '\n' || c == '\t' || c == ' ';
        if (!blank)
            flowing += c;
        else if (!flowing.empty() && flowing.back() != ' ')
            flowing += ' ';
    }
    while (!flowing.empty() && flowing.back() == ' ') flowing.pop_back();
    return flowing;
}

}  // namespace

std::string ServerProblemWords(ServerProblem problem) {
    switch (problem) {
        case ServerProblem::Refused:
            return "服务器拒绝连接（服务器没有运行，或地址、端口不对）";
        case ServerProblem::Closed:
            return "服务器断开了连接（服务器已停止或正在重启）";
        case ServerProblem::Authentication:
            return "用户名或密码被拒绝";
        case ServerProblem::Timeout:
            return "连接超时（网络不通，或被防火墙挡住）";
        case ServerProblem::UnknownHost:
            return "找不到服务器的主机名";
        case ServerProblem::Other:
            return "服务器出错";
    }
    return "服务器出错";
}

QString ServerLostMessage(const std::string& address, const std::string& error) {
    const std::string words = ServerProblemWords(ClassifyServerProblem(error));
    return QString::fromStdString("无法连接数据库服务器 " + MaskedAddress(address) + "：" + words +
                                  "。\n\n详细信息：" + ServerReason(address, error));
}

QString DatabaseNote(const std::string& target) {
    return QStringLiteral("数据库：") + QString::fromStdString(MaskedAddress(target));
}

std::string ServerOpenFailureMessage(const std::string& address, const std::string& error) {
    // The box names the address once, in quotes; the cause in Chinese comes
    // before the server's own words.
    return "无法连接数据库服务器： \"" + MaskedAddress(address) + "\" " +
           ServerProblemWords(ClassifyServerProblem(error)) + "（" + ServerReason(address, error) +
           "）";
}

DatabaseLabel::DatabaseLabel(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("lblDatabase"));
    setContentsMargins(4, 0, 4, 0);
    setTextFormat(Qt::PlainText);
}

void DatabaseLabel::SetNote(const QString& note) {
    note_ = note;
    setToolTip(note);
    updateGeometry();
    ShowFitted();
}

QSize DatabaseLabel::sizeHint() const {
    // The room the whole text needs, with the frame and margins around it
    // and a pixel or two for rounding.
    const int around = width() - contentsRect().width();
    const int full = fontMetrics().horizontalAdvance(note_) + around + 2;
    return {std::min(full, kWidestHint), QLabel::sizeHint().height()};
}

QSize DatabaseLabel::minimumSizeHint() const {
    return {fontMetrics().averageCharWidth() * 12, QLabel::minimumSizeHint().height()};
}

void DatabaseLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    ShowFitted();
}

void DatabaseLabel::ShowFitted() {
    const int room = contentsRect().width();
    setText(fontMetrics().elidedText(note_, Qt::ElideMiddle, std::max(room, 0)));
}

}  // namespace vekt
