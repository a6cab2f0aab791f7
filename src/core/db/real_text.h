#pragma once
// A real's text (realText) written into room the caller holds, without a string of its own: a
// save writes hundreds of reals into its statements' texts.
#include <cstddef>

namespace kv {

// The most characters realText gives.
inline constexpr std::size_t kRealTextRoom = 32;

// realText(value) written at `at`, which has kRealTextRoom characters free; returns its end.
char* putRealText(char* at, double value);

}  // namespace kv
