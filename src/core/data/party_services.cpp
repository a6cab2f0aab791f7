/*
 * Reads and changes the parties of the selected business: their listing with balances, their
 * documents, their groups, and the adding, switching and deleting of a party. For the listing,
 * forEachListingRow picks the rows and addListingRow packs them into PartyListingRows, which
 * getPartyListing turns into JSON. A long list goes by key instead: partyListingKeys first, then
 * partyListingRowsOf for a part of them, so both must select the same ledgers as the full listing.
 * partyDocuments likewise finds the keys and hands the ledger and its sign to
 * partyDocumentsByKeys. The writing methods run inside runGuarded, do their checks first, and pass
 * their statements to executeMultipleWrites in one call.
 */
#include "data/party_services.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "data/balances.h"
#include "data/documents_dao.h"
#include "data/errors.h"
#include "data/group_tree.h"
#include "data/map_read.h"
#include "data/party_dao.h"
#include "data/session.h"
#include "data/statements.h"
#include "db/read_transaction.h"
#include "db/records.h"
#include "db/row_cursor.h"
#include "platform/clock.h"
#include "platform/uuid.h"

namespace kv::data {
namespace {

// Shared by getPartyGroups and fetchPartyData, so both give groups of the same shape. A group
// without sub-groups still gets "children", as an empty array.
Json groupTree() {
  Json groups = Json::array();
  for (const auto& [top, subs] : liveGroupTree<db::Party_group>()) {
    Json node = top.toMap();
    Json children = Json::array();
    for (const auto& sub : subs) children.push_back(sub.toMap());
    node["children"] = std::move(children);
    groups.push_back(std::move(node));
  }
  return groups;
}

}  // namespace

// A field has no stored length: it ends where the next one starts, and the very last field of the
// last row ends with the block. With nine fields a row, pan (5) of row 1 is at 1 * 9 + 5 = 14 and
// runs from starts_[14] to starts_[15]. The row must be below size(), as nothing checks it here.
// The view points into texts_, so a later add() may leave it dangling.
std::string_view PartyListingRows::text(std::size_t row, Field field) const {
  const std::size_t at = row * kFields + field;
  const std::size_t end = at + 1 < starts_.size() ? starts_[at + 1] : texts_.size();
  return std::string_view(texts_).substr(starts_[at], end - starts_[at]);
}

// Tells an absent field from an empty one, which text() cannot: both give an empty view there.
bool PartyListingRows::has(std::size_t row, Field field) const { return (present_[row] >> field) & 1u; }

std::optional<std::string> PartyListingRows::optional(std::size_t row, Field field) const {
  if (!has(row, field)) return std::nullopt;
  return std::string(text(row, field));
}

// INT64_MIN stands for "no value" in the packed column, so that one number cannot be stored as a
// real state.
std::optional<std::int64_t> PartyListingRows::active(std::size_t row) const {
  return active_[row] == kAbsent ? std::nullopt : std::optional(active_[row]);
}

// Keeps the columns in step: one call adds kFields starts and one entry each to present_,
// balances_ and active_. Starts are 32-bit offsets, so the texts together must stay below 4 GiB;
// the presence mask has 16 bits, which bounds how far Field can grow.
void PartyListingRows::add(const std::array<std::optional<std::string_view>, kFields>& fields, double balance,
                           std::optional<std::int64_t> active) {
  std::uint16_t present = 0;
  for (std::size_t f = 0; f < kFields; ++f) {
    // The start is pushed before the check for absence. An absent field then shares its start with
    // the following one and reads as empty; skipping the push would shift each later field of the
    // listing.
    starts_.push_back(static_cast<std::uint32_t>(texts_.size()));
    if (!fields[f]) continue;
    present |= static_cast<std::uint16_t>(1u << f);
    texts_ += *fields[f];
  }
  present_.push_back(present);
  balances_.push_back(balance);
  active_.push_back(active.value_or(kAbsent));
}

namespace {
// The listing's rows: the party ledgers in their order, each with the first party that names it
// (a ledger without a party is not listed) and that party's first picture; only those of the keys
// given (a JSON array) when there are some. Each ledger's party is found by its ledger ("+" keeps
// the business's index, which holds every party, out of the plan).
void forEachListingRow(const std::string& business, const std::optional<std::string>& keys,
                       const std::function<void(const db::RowCursor&)>& row) {
  // The joins give a ledger one row for each pairing of its parties and their pictures. The ORDER
  // BY brings these together with the oldest rowids first, so comparing with the previous ledger
  // is enough. A ledger with party P1 (pictures m1, m2) and party P2 yields P1/m1, P1/m2, P2, and
  // only P1/m1 is passed on. Changing the order would break both the choice and the removal of
  // repeats.
  std::string last;
  db::forEachRow(
      db::RE_ZARIRAROdb(),
      std::string("SELECT a.uuid, p.uuid, p.mobile, p.primary_type, p.name, p.ledger_uuid, p.pan, p.gstin, d.abs_path,"
                  " p.party_code, p.active, a.rowid"
                  " FROM chart_of_accounts AS a JOIN party AS p ON p.ledger_uuid = a.uuid AND ") +
          db::liveInBusinessSql("p", "?1", true) +
          " LEFT JOIN document_entity_mapping AS m ON m.entity_uuid = p.uuid"
          " LEFT JOIN document_details AS d ON d.uuid = m.doc_uuid"
          " WHERE a.is_party = 1 AND " +
          // A few keys are found by their rowid, not through the business's index.
          (keys ? db::liveInBusinessSql("a", "?1", true) + " AND a.rowid IN (SELECT value FROM json_each(?2))"
                : db::liveInBusinessSql("a", "?1")) +
          " ORDER BY a.rowid, p.rowid, m.rowid",
      keys ? std::vector<Json>{business, *keys} : std::vector<Json>{business}, [&](const db::RowCursor& r) {
        const std::string_view ledger = r.textView(0);
        if (ledger == last) return;
        // Kept as a string of its own, since a view holds no text and the cursor moves on to the
        // next row.
        last = std::string(ledger);
        row(r);
      });
}

// Field f is read from column f + 1, so the SELECT in forEachListingRow must list columns 1 to 9
// in the order of Field: pan is field 5 and column 6. Column 0 is the ledger's uuid, 10 the active
// flag and 11 the ledger's rowid. A column inserted among them must be matched in the enum and in
// these numbers.
void addListingRow(PartyListingRows& rows, const db::RowCursor& r, double balance) {
  std::array<std::optional<std::string_view>, PartyListingRows::kFields> fields;
  for (int f = 0; f < PartyListingRows::kFields; ++f)
    if (!r.isNull(f + 1)) fields[static_cast<std::size_t>(f)] = r.textView(f + 1);
  rows.add(fields, balance, r.fieldInteger(10));
}
}  // namespace

PartyListingRows PartyServices::getPartyListingRows(bool withBalances) {
  const std::string business = businessScope();
  // Opened before the balances are computed and held until the rows are read, so that a write in
  // between cannot pair new rows with old balances.
  db::ReadTransaction reads{db::RE_ZARIRAROdb()};
  // Each party's balance as on now, by the one rule of balances (its ledger's opening from its
  // date, its live postings dated by now).
  const auto balances = withBalances ? ledgerBalancesAsOn(LedgerSet::parties, platform::nowMillis())
                                     : std::unordered_map<std::string, double>{};
  PartyListingRows rows;
  forEachListingRow(business, std::nullopt, [&](const db::RowCursor& r) {
    // The balances are keyed by the ledger's uuid, not the party's. A ledger with no entry in them
    // is listed with 0 rather than dropped.
    const auto known = balances.find(std::string(r.textView(0)));
    addListingRow(rows, r, known == balances.end() ? 0.0 : known->second);
  });
  return rows;
}

// EXISTS rather than a join, so a ledger that two parties name still gives one key. The conditions
// on ledger and party must change together with those of forEachListingRow, or a key would have no
// row or a row no key.
std::vector<std::int64_t> PartyServices::partyListingKeys() {
  std::vector<std::int64_t> keys;
  // The same ledgers as forEachListingRow lists, in the same order.
  db::forEachRow(db::RE_ZARIRAROdb(),
                 "SELECT a.rowid FROM chart_of_accounts AS a WHERE a.is_party = 1 AND " + db::liveInBusinessSql("a", "?1") +
                     " AND EXISTS (SELECT 1 FROM party AS p WHERE p.ledger_uuid = a.uuid AND " +
                     db::liveInBusinessSql("p", "?1", true) + ") ORDER BY a.rowid",
                 {businessScope()}, [&](const db::RowCursor& r) { keys.push_back(r.integer(0)); });
  return keys;
}

// The keys travel as the text of one JSON array, which json_each unpacks in the query. Rows come
// back by ascending rowid, whatever the order of the keys, and a repeated key gives one row: {7,
// 3, 3, 9} with 9 no longer listed returns the rows of 3 and 7 and found = {3, 7}. Match rows to
// keys through found, never by position in keys.
PartyListingRows PartyServices::partyListingRowsOf(const std::vector<std::int64_t>& keys, std::vector<std::int64_t>& found) {
  PartyListingRows rows;
  // Cleared before the early return, so an empty request does not leave the keys of an earlier
  // call behind.
  found.clear();
  if (keys.empty()) return rows;
  forEachListingRow(businessScope(), Json(keys).dump(), [&](const db::RowCursor& r) {
    addListingRow(rows, r, 0.0);
    found.push_back(r.integer(11));
  });
  return rows;
}

// Hands the texts over as views without packing them, so a caller that needs one after its
// callback returns must copy it.
void PartyServices::forEachPartyListingWords(
    const std::function<void(std::int64_t, std::string_view, std::string_view, std::string_view, std::string_view)>& row) {
  std::int64_t last = 0;
  // Needed beside last because its starting 0 is a possible number for a key: without the flag a
  // first ledger with rowid 0 would be taken for a repeat.
  bool any = false;
  db::forEachRow(db::RE_ZARIRAROdb(),
                 "SELECT a.rowid, p.name, p.gstin, p.mobile, p.pan FROM chart_of_accounts AS a JOIN party AS p"
                 " ON p.ledger_uuid = a.uuid AND " + db::liveInBusinessSql("p", "?1", true) +
                 " WHERE a.is_party = 1 AND " + db::liveInBusinessSql("a", "?1") + " ORDER BY a.rowid, p.rowid",
                 {businessScope()}, [&](const db::RowCursor& r) {
                   const std::int64_t key = r.integer(0);
                   if (any && key == last) return;  // the ledger's first party only
                   any = true;
                   last = key;
                   const auto text = [&](int c) { return r.isNull(c) ? std::string_view() : r.textView(c); };
                   row(key, text(1), text(2), text(3), text(4));
                 });
}

// Built from the packed rows, so the JSON listing and the packed one agree in rows, order and
// balances.
Result<> PartyServices::getPartyListing() {
  Result<> result = Result<>::success("Parties fetched");
  const PartyListingRows rows = getPartyListingRows();
  Json list = Json::array();
  using F = PartyListingRows;
  // An absent field becomes a JSON null while a present but empty one stays an empty text, which
  // is why has() is asked before text().
  const auto opt = [&](std::size_t i, F::Field f) { return rows.has(i, f) ? Json(std::string(rows.text(i, f))) : Json(); };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Json row = Json::object();
    row["uuid"] = opt(i, F::uuid);
    row["mobile"] = opt(i, F::mobile);
    row["primary_type"] = opt(i, F::primaryType);
    row["name"] = opt(i, F::name);
    row["ledger_uuid"] = opt(i, F::ledgerUuid);
    row["total_balance"] = rows.balance(i);
    row["pan"] = opt(i, F::pan);
    row["gstin"] = opt(i, F::gstin);
    row["code"] = opt(i, F::code);
    row["active"] = rows.active(i) ? Json(*rows.active(i)) : Json();
    row["image_path"] = opt(i, F::imagePath);
    list.push_back(std::move(row));
  }
  result.data["data"] = std::move(list);
  return result;
}

