#pragma once
// The change set of the delta synchronisation: every master and transaction row whose audit row
// was updated at or after a given moment, grouped by kind, each document with its dependent rows,
// for the server's merge of the device's data. The whole file is collected (every business of the
// user), deleted, binned and voided rows included, so the server learns of them too.
// Also the cloud listener of the device's collection, which receives documents and runs nothing.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/result.h"
#include "db/value.h"
#include "platform/key_value_store.h"

namespace kv::data {

// One query per group of the change set. Reads raise their errors.
class DataSyncDao {
 public:
  std::vector<Json> getCompanySettings(std::int64_t since) const;
  std::vector<Json> getModuleSettings(std::int64_t since) const;
  std::vector<Json> getSeriesSettings(std::int64_t since) const;
  std::vector<Json> getChartOfAccounts(std::int64_t since) const;
  std::vector<Json> getChartOfAccountGroups(std::int64_t since) const;
  // {"cash_bank_accounts": row as stored, "global_bank_details": its bank details (not for "CASH")}
  std::vector<Json> getCashBankAccounts(std::int64_t since) const;
  std::vector<Json> getPartyGroups(std::int64_t since) const;
  std::vector<Json> getExpenseTypes(std::int64_t since) const;
  std::vector<Json> getInventoryCategories(std::int64_t since) const;
  // {"inventory", "sale_detail", "purchase_detail", "inventory_gst_details", "inventory_stock_details"}
  std::vector<Json> getInventoryItems(std::int64_t since) const;
  // {"party", "document_details", "party_tds_mapping", "address_details", "global_bank_details"}
  std::vector<Json> getParties(std::int64_t since) const;
  // {"txn_common_journal", then each dependent table's rows under its name, "document_details"}
  std::vector<Json> getTransactions(std::int64_t since) const;
  // Every row, changed or not.
  std::vector<Json> getFinancialSettings() const;
  std::vector<Json> getAuditFields(std::int64_t since) const;
};

// A change set as the text sent to the server, and the moment it was taken.
struct ChangeSetText {
  std::int64_t moment = 0;
  std::string text;
};

// Takes the change set's text piece by piece, in order; the pieces joined are the whole text.
using ChangeSetSink = std::function<void(std::string_view piece)>;

// A place between two entries of a change set's text where a transfer may cut it: the entries
// before it end at `before`, the next one begins at `after`, in the group `group` (one of the
// change set's own group names, which live as long as the program).
struct ChangeSetCut {
  std::size_t before = 0;
  std::size_t after = 0;
  const char* group = "";
};

// Takes the cuts of a change set as they are made, in order, after the text they lie in.
using ChangeSetCutsSink = std::function<void(const ChangeSetCut* cuts, std::size_t count)>;

// A change set handed to a sink: the moment it was taken, the size of its text in bytes and,
// when asked for, where it may be cut: the first cut before the first entry, the last after the
// last entry, the others in order and each at least the distance asked for after the one before
// (none when the set has no entry).
struct ChangeSetWritten {
  std::int64_t moment = 0;
  std::size_t bytes = 0;
  std::vector<ChangeSetCut> cuts;
};

// The member after the groups of a change set taken from the epoch (`since` 0: the first
// synchronisation of a book, and the first after a book was replaced): true. Such a change set
// is the whole book, and the server's copy of the user's books becomes what it holds: rows the
// server kept that it lacks are gone from the book.
inline constexpr const char* kWholeBookKey = "whole_book";

// The text of the piece of a change set between two of its cuts, a change set of its own: the
// groups in their order, each a non-empty list. `entries` is the whole text from `from.after` up
// to the second cut's `before`; `end` closes it: "]}", or for the last piece the whole text after
// the last cut's `before` (which also carries kWholeBookKey). The pieces between consecutive cuts,
// their lists joined group by group in order, are the whole set: the same entries and keys in the
// same order, and its mark in the last piece.
std::string changeSetPiece(const ChangeSetCut& from, std::string_view entries, std::string_view end = "]}");

class DataSyncService {
 public:
  // Success "Data synced successfully" with the change set in `data` (only the groups that have
  // rows, in their fixed order, then kWholeBookKey for the whole book; an empty map when no group
  // has rows) and, as typed payload, the moment the
  // change set was taken. Store that moment as the next `since` only once the server has taken
  // the change set. A failing read gives a failure carrying its text and no change set.
  Result<std::int64_t> syncInitialData(std::int64_t since) const;
  // The same change set as the JSON text `syncInitialData(since).data.dump()` gives, byte for
  // byte, written from the rows as they are read (the documents' rows never held as a tree), with
  // the moment it was taken. A failing read gives a failure carrying its text and no text.
  Result<ChangeSetText> syncChangeSetText(std::int64_t since) const;
  // The same text handed to `sink` in runs of about a mebibyte as it is written, never held
  // whole; with `cutEvery` also where a transfer may cut it (ChangeSetWritten::cuts). A failing
  // read gives a failure and no size; what the sink took by then is to be thrown away. What the
  // sink throws stops the writing and fails the same way. `cutsSink`, when given, takes the cuts
  // as they are made, after each run: those that lie within the text handed on so far (the last
  // cut, after the last entry, comes only with the set's end).
  Result<ChangeSetWritten> writeChangeSet(std::int64_t since, const ChangeSetSink& sink, std::size_t cutEvery = 0,
                                          const ChangeSetCutsSink& cutsSink = {}) const;

  // Subscribes to the device's collection of the session (none before sign-in); the documents
  // that arrive are ignored. A subscription already held is cancelled first.
  void attachFirebaseListener() const;
  // Cancels the subscription held, when there is one.
  void detachListener() const;
};

// The key-value store key of the moment of the last synchronisation the server took.
inline constexpr const char* kLastSyncDateKey = "lastSyncDate";
// The `since` of the next synchronisation: the stored moment, 0 (the epoch) when there is none.
std::int64_t lastSyncDate(const platform::KeyValueStore& store);
// Records the moment of a synchronisation the server took.
void storeLastSyncDate(platform::KeyValueStore& store, std::int64_t moment);
// After the book file was replaced (a restore, a new business, a schema update): the moment of
// the last synchronisation is removed from the process's store, so that the next change set is
// the whole new book, and so is the cloud backup it descended from.
void bookReplaced();

// The cloud backup the book on this computer descends from: the one it was restored from, set up
// as or last uploaded as (the identity the server gave it), and the book's latest change then. A
// backup upload names it, and the server takes the upload only when its backup is still that one.
// Kept with the computer's settings: a sign-out keeps it (it tells of the book, which stays); a
// replacement of the book by anything else forgets it.
inline constexpr const char* kCloudBackupBaseKey = "cloudBackupBase";
struct CloudBackupBase {
  std::string backupId;
  std::int64_t changedAt = 0;
};
std::optional<CloudBackupBase> cloudBackupBase(const platform::KeyValueStore& store);
void storeCloudBackupBase(platform::KeyValueStore& store, const CloudBackupBase& base);
// The book's latest change: the largest updated_at of its audit rows (0 without any). Raises read
// errors.
std::int64_t latestBookChange();

}  // namespace kv::data
