#pragma once
// The search of the pickers over lists of any length: a name or code typed is answered with the
// entries that match it best first. An entry whose name or code is the text (in any case) comes
// first, then those whose name or code begins with it, then those with a word of the name that
// begins with it, then those whose name or code holds it anywhere; within each, the list's
// order. The list's words are lowered once, when it is read, so that a search of a hundred
// thousand entries takes a few milliseconds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QString>

namespace kv::app::editor {

class RankedWords {
 public:
  // Appends an entry's name and code (either may be empty), lowered here.
  void add(std::string_view name, std::string_view code);
  std::size_t size() const { return ends_.size(); }
  // An entry's name as kept, in lower case.
  std::string_view name(std::uint32_t i) const {
    const std::uint32_t begin = i ? ends_[i - 1] : 0;
    return std::string_view(words_).substr(begin, names_[i] - begin);
  }
  // The positions of the entries that match `text`, best first, at most `limit` of them; all the
  // entries, in order, for an empty text.
  // `keep`, when given, passes over the entries it refuses.
  std::vector<std::uint32_t> matching(const QString& text, std::size_t limit,
                                      const std::function<bool(std::uint32_t)>& keep = {}) const;
  // The list is read: no room is kept for more.
  void shrink();

 private:
  std::string words_;                 // each entry's lowered name, then its lowered code
  std::vector<std::uint32_t> names_;  // where each entry's code begins (its name ends)
  std::vector<std::uint32_t> ends_;   // where each entry's code ends
};

// Texts that many entries of a long list hold alike (a unit, an account, a tax type, a state),
// each kept once: an entry keeps the text's number instead.
class SharedTexts {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // The text's number (kNone for none), the same for the same text.
  std::uint32_t add(std::optional<std::string_view> text);
  std::optional<std::string> text(std::uint32_t number) const;
  // The list is read: the look-up of the texts kept so far goes.
  void done();

 private:
  std::vector<std::string> texts_;
  std::unordered_map<std::string, std::uint32_t> numbers_;
};

// A number of a long list that may be missing, kept in eight bytes: a stored number is never NaN
// (a database reads NULL in its place), so NaN stands for none.
inline double packedNumber(std::optional<double> value) {
  return value ? *value : std::numeric_limits<double>::quiet_NaN();
}
inline std::optional<double> unpackedNumber(double value) {
  return std::isnan(value) ? std::nullopt : std::optional<double>(value);
}

// The text in lower case, as RankedWords keeps its words.
std::string loweredWords(std::string_view text);

}  // namespace kv::app::editor
