#pragma once
// How the editors show stored numbers and failed service calls.
#include <optional>
#include <string>

#include <QString>

#include "db/value.h"
#include "platform/log.h"
#include "shell/user_text.h"

namespace kv::app::editor {

// A stored number as an editable field shows it: every digit it has, no ".0" on whole numbers
// (1.25 gives "1.25", 5 gives "5"); empty when unset.
inline QString fullDecimal(const std::optional<double>& value) {
  if (!value) return {};
  QString text = QString::fromStdString(kv::realText(*value));
  if (text.endsWith(QStringLiteral(".0"))) text.chop(2);
  return text;
}

// The text a screen shows for a failed service call: the service's own message, or `fallback`
// when the message is the engine's (engine, SQLite or parser text never reaches a user; it goes
// to the debug log).
template <class R>
QString failureMessage(const R& result, const QString& fallback) {
  return shownError(result, fallback);
}

}  // namespace kv::app::editor
