// The local stand-in REST server of Kv Lumo, on 127.0.0.1 only.
//   kv_server --port 8765 --data FOLDER [--fixed-otp 123456]
// One-time passwords are printed here and appended to FOLDER/outbox.txt. SIGINT or SIGTERM stops it.
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "rest/stand_in_server.h"

int main(int argc, char** argv) {
  kv::platform::useIndiaTime();  // the books' dates (a new business's year start) are India's
  int port = 8765;
  std::string data;
  std::optional<std::string> fixedOtp;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--port" && hasValue) {
      port = std::atoi(argv[++i]);
    } else if (arg == "--data" && hasValue) {
      data = argv[++i];
    } else if (arg == "--fixed-otp" && hasValue) {
      fixedOtp = argv[++i];
    } else {
      std::cerr << "usage: kv_server --port PORT --data FOLDER [--fixed-otp CODE]\n";
      return 2;
    }
  }
  if (data.empty() || port <= 0 || port > 65535) {
    std::cerr << "usage: kv_server --port PORT --data FOLDER [--fixed-otp CODE]\n";
    return 2;
  }

  // What the server keeps (users, sessions, books) is for its owner's eyes only: every file it
  // makes is 0600 and every folder 0700.
  ::umask(077);

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    kv::server::StandInServer server(
        {.dataFolder = data, .fixedOtp = fixedOtp, .console = {}, .onRequest = {}, .connections = {}});
    std::thread waiter([&] {
      int signal = 0;
      sigwait(&stopSignals, &signal);
      server.stop();
    });
    waiter.detach();
    const bool served = server.run(port);
    if (!served) {
      std::cerr << "kv_server: cannot listen on 127.0.0.1:" << port << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "kv_server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
