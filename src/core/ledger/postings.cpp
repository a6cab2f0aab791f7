#include "ledger/postings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "data/amounts.h"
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

// A posting before it becomes a statement: its account and line are those the document's roles,
// party and lines hold, not copies.
const std::optional<std::string> kNoLine;
struct Entry {
  const std::string* account;
  double debit = 0;
  double credit = 0;
  const std::optional<std::string>* line = &kNoLine;
};

// Sides: the party is debited for invoices and debit notes of the sales side and for purchase
// debit notes, credited otherwise; the lines take the other side.
bool partyIsDebited(TxnType type) {
  return type == TxnType::saleInvoice || type == TxnType::saleDebitNote || type == TxnType::purchaseDebitNote;
}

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

// The postings in whole units of the business's decimal places, balanced exactly. The entries
// of one account on one side (the CGST of every line, say) are rounded together, each line
// taking what its running sum adds at the business's places, so that the account receives the
// rounded sum of the document's amounts: the tax the document shows and prints. Whatever this
// leaves between the two sides goes to the round-off account, into the document's own round-off
// posting when it has one (which may then change side or vanish), else in a posting of its own
// at the end.
void settleAtDecimalPlaces(std::vector<Entry>& entries, const std::string& roundOffAccount) {
  struct Running {
    double exact = 0;
    std::int64_t units = 0;
  };
  std::map<std::pair<std::string_view, bool>, Running> groups;  // (account, debit side)
  std::int64_t debits = 0, credits = 0;
  std::vector<std::int64_t> units(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Entry& e = entries[i];
    const bool debit = e.debit != 0;
    Running& g = groups[{*e.account, debit}];
    g.exact += debit ? e.debit : e.credit;
    const std::int64_t upTo = data::unitsOf(g.exact);
    units[i] = upTo - g.units;
    g.units = upTo;
    (debit ? debits : credits) += units[i];
  }
  // The document's own round-off posting: the last one to the round-off account not of a line.
  std::optional<std::size_t> roundOff;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].account == &roundOffAccount && entries[i].line == &kNoLine) roundOff = i;
  const std::int64_t residual = debits - credits;  // credited to the round-off account
  if (residual != 0) {
    if (roundOff) {
      Entry& e = entries[*roundOff];
      const std::int64_t net = (e.credit != 0 ? units[*roundOff] : -units[*roundOff]) + residual;  // as a credit
      e.credit = net > 0 ? 1 : 0;
      e.debit = net < 0 ? 1 : 0;
      units[*roundOff] = net > 0 ? net : -net;
    } else {
      entries.push_back(Entry{&roundOffAccount, residual < 0 ? 1.0 : 0.0, residual > 0 ? 1.0 : 0.0});
      units.push_back(residual > 0 ? residual : -residual);
    }
  }
  std::vector<Entry> settled;
  settled.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Entry e = entries[i];
    const double amount = data::amountOfUnits(units[i]);
    // The party's posting and a line's main posting are kept even at zero; a round-off that
    // nets to nothing is left out.
    if (units[i] == 0 && i == roundOff && e.account == &roundOffAccount) continue;
    if (e.debit != 0) e.debit = amount;
    else e.credit = amount;
    settled.push_back(e);
  }
  entries = std::move(settled);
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

