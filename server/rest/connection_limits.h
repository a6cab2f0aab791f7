#pragma once
// The bounds the stand-in server keeps on its connections (see GuardedHttpServer).
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kv::server {

struct ConnectionLimits {
  std::chrono::milliseconds head{10'000};     // a request's whole head, from its first byte
  std::size_t headBytes = 64 * 1024;          // a request's whole head
  std::chrono::milliseconds idle{5'000};      // an open connection waiting for its next request
  std::chrono::milliseconds silence{30'000};  // nothing moves while a body is read or an answer sent
  // A body's first seconds; after them it must have come at least at the least pace from its
  // start, or its connection ends (the slowest link a client gets through moves 20,000 a second).
  std::chrono::milliseconds bodyAllowance{5'000};
  std::int64_t slowestBodyBytesPerSecond = 16 * 1024;
  std::size_t perAddress = 64;
  std::size_t inAll = 512;
  std::size_t requestsPerConnection = 100;
  // A request answered before its body was read (refused on its head): a body of at most so many
  // bytes still coming within so long is read and dropped, so that the client reads its answer;
  // otherwise the connection ends at once.
  std::uint64_t droppedBody = std::uint64_t{8} << 20;
  std::chrono::milliseconds droppedBodyTime{10'000};
};

}  // namespace kv::server
