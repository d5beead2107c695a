#pragma once

#include <QDateTime>
#include <QString>

#include "store/DateTime.h"

namespace vekt {

// A date-time of the store as a Qt date-time (local wall-clock time).
inline QDateTime ToQDateTime(DateTime value) {
    DateTimeParts p = DecodeDateTime(value);
    return QDateTime(QDate(p.year, p.month, p.day),
                     QTime(p.hour, p.minute, p.second, p.millisecond));
}

inline DateTime FromQDate(const QDate& date) {
    DateTimeParts p;
    p.year = date.year();
    p.month = date.month();
    p.day = date.day();
    return EncodeDateTime(p);
}

// How the lists and grids show a date-time: "2012-06-26 14:05:09".
inline QString DateTimeText(DateTime value) {
    DateTimeParts p = DecodeDateTime(value);
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                             p.minute, p.second);
}

}  // namespace vekt
