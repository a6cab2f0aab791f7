// The delta synchronisation against the writes of the engine and the master-data services: every
// write leaves what it changed in the next change set, and a server that folds the change sets
// into its copy ends with the book as it is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "data/address_service.h"
#include "data/data_sync.h"
#include "data/documents_dao.h"
#include "data/drop_downs.h"
#include "data/inventory_records.h"
#include "data/inventory_service.h"
#include "data/item_service.h"
#include "data/party_dao.h"
#include "data/party_services.h"
#include "data/settings_services.h"
#include "db/records.h"
#include "db/schema.h"
#include "ledger/account_service.h"
#include "ledger/receipt_payment.h"
#include "ledger/transaction_service.h"
#include "ledger_fixture.h"
#include "rest/server_copy.h"
#include "support/document_generator.h"
#include "support/foreign_books.h"
#include "support/temp_database.h"

namespace kv::ledger {
namespace {

using data::TxnType;
namespace fs = std::filesystem;

// The book at the database path of the running test.
db::RE_ZARIRAROdb book() { return db::RE_ZARIRAROdb(); }

std::string text(const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

// One change set and the moment it was taken.
struct ChangeSet {
  Json data;
  std::int64_t moment = 0;
};

// Cut for a transfer in several requests: the cuts come in order, at least the distance asked
// for apart, the first before the first entry and the last after the last; every piece between
// two of them is a change set of its own (groups in the fixed order, none empty), and pieces cut
// at every cut, at every second or third, or in one, their lists joined group by group, are the
// one-piece set, entry for entry and key for key.
void checkPieces(std::int64_t since, const Json& whole) {
  constexpr std::size_t kEvery = 1500;
  std::string text;
  auto w = data::DataSyncService().writeChangeSet(since, [&text](std::string_view t) { text += t; }, kEvery);
  ASSERT_TRUE(w.isSuccess) << w.message;
  EXPECT_EQ(text, whole.dump());
  const std::vector<data::ChangeSetCut>& cuts = w.dataClass->cuts;
  if (whole.empty()) {
    EXPECT_TRUE(cuts.empty());
    return;
  }
  ASSERT_GE(cuts.size(), 2u);
  EXPECT_EQ(text.substr(0, cuts.front().after), "{" + Json(cuts.front().group).dump() + ":[");
  // The set ends after the last cut, with the whole-book mark when it is the whole book.
  const std::string end = text.substr(cuts.back().before);
  EXPECT_EQ(end, since <= 0 ? "],\"" + std::string(data::kWholeBookKey) + "\":true}" : "]}");
  for (std::size_t i = 1; i + 1 < cuts.size(); ++i) {
    EXPECT_GE(cuts[i].before, cuts[i - 1].after + kEvery);
    EXPECT_LT(cuts[i].before, cuts[i].after);
  }
  for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{3}, cuts.size()}) {
    Json folded = Json::object();
    for (std::size_t from = 0; from + 1 < cuts.size(); from += step) {
      const std::size_t to = std::min(from + step, cuts.size() - 1);
      const bool last = to + 1 == cuts.size();
      const std::string_view entries = std::string_view(text).substr(cuts[from].after, cuts[to].before - cuts[from].after);
      const std::string piece = last ? data::changeSetPiece(cuts[from], entries, end) : data::changeSetPiece(cuts[from], entries);
      const Json parsed = Json::parse(piece, nullptr, false);
      ASSERT_TRUE(parsed.is_object()) << piece.substr(0, 200);
      for (auto it = parsed.begin(); it != parsed.end(); ++it) {
        if (it.key() == data::kWholeBookKey) {
          // The whole book is said once, after the groups of the last piece.
          EXPECT_TRUE(last);
          EXPECT_EQ(std::next(it), parsed.end());
          folded[it.key()] = it.value();
          continue;
        }
        ASSERT_TRUE(it.value().is_array() && !it.value().empty()) << it.key();
        if (!folded.contains(it.key())) {
          // A group opened anew comes after every group met so far.
          folded[it.key()] = Json::array();
        } else {
          EXPECT_EQ(it.key(), std::prev(folded.end()).key()) << "a group came back after another began";
        }
        for (const Json& entry : it.value()) folded[it.key()].push_back(entry);
      }
    }
    // As the server reads the one-piece text.
    EXPECT_EQ(folded, Json::parse(whole.dump())) << "cut at every " << step;
  }
}

// Also checks that the text sent to the server is the tree's dump, byte for byte.
ChangeSet takeChangeSet(std::int64_t since) {
  auto r = data::DataSyncService().syncInitialData(since);
  EXPECT_TRUE(r.isSuccess) << r.message;
  auto t = data::DataSyncService().syncChangeSetText(since);
  EXPECT_TRUE(t.isSuccess) << t.message;
  if (t.isSuccess && r.isSuccess) { EXPECT_EQ(t.dataClass->text, r.data.dump()); }
  // Handed on in pieces, the same text.
  std::string joined;
  auto w = data::DataSyncService().writeChangeSet(since, [&joined](std::string_view piece) { joined += piece; });
  EXPECT_TRUE(w.isSuccess) << w.message;
  if (w.isSuccess && r.isSuccess) {
    EXPECT_EQ(joined, r.data.dump());
    EXPECT_EQ(w.dataClass->bytes, joined.size());
  }
  if (r.isSuccess) checkPieces(since, r.data);
  return {r.data, r.dataClass.value_or(0)};
}

const Json* entryOf(const Json& changes, const char* group, const char* key, const std::string& uuid,
                    const char* column = "uuid") {
  if (!changes.contains(group)) return nullptr;
  for (const Json& e : changes[group])
    if (text(e[key][column]) == uuid) return &e;
  return nullptr;
}

// The change set after a first synchronisation: void, delete and deactivate reach the server.
class SyncAfterWrites : public test::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    // From the real moment on, after everything the builder stamped.
    clock_ = std::make_shared<platform::ManualClock>(platform::SystemClock().nowMicros() + 1'000'000);
    scoped_ = std::make_unique<platform::ScopedClock>(clock_);
    generator_.prepare(2, 2, 1);
  }

  std::string saveInvoice() {
    auto spec = generator_.next(TxnType::saleInvoice);
    spec.partyUuid = generator_.customers().front();
    spec.paid.clear();  // the whole amount stays due
    auto r = TransactionService().addTransaction(*kv::test::buildDocument(spec));
    EXPECT_TRUE(r.isSuccess) << r.message;
    const std::string uuid = text(book().queryScalar(
        "SELECT txn_uuid FROM txn_common_journal WHERE txn_number = ? AND module_type = 'INV'", {spec.number}));
    return uuid;
  }

  std::shared_ptr<platform::ManualClock> clock_;
  std::unique_ptr<platform::ScopedClock> scoped_;
  kv::test::DocumentGenerator generator_{16};
};

TEST_F(SyncAfterWrites, VoidDeleteAndDeactivateReachTheNextChangeSet) {
  const std::string kept = saveInvoice(), voided = saveInvoice(), deleted = saveInvoice();
  const std::string party = generator_.customers().front();
  const std::string ledger = text(book().queryScalar("SELECT ledger_uuid FROM party WHERE uuid = ?", {party}));
  clock_->advance(60'000'000);
  const ChangeSet first = takeChangeSet(0);
  ASSERT_TRUE(entryOf(first.data, "transactions", "txn_common_journal", voided, "txn_uuid"));

  clock_->advance(60'000'000);
  ASSERT_TRUE(TransactionService().voidTransaction(voided).isSuccess);
  ASSERT_TRUE(TransactionService().deleteTransaction(deleted).isSuccess);
  ASSERT_TRUE(data::PartyServices::activeInactiveParty(true, ledger, "Customer", party).isSuccess);
  clock_->advance(60'000'000);
  const ChangeSet second = takeChangeSet(first.moment);

  const Json* v = entryOf(second.data, "transactions", "txn_common_journal", voided, "txn_uuid");
  ASSERT_TRUE(v) << second.data.dump();
  EXPECT_EQ((*v)["txn_common_journal"]["txn_status"], "TRVD");
  EXPECT_FALSE(v->contains("txn_account_postings"));
  EXPECT_FALSE(v->contains("txn_stock_movements"));
  const Json* d = entryOf(second.data, "transactions", "txn_common_journal", deleted, "txn_uuid");
  ASSERT_TRUE(d);
  EXPECT_EQ((*d)["txn_common_journal"]["is_deleted"], 1);
  EXPECT_FALSE(d->contains("txn_account_postings"));
  EXPECT_FALSE(entryOf(second.data, "transactions", "txn_common_journal", kept, "txn_uuid"));

  const Json* p = entryOf(second.data, "parties", "party", party);
  ASSERT_TRUE(p);
  EXPECT_EQ((*p)["party"]["active"], 0);
  ASSERT_TRUE(second.data.contains("chart_of_accounts"));
  const auto account = std::find_if(second.data["chart_of_accounts"].begin(), second.data["chart_of_accounts"].end(),
                                    [&](const Json& row) { return text(row["uuid"]) == ledger; });
  ASSERT_NE(account, second.data["chart_of_accounts"].end());
  EXPECT_EQ((*account)["active"], 0);

  // Nothing changed since: the next change set holds only what is always sent.
  clock_->advance(60'000'000);
  const ChangeSet third = takeChangeSet(second.moment);
  std::vector<std::string> groups;
  for (const auto& [key, value] : third.data.items()) groups.push_back(key);
  EXPECT_THAT(groups, ::testing::ElementsAre("financial_settings"));
}

