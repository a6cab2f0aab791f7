#pragma once
// Debug lines that carry customers' data (statements' rendered texts with names, mobiles,
// e-mails and GSTINs, item lines, contact fields) reach the debug console only while the debug
// switch is on: the environment variable KV_DEBUG_DATA set to 1 when the program starts, or a
// test's CapturedLog (what it keeps never reaches a console). Never used for the session key or
// a one-time password.
#include <string_view>

namespace kv::platform {

void customerDataLog(std::string_view line);
bool customerDataLogging();
// Turns the switch on or off; returns the previous value.
bool setCustomerDataLogging(bool on);

}  // namespace kv::platform
