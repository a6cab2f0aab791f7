#pragma once
// What the application above the shell adds to a root view (src/app/application.cpp), so that the
// shell names no screen and links to nothing above it: the route table of every subsystem, the
// application-wide state holders after the repositories, and what the subsystems wire into a root
// view once it stands (the dashboard, the side panel following the sign-in).

namespace kv::app {

class AppScope;
class ArdenoApp;
class RouteTable;

struct ApplicationParts {
  void (*registerRoutes)(RouteTable& table) = nullptr;
  void (*provideStateHolders)(AppScope& scope) = nullptr;
  void (*install)(ArdenoApp& root) = nullptr;
};

// The application's parts, defined above the shell. The shell never calls it: it is the default
// argument of the constructors of the root view and the window and of the route table, evaluated
// where a program makes them. Those constructors take their parent without a default, so that
// neither class can be made from nothing (by its meta-type) in a program without the application.
ApplicationParts applicationParts();

}  // namespace kv::app
