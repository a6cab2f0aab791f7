#pragma once
// Reading the argument a route was opened with, as the page factories do: each reader checks only
// the kind of the value and falls back to the route's default when it is absent or of another kind.
#include <optional>

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace kv::app {

// The argument's text; empty when there is none (a uuid to edit, or a new record).
inline QString textArgument(const QVariant& argument) {
  return argument.typeId() == QMetaType::QString ? argument.toString() : QString();
}

// A yes/no argument; `whenAbsent` when there is none or it is not a yes/no value.
inline bool flagArgument(const QVariant& argument, bool whenAbsent) {
  return argument.typeId() == QMetaType::Bool ? argument.toBool() : whenAbsent;
}

// A map argument (empty when there is none).
inline QVariantMap mapArgument(const QVariant& argument) {
  return argument.typeId() == QMetaType::QVariantMap ? argument.toMap() : QVariantMap();
}

inline std::optional<QString> textEntry(const QVariantMap& map, const QString& key) {
  auto it = map.find(key);
  if (it == map.end() || it->typeId() != QMetaType::QString) return std::nullopt;
  return it->toString();
}

inline bool flagEntry(const QVariantMap& map, const QString& key, bool whenAbsent) {
  auto it = map.find(key);
  return it != map.end() ? flagArgument(*it, whenAbsent) : whenAbsent;
}

inline int intEntry(const QVariantMap& map, const QString& key, int whenAbsent) {
  auto it = map.find(key);
  if (it == map.end()) return whenAbsent;
  switch (it->typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return it->toInt();
    default:
      return whenAbsent;
  }
}

}  // namespace kv::app
