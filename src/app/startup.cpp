#include "startup.h"

namespace kv::app {

void recordStartValues() {}

}  // namespace kv::app
