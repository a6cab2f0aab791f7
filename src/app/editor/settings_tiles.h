#pragma once
// The settings of a document module as the editors and the settings drawer hold them: a list
// of header tiles grouping toggles, drop-downs, text values, documents and coming-soon entries,
// read from and written back to the module's stored JSON in exactly its stored form.
//
// Readers find a setting by the exact title of its header and the exact key (valueType) of its
// tile; each must match once, or the list is refused as a whole (SettingsFormatError).
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/drop_downs.h"
#include "data/metadata.h"
#include "db/value.h"
#include "shell/observable.h"

class QWidget;

namespace kv::app {
class MetaDataBloc;
}

namespace kv::app::editor {

// A stored settings list that cannot be read, or a setting a reader needs that is missing or
// found twice.
class SettingsFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class AddCommonJournalSettingsTileEnum {
  Toggle,
  DropDown,
  ComingSoon,
  Header,
  SubHeader,
  InputValue,
  SubHeaderWithToggle,
  Document,
};

// The kind's name as stored ("Toggle").
std::string_view tileKindName(AddCommonJournalSettingsTileEnum kind);
// "AddCommonJournalSettingsTileEnum." followed by the name.
std::string toString(AddCommonJournalSettingsTileEnum kind);
// The kind of a stored name, compared exactly; none for any other text.
std::optional<AddCommonJournalSettingsTileEnum> tileKindFromName(std::string_view name);

// The options of every drop-down, read with one list and shared by them all (never copied: a book
// of a hundred thousand parties has as many ledgers); asked for when a drop-down is drawn.
using DropDownOptions = std::shared_ptr<const std::vector<data::CommonDropDownModel>>;
using DropDownOptionsProvider = std::function<DropDownOptions()>;

class AddCommonJournalSettingTileBaseClass {
 public:
  AddCommonJournalSettingTileBaseClass(std::string title, AddCommonJournalSettingsTileEnum type, std::string valueType)
      : title(std::move(title)), type(type), valueType(std::move(valueType)) {}
  virtual ~AddCommonJournalSettingTileBaseClass() = default;

  std::string title;
  AddCommonJournalSettingsTileEnum type;
  std::string valueType;

  // Keys of the stored element this tile does not know, written back after its own keys.
  Json others = Json::object();

  // The stored form, keys in the stored order.
  virtual Json toJson() const = 0;
  // An independent copy holding the current values.
  virtual std::unique_ptr<AddCommonJournalSettingTileBaseClass> copyWith() const = 0;
  // The tile's row on the settings page (settings_views.cpp).
  virtual QWidget* buildView(QWidget* parent) = 0;

 protected:
  Json baseJson() const;
  // `own` with the kept other keys after its keys.
  Json withOthers(Json own) const;
  // Keeps the keys of `stored` other than `known` in `others`.
  void keepOthers(const Json& stored, std::initializer_list<const char*> known);
};

using TilePtr = std::unique_ptr<AddCommonJournalSettingTileBaseClass>;

class AddCommonJournalSettingToggleTileModel : public AddCommonJournalSettingTileBaseClass {
 public:
  AddCommonJournalSettingToggleTileModel(std::string title, std::string valueType, bool enabled);
  static std::unique_ptr<AddCommonJournalSettingToggleTileModel> fromJson(const Json& map);
  Rx<bool> isEnabled;
  Json toJson() const override;
  TilePtr copyWith() const override;
  QWidget* buildView(QWidget* parent) override;
};

class AddCommonJournalSettingDropDownTileModel : public AddCommonJournalSettingTileBaseClass {
 public:
  AddCommonJournalSettingDropDownTileModel(std::string title, AddCommonJournalSettingsTileEnum type,
                                           std::string valueType, std::string selected,
                                           DropDownOptionsProvider options);
  static std::unique_ptr<AddCommonJournalSettingDropDownTileModel> fromJson(const Json& map,
                                                                            DropDownOptionsProvider options);
  Rx<std::string> selectedValue;  // the uuid of the chosen option
  DropDownOptionsProvider optionsProvider;
  Json toJson() const override;
  TilePtr copyWith() const override;
  QWidget* buildView(QWidget* parent) override;
};

// A value shown as text; its options are always empty.
class AddCommonJournalSettingTextFieldTileModel : public AddCommonJournalSettingDropDownTileModel {
 public:
  AddCommonJournalSettingTextFieldTileModel(std::string title, std::string valueType, std::string selected);
  static std::unique_ptr<AddCommonJournalSettingTextFieldTileModel> fromJson(const Json& map);
  TilePtr copyWith() const override;
  QWidget* buildView(QWidget* parent) override;
};

class AddCommonJournalSettingDocumentTileModel : public AddCommonJournalSettingTileBaseClass {
 public:
  AddCommonJournalSettingDocumentTileModel(std::string title, std::string valueType, std::optional<std::string> file);
  static std::unique_ptr<AddCommonJournalSettingDocumentTileModel> fromJson(const Json& map);
  Rx<std::optional<std::string>> file;  // the chosen file's absolute path
  Json toJson() const override;
  TilePtr copyWith() const override;
  QWidget* buildView(QWidget* parent) override;
};

class AddCommonJournalSettingComingSoonTileModel : public AddCommonJournalSettingTileBaseClass {
 public:
  AddCommonJournalSettingComingSoonTileModel(std::string title, std::string valueType);
  static std::unique_ptr<AddCommonJournalSettingComingSoonTileModel> fromJson(const Json& map);
  Json toJson() const override;
  TilePtr copyWith() const override;
  QWidget* buildView(QWidget* parent) override;
};

// A group of tiles. A Header is shown expanded while isOpened; a SubHeaderWithToggle is
// switched on while isOpened. A top-level element keeps the kind it was read with.
class AddCommonJournalSettingHeaderTileModel : public AddCommonJournalSettingTileBaseClass {
 public:
  AddCommonJournalSettingHeaderTileModel(std::string title, AddCommonJournalSettingsTileEnum type,
                                         std::string valueType, bool opened, std::vector<TilePtr> options);
  // Reads one element (nested headers recursively); nested SubHeader elements yield no tile and
  // are kept in unreadOptions.
  static std::unique_ptr<AddCommonJournalSettingHeaderTileModel> fromJson(const Json& map,
                                                                          const DropDownOptionsProvider& options);
  Rx<bool> isOpened;
  std::vector<TilePtr> options;
  // Stored elements of "options" that yield no tile (nested SubHeaders), with their places in the
  // stored list, so that writing puts them back where they were.
  std::vector<std::pair<std::size_t, Json>> unreadOptions;

