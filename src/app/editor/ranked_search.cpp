/*
 * Keeps the lowered names and codes of a long list in one string, cut up by two lists of end
 * offsets, and ranks the entries against a typed text in a single pass. The typed text is lowered
 * by the same function as the words, so plain byte comparison is enough. Beside it, repeated texts
 * are swapped for numbers through a map that serves while the list is being read.
 */
#include "editor/ranked_search.h"

#include <array>

namespace kv::app::editor {

std::string loweredWords(std::string_view text) {
  // Letters of other scripts are lowered as the screens lower them; plain ASCII, the usual case,
  // without a round trip through UTF-16.
  bool ascii = true;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  if (!ascii)
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void RankedWords::add(std::string_view name, std::string_view code) {
  words_ += loweredWords(name);
  // The offset is taken after the lowered name is appended, as lowering may change its byte
  // length. First entry "Pen", "P1": the string is "penp1", the name ends at 3 and the code at 5.
  names_.push_back(static_cast<std::uint32_t>(words_.size()));
  words_ += loweredWords(code);
  ends_.push_back(static_cast<std::uint32_t>(words_.size()));
}

void RankedWords::shrink() {
  words_.shrink_to_fit();
  names_.shrink_to_fit();
  ends_.shrink_to_fit();
}

std::uint32_t SharedTexts::add(std::optional<std::string_view> text) {
  if (!text) return kNone;
  // For a text already known nothing is inserted, and the number given at its first appearance
  // comes back.
  const auto [at, added] = numbers_.try_emplace(std::string(*text), static_cast<std::uint32_t>(texts_.size()));
  if (added) texts_.emplace_back(*text);
  return at->second;
}

std::optional<std::string> SharedTexts::text(std::uint32_t number) const {
  if (number >= texts_.size()) return std::nullopt;
  return texts_[number];
}

void SharedTexts::done() {
  // The swap frees the map's buckets as well, which clear() need not do. A text added afterwards
  // gets a new number even if it is already kept.
  std::unordered_map<std::string, std::uint32_t>().swap(numbers_);
  texts_.shrink_to_fit();
}

std::vector<std::uint32_t> RankedWords::matching(const QString& text, std::size_t limit,
                                                  const std::function<bool(std::uint32_t)>& keep) const {
  const std::string needle = loweredWords(text.toStdString());
  std::vector<std::uint32_t> out;
  if (needle.empty()) {
    for (std::uint32_t i = 0; i < ends_.size() && out.size() < limit; ++i)
      if (!keep || keep(i)) out.push_back(i);
    return out;
  }
  // The first `limit` entries of each rank, in the list's order.
  std::array<std::vector<std::uint32_t>, 4> ranks;
  const std::string_view words(words_);
  std::uint32_t begin = 0;
  for (std::uint32_t i = 0; i < ends_.size(); ++i) {
    const std::string_view name = words.substr(begin, names_[i] - begin);
    const std::string_view code = words.substr(names_[i], ends_[i] - names_[i]);
    begin = ends_[i];
    int rank = -1;
    if (name == needle || code == needle) {
      rank = 0;
    } else if (name.starts_with(needle) || code.starts_with(needle)) {
      rank = 1;
    } else if (const std::size_t at = name.find(needle); at != std::string_view::npos) {
      // A word of the name that begins with the text, else the text inside a word.
      rank = 3;
      for (std::size_t from = at; from != std::string_view::npos; from = name.find(needle, from + 1)) {
        // A match at position 0 was ranked 1 above, so `from` is at least 1 here and the byte
        // before it exists.
        const char before = name[from - 1];
        if (before == ' ' || before == '-' || before == '(' || before == '/' || before == '.' || before == ',') {
          rank = 2;
          break;
        }
      }
    } else if (code.find(needle) != std::string_view::npos) {
      rank = 3;
    }
    // `keep` is asked last, so it is not called for entries that do not match or whose rank is
    // already full.
    if (rank >= 0 && ranks[static_cast<std::size_t>(rank)].size() < limit && (!keep || keep(i)))
      ranks[static_cast<std::size_t>(rank)].push_back(i);
  }
  for (const auto& rank : ranks)
    for (std::uint32_t i : rank) {
      if (out.size() >= limit) return out;
      out.push_back(i);
    }
  return out;
}

}  // namespace kv::app::editor