// The change set's text is the tree's dump byte for byte, whatever the rows hold: strings with
// quotes, backslashes, control characters and non-ASCII text, NULLs, integers beyond a double's
// precision, reals with fractions and of every size, text in a real column, an attached file
// (whose join has two "id" columns), and groups without rows.
TEST_F(SyncAfterWrites, TheChangeSetsTextIsTheTreesDump) {
  const std::string first = saveInvoice(), second = saveInvoice();
  const std::string strings[] = {"plain",
                                  "a \"quoted\" word",
                                  "back\\slash \\n",
                                  "tab\tline\nreturn\rfeed\fback\b",
                                  "nul\x01 unit\x1f del\x7f",
                                  "\u20b9 1,250 \u2014 \u0939\u093f\u0928\u094d\u0926\u0940 \U0001F600",
                                  "",
                                  "/slash/ <tag> & 'apostrophe'"};
  const std::vector<Json> reals = {0.1 + 0.2, 1e-7,      1e21,    123456.789,
                                   -0.0,      3.0,       1.5e300, -2.5e-300,
                                   2.0 / 3,   5e-324,    std::numeric_limits<double>::infinity(),
                                   0.0,       -1250.0,   1e15 - 1, 1e15,
                                   -1e15,     1e16,      9007199254740992.0, 999999999999999.5};
  auto lines = book().queryRows("SELECT id FROM txn_common_line_items ORDER BY id");
  ASSERT_GE(lines.size(), 2u);
  for (std::size_t i = 0; i < lines.size(); ++i)
    ASSERT_TRUE(book().executeWrite({"UPDATE txn_common_line_items SET description = ?, barcode = NULL WHERE id = ?",
                                     {strings[i % std::size(strings)], lines[i]["id"]}})
                    .success);
  // Every real somewhere: line after line, then the next column.
  const char* realColumns[] = {"unit_price",          "free_qty",           "discount_value",        "cess",
                               "add_cess",            "gst_amount",         "freight_unit_charge",   "delivery_unit_charge",
                               "total_freight_amount", "total_delivery_amount", "total_discount_amount", "total_cess_amount"};
  ASSERT_GE(lines.size() * std::size(realColumns), reals.size());
  for (std::size_t i = 0; i < reals.size(); ++i)
    ASSERT_TRUE(book().executeWrite({std::string("UPDATE txn_common_line_items SET ") +
                                         realColumns[i / lines.size()] + " = ? WHERE id = ?",
                                     {reals[i], lines[i % lines.size()]["id"]}})
                    .success);
  ASSERT_TRUE(book().executeWrite({"UPDATE txn_common_line_items SET qty = 'many' WHERE id = ?", {lines[0]["id"]}})
                  .success);
  auto postings = book().queryRows("SELECT id FROM txn_account_postings WHERE txn_uuid = ? ORDER BY id", {first});
  ASSERT_GE(postings.size(), 2u);
  const Json integers[] = {Json(9007199254740993LL), Json(-9223372036854775807LL - 1)};
  for (std::size_t i = 0; i < 2; ++i)
    ASSERT_TRUE(book().executeWrite({"UPDATE txn_account_postings SET status = ?, tag = ? WHERE id = ?",
                                     {integers[i], strings[3 + i], postings[i]["id"]}})
                    .success);
  // A record-shaped row (the party) and the journal with the same kinds of text.
  ASSERT_TRUE(book().executeWrite({"UPDATE party SET name = ? WHERE uuid = ?",
                                   {strings[5], generator_.customers().front()}})
                  .success);
  ASSERT_TRUE(book().executeWrite({"UPDATE txn_common_journal SET txn_number = ? WHERE txn_uuid = ?", {strings[1], second}})
                  .success);
  // A file attached to the first invoice.
  ASSERT_TRUE(book().executeWrite({"INSERT INTO document_details (uuid, name, size, mime_type, abs_path) "
                                   "VALUES ('doc-1', ?, 12.5, NULL, ?)",
                                   {strings[1], strings[2]}})
                  .success);
  // Files of the two invoices, one of them met again after the other's.
  for (const auto& [doc, owner] : {std::pair{"doc-1", first}, std::pair{"doc-2", second}, std::pair{"doc-3", first}}) {
    if (std::string(doc) != "doc-1") {
      ASSERT_TRUE(book().executeWrite({"INSERT INTO document_details (uuid, name) VALUES (?, ?)", {doc, doc}}).success);
    }
    ASSERT_TRUE(book().executeWrite({"INSERT INTO document_entity_mapping (doc_uuid, entity_uuid) VALUES (?, ?)",
                                     {doc, owner}})
                    .success);
  }

  clock_->advance(60'000'000);
  const ChangeSet all = takeChangeSet(0);  // compares the text with the tree's dump
  const Json* entry = entryOf(all.data, "transactions", "txn_common_journal", first, "txn_uuid");
  ASSERT_TRUE(entry);
  ASSERT_TRUE(entry->contains("document_details"));
  EXPECT_EQ((*entry)["document_details"].size(), 2u);
  ASSERT_TRUE(entry->contains("txn_common_line_items"));
  EXPECT_EQ((*entry)["txn_common_line_items"][0]["qty"], "many");

  // Nothing changed since: only the financial settings, then not even those.
  const ChangeSet none = takeChangeSet(all.moment + 1);
  EXPECT_EQ(none.data.size(), 1u);
  ASSERT_TRUE(book().executeWrite({"DELETE FROM setting_financial", {}}).success);
  const auto empty = data::DataSyncService().syncChangeSetText(all.moment + 1);
  ASSERT_TRUE(empty.isSuccess);
  EXPECT_EQ(empty.dataClass->text, "{}");
  EXPECT_EQ(data::DataSyncService().syncInitialData(all.moment + 1).data.dump(), "{}");
}

