#include "harvest/ClampingSpinBox.h"

#include <algorithm>

namespace vekt {

namespace {

// The typed digits, without prefix, suffix and blanks; empty when there are
// other characters.
QString Digits(const QSpinBox& box, const QString& text) {
    QString core = text;
    if (core.startsWith(box.prefix())) core.remove(0, box.prefix().size());
    if (core.endsWith(box.suffix())) core.chop(box.suffix().size());
    core = core.trimmed();
    for (QChar c : core)
        if (!c.isDigit()) return {};
    return core;
}

}  // namespace

QValidator::State ClampingSpinBox::validate(QString& text, int& pos) const {
    const QValidator::State state = QSpinBox::validate(text, pos);
    // A whole number past the range is not finished yet: fixup clamps it.
    if (state == QValidator::Invalid && !Digits(*this, text).isEmpty())
        return QValidator::Intermediate;
    return state;
}

void ClampingSpinBox::fixup(QString& text) const {
    const QString digits = Digits(*this, text);
    if (digits.isEmpty()) {
        QSpinBox::fixup(text);
        return;
    }
    bool ok = false;
    const qlonglong typed = digits.toLongLong(&ok);
    // More digits than a number holds is far past the top.
    const qlonglong value = ok ? std::clamp<qlonglong>(typed, minimum(), maximum()) : maximum();
    text = prefix() + QString::number(value) + suffix();
}

}  // namespace vekt
