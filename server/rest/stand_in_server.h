#pragma once
// The local stand-in of the application's REST server, bound to 127.0.0.1 only. It speaks the
// application's endpoints and answer envelope ({status, message, data}; the payload under
// data.user), signs users in by one-time passwords delivered to an outbox file and the console
// (never in a reply), checks the session key it issued on every business endpoint, makes new
// business databases with the builder, keeps each user's backup and stores the change sets it
// is sent, all in its data folder:
//   users.json                        users, businesses, digests of the session keys
//   outbox.txt                        one line per one-time password sent
//   backups/<user uuid>/RE_ZARIRARO.db the user's backup (the set-up database until the first backup),
//                                     with dated earlier backups beside it (.previous-<time>)
//   merges/<user uuid>/<time>-<n>.json the change sets received in one request; those received
//                                     in pieces as .json.zst (the JSON text, Zstandard); the newest
//                                     20 of a user, within 256 MiB (the newest always), none
//                                     removed before the user's copy holds it
//   copies/<user uuid>/RE_ZARIRARO.db  the server's copy of the user's books: the change sets
//                                     folded, per row the later change winning (server_copy.h)
//   tmp/                              books being checked; nothing stays there after a request
// The folder is its owner's only (0700, made so at start when an earlier version made it wider);
// the kv_server program makes every file 0600 and every folder 0700.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "rest/connection_limits.h"

namespace kv::server {

inline constexpr const char* kDbVersion = "KvLumo-1.3";

struct StandInOptions {
  std::filesystem::path dataFolder;
  // A test setting: every one-time password is this code.
  std::optional<std::string> fixedOtp;
  // Where console lines go; standard output when empty.
  std::function<void(const std::string&)> console;
  // Sees each request's method, path and headers (names in lower case) before it is served.
  std::function<void(const std::string& method, const std::string& path,
                     const std::map<std::string, std::string>& headers)>
      onRequest;
  // The bounds on connections: their heads, bodies, silences and numbers.
  ConnectionLimits connections = {};
  // A test setting: sees each request to an endpoint once its body is read (headers as for
  // onRequest) and may refuse it, as the server refuses, with this status and message in the
  // envelope; nothing of the request is then taken.
  struct Refusal {
    int status = 503;
    std::string message;
  };
  std::function<std::optional<Refusal>(const std::string& method, const std::string& path,
                                       const std::map<std::string, std::string>& headers)>
      refuse;
};

class StandInServer {
 public:
  explicit StandInServer(StandInOptions options);
  ~StandInServer();
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

  // Binds 127.0.0.1 at the port (0: any free port) and serves on a thread of its own.
  // Returns the port, or -1 when it cannot bind.
  int start(int port = 0);
  // Binds and serves on the calling thread until stop() (the kv_server program).
  bool run(int port);
  void stop();

  int port() const { return port_; }
  // The connections open now, and how many were taken in since the start; of those open, how many
  // have an answer waiting for its client to take more of it.
  std::size_t openConnections() const;
  std::uint64_t connectionsTakenIn() const;
  std::size_t answersWaiting() const;
  std::filesystem::path outboxPath() const;
  // The server's copy of the user's books, brought up to date with every change set taken so far.
  std::filesystem::path userCopy(const std::string& userUuid);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
  int port_ = -1;
};

}  // namespace kv::server
