#pragma once
// A slow link between a client and a server, both on this machine: a TCP relay on 127.0.0.1 that
// forwards what the client sends at a rate (the server's answers go back at once), which may
// change once a number of the client's bytes has passed. It can stall (forward nothing either way
// until it resumes) and cut one connection once a number of the client's bytes has passed. Each
// connection is served on a thread of its own; everything stops with the relay.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kv::test {

class TricklingRelay {
 public:
  // `bytesPerSecond` 0: no limit.
  TricklingRelay(int targetPort, std::int64_t bytesPerSecond) : target_(targetPort) {
    rates_.emplace_back(0, bytesPerSecond);
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at = loopback(0);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener_, 16) != 0)
      throw std::runtime_error("the relay cannot listen");
    socklen_t length = sizeof at;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length);
    port_ = ntohs(at.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~TricklingRelay() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (auto& t : pumps_) t.join();
  }
  TricklingRelay(const TricklingRelay&) = delete;
  TricklingRelay& operator=(const TricklingRelay&) = delete;

  int port() const { return port_; }
  // The client's bytes passed on to the server so far.
  std::int64_t forwarded() const { return forwarded_; }
  // From now on nothing moves; the moment it began.
  void stall() {
    stalledAt_ = std::chrono::steady_clock::now();
    stalled_ = true;
  }
  std::chrono::steady_clock::time_point stalledAt() const { return stalledAt_; }
  // Moves again after a stall (what was held goes on).
  void resume() {
    stallAfter_ = -1;
    stalled_ = false;
  }
  bool stalled() const { return stalled_; }
  // Stalls once this many of the client's bytes have passed.
  void stallAfter(std::int64_t bytes) { stallAfter_ = bytes; }
  // Cuts the connection that carries the client's bytes past this count, once.
  void cutAfter(std::int64_t bytes) { cutAfter_ = bytes; }
  int cuts() const { return cuts_; }
  // From the moment this many of the client's bytes have passed, the link moves this many a
  // second (0: no limit). Set before the client sends.
  void rateFrom(std::int64_t bytes, std::int64_t bytesPerSecond) {
    std::lock_guard lock(bucketMutex_);
    rates_.emplace_back(bytes, bytesPerSecond);
    std::sort(rates_.begin(), rates_.end());
  }

 private:
  static sockaddr_in loopback(int port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return at;
  }

  void acceptLoop() {
    while (!stop_) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      std::lock_guard lock(mutex_);
      pumps_.emplace_back([this, client] { pump(client); });
    }
  }

  // How many bytes the link lets through now (a tenth of a second's worth at most is saved up),
  // never past the next change of rate.
  std::int64_t allowance(std::int64_t wanted) {
    std::lock_guard lock(bucketMutex_);
    const std::int64_t at = forwarded_;
    std::int64_t rate = 0;
    for (const auto& [from, perSecond] : rates_) {
      if (from > at) {
        wanted = std::min(wanted, from - at);
        break;
      }
      rate = perSecond;
    }
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - refilled_).count();
    refilled_ = now;
    if (rate == 0) {
      tokens_ = 0;
      return wanted;
    }
    tokens_ = std::min<double>(static_cast<double>(rate) / 10, tokens_ + seconds * static_cast<double>(rate));
    const auto granted = std::min<std::int64_t>(wanted, static_cast<std::int64_t>(tokens_));
    tokens_ -= static_cast<double>(granted);
    return granted;
  }

  static bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  void pump(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at = loopback(target_);
    if (::connect(server, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
      ::close(server);
      ::close(client);
      return;
    }
    char buffer[16 * 1024];
    while (!stop_) {
      if (stallAfter_ >= 0 && forwarded_ >= stallAfter_ && !stalled_) stall();
      if (stalled_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(fds, 2, 10) < 0) break;
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
        if (n <= 0 || !sendAll(client, buffer, static_cast<std::size_t>(n))) break;
      }
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        std::int64_t room = allowance(static_cast<std::int64_t>(sizeof buffer));
        if (stallAfter_ >= 0) room = std::min(room, std::max<std::int64_t>(0, stallAfter_ - forwarded_));
        if (room == 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          continue;
        }
        const ssize_t n = ::recv(client, buffer, static_cast<std::size_t>(room), 0);
        if (n <= 0) break;
        const std::int64_t before = forwarded_.fetch_add(n);
        std::int64_t cut = cutAfter_;
        if (cut >= 0 && before + n > cut && cutAfter_.compare_exchange_strong(cut, -1)) {
          ++cuts_;
          break;  // the connection drops with the piece half sent
        }
        if (!sendAll(server, buffer, static_cast<std::size_t>(n))) break;
      }
    }
    ::close(server);
    ::close(client);
  }

  int target_;
  std::vector<std::pair<std::int64_t, std::int64_t>> rates_;  // from how many bytes on, how many a second
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> stalled_{false};
  std::chrono::steady_clock::time_point stalledAt_{};
  std::atomic<std::int64_t> forwarded_{0};
  std::atomic<std::int64_t> stallAfter_{-1};
  std::atomic<std::int64_t> cutAfter_{-1};
  std::atomic<int> cuts_{0};
  std::mutex bucketMutex_;
  double tokens_ = 0;
  std::chrono::steady_clock::time_point refilled_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::vector<std::thread> pumps_;
  std::thread acceptor_;
};

}  // namespace kv::test
