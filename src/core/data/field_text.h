#pragma once
// Readings of record fields that the data access objects share.
#include <cstdint>
#include <optional>
#include <string>

namespace kv::data {

// A text field that holds something: present and not empty.
inline bool given(const std::optional<std::string>& text) { return text && !text->empty(); }

// A party's or an item's code: the letter, then the number padded with zeros to five digits
// ("C00012"); a longer number is written whole.
inline std::string numbered(char letter, std::int64_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  return std::string(1, letter) + digits;
}

}  // namespace kv::data