std::vector<data::SqlStatement> AccountPostingDao::addAccountPostingData(
    const db::Txn_common_journal& journal, const std::vector<db::Txn_common_line_item>& lines, TxnType type,
    const std::optional<std::string>& partyMasterCode, const std::optional<std::string>& partyLedgerUuid) const {
  const std::string module(data::dbKey(type));
  const bool sale = data::isSaleType(type);
  const bool partyDebit = partyIsDebited(type);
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

  const std::string& chargeAccount = roleAccount(kChargeRole);
  const std::string& roundOffAccount = roleAccount(kRoundOffRole);
  const std::string& discountAccount = roleAccount(kDiscountRole);

  std::vector<Entry> entries;
  entries.reserve(5 + 4 * lines.size());  // the document's own four, a line's account and two taxes
  // Amount on the party's side (P) or on the other side (L).
  auto onParty = [&](const std::string& account, double amount, const std::optional<std::string>& line = kNoLine) {
    entries.push_back(partyDebit ? Entry{&account, amount, 0.0, &line} : Entry{&account, 0.0, amount, &line});
  };
  auto onOther = [&](const std::string& account, double amount, const std::optional<std::string>& line = kNoLine) {
    entries.push_back(partyDebit ? Entry{&account, 0.0, amount, &line} : Entry{&account, amount, 0.0, &line});
  };

  // The document as a whole.
  onParty(*partyLedger, need(journal.txn_amount, "amount"));
  const double otherCharge = need(journal.other_charge, "other charge");
  if (otherCharge > 0) onOther(chargeAccount, otherCharge);
  if (journal.txn_discount_amount && *journal.txn_discount_amount > 0)
    onParty(discountAccount, *journal.txn_discount_amount);
  const double roundOff = need(journal.round_off, "round-off");
  if (roundOff > 0) onOther(roundOffAccount, roundOff);
  else if (roundOff < 0) onParty(roundOffAccount, -roundOff);

  // Each line.
  for (const auto& line : lines) {
    if (!hasText(line.account_uuid)) throw DataException("A line of the document has no account");
    const std::string& lineAccount = *line.account_uuid;
    codeOf(lineAccount);
    const bool claimed = claims(line);
    const LineRoles used = lineRoles(sale, reverseCharge, claimed, type);
    const std::string& cessAccount = roleAccount(used.tax.cess);
    const std::string& cgstAccount = roleAccount(used.tax.cgst);
    const std::string& sgstAccount = roleAccount(used.tax.sgst);
    const std::string& igstAccount = roleAccount(used.tax.igst);
    const bool liability = used.owed != nullptr;
    const std::string* rvCess = liability ? &roleAccount(used.owed->cess) : nullptr;
    const std::string* rvCgst = liability ? &roleAccount(used.owed->cgst) : nullptr;
    const std::string* rvSgst = liability ? &roleAccount(used.owed->sgst) : nullptr;
    const std::string* rvIgst = liability ? &roleAccount(used.owed->igst) : nullptr;

    const double freight = need(line.total_freight_amount, "freight amount on a line");
    const double delivery = need(line.total_delivery_amount, "delivery amount on a line");
    const bool taxSeparate = sale || claimed;
    const double main = taxSeparate ? need(line.taxable_amount, "taxable amount on a line") - freight - delivery
                                    : need(line.total_amount, "total amount on a line") - freight - delivery;
    onOther(lineAccount, main, line.uuid);
    if (freight > 0) onOther(chargeAccount, freight, line.uuid);
    if (delivery > 0) onOther(chargeAccount, delivery, line.uuid);

    const bool taxPosted = sale ? !reverseCharge : (claimed || reverseCharge);
    const bool onPartySide = !sale && reverseCharge && !claimed;
    auto taxEntry = [&](const std::string& account, double amount) {
      if (onPartySide) onParty(account, amount, line.uuid);
      else onOther(account, amount, line.uuid);
    };
    if (taxPosted || liability) {
      const double gst = need(line.gst_amount, "GST amount on a line");
      const double cess = need(line.total_cess_amount, "cess amount on a line");
      if (taxPosted) {
        if (!igst) {
          if (gst > 0) {
            taxEntry(cgstAccount, gst / 2);
            taxEntry(sgstAccount, gst / 2);
          }
        } else if (gst > 0) {
          taxEntry(igstAccount, gst);
        }
        if (cess > 0) taxEntry(cessAccount, cess);
      }
      if (liability) {
        if (!igst) {
          if (gst > 0) {
            onParty(*rvCgst, gst / 2, line.uuid);
            onParty(*rvSgst, gst / 2, line.uuid);
          }
        } else if (gst > 0) {
          onParty(*rvIgst, gst, line.uuid);
        }
        if (cess > 0) onParty(*rvCess, cess, line.uuid);
      }
    }
  }

  settleAtDecimalPlaces(entries, roundOffAccount);
  std::vector<data::SqlStatement> out;
  out.reserve(entries.size());
  const std::string txnUuid = journal.txn_uuid.value_or("");
  for (const auto& e : entries)
    out.push_back(postingInsert(txnUuid, *e.account, codes.at(*e.account), journal.txn_date, e.debit, e.credit, *e.line));
  return out;
}

}  // namespace kv::ledger