  Json toJson() const override;
  TilePtr copyWith() const override;
  std::unique_ptr<AddCommonJournalSettingHeaderTileModel> copyHeader() const;
  QWidget* buildView(QWidget* parent) override;

  // The single child tile of this key; SettingsFormatError when none or several.
  AddCommonJournalSettingTileBaseClass& tile(std::string_view key) const;
  // The single child header of this title.
  AddCommonJournalSettingHeaderTileModel& subHeader(std::string_view title) const;
  // A toggle's switch; SettingsFormatError when the key is missing, doubled or no toggle.
  bool toggle(std::string_view key) const;
  AddCommonJournalSettingToggleTileModel& toggleTile(std::string_view key) const;
  // A drop-down's selected value.
  std::string dropDown(std::string_view key) const;
  // Whether exactly one tile has this key.
  bool has(std::string_view key) const;
};

using HeaderPtr = std::unique_ptr<AddCommonJournalSettingHeaderTileModel>;
using HeaderList = std::vector<HeaderPtr>;

// Reads a module's stored list (the decoded current_json array); SettingsFormatError when an
// element cannot be read.
HeaderList readHeaderList(const Json& list, const DropDownOptionsProvider& options = {});
// The stored form of a list.
Json writeHeaderList(const HeaderList& headers);
HeaderList copyHeaderList(const HeaderList& headers);

// The single top-level header of this title; SettingsFormatError when none or several.
AddCommonJournalSettingHeaderTileModel& findHeader(const HeaderList& headers, std::string_view title);
// The first top-level header of this title, or null.
AddCommonJournalSettingHeaderTileModel* firstHeader(const HeaderList& headers, std::string_view title);

// The header titles readers use.
namespace headers {
inline constexpr std::string_view general = "General";
inline constexpr std::string_view gstTaxes = "Gst & Taxes";
inline constexpr std::string_view priceDiscount = "Price & Discount";
inline constexpr std::string_view itemSetting = "Item Setting";
inline constexpr std::string_view paymentBank = "Payment & Bank Details";
inline constexpr std::string_view accountSetting = "Account Setting";
inline constexpr std::string_view eInvoice = "E-Invoice";
inline constexpr std::string_view eWayBill = "E-WayBill";
}  // namespace headers

// The module's entry of MetaDataBloc's settings list; SettingsFormatError unless exactly one.
const data::ModuleSettings& moduleSettingsOf(const MetaDataBloc& metaData, const std::string& moduleCode);
// The module's tile list as the editors read it (no drop-down options).
HeaderList readModuleTiles(const MetaDataBloc& metaData, const std::string& moduleCode);
// The list as the module was first delivered (default_json), when the list in use is unreadable.
HeaderList readModuleDefaultTiles(const MetaDataBloc& metaData, const std::string& moduleCode);

// The name of a document module as messages give it ("Sales Invoice"; "document" for another).
QString moduleDisplayName(const std::string& moduleCode);
// The message when a module's settings cannot be read and the editor goes on with the settings
// the module was first delivered with. Given once for each module and stored text, then none:
// an editor opened again (or the line editor of the same document) does not repeat it.
std::optional<QString> unreadableSettingsMessageOnce(const MetaDataBloc& metaData, const std::string& moduleCode);

// What a document editor reads of its module's settings when it opens. Keys not read for a
// module stay false / empty.
struct DocumentSettings {
  bool searchPhone = false, timeOnTxn = false, pan = false, gstin = false, addCharge = false, address = false;
  bool bankDetail = false, expireOn = false, challanType = false, deliveryDate = false, validTill = false;
  bool reverseCharge = false, placeOfSupply = false, itcEligibilty = false;
  bool irnNumber = false, ackDate = false, ackNumber = false, eWayBill = false;
  bool invoiceLvlDiscount = false, barCode = false, partialPayment = false, multitendor = false;
  std::string salesAc, purchaseAc;  // the default accounts of the lines

  // Reads the keys the module carries; SettingsFormatError when a required one is missing.
  static DocumentSettings read(const HeaderList& headers, const std::string& moduleCode);
  static DocumentSettings read(const MetaDataBloc& metaData, const std::string& moduleCode);
  // As read, but a list in use that cannot be read gives the settings the module was first
  // delivered with, and when those cannot be read either, these defaults (every switch off, no
  // default accounts). `unreadable` tells whether the list in use failed.
  static DocumentSettings readOrDefaults(const MetaDataBloc& metaData, const std::string& moduleCode,
                                         bool* unreadable = nullptr);
};

}  // namespace kv::app::editor
