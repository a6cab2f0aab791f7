#pragma once
// The business's money accounts (cash in hand, bank accounts and liabilities held with a bank)
// with their ledgers, bank details and current balances: the application-wide holder behind
// the accounts screen and the three account forms, and the record those forms save.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "shell/bloc.h"
#include "data/transaction_detail.h"
#include "shell/database_worker.h"
#include "db/records.h"
#include "db/value.h"

namespace kv::app::cashbank {

// The kind filter of the accounts screen.
enum class BankDataTypes { all, cash, bank, liability };
// "BankDataTypes." followed by the value's name.
std::string toString(BankDataTypes type);
// The kind stored in an account's `type` ("CASH", "BANK", "LIABILITY"); none for all.
std::optional<std::string> kindCode(BankDataTypes type);

// One listed account.
struct CashAndBankDetail {
  db::Cash_bank_account account;
  db::Chart_of_account chartOfAccount;              // an empty record when the ledger is missing
  std::optional<db::Global_bank_detail> bankDetail;  // none for an account without bank details
  double balance = 0;

  bool isActive() const { return account.active == 1; }
  // The account and card numbers as shown ("" when absent).
  QString accountNumberText() const;
  QString cardNumberText() const;
};

// Every account of the selected business (active or not) with its ledger, bank details and
// balance: the opening balance plus, over the ledger's postings, debits less credits for an
// asset or expense ledger and credits less debits otherwise. Runs queries.
std::vector<CashAndBankDetail> fetchCashOfBanks();
// The accounts whose name holds the search text (case ignored) and whose kind matches.
std::vector<CashAndBankDetail> filterList(const std::vector<CashAndBankDetail>& accounts, BankDataTypes type,
                                          const QString& searchText);

using data::GlobalDetails;

// The record the account forms save.
struct AccountDetail {
  std::optional<std::string> uuid;
  std::optional<std::string> audit_uuid;
  std::string name;
  std::string ledger_code;
  std::optional<std::string> ledger_uuid;
  double opening_balance = 0;
  std::optional<std::int64_t> date;  // epoch milliseconds
  std::string type;                   // "CASH", "BANK", "LIABILITY"
  std::optional<std::string> provider_uuid;
  std::optional<std::string> account_type_uuid;
  std::optional<GlobalDetails> bank_details;
  Json toMap() const;  // the twelve keys in order, "active" always 1
};

namespace accounts {

struct FetchBanksCashLiability : BlocEvent {};
struct FilterList : BlocEvent {
  FilterList(BankDataTypes t, QString s) : type(t), searchText(std::move(s)) {}
  BankDataTypes type;
  QString searchText;
};
struct AddCashBankLiability : BlocEvent {
  explicit AddCashBankLiability(AccountDetail d) : accountDetail(std::move(d)) {}
  AccountDetail accountDetail;
};
struct ActiveInactiveAccount : BlocEvent {
  ActiveInactiveAccount(int a, std::string account, std::string ledger)
      : active(a), accountUuid(std::move(account)), ledgerUuid(std::move(ledger)) {}
  int active;  // 1 when the account is active now
  std::string accountUuid;
  std::string ledgerUuid;
};

struct UnInitializedState : BlocState {};
struct LoadingState : BlocState {};
struct FetchedBankDetailState : BlocState {
  explicit FetchedBankDetailState(std::vector<CashAndBankDetail> a) : accounts(std::move(a)) {}
  std::vector<CashAndBankDetail> accounts;
};
struct SavingState : BlocState {};
struct SavedState : BlocState {};
struct ValidationFailedState : BlocState {
  explicit ValidationFailedState(QString m) : message(std::move(m)) {}
  QString message;
};
struct ErrorState : BlocState {
  explicit ErrorState(QString m) : message(std::move(m)) {}
  QString message;
};

}  // namespace accounts

class CashAndBanksBloc : public BlocBase {
  Q_OBJECT
 public:
  explicit CashAndBanksBloc(QObject* parent = nullptr);

  // The full list of the last fetch, the last filter received.
  const std::vector<CashAndBankDetail>& accounts() const { return accounts_; }
  BankDataTypes selectedType() const { return selectedType_; }
  const QString& searchText() const { return searchText_; }
  // The account of the full list with this uuid, none when it is not listed.
  std::optional<CashAndBankDetail> find(const QString& accountUuid) const;

 private:
  void fetch(std::function<void()> then);
  void emitFiltered();

  std::vector<CashAndBankDetail> accounts_;
  BankDataTypes selectedType_ = BankDataTypes::all;
  QString searchText_;
  LatestRequest fetches_;
};

}  // namespace kv::app::cashbank
