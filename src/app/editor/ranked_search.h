#pragma once
// The search of the pickers over lists of any length: a name or code typed is answered with the
// entries that match it best first. An entry whose name or code is the text (in any case) comes
// first, then those whose name or code begins with it, then those with a word of the name that
// begins with it, then those whose name or code holds it anywhere; within each, the list's
// order. The list's words are lowered once, when it is read, so that a search of a hundred
// thousand entries takes a few milliseconds.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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

 private:
  std::string words_;                 // each entry's lowered name, then its lowered code
  std::vector<std::uint32_t> names_;  // where each entry's code begins (its name ends)
  std::vector<std::uint32_t> ends_;   // where each entry's code ends
};

// The text in lower case, as RankedWords keeps its words.
std::string loweredWords(std::string_view text);

}  // namespace kv::app::editor