// A change set of many documents is written in runs by several threads at once, split by their
// times of change, and comes out as the tree's dump (in one order, each document once, cut where
// entries end), from the epoch and from the middle, with documents that share their time of
// change. A document that cannot be written in a later run fails the whole set, which ends.
TEST_F(SyncAfterWrites, ManyDocumentsWrittenInRunsAtOnceComeAsTheTreesDump) {
  constexpr int kDocuments = 300;
  std::int64_t middle = 0;
  for (int i = 0; i < kDocuments; ++i) {
    if (i % 3 != 0) clock_->advance(1000);  // every third document shares the time of the one before
    saveInvoice();
    if (i == kDocuments / 2) middle = platform::nowMillis();
  }
  clock_->advance(60'000);
  const auto count = [](const Json& set) { return set.contains("transactions") ? set["transactions"].size() : 0u; };
  const std::size_t all = count(takeChangeSet(0).data);
  EXPECT_GE(all, static_cast<std::size_t>(kDocuments));
  const std::size_t later = count(takeChangeSet(middle).data);
  EXPECT_GE(later, static_cast<std::size_t>(kDocuments / 2 - 1));
  EXPECT_LT(later, all);

  ASSERT_TRUE(book()
                  .executeWrite({"UPDATE txn_common_line_items SET description = ? WHERE txn_uuid = (SELECT txn_uuid"
                                 " FROM txn_common_journal ORDER BY id LIMIT 1 OFFSET ?)",
                                 {std::string("bad \xff byte"), kDocuments * 3 / 4}})
                  .success);
  const auto failed = data::DataSyncService().syncChangeSetText(0);
  EXPECT_FALSE(failed.isSuccess);
  EXPECT_TRUE(failed.internal);
  EXPECT_FALSE(failed.dataClass.has_value());
}

// A record's columns (the journal's, a detail's) come as the record reads them, also when a row
// holds NULL where the record has a default or a value of another type than its column's.
TEST_F(SyncAfterWrites, RecordsColumnsOfAnyStoredTypeComeAsTheRecordReadsThem) {
  saveInvoice();
  const std::string odd = saveInvoice();
  const struct {
    const char* table;
    const char* column;
    Json value;
    Json read;  // as the record reads it
  } cases[] = {
      {"txn_common_journal", "base_txn_number", nullptr, 0},       // NULL: the default
      {"txn_common_journal", "is_cash", "yes", nullptr},           // words in a number
      {"txn_common_journal", "due_date", 12.5, nullptr},           // a fraction in an integer
      {"txn_common_journal", "place_of_supply", "27", 27},         // digits as text
      {"txn_common_journal", "other_charge", nullptr, 0.0},        // NULL in a real: its default
      {"txn_common_journal", "round_off", "none", nullptr},        // words in a real
      {"txn_common_journal", "txn_amount", 1250, 1250.0},          // an integer in a real
      {"txn_sales_invoice", "so_flag", nullptr, 0},
      {"txn_sales_invoice", "challan_flag", 1.5, nullptr},
      {"txn_sales_invoice", "ack_date", "2024-01-01", nullptr},
      {"txn_sales_invoice", "so_number", nullptr, nullptr},        // no default: null
  };
  for (const auto& c : cases)
    ASSERT_TRUE(book().executeWrite({std::string("UPDATE ") + c.table + " SET " + c.column + " = ? WHERE txn_uuid = ?",
                                     {c.value, odd}})
                    .success)
        << c.column;
  // Bytes in a text column.
  ASSERT_TRUE(book().executeWrite({"UPDATE txn_common_journal SET notes = x'4142' WHERE txn_uuid = ?", {odd}}).success);
  clock_->advance(60'000'000);
  const ChangeSet all = takeChangeSet(0);  // compares the text with the tree's dump
  const Json* entry = entryOf(all.data, "transactions", "txn_common_journal", odd, "txn_uuid");
  ASSERT_TRUE(entry);
  for (const auto& c : cases) {
    const Json& record = (*entry)[c.table];
    ASSERT_TRUE(record.contains(c.column)) << c.column;
    EXPECT_EQ(record[c.column].dump(), c.read.dump()) << c.table << "." << c.column;
  }

  // The same for a party's and an item's record; an item's empty details uuid names no details.
  const std::string party = generator_.customers().front();
  const std::string item = text(book().queryScalar("SELECT uuid FROM inventory ORDER BY id"));
  const struct {
    const char* group;
    const char* table;
    std::string uuid;
    const char* column;
    Json value;
    Json read;
  } masters[] = {
      {"parties", "party", party, "vendor", nullptr, 0},
      {"parties", "party", party, "discount_value", "some", nullptr},
      {"inventories", "inventory", item, "is_product", nullptr, 1},
      {"inventories", "inventory", item, "active", 2.5, nullptr},
      {"inventories", "inventory", item, "sales_details_uuid", "", ""},
  };
  for (const auto& c : masters)
    ASSERT_TRUE(book().executeWrite({std::string("UPDATE ") + c.table + " SET " + c.column + " = ? WHERE uuid = ?",
                                     {c.value, c.uuid}})
                    .success)
        << c.column;
  clock_->advance(60'000'000);
  const ChangeSet again = takeChangeSet(0);
  for (const auto& c : masters) {
    const Json* e = entryOf(again.data, c.group, c.table, c.uuid);
    ASSERT_TRUE(e) << c.table;
    EXPECT_EQ((*e)[c.table][c.column].dump(), c.read.dump()) << c.table << "." << c.column;
  }
  const Json* itemEntry = entryOf(again.data, "inventories", "inventory", item);
  ASSERT_TRUE(itemEntry);
  EXPECT_FALSE(itemEntry->contains("sale_detail"));
}

// A document met twice (a second audit row of its audit uuid, here stamped with text, which sorts
// after every number; a second journal row of its txn_uuid) carries all its rows each time.
TEST_F(SyncAfterWrites, ADocumentMetTwiceCarriesItsRowsEachTime) {
  const std::string first = saveInvoice(), second = saveInvoice();
  saveInvoice();
  ASSERT_TRUE(book().executeWrite({"INSERT INTO kv_audit_fields (uuid, updated_at) SELECT audit_uuid, 'later' "
                                   "FROM txn_common_journal WHERE txn_uuid = ?",
                                   {first}})
                  .success);
  ASSERT_TRUE(book().executeWrite({"INSERT INTO kv_audit_fields (uuid, updated_at) VALUES ('audit-copy', 5)", {}}).success);
  ASSERT_TRUE(book().executeWrite({"INSERT INTO txn_common_journal (txn_uuid, txn_number, module_type, audit_uuid) "
                                   "SELECT txn_uuid, 'copy', module_type, 'audit-copy' FROM txn_common_journal "
                                   "WHERE txn_uuid = ?",
                                   {second}})
                  .success);
  const ChangeSet all = takeChangeSet(0);  // compares the text with the tree's dump
  std::map<std::string, int> met;
  for (const Json& entry : all.data["transactions"]) {
    const std::string txn = text(entry["txn_common_journal"]["txn_uuid"]);
    ++met[txn];
    EXPECT_TRUE(entry.contains("txn_account_postings")) << txn;
    EXPECT_TRUE(entry.contains("txn_common_line_items")) << txn;
    EXPECT_TRUE(entry.contains("txn_sales_invoice")) << txn;
  }
  EXPECT_EQ(met[first], 2);
  EXPECT_EQ(met[second], 2);
  // The text-stamped one comes last.
  EXPECT_EQ(text(all.data["transactions"].back()["txn_common_journal"]["txn_uuid"]), first);
}

// A document whose rows take several megabytes (long line descriptions), between two ordinary
// ones, is written whole and in its place.
TEST_F(SyncAfterWrites, ADocumentOfManyMegabytesIsWrittenWhole) {
  saveInvoice();
  const std::string large = saveInvoice();
  saveInvoice();
  for (int i = 0; i < 90; ++i)
    ASSERT_TRUE(book().executeWrite({"INSERT INTO txn_common_line_items (uuid, txn_uuid, description, qty) "
                                     "VALUES (?, ?, ?, ?)",
                                     {"big-" + std::to_string(i), large,
                                      std::string(60'000 + i, static_cast<char>('a' + i % 26)), i + 0.5}})
                    .success);
  clock_->advance(60'000'000);
  const ChangeSet all = takeChangeSet(0);  // compares the text with the tree's dump
  const Json* entry = entryOf(all.data, "transactions", "txn_common_journal", large, "txn_uuid");
  ASSERT_TRUE(entry);
  EXPECT_GE((*entry)["txn_common_line_items"].size(), 90u);

  // The text is handed on while it is written: the small groups before the documents go on
  // first, the large document's piece comes before the rows after it are read, and the pieces
  // joined are the text.
  std::vector<std::string> pieces;
  auto written = data::DataSyncService().writeChangeSet(0, [&pieces](std::string_view p) { pieces.emplace_back(p); });
  ASSERT_TRUE(written.isSuccess);
  ASSERT_GE(pieces.size(), 2u);
  EXPECT_EQ(pieces.front().find("\"transactions\""), std::string::npos);
  const auto holding =
      std::find_if(pieces.begin(), pieces.end(), [](const std::string& p) { return p.find("big-89") != std::string::npos; });
  ASSERT_NE(holding, pieces.end());
  EXPECT_LT(static_cast<std::size_t>(holding - pieces.begin()) + 1, pieces.size());
  EXPECT_EQ(pieces.back().back(), '}');
  std::size_t bytes = 0;
  for (const auto& p : pieces) bytes += p.size();
  EXPECT_EQ(bytes, written.dataClass->bytes);

  // A sink that fails (a full disk) fails the change set, and the reads end: the book takes writes.
  int taken = 0;
  auto failed = data::DataSyncService().writeChangeSet(0, [&taken](std::string_view) {
    ++taken;
    throw std::runtime_error("No space left on device");
  });
  EXPECT_FALSE(failed.isSuccess);
  EXPECT_FALSE(failed.dataClass.has_value());
  EXPECT_EQ(taken, 1);
  saveInvoice();
}

// Text that is not UTF-8 cannot be sent as JSON: the change set fails as a whole, with no text,
// instead of a request that cannot be written.
TEST_F(SyncAfterWrites, ATextThatIsNotUtf8FailsTheChangeSet) {
  saveInvoice();
  ASSERT_TRUE(book().executeWrite({"UPDATE txn_common_line_items SET description = ?", {std::string("bad \xff byte")}})
                  .success);
  const auto r = data::DataSyncService().syncChangeSetText(0);
  EXPECT_FALSE(r.isSuccess);
  EXPECT_TRUE(r.internal);
  EXPECT_FALSE(r.dataClass.has_value());
}

// The rows an entry carries or hangs on (addresses, bank details, TDS mapping, attachments, an
// item's GST details), changed on their own after a synchronisation, bring their owner into the
// next change set, whoever writes them: here plain SQL, as a service or an import would.
TEST_F(SyncAfterWrites, ChangesOfDependentRowsBringTheirOwnerIntoTheNextChangeSet) {
  const std::string invoice = saveInvoice();
  const std::string party = generator_.customers().front();
  const std::string item =
      text(book().queryScalar("SELECT uuid FROM inventory WHERE business_uuid = ?", {db_.businessUuid}));
  ASSERT_FALSE(item.empty());
  const std::string gst = "gst-i";
  // An item's GST details, a bank account's, and the party's address and bank details, as the
  // forms store them.
  const std::string account = text(book().queryScalar("SELECT uuid FROM cash_bank_accounts WHERE business_uuid = ?",
                                                      {db_.businessUuid}));
  ASSERT_FALSE(account.empty());
  auto write = [](std::vector<db::Statement> statements) {
    const auto r = db::DatabaseModel().executeBatch(statements);
    ASSERT_TRUE(r.success) << r.error;
  };
  write({{"INSERT INTO global_bank_details (uuid, bank_name, ifsc_code) VALUES ('bank-a', 'First Bank', 'FB0001')"},
         {"UPDATE cash_bank_accounts SET type = 'BANK', bank_details_uuid = 'bank-a' WHERE uuid = ?", {account}},
         {"INSERT INTO global_bank_details (uuid, bank_name, ifsc_code) VALUES ('bank-p', 'Party Bank', 'PB0001')"},
         {"INSERT INTO address_details (uuid, city, is_party) VALUES ('addr-p', 'Nagpur', 1)"},
         {"UPDATE party SET bank_details_uuid = 'bank-p', address_uuid = 'addr-p' WHERE uuid = ?", {party}},
         {"INSERT INTO document_details (uuid, name) VALUES ('doc-1', 'bill.pdf')"},
         {"INSERT INTO inventory_gst_details (uuid, rate) VALUES ('gst-i', 18)"},
         {"UPDATE inventory SET gst_details_uuid = 'gst-i' WHERE uuid = ?", {item}}});
  clock_->advance(60'000'000);
  ChangeSet last = takeChangeSet(0);

  struct Case {
    const char* what;
    std::vector<db::Statement> writes;
    const char* group;
    const char* key;
    std::string owner;
    const char* column;
    std::function<void(const Json& entry)> check;
  };
  const Case cases[] = {
      // The party's entry carries the rows it names beside its own.
      {"party address", {{"UPDATE address_details SET city = 'Pune' WHERE uuid = 'addr-p'"}}, "parties", "party", party,
       "uuid", [](const Json& e) { EXPECT_EQ(e["address_details"]["city"], "Pune") << e.dump(); }},
      {"party bank details", {{"UPDATE global_bank_details SET ifsc_code = 'PB0002' WHERE uuid = 'bank-p'"}}, "parties",
       "party", party, "uuid", [](const Json& e) { EXPECT_EQ(e["global_bank_details"]["ifsc_code"], "PB0002") << e.dump(); }},
      // Gone: an empty record in its place, so the server's copy loses it too.
      {"party address removed", {{"DELETE FROM address_details WHERE uuid = 'addr-p'"}}, "parties", "party", party,
       "uuid",
       [](const Json& e) {
         ASSERT_TRUE(e.contains("address_details")) << e.dump();
         EXPECT_TRUE(e["address_details"]["uuid"].is_null()) << e.dump();
         EXPECT_EQ(e["global_bank_details"]["ifsc_code"], "PB0002") << e.dump();
       }},
      {"TDS mapping added", {{"INSERT INTO party_tds_mapping (tds_uuid, party_uuid) VALUES ('tds-1', ?)", {party}}},
       "parties", "party", party, "uuid",
       [](const Json& e) { EXPECT_EQ(e["party_tds_mapping"]["tds_uuid"], "tds-1") << e.dump(); }},
      {"TDS mapping removed", {{"DELETE FROM party_tds_mapping WHERE party_uuid = ?", {party}}}, "parties", "party",
       party, "uuid", [](const Json& e) { EXPECT_FALSE(e.contains("party_tds_mapping")) << e.dump(); }},
      {"document attachment",
       {{"INSERT INTO document_entity_mapping (doc_uuid, entity_uuid) VALUES ('doc-1', ?)", {invoice}}}, "transactions",
       "txn_common_journal", invoice, "txn_uuid",
       [](const Json& e) {
         ASSERT_TRUE(e.contains("document_details")) << e.dump();
         EXPECT_EQ(e["document_details"][0]["name"], "bill.pdf");
       }},
      {"item GST details", {{"UPDATE inventory_gst_details SET rate = 28 WHERE uuid = ?", {gst}}}, "inventories",
       "inventory", item, "uuid", [](const Json& e) { EXPECT_EQ(e["inventory_gst_details"]["rate"], 28.0); }},
      {"account bank details", {{"UPDATE global_bank_details SET ifsc_code = 'FB0002' WHERE uuid = 'bank-a'", {}}},
       "cash_bank_accounts", "cash_bank_accounts", account, "uuid",
       [](const Json& e) { EXPECT_EQ(e["global_bank_details"]["ifsc_code"], "FB0002"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock_->advance(60'000'000);
    write(c.writes);
    clock_->advance(60'000'000);
    const ChangeSet next = takeChangeSet(last.moment);
    last = next;
    const Json* entry = entryOf(next.data, c.group, c.key, c.owner, c.column);
    if (!entry) {
      ADD_FAILURE() << "no entry of its owner in " << next.data.dump();
      continue;
    }
    if (c.check) c.check(*entry);
  }
}

TEST_F(SyncAfterWrites, ASettlementAndItsGiveBackMarkTheBills) {
  const std::string bill = saveInvoice();
  ASSERT_FALSE(bill.empty());
  const std::string party = generator_.customers().front();
  const auto [cash, cashLedger] = cashAccount();
  const double due =
      asReal(book().queryScalar("SELECT balance_due FROM txn_common_journal WHERE txn_uuid = ?", {bill})).value_or(0);
  ASSERT_GT(due, 1);
  clock_->advance(60'000'000);
  const ChangeSet first = takeChangeSet(0);

  clock_->advance(60'000'000);
  const Json header = db::Txn_common_journal().select().txn_uuid().equals(bill).toSingleOrDefault().toMap();
  Json receipt{{"module_type", "RCP"},
               {"module_sub_type", "RAB"},
               {"txn_number", "1"},
               {"base_txn_number", 1},
               {"txn_date", platform::nowMillis()},
               {"txn_amount", 1.0},
               {"party_uuid", party},
               {"bank_details_uuid", cash},
               {"bank_ledger_uuid", cashLedger},
               {"receipts_payments", Json::array({Json{{"txn_common_journal", header}, {"amount", 1.0}}})}};
  ASSERT_TRUE(ReceiptPaymentService().generatePaymentReceipt(receipt).isSuccess);
  const std::string voucher =
      text(book().queryScalar("SELECT txn_uuid FROM txn_common_journal WHERE module_type = 'RCP' AND txn_number = '1'"));
  clock_->advance(60'000'000);
  const ChangeSet second = takeChangeSet(first.moment);
  const Json* settled = entryOf(second.data, "transactions", "txn_common_journal", bill, "txn_uuid");
  ASSERT_TRUE(settled);
  EXPECT_NEAR(*asReal((*settled)["txn_common_journal"]["balance_due"]), due - 1, 1e-9);
  const Json* r = entryOf(second.data, "transactions", "txn_common_journal", voucher, "txn_uuid");
  ASSERT_TRUE(r);
  EXPECT_THAT((*r)["txn_bank_payment_receipt_line"], ::testing::SizeIs(1));

  // Deleting the receipt gives the amount back to the bill: both travel again.
  clock_->advance(60'000'000);
  ASSERT_TRUE(ReceiptPaymentService().deleteReceiptPayment(voucher).isSuccess);
  clock_->advance(60'000'000);
  const ChangeSet third = takeChangeSet(second.moment);
  settled = entryOf(third.data, "transactions", "txn_common_journal", bill, "txn_uuid");
  ASSERT_TRUE(settled);
  EXPECT_NEAR(*asReal((*settled)["txn_common_journal"]["balance_due"]), due, 1e-9);
  r = entryOf(third.data, "transactions", "txn_common_journal", voucher, "txn_uuid");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["txn_common_journal"]["is_deleted"], 1);
  EXPECT_FALSE(r->contains("txn_bank_payment_receipt_line"));
  EXPECT_FALSE(r->contains("txn_account_postings"));
}

// ------------------------------------------------------------------------------------------------
// The replay: random writes over two businesses with synchronisations at random points; a model of
// the server folds each change set into its own copy, which must end equal to the book.

// Raw SQLite on the server's copy, apart from the program's connection.
class RawFile {
 public:
  explicit RawFile(const fs::path& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open the server copy");
  }
  ~RawFile() { sqlite3_close(db_); }
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  void exec(const std::string& sql, const std::vector<Json>& args = {}) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + ": " + sql);
    for (size_t i = 0; i < args.size(); ++i) {
      const Json& v = args[i];
      const int at = static_cast<int>(i) + 1;
      if (v.is_null()) {
        sqlite3_bind_null(st, at);
      } else if (v.is_number_integer() || v.is_boolean()) {
        sqlite3_bind_int64(st, at, v.is_boolean() ? v.get<bool>() : v.get<std::int64_t>());
      } else if (v.is_number()) {
        sqlite3_bind_double(st, at, v.get<double>());
      } else {
        const std::string s = v.is_string() ? v.get<std::string>() : v.dump();
        sqlite3_bind_text(st, at, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      }
    }
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + ": " + sql);
  }

  std::vector<std::vector<Json>> rows(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + ": " + sql);
    std::vector<std::vector<Json>> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<Json> row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_INTEGER:
            row.emplace_back(sqlite3_column_int64(st, i));
            break;
          case SQLITE_FLOAT:
            row.emplace_back(sqlite3_column_double(st, i));
            break;
          case SQLITE_NULL:
            row.emplace_back(nullptr);
            break;
          default:
            row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i))));
        }
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// The tables the screens write, compared whole: every row of each, as the book holds it (not the
// rows the change set's own queries pick).
struct Compared {
  const char* table;
  const char* where;
};
const Compared kCompared[] = {
    {"user_business", "1"},
    {"m_module_custom_setting", "1"},
    {"txn_series_setting", "1"},
    {"chart_of_accounts", "1"},
    {"chart_of_accounts_groups", "1"},
    {"cash_bank_accounts", "1"},
    {"global_bank_details", "1"},
    {"address_details", "1"},
    {"party_group", "1"},
    {"txn_expense_types", "1"},
    {"inventory_category", "1"},
    {"inventory", "1"},
    {"inventory_sales_purchase_details", "1"},
    {"inventory_gst_details", "1"},
    {"inventory_stock_details", "1"},
    {"party", "1"},
    {"party_tds_mapping", "1"},
    {"document_details", "1"},
    {"document_entity_mapping", "1"},
    {"txn_common_journal", "1"},
    {"txn_account_postings", "1"},
    {"txn_bank_payment_receipt_line", "1"},
    {"txn_common_line_items", "1"},
    {"txn_stock_movements", "1"},
    {"txn_bank_contra", "1"},
    {"txn_bank_payment_receipt", "1"},
    {"txn_expense", "1"},
    {"txn_manual_journal", "1"},
    {"txn_purchase_credit_debit_note", "1"},
    {"txn_purchase_invoice", "1"},
    {"txn_purchase_order", "1"},
    {"txn_sales_challan", "1"},
    {"txn_sales_credit_debit_note", "1"},
    {"txn_sales_invoice", "1"},
    {"txn_sales_order", "1"},
    {"txn_sales_quotation", "1"},
    {"setting_financial", "1"},
    {"kv_audit_fields", "1"},
};

// The document's detail tables, each sent as one row under its table name.
constexpr const char* kDetailTables[] = {
    "txn_bank_contra",   "txn_bank_payment_receipt", "txn_expense",        "txn_manual_journal",
    "txn_purchase_credit_debit_note", "txn_purchase_invoice", "txn_purchase_order", "txn_sales_challan",
    "txn_sales_credit_debit_note",    "txn_sales_invoice",    "txn_sales_order",    "txn_sales_quotation"};

// The tables left out of the comparison: the lists every book is made with and the tables the
// program never writes, and the signed-in user's own row. None is in a change set.
constexpr const char* kNotCompared[] = {
    "m_countries",          "m_pincodes",        "m_states",           "m_roles",
    "m_cities",             "m_data_global",     "m_hsn_sac_code",     "m_gst_rate",
    "m_tds_rate",           "users",             "setting_user_business", "chart_of_accounts_types",
    "inventory_discounts",  "inventory_discounts_party_mapping",      "inventory_discount_lines",
    "inventory_units",      "inventory_unit_conversions",             "txn_custom_field_mapping",
    "txn_payment_terms"};

// A table added to the book is compared, or named above as left out: none is missed unseen.
TEST(SyncReplayTables, EveryTableOfTheBookIsComparedOrNamedAsLeftOut) {
  std::set<std::string> named;
  for (const Compared& c : kCompared) EXPECT_TRUE(named.insert(c.table).second) << "named twice: " << c.table;
  for (const char* t : kNotCompared) EXPECT_TRUE(named.insert(t).second) << "named twice: " << t;
  for (const auto& t : db::businessSchema().tables)
    EXPECT_EQ(named.erase(t.name), 1u) << "neither compared nor named as left out: " << t.name;
  for (const std::string& t : named) ADD_FAILURE() << "no such table in the book: " << t;
}

// The server's copy: a file of the same tables, written by the model from the change sets alone.
class ServerModel {
 public:
  explicit ServerModel(const fs::path& file) : file_(file) {
    db::RE_ZARIRAROdb(file).open();
    db::DatabaseModel::close(file);
    raw_ = std::make_unique<RawFile>(file);
  }

  // Latest row wins by its key: the stored row of that key is replaced.
  void put(const std::string& table, const Json& row, const char* key = "uuid") {
    if (!row.is_object() || !row.contains(key) || row[key].is_null()) return;
    raw_->exec("DELETE FROM " + table + " WHERE " + key + " = ?", {row[key]});
    insert(table, row);
  }

  // The dependent rows of an owner are replaced by those sent.
  void replace(const std::string& table, const char* ownerColumn, const std::string& owner, const Json& rows) {
    raw_->exec("DELETE FROM " + table + " WHERE " + ownerColumn + " = ?", {owner});
    if (rows.is_array()) {
      for (const Json& r : rows) insert(table, r);
    } else if (rows.is_object()) {
      insert(table, rows);
    }
  }

  void fold(const Json& changes) {
    // The whole book: what the server kept of the user's books before is replaced by it.
    if (changes.value(data::kWholeBookKey, false))
      for (const Compared& c : kCompared) raw_->exec(std::string("DELETE FROM ") + c.table);
    auto each = [&](const char* group, auto f) {
      if (changes.contains(group))
        for (const Json& e : changes[group]) f(e);
    };
    each("company_settings", [&](const Json& r) {
      put("user_business", r, "business_uuid");
      named(r, "address_uuid", r, "address_details");
      // The business's own shipping addresses: those sent, in place of those held.
      raw_->exec("DELETE FROM address_details WHERE business_uuid = ? AND coalesce(is_party, 0) = 0 AND "
                 "coalesce(is_business, 0) = 0",
                 {r["business_uuid"]});
      if (r.contains("shipping_addresses"))
        for (const Json& a : r["shipping_addresses"]) put("address_details", a);
    });
    each("module_settings", [&](const Json& r) { put("m_module_custom_setting", r); });
    each("series_settings", [&](const Json& r) { put("txn_series_setting", r); });
    each("chart_of_accounts", [&](const Json& r) { put("chart_of_accounts", r); });
    each("chart_of_account_groups", [&](const Json& r) { put("chart_of_accounts_groups", r); });
    each("cash_bank_accounts", [&](const Json& e) {
      put("cash_bank_accounts", e["cash_bank_accounts"]);
      if (e.contains("global_bank_details")) put("global_bank_details", e["global_bank_details"]);
    });
    each("party_groups", [&](const Json& r) { put("party_group", r); });
    each("expense_type", [&](const Json& r) { put("txn_expense_types", r); });
    each("inventory_categories", [&](const Json& r) { put("inventory_category", r); });
    each("inventories", [&](const Json& e) {
      put("inventory", e["inventory"]);
      for (const char* key : {"sale_detail", "purchase_detail"})
        if (e.contains(key)) put("inventory_sales_purchase_details", e[key]);
      for (const char* key : {"inventory_gst_details", "inventory_stock_details"})
        if (e.contains(key)) put(key, e[key]);
      // Its opening stock and its files: those sent, in place of those held.
      const std::string item = text(e["inventory"]["uuid"]);
      raw_->exec("DELETE FROM txn_stock_movements WHERE inventory_uuid = ? AND module_type = 'OPBL' AND "
                 "coalesce(txn_uuid, '') = ''",
                 {item});
      if (e.contains("txn_stock_movements"))
        for (const Json& m : e["txn_stock_movements"]) insert("txn_stock_movements", m);
      files(item, e);
    });
    each("parties", [&](const Json& e) {
      put("party", e["party"]);
      replace("party_tds_mapping", "party_uuid", text(e["party"]["uuid"]),
              e.contains("party_tds_mapping") ? e["party_tds_mapping"] : Json());
      named(e["party"], "address_uuid", e, "address_details");
      named(e["party"], "bank_details_uuid", e, "global_bank_details");
      files(text(e["party"]["uuid"]), e);
    });
    each("transactions", [&](const Json& e) {
      const Json& header = e["txn_common_journal"];
      put("txn_common_journal", header, "txn_uuid");
      const std::string txn = text(header["txn_uuid"]);
      if (txn.empty()) return;
      auto sent = [&](const char* key) { return e.contains(key) ? e[key] : Json(); };
      for (const char* key : {"txn_account_postings", "txn_common_line_items", "txn_stock_movements"})
        replace(key, "txn_uuid", txn, sent(key));
      replace("txn_bank_payment_receipt_line", "pay_txn_uuid", txn, sent("txn_bank_payment_receipt_line"));
      for (const char* key : kDetailTables) replace(key, "txn_uuid", txn, sent(key));
      named(header, "ship_add_uuid", e, "address_details");
      files(txn, e);
    });
    if (changes.contains("financial_settings")) {
      raw_->exec("DELETE FROM setting_financial");
      for (const Json& r : changes["financial_settings"]) insert("setting_financial", r);
    }
    each("audits", [&](const Json& r) { put("kv_audit_fields", r); });
  }

  RawFile& raw() { return *raw_; }

 private:
  // An owner's attached files: the files sent and their mapping, in place of those held.
  void files(const std::string& owner, const Json& e) {
    raw_->exec("DELETE FROM document_details WHERE uuid IN (SELECT doc_uuid FROM document_entity_mapping WHERE "
               "entity_uuid = ?)",
               {owner});
    raw_->exec("DELETE FROM document_entity_mapping WHERE entity_uuid = ?", {owner});
    if (!e.contains("document_details")) return;
    for (const Json& f : e["document_details"]) {
      put("document_details", f);
      raw_->exec("INSERT INTO document_entity_mapping (doc_uuid, entity_uuid) VALUES (?, ?)", {f["uuid"], owner});
    }
  }
  // The row the owner names by `column`, sent under `key` (its table's name): as sent, or gone
  // when sent empty.
  void named(const Json& owner, const char* column, const Json& e, const char* key) {
    if (!e.contains(key)) return;
    if (e[key].contains("uuid") && !e[key]["uuid"].is_null()) {
      put(key, e[key]);
    } else if (const std::string name = text(owner[column]); !name.empty()) {
      raw_->exec(std::string("DELETE FROM ") + key + " WHERE uuid = ?", {name});
    }
  }

  // A row as sent, without its row id (the server numbers its own rows).
  void insert(const std::string& table, const Json& row) {
    std::string cols, places;
    std::vector<Json> args;
    for (const auto& c : db::table(table).columns) {
      if (!row.contains(c.name)) continue;
      cols += (cols.empty() ? "" : ",") + c.name;
      places += places.empty() ? "?" : ",?";
      args.push_back(row[c.name]);
    }
    raw_->exec("INSERT INTO " + table + " (" + cols + ") VALUES (" + places + ")", args);
  }

  fs::path file_;
  std::unique_ptr<RawFile> raw_;
};

// The rows of a table as plain SQL reads them, without row ids, a missing value read as the
// column's default (a record writes the default in place of null), sorted.
std::vector<std::vector<Json>> comparable(RawFile& file, const Compared& c) {
  const auto& columns = db::table(c.table).columns;
  std::string list;
  for (const auto& col : columns) list += (list.empty() ? "" : ",") + col.name;
  auto rows = file.rows("SELECT " + list + " FROM " + c.table + " WHERE " + c.where);
  for (auto& row : rows)
    for (size_t i = 0; i < columns.size(); ++i) {
      if (row[i].is_null()) row[i] = columns[i].rowDefault();
      // Whole reals and integers are one value.
      if (row[i].is_number_float() && row[i].get<double>() == static_cast<double>(static_cast<std::int64_t>(row[i].get<double>())))
        row[i] = static_cast<std::int64_t>(row[i].get<double>());
    }
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return Json(a).dump() < Json(b).dump();
  });
  return rows;
}

