#pragma once
// Marking changed rows for the delta synchronisation. The change set picks up a row when its
// audit row's `updated_at` is at or after the last synchronisation, and each entry carries the
// dependent rows of its main row (a document's lines, postings, settlement lines and details, an
// item's detail rows, a party's attachments and address, an account's bank details, the address
// a business names and the one a document ships to). So any write to a main
// row or to one of its dependent rows must move that main row's audit stamp, in the same
// transaction, whichever service made the write.
//
// Each connection notes, for every insert, update or delete of such a row, the main row it
// belongs to: a document's own rows their document's txn_uuid (through the connection's update
// hook, as the row changes), every other row the audit uuid of its main row (through temporary
// triggers). The write transaction then moves those audit rows' `updated_at` to the current moment
// just before it commits. What is noted is kept by the connection (a ChangeNotes), not in tables:
// a save writes nothing beyond its own rows to note them.
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct sqlite3;

namespace kv::db {

// What a connection's write transaction touched. The connection forgets it when the transaction
// ends, stamped and committed or rolled back with the rows it names (every write of the program
// runs in a transaction that stamps; see DatabaseModel).
class ChangeNotes {
 public:
  void noteJournal(std::string_view txnUuid);
  void noteAudit(std::string_view auditUuid);
  bool journalNoted(std::string_view txnUuid) const;
  const std::unordered_set<std::string>& journals() const { return journals_; }
  const std::unordered_set<std::string>& audits() const { return audits_; }
  void clear();
  // The column of `table` that names a row's document, or -1 for a table whose rows no document owns.
  int columnOf(std::string_view table);

 private:
  friend std::string registerChangeMarking(sqlite3* db, ChangeNotes& notes);
  std::unordered_set<std::string> journals_;
  std::unordered_set<std::string> audits_;
  std::string lastJournal_;  // a write's rows mostly belong to one document: it is looked up once
  std::unordered_map<std::string, int> columns_;
  std::string lastTable_;  // and come in runs of one table
  int lastColumn_ = -1;
};

// Sets `db` up to note into `notes` (which outlives the connection's use of it): where each
// document-owned table names its document, for the update hook (see watchRowChanges), and the
// functions the marking triggers call (kv_note_audit, and kv_journal_noted, which asks whether a
// document was noted). Returns the error text or empty.
std::string registerChangeMarking(sqlite3* db, ChangeNotes& notes);

class TotalsNotes;

// What a connection's update hook notes each row into as the row is about to change: the change
// marking's notes, and the running totals' (new postings and stock movements). Either may be null.
struct RowWatch {
  ChangeNotes* marks = nullptr;
  TotalsNotes* totals = nullptr;
};

// Sets `db`'s update hook to note into `watch` (which outlives the connection's use of it).
void watchRowChanges(sqlite3* db, RowWatch& watch);

// The statements that set the marking's triggers up on a freshly opened connection, after
// registerChangeMarking (temporary triggers; nothing is written to the file).
std::vector<std::string> changeMarkingSetup();

// Run inside the write transaction before COMMIT, the moment (epoch milliseconds) bound first:
// stamps a noted audit row (its uuid bound second), or the audit row of a noted document's journal
// row (its txn_uuid bound second). An audit stamp never moves back.
inline constexpr const char* kStampAudit =
    "UPDATE kv_audit_fields SET updated_at = max(coalesce(updated_at, 0), ?) WHERE uuid = ?";
inline constexpr const char* kStampJournal =
    "UPDATE kv_audit_fields SET updated_at = max(coalesce(updated_at, 0), ?) WHERE uuid IN (SELECT audit_uuid FROM "
    "main.txn_common_journal WHERE txn_uuid = ? AND audit_uuid IS NOT NULL)";

}  // namespace kv::db
