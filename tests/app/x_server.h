#pragma once
// A private X server with a window manager on it (Xvfb and openbox, as on a desktop), for tests
// that go through the real window system: keys, clicks and resizes as the X server delivers them,
// and what the screen really shows. The server takes the first free display number (-displayfd);
// nothing listens on TCP. Made without Qt, so that a test program can start it before its
// QApplication connects to it.
#include <string>
#include <sys/types.h>

namespace kv::test {

class XServer {
 public:
  // Starts Xvfb with one screen of `width` x `height` and openbox on it, and waits until the
  // window manager has taken the screen. display() is empty when either could not start.
  XServer(int width, int height);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":N", or empty when the server is not running.
  const std::string& display() const { return display_; }
  // Why it did not start (empty when it runs).
  const std::string& failure() const { return failure_; }

  // True when Xvfb and openbox are installed (scripts/setup installs them).
  static bool available();

 private:
  void stop(pid_t& pid);
  pid_t server_ = -1;
  pid_t manager_ = -1;
  std::string display_;
  std::string failure_;
};

}  // namespace kv::test