class SyncReplay : public test::TwoBusinessTest {
 protected:
  void SetUp() override {
    TwoBusinessTest::SetUp();
    clock_ = std::make_shared<platform::ManualClock>(platform::SystemClock().nowMicros() + 1'000'000);
    scoped_ = std::make_unique<platform::ScopedClock>(clock_);
    serverFolder_ = kv::test::makeTempFolder("kv-sync-server-");
    // The sync moment lives in the key-value store, where a replacement of the book clears it.
    previousStore_ = platform::setKeyValueStore(std::make_shared<platform::InMemoryKeyValueStore>());
  }
  void TearDown() override {
    for (User& u : users_) u.server.reset();
    db::DatabaseModel::closeAll();
    fs::remove_all(serverFolder_);
    platform::setKeyValueStore(previousStore_);
    scoped_.reset();
    TwoBusinessTest::TearDown();
  }

  struct Business {
    std::string uuid;
    std::unique_ptr<kv::test::DocumentGenerator> generator;
    int receipts = 0;
  };

  // A user of this machine: the businesses of the book, the server's copy made from the change
  // sets alone (by the model, whole books in place of what it held, so that it equals the book
  // after every sync; and by the server's own fold, per row the later change winning, with the
  // sets it was given as files), the backup the last logout left on the server, and copies of
  // the book kept.
  struct User {
    std::string mobile, uuid;
    std::vector<Business> businesses;
    std::size_t current = 0;
    std::unique_ptr<ServerModel> server;
    std::unique_ptr<server::ServerCopy> copy;
    fs::path sets;
    int setsSent = 0;
    std::vector<std::uint8_t> backup;
    std::vector<std::vector<std::uint8_t>> kept;
  };

