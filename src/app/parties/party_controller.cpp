/*
 * Reads the party list, searches it, fills in its balances and runs the actions on its rows.
 * PartyController::readList has the database worker build a PartyListing, either held whole with a
 * lower-cased search text or windowed, which means only its keys. PartyRows is a light view of
 * that listing, whole or narrowed to the places a search found. It takes balances, and for a
 * windowed listing the rows themselves, from PartyBalances, which reads in batches what
 * wantBalance asks for and then emits came. Rows are known by their place in one listing, so a new
 * listing needs a new PartyBalances and PartyRows.
 */
#include "parties/party_controller.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <QVariantMap>

#include "shell/ardeno_app.h"
#include "shell/books_changed.h"
#include "shell/amounts.h"
#include "data/balances.h"
#include "data/codes.h"
#include "data/map_read.h"
#include "data/party_services.h"
#include "parties/import_party.h"
#include "shell/metadata_bloc.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "shell/routes.h"
#include "shell/user_text.h"
#include "shell/qs.h"
#include "db/read_transaction.h"
#include "db/database.h"

namespace kv::app {

namespace {
QString partiesNotRead() { return QStringLiteral("The parties could not be read"); }
QString partyNotDeleted() { return QStringLiteral("The party could not be deleted"); }
namespace maps = data::maps;

}  // namespace

PartyListingItem PartyListingItem::fromJson(const Json& map) {
  PartyListingItem item;
  item.uuid = maps::lenientText(map, "uuid");
  item.mobile = maps::lenientText(map, "mobile");
  item.primary_type = maps::lenientText(map, "primary_type");
  item.name = maps::lenientText(map, "name");
  item.ledger_uuid = maps::lenientText(map, "ledger_uuid");
  item.total_balance = maps::lenientText(map, "total_balance");
  item.pan = maps::lenientText(map, "pan");
  item.gstin = maps::lenientText(map, "gstin");
  item.image_path = maps::lenientText(map, "image_path");
  item.code = maps::lenientText(map, "code");
  item.active = maps::lenientInteger(map, "active");
  return item;
}

// total_balance is filled from the rows even when they were read without balances; PartyRows
// replaces it in that case.
PartyListingItem PartyListingItem::fromRows(const data::PartyListingRows& rows, std::size_t row) {
  using F = data::PartyListingRows;
  PartyListingItem item;
  item.uuid = rows.optional(row, F::uuid);
  item.mobile = rows.optional(row, F::mobile);
  item.primary_type = rows.optional(row, F::primaryType);
  item.name = rows.optional(row, F::name);
  item.ledger_uuid = rows.optional(row, F::ledgerUuid);
  item.total_balance = textForm(Json(rows.balance(row)));
  item.pan = rows.optional(row, F::pan);
  item.gstin = rows.optional(row, F::gstin);
  item.image_path = rows.optional(row, F::imagePath);
  item.code = rows.optional(row, F::code);
  item.active = rows.active(row);
  return item;
}

// Runs on the database worker. Up to kHeldParties parties are held whole and searched in memory;
// above that only the keys are kept, and a row's place in keys is its row number everywhere else.
std::shared_ptr<const PartyListing> PartyListing::read() {
  const db::RE_ZARIRAROdb model;
  const db::ReadTransaction reads{model};  // the keys and the rows on one state of the book
  std::vector<std::int64_t> keys = data::PartyServices::partyListingKeys();
  // The balances are read for the rows in sight (PartyBalances).
  if (keys.size() <= kHeldParties) return of(data::PartyServices::getPartyListingRows(/*balances=*/false));
  auto listing = std::make_shared<PartyListing>();
  listing->windowed = true;
  listing->keys = std::move(keys);
  return listing;
}

// Appends to out rather than replacing it. The needles are lowered with QString::toLower, so the
// text searched has to be lowered to match, or a search would miss names with capitals.
void PartyListing::addLower(std::string& out, std::string_view text) {
  // Plain ASCII byte by byte (nearly every party's texts), anything else through QString.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (const char c : text) out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return;
  }
  out += QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

// Gives the places in keys of the parties whose name, gstin, mobile or pan holds the needle, which
// must already be lower case. An empty `wanted` means the search runs to its end.
std::vector<std::uint32_t> PartyListing::search(const std::string& needle, const std::function<bool()>& wanted) const {
  std::vector<std::uint32_t> found;
  std::string words;
  // Thrown from the callback to leave the walk early, as the callback returns nothing that could
  // stop it.
  struct NotWanted {};
  std::size_t read = 0;
  try {
    data::PartyServices::forEachPartyListingWords(
      [&](std::int64_t key, std::string_view name, std::string_view gstin, std::string_view mobile, std::string_view pan) {
        // Asked once in 2048 parties, so a search that was overtaken ends soon without the check
        // costing time on every row.
        if (wanted && ++read % 2048 == 0 && !wanted()) throw NotWanted{};
        words.clear();
        for (const std::string_view text : {name, gstin, mobile, pan}) {
          addLower(words, text);
          words += '\x1F';  // no word runs into the next
        }
        if (words.find(needle) == std::string::npos) return;
        // Its place in the listing (a party added since the listing was read is not in it).
        const auto at = std::lower_bound(keys.begin(), keys.end(), key);
        // The binary search relies on keys being in ascending order. With keys 10, 20, 40, the key
        // 40 gives place 2, while 30 lands on 40, differs and is left out.
        if (at != keys.end() && *at == key) found.push_back(static_cast<std::uint32_t>(at - keys.begin()));
      });
  } catch (const NotWanted&) {
    return {};
  }
  return found;
}

// values_ and states_ have one entry for each row of the listing, and a null listing gives none. A
// row goes from unread to asked to read, and back to unread only when a windowed listing lets it
// go.
PartyBalances::PartyBalances(std::shared_ptr<const PartyListing> listing, QObject* parent)
    : QObject(parent),
      listing_(std::move(listing)),
      values_(listing_ ? listing_->size() : 0, 0.0),
      states_(listing_ ? listing_->size() : 0, unread) {}

// Nothing is returned for a row out of range or not yet read, so a caller can tell "not known"
// from a balance of 0.
std::optional<double> PartyBalances::known(std::uint32_t row) const {
  if (row >= states_.size() || states_[row] != read) return std::nullopt;
  return values_[row];
}

// The pointer lasts only until the row is dropped from items_ by a later read, so use it at once
// and don't keep it.
const PartyListingItem* PartyBalances::item(std::uint32_t row) const {
  const auto it = items_.find(row);
  return it == items_.end() ? nullptr : &it->second;
}

// Safe to repeat on every repaint: a row already asked for or read is ignored, so it is queued
// once. reading_ stays true from the first request until readAsked finds the queue empty, which
// keeps a single chain of reads going.
void PartyBalances::want(std::uint32_t row) {
  if (row >= states_.size() || states_[row] != unread) return;
  states_[row] = asked;
  asked_.push_back(row);
  if (reading_) return;
  reading_ = true;
  // Read once the view has asked for every row it draws.
  QMetaObject::invokeMethod(this, [this] { readAsked(); }, Qt::QueuedConnection);
}

namespace {
// A windowed listing's rows of one read, with their balances.
struct ReadRows {
  data::PartyListingRows rows;
  std::vector<std::int64_t> keys;
  std::unordered_map<std::string, double> balances;
};
}  // namespace

// Takes one batch from the front of asked_, reads it on the worker and calls itself again from the
// result. With 900 rows asked for, the batches are 400, 400 and 100, and a fourth call finds
// nothing and ends the chain.
void PartyBalances::readAsked() {
  // A few screens' rows a read; what is asked meanwhile goes in the next.
  constexpr std::size_t kRowsARead = 400;
  const std::size_t taken = std::min(asked_.size(), kRowsARead);
  std::vector<std::uint32_t> rows(asked_.begin(), asked_.begin() + static_cast<std::ptrdiff_t>(taken));
  asked_.erase(asked_.begin(), asked_.begin() + static_cast<std::ptrdiff_t>(taken));
  if (rows.empty()) {
    // The one place where the chain ends; from here the next want() starts a new one.
    reading_ = false;
    return;
  }
  const auto failed = [this](const std::string& error) {
    // The rows stay without a balance (never asked again in this listing).
    platform::debugLog("Party balances not read: " + error);
    // Goes on with the next batch. Stopping here would leave reading_ true, and want() would then
    // never start another read.
    readAsked();
  };
  if (listing_->windowed) {
    // Places ascend with their keys, so sorting the rows also puts the keys in the order that the
    // walk over the result needs.
    std::sort(rows.begin(), rows.end());
    std::vector<std::int64_t> keys;
    keys.reserve(rows.size());
    for (const std::uint32_t row : rows) keys.push_back(listing_->keys[row]);
    DatabaseWorker::instance().read<std::shared_ptr<ReadRows>>(
        this,
        [keys] {
          auto out = std::make_shared<ReadRows>();
          const db::ReadTransaction reads{db::RE_ZARIRAROdb()};
          // out->keys receives the keys of the rows really found, matching out->rows place by
          // place; it can be shorter than the keys asked for.
          out->rows = data::PartyServices::partyListingRowsOf(keys, out->keys);
          std::vector<std::string> ledgers;
          for (std::size_t i = 0; i < out->rows.size(); ++i)
            ledgers.emplace_back(out->rows.text(i, data::PartyListingRows::ledgerUuid));
          out->balances = data::ledgerBalancesAsOn(ledgers, platform::nowMillis());
          return out;
        },
        [this, rows](std::shared_ptr<ReadRows> got, bool) {
          // Only the last reads are kept: rows that went out of sight long ago are read again
          // when they come back.
          constexpr std::size_t kRowsKept = 4000;
          // Whole reads are dropped, oldest first, until the new one fits. With 4000 rows held and
          // 400 arriving, one full read goes and 3600 + 400 is again within the limit. Setting the
          // state back to unread is what lets want() ask for those rows again.
          while (!reads_.empty() && items_.size() + rows.size() > kRowsKept) {
            for (const std::uint32_t row : reads_.front()) {
              items_.erase(row);
              states_[row] = unread;
            }
            reads_.pop_front();
          }
          // Both sides ascend, so one pass pairs them. If keys 30 and 50 were asked for and only
          // 50 came back, the row of 30 meets 50, doesn't match and stays blank, and the row of 50
          // then takes it.
          std::size_t next = 0;
          for (const std::uint32_t row : rows) {
            // Each row asked for and its row read (both in the listing's order); a row whose
            // ledger is no longer listed shows blank until the list is read again.
            while (next < got->keys.size() && got->keys[next] < listing_->keys[row]) ++next;
            PartyListingItem item;
            if (next < got->keys.size() && got->keys[next] == listing_->keys[row]) {
              item = PartyListingItem::fromRows(got->rows, next);
              const auto it = got->balances.find(item.ledger_uuid.value_or(""));
              // A ledger with no entry among the balances counts as 0.
              values_[row] = it == got->balances.end() ? 0.0 : it->second;
              item.total_balance = textForm(Json(values_[row]));
            }
            items_[row] = std::move(item);
            // Marked as read even when blank, or each repaint would ask for the missing row again.
            states_[row] = read;
          }
          // Kept as one group, since the trimming above lets go of a whole read at a time.
          reads_.push_back(rows);
          emit came();
          readAsked();
        },
        failed);
    return;
  }
  std::vector<std::string> ledgers;
  ledgers.reserve(rows.size());
  for (const std::uint32_t row : rows)
    ledgers.emplace_back(listing_->rows.text(row, data::PartyListingRows::ledgerUuid));
  using Balances = std::unordered_map<std::string, double>;
  // Here the listing already holds the rows, so only balances are fetched. They stay for as long
  // as this object does, with no limit on how many are kept.
  DatabaseWorker::instance().read<Balances>(
      this, [ledgers] { return data::ledgerBalancesAsOn(ledgers, platform::nowMillis()); },
      [this, rows](Balances found, bool) {
        for (const std::uint32_t row : rows) {
          // A ledger the business no longer has stands at 0, as in a whole read.
          const auto it = found.find(std::string(listing_->rows.text(row, data::PartyListingRows::ledgerUuid)));
          values_[row] = it == found.end() ? 0.0 : it->second;
          states_[row] = read;
        }
        emit came();
        readAsked();
      },
      failed);
}

// Joins the search words of all rows into one string, with ends[i] marking where row i stops. A
// first row with the name "Ab" and three empty fields adds "ab" and four separators, so ends[0] is
// 6 and row 1 begins there.
std::shared_ptr<const PartyListing> PartyListing::of(data::PartyListingRows rows) {
  auto listing = std::make_shared<PartyListing>();
  listing->rows = std::move(rows);
  using F = data::PartyListingRows;
  listing->ends.reserve(listing->rows.size());
  for (std::size_t i = 0; i < listing->rows.size(); ++i) {
    for (const F::Field f : {F::name, F::gstin, F::mobile, F::pan}) {
      addLower(listing->searched, listing->rows.text(i, f));
      listing->searched += '\x1F';  // no word runs into the next
    }
    listing->ends.push_back(static_cast<std::uint32_t>(listing->searched.size()));
  }
  return listing;
}

// lazy_ remembers that balances were supplied, because the guarded pointer turns null once
// PartyBalances is deleted. Rows still held by a view then show no balance instead of the
// placeholder from the listing.
PartyRows::PartyRows(std::shared_ptr<const PartyListing> listing, std::shared_ptr<const std::vector<std::uint32_t>> shown,
                     QPointer<PartyBalances> balances)
    : listing_(std::move(listing)), shown_(std::move(shown)), balances_(std::move(balances)), lazy_(!balances_.isNull()) {}

// A null shown_ means the whole listing, whereas an empty one means that a search found nothing.
std::size_t PartyRows::size() const {
  if (!listing_) return 0;
  return shown_ ? shown_->size() : listing_->size();
}

// i counts the rows shown and `row` is the place in the listing: with shown_ holding 2 and 7, i =
// 1 reads row 7. i isn't checked, so it must be below size().
PartyListingItem PartyRows::operator[](std::size_t i) const {
  const std::size_t row = shown_ ? (*shown_)[i] : i;
  if (listing_->windowed) {
    // Blank until read.
    const PartyListingItem* held = balances_ ? balances_->item(static_cast<std::uint32_t>(row)) : nullptr;
    return held ? *held : PartyListingItem{};
  }
  PartyListingItem item = PartyListingItem::fromRows(listing_->rows, row);
  if (lazy_) {
    const auto balance = balances_ ? balances_->known(static_cast<std::uint32_t>(row)) : std::nullopt;
    // Left without a value until the balance has been read, so that an unread balance is not taken
    // for zero.
    item.total_balance = balance ? std::optional(textForm(Json(*balance))) : std::nullopt;
  }
  return item;
}

// Reads one field without building an item. The view points into the listing or into a row held by
// PartyBalances, so it must be used before the listing is released or that row is dropped.
std::string_view PartyRows::text(std::size_t i, data::PartyListingRows::Field field) const {
  const std::size_t row = shown_ ? (*shown_)[i] : i;
  if (listing_->windowed) {
    const PartyListingItem* held = balances_ ? balances_->item(static_cast<std::uint32_t>(row)) : nullptr;
    if (!held) return {};
    using F = data::PartyListingRows;
    const std::optional<std::string>* value = nullptr;
    switch (field) {
      case F::uuid: value = &held->uuid; break;
      case F::mobile: value = &held->mobile; break;
      case F::primaryType: value = &held->primary_type; break;
      case F::name: value = &held->name; break;
      case F::ledgerUuid: value = &held->ledger_uuid; break;
      case F::pan: value = &held->pan; break;
      case F::gstin: value = &held->gstin; break;
      case F::imagePath: value = &held->image_path; break;
      case F::code: value = &held->code; break;
      case F::kFields: break;
    }
    return value && *value ? std::string_view(**value) : std::string_view();
  }
  return listing_->rows.text(row, field);
}

// A place out of range is ignored. The request goes out under the row's place in the listing, not
// its place among the rows shown.
void PartyRows::wantBalance(std::size_t i) const {
  if (balances_ && listing_ && i < size()) balances_->want(shown_ ? (*shown_)[i] : static_cast<std::uint32_t>(i));
}

// A non-empty text is looked for in the whole listing, not just in the rows this view shows, so
// call it on the unfiltered rows. The result shares the listing and balances and holds only the
// places found.
PartyRows PartyRows::matching(const QString& text) const {
  if (!listing_) return {};
  if (text.isEmpty()) return *this;  // every row holds the empty text
  if (listing_->windowed) return {};  // searched by the database worker
  const std::string needle = text.toLower().toStdString();
  const std::string_view searched(listing_->searched);
  auto shown = std::make_shared<std::vector<std::uint32_t>>();
  std::uint32_t begin = 0;
  for (std::uint32_t i = 0; i < listing_->ends.size(); ++i) {
    const std::uint32_t end = listing_->ends[i];
    // The search is confined to the row's own stretch of the text, so a match can't run over into
    // the next party.
    if (searched.substr(begin, end - begin).find(needle) != std::string_view::npos) shown->push_back(i);
    begin = end;
  }
  return PartyRows(listing_, std::move(shown), balances_);
}

// A missing value is written as null, so the keys below are present in every map.
Json PartyListingItem::toJson() const {
  auto opt = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  Json map = Json::object();
  map["uuid"] = opt(uuid);
  map["mobile"] = opt(mobile);
  map["primary_type"] = opt(primary_type);
  map["name"] = opt(name);
  map["ledger_uuid"] = opt(ledger_uuid);
  map["total_balance"] = opt(total_balance);
  map["pan"] = opt(pan);
  map["gstin"] = opt(gstin);
  map["code"] = opt(code);
  map["active"] = active ? Json(*active) : Json(nullptr);
  return map;
}

// A missing balance, a text that isn't a number, and infinity or NaN all count as 0. The second
// member tells whether the rounded amount is negative.
BalanceText balanceText(const std::optional<std::string>& totalBalance) {
  bool ok = false;
  double value = QString::fromStdString(totalBalance.value_or("0")).toDouble(&ok);
  if (!ok || !std::isfinite(value)) value = 0;
  // Compared and written at the business's decimal places: a balance that rounds to zero is
  // "₹ 0.00", never "-₹ 0.00"; a negative one leads with its minus as every amount on screen.
  const double rounded = data::roundToDecimalPlaces(value, businessDecimalLimit());
  // Adding 0.0 turns a negative zero into a plain one. At two decimal places -0.004 rounds to
  // -0.0, which becomes 0.0 here and is not below zero.
  return {amountText(rounded + 0.0), rounded < 0};
}

QString title(PartyListingRowType column) {
  switch (column) {
    case PartyListingRowType::Name: return QStringLiteral("Name");
    case PartyListingRowType::PrimaryType: return QStringLiteral("Primary Type");
    case PartyListingRowType::GSTIN: return QStringLiteral("GSTIN");
    case PartyListingRowType::PAN: return QStringLiteral("PAN");
    case PartyListingRowType::Mobile: return QStringLiteral("Mobile");
    case PartyListingRowType::Email: return QStringLiteral("Email");
    case PartyListingRowType::Balance: return QStringLiteral("Balance");
    case PartyListingRowType::CreditLimit: return QStringLiteral("Credit Limit (Days)");
    case PartyListingRowType::Action: return QStringLiteral("Action");
  }
  return {};
}

std::vector<PartyListingRowType> PartyListingRowTypes::filteredValues() {
  // The balance and the row menu are shown too: without them a desktop user could neither see
  // what a party owes nor edit, deactivate or delete it, nor start its invoices.
  return {PartyListingRowType::Name, PartyListingRowType::PrimaryType, PartyListingRowType::GSTIN,
          PartyListingRowType::Balance, PartyListingRowType::Action};
}

const std::vector<PartyListingRowType>& PartyListingRowTypes::currentList() {
  static const std::vector<PartyListingRowType> list = filteredValues();
  return list;
}

// The balance is given as the raw text of the row; balanceText makes the amount with currency and
// decimals.
QString cellText(PartyListingRowType column, const PartyListingItem& row) {
  switch (column) {
    case PartyListingRowType::Name: return qs(row.name);
    case PartyListingRowType::PrimaryType: return qs(row.primary_type);
    case PartyListingRowType::GSTIN: return qs(row.gstin);
    case PartyListingRowType::PAN: return qs(row.pan);
    case PartyListingRowType::Mobile: return qs(row.mobile);
    case PartyListingRowType::Balance: return qs(row.total_balance);
    case PartyListingRowType::Email:  // the row carries no e-mail address
    case PartyListingRowType::CreditLimit:
    case PartyListingRowType::Action: return {};
  }
  return {};
}

// popupButtonAction compares against these exact words, so a label changed here must be changed
// there too. Deleting is offered only for an inactive party.
QStringList rowMenuEntries(bool active) {
  if (active) return {QStringLiteral("Sale"), QStringLiteral("Inactive"), QStringLiteral("Purchase"), QStringLiteral("Edit")};
  return {QStringLiteral("Active"), QStringLiteral("Delete")};
}

// Blocs not passed in are looked up in the root scope. Either can still be null, as can
// dashboardIndex, and the methods below check before using them.
PartyController::PartyController(MetaDataBloc* metaData, SettingsBloc* settings, Rx<int>* dashboardIndex, QObject* parent)
    : PartiesController(parent), dashboardIndex_(dashboardIndex) {
  AppScope* scope = rootScope();
  metaData_ = metaData ? metaData : scope ? scope->find<MetaDataBloc>() : nullptr;
  settings_ = settings ? settings : scope ? scope->find<SettingsBloc>() : nullptr;
}

// The list doesn't wait for the metadata: the settings follow when their state arrives, and the
// parties are read at once.
void PartyController::onInit() {
  if (metaData_)
    waitForState<FetchedMetaDataState>(*metaData_, this,
                                       [this](std::shared_ptr<const FetchedMetaDataState>) { getPartySettingsSwitchValues(); });
  loadData();
}

// Starts afresh with an empty search; readList alone keeps the text typed.
void PartyController::loadData() {
  isLoaded.set(false);
  searchText.set(QString());
  readList();
}

void PartyController::readList() {
  // Drops the wait left by an earlier read, or one commit would start two reads.
  QObject::disconnect(afterCommit_);
  // Counted before the read is queued, so a commit that lands while it runs shows up as a
  // difference. With 7 here and 8 when the result arrives, the list is read again at once; with 7
  // both times, it waits for the next change.
  const std::uint64_t commitsBefore = BooksChanged::instance().commits();
  listRequest_.read<std::shared_ptr<const PartyListing>>(
      this, [] { return PartyListing::read(); },
      [this, commitsBefore](std::shared_ptr<const PartyListing> listing, bool atLastCommit) {
        // The last listing's balances go with it (a read under way is dropped).
        if (balances_) balances_->deleteLater();
        balances_ = new PartyBalances(listing, this);
        allParties_ = PartyRows(std::move(listing), {}, balances_);
        if (allParties_.windowed() && !searchText().isEmpty()) {
          searchFilter();  // shown once the worker has searched the new listing
        } else {
          partyList.set(allParties_.matching(searchText()));
          isLoaded.set(true);
        }
        // Read while a write held the book (an import storing its parties), or while an import
        // is still reading its file: the list as it was before it, read again once the import's
        // parties have reached the book (at once when something has meanwhile), the search kept.
        if (!atLastCommit && !partyimport::ImportRun::current()) return;
        if (BooksChanged::instance().commits() != commitsBefore) return readList();
        afterCommit_ = connect(&BooksChanged::instance(), &BooksChanged::changed, this, [this] { readList(); },
                               Qt::SingleShotConnection);
      },
      [this](const std::string& error) {
        // The rows shown earlier stay; isLoaded is still set so that the view stops waiting.
        showMessage(workerFailure(error, partiesNotRead()), SnackBarTypes::error);
        isLoaded.set(true);
      });
}

void PartyController::setSearchText(const QString& text) {
  searchText.set(text);
  searchFilter();
}

// Goes one of three ways: a fresh read when there is no listing yet, a search on the worker for a
// windowed listing, or a search in memory for one that is held.
void PartyController::searchFilter() {
  if (searchText().isEmpty() && !allParties_.balances()) {
    // Nothing read yet (or the read failed): read now.
    loadData();
    return;
  }
  if (allParties_.windowed() && !searchText().isEmpty()) {
    // Too many parties to hold their words: the worker reads them and keeps the places of those
    // that hold the text (the latest search wins); the rows shown stay until they come.
    const std::string needle = searchText().toLower().toStdString();
    // The counter is shared with the worker. If this search is number 4 and another key is typed,
    // the counter becomes 5, and search 4 stops at its next check.
    const std::uint64_t mine = ++*searches_;
    searchRequest_.read<std::shared_ptr<const std::vector<std::uint32_t>>>(
        this,
        [listing = allParties_.listing(), needle, searches = searches_, mine] {
          const auto wanted = [&] { return searches->load() == mine; };
          if (!wanted()) return std::make_shared<const std::vector<std::uint32_t>>();  // its result would be dropped
          return std::make_shared<const std::vector<std::uint32_t>>(listing->search(needle, wanted));
        },
        [this, listing = allParties_.listing(), text = searchText()](std::shared_ptr<const std::vector<std::uint32_t>> found, bool) {
          if (searchText() != text || allParties_.listing() != listing) return;  // another search or read since
          partyList.set(allParties_.through(std::move(found)));
          isLoaded.set(true);
        },
        [this](const std::string& error) { showMessage(workerFailure(error, partiesNotRead()), SnackBarTypes::error); });
    return;
  }
  ++*searches_;  // a search under way is no longer wanted
  // The rows read are searched in place: a few milliseconds for a few thousand parties.
  partyList.set(allParties_.matching(searchText()));
  isLoaded.set(true);
}

// When the settings can't be read, the failure is only logged and the switches keep their earlier
// values.
void PartyController::getPartySettingsSwitchValues() {
  if (!metaData_) return;
  try {
    const PartySettingsModel model = readPartySettings(*metaData_);
    kv::platform::debugLog("Party settings: " + model.toJson().dump());
    partySettings.set(model);
  } catch (const std::exception& e) {
    kv::platform::debugLog(std::string("Party settings not read: ") + e.what());
  }
}

// Changes one flag, named by its member pointer, in memory only; updateSwitchValueToDatabase is
// what passes the switches on for saving.
void PartyController::setSwitch(bool PartySettingsModel::*flag, bool value) {
  partySettings.modify([&](PartySettingsModel& m) { m.*flag = value; });
}

// Needs exactly one "PARTY" entry among the module settings. With none or several it logs and
// changes nothing, since it couldn't tell which one to write.
void PartyController::updateSwitchValueToDatabase() {
  if (!metaData_) return;
  data::ModuleSettings* entry = nullptr;
  int found = 0;
  for (auto& m : metaData_->moduleSettings)
    if (m.moduleCode == "PARTY") {
      entry = &m;
      ++found;
    }
  if (found != 1) {
    kv::platform::debugLog("Party settings not saved: no single \"PARTY\" settings row is held");
    return;
  }
  // The held entry is shared: every reader after this sees the new switches at once.
  entry->currentJson = partySettings().toJson();
  // Comes after currentJson is set, because the event is built from the entry. Without a settings
  // bloc only the entry in memory changes.
  if (settings_) settings_->add<SaveSettings>(*entry);
}

// The action is one of the labels from rowMenuEntries, and any other text does nothing. The
// database work gets its own copies of the strings, as it runs after this call has returned.
void PartyController::popupButtonAction(const QString& action, const std::string& ledgerUuid, const std::string& name,
                                        const std::string& uuid) {
  if (action == QLatin1String("Edit")) {
    // The list is read again when the edit screen hands back its result, which also clears the
    // search.
    openRoute(QString::fromLatin1(routes::addPartyScreen), QVariantMap{{QStringLiteral("uuid"), QString::fromStdString(uuid)}},
              [this](const QVariant&) { loadData(); });
  } else if (action == QLatin1String("Sale")) {
    // The new invoice starts with the party chosen.
    openRoute(QString::fromLatin1(partyLinks::addSaleInvoice), partyLinks::forParty(uuid));
  } else if (action == QLatin1String("Purchase")) {
    openRoute(QString::fromLatin1(partyLinks::addPurchaseInvoice), partyLinks::forParty(uuid));
  } else if (action == QLatin1String("Inactive") || action == QLatin1String("Active")) {
    const bool makeInactive = action == QLatin1String("Inactive");
    isLoaded.set(false);
    DatabaseWorker::instance().run<data::Result<>>(
        this, [=] { return data::PartyServices::activeInactiveParty(makeInactive, ledgerUuid, name, uuid); },
        [this](data::Result<>) { loadData(); }, [this](const std::string&) { loadData(); });
    isLoaded.set(true);
  } else if (action == QLatin1String("Delete")) {
    isLoaded.set(false);
    DatabaseWorker::instance().run<data::Result<>>(
        this, [=] { return data::PartyServices::deleteParty(uuid); },
        [this](data::Result<> result) {
          // The list is read again only after a successful delete; when it is refused, the rows
          // are unchanged and only the reason is shown.
          if (result.isSuccess) {
            showMessage(QString::fromStdString(result.message), SnackBarTypes::success);
            loadData();
          } else {
            showMessage(shownError(result, partyNotDeleted()), SnackBarTypes::error);
          }
        },
        [this](const std::string& error) { showMessage(workerFailure(error, partyNotDeleted()), SnackBarTypes::error); });
    isLoaded.set(true);
  }
}

// The search is cleared first, and the full read on return then lists the new party whatever was
// typed before.
void PartyController::addParty() {
  searchText.set(QString());
  openRoute(QString::fromLatin1(routes::addPartyScreen), {}, [this](const QVariant&) { loadData(); });
}

void PartyController::openDetails(const PartyListingItem& row) {
  QVariantMap arguments;
  arguments[QStringLiteral("partyName")] = qs(row.name);
  arguments[QStringLiteral("primaryType")] = qs(row.primary_type);
  arguments[QStringLiteral("phoneNumber")] = qs(row.mobile);
  arguments[QStringLiteral("imageUrl")] = qs(row.image_path);
  arguments[QStringLiteral("uuid")] = qs(row.uuid);
  // Passed as text: an active value of 1 becomes "1", and a missing one an empty string.
  arguments[QStringLiteral("is_active")] = row.active ? QString::number(*row.active) : QString();
  openRoute(QString::fromLatin1(routes::partyDetailsScreen), arguments);
}

// Returns false when it has dealt with the step itself by switching to tab 0, and true when the
// caller should go back. From tab 3 the first call sets 0 and returns false, and the next returns
// true. Only the back arrow clears the search.
bool PartyController::backAction(bool fromBackArrow) {
  if (fromBackArrow) setSearchText(QString());
  if (dashboardIndex_ && dashboardIndex_->value() != 0) {
    dashboardIndex_->set(0);
    return false;
  }
  return true;
}

}  // namespace kv::app
