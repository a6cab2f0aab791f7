#pragma once
// The network library the application talks to its server through leaves the system's small-write
// delay (Nagle's) on its connections. A request's last few bytes then wait for the server's
// acknowledgement of the ones before, which the server holds back until it answers, and so every
// request with a body waits out the acknowledgement delay (40 ms on Linux) before the server sees
// all of it. A transfer in pieces paid that once per piece.

namespace kv::platform {

// Turns the delay off on every TCP connection this process holds open (what is waiting goes at
// once). Harmless on a connection that has it off already; does nothing where the system gives no
// way to list them.
void sendAtOnceOnOpenConnections();

// Whether the TCP connection on `descriptor` sends small writes at once (for checks).
bool sendsAtOnce(int descriptor);

}  // namespace kv::platform