  User& user() { return users_[currentUser_]; }

  std::vector<std::string> documents(const std::string& where, const std::vector<Json>& args = {}) {
    std::vector<std::string> out;
    std::vector<Json> all = args;
    all.insert(all.begin(), *data::selectedBusinessUuid());
    for (const Json& r : book().queryRows("SELECT txn_uuid FROM txn_common_journal WHERE business_uuid = ? AND " + where +
                                              " ORDER BY id",
                                          all))
      out.push_back(text(r["txn_uuid"]));
    return out;
  }

  // The book's file as it would be copied or sent.
  static std::vector<std::uint8_t> bookBytes() {
    db::DatabaseModel::close(db::databasePath());
    return kv::test::fileBytes(db::databasePath());
  }

  // Makes the user's current business the selected one, as signing in does.
  void select(User& u) {
    data::executeMultipleWrites({data::getUpdateQueryByField(
        Json{{"default_business", u.businesses[u.current].uuid}}, "uuid", u.uuid, "users")});
    data::setUserDetail(u.mobile);
  }

  // Puts the book in place as the signed-in user's, as a restore does.
  void install(User& u, const std::vector<std::uint8_t>& bytes) {
    const db::BookOwner owner{u.mobile, u.uuid, ""};
    data::writeToDatabase(bytes, &owner);
    select(u);
  }

  // Logout and a sign-in of the other user: the book goes up as the backup, the sign-out
  // forgets the sync moment and the local users, and the other user's backup comes back.
  void switchUser() { signInAgain(1 - currentUser_); }
  // Logout and a sign-in of `next` (the same user or the other one).
  void signInAgain(std::size_t next) {
    user().backup = bookBytes();
    platform::keyValueStore()->remove(data::kLastSyncDateKey);
    data::UserDao().deleteAllUsers();
    data::resetSession();
    currentUser_ = next;
    install(user(), user().backup);
  }

