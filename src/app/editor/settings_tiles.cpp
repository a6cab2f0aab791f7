/*
 * Turns a module's stored settings JSON into a tree of typed tiles and back, and reads from that
 * tree the switches a document editor needs. Reading is strict: a missing key or a wrong type
 * throws SettingsFormatError and fails the whole list. What the tiles do not understand is carried
 * along, unknown keys in others and unreadable children in unreadOptions, so that a save does not
 * lose it. Lookups by key or title also throw when a tile is missing or found twice, and
 * DocumentSettings::readOrDefaults catches this by falling back to the module's default list, then
 * to plain defaults.
 */
#include "editor/settings_tiles.h"

#include <array>
#include <set>

#include "data/codes.h"
#include "shell/metadata_bloc.h"
#include "shell/screen_type.h"
#include "platform/log.h"

namespace kv::app::editor {

namespace {

using Kind = AddCommonJournalSettingsTileEnum;

// Used in both directions, kind to name when writing and name to kind when reading, so a new kind
// needs its row here and its case in readChild. The size must match the rows: a spare slot would
// be filled with an empty name.
constexpr std::array<std::pair<Kind, std::string_view>, 8> kKinds = {{
    {Kind::Toggle, "Toggle"},
    {Kind::DropDown, "DropDown"},
    {Kind::ComingSoon, "ComingSoon"},
    {Kind::Header, "Header"},
    {Kind::SubHeader, "SubHeader"},
    {Kind::InputValue, "InputValue"},
    {Kind::SubHeaderWithToggle, "SubHeaderWithToggle"},
    {Kind::Document, "Document"},
}};

// Marked as not returning, which is why callers can go on to use a pointer or value right after
// the check that calls it.
[[noreturn]] void formatError(const std::string& what) { throw SettingsFormatError("Settings format error: " + what); }

// Returns a reference into the given map, valid only while that map lives. A key holding null
// counts as present; the type checks of the callers reject it where it is not wanted.
const Json& required(const Json& map, const char* key) {
  if (!map.is_object()) formatError("a tile is not an object");
  auto it = map.find(key);
  if (it == map.end()) formatError(std::string("missing \"") + key + "\"");
  return *it;
}

std::string requiredText(const Json& map, const char* key) {
  const Json& v = required(map, key);
  if (!v.is_string()) formatError(std::string("\"") + key + "\" is not a text");
  return v.get<std::string>();
}

// Knows every name in kKinds, including SubHeader, so a sub-header passes here and is set aside
// later by readChild.
Kind requiredKind(const Json& map) {
  auto kind = tileKindFromName(requiredText(map, "type"));
  if (!kind) formatError("unknown tile type \"" + map.at("type").get<std::string>() + "\"");
  return *kind;
}

// Flags are stored as integers and only 1 means on: 0, 2 and -1 all read as off. A JSON true or
// false is not an integer and is refused.
bool requiredFlag(const Json& map, const char* key) {
  const Json& v = required(map, key);
  if (!v.is_number_integer()) formatError(std::string("\"") + key + "\" is not an integer");
  return v.get<std::int64_t>() == 1;
}

// Writes 1 or 0, never a JSON boolean, because requiredFlag would refuse a boolean at the next
// read.
Json flag(bool on) { return Json(on ? 1 : 0); }

// The text form of any stored value (an InputValue may hold a number).
std::string anyText(const Json& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return v.get<std::string>();
  return kv::textForm(v);
}

// Picks the class by the stored type. A null result means the element has no class; the header
// then keeps its JSON as it was. An unknown type name is different: it throws and fails the whole
// list.
TilePtr readChild(const Json& element, const DropDownOptionsProvider& options) {
  switch (requiredKind(element)) {
    case Kind::Toggle:
      return AddCommonJournalSettingToggleTileModel::fromJson(element);
    case Kind::DropDown:
      return AddCommonJournalSettingDropDownTileModel::fromJson(element, options);
    case Kind::ComingSoon:
      return AddCommonJournalSettingComingSoonTileModel::fromJson(element);
    case Kind::Header:
    // Both kinds share the header class, which remembers the kind it was read with and writes the
    // same one back.
    case Kind::SubHeaderWithToggle:
      return AddCommonJournalSettingHeaderTileModel::fromJson(element, options);
    case Kind::Document:
      return AddCommonJournalSettingDocumentTileModel::fromJson(element);
    case Kind::InputValue:
      return AddCommonJournalSettingTextFieldTileModel::fromJson(element);
    case Kind::SubHeader:
      return nullptr;  // maps to no class: dropped
  }
  return nullptr;
}

}  // namespace

// Gives an empty name for a kind that is not in the table.
std::string_view tileKindName(Kind kind) {
  for (const auto& [k, name] : kKinds)
    if (k == kind) return name;
  return {};
}

std::string toString(Kind kind) { return "AddCommonJournalSettingsTileEnum." + std::string(tileKindName(kind)); }

// The match is exact and case-sensitive, so "toggle" gives no kind.
std::optional<Kind> tileKindFromName(std::string_view name) {
  for (const auto& [k, n] : kKinds)
    if (n == name) return k;
  return std::nullopt;
}

// Writes the three keys common to the tiles; the toJson of a class adds its own keys and then
// calls withOthers.
Json AddCommonJournalSettingTileBaseClass::baseJson() const {
  Json j = Json::object();
  j["title"] = title;
  j["type"] = std::string(tileKindName(type));
  j["valueType"] = valueType;
  return j;
}

// Adds the carried keys after the tile's own ones and skips those already there, so an edited
// value is never overwritten by an old one.
Json AddCommonJournalSettingTileBaseClass::withOthers(Json own) const {
  if (others.is_object())
    for (auto it = others.begin(); it != others.end(); ++it)
      if (!own.contains(it.key())) own[it.key()] = it.value();
  return own;
}

// Remembers the stored keys that the tile does not model, to be written back by withOthers. For a
// toggle stored with title, type, valueType, isEnabled and "hint", known holds isEnabled and only
// "hint" is kept. A key that a class reads must be listed in known, or it is held twice.
void AddCommonJournalSettingTileBaseClass::keepOthers(const Json& stored, std::initializer_list<const char*> known) {
  others = Json::object();
  if (!stored.is_object()) return;
  for (auto it = stored.begin(); it != stored.end(); ++it) {
    bool isKnown = it.key() == "title" || it.key() == "type" || it.key() == "valueType";
    for (const char* k : known) isKnown = isKnown || it.key() == k;
    if (!isKnown) others[it.key()] = it.value();
  }
}

// Toggle

AddCommonJournalSettingToggleTileModel::AddCommonJournalSettingToggleTileModel(std::string title, std::string valueType,
                                                                               bool enabled)
    : AddCommonJournalSettingTileBaseClass(std::move(title), Kind::Toggle, std::move(valueType)), isEnabled(enabled) {}

std::unique_ptr<AddCommonJournalSettingToggleTileModel> AddCommonJournalSettingToggleTileModel::fromJson(const Json& map) {
  std::string title = requiredText(map, "title");
  // Only checks that the type is a known name; the kind itself is set by the constructor.
  requiredKind(map);
  std::string key = requiredText(map, "valueType");
  bool on = requiredFlag(map, "isEnabled");
  auto tile = std::make_unique<AddCommonJournalSettingToggleTileModel>(std::move(title), std::move(key), on);
  tile->keepOthers(map, {"isEnabled"});
  return tile;
}

Json AddCommonJournalSettingToggleTileModel::toJson() const {
  Json j = baseJson();
  j["isEnabled"] = flag(isEnabled());
  return withOthers(std::move(j));
}

TilePtr AddCommonJournalSettingToggleTileModel::copyWith() const {
  auto tile = std::make_unique<AddCommonJournalSettingToggleTileModel>(title, valueType, isEnabled());
  // The constructor knows nothing of the carried keys, so they are copied by hand; without this,
  // saving a copy would lose them.
  tile->others = others;
  return tile;
}

// Drop-down and text value

AddCommonJournalSettingDropDownTileModel::AddCommonJournalSettingDropDownTileModel(std::string title, Kind type,
                                                                                   std::string valueType,
                                                                                   std::string selected,
                                                                                   DropDownOptionsProvider options)
    : AddCommonJournalSettingTileBaseClass(std::move(title), type, std::move(valueType)),
      selectedValue(std::move(selected)),
      optionsProvider(std::move(options)) {
  // An empty function would throw when called, so it is replaced by one that offers an empty list.
  if (!optionsProvider) optionsProvider = [] { return std::make_shared<const std::vector<data::CommonDropDownModel>>(); };
}

std::unique_ptr<AddCommonJournalSettingDropDownTileModel> AddCommonJournalSettingDropDownTileModel::fromJson(
    const Json& map, DropDownOptionsProvider options) {
  std::string title = requiredText(map, "title");
  requiredKind(map);
  std::string key = requiredText(map, "valueType");
  // Must be a text here, while a text field tile also takes numbers, null or no value at all.
  std::string selected = requiredText(map, "selectedValue");
  auto tile = std::make_unique<AddCommonJournalSettingDropDownTileModel>(std::move(title), Kind::DropDown, std::move(key),
                                                                         std::move(selected), std::move(options));
  tile->keepOthers(map, {"selectedValue"});
  return tile;
}

Json AddCommonJournalSettingDropDownTileModel::toJson() const {
  Json j = baseJson();
  j["selectedValue"] = selectedValue();
  return withOthers(std::move(j));
}

// Copies the chosen value into a new observable but takes over the provider, so the copy offers
// the same accounts as the original, including those set later in the shared holder.
TilePtr AddCommonJournalSettingDropDownTileModel::copyWith() const {
  auto tile = std::make_unique<AddCommonJournalSettingDropDownTileModel>(title, type, valueType, selectedValue(),
                                                                         optionsProvider);
  tile->others = others;
  return tile;
}

// Reuses the drop-down's value and its toJson under the kind InputValue. The empty provider passed
// on is replaced by the base constructor with one offering no options.
AddCommonJournalSettingTextFieldTileModel::AddCommonJournalSettingTextFieldTileModel(std::string title,
                                                                                     std::string valueType,
                                                                                     std::string selected)
    : AddCommonJournalSettingDropDownTileModel(std::move(title), Kind::InputValue, std::move(valueType),
                                               std::move(selected), {}) {}

std::unique_ptr<AddCommonJournalSettingTextFieldTileModel> AddCommonJournalSettingTextFieldTileModel::fromJson(
    const Json& map) {
  std::string title = requiredText(map, "title");
  requiredKind(map);
  std::string key = requiredText(map, "valueType");
  // Any stored value is shown as its text; a missing or null one as the empty text.
  auto it = map.find("selectedValue");
  // The value is held as text from here on, so a stored number is written back as a text at the
  // next save.
  std::string selected = it == map.end() ? std::string() : anyText(*it);
  auto tile = std::make_unique<AddCommonJournalSettingTextFieldTileModel>(std::move(title), std::move(key),
                                                                          std::move(selected));
  tile->keepOthers(map, {"selectedValue"});
  return tile;
}

// Needed although the base has a copyWith: the inherited one would keep the kind but make a plain
// drop-down object.
TilePtr AddCommonJournalSettingTextFieldTileModel::copyWith() const {
  auto tile = std::make_unique<AddCommonJournalSettingTextFieldTileModel>(title, valueType, selectedValue());
  tile->others = others;
  return tile;
}

// Document

AddCommonJournalSettingDocumentTileModel::AddCommonJournalSettingDocumentTileModel(std::string title,
                                                                                   std::string valueType,
                                                                                   std::optional<std::string> path)
    : AddCommonJournalSettingTileBaseClass(std::move(title), Kind::Document, std::move(valueType)),
      file(std::move(path)) {}

std::unique_ptr<AddCommonJournalSettingDocumentTileModel> AddCommonJournalSettingDocumentTileModel::fromJson(
    const Json& map) {
  std::string title = requiredText(map, "title");
  requiredKind(map);
  std::string key = requiredText(map, "valueType");
  std::optional<std::string> path;
  auto it = map.find("file");
  // A missing key and a null both mean no file. An empty text is kept as a path and is not the
  // same as no file.
  if (it != map.end() && !it->is_null()) {
    if (!it->is_string()) formatError("\"file\" is not a text");
    path = it->get<std::string>();
  }
  auto tile = std::make_unique<AddCommonJournalSettingDocumentTileModel>(std::move(title), std::move(key), std::move(path));
  tile->keepOthers(map, {"file"});
  return tile;
}

Json AddCommonJournalSettingDocumentTileModel::toJson() const {
  Json j = baseJson();
  // No file is written as an explicit null, so the key is present after a save even if it was
  // missing before.
  j["file"] = file() ? Json(*file()) : Json(nullptr);
  return withOthers(std::move(j));
}

TilePtr AddCommonJournalSettingDocumentTileModel::copyWith() const {
  auto tile = std::make_unique<AddCommonJournalSettingDocumentTileModel>(title, valueType, file());
  tile->others = others;
  return tile;
}

// Coming soon

AddCommonJournalSettingComingSoonTileModel::AddCommonJournalSettingComingSoonTileModel(std::string title,
                                                                                       std::string valueType)
    : AddCommonJournalSettingTileBaseClass(std::move(title), Kind::ComingSoon, std::move(valueType)) {}

std::unique_ptr<AddCommonJournalSettingComingSoonTileModel> AddCommonJournalSettingComingSoonTileModel::fromJson(
    const Json& map) {
  std::string title = requiredText(map, "title");
  requiredKind(map);
  std::string key = requiredText(map, "valueType");
  auto tile = std::make_unique<AddCommonJournalSettingComingSoonTileModel>(std::move(title), std::move(key));
  // No keys of its own to name: whatever the tile has beyond the three common ones is carried.
  tile->keepOthers(map, {});
  return tile;
}

Json AddCommonJournalSettingComingSoonTileModel::toJson() const { return withOthers(baseJson()); }

TilePtr AddCommonJournalSettingComingSoonTileModel::copyWith() const {
  auto tile = std::make_unique<AddCommonJournalSettingComingSoonTileModel>(title, valueType);
  tile->others = others;
  return tile;
}

// Header

AddCommonJournalSettingHeaderTileModel::AddCommonJournalSettingHeaderTileModel(std::string title, Kind type,
                                                                               std::string valueType, bool opened,
                                                                               std::vector<TilePtr> children)
    : AddCommonJournalSettingTileBaseClass(std::move(title), type, std::move(valueType)),
      isOpened(opened),
      options(std::move(children)) {}

// Called by readChild for nested groups and directly by readHeaderList for top-level ones, so
// groups can nest to any depth. The provider is passed down to the drop-downs inside.
std::unique_ptr<AddCommonJournalSettingHeaderTileModel> AddCommonJournalSettingHeaderTileModel::fromJson(
    const Json& map, const DropDownOptionsProvider& dropDownOptions) {
  std::string title = requiredText(map, "title");
  std::string key;
  // Unlike in the other tiles, valueType may be missing or null here. It then reads as an empty
  // text and is written back as one.
  if (auto it = map.find("valueType"); it != map.end() && !it->is_null()) {
    if (!it->is_string()) formatError("\"valueType\" is not a text");
    key = it->get<std::string>();
  }
  Kind kind = requiredKind(map);
  bool opened = requiredFlag(map, "isOpened");
  const Json& list = required(map, "options");
  if (!list.is_array()) formatError("\"options\" is not a list");
  std::vector<TilePtr> children;
  // Holds the elements readChild gave no tile for, each with its index in the stored list, so
  // toJson can put them back in place.
  std::vector<std::pair<std::size_t, Json>> unread;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (TilePtr child = readChild(list[i], dropDownOptions)) children.push_back(std::move(child));
    else unread.emplace_back(i, list[i]);
  }
  auto header = std::make_unique<AddCommonJournalSettingHeaderTileModel>(std::move(title), kind, std::move(key), opened,
                                                                         std::move(children));
  header->unreadOptions = std::move(unread);
  header->keepOthers(map, {"isOpened", "options"});
  return header;
}

