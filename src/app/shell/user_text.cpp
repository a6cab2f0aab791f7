#include "shell/user_text.h"

#include "data/errors.h"
#include "platform/log.h"

namespace kv::app {

void logReplacedText(const QString& shown, std::string_view internal) {
  std::string line = shown.toStdString();
  line += " (";
  line += internal;
  line += ')';
  platform::debugLog(line);
}

QString workerFailure(std::string_view error, const QString& fallback) {
  // The text form of a DataException ("Exception: " and the message); no engine or library
  // message begins so.
  static const std::string userMeant = data::DataException("").what();
  if (error.starts_with(userMeant)) return QString::fromUtf8(error.data(), static_cast<qsizetype>(error.size()));
  logReplacedText(fallback, error);
  return fallback;
}

}  // namespace kv::app