  // The main rows of the change set's groups, by their key.
  struct MainTable {
    const char* table;
    const char* key;
  };
  static constexpr MainTable kMainTables[] = {
      {"user_business", "business_uuid"}, {"m_module_custom_setting", "uuid"}, {"txn_series_setting", "uuid"},
      {"chart_of_accounts", "uuid"},      {"chart_of_accounts_groups", "uuid"}, {"cash_bank_accounts", "uuid"},
      {"party_group", "uuid"},            {"txn_expense_types", "uuid"},        {"inventory_category", "uuid"},
      {"inventory", "uuid"},              {"party", "uuid"},                    {"txn_common_journal", "txn_uuid"},
  };
  // A file's main rows of one table by key: their change time and the row as plain SQL reads it.
  static std::map<std::string, std::pair<std::int64_t, std::vector<Json>>> mainRows(RawFile& file, const MainTable& t) {
    std::string list;
    for (const auto& col : db::table(t.table).columns) list += ",a." + col.name;
    std::map<std::string, std::pair<std::int64_t, std::vector<Json>>> out;
    for (auto& row : file.rows(std::string("SELECT a.") + t.key + ", coalesce(b.updated_at, -1)" + list + " FROM " +
                               t.table + " AS a JOIN kv_audit_fields AS b ON b.uuid = a.audit_uuid")) {
      const std::string key = text(row[0]);
      const std::int64_t at = asInteger(row[1]).value_or(-1);
      row.erase(row.begin(), row.begin() + 2);
      // As comparable() reads a row: a missing value as the column's default, whole reals as integers.
      const auto& columns = db::table(t.table).columns;
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (row[i].is_null()) row[i] = columns[i].rowDefault();
        if (row[i].is_number_float() &&
            row[i].get<double>() == static_cast<double>(static_cast<std::int64_t>(row[i].get<double>())))
          row[i] = static_cast<std::int64_t>(row[i].get<double>());
      }
      auto& held = out[key];
      if (held.second.empty() || at > held.first) held = {at, std::move(row)};
    }
    return out;
  }

  // The server's own fold takes the set; afterwards every main row of the book is in its copy, at
  // its change time or a later one (as it is in the book when the times are equal), and no row
  // it held before is gone.
  void foldOnTheServer(User& u, const Json& set) {
    SCOPED_TRACE("the server's own copy of " + u.mobile);
    if (::testing::Test::HasFailure()) return;
    const fs::path file = u.sets / (std::to_string(1000 + u.setsSent) + "-" + std::to_string(u.setsSent) + ".json");
    ++u.setsSent;
    std::ofstream(file) << set.dump();
    std::map<std::string, std::set<std::string>> before;
    {
      RawFile copy(u.copy->file());
      for (const MainTable& t : kMainTables)
        for (const auto& [key, row] : mainRows(copy, t)) before[t.table].insert(key);
    }
    u.copy->fold(file);
    db::DatabaseModel::close(db::databasePath());
    RawFile local(db::databasePath());
    RawFile copy(u.copy->file());
    for (const MainTable& t : kMainTables) {
      SCOPED_TRACE(t.table);
      const auto mine = mainRows(local, t);
      const auto theirs = mainRows(copy, t);
      for (const std::string& key : before[t.table]) EXPECT_TRUE(theirs.count(key)) << "lost: " << key;
      for (const auto& [key, row] : mine) {
        const auto it = theirs.find(key);
        if (it == theirs.end()) {
          ADD_FAILURE() << "not on the server: " << key;
          continue;
        }
        EXPECT_GE(it->second.first, row.first) << key;
        if (it->second.first == row.first) {
          EXPECT_EQ(Json(it->second.second), Json(row.second)) << key;
        }
      }
    }
  }

  // A party's row that the party names by `column`: removed, changed or added, by the writes the
  // forms make (plain statements through the model, marked as every write is).
  template <class Pick>
  void changeDependent(kv::test::DocumentGenerator& gen, int step, const char* table, const char* column,
                       bool remove, const char* insert, const char* update, Pick& pick) {
    const auto& parties = step % 2 ? gen.customers() : gen.vendors();
    if (parties.empty()) return;
    const std::string party = parties[pick(parties.size())];
    const std::string named = text(book().queryScalar(std::string("SELECT ") + column + " FROM party WHERE uuid = ?", {party}));
    const bool exists = !named.empty() && asInteger(book().queryScalar(std::string("SELECT count(1) FROM ") + table +
                                                                           " WHERE uuid = ?",
                                                                       {named}))
                                              .value_or(0) > 0;
    const std::string value = "Step " + std::to_string(step);
    std::vector<db::Statement> writes;
    if (exists && remove) {
      writes.push_back({std::string("DELETE FROM ") + table + " WHERE uuid = ?", {named}});
    } else if (exists) {
      writes.push_back({update, {value, named}});
    } else {
      const std::string uuid = "dep-" + std::to_string(step) + "-" + party;
      // An address belongs to the business, as the forms store it.
      std::vector<Json> values{uuid, value};
      if (std::string_view(table) == "address_details") values.push_back(*data::selectedBusinessUuid());
      writes.push_back({insert, values});
      writes.push_back({std::string("UPDATE party SET ") + column + " = ? WHERE uuid = ?", {uuid, party}});
    }
    const auto r = db::DatabaseModel().executeBatch(writes);
    ASSERT_TRUE(r.success) << r.error;
  }

  // The server's copy of the user's books and the book, table by table, read with plain SQL.
  void compare(User& u) {
    SCOPED_TRACE("user " + u.mobile);
    if (::testing::Test::HasFailure()) return;  // the first difference tells; the rest repeat it
    db::DatabaseModel::close(db::databasePath());
    RawFile local(db::databasePath());
    for (const Compared& c : kCompared) {
      SCOPED_TRACE(c.table);
      const auto mine = comparable(local, c);
      const auto theirs = comparable(u.server->raw(), c);
      EXPECT_EQ(mine.size(), theirs.size());
      // The first row that differs, in a few words.
      std::vector<std::vector<Json>> onlyMine, onlyTheirs;
      std::set_difference(mine.begin(), mine.end(), theirs.begin(), theirs.end(), std::back_inserter(onlyMine),
                          [](const auto& a, const auto& b) { return Json(a).dump() < Json(b).dump(); });
      std::set_difference(theirs.begin(), theirs.end(), mine.begin(), mine.end(), std::back_inserter(onlyTheirs),
                          [](const auto& a, const auto& b) { return Json(a).dump() < Json(b).dump(); });
      auto shortly = [](const std::vector<std::vector<Json>>& rows) {
        return rows.empty() ? std::string("-") : Json(rows.front()).dump().substr(0, 400);
      };
      EXPECT_TRUE(onlyMine.empty() && onlyTheirs.empty())
          << onlyMine.size() << " rows only in the book, " << onlyTheirs.size() << " only on the server; first: "
          << shortly(onlyMine) << " / " << shortly(onlyTheirs);
    }
  }

  // One run of `steps` random writes, synchronisations, restores and changes of user from the
  // seed; each user's server copy and book are compared at the end.
  void replay(std::uint32_t seed, int steps) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
    auto pick = [&](size_t n) { return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };

    // The fixture's user with two businesses, and a second user of this machine with one.
    users_.clear();
    users_.resize(2);
    users_[0].mobile = db_.mobile;
    users_[0].uuid = db_.userUuid;
    users_[1].mobile = "9000000002";
    users_[1].uuid = "5e0b8c1e-0000-1000-8000-000000000002";
    for (std::size_t i = 0; i < users_.size(); ++i) {
      users_[i].server = std::make_unique<ServerModel>(serverFolder_ / ("server-" + std::to_string(i) + ".db"));
      users_[i].copy = std::make_unique<server::ServerCopy>(serverFolder_ / ("copy-" + std::to_string(i)) / "copy.db");
      users_[i].sets = serverFolder_ / ("sets-" + std::to_string(i));
      fs::create_directories(users_[i].sets);
    }
    for (const std::string& uuid : {db_.businessUuid, db_.secondBusinessUuid})
      users_[0].businesses.push_back(Business{uuid, nullptr, 0});
    currentUser_ = 0;
    auto prepare = [&](User& u) {
      for (std::size_t i = 0; i < u.businesses.size(); ++i) {
        u.current = i;
        select(u);
        u.businesses[i].generator =
            std::make_unique<kv::test::DocumentGenerator>(seed + static_cast<std::uint32_t>(i) + 7 * currentUser_);
        u.businesses[i].generator->prepare(3, 4, 1);
      }
      u.current = 0;
      select(u);
    };
    prepare(users_[0]);
    // The second user signs in on this machine with a book of their own, and out again.
    users_[1].backup = kv::test::businessBookOf("Second Traders", users_[1].mobile, users_[1].uuid);
    {
      user().backup = bookBytes();
      platform::keyValueStore()->remove(data::kLastSyncDateKey);
      data::UserDao().deleteAllUsers();
      data::resetSession();
      currentUser_ = 1;
      data::writeToDatabase(user().backup, nullptr);
      user().businesses.push_back(
          Business{text(book().queryScalar("SELECT default_business FROM users WHERE uuid = ?", {user().uuid})), nullptr, 0});
      prepare(user());
      switchUser();
    }
    int syncs = 0, restores = 0, switches = 0, cuts = 0;
    auto sync = [&] {
      // From the stored moment; stored again once the server has the change set.
      auto& store = *platform::keyValueStore();
      const ChangeSet set = takeChangeSet(data::lastSyncDate(store));
      user().server->fold(set.data);
      foldOnTheServer(user(), set.data);
      data::storeLastSyncDate(store, set.moment);
      ++syncs;
      // Right after each synchronisation the server's copy is the book, restores and all.
      compare(user());
    };
    // A sync whose change set is taken but still on its way when the user logs out, and signs in
    // again or another user does: the set never reaches the server and its moment is not kept;
    // the next sign-in's book goes whole with its next sync.
    auto cutByLogout = [&](bool otherUser) {
      (void)takeChangeSet(data::lastSyncDate(*platform::keyValueStore()));
      signInAgain(otherUser ? 1 - currentUser_ : currentUser_);
      EXPECT_EQ(data::lastSyncDate(*platform::keyValueStore()), 0);
      ++cuts;
    };

    const TxnType kinds[] = {TxnType::saleInvoice,    TxnType::purchaseInvoice, TxnType::saleInvoice,
                             TxnType::expense,        TxnType::saleCreditNote,  TxnType::purchaseDebitNote,
                             TxnType::saleDelivery,   TxnType::saleOrder,       TxnType::purchaseOrder,
                             TxnType::saleQuotation};
    for (int step = 0; step < steps; ++step) {
      // Some writes share the millisecond of a synchronisation, most come later.
      clock_->advance(chance(0.2) ? 0 : static_cast<std::int64_t>(pick(5000)) * 1000);
      Business& b = user().businesses[user().current];
      auto& gen = *b.generator;
      const int op = static_cast<int>(pick(122));
      if (op < 30) {
        auto spec = gen.next(kinds[pick(std::size(kinds))]);
        (void)TransactionService().addTransaction(*kv::test::buildDocument(spec));
      } else if (op < 38) {
        auto live = documents("txn_status <> 'TRVD' AND is_deleted = 0 AND module_type NOT IN ('RCP', 'PAY')");
        if (!live.empty()) (void)TransactionService().voidTransaction(live[pick(live.size())]);
      } else if (op < 44) {
        auto all = documents("is_deleted = 0 AND module_type NOT IN ('RCP', 'PAY')");
        if (!all.empty()) (void)TransactionService().deleteTransaction(all[pick(all.size())]);
      } else if (op < 52) {
        // A receipt settling part of one or two open invoices of a customer.
        const std::string customer = gen.customers()[pick(gen.customers().size())];
        auto open = documents("module_type = 'INV' AND party_uuid = ? AND is_deleted = 0 AND txn_status <> 'TRVD' "
                              "AND balance_due > 1",
                              {customer});
        if (open.empty()) continue;
        Json entries = Json::array();
        double total = 0;
        for (size_t i = 0; i < std::min<size_t>(open.size(), 1 + pick(2)); ++i) {
          const auto header = db::Txn_common_journal().select().txn_uuid().equals(open[i]).toSingleOrDefault();
          const double amount = std::floor(*header.balance_due / 2);
          total += amount;
          entries.push_back(Json{{"txn_common_journal", header.toMap()}, {"amount", amount}});
        }
        const auto [cash, cashLedger] = cashAccount();
        ++b.receipts;
        (void)ReceiptPaymentService().generatePaymentReceipt(
            Json{{"module_type", "RCP"},
                 {"module_sub_type", "RAB"},
                 {"txn_number", std::to_string(b.receipts)},
                 {"base_txn_number", b.receipts},
                 {"txn_date", platform::nowMillis()},
                 {"txn_amount", total},
                 {"party_uuid", customer},
                 {"bank_details_uuid", cash},
                 {"bank_ledger_uuid", cashLedger},
                 {"receipts_payments", entries}});
      } else if (op < 56) {
        auto receipts = documents("module_type = 'RCP' AND is_deleted = 0 AND txn_status <> 'TRVD'");
        if (receipts.empty()) continue;
        const std::string r = receipts[pick(receipts.size())];
        if (chance(0.5)) {
          (void)ReceiptPaymentService().deleteReceiptPayment(r);
        } else {
          Json header = db::Txn_common_journal().select().txn_uuid().equals(r).toSingleOrDefault().toMap();
          header["txn_status"] = "TRVD";
          (void)ReceiptPaymentService().voidReceiptPayment(header);
        }
      } else if (op < 62) {
        // An edit: the document saved again under its uuid with new lines.
        auto live = documents("txn_status <> 'TRVD' AND is_deleted = 0 AND module_type IN ('INV', 'PUR', 'EXP')");
        if (live.empty()) continue;
        const auto header = db::Txn_common_journal().select().txn_uuid().equals(live[pick(live.size())]).toSingleOrDefault();
        const TxnType kind = *header.module_type == "INV"   ? TxnType::saleInvoice
                             : *header.module_type == "PUR" ? TxnType::purchaseInvoice
                                                            : TxnType::expense;
        auto spec = gen.next(kind);
        spec.txnUuid = header.txn_uuid;
        spec.auditUuid = header.audit_uuid;
        spec.number = header.txn_number.value_or(spec.number);
        spec.baseNumber = header.base_txn_number.value_or(spec.baseNumber);
        (void)TransactionService().addTransaction(*kv::test::buildDocument(spec));
      } else if (op < 68) {
        const std::string party = chance(0.5) ? gen.customers()[pick(gen.customers().size())]
                                              : gen.vendors()[pick(gen.vendors().size())];
        const auto row = db::Party().select().uuid().equals(party).toSingleOrDefault();
        (void)data::PartyServices::activeInactiveParty(row.active.value_or(1) == 1, row.ledger_uuid.value_or(""),
                                                       row.name.value_or(""), party);
      } else if (op < 72) {
        const std::string item = gen.products()[pick(gen.products().size())];
        const auto active = asInteger(book().queryScalar("SELECT active FROM inventory WHERE uuid = ?", {item}));
        (void)data::InventoryService::activeInactiveInventory(active.value_or(1) != 1, item);
      } else if (op < 74) {
        auto accounts = book().queryRows(
            "SELECT uuid, ledger_uuid, active FROM cash_bank_accounts WHERE business_uuid = ? AND type <> 'CASH'",
            {b.uuid});
        if (accounts.empty()) continue;
        const Json& a = accounts[pick(accounts.size())];
        (void)AccountService::activeInactiveAccount(asInteger(a["active"]).value_or(1) != 1, text(a["ledger_uuid"]),
                                                    text(a["uuid"]));
      } else if (op < 77) {
        (void)data::PartyServices::addPartyGroup(Json{{"name", "Group " + std::to_string(step)}, {"parent_uuid", nullptr}});
      } else if (op < 80) {
        data::InventoryCategory category;
        category.name = "Category " + std::to_string(step);
        (void)data::InventoryService::addInventoryCategory(category);
      } else if (op < 82) {
        (void)data::ItemService().addExpenseType(
            data::ExpenseType(ledgerNamed("Sales"), "Expense " + std::to_string(step), std::nullopt));
      } else if (op < 86) {
        auto settings = book().queryRows("SELECT * FROM m_module_custom_setting WHERE business_uuid = ?", {b.uuid});
        if (settings.empty()) continue;
        Json row = settings[pick(settings.size())];
        row.erase("id");
        row["current_json"] = text(row["current_json"]).empty() ? row["default_json"] : row["current_json"];
        (void)data::SettingsDao::saveSettings(row);
      } else if (op < 89) {
        auto business = db::User_busines().select().business_uuid().equals(b.uuid).toSingleOrDefault();
        business.email = "books" + std::to_string(step) + "@example.in";
        // The business's address: changed, or cleared now and then.
        data::AddressDetail address;
        if (!chance(0.2)) {
          address.address1 = "Shop " + std::to_string(step);
          address.city = "Pune";
          address.state = "Maharashtra";
          address.pincode = 411001 + step % 7;
        }
        (void)data::CompanySettingsService::updateCompanySettings(address, business);
      } else if (op < 92) {
        User& u = user();
        if (u.businesses.size() < 2) continue;
        u.current = 1 - u.current;
        select(u);
      } else if (op < 100) {
        sync();
      } else if (op < 103) {
        // A party's address: changed, added or removed, as the party form and its deletion do.
        changeDependent(gen, step, "address_details", "address_uuid", chance(0.15),
                        "INSERT INTO address_details (uuid, type_name, address1, city, state, country, pincode, "
                        "is_party, business_uuid) VALUES (?, 'Billing', ?, 'Pune', 'Maharashtra', 'India', 411001, 1, ?)",
                        "UPDATE address_details SET address1 = ?, pincode = 411002 WHERE uuid = ?", pick);
      } else if (op < 105) {
        changeDependent(gen, step, "global_bank_details", "bank_details_uuid", chance(0.15),
                        "INSERT INTO global_bank_details (uuid, bank_name, account_holder_name, account_number, "
                        "ifsc_code) VALUES (?, 'State Bank', ?, '000123456789', 'SBIN0000001')",
                        "UPDATE global_bank_details SET account_holder_name = ?, ifsc_code = 'SBIN0000002' WHERE uuid = ?",
                        pick);
      } else if (op < 107) {
        // The user keeps a copy of the book (a backup file), to bring back later.
        user().kept.push_back(bookBytes());
      } else if (op < 109) {
        // A restore: a copy kept, or the server's backup of the last logout.
        User& u = user();
        std::vector<const std::vector<std::uint8_t>*> offered;
        for (const auto& k : u.kept) offered.push_back(&k);
        if (!u.backup.empty()) offered.push_back(&u.backup);
        if (offered.empty()) continue;
        install(u, *offered[pick(offered.size())]);
        ++restores;
      } else if (op < 110) {
        // Another user's book offered while this user is signed in: refused, the book unchanged.
        const User& other = users_[1 - currentUser_];
        const auto& bytes = !other.kept.empty() ? other.kept[pick(other.kept.size())] : other.backup;
        if (bytes.empty()) continue;
        const auto before = bookBytes();
        const db::BookOwner owner{user().mobile, user().uuid, ""};
        try {
          data::writeToDatabase(bytes, &owner);
          ADD_FAILURE() << "another user's book was taken at step " << step;
        } catch (const db::DatabaseError& e) {
          EXPECT_EQ(std::string(e.what()), db::kAnotherAccountsBook);
        }
        EXPECT_TRUE(bookBytes() == before) << "step " << step;
        select(user());
      } else if (op < 114) {
        // A shipping address: saved under a new name and given to a live document, or changed.
        auto saved = book().queryRows(
            "SELECT uuid FROM address_details WHERE business_uuid = ? AND is_party = 0 AND is_business = 0", {b.uuid});
        if (saved.empty() || chance(0.5)) {
          const Json address{{"type_name", "Site " + std::to_string(step)}, {"address1", "Plot " + std::to_string(step)},
                             {"city", "Nashik"}, {"state", "Maharashtra"}, {"country", "India"}, {"pincode", 422001}};
          (void)data::AddressService::saveAddress(address);
          auto live = documents("is_deleted = 0 AND module_type = 'INV'");
          const auto named = text(book().queryScalar(
              "SELECT uuid FROM address_details WHERE business_uuid = ? AND type_name = ?", {b.uuid, address["type_name"]}));
          if (!live.empty() && !named.empty()) {
            const auto r = db::DatabaseModel().executeBatch(
                {{"UPDATE txn_common_journal SET ship_add_uuid = ? WHERE txn_uuid = ?", {named, live[pick(live.size())]}}});
            ASSERT_TRUE(r.success) << r.error;
          }
        } else {
          const auto r = db::DatabaseModel().executeBatch({{"UPDATE address_details SET address2 = ? WHERE uuid = ?",
                                                            {"Gate " + std::to_string(step), saved[pick(saved.size())]["uuid"]}}});
          ASSERT_TRUE(r.success) << r.error;
        }
      } else if (op < 116) {
        cutByLogout(false);
      } else if (op < 118) {
        cutByLogout(true);
        ++switches;
      } else {
        switchUser();
        ++switches;
      }
    }
    clock_->advance(1000);
    sync();
    EXPECT_GE(syncs, 2);
    // The other user's server copy equals their book too, once they are back and have synchronised.
    switchUser();
    clock_->advance(1000);
    sync();
    RecordProperty("restores", restores);
    RecordProperty("switches", switches);
    RecordProperty("transfers cut by a logout", cuts);
  }

  std::shared_ptr<platform::ManualClock> clock_;
  std::unique_ptr<platform::ScopedClock> scoped_;
  std::shared_ptr<platform::KeyValueStore> previousStore_;
  fs::path serverFolder_;
  std::vector<User> users_;
  std::size_t currentUser_ = 0;
};

