/*
 * Loads the business's money accounts, filters them, and passes saves and active switches to the
 * ledger's AccountService. Each event is answered with states: database work runs through a
 * worker, and its callback emits the result. accounts_ keeps the complete list of the last
 * successful fetch, while the chosen kind and search text are stored beside it, so a new filter
 * needs no query. A switch of the active flag reads the list again; a save does not, so the new
 * account appears after the next FetchBanksCashLiability.
 */
#include "cashbank/cash_and_banks_bloc.h"

#include <unordered_map>

#include "data/balances.h"
#include "data/map_read.h"
#include "data/session.h"
#include "db/database.h"
#include "ledger/account_service.h"
#include "platform/clock.h"
#include "shell/snack_bar.h"
#include "shell/user_text.h"

namespace kv::app::cashbank {

namespace {
QString accountNotSaved() { return QStringLiteral("The account could not be saved"); }
QString accountNotChanged() { return QStringLiteral("The account could not be changed"); }
}  // namespace

using data::maps::opt;

std::string toString(BankDataTypes type) {
  switch (type) {
    case BankDataTypes::all: return "BankDataTypes.all";
    case BankDataTypes::cash: return "BankDataTypes.cash";
    case BankDataTypes::bank: return "BankDataTypes.bank";
    case BankDataTypes::liability: return "BankDataTypes.liability";
  }
  return {};
}

// None means no restriction: filterList then skips the kind test.
std::optional<std::string> kindCode(BankDataTypes type) {
  switch (type) {
    case BankDataTypes::cash: return "CASH";
    case BankDataTypes::bank: return "BANK";
    case BankDataTypes::liability: return "LIABILITY";
    case BankDataTypes::all: break;
  }
  return std::nullopt;
}

QString CashAndBankDetail::accountNumberText() const {
  return bankDetail ? QString::fromStdString(bankDetail->account_number.value_or("")) : QString();
}

QString CashAndBankDetail::cardNumberText() const {
  return bankDetail ? QString::fromStdString(bankDetail->card_number.value_or("")) : QString();
}

std::vector<CashAndBankDetail> fetchCashOfBanks() {
  // Each account's balance as on now, by the one rule of balances.
  const auto balances = data::ledgerBalancesAsOn(data::LedgerSet::cashAndBank, platform::nowMillis());
  // The balances were computed once for all ledgers, so each account below only looks its own up.
  std::vector<CashAndBankDetail> list;
  for (auto& account : ledger::CashBankDao::getAllEntries(false)) {
    CashAndBankDetail detail;
    detail.chartOfAccount =
        db::Chart_of_account().select().uuid().equals(account.ledger_uuid.value_or("")).toSingleOrDefault();
    // A missing ledger leaves an empty record without a uuid. It is sent straight to the "not
    // found" case, which gives a balance of 0.
    const auto found = detail.chartOfAccount.uuid ? balances.find(*detail.chartOfAccount.uuid) : balances.end();
    detail.balance = found == balances.end() ? 0.0 : found->second;
    if (account.bank_details_uuid && !account.bank_details_uuid->empty())
      detail.bankDetail =
          db::Global_bank_detail().select().uuid().equals(*account.bank_details_uuid).toSingleOrDefault();
    // Moved last, because the lookups above still read the ledger and bank details uuids from
    // account.
    detail.account = std::move(account);
    list.push_back(std::move(detail));
  }
  return list;
}

// Both conditions must hold, and the order of the list is kept. Searching "main" under bank keeps
// a BANK account named "Main Branch" but drops a CASH account named "Main Till". An empty search
// text matches every name, including a missing one.
std::vector<CashAndBankDetail> filterList(const std::vector<CashAndBankDetail>& accounts, BankDataTypes type,
                                          const QString& searchText) {
  const auto kind = kindCode(type);
  std::vector<CashAndBankDetail> out;
  for (const auto& a : accounts) {
    const QString name = QString::fromStdString(a.account.name.value_or(""));
    if (!name.contains(searchText, Qt::CaseInsensitive)) continue;
    if (kind && a.account.type != *kind) continue;
    out.push_back(a);
  }
  return out;
}

Json AccountDetail::toMap() const {
  Json m = Json::object();
  m["uuid"] = opt(uuid);
  m["audit_uuid"] = opt(audit_uuid);
  m["name"] = name;
  m["ledger_code"] = ledger_code;
  m["ledger_uuid"] = opt(ledger_uuid);
  m["opening_balance"] = opening_balance;
  m["date"] = opt(date);
  m["type"] = type;
  m["provider_uuid"] = opt(provider_uuid);
  m["account_type_uuid"] = opt(account_type_uuid);
  // Cash accounts carry no bank details, so the key is present with null.
  m["bank_details"] = bank_details ? bank_details->toMap() : Json(nullptr);
  m["active"] = 1;
  return m;
}

using namespace accounts;

CashAndBanksBloc::CashAndBanksBloc(QObject* parent) : BlocBase(std::make_shared<const UnInitializedState>(), parent) {
  on<FetchBanksCashLiability>([this](const FetchBanksCashLiability&) {
    emitState<LoadingState>();
    // Hands out the full list; the stored filter is applied only by emitFiltered().
    fetch([this] { emitState<FetchedBankDetailState>(accounts_); });
  });
  on<FilterList>([this](const FilterList& e) {
    selectedType_ = e.type;
    searchText_ = e.searchText;
    emitFiltered();
  });
  on<AddCashBankLiability>([this](const AddCashBankLiability& e) {
    emitState<SavingState>();
    // The record is turned into its map here, before the work is handed over, so the worker's
    // function owns its data and does not touch the event.
    DatabaseWorker::instance().run<data::Result<>>(
        this, [map = e.accountDetail.toMap()] { return ledger::AccountService::addCashBankLiability(map); },
        [this](data::Result<> r) {
          const QString message = shownError(r, accountNotSaved());
          // Code 1 is a refusal the user can correct, and the form returns to its fields for it.
          // Other failures become an ErrorState, which replaces the form.
          if (r.isSuccess) emitState<SavedState>();
          else if (r.code == 1) emitState<ValidationFailedState>(message);
          else emitState<ErrorState>(message);
        },
        [this](const std::string& error) { emitState<ErrorState>(workerFailure(error, accountNotSaved())); });
  });
  on<ActiveInactiveAccount>([this](const ActiveInactiveAccount& e) {
    emitState<LoadingState>();
    // The service takes the ledger before the account, the reverse of the event's constructor.
    // Both are plain strings, so a swap would compile unnoticed.
    DatabaseWorker::instance().run<data::Result<>>(
        this,
        [e] { return ledger::AccountService::activeInactiveAccount(e.active == 1, e.ledgerUuid, e.accountUuid); },
        [this](data::Result<> r) {
          if (r.isSuccess) {
            // Reads the list again so it shows the new flag, then applies the filter the user had
            // set.
            fetch([this] { emitFiltered(); });
            return;
          }
          showSnackBar(nullptr, shownError(r, accountNotChanged()), SnackBarTypes::error);
          // The list is unchanged, but it must be emitted again to take listeners out of the
          // LoadingState sent above.
          emitFiltered();
        },
        [this](const std::string& error) {
          showSnackBar(nullptr, workerFailure(error, accountNotChanged()), SnackBarTypes::error);
          emitFiltered();
        });
  });
}

// The list is replaced before then runs, since the callbacks passed in read accounts_. When the
// read fails, then is not called and the previous list stays in place.
void CashAndBanksBloc::fetch(std::function<void()> then) {
  fetches_.run<std::vector<CashAndBankDetail>>(
      this, [] { return fetchCashOfBanks(); },
      [this, then](std::vector<CashAndBankDetail> list) {
        accounts_ = std::move(list);
        then();
      },
      [this](const std::string& error) {
        emitState<ErrorState>(workerFailure(error, QStringLiteral("The accounts could not be read")));
      });
}

// Filters into a new list and leaves accounts_ whole, so widening the filter brings the hidden
// accounts back.
void CashAndBanksBloc::emitFiltered() { emitState<FetchedBankDetailState>(filterList(accounts_, selectedType_, searchText_)); }

// Searches the full list whatever the filter, and returns a copy that a later fetch does not
// alter.
std::optional<CashAndBankDetail> CashAndBanksBloc::find(const QString& accountUuid) const {
  for (const auto& a : accounts_)
    if (QString::fromStdString(a.account.uuid.value_or("")) == accountUuid) return a;
  return std::nullopt;
}

}  // namespace kv::app::cashbank
