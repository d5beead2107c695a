#pragma once

#include <QString>
#include <optional>

class QLineEdit;

namespace vekt {

// Which of a run's two record limits a field holds.
enum class RecordLimitKind { DealRecords, Reviews };

// "成交记录上限" / "评价记录上限".
QString RecordLimitName(RecordLimitKind kind);
// What the field accepts: "成交记录上限须为 0（全部）到 1000000 之间的整数".
QString RecordLimitRule(RecordLimitKind kind);

// Reads a record-limit field as the harvest window and the watch list both
// take it (ParseRecordLimit; full-width digits, as a Chinese input method
// types them, count as digits). A good value is written back into the field
// as a plain number ("" becomes "300"); for a bad one the field keeps its
// text and gets the focus, and `problem` names the limit, the rule and what
// was typed.
std::optional<int> ReadRecordLimit(QLineEdit& field, RecordLimitKind kind, QString& problem);

}  // namespace vekt