// The seeds: the fixed one, or with KV_SYNC_SEEDS=n the n seeds from KV_SYNC_SEED (1 when unset).
std::vector<std::uint32_t> replaySeeds() {
  const char* count = std::getenv("KV_SYNC_SEEDS");
  const char* first = std::getenv("KV_SYNC_SEED");
  if (!count) return {first ? static_cast<std::uint32_t>(std::strtoul(first, nullptr, 10)) : 20261214u};
  std::vector<std::uint32_t> seeds;
  const auto from = first ? static_cast<std::uint32_t>(std::strtoul(first, nullptr, 10)) : 1u;
  for (std::uint32_t s = 0; s < std::strtoul(count, nullptr, 10); ++s) seeds.push_back(from + s);
  return seeds;
}

class SyncReplaySeeds : public SyncReplay, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(SyncReplaySeeds, TheServersCopyEqualsTheBookAfterRandomWritesAndSynchronisations) { replay(GetParam(), 300); }

INSTANTIATE_TEST_SUITE_P(Seeds, SyncReplaySeeds, ::testing::ValuesIn(replaySeeds()));

// The server's own fold of the change sets holds the book: every row of every table the screens
// write (kCompared), read with plain SQL from each file, without row ids, sorted.
void expectCopyIsTheBook(const fs::path& copyFile) {
  db::DatabaseModel::close(db::databasePath());
  RawFile local(db::databasePath());
  RawFile copy(copyFile);
  for (const Compared& c : kCompared) {
    SCOPED_TRACE(c.table);
    const auto mine = comparable(local, c);
    const auto theirs = comparable(copy, c);
    std::vector<std::vector<Json>> onlyMine, onlyTheirs;
    auto less = [](const auto& a, const auto& b) { return Json(a).dump() < Json(b).dump(); };
    std::set_difference(mine.begin(), mine.end(), theirs.begin(), theirs.end(), std::back_inserter(onlyMine), less);
    std::set_difference(theirs.begin(), theirs.end(), mine.begin(), mine.end(), std::back_inserter(onlyTheirs), less);
    EXPECT_TRUE(onlyMine.empty() && onlyTheirs.empty())
        << onlyMine.size() << " rows only in the book, " << onlyTheirs.size() << " only in the copy; first: "
        << (onlyMine.empty() ? std::string("-") : Json(onlyMine.front()).dump().substr(0, 400)) << " / "
        << (onlyTheirs.empty() ? std::string("-") : Json(onlyTheirs.front()).dump().substr(0, 400));
  }
}

