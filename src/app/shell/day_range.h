#pragma once
// The moments a picked day runs through, in local time: from 00:00:00.000 to 23:59:59.999. Every
// date range of a list, day book or report holds both of its bounds.
#include <QDate>
#include <QDateTime>
#include <QTime>

namespace kv::app {

inline QDateTime dayStart(QDate day) { return QDateTime(day, QTime(0, 0)); }
inline QDateTime dayEnd(QDate day) { return QDateTime(day, QTime(23, 59, 59, 999)); }

// Whether `millis` lies within [first, last], both included.
inline bool withinRange(qint64 millis, const QDateTime& first, const QDateTime& last) {
  return millis >= first.toMSecsSinceEpoch() && millis <= last.toMSecsSinceEpoch();
}

}  // namespace kv::app
