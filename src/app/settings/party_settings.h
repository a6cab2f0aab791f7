#pragma once
// "/party-settings": the switches of the party module ("PARTY" settings held by MetaDataBloc).
// A switch changes the held settings at once; leaving the screen stores the entry through
// SettingsBloc and has an open party list read the switches again.
#include <array>
#include <optional>
#include <string>

#include <QWidget>

#include "data/metadata.h"
#include "shell/observable.h"

namespace kv::app {

class ControllerRegistry;
class MetaDataBloc;
class RouteTable;
class SettingsBloc;

class PartySettingsController : public Controller {
  Q_OBJECT
 public:
  // `registry` is where an open party list's controller is found (may be null).
  PartySettingsController(MetaDataBloc* metaDataBloc, SettingsBloc* settingsBloc, ControllerRegistry* registry = nullptr,
                          QObject* parent = nullptr);

  void onInit() { getPartySettingsSwitchValues(); }
  // Takes the "PARTY" entry and its map and shows its values on the switches. Without an entry
  // the switches stay off (see hasSettings).
  void getPartySettingsSwitchValues();
  // A switch turned: the flag and the held map take the value; nothing is stored yet.
  void setSwitch(Rx<bool> PartySettingsController::*flag, bool value);
  // Puts the map back into the held entry, stores it and has the party list read it again.
  void updateSwitchValueToDatabase();
  bool hasSettings() const { return settings.has_value(); }

  std::optional<data::ModuleSettings> settings;
  Json settingsMap = Json::object();

  Rx<bool> gstinSwitch{false};
  Rx<bool> partyAddressSwitch{false};
  Rx<bool> printPartyAddressSwitch{false};
  Rx<bool> groupSwitch{false};
  Rx<bool> partyDiscountSwitch{false};
  Rx<bool> tdsRateSwitch{false};
  Rx<bool> trackingSwitch{false};

  struct Row {
    const char* label;
    const char* key;
    Rx<bool> PartySettingsController::*flag;
  };
  // The rows in screen order: label, key of the map, switch.
  static const std::array<Row, 7>& rows();

 private:
  data::ModuleSettings* heldEntry() const;
  MetaDataBloc* metaDataBloc_;
  SettingsBloc* settingsBloc_;
  ControllerRegistry* registry_;
};

class PartySettingsScreen : public QWidget {
  Q_OBJECT
 public:
  explicit PartySettingsScreen(PartySettingsController* controller, QWidget* parent = nullptr);

  // One row: the label at the left and a switch at the right.
  static QWidget* customListItem(const QString& label, bool value, std::function<void(bool)> onChanged);

 private:
  void rebuild();
  PartySettingsController* controller_;
  QWidget* list_ = nullptr;
};

// Adds "/party-settings".
void registerPartySettingsRoute(RouteTable& table);

}  // namespace kv::app
