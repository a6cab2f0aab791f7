#pragma once
// What a user reads when something fails is the system's own words. A text that is the
// engine's (a database, reader or library message, the error a background job raised) goes to
// the debug log, and the screen shows a message of its own in its place.
#include <string>
#include <string_view>

#include <QString>

#include "data/result.h"

namespace kv::app {

// Writes an engine's text that a screen replaced by `shown` to the debug log.
void logReplacedText(const QString& shown, std::string_view internal);

// The message a screen shows for a failed service call: the service's message when it is written
// for the user (a refusal), or `fallback` when it is the engine's own text.
template <class T>
QString shownError(const data::Result<T>& result, const QString& fallback) {
  if (!result.internal) return QString::fromStdString(result.message);
  logReplacedText(fallback, result.message);
  return fallback;
}

// The message a screen shows for a job of the database worker that failed (given the text of the
// exception the job raised): the text of a DataException, which is written for the user
// ("Exception: " and its message), or else `fallback`, the job's text going to the debug log.
QString workerFailure(std::string_view error, const QString& fallback);

}  // namespace kv::app