// Two cases give 0 without asking for a balance: no live party of this uuid in the selected
// business, and a party that has no ledger.
double PartyServices::partyBalance(const std::string& partyUuid) {
  const auto party = db::Party()
                         .select()
                         .uuid()
                         .equals(partyUuid)
                         .and_()
                         .liveInBusiness(businessScope())
                         .toSingle();
  if (!party || !party->ledger_uuid) return 0.0;
  return ledgerBalanceAsOn(*party->ledger_uuid, platform::nowMillis());
}

namespace {
// A document's balance as on now (?1), as the party's balance counts it: what vouchers dated after
// now settle on it is not paid yet.
constexpr const char* kPartyDocumentColumns =
    "j.id, j.txn_number, j.module_type, j.txn_date, j.txn_amount, COALESCE(j.balance_due, 0) + (SELECT "
    "TOTAL(l.pay_amount) FROM txn_bank_payment_receipt_line AS l JOIN txn_common_journal AS v ON v.txn_uuid = "
    "l.pay_txn_uuid WHERE l.aganist_txn_uuid = j.txn_uuid AND v.txn_date > ?1 AND COALESCE(v.is_deleted, 0) = 0 "
    "AND COALESCE(v.txn_status, '') <> 'TRVD'), j.txn_status, (SELECT TOTAL(p.debit_amount) - TOTAL(p.credit_amount) "
    "FROM txn_account_postings AS p WHERE p.txn_uuid = j.txn_uuid AND p.account_uuid = ?2 AND p.txn_date <= ?1)";

// Reads by position, so the numbers must follow kPartyDocumentColumns. The balance effect is left
// here as debits less credits; partyDocumentsByKeys turns its sign where the ledger needs it.
PartyDocument partyDocument(const db::RowCursor& r) {
  PartyDocument d;
  d.key = r.integer(0);
  d.number = r.fieldText(1);
  d.moduleType = r.fieldText(2);
  d.date = r.fieldInteger(3);
  d.amount = r.fieldReal(4).value_or(0);
  // The query has already added back what later vouchers settle: a document with 400 stored as
  // due, of which 600 was settled by a voucher dated tomorrow, reads as 1000 today.
  d.balanceDue = r.fieldReal(5).value_or(0);
  d.status = r.fieldText(6);
  d.balanceEffect = r.fieldReal(7).value_or(0);
  return d;
}
}  // namespace

