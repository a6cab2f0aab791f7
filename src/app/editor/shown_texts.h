#pragma once
// How the editors show stored numbers and failed service calls.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <QString>

#include "db/value.h"

namespace kv::app::editor {

// A stored number as an editable field shows it: every digit it has, no ".0" on whole numbers
// (1.25 gives "1.25", 5 gives "5"); empty when unset.
inline QString fullDecimal(const std::optional<double>& value) {
  if (!value) return {};
  QString text = QString::fromStdString(kv::realText(*value));
  if (text.endsWith(QStringLiteral(".0"))) text.chop(2);
  return text;
}

// Whether a service's failure text is an internal one (a database, record-reader, parser or
// library error escaping the service) rather than a message written for the user. The services
// refuse with their own sentences and raise DataException ("Exception: …") for the user; every
// other error text names a column, a type or the database.
inline bool isInternalFailureText(std::string_view message) {
  if (message.rfind("Exception: ", 0) == 0) return false;
  static constexpr std::array<std::string_view, 16> marks{
      "must be a",  "must be read", "SQL",          "sqlite",      "SQLite",     "database",
      "constraint", "no such",      "[json.",       "json",        "basic_string", "stoi",
      "stod",       "out of range", "bad_alloc",    "Unknown error"};
  for (std::string_view mark : marks)
    if (message.find(mark) != std::string_view::npos) return true;
  return message.empty();
}

// The text a screen shows for a failed service call: the service's own message, or `fallback`
// when it is an internal error (engine, SQLite or parser text never reaches a user).
template <class R>
QString failureMessage(const R& result, const QString& fallback) {
  if (isInternalFailureText(result.message)) return fallback;
  return QString::fromStdString(result.message);
}

}  // namespace kv::app::editor
