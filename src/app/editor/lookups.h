#pragma once
// The searches behind the type-ahead fields, over lists given to them: the fields copy the list
// on the user-interface thread and search the copy on the database worker.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "data/drop_downs.h"
#include "editor/editor_support.h"
#include "editor/party_choices.h"

namespace kv::app::editor {

// A text in lower or upper case (ASCII letters), or without its leading and trailing blanks.
inline std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}
inline std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}
inline std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// How many entries a picker offers for a text: the best matches of a list of any length.
inline constexpr std::size_t kShownChoices = 50;

// The parties whose name or code matches the text, best first (PartyChoices::matching), at most
// kShownChoices of them, led by "+ Add Party" when any match.
std::vector<PartyDropDownModel> filterParties(const PartyChoices& parties, const std::string& text);
// The items whose name holds the text, ignoring case, led by "+ Add Item" when any match.
std::vector<data::ItemDropDownModel> filterItems(const std::vector<data::ItemDropDownModel>& items,
                                                 const std::string& text);

}  // namespace kv::app::editor
