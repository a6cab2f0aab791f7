/*
 * Sets TCP_NODELAY on the TCP sockets the process has open, so that small writes are not held back
 * to be joined. It finds them by walking the process's own descriptors in /proc; sockets opened
 * afterwards are not visited, so call it once the connections exist. On systems other than Linux
 * it does nothing and the query answers false.
 */
#include "platform/sockets.h"

#include <charconv>
#include <cstring>

#if defined(__linux__)
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace kv::platform {

#if defined(__linux__)
namespace {

bool isTcp(int fd) {
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return false;
  // Unix sockets can be stream sockets too, so the address family decides.
  return address.ss_family == AF_INET || address.ss_family == AF_INET6;
}

}  // namespace

void sendAtOnceOnOpenConnections() {
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) return;
  const int own = dirfd(folder);
  while (const dirent* entry = readdir(folder)) {
    int fd = -1;
    const char* name = entry->d_name;
    const auto [end, error] = std::from_chars(name, name + std::strlen(name), fd);
    // The name must be a number to its end, which drops "." and ".."; 0 to 2 are the standard
    // streams, and `own` is this listing's descriptor.
    if (error != std::errc() || *end != '\0' || fd <= 2 || fd == own || !isTcp(fd)) continue;
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  closedir(folder);
}

bool sendsAtOnce(int descriptor) {
  int on = 0;
  socklen_t length = sizeof on;
  return getsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0 && on != 0;
}

#else

void sendAtOnceOnOpenConnections() {}
bool sendsAtOnce(int) { return false; }

#endif

}  // namespace kv::platform
