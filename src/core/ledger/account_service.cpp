/*
 * Saves cash, bank and liability accounts, chart ledgers and ledger groups, and reads account rows
 * for pickers. Each save runs inside runGuarded: its checks leave through result.fail, and then an
 * audit entry and the row statements are gathered and handed to executeMultipleWrites in a single
 * call, so a refused request writes nothing. An account row and its chart_of_accounts row are tied
 * by ledger_uuid, and the methods that save or switch an account change both in one batch. A given
 * uuid selects an update; otherwise a new uuid is made and the row is inserted.
 */
#include "ledger/account_service.h"

#include "data/amounts.h"
#include "data/balances.h"
#include "data/field_text.h"
#include "data/map_read.h"
#include "data/party_dao.h"
#include "data/session.h"
#include "data/statements.h"
#include "platform/uuid.h"

namespace kv::ledger {
namespace {

using data::AuditDao;
using data::businessScope;
using data::getInsertQuery;
using data::given;
using data::getUpdateQueryByField;
using data::ledgerCodeTaken;
using data::ledgerNameTaken;
using data::runGuarded;
using data::SqlStatement;

// These uuids are written into ledger rows and also compared with the types already stored there.
// A changed value would make an edit of an account with postings look like a change of type and be
// refused.
constexpr const char* kAssetType = "d95f20c6-29c2-11ed-9022-dea49a159dd4";
constexpr const char* kLiabilityType = "06506266-29c3-11ed-9022-dea49a159dd4";
// Set on asset ledgers only; a liability ledger is written without a group.
constexpr const char* kCashAndBankGroup = "55337ee2-29df-11ed-9022-dea49a159dd4";

}  // namespace

// Copies three columns into fresh objects, so the caller gets nothing else from the record. With
// no active account the key is still present and holds an empty array.
Result<> AccountService::getAccountDropDown() {
  Result<> result = Result<>::success("Accounts Fetched");
  Json accounts = Json::array();
  for (const auto& row : db::Cash_bank_account()
                             .select({"uuid", "ledger_uuid", "name"})
                             .activeInBusiness(businessScope())
                             .toListObject()) {
    Json m = Json::object();
    m["uuid"] = row["uuid"];
    m["ledger_uuid"] = row["ledger_uuid"];
    m["name"] = row["name"];
    accounts.push_back(std::move(m));
  }
  result.data["cash_bank_accounts"] = std::move(accounts);
  return result;
}

// Postings block only switching off; a call with isActive false goes on whatever the count.
Result<> AccountService::activeInactiveAccount(bool isActive, const std::string& ledgerUuid,
                                               const std::string& cashBankUuid) {
  // Postings are counted by the ledger's uuid, not the account's, and with no condition on the
  // state of their documents.
  const auto postings = db::Txn_account_posting().select().account_uuid().equals(ledgerUuid).toCount();
  if (isActive && postings > 0) return Result<>::failure("Cannot inactive bank whose transactions are made");
  return runGuarded(std::string("Account is ") + (isActive ? "inactive" : "active") + " now", [&](Result<>&) {
    Json value = Json::object();
    // The stored flag is the opposite of the argument: true stores 0, false stores 1. One value
    // serves both updates, so the account and its ledger cannot disagree.
    value["active"] = isActive ? 0 : 1;
    SqlStatement account = getUpdateQueryByField(value, "uuid", cashBankUuid, "cash_bank_accounts");
    account.unchangedError = "The account was not found";
    data::executeMultipleWrites({account, getUpdateQueryByField(value, "uuid", ledgerUuid, "chart_of_accounts")});
  });
}

// Works in the order normalise, check, write. The two records are built from the map first, the
// code, name, type and account number checks follow, and only then are uuids made and statements
// collected. The order matters because toMap takes the field values as they stand when it is
// called.
Result<> AccountService::addCashBankLiability(const Json& accountMap) {
  return runGuarded("Account created successfully", [&](Result<>& result) {
    db::Cash_bank_account account = db::Cash_bank_account::fromMap(accountMap);
    // Rows are addressed by uuid, so an id sent by the caller is dropped before the record is
    // turned into a map; the same is done for the bank record.
    account.id.reset();
    // The opening balance within what the books hold, stored at the business's decimal places.
    if (account.opening_balance) {
      data::requireHoldable(*account.opening_balance, "The opening balance");
      account.opening_balance = data::storedAmount(*account.opening_balance);
    }
    // The selected business replaces whatever business the map names, so a caller cannot place the
    // account in another one.
    account.business_uuid = data::selectedBusinessUuid();
    // Without bank details an empty object stands in, which lets the code below use one bank
    // record for every kind of account.
    const Json* bankMap = data::maps::present(accountMap, "bank_details");
    db::Global_bank_detail bank = db::Global_bank_detail::fromMap(bankMap ? *bankMap : Json::object());
    bank.id.reset();
    // The link comes from the bank record itself and overrides a bank_details_uuid in the account
    // map. A new account that is not cash gets a fresh link further down.
    account.bank_details_uuid = bank.uuid;

    // Code and name are copied into the ledger row below, so both checks are given ledger_uuid
    // rather than the account's own uuid.
    if (ledgerCodeTaken(account.ledger_code, account.ledger_uuid)) {
      result.fail("Account Already Exists with same ledger code", 1);
      return;
    }
    if (ledgerNameTaken(account.name, account.ledger_uuid)) {
      result.fail("Account with same name already exists", 1);
      return;
    }
    // A liability account with postings stays one, and a cash or bank account stays an asset: the
    // type places its postings in every period's statements.
    if (given(account.uuid) && given(account.ledger_uuid) && data::ledgerHasPostings(*account.ledger_uuid)) {
      // Only "LIABILITY" wants the liability type; any other text wants the asset type. A change
      // between "CASH" and another asset kind therefore passes, while a change to or from
      // "LIABILITY" is refused. A ledger row without a type reads as "" and matches neither.
      const auto stored = db::Chart_of_account().select().uuid().equals(*account.ledger_uuid).toSingle();
      const std::string wanted = account.type == "LIABILITY" ? kLiabilityType : kAssetType;
      if (stored && stored->account_type_uuid.value_or("") != wanted) {
        result.fail("Cannot change the type of the account whose transactions are made", 1);
        return;
      }
    }
    // Account numbers are compared as the text they are (leading zeros count), among the bank
    // details of this business's accounts.
    if (given(bank.account_number)) {
      // The join counts only bank details that an account row points to, and g.uuid <> ? keeps an
      // edited account from clashing with its own number. A new account with no bank uuid binds
      // "", so stored rows with a real uuid all stay in the comparison.
      const auto taken = db::RE_ZARIRAROdb().queryScalar(
          "SELECT COUNT(1) FROM global_bank_details AS g INNER JOIN cash_bank_accounts AS c ON "
          "c.bank_details_uuid = g.uuid WHERE g.account_number = ? AND g.uuid <> ? AND " +
              db::liveInBusinessSql("c"),
          {*bank.account_number, bank.uuid.value_or(""), businessScope()});
      if (asInteger(taken).value_or(0) > 0) {
        result.fail("Account Already Exists with same account number", 1);
        return;
      }
    }

    std::vector<SqlStatement> statements;
    // The audit statement is the first in the batch, and its uuid is at hand for the rows that
    // refer to it.
    const data::AuditEntry audit = AuditDao::addAudit(data::maps::lenientText(accountMap, "audit_uuid"));
    statements.push_back(audit.statement);
    const bool cash = account.type == "CASH";
    const bool existing = given(account.uuid);
    if (existing) {
      // An edit keeps the audit uuid that came with the map and takes the new one only when there
      // is none; a new account takes the new one in any case.
      if (!account.audit_uuid) account.audit_uuid = audit.uuid;
      // A cash account has no row in global_bank_details, so nothing is written there for it.
      if (!cash)
        statements.push_back(getUpdateQueryByField(bank.toMap(), "uuid", db::fieldJson(bank.uuid), "global_bank_details"));
      statements.push_back(getUpdateQueryByField(account.toMap(), "uuid", *account.uuid, "cash_bank_accounts"));
    } else {
      // All uuids of a new account are made here, and a ledger_uuid sent by the caller is
      // replaced. The bank uuid goes into both records before either becomes a map; otherwise the
      // account would point to a different bank row.
      account.uuid = platform::uuidV1();
      const std::string bankUuid = platform::uuidV1();
      account.ledger_uuid = platform::uuidV1();
      account.audit_uuid = audit.uuid;
      if (!cash) {
        account.bank_details_uuid = bankUuid;
        bank.uuid = bankUuid;
        statements.push_back(getInsertQuery("global_bank_details", bank.toMap()));
      }
      statements.push_back(getInsertQuery("cash_bank_accounts", account.toMap()));
    }

    // The ledger repeats the account's name, code, opening balance, date and active flag. A column
    // that must stay equal in both rows has to be copied here too.
    const bool liability = account.type == "LIABILITY";
    db::Chart_of_account ledger;
    ledger.uuid = account.ledger_uuid;
    ledger.name = account.name;
    ledger.code = account.ledger_code;
    ledger.account_type_uuid = liability ? kLiabilityType : kAssetType;
    if (!liability) ledger.account_group_uuid = kCashAndBankGroup;
    ledger.opening_balance = account.opening_balance;
    ledger.opening_balance_date = account.date;
    ledger.active = account.active;
    ledger.audit_uuid = account.audit_uuid;
    ledger.business_uuid = account.business_uuid;
    ledger.is_bank = 1;
    if (existing) {
      Json row = ledger.toMap();
      // Without this key the update does not name the ledger's audit_uuid, so an edit leaves the
      // stored one as it is.
      row.erase("audit_uuid");
      statements.push_back(getUpdateQueryByField(row, "uuid", db::fieldJson(ledger.uuid), "chart_of_accounts"));
    } else {
      statements.push_back(getInsertQuery("chart_of_accounts", ledger.toMap()));
    }
    data::executeMultipleWrites(statements);
  });
}

// The group is taken by value, so the uuids set below change only this copy and the caller's
// record stays as it was.
Result<> AccountService::addChartOfAccountGroup(db::Chart_of_accounts_group group) {
  return runGuarded("Group saved successfully", [&](Result<>& result) {
    // A group without a code skips the check. The uuid condition leaves out the group being
    // edited, and the query has no business condition, so codes are compared across the whole
    // table.
    if (group.code && db::Chart_of_accounts_group()
                              .select()
                              .code()
                              .equals(*group.code)
                              .and_()
                              .uuid()
                              .not_()
                              .equals(group.uuid.value_or(""))
                              .and_()
                              .is_deleted()
                              .equals(0)
                              .toCount() > 0) {
      result.fail("Group with same ledger code already exists");
      return;
    }
    const data::AuditEntry audit = AuditDao::addAudit(group.audit_uuid);
    group.audit_uuid = audit.uuid;
    group.id.reset();
    SqlStatement row;
    if (!given(group.uuid)) {
      group.uuid = platform::uuidV1();
      row = getInsertQuery("chart_of_accounts_groups", group.toMap());
    } else {
      row = getUpdateQueryByField(group.toMap(), "uuid", *group.uuid, "chart_of_accounts_groups");
    }
    data::executeMultipleWrites({audit.statement, row});
  });
}

// Unlike addCashBankLiability, this writes only the chart_of_accounts row and takes the type from
// the record itself.
Result<> AccountService::addChartOfAccount(db::Chart_of_account account) {
  return runGuarded("Account saved successfully", [&](Result<>& result) {
    if (ledgerCodeTaken(account.code, account.uuid)) {
      result.fail("Account with same ledger code already exists");
      return;
    }
    // Two ledgers of one business under one name cannot be told apart in the pickers.
    if (ledgerNameTaken(account.name, account.uuid)) {
      result.fail("Account with same name already exists");
      return;
    }
    // The type places a ledger's postings in the statements of every period, closed years too: a
    // ledger with postings keeps the type it was posted under.
    if (given(account.uuid) && data::ledgerHasPostings(*account.uuid)) {
      const auto stored = db::Chart_of_account().select().uuid().equals(*account.uuid).toSingle();
      // A missing type and an empty one count as equal here, so saving a ledger that never had a
      // type is no change. When no stored row is found the comparison is skipped.
      if (stored && stored->account_type_uuid.value_or("") != account.account_type_uuid.value_or("")) {
        result.fail("Cannot change the type of the account whose transactions are made");
        return;
      }
    }
    if (account.opening_balance) {
      // The limit is tested on the amount as entered, before it is brought to its stored form.
      data::requireHoldable(*account.opening_balance, "The opening balance");
      account.opening_balance = data::storedAmount(*account.opening_balance);
    }
    // A ledger with postings is part of the books: it is never marked deleted.
    if (account.is_deleted == 1 && given(account.uuid) && data::ledgerHasPostings(*account.uuid)) {
      result.fail("Cannot delete the account whose transactions are made");
      return;
    }
    const data::AuditEntry audit = AuditDao::addAudit(account.audit_uuid);
    account.audit_uuid = audit.uuid;
    account.business_uuid = data::selectedBusinessUuid();
    account.id.reset();
    SqlStatement row;
    if (!given(account.uuid)) {
      account.uuid = platform::uuidV1();
      row = getInsertQuery("chart_of_accounts", account.toMap());
    } else {
      row = getUpdateQueryByField(account.toMap(), "uuid", *account.uuid, "chart_of_accounts");
    }
    data::executeMultipleWrites({audit.statement, row});
  });
}

// The query is kept in a variable so that the active condition can be added on request. and_ joins
// it to the condition before it, so liveInBusiness has to be called first.
std::vector<db::Cash_bank_account> CashBankDao::getAllEntries(bool isActive) {
  auto query = db::Cash_bank_account().select();
  query.liveInBusiness(businessScope());
  if (isActive) query.and_().active().equals(1);
  return query.toList();
}

}  // namespace kv::ledger
