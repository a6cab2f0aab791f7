#pragma once
// The outcome of every data-service operation. Services make it first as a success with their
// message and turn it into a failure when they refuse or fail; the message is shown unchanged.
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "db/value.h"

namespace kv::data {

struct NoPayload {};

template <class T = NoPayload>
struct Result {
  bool isSuccess = true;
  std::string message;
  // 0 in general; 1 marks a refusal for a validation reason that a caller tells apart.
  int code = 0;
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
  void fail(std::string text, int failureCode = 0) {
    isSuccess = false;
    message = std::move(text);
    code = failureCode;
  }
};

// Runs body(result) on a result made with the success message; an error escaping the body
// turns the result into a failure carrying the error's text.
template <class T = NoPayload, class Body>
Result<T> runGuarded(std::string successMessage, Body&& body) {
  Result<T> result = Result<T>::success(std::move(successMessage));
  try {
    body(result);
  } catch (const std::exception& e) {
    result.fail(e.what());
  }
  return result;
}

}  // namespace kv::data
