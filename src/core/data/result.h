#pragma once
// The outcome of every data-service operation. Services make it first as a success with their
// message and turn it into a failure when they refuse or fail. A refusal's message is written for
// the user and shown unchanged; a failure whose message is the engine's own text (a database,
// reader or library error escaping the service) is marked `internal`, and screens show a message
// of their own in its place.
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "data/errors.h"
#include "db/value.h"

namespace kv::data {

struct NoPayload {};

template <class T = NoPayload>
struct Result {
  bool isSuccess = true;
  std::string message;
  // 0 in general; 1 marks a refusal for a validation reason that a caller tells apart.
  int code = 0;
  // The message is the engine's text, for the debug log only (never shown to a user).
  bool internal = false;
  Json data = Json::object();
  std::optional<T> dataClass;

  static Result success(std::string message) {
    Result r;
    r.message = std::move(message);
    return r;
  }
  static Result failure(std::string message, int code = 0) {
    Result r;
    r.isSuccess = false;
    r.message = std::move(message);
    r.code = code;
    return r;
  }
  // A failure carrying an engine's text (an error that escaped a service or a worker).
  static Result internalFailure(std::string message) {
    Result r = failure(std::move(message));
    r.internal = true;
    return r;
  }
  void fail(std::string text, int failureCode = 0) {
    isSuccess = false;
    message = std::move(text);
    code = failureCode;
    internal = false;
  }
  // The text a screen may show: the message, or `fallback` when the message is internal.
  std::string shownMessage(std::string fallback) const { return internal ? std::move(fallback) : message; }
};

// Runs body(result) on a result made with the success message; an error escaping the body
// turns the result into a failure carrying the error's text. A DataException's text is meant
// for the user; any other error's text is the engine's and marks the failure internal.
template <class T = NoPayload, class Body>
Result<T> runGuarded(std::string successMessage, Body&& body) {
  Result<T> result = Result<T>::success(std::move(successMessage));
  try {
    body(result);
  } catch (const DataException& e) {
    result.fail(e.what());
  } catch (const std::exception& e) {
    result.fail(e.what());
    result.internal = true;
  }
  return result;
}

}  // namespace kv::data
