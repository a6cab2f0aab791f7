#pragma once
// The signed-in business's master lists and module settings, loaded once after sign-in and read
// by every screen instead of querying again, and the holder that writes one module's settings
// back. Both run their database work on the database worker.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shell/bloc.h"
#include "data/metadata.h"
#include "data/result.h"
#include "db/value.h"

namespace kv::app {

// Events of MetaDataBloc.
struct FetchMetaData : BlocEvent {};
struct ResetData : BlocEvent {};
// States of MetaDataBloc; none carries data.
struct UnInitializedMetadata : BlocState {};
struct FetchingMetaData : BlocState {};
struct FetchedMetaDataState : BlocState {};

// Where a PIN code lies: the names of the city and state the master lists give it.
struct PinPlace {
  std::string city;
  std::string state;
  std::string country;  // empty when the state's country is not listed
};

// The PIN codes of the master lists whose city and state are both listed, for looking a code up
// at once. It is made from the lists of one load and never changes; a later load makes another.
class PinDirectory {
 public:
  PinDirectory(const std::vector<data::PinCode>& pins, const std::vector<data::City>& cities,
               const std::vector<data::States>& states, const std::vector<data::Country>& countries = {});
  // The place of the first entry of the PIN code; null when the lists lack the code, its city or
  // that city's state.
  const PinPlace* find(std::int64_t pin) const;
  // The same for a typed text, which must be the code written in decimal ("0411001" is none).
  const PinPlace* find(const std::string& text) const;
  // The name of the state a GSTIN is registered in (the state whose GSTIN prefix begins it, the
  // first listed); empty when the text names none.
  std::string stateOfGstin(std::string_view gstin) const;

 private:
  std::unordered_map<std::int64_t, std::optional<PinPlace>> places_;
  std::unordered_map<std::string, std::string> gstinStates_;
};

class MetaDataBloc : public BlocBase {
  Q_OBJECT
 public:
  // Reads the master data (runs on the database worker); by default the data layer's
  // MetaDataService::loadAppMetaData.
  using Loader = std::function<Json()>;

  explicit MetaDataBloc(Loader loader = {}, QObject* parent = nullptr);

  // The lists are made once and refilled in place by every load.
  std::vector<data::COAType> coaTypes;
  std::vector<data::InventoryUnit> inventoryUnits;
  std::vector<data::City> cities;
  std::vector<data::Country> countries;
  std::vector<data::GlobalData> globalData;
  std::vector<data::GstRate> gstRates;
  std::vector<data::ModuleSettings> moduleSettings;
  std::vector<data::States> states;
  std::vector<data::TdsRate> tdsRates;
  std::vector<data::HsnSacCode> hsnSacCodes;
  std::vector<data::PinCode> pinCodes;
  // Decimal limit 2 until the first load.
  data::FinancialSetting financialSetting{.salesTaxType = {}, .decimalLimit = 2, .roundOffType = {}};

  // The number of decimal places of amounts: the financial setting's, 2 when unset.
  int decimalLimit() const;

  // The module's entry in moduleSettings, null when there is none.
  data::ModuleSettings* moduleSetting(const std::string& moduleCode);

  // The PIN codes of the lists as they are now (made at the first use after each load); the
  // directory may be kept and read on any thread.
  std::shared_ptr<const PinDirectory> pinDirectory() const;

 private:
  // Turns the loaded map into the lists. A row that cannot be read is left out (a module's
  // settings row keeps what reads; see ModuleSettings::fromMapKeepingWhatReads), the defaults are
  // used, and what could not be read is said once in the window, by name. Always true.
  bool apply(const Json& map);

  Loader loader_;
  mutable std::shared_ptr<const PinDirectory> pinDirectory_;
};

// Event and states of SettingsBloc.
struct SaveSettings : BlocEvent {
  explicit SaveSettings(data::ModuleSettings settings) : moduleSettings(std::move(settings)) {}
  data::ModuleSettings moduleSettings;
};
struct SettingsSavedState : BlocState {};
struct SavingSettings : BlocState {};
// The write failed; its text was shown to the user.
struct SettingsSaveFailed : BlocState {
  explicit SettingsSaveFailed(std::string text) : message(std::move(text)) {}
  std::string message;
};

// Stores one module's settings row. The write runs on the database worker; the holder stays in
// SavingSettings until it is done and then reports SettingsSavedState, or SettingsSaveFailed
// after showing the failure in an error snack bar (the in-memory settings in MetaDataBloc keep
// the change either way). Saves run one after another in the order they were added.
class SettingsBloc : public BlocBase {
  Q_OBJECT
 public:
  // Writes one settings row given as ModuleSettings::toMap().
  using Saver = std::function<data::Result<>(const Json& settingsMap)>;

  explicit SettingsBloc(Saver saver, QObject* parent = nullptr);

 private:
  Saver saver_;
};

}  // namespace kv::app