// Works in three steps that feed each other: the ledger, its sign and its opening; then the keys
// of the matching documents; then the full figures of the first few. If no party is found, the
// ledger part keeps the defaults of PartyDocuments.
PartyDocuments PartyServices::partyDocuments(const std::string& partyUuid, const PartyDocumentFilter& filter,
                                             std::size_t firstCount) {
  const db::RE_ZARIRAROdb model;
  const db::ReadTransaction read{model};  // the keys and the first of them on one state of the book
  PartyDocuments out;
  // The party's ledger and its sign, and its opening as the balance counts it now.
  const std::int64_t now = platform::nowMillis();
  // The account's nature comes from its type, or, where that gives none, from a posting of the
  // ledger that carries a code. An opening without a date counts from booksStart(); one dated
  // after now reads as 0, so 500 opening next month adds nothing today.
  db::forEachRow(
      model,
      "SELECT a.uuid, COALESCE((SELECT t.master_code FROM chart_of_accounts_types AS t WHERE TRIM(t.uuid) = "
      "TRIM(a.account_type_uuid) LIMIT 1), (SELECT q.master_account_code FROM txn_account_postings AS q WHERE "
      "q.account_uuid = a.uuid AND q.master_account_code IS NOT NULL LIMIT 1), ''), CASE WHEN "
      "COALESCE(a.opening_balance_date, ?3) <= ?4 THEN COALESCE(a.opening_balance, 0) ELSE 0 END FROM party AS p JOIN "
      // The party's ledger even without a deleted flag (an older book), as every balance counts it.
      "chart_of_accounts AS a ON a.uuid = p.ledger_uuid AND COALESCE(a.is_deleted, 0) = 0 AND a.business_uuid = ?2 "
      "WHERE p.uuid = ?1 AND " +
          db::liveInBusinessSql("p", "?2") + " LIMIT 1",
      {partyUuid, businessScope(), booksStart(), now}, [&](const db::RowCursor& r) {
        out.ledgerUuid = r.text(0);
        const std::string code = r.fieldText(1).value_or("");
        // These two codes take debits less credits. Any other code, and a missing one, takes
        // credits less debits.
        out.debitNature = code == "ASST" || code == "EXPNS";
        out.opening = r.fieldReal(2).value_or(0);
      });
  // A journal names no party: it is the party's by its postings to the party's ledger.
  std::string sql =
      "SELECT id FROM txn_common_journal WHERE (party_uuid = ? OR txn_uuid IN (SELECT txn_uuid FROM "
      "txn_account_postings WHERE account_uuid = ?)) AND " +
      db::liveInBusinessSql();
  // The placeholders of this statement are plain question marks, bound by position. Each optional
  // clause below must therefore push its values in the same order as it adds its text.
  std::vector<Json> parameters{partyUuid, out.ledgerUuid, businessScope()};
  if (!filter.moduleCodes.empty()) {
    sql += " AND module_type IN (";
    // One placeholder for each code: three codes give "?,?,?". The enclosing check keeps an empty
    // filter from becoming an empty IN list, which would match no document instead of all.
    for (std::size_t i = 0; i < filter.moduleCodes.size(); ++i) {
      sql += i ? ",?" : "?";
      parameters.emplace_back(filter.moduleCodes[i]);
    }
    sql += ")";
  }
  if (!filter.numberContains.empty()) {
    // instr() matches letter for letter, unlike LIKE; the text is a bound value, never SQL.
    sql += " AND instr(txn_number, ?) > 0";
    parameters.emplace_back(filter.numberContains);
  }
  // Newest first, as the listings: by the day of the document (local time), and within a day by
  // number, the latest first; undated documents last.
  sql += " ORDER BY txn_date IS NOT NULL DESC, date(txn_date / 1000, 'unixepoch', 'localtime') DESC, "
         "base_txn_number DESC, txn_number DESC, id DESC";
  db::forEachRow(model, sql, parameters, [&](const db::RowCursor& r) { out.keys.push_back(r.integer(0)); });
  // A party with fewer documents than asked for would otherwise push the end iterator past the
  // keys.
  const std::size_t first = std::min(firstCount, out.keys.size());
  out.first = partyDocumentsByKeys(
      std::vector<std::int64_t>(out.keys.begin(), out.keys.begin() + static_cast<std::ptrdiff_t>(first)), out.ledgerUuid,
      out.debitNature);
  return out;
}

