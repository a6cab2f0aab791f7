/*
 * Answers the events of the two chart of accounts blocs by emitting states. A fetch shows a busy
 * state, reads through the dao on the worker, keeps the full result in members and emits it; a
 * filter then works on those members without another read and leaves them whole. Saves go through
 * one shared method that hands a call of the account service to the worker and reports either
 * success or the held lists with a message.
 */
#include "accounts/chart_of_account_bloc.h"

#include <algorithm>

#include <QString>

#include "ledger/account_service.h"
#include "platform/log.h"
#include "shell/user_text.h"

namespace kv::app::accounts {

namespace {
// The bloc saves accounts and groups alike.
QString notSaved() { return QStringLiteral("The changes could not be saved"); }
}  // namespace

// A type without a master name goes into a section whose name is empty. Types with masters A, B, A
// give two sections: A with the first and third type, then B with the second.
std::vector<SearchAccountType> typeSections(const std::vector<data::COAType>& types) {
  std::vector<SearchAccountType> sections;
  for (const auto& type : types) {
    const std::string master = type.masterName.value_or("");
    auto it = std::find_if(sections.begin(), sections.end(), [&](const auto& s) { return s.masterName == master; });
    // Inserting may move the vector's storage, so the iterator is taken from insert's result and
    // not from before it.
    if (it == sections.end()) it = sections.insert(sections.end(), SearchAccountType{master, {}});
    it->types.push_back(type);
  }
  return sections;
}

// The lower-casing is done on QString because the bytes of a UTF-8 std::string cannot be folded
// one by one beyond ASCII.
bool containsIgnoringCase(const std::string& text, const std::string& part) {
  return QString::fromStdString(text).toLower().contains(QString::fromStdString(part).toLower());
}

// ---- ChartOfAccountBloc ----

ChartOfAccountBloc::ChartOfAccountBloc(ledger::AccountDao dao, QObject* parent)
    : BlocBase(std::make_shared<const coa::UnInitializedState>(), parent), dao_(dao) {
  on<coa::FetchAccounts>([this](const coa::FetchAccounts& event) {
    emitState<coa::LoadingState>();
    // The task runs on another thread, so it takes its own copies of the dao and the types and
    // touches no member.
    reads_.run<ledger::AccountsAndGroups>(
        this, [dao = dao_, types = event.types] { return dao.getAccountsAndGroups(types); },
        [this](ledger::AccountsAndGroups read) {
          accounts_ = std::move(read.accounts);
          groups_ = std::move(read.groups);
          emitState<coa::FetchedState>(accounts_, groups_);
        },
        [this](const std::string& error) {
          emitState<coa::ErrorState>(
              workerFailure(error, QStringLiteral("The chart of accounts could not be read")).toStdString());
        });
  });
  // A row stays when both its name and its type name match. An empty search or type matches
  // everything, so clearing both brings all held rows back.
  on<coa::FilterList>([this](const coa::FilterList& event) {
    std::vector<AccountDetail> accounts;
    for (const auto& a : accounts_)
      if (containsIgnoringCase(a.account.name.value_or(""), event.search) && containsIgnoringCase(a.typeName, event.type))
        accounts.push_back(a);
    std::vector<GroupDetail> groups;
    for (const auto& g : groups_)
      if (containsIgnoringCase(g.group.name.value_or(""), event.search) && containsIgnoringCase(g.typeName, event.type))
        groups.push_back(g);
    emitState<coa::FetchedState>(std::move(accounts), std::move(groups));
  });
}

// ---- AddAccountBloc ----

namespace {
struct PickerData {
  std::vector<SearchAccountGroup> groups;
  std::vector<db::Chart_of_accounts_group> subGroups;
};
}  // namespace

// The Saving state is itself the lock: it is emitted before the task starts, and both callbacks
// replace it, which lets the next save in.
void AddAccountBloc::save(std::function<data::Result<>()> saver) {
  if (is<add_account::Saving>()) return;
  emitState<add_account::Saving>();
  DatabaseWorker::instance().run<data::Result<>>(
      this, std::move(saver),
      [this](data::Result<> result) {
        // A refused save returns to FetchedState with the held lists, so the pickers still have
        // their sections beside the message.
        if (result.isSuccess)
          emitState<add_account::DataSaved>();
        else
          emitState<add_account::FetchedState>(types_, groups_, shownError(result, notSaved()).toStdString(), subGroups_);
      },
      [this](const std::string& error) {
        emitState<add_account::FetchedState>(types_, groups_, workerFailure(error, notSaved()).toStdString(), subGroups_);
      });
}

AddAccountBloc::AddAccountBloc(ledger::AccountDao dao, QObject* parent)
    : BlocBase(std::make_shared<const add_account::UnInitialized>(), parent), dao_(dao) {
  on<add_account::FetchTypes>([this](const add_account::FetchTypes& event) {
    emitState<add_account::Fetching>();
    types_ = typeSections(event.types);
    reads_.run<PickerData>(
        this,
        [dao = dao_, types = event.types] {
          // Both lists are read in one task, so they arrive together and a single state carries
          // them.
          PickerData read;
          read.groups = dao.getGroupTypes(types);
          read.subGroups = dao.getAllSubGroups();
          return read;
        },
        [this](PickerData read) {
          groups_ = std::move(read.groups);
          subGroups_ = std::move(read.subGroups);
          emitState<add_account::FetchedState>(types_, groups_, "", subGroups_);
        },
        [this](const std::string& error) {
          emitState<add_account::ErrorState>(
              workerFailure(error, QStringLiteral("The account types and groups could not be read")).toStdString());
        });
  });
  // Keeps the group sections whose type name equals the event's, ignoring case; unlike the chart's
  // filter, part of a name is not enough. Types and subgroups are sent unfiltered.
  on<add_account::FilterList>([this](const add_account::FilterList& event) {
    const QString name = QString::fromStdString(event.type.name.value_or(""));
    std::vector<SearchAccountGroup> sections;
    for (const auto& s : groups_)
      if (QString::fromStdString(s.typeName).compare(name, Qt::CaseInsensitive) == 0) sections.push_back(s);
    emitState<add_account::FetchedState>(types_, std::move(sections), "", subGroups_);
  });
  // UpdateAccount derives from AddAccountToDB, so one handler serves both events. Nothing here
  // tells the service which of the two was sent; it gets just the account. Groups work the same
  // way below.
  auto saveAccount = [this](const add_account::AddAccountToDB& e) {
    save([account = e.account] { return ledger::AccountService::addChartOfAccount(account); });
  };
  on<add_account::AddAccountToDB>(saveAccount);
  on<add_account::UpdateAccount>(saveAccount);
  auto saveGroup = [this](const add_account::AddAccountGroupToDB& e) {
    save([group = e.group] { return ledger::AccountService::addChartOfAccountGroup(group); });
  };
  on<add_account::AddAccountGroupToDB>(saveGroup);
  on<add_account::UpdateGroup>(saveGroup);
}

}  // namespace kv::app::accounts
