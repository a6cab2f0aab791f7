#include "ledger/postings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "data/amounts.h"
#include "data/posting_plan.h"
#include "data/errors.h"
#include "data/metadata.h"
#include "data/session.h"
#include "db/database.h"
#include "db/row_cursor.h"
#include "db/value.h"
#include "ledger/ledger_support.h"

namespace kv::ledger {
namespace {

using data::DataException;
using data::TxnType;

const std::optional<std::string> kNoLine;

double need(const std::optional<double>& v, const char* what) {
  if (!v) throw DataException(std::string("The document has no ") + what);
  return *v;
}

// The role keys of a line's four tax slots: cgst, sgst, igst, cess.
struct TaxRoles {
  const char* cgst;
  const char* sgst;
  const char* igst;
  const char* cess;
  std::array<const char*, 4> all() const { return {cgst, sgst, igst, cess}; }
};

// The roles of the document as a whole.
constexpr const char* kChargeRole = "addChargeAc";
constexpr const char* kRoundOffRole = "roundOffAc";
constexpr const char* kDiscountRole = "discountAc";

// The tax a purchase under reverse charge owes.
constexpr TaxRoles kReverseChargeOutput{"rvchCgstOutput", "rvchSgstOutput", "rvchIgstOutput", "rvchCessOutput"};

TaxRoles taxRoles(bool sale, bool reverseCharge, bool claimed, TxnType type) {
  if (sale) return {"cgstOutput", "sgstOutput", "igstOutput", "cessOutput"};
  if (!reverseCharge && !claimed) {
    const char* r = type == TxnType::expense ? "expenseAc" : "purchaseAc";
    return {r, r, r, r};
  }
  if (reverseCharge && !claimed) return kReverseChargeOutput;
  if (reverseCharge) return {"rvchCgstInput", "rvchSgstInput", "rvchIgstInput", "rvchCessInput"};
  return {"cgstinput", "sgstinput", "igstinput", "cessinput"};
}

// The roles a line uses: its tax slots and, when a purchase under reverse charge claims the
// credit, the tax it owes as well (on the party's side).
struct LineRoles {
  TaxRoles tax;
  const TaxRoles* owed;
};

// A line claims its input tax credit.
bool claims(const db::Txn_common_line_item& line) { return line.itc_claim_value && *line.itc_claim_value != 0; }

LineRoles lineRoles(bool sale, bool reverseCharge, bool claimed, TxnType type) {
  return {taxRoles(sale, reverseCharge, claimed, type), !sale && reverseCharge && claimed ? &kReverseChargeOutput : nullptr};
}

}  // namespace

AccountRoles AccountRoles::load(std::string_view moduleCode) {
  const std::string module(moduleCode);
  // Only the settings text is read (every save asks this), not the whole row.
  static const std::string settingsSql = "SELECT current_json FROM " + std::string(db::M_module_custom_setting::kTableName) +
                                         " WHERE module_code = ? AND business_uuid = ? LIMIT 1";
  std::optional<std::string> text;
  db::forEachRow(db::RE_ZARIRAROdb(), settingsSql, {module, data::businessScope()},
                 [&](const db::RowCursor& row) { text = row.fieldText(0); });
  if (!text || text->empty()) throw DataException("The settings of " + module + " are missing");
  // The roles read from a settings text are kept with it: a save reads the row, and reads the
  // roles again only when the text changed.
  static std::mutex keptMutex;
  static std::map<std::pair<std::string, std::string>, std::shared_ptr<const Table>> kept;
  auto key = std::make_pair(module, std::move(*text));
  AccountRoles roles;
  {
    std::lock_guard lock(keptMutex);
    if (const auto it = kept.find(key); it != kept.end()) {
      roles.table_ = it->second;
      return roles;
    }
  }
  auto table = std::make_shared<Table>();
  table->module = module;
  const Json tiles = data::parseSettingsJson(key.second);
  if (!tiles.is_array()) throw DataException("The settings of " + module + " are not a list of settings");
  const Json* tile = nullptr;
  for (const auto& t : tiles) {
    if (!t.is_object() || t.value("valueType", Json()) != "accountSetting") continue;
    if (tile) throw DataException("The settings of " + module + " have more than one account setting");
    tile = &t;
  }
  if (!tile) throw DataException("The settings of " + module + " have no account setting");
  const Json options = tile->value("options", Json::array());
  if (!options.is_array()) throw DataException("The account setting of " + module + " has no roles");
  for (const auto& o : options) {
    if (!o.is_object()) continue;
    const Json role = o.value("valueType", Json());
    if (!role.is_string()) continue;
    const std::string name = role.get<std::string>();
    table->counts[name] += 1;
    const Json value = o.value("selectedValue", Json());
    table->accounts[name] = value.is_string() ? value.get<std::string>() : std::string();
  }
  roles.table_ = std::move(table);
  std::lock_guard lock(keptMutex);
  if (kept.size() >= 64) kept.clear();  // a few modules of a few businesses
  kept.emplace(std::move(key), roles.table_);
  return roles;
}

const std::string& AccountRoles::account(std::string_view role) const {
  const std::string key(role);
  auto count = table_->counts.find(key);
  if (count == table_->counts.end())
    throw DataException("The account setting \"" + key + "\" of " + table_->module + " is missing");
  if (count->second != 1)
    throw DataException("The account setting \"" + key + "\" of " + table_->module + " is given more than once");
  const std::string& uuid = table_->accounts.at(key);
  if (uuid.empty())
    throw DataException("The account setting \"" + key + "\" of " + table_->module + " names no account");
  return uuid;
}

const std::string* AccountRoles::accountIfSet(std::string_view role) const {
  const std::string key(role);
  const auto count = table_->counts.find(key);
  if (count == table_->counts.end() || count->second != 1) return nullptr;
  const std::string& uuid = table_->accounts.at(key);
  return uuid.empty() ? nullptr : &uuid;
}

namespace {
// The master codes of these accounts in one statement (a document names a dozen). An account that
// is missing, stored twice or without a single type is left out: the lookup of one account
// refuses it in its turn, with its own message.
std::unordered_map<std::string, std::string> masterCodesOf(const AccountTypes& types, std::vector<std::string> accounts) {
  std::sort(accounts.begin(), accounts.end());
  accounts.erase(std::unique(accounts.begin(), accounts.end()), accounts.end());
  std::unordered_map<std::string, std::string> codes;
  if (accounts.empty()) return codes;
  std::string sql = "SELECT uuid, account_type_uuid FROM " + std::string(db::Chart_of_account::kTableName) + " WHERE uuid IN (";
  std::vector<Json> args;
  args.reserve(accounts.size());
  for (auto& uuid : accounts) {
    sql += args.empty() ? "?" : ",?";
    args.emplace_back(std::move(uuid));
  }
  sql += ")";
  // Each account's rows and the type of the last one.
  std::unordered_map<std::string, std::pair<int, std::optional<std::string>>> found;
  found.reserve(args.size());
  db::forEachRow(db::RE_ZARIRAROdb(), sql, args, [&](const db::RowCursor& row) {
    auto& [rows, type] = found[row.fieldText(0).value_or("null")];
    rows += 1;
    type = row.fieldText(1);
  });
  codes.reserve(found.size());
  for (const auto& [uuid, account] : found) {
    if (account.first != 1 || !account.second) continue;
    if (const std::string* code = types.singleTypeCode(*account.second)) codes.emplace(uuid, *code);
  }
  return codes;
}
}  // namespace

std::optional<ShownPosting> showAtDecimalPlaces(std::vector<ShownPosting>& postings, int places) {
  std::int64_t residual = 0;  // debits less credits, in units
  double stored = 0, size = 0;  // debits less credits as stored, and all the amounts
  std::optional<std::size_t> roundOff;
  for (std::size_t i = 0; i < postings.size(); ++i) {
    ShownPosting& p = postings[i];
    stored += p.debit - p.credit;
    size += std::fabs(p.debit) + std::fabs(p.credit);
    const std::int64_t debit = data::unitsOf(p.debit, places), credit = data::unitsOf(p.credit, places);
    p.debit = data::amountOfUnits(debit, places);
    p.credit = data::amountOfUnits(credit, places);
    residual += debit - credit;
    if (p.roundOff) roundOff = i;
  }
  // Only what the rounding made: postings that do not balance as stored are shown as they are.
  if (residual == 0 || std::fabs(stored) > 1e-6 + size * 1e-15) return std::nullopt;
  if (!roundOff) {
    ShownPosting extra;
    extra.roundOff = true;
    (residual > 0 ? extra.credit : extra.debit) = data::amountOfUnits(residual > 0 ? residual : -residual, places);
    return extra;
  }
  ShownPosting& p = postings[*roundOff];
  // Its amount as a credit, the residual added; shown on the side it comes out on.
  const std::int64_t net = data::unitsOf(p.credit, places) - data::unitsOf(p.debit, places) + residual;
  p.credit = net > 0 ? data::amountOfUnits(net, places) : 0.0;
  p.debit = net < 0 ? data::amountOfUnits(-net, places) : 0.0;
  return std::nullopt;
}

std::optional<int> storedDocumentPlaces(const std::string& txnUuid, TxnType type, const db::Txn_common_journal& header,
                                        const std::vector<db::Txn_common_line_item>& lines) {
  data::PlanDocument document;
  document.type = type;
  document.reverseCharge = header.is_reverse_charge == 1;
  document.igst = header.is_igst == 1;
  document.amount = header.txn_amount.value_or(0);
  document.otherCharge = header.other_charge.value_or(0);
  document.discount = header.txn_discount_amount.value_or(0);
  document.roundOff = header.round_off.value_or(0);
  document.lines.reserve(lines.size());
  for (const auto& line : lines) document.lines.push_back(data::planLine(line));
  data::HeaderFigures figures;
  figures.taxable = header.total_taxable_amount.value_or(0);
  figures.tax = header.total_tax_amount.value_or(0);
  figures.cess = header.total_cess_amount.value_or(0);
  figures.claimed = header.total_itc_claimed.value_or(0);
  std::vector<double> posted;
  for (const Json& row : db::RE_ZARIRAROdb().queryRows(
           "SELECT debit_amount AS d, credit_amount AS c FROM txn_account_postings WHERE txn_uuid = ?", {txnUuid})) {
    posted.push_back(asReal(row["d"]).value_or(0));
    posted.push_back(asReal(row["c"]).value_or(0));
  }
  return data::placesMadeAt(document, figures, posted, data::bookPlaces());
}

std::vector<data::SqlStatement> AccountPostingDao::addAccountPostingData(
    const db::Txn_common_journal& journal, const std::vector<db::Txn_common_line_item>& lines, TxnType type,
    const std::optional<std::string>& partyMasterCode, const std::optional<std::string>& partyLedgerUuid,
    std::optional<int> places) const {
  const int unitPlaces = places ? *places : data::bookPlaces();
  const std::string module(data::dbKey(type));
  const bool sale = data::isSaleType(type);
  const bool reverseCharge = journal.is_reverse_charge == 1;
  const bool igst = journal.is_igst != 0;

  // Preparation: account types, the module's roles, the party's ledger, the header roles.
  const AccountTypes types = AccountTypes::load();
  const AccountRoles roles = AccountRoles::load(module);

  if (!hasText(journal.party_uuid)) throw DataException("The document has no party");
  // Only the party's ledger is read, not its whole record.
  static const std::string partyLedgerSql =
      "SELECT ledger_uuid FROM " + std::string(db::Party::kTableName) + " WHERE uuid = ? LIMIT 1";
  std::optional<std::string> storedLedger;
  db::forEachRow(db::RE_ZARIRAROdb(), partyLedgerSql, {*journal.party_uuid},
                 [&](const db::RowCursor& row) { storedLedger = row.isNull(0) ? std::nullopt : std::optional(textForm(row.value(0))); });
  const std::optional<std::string> partyLedger = hasText(storedLedger) ? storedLedger : partyLedgerUuid;
  if (!hasText(partyLedger)) throw DataException("The party of the document has no ledger account");

  // The codes of the accounts the document can post to, read together: those of the roles it
  // uses, its lines' and its party's. (What is not read here is looked up on its own.)
  std::vector<std::string> named;
  named.reserve(8 + 2 * lines.size());
  const auto nameRole = [&](const char* role) {
    if (const std::string* account = roles.accountIfSet(role)) named.push_back(*account);
  };
  for (const char* role : {kChargeRole, kRoundOffRole, kDiscountRole}) nameRole(role);
  bool anyClaimed = false, anyUnclaimed = false;
  for (const auto& line : lines) {
    if (hasText(line.account_uuid)) named.push_back(*line.account_uuid);
    (claims(line) ? anyClaimed : anyUnclaimed) = true;
  }
  for (const bool claimed : {false, true}) {
    if (!(claimed ? anyClaimed : anyUnclaimed)) continue;
    const LineRoles used = lineRoles(sale, reverseCharge, claimed, type);
    for (const char* role : used.tax.all()) nameRole(role);
    if (used.owed)
      for (const char* role : used.owed->all()) nameRole(role);
  }
  if (!partyMasterCode) named.push_back(*partyLedger);
  std::unordered_map<std::string, std::string> codes = masterCodesOf(types, std::move(named));  // account uuid → master code
  auto codeOf = [&](const std::string& account) -> const std::string& {
    auto it = codes.find(account);
    if (it == codes.end()) it = codes.emplace(account, types.masterCodeOfAccount(account)).first;
    return it->second;
  };
  // Each line asks for its tax roles again: a role is looked up and checked once.
  std::vector<std::pair<std::string_view, const std::string*>> checkedRoles;
  auto roleAccount = [&](std::string_view role) -> const std::string& {
    for (const auto& [checked, account] : checkedRoles)
      if (checked == role) return *account;
    const std::string& account = roles.account(role);
    codeOf(account);  // the role must name an existing account with one type
    checkedRoles.emplace_back(role, &account);
    return account;
  };

  if (partyMasterCode) codes[*partyLedger] = *partyMasterCode;
  else codeOf(*partyLedger);

  roleAccount(kChargeRole);
  roleAccount(kRoundOffRole);
  roleAccount(kDiscountRole);

  // The amounts the plan is made of, each there as the document must have it.
  data::PlanDocument document;
  document.type = type;
  document.reverseCharge = reverseCharge;
  document.igst = igst;
  document.amount = need(journal.txn_amount, "amount");
  document.otherCharge = need(journal.other_charge, "other charge");
  document.discount = journal.txn_discount_amount.value_or(0);
  document.roundOff = need(journal.round_off, "round-off");
  document.lines.reserve(lines.size());
  for (const auto& line : lines) {
    if (!hasText(line.account_uuid)) throw DataException("A line of the document has no account");
    codeOf(*line.account_uuid);
    // Every role a line may post to must name an account, whether or not this one does.
    const bool claimed = claims(line);
    const LineRoles used = lineRoles(sale, reverseCharge, claimed, type);
    for (const char* role : used.tax.all()) roleAccount(role);
    if (used.owed)
      for (const char* role : used.owed->all()) roleAccount(role);
    data::PlanLine planned;
    planned.freight = need(line.total_freight_amount, "freight amount on a line");
    planned.delivery = need(line.total_delivery_amount, "delivery amount on a line");
    if (sale || claimed) planned.taxable = need(line.taxable_amount, "taxable amount on a line");
    else planned.total = need(line.total_amount, "total amount on a line");
    const bool taxPosted = sale ? !reverseCharge : (claimed || reverseCharge);
    if (taxPosted || used.owed) {
      planned.gst = need(line.gst_amount, "GST amount on a line");
      planned.cess = need(line.total_cess_amount, "cess amount on a line");
    } else {
      planned.gst = line.gst_amount.value_or(0);
      planned.cess = line.total_cess_amount.value_or(0);
    }
    if (sale || claimed) planned.total = line.total_amount.value_or(0);
    else planned.taxable = line.taxable_amount.value_or(0);
    planned.claimed = claimed;
    planned.inclusive = line.tax_type && data::getTaxTypeEnumValue(*line.tax_type) == data::TaxType::withTax;
    document.lines.push_back(planned);
  }
  const data::PostingPlan plan = data::planPostings(document, unitPlaces);

  std::vector<data::SqlStatement> out;
  out.reserve(plan.postings.size());
  const std::string txnUuid = journal.txn_uuid.value_or("");
  for (const auto& p : plan.postings) {
    const std::string* account = nullptr;
    const std::optional<std::string>* line = &kNoLine;
    switch (p.to) {
      case data::PlannedPosting::To::party: account = &*partyLedger; break;
      case data::PlannedPosting::To::line: account = &*lines[p.line].account_uuid; break;
      case data::PlannedPosting::To::role: account = &roleAccount(p.role); break;
    }
    if (p.line >= 0) line = &lines[p.line].uuid;
    const double amount = data::amountOfUnits(p.units, unitPlaces);
    out.push_back(postingInsert(txnUuid, *account, codes.at(*account), journal.txn_date, p.debit ? amount : 0.0,
                                p.debit ? 0.0 : amount, *line));
  }
  return out;
}

}  // namespace kv::ledger
