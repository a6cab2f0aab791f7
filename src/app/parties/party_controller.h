#pragma once
// The party list ("/party-screen", also the dashboard's Party tab): the rows of the selected
// business's parties with their balances, the search over them, the row actions and the
// "PARTY" switches edited in its settings drawer.
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "shell/database_worker.h"
#include "db/value.h"
#include "parties/add_party_controller.h"
#include "parties/parties_support.h"
#include "parties/party_settings_model.h"

namespace kv::app {

class MetaDataBloc;
class SettingsBloc;

struct PartyListingItem {
  std::optional<std::string> uuid;
  std::optional<std::string> mobile;
  std::optional<std::string> primary_type;
  std::optional<std::string> name;
  std::optional<std::string> ledger_uuid;
  std::optional<std::string> total_balance;  // decimal text
  std::optional<std::string> pan;
  std::optional<std::string> gstin;
  std::optional<std::string> image_path;
  std::optional<std::string> code;
  std::optional<std::int64_t> active;

  static PartyListingItem fromJson(const Json& map);
  Json toJson() const;  // the keys above but "image_path"
  bool isActive() const { return active == 1; }
};

// The balance of a card: "₹ " and the amount at the business's decimal places, "- ₹ " and its
// absolute value when it is below zero at those places; `negative` tells the colour.
struct BalanceText {
  QString text;
  bool negative = false;
};
BalanceText balanceText(const std::optional<std::string>& totalBalance);

// The columns of the desktop table; shown: Name, PrimaryType, GSTIN, Balance and Action.
enum class PartyListingRowType { Name, PrimaryType, GSTIN, PAN, Mobile, Email, Balance, CreditLimit, Action };
QString title(PartyListingRowType column);
struct PartyListingRowTypes {
  static std::vector<PartyListingRowType> filteredValues();
  // The columns shown, in order; filled once from filteredValues.
  static const std::vector<PartyListingRowType>& currentList();
};
// The text of one cell (the Action column shows the row menu instead).
QString cellText(PartyListingRowType column, const PartyListingItem& row);

// The entries of a row's menu: "Sale", "Inactive", "Purchase", "Edit" for an active party,
// "Active", "Delete" for an inactive one.
QStringList rowMenuEntries(bool active);

class PartyController : public PartiesController {
  Q_OBJECT
 public:
  // The holders are the application's when null. `dashboardIndex` is the dashboard's shared
  // tab index (none when the list is not under the dashboard).
  PartyController(MetaDataBloc* metaData = nullptr, SettingsBloc* settings = nullptr, Rx<int>* dashboardIndex = nullptr,
                  QObject* parent = nullptr);

  Rx<QString> searchText;
  Rx<bool> isLoaded{false};
  Rx<PartyRxList<PartyListingItem>> partyList;
  Rx<PartySettingsModel> partySettings;

  // The opening steps: the switches once the metadata is loaded, and the rows.
  void onInit();
  Q_INVOKABLE void loadData();
  // Narrows the rows of the last full read to the search text, so that a shorter text widens
  // the list again; an empty text reads them all again.
  void searchFilter();
  void setSearchText(const QString& text);
  Q_INVOKABLE void getPartySettingsSwitchValues();
  // Writes the switches into the "PARTY" entry and sends it to be stored.
  void updateSwitchValueToDatabase();
  void setSwitch(bool PartySettingsModel::*flag, bool value);

  // One row action: "Edit", "Sale", "Purchase", "Inactive", "Active" or "Delete".
  void popupButtonAction(const QString& action, const std::string& ledgerUuid, const std::string& name,
                         const std::string& uuid);
  // The add button: a new party, the rows read again when the editor closes.
  void addParty();
  // The party details of a card.
  void openDetails(const PartyListingItem& row);
  // The back action; returns whether the route should be left (the dashboard's tab is reset
  // to Home instead while it is not on Home). `fromBackArrow` also clears the search first.
  bool backAction(bool fromBackArrow);

 private:
  MetaDataBloc* metaData_;
  SettingsBloc* settings_;
  Rx<int>* dashboardIndex_;
  LatestRequest listRequest_;
  PartyRxList<PartyListingItem> allParties_;  // the last full read
  // The rows of the last full read whose name, GSTIN, mobile or PAN holds `text` (any case).
  PartyRxList<PartyListingItem> matching(const QString& text) const;
};

}  // namespace kv::app
