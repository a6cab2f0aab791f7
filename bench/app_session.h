#pragma once
// A fixed session through the application's window, as a user drives it, timed step by step
// (bench/app_session.sh runs it under Xvfb on a generated book). Compiled into the program only
// for the benchmark (kv_app_session: the application's own main with this session added).
class QWidget;

namespace kv::bench {

// Starts the session over the window once the event loop runs; it ends the program when done.
void startAppSession(QWidget& window);

}  // namespace kv::bench