// An IN list promises no order, so each row is put in its place through a map from id to index.
// For keys 30, 10, 20 with 10 gone, out[0] and out[2] are filled and out[1] holds just its key.
// The keys are expected to be distinct: a repeated one is filled at its first place only.
std::vector<PartyDocument> PartyServices::partyDocumentsByKeys(const std::vector<std::int64_t>& keys,
                                                               const std::string& ledgerUuid, bool debitNature) {
  std::vector<PartyDocument> out(keys.size());
  if (keys.empty()) return out;
  std::unordered_map<std::int64_t, std::size_t> place;
  place.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    place.emplace(keys[i], i);
    out[i].key = keys[i];
  }
  std::string sql = std::string("SELECT ") + kPartyDocumentColumns + " FROM txn_common_journal AS j WHERE j.id IN (";
  std::vector<Json> parameters;
  // The columns use ?1 (now) and ?2 (the ledger), so those two must be pushed first. SQLite
  // numbers a plain "?" one above the highest so far, which makes the first key ?3. Each key takes
  // a bound parameter, and SQLite limits their number, so a long list is to be read in pages.
  parameters.reserve(keys.size() + 2);
  parameters.emplace_back(platform::nowMillis());
  parameters.emplace_back(ledgerUuid);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    sql += i ? ",?" : "?";
    parameters.emplace_back(keys[i]);
  }
  sql += ")";
  db::forEachRow(db::RE_ZARIRAROdb(), sql, parameters, [&](const db::RowCursor& r) {
    PartyDocument d = partyDocument(r);
    // Puts the effect in the ledger's natural sign: a bill that credits a supplier's ledger with
    // 1000 arrives as -1000 and leaves as 1000.
    if (!debitNature) d.balanceEffect = -d.balanceEffect;
    if (auto it = place.find(d.key); it != place.end()) out[it->second] = std::move(d);
  });
  return out;
}