Json AddCommonJournalSettingHeaderTileModel::toJson() const {
  Json j = baseJson();
  j["isOpened"] = flag(isOpened());
  Json list = Json::array();
  // Merges the two lists by stored index. For a stored list A, U, B with U unread at index 1: at A
  // the output is empty and 1 is above 0, so A is written; at B the output has one element, so U
  // goes first and then B. This relies on unreadOptions being in rising index order, as fromJson
  // leaves it.
  auto unread = unreadOptions.begin();
  for (const auto& child : options) {
    while (unread != unreadOptions.end() && unread->first <= list.size()) list.push_back((unread++)->second);
    list.push_back(child->toJson());
  }
  // Writes the unread elements that stood after the last tile, or all of them when the group has
  // no tiles.
  for (; unread != unreadOptions.end(); ++unread) list.push_back(unread->second);
  j["options"] = std::move(list);
  return withOthers(std::move(j));
}

// Copies the children through their virtual copyWith, so nested groups are copied in depth and no
// tile is shared. It returns the header type itself, which copyHeaderList needs; copyWith passes
// the same copy on as a base tile.
std::unique_ptr<AddCommonJournalSettingHeaderTileModel> AddCommonJournalSettingHeaderTileModel::copyHeader() const {
  std::vector<TilePtr> children;
  children.reserve(options.size());
  for (const auto& child : options) children.push_back(child->copyWith());
  auto header = std::make_unique<AddCommonJournalSettingHeaderTileModel>(title, type, valueType, isOpened(),
                                                                         std::move(children));
  header->unreadOptions = unreadOptions;
  header->others = others;
  return header;
}

