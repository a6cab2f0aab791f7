#pragma once
// The errors the data layer raises. A DataException carries a message meant for the user;
// its text form is "Exception: " followed by the message, which is what services put in a
// failed Result.
#include <stdexcept>
#include <string>

namespace kv::data {

class DataException : public std::runtime_error {
 public:
  explicit DataException(const std::string& message) : std::runtime_error("Exception: " + message), message_(message) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// The refusal of an unsound entry: its text is the message the user is shown, as it is.
class Refusal : public DataException {
 public:
  using DataException::DataException;
  const char* what() const noexcept override { return message().c_str(); }
};

// A value of the wrong type met by a strict reader of a record.
class TypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A lookup that found no matching element (an unknown module code or line kind).
class StateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kv::data
