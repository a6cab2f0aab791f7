// The main of the test programs without one of their own.
#include <gtest/gtest.h>

#include "platform/memory.h"

int main(int argc, char** argv) {
  kv::platform::keepFreedHeapTop();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