TilePtr AddCommonJournalSettingHeaderTileModel::copyWith() const { return copyHeader(); }

// Looks at direct children only, not inside nested groups, for which subHeader must be called
// first. The result is owned by this header and can be changed through the reference even though
// the method is const.
AddCommonJournalSettingTileBaseClass& AddCommonJournalSettingHeaderTileModel::tile(std::string_view key) const {
  AddCommonJournalSettingTileBaseClass* found = nullptr;
  for (const auto& child : options) {
    if (child->valueType != key) continue;
    // A second match is an error rather than ignored, because the two tiles could hold different
    // values.
    if (found) formatError("\"" + std::string(key) + "\" found twice under \"" + title + "\"");
    found = child.get();
  }
  if (!found) formatError("\"" + std::string(key) + "\" missing under \"" + title + "\"");
  return *found;
}

// True for exactly one match. Two tiles with the key give false, just as none does, so a caller
// that asks first avoids both errors of tile.
bool AddCommonJournalSettingHeaderTileModel::has(std::string_view key) const {
  int n = 0;
  for (const auto& child : options) n += child->valueType == key ? 1 : 0;
  return n == 1;
}

// Matches by title, not by valueType as tile does. Children that are not headers are passed over
// even if they have the same title.
AddCommonJournalSettingHeaderTileModel& AddCommonJournalSettingHeaderTileModel::subHeader(std::string_view name) const {
  AddCommonJournalSettingHeaderTileModel* found = nullptr;
  for (const auto& child : options) {
    auto* header = dynamic_cast<AddCommonJournalSettingHeaderTileModel*>(child.get());
    if (!header || header->title != name) continue;
    if (found) formatError("\"" + std::string(name) + "\" found twice under \"" + title + "\"");
    found = header;
  }
  if (!found) formatError("\"" + std::string(name) + "\" missing under \"" + title + "\"");
  return *found;
}

