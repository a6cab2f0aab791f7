#pragma once
// The two application-wide state holders of the chart of accounts. ChartOfAccountBloc holds the
// ledgers and groups with their balances for the chart screen and filters them by type and name;
// AddAccountBloc prepares the type and group sections the editors' pickers offer and saves a
// ledger or a group. Reads and saves run on the database worker.
#include <functional>
#include <string>
#include <vector>

#include "shell/bloc.h"
#include "data/metadata.h"
#include "data/result.h"
#include "shell/database_worker.h"
#include "db/records.h"
#include "ledger/chart_of_accounts_repository.h"

namespace kv::app::accounts {

using ledger::chart::AccountDetail;
using ledger::chart::GroupDetail;
using ledger::chart::SearchAccountGroup;

// One section of the type picker: the types of one master name, in the order given.
struct SearchAccountType {
  std::string masterName;
  std::vector<data::COAType> types;
};

// The types divided by master name, sections in the order their master name first appears.
std::vector<SearchAccountType> typeSections(const std::vector<data::COAType>& types);

// Whether `text` holds `part`, both compared in lower case; an empty part is in every text.
bool containsIgnoringCase(const std::string& text, const std::string& part);

// ---- ChartOfAccountBloc ----
namespace coa {

struct ChartOfAccountEvent : BlocEvent {};
struct FetchAccounts : ChartOfAccountEvent {
  explicit FetchAccounts(std::vector<data::COAType> t) : types(std::move(t)) {}
  std::vector<data::COAType> types;
};
struct FilterList : ChartOfAccountEvent {
  FilterList(std::string t, std::string s) : type(std::move(t)), search(std::move(s)) {}
  std::string type;    // a type chip's label, or empty
  std::string search;  // part of a name, or empty
};

struct ChartOfAccountState : BlocState {};
struct UnInitializedState : ChartOfAccountState {};
struct LoadingState : ChartOfAccountState {};
struct FetchedState : ChartOfAccountState {
  FetchedState(std::vector<AccountDetail> a, std::vector<GroupDetail> g) : accounts(std::move(a)), groups(std::move(g)) {}
  std::vector<AccountDetail> accounts;
  std::vector<GroupDetail> groups;
};
// The accounts could not be read; the message says why.
struct ErrorState : ChartOfAccountState {
  explicit ErrorState(std::string m) : message(std::move(m)) {}
  std::string message;
};

}  // namespace coa

class ChartOfAccountBloc : public BlocBase {
  Q_OBJECT
 public:
  explicit ChartOfAccountBloc(ledger::AccountDao dao = {}, QObject* parent = nullptr);

  // Every row of the last read; filters start from these.
  const std::vector<AccountDetail>& accounts() const { return accounts_; }
  const std::vector<GroupDetail>& groups() const { return groups_; }

 private:
  ledger::AccountDao dao_;
  LatestRequest reads_;
  std::vector<AccountDetail> accounts_;
  std::vector<GroupDetail> groups_;
};

// ---- AddAccountBloc ----
namespace add_account {

struct AddAccountEvent : BlocEvent {};
struct FetchTypes : AddAccountEvent {
  explicit FetchTypes(std::vector<data::COAType> t) : types(std::move(t)) {}
  std::vector<data::COAType> types;
};
struct FilterList : AddAccountEvent {
  explicit FilterList(data::COAType t) : type(std::move(t)) {}
  data::COAType type;
};
struct AddAccountToDB : AddAccountEvent {
  explicit AddAccountToDB(db::Chart_of_account a) : account(std::move(a)) {}
  db::Chart_of_account account;
};
struct UpdateAccount : AddAccountToDB {
  using AddAccountToDB::AddAccountToDB;
};
struct AddAccountGroupToDB : AddAccountEvent {
  explicit AddAccountGroupToDB(db::Chart_of_accounts_group g) : group(std::move(g)) {}
  db::Chart_of_accounts_group group;
};
struct UpdateGroup : AddAccountGroupToDB {
  using AddAccountGroupToDB::AddAccountGroupToDB;
};

struct AddAccountState : BlocState {};
struct UnInitialized : AddAccountState {};
struct Fetching : AddAccountState {};
struct FetchedState : AddAccountState {
  FetchedState(std::vector<SearchAccountType> t, std::vector<SearchAccountGroup> g, std::string m,
               std::vector<db::Chart_of_accounts_group> s)
      : types(std::move(t)), groups(std::move(g)), message(std::move(m)), subGroups(std::move(s)) {}
  std::vector<SearchAccountType> types;
  std::vector<SearchAccountGroup> groups;
  std::string message;  // empty, or why the last save failed
  std::vector<db::Chart_of_accounts_group> subGroups;
};
struct Saving : AddAccountState {};
struct DataSaved : AddAccountState {};
// The types and groups could not be read; the message says why.
struct ErrorState : AddAccountState {
  explicit ErrorState(std::string m) : message(std::move(m)) {}
  std::string message;
};

}  // namespace add_account

class AddAccountBloc : public BlocBase {
  Q_OBJECT
 public:
  explicit AddAccountBloc(ledger::AccountDao dao = {}, QObject* parent = nullptr);

  const std::vector<SearchAccountType>& types() const { return types_; }
  const std::vector<SearchAccountGroup>& groups() const { return groups_; }
  const std::vector<db::Chart_of_accounts_group>& subGroups() const { return subGroups_; }

 private:
  // Runs one save of the account service; a save sent while one runs is ignored.
  void save(std::function<data::Result<>()> saver);

  ledger::AccountDao dao_;
  LatestRequest reads_;
  std::vector<SearchAccountType> types_;
  std::vector<SearchAccountGroup> groups_;
  std::vector<db::Chart_of_accounts_group> subGroups_;
};

}  // namespace kv::app::accounts
