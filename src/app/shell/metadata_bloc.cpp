#include "shell/metadata_bloc.h"

#include <set>

#include "data/gst_states.h"
#include "db/database.h"
#include "shell/database_worker.h"
#include "shell/startup.h"
#include "platform/log.h"
#include "shell/session_events.h"
#include "shell/snack_bar.h"
#include "shell/user_text.h"

namespace kv::app {

namespace {

QString settingsNotSaved() { return QStringLiteral("Settings could not be saved"); }
// Refills the list from the map's rows; a row that cannot be read is left out, and `what` (the
// list's name for the user) is added to `unread`.
template <typename R>
void refill(std::vector<R>& list, const Json& map, const char* key, const char* what, std::vector<std::string>& unread) {
  list.clear();
  auto it = map.find(key);
  if (it == map.end() || !it->is_array()) return;
  list.reserve(it->size());
  bool skipped = false;
  for (const Json& row : *it) {
    try {
      list.push_back(R::fromMap(row));
    } catch (const std::exception& e) {
      kv::platform::debugLog(std::string("A row of ") + key + " was not read: " + e.what());
      skipped = true;
    }
  }
  if (skipped) unread.emplace_back(what);
}

// A module's settings by the name the user knows them by.
std::string moduleSettingsName(const std::string& code) {
  static const std::pair<const char*, const char*> names[] = {
      {"INV", "Sales Invoice"},        {"SOR", "Sales Order"},         {"SQU", "Sales Quotation"},
      {"SDC", "Delivery Challan"},     {"SCN", "Sales Credit Note"},   {"SDN", "Sales Debit Note"},
      {"EXP", "Expense"},              {"PBL", "Purchase Invoice"},    {"POR", "Purchase Order"},
      {"PCN", "Purchase Credit Note"}, {"PDN", "Purchase Debit Note"}, {"PMT", "Payment"},
      {"RCP", "Receipt"},              {"CTR", "Contra"},              {"MJL", "Journal"},
      {"PARTY", "Party"},              {"INVT", "Inventory"}};
  for (const auto& [c, name] : names)
    if (code == c) return std::string("the ") + name + " settings";
  return "the settings of " + (code.empty() ? std::string("a module") : code);
}

// A financial settings value by the name its row has on the Financial Settings screen.
std::string financialSettingName(const std::string& column) {
  const char* name = column == "decimal_limit"     ? "Decimal Limit"
                     : column == "book_start_date" ? "Book Start Date"
                     : column == "fy_start_date"   ? "FY Start Date"
                                                   : nullptr;
  return name ? std::string("the ") + name + " of the financial settings" : std::string("the financial settings");
}

// Said once per text for the run: a later load that finds the same rows unreadable says nothing.
void sayUnreadOnce(const std::vector<std::string>& unread) {
  if (unread.empty()) return;
  std::string names;
  for (std::size_t i = 0; i < unread.size(); ++i) {
    if (i > 0) names += i + 1 == unread.size() ? " and " : ", ";
    names += unread[i];
  }
  const std::string text = "Some of your settings could not be read (" + names +
                           "). Kv Lumo uses their defaults; the stored settings are left as they are.";
  static std::set<std::string> said;
  if (!said.insert(text).second) return;
  showSnackBar(nullptr, QString::fromStdString(text), SnackBarTypes::error, 15);
}
}  // namespace

MetaDataBloc::MetaDataBloc(Loader loader, QObject* parent)
    : BlocBase(std::make_shared<const UnInitializedMetadata>(), parent), loader_(std::move(loader)) {
  if (!loader_)
    loader_ = [] {
      // The book opened: the files it names are brought beside it first.
      gatherBookFiles();
      return data::MetaDataService().loadAppMetaData(/*withPinCodes=*/false);
    };
  on<FetchMetaData>([this](const FetchMetaData&) {
    emitState<FetchingMetaData>();
    // Rows read for a session that ended while they were read (a sign-out, a restore) are not
    // the current business's: they are dropped, and the next load reads the new book.
    DatabaseWorker::instance().run<Json>(
        this, loader_,
        [this, generation = sessionGeneration()](Json map) {
          if (generation != sessionGeneration()) {
            if (is<FetchingMetaData>()) emitState<UnInitializedMetadata>();
            return;
          }
          if (!apply(map)) return;
          emitState<FetchedMetaDataState>();
          // The PIN codes (thousands of rows) come after what the first screen waits for, which
          // was sent to the worker as the lists came in.
          if (map.contains("pin_codes")) return;
          DatabaseWorker::instance().run<std::vector<data::PinCode>>(
              this, [] { return data::MetaDataService().loadPinCodes(); },
              [this, generation = sessionGeneration()](std::vector<data::PinCode> pins) {
                if (generation != sessionGeneration()) return;
                pinCodes = std::move(pins);
                pinDirectory_.reset();
              },
              [](const std::string& error) { kv::platform::debugLog("PIN codes not loaded: " + error); });
        },
        [this, generation = sessionGeneration()](const std::string& error) {
          // The lists could not be read at all: the window opens with their defaults (the menu
          // and the screens wait for none of them), and says so once.
          kv::platform::debugLog("Master data not loaded: " + error);
          // A damaged book goes to the recovery screen instead.
          if (generation != sessionGeneration() || kv::db::knownDamaged(kv::db::databasePath())) {
            if (is<FetchingMetaData>()) emitState<UnInitializedMetadata>();
            return;
          }
          apply(Json::object());
          sayUnreadOnce({"the master lists and settings of your business"});
          emitState<FetchedMetaDataState>();
        });
  });
  on<ResetData>([this](const ResetData&) { emitState<UnInitializedMetadata>(); });
}

int MetaDataBloc::decimalLimit() const {
  return financialSetting.decimalLimit ? static_cast<int>(*financialSetting.decimalLimit) : 2;
}

data::ModuleSettings* MetaDataBloc::moduleSetting(const std::string& moduleCode) {
  for (auto& m : moduleSettings)
    if (m.moduleCode == moduleCode) return &m;
  return nullptr;
}

PinDirectory::PinDirectory(const std::vector<data::PinCode>& pins, const std::vector<data::City>& cities,
                           const std::vector<data::States>& states, const std::vector<data::Country>& countries) {
  // The first city and state of each id, as a lookup that walks the lists would find them.
  std::unordered_map<std::int64_t, const data::City*> cityOf;
  for (const auto& c : cities)
    if (c.id) cityOf.emplace(*c.id, &c);
  std::unordered_map<std::int64_t, const data::States*> stateOf;
  for (const auto& s : states)
    if (s.id) stateOf.emplace(*s.id, &s);
  std::unordered_map<std::int64_t, const data::Country*> countryOf;
  for (const auto& c : countries)
    if (c.id) countryOf.emplace(*c.id, &c);
  for (const auto& s : states)
    if (s.gstinPrefix && s.name) gstinStates_.emplace(*s.gstinPrefix, *s.name);
  places_.reserve(pins.size());
  for (const auto& p : pins) {
    if (!p.pincode || places_.count(*p.pincode)) continue;
    const auto city = p.cityId ? cityOf.find(*p.cityId) : cityOf.end();
    const auto state = city != cityOf.end() && city->second->stateId ? stateOf.find(*city->second->stateId) : stateOf.end();
    if (city == cityOf.end() || state == stateOf.end()) {
      places_.emplace(*p.pincode, std::nullopt);  // the first entry of the code decides, even without a place
      continue;
    }
    const data::States& st = *state->second;
    const auto country = st.countryId ? countryOf.find(*st.countryId) : countryOf.end();
    places_.emplace(*p.pincode, PinPlace{city->second->name.value_or(""), st.name.value_or(""),
                                         country != countryOf.end() ? country->second->name.value_or("") : ""});
  }
}

const PinPlace* PinDirectory::find(std::int64_t pin) const {
  const auto found = places_.find(pin);
  if (found == places_.end() || !found->second) return nullptr;
  return &*found->second;
}

const PinPlace* PinDirectory::find(const std::string& text) const {
  if (text.empty() || text.size() > 18 || text.front() == '0') return nullptr;
  std::int64_t pin = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return nullptr;
    pin = pin * 10 + (c - '0');
  }
  return find(pin);
}