AddCommonJournalSettingToggleTileModel& AddCommonJournalSettingHeaderTileModel::toggleTile(std::string_view key) const {
  auto* toggle = dynamic_cast<AddCommonJournalSettingToggleTileModel*>(&tile(key));
  if (!toggle) formatError("\"" + std::string(key) + "\" is not a switch");
  return *toggle;
}

bool AddCommonJournalSettingHeaderTileModel::toggle(std::string_view key) const { return toggleTile(key).isEnabled(); }

// Also accepts a text field tile, which derives from the drop-down tile, and returns its text.
std::string AddCommonJournalSettingHeaderTileModel::dropDown(std::string_view key) const {
  auto* dropDown = dynamic_cast<AddCommonJournalSettingDropDownTileModel*>(&tile(key));
  if (!dropDown) formatError("\"" + std::string(key) + "\" is not a drop-down");
  return dropDown->selectedValue();
}

// Lists

HeaderList readHeaderList(const Json& list, const DropDownOptionsProvider& options) {
  // One bad tile anywhere in the list makes the whole read throw, so a caller gets the complete
  // list or none of it. An empty list is valid and gives no headers.
  if (!list.is_array()) formatError("the settings are not a list");
  HeaderList headers;
  headers.reserve(list.size());
  for (const Json& element : list) headers.push_back(AddCommonJournalSettingHeaderTileModel::fromJson(element, options));
  return headers;
}

