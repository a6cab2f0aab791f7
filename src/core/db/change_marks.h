#pragma once
// Marking changed rows for the delta synchronisation. The change set picks up a row when its
// audit row's `updated_at` is at or after the last synchronisation, and each entry carries the
// dependent rows of its main row (a document's lines, postings, settlement lines and details, an
// item's detail rows, a party's attachments, an account's bank details). So any write to a main
// row or to one of its dependent rows must move that main row's audit stamp, in the same
// transaction, whichever service made the write.
//
// Each connection carries temporary triggers that note, for every insert, update or delete of
// such a row, the audit uuid of the main row it belongs to (for a document's own rows, the
// document's txn_uuid); the write transaction then moves those audit rows' `updated_at` to the
// current moment just before it commits.
#include <string>
#include <vector>

namespace kv::db {

// The statements that set the marking up on a freshly opened connection (temporary table and
// triggers; nothing is written to the file).
std::vector<std::string> changeMarkingSetup();

// Run inside the write transaction before COMMIT, with the moment (epoch milliseconds) bound to
// the first: stamps every noted audit row and the audit rows of the noted documents' journal rows
// (an audit stamp never moves back); then both forget what was noted.
inline constexpr const char* kStampMarkedAudits =
    "UPDATE kv_audit_fields SET updated_at = max(coalesce(updated_at, 0), ?) "
    "WHERE uuid IN (SELECT uuid FROM temp.kv_marked_audits UNION SELECT audit_uuid FROM main.txn_common_journal "
    "WHERE txn_uuid IN (SELECT txn_uuid FROM temp.kv_marked_journals) AND audit_uuid IS NOT NULL)";
inline constexpr const char* kForgetMarkedAudits = "DELETE FROM temp.kv_marked_audits";
inline constexpr const char* kForgetMarkedJournals = "DELETE FROM temp.kv_marked_journals";

}  // namespace kv::db