Result<> PartyServices::getPartyDropDownData() {
  Result<> result = Result<>::success("Parties Fetched");
  // Each party with the state of its address (the first row of that uuid), in one statement.
  Json parties = Json::array();
  // The state is a subquery and not a join, so several address rows of one uuid cannot repeat a
  // party, and a party without an address stays in the list with null. The aliases and column
  // names of the SELECT are the keys of the JSON rows.
  for (auto& row : db::RE_ZARIRAROdb().queryRows(
           "SELECT p.uuid, p.name, p.address_uuid, p.mobile, p.gstin, p.party_code, p.pan, p.discount_value, "
           "p.discount_type, (SELECT a.state FROM address_details AS a WHERE a.uuid = COALESCE(p.address_uuid, '') "
           "LIMIT 1) AS place_of_supply FROM party AS p WHERE " +
               db::activeInBusinessSql("p"),
           {businessScope()}))
    parties.push_back(std::move(row));
  result.data["parties"] = std::move(parties);
  return result;
}

Result<> PartyServices::addParty(const Json& partyMap) {
  return runGuarded("Party added successfully", [&](Result<>& result) {
    // Checked before any statement is built, so a refusal writes nothing. The ledger's uuid goes
    // along so that a code held by the party's own ledger does not count as taken.
    if (ledgerCodeTaken(maps::lenientText(partyMap, "party_code"), maps::lenientText(partyMap, "ledger_uuid"))) {
      result.fail("Party already exists with same code");
      return;
    }
    const PartyQuery query = PartyDao::getAddPartyQuery(partyMap);
    executeMultipleWrites(query.sql);
    // Set after the write has returned, so the uuid is given out only for a party that was stored.
    result.data["uuid"] = query.uuid;
  });
}

