#pragma once
// A client of a test's stand-in server that waits as long as a loaded machine may need: the
// library's own five seconds to read or write are often too short when the server checks a book
// beside a dozen other test programs. A test that puts a client's own wait under test sets that
// wait on a plain httplib::Client instead.
#include <chrono>
#include <string>

#include <httplib.h>

namespace kv::test {

inline httplib::Client patientClient(int port, const std::string& host = "127.0.0.1") {
  httplib::Client client(host, port);
  client.set_connection_timeout(std::chrono::seconds(60));
  client.set_read_timeout(std::chrono::minutes(5));
  client.set_write_timeout(std::chrono::minutes(5));
  return client;
}

}  // namespace kv::test