// The counterpart of readHeaderList, keeping the order of the headers.
Json writeHeaderList(const HeaderList& headers) {
  Json list = Json::array();
  for (const auto& h : headers) list.push_back(h->toJson());
  return list;
}

HeaderList copyHeaderList(const HeaderList& headers) {
  HeaderList copy;
  copy.reserve(headers.size());
  for (const auto& h : headers) copy.push_back(h->copyHeader());
  return copy;
}

// For headers a module must have: missing or double ones throw. The reference points into the
// given list and is valid only while that list lives.
AddCommonJournalSettingHeaderTileModel& findHeader(const HeaderList& headers, std::string_view title) {
  AddCommonJournalSettingHeaderTileModel* found = nullptr;
  for (const auto& h : headers) {
    if (h->title != title) continue;
    if (found) formatError("header \"" + std::string(title) + "\" found twice");
    found = h.get();
  }
  if (!found) formatError("header \"" + std::string(title) + "\" missing");
  return *found;
}

// For headers a module may lack: gives null when there is none and takes the first when there are
// several.
AddCommonJournalSettingHeaderTileModel* firstHeader(const HeaderList& headers, std::string_view title) {
  for (const auto& h : headers)
    if (h->title == title) return h.get();
  return nullptr;
}

// Returns a reference to the row inside MetaDataBloc, not a copy. It must not be held across a
// change to moduleSettings, and code that edits the record copies it first, as commitSettings
// does.
const data::ModuleSettings& moduleSettingsOf(const MetaDataBloc& metaData, const std::string& moduleCode) {
  const data::ModuleSettings* found = nullptr;
  for (const auto& m : metaData.moduleSettings) {
    if (m.moduleCode != moduleCode) continue;
    if (found) formatError("module \"" + moduleCode + "\" has two settings rows");
    found = &m;
  }
  if (!found) formatError("module \"" + moduleCode + "\" has no settings");
  return *found;
}