// Gathers the statements of all rows and writes them in a single call at the end; an error while a
// row is prepared therefore leaves nothing of the list stored.
Result<> PartyServices::addMultipleParties(const std::vector<AddPartyFromFile>& rows) {
  return runGuarded("Parties added successfully", [&](Result<>&) {
    // The import rows carry no opening date, so each opening balance is dated to the start of the
    // financial year. Without that date the import stops before preparing a row.
    const auto yearStart = financialSettings().fy_start_date;
    if (!yearStart) throw DataException("The start of the financial year is not set");
    std::vector<SqlStatement> statements;
    std::vector<std::string> types;
    types.reserve(rows.size());
    for (const auto& row : rows) types.push_back(row.primaryType);
    // The codes of the whole list at once: each role counted once, the codes looked up together.
    const std::vector<std::string> codes = PartyDao::generatePartyCodes(types);
    for (size_t i = 0; i < rows.size(); ++i) {
      const AddPartyFromFile& row = rows[i];
      // codes runs parallel to rows because types was filled in their order; a row skipped in one
      // loop must be skipped in both.
      const std::string& code = codes[i];
      Json party = Json::object();
      party["name"] = row.name;
      party["party_code"] = code;
      // The comparison is exact, letter case included: "Vendor" sets vendor to 1 and the others to
      // 0, and a text that is none of the four leaves all flags at 0.
      party["customer"] = row.primaryType == "Customer" ? 1 : 0;
      party["vendor"] = row.primaryType == "Vendor" ? 1 : 0;
      party["agent"] = row.primaryType == "Agent" ? 1 : 0;
      party["employee"] = row.primaryType == "Employee" ? 1 : 0;
      party["primary_type"] = row.primaryType;
      // Decided by whether a GSTIN is present, not by what it holds.
      party["gst_type"] = row.gstin ? "Yes" : "No";
      party["gstin"] = maps::opt(row.gstin);
      party["mobile"] = row.mobile;
      party["opening_balance"] = maps::opt(row.openingBalance);
      party["opening_bal_date"] = *yearStart;
      party["invoice_type"] = "NA";
      party["address_detail"] = row.address.toMap();
      // An address line without a PIN code, or with one the lists lack, is kept as it came.
      for (auto& s : PartyDao::getAddPartyQuery(party, /*anyAddress=*/true).sql) statements.push_back(std::move(s));
    }
    executeMultipleWrites(statements);
  });
}

Result<> PartyServices::getPartyGroups() {
  Result<> result = Result<>::success("Party Groups Fetched");
  result.data["party_groups"] = groupTree();
  return result;
}

Result<> PartyServices::addPartyGroup(const Json& groupMap) {
  return runGuarded("Group added successfully", [&](Result<>& result) {
    const AuditEntry audit = AuditDao::addAudit();
    db::Party_group group = db::Party_group::fromMap(groupMap);
    // The id, uuid, audit and business are set after fromMap, so values for them in the caller's
    // map do not get through. The audit statement goes ahead of the group that refers to it, in
    // the same call.
    group.id.reset();
    group.uuid = platform::uuidV1();
    group.audit_uuid = audit.uuid;
    group.business_uuid = selectedBusinessUuid();
    executeMultipleWrites({audit.statement, getInsertQuery("party_group", group.toMap())});
    result.data["uuid"] = *group.uuid;
  });
}

