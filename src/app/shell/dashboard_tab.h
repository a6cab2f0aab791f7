#pragma once
// The dashboard's selected tab, kept in the shell: the listings, inventory and parties shown as
// its tabs go back to Home through it without knowing the dashboard's screen.
#include "shell/observable.h"

namespace kv::app {

// The process-wide selected tab: 0 Home, 1 sales invoices, 2 purchase invoices, 3 inventory,
// 4 parties. The dashboard's bottom bar and the tabs' back actions are its only writers.
inline Rx<int>& selectedDashboardTab() {
  static Rx<int> selected(0);
  return selected;
}

}  // namespace kv::app
