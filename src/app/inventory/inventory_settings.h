#pragma once
// "/inventory-settings": the editor of the "INVT" switches. The screen has no save button:
// leaving it writes every value back into the held map, hands the entry to SettingsBloc and
// rebuilds the tabs of an inventory screen open below.
#include <array>
#include <cstdint>
#include <optional>

#include <QString>
#include <QWidget>

#include "data/metadata.h"
#include "shell/observable.h"

namespace kv::app {
class ControllerRegistry;
class MetaDataBloc;
class RouteTable;
class SettingsBloc;
}  // namespace kv::app

namespace kv::app::inventory {

class InventorySettingsController : public Controller {
  Q_OBJECT
 public:
  // Null holders are taken from the root view; `registry` is where an open inventory screen's
  // controller is found (may be null).
  InventorySettingsController(MetaDataBloc* metaDataBloc = nullptr, SettingsBloc* settingsBloc = nullptr,
                              ControllerRegistry* registry = nullptr, QObject* parent = nullptr);

  // Waits until the metadata store is loaded, then loads the values once.
  void onInit();
  // Takes the store's "INVT" entry and shows its values. A key that is missing or of another
  // kind keeps the value shown before.
  void loadSettings();
  // Writes every value into the map (in place, keys keep their positions), puts the entry back
  // into the store by its uuid and sends it to SettingsBloc without waiting. Nothing happens
  // before the entry was loaded.
  void saveSettings();
  // The leaving steps: save, rebuild an open inventory screen's tabs; returns the item type.
  QString leave();
  // Opening or closing "General" sets the four other sections' flags alike.
  void setGeneralExpanded(bool open);
  // One step of the quantity decimals, kept within kMinQtyDecimalLimit..kMaxQtyDecimalLimit (as
  // many places as amounts may have); a stored value outside is shown and saved at its bound.
  void changeQtyDecimalLimit(int step);
  static constexpr std::int64_t kMinQtyDecimalLimit = 0;
  static constexpr std::int64_t kMaxQtyDecimalLimit = 4;

  bool hasSettings() const { return settings.has_value(); }

  Rx<bool> generalExpanded{false}, levelsExpanded{false}, pricingExpanded{false}, taxExpanded{false},
      otherExpanded{false};

  Rx<QString> itemType;
  Rx<bool> barcodeScan{false}, description{false};
  Rx<bool> stockMantain{true}, stockValuation{true};
  Rx<std::int64_t> qtyDecimalLimit{0};
  Rx<bool> stockLvl{true};
  Rx<bool> salePurchase{true}, markupEnable{true}, priceUpdateTxn{true}, discounts{false};
  Rx<bool> hsnCode{true}, gst{true}, itc{false};
  Rx<bool> batchManagement{true}, category{false}, customFields{true}, manufacturing{false};

  Json settingsMap = Json::object();
  std::optional<data::ModuleSettings> settings;
  MetaDataBloc* metaDataBloc = nullptr;
  SettingsBloc* settingsBloc = nullptr;  // set at the end of loading

  // The eighteen keys in the order they are loaded and written; `flag` is null for "itemType"
  // and "qtyDecimalLimit".
  struct Key {
    const char* group;
    const char* key;
    Rx<bool> InventorySettingsController::*flag;
  };
  static const std::array<Key, 18>& keys();

 signals:
  void loaded();

 private:
  ControllerRegistry* registry_;
  bool waiting_ = false;
};

// The screen: app bar "Inventory Settings" and five expandable sections.
class InventorySettings : public QWidget {
  Q_OBJECT
 public:
  explicit InventorySettings(InventorySettingsController* controller, QWidget* parent = nullptr);
  // The back arrow: the leaving steps, then the route closes with the item type.
  void goBack();

 private:
  InventorySettingsController* controller_;
};

// Adds "/inventory-settings".
void registerInventorySettingsRoute(RouteTable& table);

}  // namespace kv::app::inventory