// The set as the application sends it, kept as a file the server's fold reads; its moment.
std::int64_t foldSet(server::ServerCopy& copy, const fs::path& folder, int n, std::int64_t since) {
  std::string text;
  auto w = data::DataSyncService().writeChangeSet(since, [&text](std::string_view piece) { text += piece; });
  EXPECT_TRUE(w.isSuccess) << w.message;
  const fs::path file = folder / (std::to_string(1000 + n) + "-" + std::to_string(n) + ".json");
  std::ofstream(file, std::ios::binary) << text;
  copy.fold(file);
  return w.dataClass ? w.dataClass->moment : since;
}

TEST_F(SyncAfterWrites, TheServersCopyIsTheBookTableByTableAfterAFirstAndADeltaSync) {
  const fs::path folder = kv::test::makeTempFolder("kv-sync-copy-");
  server::ServerCopy copy(folder / "copy" / "copy.db");
  // Opening stock (the generator's products have some), an item's files, the business's own
  // shipping addresses, a document.
  (void)saveInvoice();
  const std::string item = generator_.products().front();
  const std::string other = generator_.products().back();
  ASSERT_GT(asInteger(book().queryScalar("SELECT count(1) FROM txn_stock_movements WHERE module_type = 'OPBL' AND "
                                         "coalesce(txn_uuid, '') = ''"))
                .value_or(0),
            0);
  auto attach = [](const std::string& owner, std::vector<std::string> names) {
    std::vector<Json> files;
    for (const auto& name : names)
      files.push_back(Json{{"name", name}, {"size", 1200}, {"mime_type", "image/png"}, {"abs_path", "/data/" + name}});
    data::executeMultipleWrites(data::DocumentsDao::getDocumentQueries(owner, files));
  };
  attach(item, {"shelf.png", "label.png"});
  for (const char* site : {"Godown", "Site Office"}) {
    const auto r = data::AddressService::saveAddress(Json{{"type_name", site}, {"address1", std::string(site) + " road"},
                                                          {"city", "Nashik"}, {"state", "Maharashtra"},
                                                          {"country", "India"}, {"pincode", 422001}});
    ASSERT_TRUE(r.isSuccess) << r.message;
  }
  clock_->advance(1000);
  const std::int64_t first = foldSet(copy, folder, 1, 0);
  {
    SCOPED_TRACE("after the first sync");
    expectCopyIsTheBook(copy.file());
  }

  // A delta: the opening stock changed on its own, files taken away and added, an address
  // changed and one removed, a new party.
  clock_->advance(1000);
  auto write = [](std::vector<db::Statement> s) {
    const auto r = db::DatabaseModel().executeBatch(s);
    ASSERT_TRUE(r.success) << r.error;
  };
  write({{"UPDATE txn_stock_movements SET qty = qty + 7, total_value = (qty + 7) * unit_price WHERE inventory_uuid = ? "
          "AND module_type = 'OPBL' AND coalesce(txn_uuid, '') = ''",
          {item}}});
  write({{"DELETE FROM txn_stock_movements WHERE inventory_uuid = ? AND module_type = 'OPBL' AND "
          "coalesce(txn_uuid, '') = ''",
          {other}}});
  attach(item, {"label.png"});
  attach(other, {"invoice-scan.pdf"});
  const std::string godown = text(book().queryScalar("SELECT uuid FROM address_details WHERE type_name = 'Godown'"));
  const std::string site = text(book().queryScalar("SELECT uuid FROM address_details WHERE type_name = 'Site Office'"));
  {
    const auto r = data::AddressService::saveAddress(Json{{"uuid", godown}, {"type_name", "Godown"},
                                                          {"address1", "Plot 9"}, {"city", "Nashik"},
                                                          {"state", "Maharashtra"}, {"country", "India"},
                                                          {"pincode", 422003}});
    ASSERT_TRUE(r.isSuccess) << r.message;
    ASSERT_TRUE(data::AddressService::deleteAddress(site).isSuccess);
  }
  {
    // A new party as its form saves it (with its ledger and address), and a new group.
    const auto r = data::PartyServices::addParty({{"name", "New Customer"}, {"primary_type", "Customer"},
                                                  {"party_code", data::PartyDao::generatePartyCode("Customer")},
                                                  {"address_detail", Json{{"address1", "Stall 4"}, {"city", "Pune"}}},
                                                  {"opening_balance", 250}});
    ASSERT_TRUE(r.isSuccess) << r.message;
    ASSERT_TRUE(data::PartyServices::addPartyGroup(Json{{"name", "Walk-ins"}, {"parent_uuid", nullptr}}).isSuccess);
  }
  clock_->advance(1000);
  (void)foldSet(copy, folder, 2, first);
  {
    SCOPED_TRACE("after the delta");
    expectCopyIsTheBook(copy.file());
  }
  fs::remove_all(folder);
}

// Writes of new rows racing change sets taken back to back, with the real clock and another
// thread reading on the program's connection meanwhile: each row is in a set.
class SyncRace : public test::LedgerTest {
 protected:
  struct Raced {
    int lost = 0;    // of the names written, how many no set carried
    int rounds = 0;  // the change sets taken
  };
  // Writes `writes` rows by `write(i)` (the row named `prefix` + i) on a thread of its own while
  // another thread reads `readSql`, and takes change sets back to back meanwhile, each from where
  // the last one ended, and once more after the writer is through; `names` adds the names a set
  // carries.
  Raced race(int writes, const std::string& prefix, const char* readSql, const std::function<Result<>(int)>& write,
             const std::function<void(const Json& set, std::set<std::string>& names)>& names) {
    std::atomic<bool> done{false};
    std::thread reader([&] {
      while (!done) (void)book().queryRows(readSql);
    });
    std::thread writer([&] {
      for (int i = 0; i < writes; ++i) {
        const Result<> r = write(i);
        EXPECT_TRUE(r.isSuccess) << r.message;
      }
      done = true;
    });
    std::set<std::string> sent;
    std::int64_t since = 0;
    Raced raced;
    auto take = [&] {
      std::string body;
      auto w = data::DataSyncService().writeChangeSet(since, [&body](std::string_view piece) { body += piece; });
      ASSERT_TRUE(w.isSuccess) << w.message;
      names(Json::parse(body), sent);
      since = w.dataClass->moment;
      ++raced.rounds;
    };
    while (!done) take();
    writer.join();
    reader.join();
    take();
    for (int i = 0; i < writes; ++i) raced.lost += sent.count(prefix + std::to_string(i)) ? 0 : 1;
    return raced;
  }
};

TEST_F(SyncRace, NewRowsWrittenWhileChangeSetsAreTakenBackToBackAreAllSent) {
  constexpr int kWrites = 1500;
  const std::string sales = ledgerNamed("Sales");
  const Raced raced = race(
      kWrites, "Race ", "SELECT count(1) FROM party_group",
      [&](int i) -> Result<> {
        const std::string name = "Race " + std::to_string(i);
        switch (i % 3) {
          case 0: return data::PartyServices::addPartyGroup(Json{{"name", name}, {"parent_uuid", nullptr}});
          case 1: {
            data::InventoryCategory category;
            category.name = name;
            return data::InventoryService::addInventoryCategory(category);
          }
          default: return data::ItemService().addExpenseType(data::ExpenseType(sales, name, std::nullopt));
        }
      },
      [](const Json& set, std::set<std::string>& names) {
        for (const auto& [group, key] : {std::pair{"party_groups", "name"}, {"inventory_categories", "name"},
                                         {"expense_type", "expense"}})
          if (set.contains(group))
            for (const Json& row : set[group]) names.insert(text(row.value(key, Json())));
      });
  EXPECT_EQ(raced.lost, 0) << "of " << kWrites << " in " << raced.rounds << " change sets";
  RecordProperty("change sets", raced.rounds);
}

// New parties, each saved as its form saves it (its ledger and address rows written before the
// party row), racing change sets taken back to back with another reader on the connection.
TEST_F(SyncRace, NewPartiesWrittenWhileChangeSetsAreTakenBackToBackAreAllSent) {
  constexpr int kWrites = 1500;
  const Raced raced = race(
      kWrites, "Racer ", "SELECT count(1) FROM party",
      [](int i) -> Result<> {
        return data::PartyServices::addParty({{"name", "Racer " + std::to_string(i)},
                                              {"primary_type", "Customer"},
                                              {"party_code", "RC" + std::to_string(i)},
                                              {"address_detail", Json{{"address1", "Stall"}, {"city", "Pune"}}},
                                              {"opening_balance", 10}});
      },
      [](const Json& set, std::set<std::string>& names) {
        for (const auto& [key, value] : set.items())
          if (value.is_array())
            for (const Json& entry : value)
              if (entry.is_object() && entry.contains("party") && entry["party"].is_object())
                names.insert(text(entry["party"].value("name", Json())));
      });
  EXPECT_EQ(raced.lost, 0) << "of " << kWrites << " in " << raced.rounds << " change sets";
  EXPECT_GT(raced.rounds, 2);
}

}  // namespace
}  // namespace kv::ledger