// Reads the tiles for their values alone, so no account provider is passed.
HeaderList readModuleTiles(const MetaDataBloc& metaData, const std::string& moduleCode) {
  return readHeaderList(moduleSettingsOf(metaData, moduleCode).currentJsonList);
}

HeaderList readModuleDefaultTiles(const MetaDataBloc& metaData, const std::string& moduleCode) {
  return readHeaderList(moduleSettingsOf(metaData, moduleCode).defaultJsonList);
}

// An unknown code gives "document", which still reads well in the message built below: "The
// document settings cannot be read".
QString moduleDisplayName(const std::string& moduleCode) {
  static const std::pair<const char*, const char*> names[] = {
      {"INV", "Sales Invoice"},        {"SOR", "Sales Order"},         {"SQU", "Sales Quotation"},
      {"SDC", "Delivery Challan"},     {"SCN", "Sales Credit Note"},   {"SDN", "Sales Debit Note"},
      {"EXP", "Expense"},              {"PBL", "Purchase Invoice"},    {"POR", "Purchase Order"},
      {"PCN", "Purchase Credit Note"}, {"PDN", "Purchase Debit Note"}};
  for (const auto& [code, name] : names)
    if (moduleCode == code) return QString::fromLatin1(name);
  return QStringLiteral("document");
}

// Does not test the settings itself: the caller asks only after a read has failed.
std::optional<QString> unreadableSettingsMessageOnce(const MetaDataBloc& metaData, const std::string& moduleCode) {
  // Said once for each module and stored text: settings that change (saved again, synchronised)
  // and still cannot be read are said again.
  static std::set<std::string> said;
  // The key is the module code plus the stored text, so the same text in two modules is reported
  // for each of them.
  std::string key = moduleCode + '\n';
  for (const auto& m : metaData.moduleSettings)
    if (m.moduleCode == moduleCode) key += m.currentJson ? m.currentJson->dump() : m.currentJsonList.dump();
  // The insert both tests and records: when the key was already there, nothing is returned.
  if (!said.insert(key).second) return std::nullopt;
  return QStringLiteral("The %1 settings cannot be read: the settings it came with are used")
      .arg(moduleDisplayName(moduleCode));
}

