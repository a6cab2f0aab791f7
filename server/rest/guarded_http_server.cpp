#include "rest/guarded_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <thread>

namespace kv::server {

namespace {

using Clock = std::chrono::steady_clock;

// Set by endAfterThisAnswer for the request the thread serves.
thread_local bool endAfterAnswer = false;

// The address and port of either end of a socket, as text.
void endOf(socket_t sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage at{};
  socklen_t length = sizeof at;
  const int rc = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&at), &length)
                      : ::getsockname(sock, reinterpret_cast<sockaddr*>(&at), &length);
  ip.clear();
  port = 0;
  if (rc != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (at.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&at);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (at.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&at);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  ip = text;
}

}  // namespace

struct GuardedHttpServer::Connection {
  socket_t socket = -1;
  std::string address;
  // Waiting for a request, receiving its head (neither holds a request the server took),
  // receiving its body, or busy with one; since when.
  enum class State { waiting, head, body, busy } state = State::waiting;
  Clock::time_point since = Clock::now();
  // While its body comes: how long it is, whether the request holds its slot for it (it carries a
  // key the server issued), and how much of it came (counted by the connection's stream).
  std::uint64_t bodyLength = 0;
  bool holdsSlot = false;
  std::atomic<std::uint64_t> bodyReceived{0};
  // While its answer goes: how much of it the client took, how long the server has waited on the
  // client to take more (the waits before this one), and since when it waits now (none when it
  // does not). Counted by the connection's stream.
  std::atomic<std::uint64_t> answerSent{0};
  std::atomic<std::int64_t> answerWaitedNanos{0};
  std::atomic<std::int64_t> answerWaitingSince{0};  // Clock's count; 0 when not waiting
  // Whether its body is still coming (else the server works on the request).
  bool readingBody() const { return state == State::body && bodyReceived.load() < bodyLength; }
  // Whether its answer waits for the client to take more of it.
  bool answerWaiting() const { return answerWaitingSince.load() != 0; }
  // Its body's pace so far, in bytes a second; for an answer that waits, the pace at which the
  // client took it in the time the server waited on it.
  double pace(Clock::time_point now) const {
    if (answerWaiting()) {
      const auto waited = answerWaitedNanos.load() + (now.time_since_epoch().count() - answerWaitingSince.load());
      return static_cast<double>(answerSent.load()) / std::max(static_cast<double>(waited) / 1e9, 0.001);
    }
    const double seconds = std::chrono::duration<double>(now - since).count();
    return static_cast<double>(bodyReceived.load()) / std::max(seconds, 0.001);
  }
};

// The connection's socket as cpp-httplib reads and writes it, every wait bounded by where the
// exchange stands: a request's head by its deadline and size, a body by its pace and by silence,
// an answer by silence.
class GuardedHttpServer::Stream : public httplib::Stream {
 public:
  Stream(socket_t sock, const ConnectionLimits& limits, Connection& connection)
      : sock_(sock), limits_(limits), bodyReceived_(connection.bodyReceived), connection_(connection) {}

  // Whether a request begins (its first byte came, or is read already) within the idle time.
  bool awaitRequest() {
    phase_ = Phase::waiting;
    return at_ < end_ || wait(POLLIN, Clock::now() + limits_.idle);
  }
  void beginHead() {
    phase_ = Phase::head;
    headBytes_ = 0;
    bodyLeft_ = 0;
    connection_.answerSent = 0;
    connection_.answerWaitedNanos = 0;
    deadline_ = Clock::now() + limits_.head;
  }
  void beginBody(std::uint64_t length) {
    phase_ = Phase::body;
    bodyLeft_ = length;
    bodyRead_ = 0;
    bodyReceived_ = 0;
    droppedUntil_ = Clock::time_point::max();
    // After the first allowance the body must keep the least pace from its start: each byte is due
    // by the allowance and the time the least pace takes to bring the bytes before it.
    deadline_ = Clock::now() + limits_.bodyAllowance;
  }

  bool is_readable() const override { return at_ < end_ || wait(POLLIN, readUntil()); }
  // A write that cannot go at once waits for the client to take more of the answer: how long it
  // waits is counted, so that the connection may be sent away to make room while it does.
  bool is_writable() const override {
    pollfd now{sock_, POLLOUT, 0};
    if (::poll(&now, 1, 0) > 0) return true;
    const auto from = Clock::now();
    connection_.answerWaitingSince = from.time_since_epoch().count();
    const bool ready = wait(POLLOUT, from + limits_.silence);
    connection_.answerWaitedNanos += (Clock::now() - from).count();
    connection_.answerWaitingSince = 0;
    return ready;
  }