Result<> PartyServices::activeInactiveParty(bool makeInactive, const std::string& ledgerUuid,
                                            const std::string& partyName, const std::string& partyUuid) {
  return runGuarded(partyName + " is now  " + (makeInactive ? "inactive" : "active"), [&](Result<>&) {
    Json value = Json::object();
    value["active"] = makeInactive ? 0 : 1;
    SqlStatement party = getUpdateQueryByField(value, "uuid", partyUuid, "party");
    // Set on the party's update alone; the ledger's update carries no such message. Both go in one
    // call, so that the party and its ledger do not end up in different states.
    party.unchangedError = "The party was not found";
    executeMultipleWrites({party, getUpdateQueryByField(value, "uuid", ledgerUuid, "chart_of_accounts")});
  });
}

// Asks two questions before deleting: whether a document names the party, and whether its ledger
// has postings. The first misses manual journals, so neither replaces the other; both refuse with
// the same message.
Result<> PartyServices::deleteParty(const std::string& partyUuid) {
  return runGuarded("Party deleted successfully", [&](Result<>& result) {
    const auto documents = db::RE_ZARIRAROdb().queryScalar(
        "SELECT COUNT(1) FROM txn_common_journal WHERE party_uuid = ? AND txn_status <> ? AND is_deleted = 0",
        {partyUuid, "TRVD"});
    if (asInteger(documents).value_or(0) > 0) {
      result.fail("Cannot delete the party whose transactions are made");
      return;
    }
    const db::Party party = db::Party().select().uuid().equals(partyUuid).toSingleOrDefault();
    // Nor one whose ledger carries postings of a live entry (a manual journal names the ledger,
    // not the party): they would drop out of every statement.
    if (party.ledger_uuid && ledgerHasPostings(*party.ledger_uuid)) {
      result.fail("Cannot delete the party whose transactions are made");
      return;
    }
    Json deleted = Json::object();
    deleted["is_deleted"] = 1;
    // The party and its ledger are only marked, so their rows remain, while the address row is
    // really removed. The ledger and address are taken from the party record, which must be read
    // before this call.
    executeMultipleWrites({getUpdateQueryByField(deleted, "uuid", partyUuid, "party"),
                           getUpdateQueryByField(deleted, "uuid", db::fieldJson(party.ledger_uuid), "chart_of_accounts"),
                           getDeleteQueryByField("uuid", db::fieldJson(party.address_uuid), "address_details")});
  });
}

// Follows the links from the party outwards: its address_uuid leads to the address, its uuid to
// the TDS mapping, and the document mapping to the document. The party must therefore be read
// first.
Result<> PartyServices::fetchPartyData(const std::string& partyUuid) {
  return runGuarded("Parties fetched", [&](Result<>& result) {
    const Json groups = groupTree();
    const db::Party party = db::Party().select().uuid().equals(partyUuid).toSingleOrDefault();
    const db::Address_detail address =
        db::Address_detail().select().uuid().equals(party.address_uuid.value_or("")).toSingleOrDefault();
    const db::Party_tds_mapping tds =
        db::Party_tds_mapping().select().party_uuid().equals(party.uuid.value_or("")).toSingleOrDefault();
    // Read with toSingle, unlike the others, because a missing mapping has to be noticed before
    // its doc_uuid is used.
    const auto mapping = db::Document_entity_mapping().select().entity_uuid().equals(partyUuid).toSingle();
    const db::Document_detail document = db::Document_detail()
                                             .select()
                                             .uuid()
                                             .equals(mapping ? mapping->doc_uuid.value_or("") : std::string())
                                             .toSingleOrDefault();
    // Starts from the party's own columns and adds the linked records under their own keys, so the
    // screen finds address_detail and document_detail even when there is no such record.
    Json map = party.toMap();
    map["address_detail"] = address.toMap();
    map["tds_rate_uuid"] = db::fieldJson(tds.tds_uuid);
    map["document_detail"] = document.toMap();
    result.data["party"] = std::move(map);
    result.data["party_groups"] = groups;
  });
}

}  // namespace kv::data
