/*
 * Bumps the generation before emitting, so slots already read the new number.
 */
#include "shell/session_events.h"

namespace kv::app {

SessionEvents& SessionEvents::instance() {
  static SessionEvents* events = new SessionEvents;
  return *events;
}

void SessionEvents::changed() {
  ++generation_;
  emit sessionChanged();
}

}  // namespace kv::app
