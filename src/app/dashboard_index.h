#pragma once
// The dashboard's shared tab index: 0 Home, 1 sales invoices, 2 purchase invoices, 3 inventory,
// 4 parties; 0 at start. The screens that are also tabs of the dashboard (inventory, parties)
// share it, so that their back action first returns the dashboard to Home.
#include "observable.h"

namespace kv::app {

inline Rx<int>& dashBoardIndex() {
  static Rx<int> index{0};
  return index;
}

}  // namespace kv::app