  ssize_t read(char* ptr, size_t size) override {
    if (at_ == end_) {
      if (!wait(POLLIN, readUntil())) return -1;
      const ssize_t n = ::recv(sock_, buffer_, sizeof buffer_, 0);
      if (n <= 0) return n;
      at_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    const std::size_t n = std::min(size, end_ - at_);
    std::memcpy(ptr, buffer_ + at_, n);
    at_ += n;
    if (phase_ == Phase::head && (headBytes_ += n) > limits_.headBytes) return -1;
    if (phase_ == Phase::body) {
      bodyLeft_ -= std::min<std::uint64_t>(bodyLeft_, n);
      bodyRead_ += n;
      bodyReceived_ = bodyRead_;
    }
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    const ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    if (n > 0) connection_.answerSent += static_cast<std::uint64_t>(n);
    return n;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { endOf(sock_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { endOf(sock_, false, ip, port); }
  socket_t socket() const override { return sock_; }

  // Whether the last request's body was read whole (an answer may come before it is).
  bool bodyRead() const { return bodyLeft_ == 0; }
  // Reads the rest of the last request's body and drops it, when it is no more than `most` and
  // comes within `within`; whether all of it came.
  bool dropBody(std::uint64_t most, std::chrono::milliseconds within) {
    if (bodyLeft_ > most) return false;
    droppedUntil_ = Clock::now() + within;
    char scratch[4096];
    while (bodyLeft_ > 0)
      if (read(scratch, static_cast<size_t>(std::min<std::uint64_t>(bodyLeft_, sizeof scratch))) <= 0) return false;
    return true;
  }

 private:
  enum class Phase { waiting, head, body };

  Clock::time_point readUntil() const {
    const auto silent = Clock::now() + limits_.silence;
    switch (phase_) {
      case Phase::head: return deadline_;
      case Phase::body: {
        // The next byte is due when the least pace from the start would have brought it.
        const auto pace = static_cast<std::uint64_t>(std::max<std::int64_t>(limits_.slowestBodyBytesPerSecond, 1));
        const auto due = deadline_ + std::chrono::milliseconds(bodyRead_ * 1000 / pace);
        return std::min({due, silent, droppedUntil_});
      }
      default: return silent;
    }
  }
  // Waits for the socket to be ready (or closed) until the moment; false when it passed first.
  bool wait(short events, Clock::time_point until) const {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left < 0) return false;
      pollfd p{sock_, events, 0};
      const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
      if (rc > 0) return true;
      if (rc < 0 && errno != EINTR) return false;
    }
  }

  socket_t sock_;
  const ConnectionLimits& limits_;
  Phase phase_ = Phase::waiting;
  Clock::time_point deadline_;
  std::size_t headBytes_ = 0;
  std::uint64_t bodyLeft_ = 0;
  std::uint64_t bodyRead_ = 0;
  std::atomic<std::uint64_t>& bodyReceived_;
  Connection& connection_;
  Clock::time_point droppedUntil_ = Clock::time_point::max();
  char buffer_[4096];
  std::size_t at_ = 0;
  std::size_t end_ = 0;
};

// A thread for each connection as it comes (an idle one when there is, else a new one), up to a
// most; threads left idle for a while end.
class GuardedHttpServer::Threads : public httplib::TaskQueue {
 public:
  explicit Threads(std::size_t most) : most_(most) {}

  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(fn));
    if (idle_ >= jobs_.size()) {
      wake_.notify_one();
    } else if (threads_ < most_) {
      ++threads_;
      std::thread([this] { work(); }).detach();
    }
  }
  void shutdown() override {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    ended_.wait(lock, [this] { return threads_ == 0; });
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      const bool job = wake_.wait_for(lock, std::chrono::seconds(30), [this] { return !jobs_.empty() || stopping_; });
      --idle_;
      if (jobs_.empty()) {
        if (stopping_ || !job) break;
        continue;
      }
      std::function<void()> fn = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
    --threads_;
    ended_.notify_all();
  }

