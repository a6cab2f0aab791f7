#pragma once
// The searches behind the type-ahead fields, over lists given to them: the fields copy the list
// on the user-interface thread and search the copy on the database worker.
#include <string>
#include <vector>

#include "data/drop_downs.h"
#include "editor/editor_support.h"

namespace kv::app::editor {

// The parties whose name holds the text, ignoring case, led by "+ Add Party" when any match.
std::vector<PartyDropDownModel> filterParties(const std::vector<PartyDropDownModel>& parties, const std::string& text);
// The items whose name holds the text, ignoring case, led by "+ Add Item" when any match.
std::vector<data::ItemDropDownModel> filterItems(const std::vector<data::ItemDropDownModel>& items,
                                                 const std::string& text);

}  // namespace kv::app::editor