// Reads only the tiles the module is expected to have, since asking for a missing one throws.
// Fields not read for a module keep the defaults of DocumentSettings. For "SOR", expireOn is read
// and bankDetail comes from the general header, while the e-invoice and payment tiles are not
// asked for; for "INV" it is the other way round.
DocumentSettings DocumentSettings::read(const HeaderList& list, const std::string& moduleCode) {
  DocumentSettings s;
  const bool isExpense = moduleCode == "EXP";
  const bool isSales = StringFunc::isSalesType(moduleCode);
  const bool isPurchase = moduleCode == "PBL" || moduleCode == "POR" || moduleCode == "PCN" || moduleCode == "PDN";
  // Modules that take receipts and post: invoices, notes and expenses.
  const bool takesReceipts = moduleCode == "INV" || moduleCode == "SCN" || moduleCode == "SDN" || moduleCode == "PBL" ||
                             moduleCode == "PCN" || moduleCode == "PDN" || isExpense;

  auto& general = findHeader(list, headers::general);
  s.searchPhone = general.toggle("searchPhone");
  s.timeOnTxn = general.toggle("timeOnTxn");
  s.pan = general.toggle("pan");
  s.gstin = general.toggle("gstin");
  s.addCharge = general.toggle("addCharge");
  s.address = general.toggle("address");
  if (moduleCode == "SOR" || moduleCode == "SQU") s.expireOn = general.toggle("expireOn");
  if (moduleCode == "SDC") s.challanType = general.toggle("challanType");
  if (moduleCode == "POR") {
    s.deliveryDate = general.toggle("deliveryDate");
    s.validTill = general.toggle("validTill");
  }

  auto& gst = findHeader(list, headers::gstTaxes);
  s.reverseCharge = gst.toggle("reverseCharge");
  s.placeOfSupply = gst.toggle("placeOfSupply");
  if (isPurchase || isExpense) s.itcEligibilty = gst.toggle("itcEligibilty");
  if (takesReceipts) {
    // The e-invoice switches sit one level down, in a group found by its title inside the tax
    // header.
    auto& eInvoice = gst.subHeader(headers::eInvoice);
    s.irnNumber = eInvoice.toggle("irnNumber");
    s.ackDate = eInvoice.toggle("ackDate");
    s.ackNumber = eInvoice.toggle("ackNumber");
    // The e-way bill has no switch tile of its own here: the open state of its group is the
    // setting.
    s.eWayBill = gst.subHeader(headers::eWayBill).isOpened();
  }

  s.invoiceLvlDiscount = findHeader(list, headers::priceDiscount).toggle("invoiceLvlDiscount");
  if (isSales || isPurchase) s.barCode = findHeader(list, headers::itemSetting).toggle("barCode");

  if (takesReceipts) {
    auto& payment = findHeader(list, headers::paymentBank);
    // The same key lives under different headers: modules that take receipts have it with the
    // payment settings, the others with the general ones.
    s.bankDetail = payment.toggle("bankDetail");
    s.partialPayment = payment.toggle("partialPayment");
    s.multitendor = payment.toggle("multitendor");
  } else {
    s.bankDetail = general.toggle("bankDetail");
  }

  // Optional: a module without account settings gives its lines no default account.
  if (auto* accounts = firstHeader(list, headers::accountSetting); accounts && !accounts->options.empty()) {
    // Asking has first makes the account optional: a missing or doubled tile leaves the default
    // empty. A single tile that is not a drop-down still throws.
    if ((moduleCode == "INV" || moduleCode == "SCN" || moduleCode == "SDN") && accounts->has("salesAc"))
      s.salesAc = accounts->dropDown("salesAc");
    if ((moduleCode == "PBL" || moduleCode == "PCN" || moduleCode == "PDN") && accounts->has("purchaseAc"))
      s.purchaseAc = accounts->dropDown("purchaseAc");
  }
  return s;
}

// Reads the settings in use and lets SettingsFormatError through; callers that must open in any
// case use readOrDefaults.
DocumentSettings DocumentSettings::read(const MetaDataBloc& metaData, const std::string& moduleCode) {
  return read(readModuleTiles(metaData, moduleCode), moduleCode);
}

// Tries the list in use, then the module's default list, then plain defaults, so a format error
// never reaches the caller. A module with no settings row fails both reads and ends with the plain
// defaults.
DocumentSettings DocumentSettings::readOrDefaults(const MetaDataBloc& metaData, const std::string& moduleCode,
                                                  bool* unreadable) {
  if (unreadable) *unreadable = false;
  try {
    return read(metaData, moduleCode);
  } catch (const SettingsFormatError& e) {
    platform::debugLog("Settings of " + moduleCode + " not read: " + e.what());
  }
  // Reached only when the first read failed. The flag stays true whichever fallback is returned,
  // so the caller can tell the user.
  if (unreadable) *unreadable = true;
  try {
    return read(readModuleDefaultTiles(metaData, moduleCode), moduleCode);
  } catch (const SettingsFormatError& e) {
    platform::debugLog("Delivered settings of " + moduleCode + " not read: " + e.what());
  }
  return {};
}

}  // namespace kv::app::editor