  const std::size_t most_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

GuardedHttpServer::GuardedHttpServer(ConnectionLimits limits) : limits_(limits) {
  // Connections beyond the bounds are answered at once on the few threads above them.
  new_task_queue = [this] { return new Threads(limits_.inAll + 16); };
  set_keep_alive_max_count(limits_.requestsPerConnection);
}

GuardedHttpServer::~GuardedHttpServer() = default;

int GuardedHttpServer::bindTo(const std::string& host, int port) {
  const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
  if (bound > 0) ::listen(svr_sock_, SOMAXCONN);
  return bound;
}

bool GuardedHttpServer::admit(Connection& connection) {
  std::lock_guard lock(mutex_);
  if (closing_) return false;
  // Makes room among the connections (of this address, or of any): the one that has waited
  // longest for a request of its own goes; else one whose body comes for a request without a key
  // the server issued (the longest coming first); else the one whose body comes slowest, or whose
  // answer its client takes slowest while the server waits on it. False when every one is busy with
  // a request whose body is in and whose answer is being made or taken at once.
  const auto makeRoom = [this](const std::string* address) {
    const auto now = Clock::now();
    auto chosen = connections_.end();
    int chosenRank = 0;  // 3: waiting, 2: a body without a key, 1: a body with one, or an answer that waits
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      const Connection& c = **it;
      if (address && c.address != *address) continue;
      int rank = 0;
      if (c.state == Connection::State::waiting || c.state == Connection::State::head)
        rank = 3;
      else if (c.readingBody())
        rank = c.holdsSlot ? 1 : 2;
      else if (c.answerWaiting())
        rank = 1;
      if (rank == 0 || rank < chosenRank) continue;
      const Connection& best = chosen == connections_.end() ? c : **chosen;
      const bool better = rank > chosenRank || (rank == 1 ? c.pace(now) < best.pace(now) : c.since < best.since);
      if (better) {
        chosen = it;
        chosenRank = rank;
      }
    }
    if (chosen == connections_.end()) return false;
    ::shutdown((*chosen)->socket, SHUT_RDWR);
    connections_.erase(chosen);
    return true;
  };
  const auto fromAddress = static_cast<std::size_t>(std::count_if(
      connections_.begin(), connections_.end(), [&](const Connection* c) { return c->address == connection.address; }));
  if (fromAddress >= limits_.perAddress && !makeRoom(&connection.address)) return false;
  if (connections_.size() >= limits_.inAll && !makeRoom(nullptr)) return false;
  connections_.push_back(&connection);
  ++takenIn_;
  return true;
}

void GuardedHttpServer::leave(Connection& connection) {
  std::lock_guard lock(mutex_);
  connections_.remove(&connection);
}

void GuardedHttpServer::closeConnections() {
  std::lock_guard lock(mutex_);
  closing_ = true;
  for (Connection* c : connections_) ::shutdown(c->socket, SHUT_RDWR);
  connections_.clear();
}

void GuardedHttpServer::endAfterThisAnswer() { endAfterAnswer = true; }

void GuardedHttpServer::setBodyHoldsSlot(std::function<bool(const httplib::Request&)> holds) {
  bodyHoldsSlot_ = std::move(holds);
}

std::size_t GuardedHttpServer::openConnections() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

std::size_t GuardedHttpServer::answersWaiting() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(connections_.begin(), connections_.end(), [](const Connection* c) { return c->answerWaiting(); }));
}

std::uint64_t GuardedHttpServer::connectionsTakenIn() const {
  std::lock_guard lock(mutex_);
  return takenIn_;
}

bool GuardedHttpServer::process_and_close_socket(socket_t sock) {
  const int one = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  Connection connection;
  connection.socket = sock;
  int port = 0;
  endOf(sock, true, connection.address, port);
  const auto become = [&](Connection::State state) {
    std::lock_guard lock(mutex_);
    connection.state = state;
    connection.since = Clock::now();
  };

  bool served = false;
  if (admit(connection)) {
    Stream stream(sock, limits_, connection);
    for (std::size_t count = 0; count < limits_.requestsPerConnection; ++count) {
      become(Connection::State::waiting);
      if (!stream.awaitRequest()) break;
      become(Connection::State::head);
      stream.beginHead();
      bool closed = false;
      bool closing = false;
      {
        std::lock_guard lock(mutex_);
        closing = closing_;
      }
      const bool last = closing || count + 1 == limits_.requestsPerConnection;
      endAfterAnswer = false;
      // Once the head is in, the request is the server's: its body is read at its pace. A head
      // that did not come whole (too slow, too large, not HTTP) is answered and ends the
      // connection.
      bool headIn = false;
      served = process_request(stream, last, closed, [&](httplib::Request& req) {
        headIn = true;
        const std::string length = req.get_header_value("Content-Length");
        std::uint64_t bytes = 0;
        if (!length.empty() && length.size() <= 18 && length.find_first_not_of("0123456789") == std::string::npos)
          bytes = std::stoull(length);
        // Whether the request keeps its slot while its body comes, asked before the lock.
        const bool holds = bytes > 0 && bodyHoldsSlot_ && bodyHoldsSlot_(req);
        stream.beginBody(bytes);
        std::lock_guard lock(mutex_);
        connection.state = bytes > 0 ? Connection::State::body : Connection::State::busy;
        connection.since = Clock::now();
        connection.bodyLength = bytes;
        connection.holdsSlot = holds;
      });
      // A body left unread would be taken for the next request: what the client still sends of it
      // is dropped (within a bound), so that it reads its answer, and the connection ends.
      if (!stream.bodyRead()) {
        stream.dropBody(limits_.droppedBody, limits_.droppedBodyTime);
        break;
      }
      if (!served || !headIn || closed || last || endAfterAnswer) break;
    }
    leave(connection);
  } else {
    // No room, and no connection to make room with: said at once.
    static const std::string busy = [] {
      const std::string body =
          R"({"status":503,"message":"The server is busy. Please try again.","data":{"user":null}})";
      return "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Type: application/json\r\n"
             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }();
    ::send(sock, busy.data(), busy.size(), MSG_NOSIGNAL);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served;
}

}  // namespace kv::server
