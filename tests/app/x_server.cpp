/*
 * Starts a private Xvfb and then openbox as child processes, and makes the display name known only
 * once both are up. The constructor works in strict order: Xvfb writes its display number into a
 * pipe, openbox is started with that number as DISPLAY, and the root window is polled until a
 * manager has announced itself. A step that fails leaves its reason in failure_, stops what was
 * started and returns normally, so callers must check display() before connecting.
 */
#include "app/x_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace kv::test {

namespace {

bool onPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string rest = path;
  size_t start = 0;
  // A start equal to the size is still a valid substr position, so a PATH ending in ':' yields one
  // last empty entry, which is passed over.
  while (start <= rest.size()) {
    const size_t end = rest.find(':', start);
    const std::string dir = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// Runs `argv` with `extraEnv` added; stdout goes to `outFd` when it is not -1, stderr to
// /dev/null. The process ends with the test program, however that ends (a crash included). The
// process id, or -1.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, int outFd) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    // The compared length includes the '=': an extra "DISPLAY=:5" compares 8 characters, so it
    // replaces "DISPLAY=:0" but leaves "DISPLAYS=x" alone.
    for (const std::string& extra : extraEnv)
      if (std::strncmp(*e, extra.c_str(), extra.find('=') + 1) == 0) replaced = true;
    if (!replaced) env.emplace_back(*e);
  }
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  // These arrays point into argv and env, which must not change from here on. They are built
  // before the fork because the child may not allocate.
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: only async-signal-safe calls until exec.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // A parent that died before prctl took effect would never trigger the death signal, so its
  // absence is checked by hand.
  if (getppid() != parent) _exit(1);  // the test program already went
  const int null = open("/dev/null", O_WRONLY);
  dup2(outFd >= 0 ? outFd : null, 1);
  dup2(null, 2);
  execvpe(args[0], args.data(), envp.data());
  // A failed exec shows only here: the caller already holds a valid process id and learns of it
  // from what the child fails to deliver.
  _exit(127);
}

// True once a window manager announces itself on the root window (_NET_SUPPORTING_WM_CHECK).
bool managerRuns(Display* display) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                        &format, &items, &after, &data);
  const bool found = status == Success && items == 1 && data;
  if (data) XFree(data);
  return found;
}

}  // namespace

bool XServer::available() { return onPath("Xvfb") && onPath("openbox"); }

XServer::XServer(int width, int height) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    failure_ = "no pipe";
    return;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  server_ = spawn({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", screen, "-nolisten", "tcp"},
                  {}, -1);
  // The write end stays open in Xvfb only (it was not closed on exec there: -displayfd names it).
  close(pipeFds[1]);
  if (server_ < 0) {
    close(pipeFds[0]);
    failure_ = "Xvfb did not start";
    return;
  }
  std::string number;
  // One deadline covers both waits, for the display number and for the window manager.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The newline marks the number as complete: a read may bring "1" of "12" first.
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd p{pipeFds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[32];
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    // End of file means that Xvfb went without finishing its line.
    if (n <= 0) break;
    number.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (number.empty()) {
    failure_ = "Xvfb gave no display number";
    stop(server_);
    return;
  }
  const std::string name = ":" + number;
  manager_ = spawn({"openbox", "--sm-disable"}, {"DISPLAY=" + name}, -1);
  if (manager_ < 0) {
    failure_ = "openbox did not start";
    stop(server_);
    return;
  }
  Display* display = XOpenDisplay(name.c_str());
  if (!display) {
    failure_ = "cannot connect to " + name;
    stop(manager_);
    stop(server_);
    return;
  }
  bool ready = false;
  while (!(ready = managerRuns(display)) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  XCloseDisplay(display);
  if (!ready) {
    failure_ = "openbox did not take the screen";
    stop(manager_);
    stop(server_);
    return;
  }
  // Set last, so a non-empty name means that both processes came up.
  display_ = name;
}

XServer::~XServer() {
  // The manager is a client of the server, so it goes first.
  stop(manager_);
  stop(server_);
}

// Waits up to 3 seconds (150 x 20 ms) after SIGTERM, then kills. Setting pid to -1 makes a second
// call do nothing, as when the destructor follows a failed start.
void XServer::stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 150; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

}  // namespace kv::test
