/*
 * Saves, loads and lists contra entries, which move an amount from one cash or bank account to
 * another. An entry is a journal header with module type "CTR", one contra row naming the two
 * accounts, and a debit and a credit posting, all under one txn_uuid. addContra replaces the
 * contra row and the postings in one batch, while the two readers rebuild an entry from its header
 * and contra row without looking at the postings. The amount shown therefore comes from the
 * header, so header and postings must be written with the same figure.
 */
#include <set>

#include "data/amounts.h"
#include "data/errors.h"
#include "data/session.h"
#include "ledger/ledger_support.h"
#include "ledger/master_data.h"
#include "ledger/receipt_payment.h"
#include "platform/uuid.h"

namespace kv::ledger {

// A new entry and an edit take the same path: the header step supplies the uuid, older detail rows
// are deleted and fresh ones inserted. Statements only collect in out until the last line, so a
// failed check leaves the stored entry untouched.
data::Result<> ReceiptPaymentService::addContra(const ContraDetail& contra) const {
  return data::runGuarded("Contra saved successfully", [&](data::Result<>& result) {
    // 1. The number must be free in the business (a voided entry keeps its number).
    const auto duplicates = db::Txn_common_journal()
                                .select()
                                .module_type()
                                .equals("CTR")
                                .and_()
                                .txn_number()
                                .equals(contra.txnNumber)
                                .and_()
                                .txn_uuid()
                                .not_()
                                .equals(contra.txnUuid.value_or(""))
                                .and_()
                                .liveInBusiness(data::businessScope())
                                .toCount();
    // An edited entry is left out of the count by its txn_uuid, so it may keep its own number. A
    // new entry compares with "" instead.
    if (duplicates > 0) {
      result.fail("Contra already exists with same contra number");
      return;
    }

    // Written as !(amount > 0) so that NaN is refused too, since every comparison with NaN is
    // false. The second test refuses an amount that is positive but zero at the decimal places in
    // use.
    if (!(contra.amount > 0) || isZeroAtDecimalPlaces(contra.amount))
      return result.fail("Please enter an amount greater than zero");
    data::requireHoldable(contra.amount, "The amount");
    // Stored at the business's decimal places.
    const double amount = data::storedAmount(contra.amount);
    // The contra row uses the two account uuids and the postings use the two ledger uuids. They
    // come separately from the caller, so each pair is checked against its own table.
    for (const auto& account : {contra.paymentAccountUuid, contra.receiptAccountUuid})
      requireOfSelectedBusiness(db::Cash_bank_account::kTableName, account, "account");
    for (const auto& ledger : {contra.debit.accountUuid, contra.credit.accountUuid})
      requireOfSelectedBusiness(db::Chart_of_account::kTableName, ledger, "account");

    // 2.-3. Audit and header.
    std::vector<data::SqlStatement> out;
    // The returned uuid has to be used for every row below, because contra.txnUuid is empty for a
    // new entry.
    const std::string uuid = appendEntryHeader(out, {.txnUuid = contra.txnUuid,
                                                      .auditUuid = contra.auditUuid,
                                                      .txnNumber = contra.txnNumber,
                                                      .baseTxnNumber = contra.baseTxnNumber,
                                                      .txnDate = contra.txnDate,
                                                      .amount = amount,
                                                      .moduleType = "CTR",
                                                      .status = "TRPD"});

    // 4. The contra row, written anew.
    out.push_back(data::getDeleteQueryByField("txn_uuid", db::fieldJson(contra.txnUuid), db::Txn_bank_contra::kTableName));
    // The delete of the old row is queued ahead of this insert; the other way round it would
    // remove the new row of an edited entry.
    db::Txn_bank_contra row;
    row.txn_uuid = uuid;
    row.payment_account_uuid = contra.paymentAccountUuid;
    row.receipt_account_uuid = contra.receiptAccountUuid;
    out.push_back(data::getInsertQuery(db::Txn_bank_contra::kTableName, row.toMap()));

    // 5.-6. The receiving ledger is debited, the paying one credited, both with the amount.
    const std::string debitCode = masterCodeByQuery(contra.debit.accountUuid);
    // Each posting is given the master code of its own ledger, so the two codes are looked up
    // separately.
    const std::string creditCode = masterCodeByQuery(contra.credit.accountUuid);
    // This must come before the two inserts, which use the same uuid; placed after them it would
    // delete the new postings.
    out.push_back(data::getDeleteQueryByField("txn_uuid", uuid, db::Txn_account_posting::kTableName));
    // Both postings take the same rounded amount, which keeps the entry balanced: 250 gives 250
    // debit and 0 credit here, then 0 debit and 250 credit below.
    out.push_back(postingInsert(uuid, contra.debit.accountUuid, debitCode, contra.txnDate, amount, 0.0));
    out.push_back(postingInsert(uuid, contra.credit.accountUuid, creditCode, contra.txnDate, 0.0, amount));
    data::executeMultipleWrites(out);
  });
}

// Without a uuid only the account list and a proposed number are returned, for a blank form. With
// one, the stored entry is added in dataClass and a missing header or contra row raises.
data::Result<ContraDetail> ReceiptPaymentService::getInitialContraData(const std::optional<std::string>& uuid) const {
  auto result = data::Result<ContraDetail>::success("Contra detail fetched");
  Json accounts = Json::array();
  for (const auto& map : master::cashBankAccounts()) accounts.push_back(data::AccountDropDownModel::fromMap(map).toMap());
  // Generated in either case; for an existing entry the stored number replaces it below, so
  // opening an entry does not renumber it.
  TxnNumber number = SeriesSettingService().generateTxnNumber("CTR");
  if (uuid) {
    auto header = db::Txn_common_journal().select().txn_uuid().equals(*uuid).toSingle();
    // Both number fields are tested here because they are dereferenced further down without
    // another check.
    if (!header || !header->txn_number || !header->base_txn_number)
      throw data::DataException("The contra entry was not found");
    auto row = db::Txn_bank_contra().select().txn_uuid().equals(*uuid).toSingle();
    if (!row) throw data::DataException("The contra entry was not found");
    number = {*header->txn_number, *header->base_txn_number};
    ContraDetail detail;
    detail.txnUuid = header->txn_uuid;
    detail.auditUuid = header->audit_uuid;
    detail.txnNumber = *header->txn_number;
    detail.txnDate = header->txn_date.value_or(0);
    detail.amount = header->txn_amount.value_or(0.0);
    detail.paymentAccountUuid = row->payment_account_uuid.value_or("");
    detail.receiptAccountUuid = row->receipt_account_uuid.value_or("");
    detail.baseTxnNumber = *header->base_txn_number;
    // The two sides get the header's amount but no ledger, as the postings are not read. addContra
    // needs both ledger uuids, so they have to be filled in before this detail is saved.
    detail.credit = {detail.amount, "", std::nullopt};
    detail.debit = {detail.amount, "", std::nullopt};
    result.dataClass = detail;
  }
  result.data = Json{{"accounts", accounts}, {"txn_number", number.toMap()}};
  return result;
}

// For each header the contra row and both account names are looked up with queries of their own,
// so the number of reads grows with the number of entries.
data::Result<std::vector<ContraListing>> ReceiptPaymentService::getContrasList() const {
  auto result = data::Result<std::vector<ContraListing>>::success("Contras fetched");
  const auto rows = db::Txn_common_journal()
                        .select()
                        .module_type()
                        .equals("CTR")
                        .and_()
                        .liveInBusiness(data::businessScope())
                        .toList();
  // The lookup has no condition on the active or deleted flag, so an account switched off later
  // still gives its name. If the row or its name is missing, the exception ends the whole list,
  // not just one entry.
  auto nameOf = [](const std::optional<std::string>& account) {
    auto row = db::Cash_bank_account().select().uuid().equals(account.value_or("")).toSingle();
    if (!row || !row->name) throw data::DataException("An account of a contra entry no longer exists");
    return *row->name;
  };
  std::vector<ContraListing> list;
  Json filters = Json::array();
  std::set<std::string> seen;
  auto addFilter = [&](const std::string& uuid, const std::string& name) {
    // insert reports true only the first time a pair is seen. The newline keeps the joined key
    // unambiguous: without it "a" with "bc" and "ab" with "c" would be the same key.
    if (seen.insert(uuid + '\n' + name).second) filters.push_back(Json{{"uuid", uuid}, {"name", name}});
  };
  for (const auto& h : rows) {
    auto contra = db::Txn_bank_contra().select().txn_uuid().equals(h.txn_uuid.value_or("")).toSingleOrDefault();
    ContraListing item;
    item.txnNumber = h.txn_number.value_or("");
    item.txnUuid = h.txn_uuid.value_or("");
    item.txnStatus = h.txn_status.value_or("");
    item.paymentAccountUuid = contra.payment_account_uuid.value_or("");
    item.receiptAccountUuid = contra.receipt_account_uuid.value_or("");
    item.paymentAccountName = nameOf(contra.payment_account_uuid);
    item.receiptAccountName = nameOf(contra.receipt_account_uuid);
    item.txnDate = h.txn_date.value_or(0);
    item.amount = h.txn_amount.value_or(0.0);
    // The paying account is offered first, so filters follow first appearance: entries A to B and
    // then B to C give A, B, C. Both calls read item and so must come before it is moved into the
    // list.
    addFilter(item.paymentAccountUuid, item.paymentAccountName);
    addFilter(item.receiptAccountUuid, item.receiptAccountName);
    list.push_back(std::move(item));
  }
  result.data = Json{{"filters", filters}};
  result.dataClass = std::move(list);
  return result;
}

}  // namespace kv::ledger
