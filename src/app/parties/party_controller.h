#pragma once
// The party list ("/party-screen", also the dashboard's Party tab): the rows of the selected
// business's parties with their balances, the search over them, the row actions and the
// "PARTY" switches edited in its settings drawer.
#include <atomic>
#include <cstdint>
#include <functional>
#include <deque>
#include <unordered_map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "shell/database_worker.h"
#include "data/party_services.h"
#include "db/value.h"
#include "parties/add_party_controller.h"
#include "parties/parties_support.h"
#include "shell/party_settings_model.h"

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
  static PartyListingItem fromRows(const data::PartyListingRows& rows, std::size_t row);
  Json toJson() const;  // the keys above but "image_path"
  bool isActive() const { return active == 1; }
};

// The parties read for the list. A book of a few thousand parties is read whole, packed, with
// what the search looks through (each row's name, GSTIN, mobile number and PAN in lower case), and
// searched in place; a larger one is held as the keys of its rows only (a few bytes a party), its
// rows read as they come into sight (PartyBalances) and its searches made by the database worker.
struct PartyListing {
  // The most parties read whole.
  static constexpr std::size_t kHeldParties = 5000;
  data::PartyListingRows rows;       // every row, when held
  std::string searched;              // the rows' words one after another
  std::vector<std::uint32_t> ends;   // where each row's words end
  bool windowed = false;             // the rows are read as they come into sight
  std::vector<std::int64_t> keys;    // windowed: each row's key, in the listing's order (ascending)
  std::size_t size() const { return windowed ? keys.size() : rows.size(); }
  // Reads the selected business's parties (database worker).
  static std::shared_ptr<const PartyListing> read();
  // These rows with their words (rows read elsewhere, or made by hand).
  static std::shared_ptr<const PartyListing> of(data::PartyListingRows rows);
  // A text as the search compares it: in lower case as QString lowers it.
  static void addLower(std::string& out, std::string_view text);
  // The rows of a windowed listing whose words hold the text (in lower case), read now (database
  // worker): their places in `keys`. Given up (none found) as soon as `wanted` says the search is
  // no longer wanted.
  std::vector<std::uint32_t> search(const std::string& needle, const std::function<bool()>& wanted = {}) const;
};

// The balances of a listing's rows, read only for the rows that come into sight (a hundred
// thousand parties list without a hundred thousand balances read first): a row asked for is read
// with the others asked for in the same turn of the event loop, as on the moment they are read.
// For a windowed listing the rows themselves are read so, and only the last few thousand read are
// kept. User-interface thread only.
class PartyBalances : public QObject {
  Q_OBJECT
 public:
  explicit PartyBalances(std::shared_ptr<const PartyListing> listing, QObject* parent = nullptr);
  // The row's balance (a row of the listing) once read.
  std::optional<double> known(std::uint32_t row) const;
  // A windowed listing's row once read (null until then).
  const PartyListingItem* item(std::uint32_t row) const;
  // Asks for the row's balance (and, windowed, the row) unless it is read or asked for already.
  void want(std::uint32_t row);

 signals:
  // Balances asked for came.
  void came();

 private:
  void readAsked();
  enum State : std::uint8_t { unread, asked, read };
  std::shared_ptr<const PartyListing> listing_;
  std::vector<double> values_;
  std::vector<State> states_;
  std::vector<std::uint32_t> asked_;
  bool reading_ = false;  // a read is sent or about to be
  // Windowed: the rows read, and the rows of each read, the oldest first.
  std::unordered_map<std::uint32_t, PartyListingItem> items_;
  std::deque<std::vector<std::uint32_t>> reads_;
};

// The rows the list shows: rows of the listing read, never copied, through the positions shown.
// Reads as a list of PartyListingItem, each made when it is asked for.
class PartyRows {
 public:
  PartyRows() = default;
  // With `balances`, the rows' balances are those read by it (none until read); without, those
  // of the listing's rows.
  explicit PartyRows(std::shared_ptr<const PartyListing> listing,
                     std::shared_ptr<const std::vector<std::uint32_t>> shown = {},
                     QPointer<PartyBalances> balances = {});
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  PartyListingItem operator[](std::size_t i) const;
  // One field of the row shown at `i`, read in place (empty when absent).
  std::string_view text(std::size_t i, data::PartyListingRows::Field field) const;
  // Whether these rows are the same as `other` (the same listing through the same positions).
  bool sameAs(const PartyRows& other) const { return listing_ == other.listing_ && shown_ == other.shown_; }

  class const_iterator {
   public:
    using value_type = PartyListingItem;
    using difference_type = std::ptrdiff_t;
    const_iterator(const PartyRows* rows, std::size_t at) : rows_(rows), at_(at) {}
    PartyListingItem operator*() const { return (*rows_)[at_]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    const PartyRows* rows_;
    std::size_t at_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }
  // The rows, of all those read, whose words hold the text (in lower case); a windowed listing's
  // rows are searched by the database worker instead (PartyListing::search).
  PartyRows matching(const QString& text) const;
  // The same listing through these positions.
  PartyRows through(std::shared_ptr<const std::vector<std::uint32_t>> shown) const {
    return PartyRows(listing_, std::move(shown), balances_);
  }
  bool windowed() const { return listing_ && listing_->windowed; }
  const std::shared_ptr<const PartyListing>& listing() const { return listing_; }
  // Asks for the balance of the row shown at `i` when it is not read yet.
  void wantBalance(std::size_t i) const;
  // What reads the balances (null when the listing's own are shown).
  PartyBalances* balances() const { return balances_; }

 private:
  std::shared_ptr<const PartyListing> listing_;
  std::shared_ptr<const std::vector<std::uint32_t>> shown_;  // null: every row read
  QPointer<PartyBalances> balances_;
  bool lazy_ = false;  // the balances are read by balances_ (none once it is gone)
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
  Rx<PartyRows> partyList;
  Rx<PartySettingsModel> partySettings;

  // The opening steps: the switches once the metadata is loaded, and the rows.
  void onInit();
  Q_INVOKABLE void loadData();
  // Narrows the rows of the last full read to the search text, so that a shorter text widens
  // the list again; an empty text shows them all again at once (the rows are read again after
  // every change made from the list, so the last full read is the book's).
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
  // Reads the rows (the search text kept).
  void readList();
  LatestRequest listRequest_;
  LatestRequest searchRequest_;  // a windowed listing's search
  // Counts the searches asked for: a windowed search on the worker stops once a newer one is asked
  // (keys typed quickly would each read every party's words in turn).
  std::shared_ptr<std::atomic<std::uint64_t>> searches_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  QMetaObject::Connection afterCommit_;  // the rows read again after the next commit
  PartyRows allParties_;  // the last full read
  PartyBalances* balances_ = nullptr;  // the balances of the last full read
};

}  // namespace kv::app
