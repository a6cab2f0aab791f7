#pragma once
// An HTTP server (cpp-httplib's, whose routing and handlers it keeps) that survives its clients.
// Each connection is served on a thread of its own, so a slow or silent client holds only its
// own; connections are bounded per address and in all, and when a bound is met a connection goes
// to make room: the one that has waited longest for a request of its own (idle, or still sending
// its head), else one whose body comes for a request that holds no slot (without a key the server
// issued), else the one whose body comes slowest or whose answer its client takes slowest; only
// connections whose request is in and whose answer is being made, or taken as it comes, are never
// sent away. A request's head must come whole within a time from its first byte and within a
// size; its body must keep a least pace from its start after a first allowance; a body, or an
// answer, that stops moving for a while ends its connection.
#include <httplib.h>

#include "rest/connection_limits.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>

namespace kv::server {

class GuardedHttpServer : public httplib::Server {
 public:
  explicit GuardedHttpServer(ConnectionLimits limits = {});
  ~GuardedHttpServer() override;

  // Binds as httplib::Server does (port 0: any free one; -1 when it cannot), with room for a burst
  // of connections waiting to be taken in (the kernel's most, not five).
  int bindTo(const std::string& host, int port);

  // Ends every connection now (a handler at work finishes, its answer goes nowhere) and refuses
  // new ones; then stop() ends the listening.
  void closeConnections();

  // The connections open now, and how many were taken in since the start (for the console and
  // tests).
  std::size_t openConnections() const;
  std::uint64_t connectionsTakenIn() const;
  // Of the connections open, how many have an answer waiting for its client to take more of it.
  std::size_t answersWaiting() const;

  // Called from a handler (or the routing before it): the connection ends once the answer to this
  // request is sent (its body, say, was not read).
  static void endAfterThisAnswer();

  // Whether a request whose head is in keeps its slot while its body comes (asked once per
  // request, on its connection's thread); without it no body holds one.
  void setBodyHoldsSlot(std::function<bool(const httplib::Request&)> holds);

 private:
  struct Connection;
  class Stream;
  class Threads;

  bool process_and_close_socket(socket_t sock) override;
  // Takes a new connection in, making room by ending the one waiting longest for a request of
  // its own when a bound is met; false when there is no room.
  bool admit(Connection& connection);
  void leave(Connection& connection);

  ConnectionLimits limits_;
  mutable std::mutex mutex_;
  std::list<Connection*> connections_;  // oldest first
  bool closing_ = false;
  std::uint64_t takenIn_ = 0;
  std::function<bool(const httplib::Request&)> bodyHoldsSlot_;
};

}  // namespace kv::server
