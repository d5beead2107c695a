#include "app/DatabaseNote.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <algorithm>

#include "store/DatabaseAddress.h"

namespace vekt {

namespace {

// The widest the label asks for: a long address must not widen the window.
constexpr int kWidestHint = 520;

}  // namespace

QString DatabaseNote(const std::string& target) {
    return QStringLiteral("数据库：") + QString::fromStdString(MaskedAddress(target));
}

std::string ServerOpenFailureMessage(const std::string& address, const std::string& error) {
    const std::string masked = MaskedAddress(address);
    std::string reason = MaskSecrets(error, address);
    // The store's text repeats the address in front of the server's reason;
    // the box names it once, in quotes.
    const std::string repeated = "cannot connect to the database server " + masked + ": ";
    if (reason.rfind(repeated, 0) == 0) reason.erase(0, repeated.size());
    return "无法连接数据库服务器： \"" + masked + "\" " + reason;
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
