#include "harvest/RecordLimitInput.h"

#include <QLineEdit>

#include "harvest/RunLimits.h"

namespace vekt {

QString RecordLimitName(RecordLimitKind kind) {
    return kind == RecordLimitKind::DealRecords ? QStringLiteral("成交记录上限")
                                                : QStringLiteral("评价记录上限");
}

QString RecordLimitRule(RecordLimitKind kind) {
    return QStringLiteral("%1须为 0（全部）到 %2 之间的整数")
        .arg(RecordLimitName(kind))
        .arg(kMaxRecordLimit);
}

std::optional<int> ReadRecordLimit(QLineEdit& field, RecordLimitKind kind, QString& problem) {
    const QString typed = field.text();
    const std::optional<int> value =
        ParseRecordLimit(typed.normalized(QString::NormalizationForm_KC).toStdString());
    if (!value) {
        problem = RecordLimitRule(kind) +
                  QStringLiteral("（输入的是“%1”）").arg(typed.trimmed().left(40));
        field.setFocus();
        field.selectAll();
        return std::nullopt;
    }
    field.setText(QString::number(*value));
    return value;
}

}  // namespace vekt
