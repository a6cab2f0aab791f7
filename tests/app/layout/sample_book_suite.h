#pragma once
// A test suite whose tests share one sample book, made before the suite's first test and dropped
// after its last.
#include <gtest/gtest.h>

#include "layout/route_sweep.h"

namespace kv::test {

template <class Base = ::testing::Test>
class SampleBookSuite : public Base {
 protected:
  static void SetUpTestSuite() { book_ = new SampleBook; }
  static void TearDownTestSuite() {
    delete book_;
    book_ = nullptr;
  }
  static inline SampleBook* book_ = nullptr;
};

}  // namespace kv::test