std::string PinDirectory::stateOfGstin(std::string_view gstin) const {
  const auto code = data::gstinStateCode(gstin);
  if (!code) return {};
  const auto found = gstinStates_.find(*code);
  return found == gstinStates_.end() ? std::string() : found->second;
}

std::shared_ptr<const PinDirectory> MetaDataBloc::pinDirectory() const {
  if (!pinDirectory_) pinDirectory_ = std::make_shared<const PinDirectory>(pinCodes, cities, states, countries);
  return pinDirectory_;
}

bool MetaDataBloc::apply(const Json& map) {
  pinDirectory_.reset();
  // Whatever a row holds, the lists are made of the rows that read and the start goes on: what
  // could not be read is said once, and its defaults are used.
  std::vector<std::string> unread;
  refill(coaTypes, map, "char_of_accounts_type", "the account types", unread);
  refill(inventoryUnits, map, "inventory_units", "the units", unread);
  refill(globalData, map, "global_data", "the lists of choices", unread);
  refill(gstRates, map, "gst_rates", "the GST rates", unread);
  moduleSettings.clear();
  if (auto rows = map.find("module_settings"); rows != map.end() && rows->is_array()) {
    moduleSettings.reserve(rows->size());
    for (const Json& row : *rows) {
      bool unreadable = false;
      try {
        moduleSettings.push_back(data::ModuleSettings::fromMapKeepingWhatReads(row, &unreadable));
      } catch (const std::exception& e) {
        kv::platform::debugLog(std::string("A row of module_settings was not read: ") + e.what());
        unread.emplace_back("the settings of a module");
        continue;
      }
      if (unreadable) {
        const std::string code = moduleSettings.back().moduleCode.value_or("");
        kv::platform::debugLog("The settings of " + code + " cannot be read");
        unread.push_back(moduleSettingsName(code));
      }
    }
  }
  refill(tdsRates, map, "tds_rates", "the TDS rates", unread);
  refill(hsnSacCodes, map, "sac_codes", "the HSN and SAC codes", unread);
  // Without them in the map the PIN codes are read next, and the last ones stay until then.
  if (map.contains("pin_codes")) refill(pinCodes, map, "pin_codes", "the PIN codes", unread);
  refill(cities, map, "cities", "the cities", unread);
  refill(states, map, "states", "the states", unread);
  refill(countries, map, "countries", "the countries", unread);
  try {
    auto fs = map.find("financial_settings");
    financialSetting = data::FinancialSetting::fromMap(fs != map.end() ? *fs : Json::object());
  } catch (const std::exception& e) {
    kv::platform::debugLog(std::string("The financial settings were not read: ") + e.what());
    financialSetting = data::FinancialSetting{.salesTaxType = {}, .decimalLimit = 2, .roundOffType = {}};
    unread.emplace_back("the financial settings");
  }
  // Values of the financial settings that could not be read: the rest of the row is in force.
  if (auto columns = map.find("financial_settings_unread"); columns != map.end() && columns->is_array())
    for (const Json& column : *columns) {
      const std::string name = column.is_string() ? column.get<std::string>() : std::string();
      kv::platform::debugLog("The financial settings' " + name + " cannot be read");
      unread.push_back(financialSettingName(name));
    }
  sayUnreadOnce(unread);
  return true;
}

SettingsBloc::SettingsBloc(Saver saver, QObject* parent)
    : BlocBase(std::make_shared<const SettingsSavedState>(), parent), saver_(std::move(saver)) {
  on<SaveSettings>([this](const SaveSettings& event) {
    emitState<SavingSettings>();
    if (!saver_) {
      emitState<SettingsSavedState>();
      return;
    }
    auto failed = [this](const QString& message) {
      showSnackBar(nullptr, message, SnackBarTypes::error);
      emitState<SettingsSaveFailed>(message.toStdString());
    };
    DatabaseWorker::instance().run<data::Result<>>(
        this, [saver = saver_, map = event.moduleSettings.toMap()] { return saver(map); },
        [this, failed](data::Result<> result) {
          if (result.isSuccess) {
            emitState<SettingsSavedState>();
          } else {
            failed(shownError(result, settingsNotSaved()));
          }
        },
        [failed](const std::string& error) { failed(workerFailure(error, settingsNotSaved())); });
  });
}

}  // namespace kv::app
