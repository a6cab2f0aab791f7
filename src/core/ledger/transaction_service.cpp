#include "ledger/transaction_service.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "data/amounts.h"
#include "data/errors.h"
#include "data/session.h"
#include "data/validations.h"
#include "db/database.h"
#include "db/read_transaction.h"
#include "db/records.h"
#include "ledger/ledger_support.h"
#include "ledger/master_data.h"
#include "ledger/numbering.h"
#include "ledger/postings.h"
#include "ledger/settlement.h"
#include "ledger/stock.h"
#include "ledger/transaction_dao.h"
#include "platform/uuid.h"

namespace kv::ledger {
namespace {

using data::DataException;
using data::TxnType;

bool isVoucher(const std::optional<std::string>& module) { return module == "RCP" || module == "PMT"; }

// The statements that undo what a stored transaction put into the books: its postings and
// stock movements, the vouchers that settled it and, for a voucher, what it settled.
void appendUndo(const db::Txn_common_journal& row, std::vector<data::SqlStatement>& out) {
  const std::string uuid = row.txn_uuid.value_or("");
  out.push_back(data::getDeleteQueryByField("txn_uuid", uuid, db::Txn_account_posting::kTableName));
  out.push_back(data::getDeleteQueryByField("txn_uuid", uuid, db::Txn_stock_movement::kTableName));
  // Its stock-in gone, the later sale returns of its items come back at the average without it.
  for (auto& s : StockMovementDao::returnsValuedAgain(uuid, data::TxnType::saleInvoice, std::nullopt, {}))
    out.push_back(std::move(s));
  appendWithdrawSettlements(uuid, out);
  if (isVoucher(row.module_type)) appendGiveBack(uuid, out);
}

// The ledgers and expense types an expense's lines name, read once for all its lines.
struct ExpenseNames {
  std::unordered_map<std::string, db::Chart_of_account> ledgers;
  std::unordered_map<std::string, db::Txn_expense_type> expenses;
};

ExpenseNames expenseNamesOf(const std::string& txnUuid) {
  ExpenseNames out;
  // Of two rows of one uuid the first stored is the one a lookup by uuid finds.
  const auto read = [&](const char* sql) { return db::RE_ZARIRAROdb().queryRows(sql, {Json(txnUuid)}); };
  for (const Json& row : read("SELECT uuid, name FROM chart_of_accounts WHERE uuid IN (SELECT COALESCE(account_uuid, '') "
                              "FROM txn_common_line_items WHERE txn_uuid = ?) ORDER BY id"))
    out.ledgers.emplace(asText(row["uuid"]).value_or(""), db::Chart_of_account::fromMap(row, false));
  for (const Json& row : read("SELECT uuid, expense FROM txn_expense_types WHERE uuid IN (SELECT expense_type_uuid FROM "
                              "txn_common_line_items WHERE txn_uuid = ?) ORDER BY id"))
    out.expenses.emplace(asText(row["uuid"]).value_or(""), db::Txn_expense_type::fromMap(row, false));
  return out;
}

// The name a stored line shows: its item's, or on an expense its expense type's or ledger's.
Json lineName(const db::Txn_common_line_item& line, TxnType type, const db::Inventory& item,
              const ExpenseNames& names) {
  if (type != TxnType::expense) return db::fieldJson(item.name);
  auto ledgerName = [&] {
    auto found = names.ledgers.find(line.account_uuid.value_or(""));
    return db::fieldJson(found == names.ledgers.end() ? db::Chart_of_account().name : found->second.name);
  };
  if (line.expense_item_type == "Expense") {
    if (!line.expense_type_uuid) return ledgerName();
    auto found = names.expenses.find(*line.expense_type_uuid);
    const auto& expense = found == names.expenses.end() ? db::Txn_expense_type().expense : found->second.expense;
    return expense ? Json(*expense) : ledgerName();
  }
  if (line.expense_item_type == "Account") return ledgerName();
  return db::fieldJson(item.name);
}

// What the vouchers in force settled on a stored document, oldest first, with the account each
// took the money to (or from): the same vouchers the save counts as already received.
std::vector<data::TransactionReceiptModel> receivedBefore(const std::string& txnUuid) {
  std::vector<data::TransactionReceiptModel> out;
  for (const Json& row : db::RE_ZARIRAROdb().queryRows(
           "SELECT COALESCE(v.bank_details_uuid, '') AS account, COALESCE(a.name, '') AS name,"
           " COALESCE(a.ledger_uuid, '') AS ledger, l.pay_amount AS amount"
           " FROM txn_bank_payment_receipt_line AS l"
           " INNER JOIN txn_common_journal AS v ON v.txn_uuid = l.pay_txn_uuid"
           " LEFT JOIN cash_bank_accounts AS a ON a.uuid = v.bank_details_uuid"
           " WHERE l.aganist_txn_uuid = ? AND COALESCE(v.is_deleted, 0) = 0 AND COALESCE(v.txn_status, '') <> 'TRVD'"
           " ORDER BY v.txn_date, v.base_txn_number, l.id",
           {Json(txnUuid)})) {
    data::TransactionReceiptModel paid;
    paid.account.uuid = asText(row["account"]).value_or("");
    paid.account.name = asText(row["name"]).value_or("");
    paid.account.ledger_uuid = asText(row["ledger"]).value_or("");
    paid.amount = asReal(row["amount"]).value_or(0.0);
    out.push_back(std::move(paid));
  }
  return out;
}

}  // namespace

data::Result<> TransactionService::addTransaction(const data::TransactionDetail& record) const {
  const TxnType type = record.txnType;
  const std::string title(data::title(type));
  const auto& header = record.txnCommonJournal;
  return data::runGuarded(title + (header.txn_uuid ? " updated successfully" : " saved successfully"),
                          [&](data::Result<>& result) {
    // The reads that build the document's statements share one read transaction.
    std::optional<db::ReadTransaction> reads(std::in_place, db::RE_ZARIRAROdb());
    // The number must be free among the kind's documents of the business; a voided document
    // keeps its number, a deleted one gives it up, a document's own row never counts.
    if (!header.txn_number || header.txn_number->empty())
      throw DataException(data::txnNumberEmptyErrorMessage(data::dbKey(type)));
    // The same count the query builder would make, written once (every save asks it).
    static const std::string duplicatesSql =
        "SELECT COUNT(1) FROM " + std::string(db::Txn_common_journal::kTableName) +
        " WHERE module_type = ? AND txn_number = ? AND txn_uuid <> ? AND " + db::liveInBusinessSql();
    const auto duplicates = countOf(duplicatesSql, {std::string(data::dbKey(type)), *header.txn_number,
                                                    header.txn_uuid.value_or(""), data::businessScope()});
    if (duplicates > 0) {
      result.fail(title + " already exists with same txn number");
      return;
    }

    auto queries = TransactionDao().getTransactionsQuery(record);
    reads.reset();

    // The cloud record first: a save that cannot reach the store writes nothing locally.
    const auto user = data::currentUser();
    const auto store = data::fireStore();
    if (!hasText(user.uuid)) throw DataException("No user is signed in");
    Json texts = Json::array();
    texts.get_ref<Json::array_t&>().reserve(queries.statements.size() + 1);
    for (const auto& s : queries.statements) texts.push_back(data::renderStatement(s));
    texts.push_back(queries.txnUuid);
    Json document = Json::object();
    // Room for both keys: the object's pairs have const keys, so growing it would copy the texts.
    document.get_ref<Json::object_t&>().reserve(2);
    document["queries"] = std::move(texts);
    document["data"] = record.toMap();
    store->setDocument({"users", *user.uuid, "transactions", queries.txnUuid}, document);

    data::executeMultipleWrites(queries.statements);
  });
}

data::Result<std::shared_ptr<data::TransactionDetail>> TransactionService::getInitialTransactionData(
    const std::optional<std::string>& txnUuid, TxnType type) const {
  using R = data::Result<std::shared_ptr<data::TransactionDetail>>;
  R result = R::success("Data Fetched");
  try {
    // The parties the editor offers are read by the editor itself, packed: a book of a hundred
    // thousand parties would make a map of each here.
    Json data = Json::object();
    data["cash_bank_accounts"] = master::cashBankAccounts();

    // A stored document keeps its number; only a new one is given the next.
    TxnNumber number;
    if (!txnUuid) {
      number = SeriesSettingService().generateTxnNumber(data::dbKey(type));
      // The series, so the editor's suggestion can follow a date the user picks.
      const auto series = SeriesSettingsDao().getSettingsByModuleType(data::dbKey(type));
      if (series.id) data["txn_series"] = series.toMap();
    } else {
      auto row = db::Txn_common_journal().select().txn_uuid().equals(*txnUuid).toSingle();
      if (!row || !row->txn_number || !row->base_txn_number) throw DataException("The document was not found");
      number = {*row->txn_number, *row->base_txn_number};

      data::TransactionDetail stored(type);
      stored.txnCommonJournal = data::CommonJournal::fromMap(row->toMap());
      // The lines' items (their names and codes), the names an expense's lines show and the
      // attached files are read once each, not per line or per file.
      std::unordered_map<std::string, db::Inventory> items;
      for (auto& item : db::Inventory()
                            .select({"uuid", "name", "hsn_sac_code"})
                            .where("uuid IN (SELECT inventory_uuid FROM txn_common_line_items WHERE txn_uuid = ?)",
                                   Json::array({*txnUuid}))
                            .toList())
        if (item.uuid) items.emplace(*item.uuid, std::move(item));
      const ExpenseNames names = type == TxnType::expense ? expenseNamesOf(*txnUuid) : ExpenseNames{};
      const db::Inventory noItem;
      const std::vector<db::Txn_common_line_item> storedLines =
          db::Txn_common_line_item().select().txn_uuid().equals(*txnUuid).toList();
      // The places its own figures were made at: it keeps them while nothing that prices it changes.
      stored.txnCommonJournal.priced_places = storedDocumentPlaces(*txnUuid, type, *row, storedLines);
      for (const auto& line : storedLines) {
        const auto found = items.find(line.inventory_uuid.value_or(""));
        const db::Inventory& item = found == items.end() ? noItem : found->second;
        Json map = line.toMap();
        map["item_name"] = lineName(line, type, item, names);
        map["hsn_sac_code"] = db::fieldJson(item.hsn_sac_code);
        stored.txnCommonLineItems.push_back(data::CommonLineItems::fromMap(map));
      }
      std::unordered_map<std::string, db::Document_detail> files;
      for (auto& file : db::Document_detail()
                            .select()
                            .where("uuid IN (SELECT doc_uuid FROM document_entity_mapping WHERE entity_uuid = ?)",
                                   Json::array({*txnUuid}))
                            .toList())
        if (file.uuid) files.emplace(*file.uuid, std::move(file));
      for (const auto& link : db::Document_entity_mapping().select().entity_uuid().equals(*txnUuid).toList()) {
        const auto found = files.find(link.doc_uuid.value_or(""));
        const db::Document_detail file = found == files.end() ? db::Document_detail() : found->second;
        stored.documents.push_back(data::CommonDocumentDetail::fromMap(file.toMap()));
      }
      if (!data::isSaleType(type)) {
        auto bank = db::Global_bank_detail().select().uuid().equals(row->bank_details_uuid.value_or("")).toSingle();
        stored.bankDetails = bank ? data::GlobalDetails::fromMap(bank->toMap()) : data::GlobalDetails{};
      }
      result.dataClass = TransactionDao().getTxnSpecificClass(stored, *txnUuid, type);
      (*result.dataClass)->receivedBefore = receivedBefore(*txnUuid);
    }
    data["txn_number"] = number.toMap();
    result.data = std::move(data);
  } catch (const DataException& e) {
    result = R::failure(e.what());
  } catch (const std::exception& e) {
    result = R::internalFailure(e.what());
  }
  return result;
}

data::Result<> TransactionService::voidTransaction(const std::string& txnUuid) const {
  return data::runGuarded("Transaction voided successfully", [&](data::Result<>&) {
    requireVoidable(txnUuid);
    std::vector<data::SqlStatement> out;
    out.push_back(data::getUpdateQueryByField(Json{{"txn_status", "TRVD"}}, "txn_uuid", txnUuid,
                                              db::Txn_common_journal::kTableName));
    auto row = db::Txn_common_journal().select().txn_uuid().equals(txnUuid).toSingle();
    if (row && row->txn_status != "TRVD" && row->is_deleted != 1) appendUndo(*row, out);
    data::executeMultipleWrites(out);
  });
}

data::Result<> TransactionService::deleteTransaction(const std::string& txnUuid) const {
  return data::runGuarded("Transaction deleted successfully", [&](data::Result<>&) {
    requireDeletable(txnUuid);
    std::vector<data::SqlStatement> out;
    out.push_back(
        data::getUpdateQueryByField(Json{{"is_deleted", 1}}, "txn_uuid", txnUuid, db::Txn_common_journal::kTableName));
    auto row = db::Txn_common_journal().select().txn_uuid().equals(txnUuid).toSingle();
    if (row && row->txn_status != "TRVD" && row->is_deleted != 1) appendUndo(*row, out);
    data::executeMultipleWrites(out);
  });
}

data::Result<> TransactionService::addManualJournal(const ManualJournal& journal) const {
  return data::runGuarded("Journal saved successfully", [&](data::Result<>& result) {
    const auto duplicates = db::Txn_common_journal()
                                .select()
                                .module_type()
                                .equals("MJL")
                                .and_()
                                .txn_number()
                                .equals(journal.txnNumber)
                                .and_()
                                .txn_uuid()
                                .not_()
                                .equals(journal.txnUuid.value_or(""))
                                .and_()
                                .liveInBusiness(data::businessScope())
                                .toCount();
    if (duplicates > 0) {
      result.fail("Journal already exists with same number");
      return;
    }
    // Every line is a positive amount at the business's decimal places, as it is posted, and the
    // posted lines balance exactly.
    for (const auto* side : {&journal.debits, &journal.credits})
      for (const auto& line : *side) {
        if (!(line.amount > 0)) return result.fail("Please enter an amount greater than zero");
        data::requireHoldable(line.amount, "The amount");
        if (data::unitsOf(line.amount) == 0) return result.fail("Please enter an amount greater than zero");
      }
    std::int64_t debits = 0, credits = 0;
    for (const auto& d : journal.debits) debits += data::unitsOf(d.amount);
    for (const auto& c : journal.credits) credits += data::unitsOf(c.amount);
    if (debits != credits) return result.fail("Total credit and debit does not match, please correct your entries.");
    if (journal.debits.empty() || journal.credits.empty() || credits == 0)
      return result.fail("Please enter an amount greater than zero");
    data::requireHoldable(data::amountOfUnits(credits), "The journal's total");
    data::requireHoldable(journal.amount, "The journal's total");
    std::vector<std::string_view> accounts;
    for (const auto* side : {&journal.debits, &journal.credits})
      for (const auto& line : *side) {
        // An empty account names no row of the business either.
        if (line.accountUuid.empty()) throw Refusal("This account does not belong to the selected business");
        accounts.push_back(line.accountUuid);
      }
    requireAllOfSelectedBusiness(db::Chart_of_account::kTableName, accounts, "account");

    std::vector<data::SqlStatement> out;
    const std::string uuid = appendEntryHeader(out, {.txnUuid = journal.txnUuid,
                                                      .auditUuid = journal.auditUuid,
                                                      .txnNumber = journal.txnNumber,
                                                      .baseTxnNumber = journal.baseTxnNumber,
                                                      .txnDate = journal.txnDate,
                                                      .amount = data::amountOfUnits(credits),
                                                      .moduleType = "MJL",
                                                      .status = "TRAP"});

    out.push_back(data::getDeleteQueryByField("txn_uuid", db::fieldJson(journal.txnUuid), db::Txn_manual_journal::kTableName));
    db::Txn_manual_journal detail;
    detail.txn_uuid = uuid;
    detail.narration = journal.narration;
    detail.auto_revsering_date = journal.autoReversingDate;
    out.push_back(data::getInsertQuery(db::Txn_manual_journal::kTableName, detail.toMap()));

    out.push_back(data::getDeleteQueryByField("txn_uuid", uuid, db::Txn_account_posting::kTableName));
    for (const auto& d : journal.debits)
      out.push_back(postingInsert(uuid, d.accountUuid, masterCodeByQuery(d.accountUuid), journal.txnDate,
                                  data::storedAmount(d.amount), 0.0, std::nullopt, d.description));
    for (const auto& c : journal.credits)
      out.push_back(postingInsert(uuid, c.accountUuid, masterCodeByQuery(c.accountUuid), journal.txnDate, 0.0,
                                  data::storedAmount(c.amount), std::nullopt, c.description));
    data::executeMultipleWrites(out);
  });
}

}  // namespace kv::ledger
