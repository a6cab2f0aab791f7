#include "shell/app_scope.h"

namespace kv::app {

AppScope::~AppScope() {
  // Later provisions may use earlier ones: release in reverse order.
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) slots_[*it].instance.reset();
}

}  // namespace kv::app
