#pragma once
// The dashboard's state holder: every figure, chart series and short list of the home screen,
// read straight from the business database. Ten steps, each started by its own event, run
// their queries on the database worker (the three of the ledger sums beside it, on a read-only
// connection begun at their turn) and write their part of the one HomePageModel; each
// clears its loading flags and emits a new FetchedDashBoardState over the same two models.
// The steps run side by side; emissions follow the order in which they finish. A failing step
// leaves its part as it was, clears its loading flags (its part stops shimmering) and says
// "Unable to load the dashboard", once a refresh however many steps fail.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDateTime>

#include "shell/bloc.h"
#include "db/records.h"

namespace kv::app::home {

struct BarChartData {
  std::string name;
  double balance = 0;
  double barValue = 0;  // the balance scaled into -6..6
};

struct SalesPurchaseChartData {
  QDateTime month;  // first day of the month, local time
  double amount = 0;
  bool operator==(const SalesPurchaseChartData&) const = default;
};

struct CustomersData {
  std::string name;
  double amount = 0;
};

struct StockData {
  std::string itemName;
  double quantity = 0;
  double amount = 0;
};

struct AccountWatchlistData {
  std::string accountName;
  double openingBalance = 0;
  double credit = 0;
  double debit = 0;
  double closingBalance = 0;
};

struct HomePageModel {
  double totalSales = 0;
  double totalPurchases = 0;
  double cashBankTotal = 0;
  double totalCreditors = 0;
  double totalDebtors = 0;
  std::vector<BarChartData> cashBankAccounts;
  std::vector<SalesPurchaseChartData> salesChart;
  std::vector<SalesPurchaseChartData> purchaseChart;
  std::vector<CustomersData> customers;  // at most 5
  std::vector<StockData> stocks;         // at most 5
  std::vector<AccountWatchlistData> watchList;
  std::vector<db::Txn_common_journal> recentTransactions;  // at most 5
  bool syncOn = false;
  // Not asked for by the figures themselves; shown by the desktop cards "Total Items" and
  // "Stock Valuation".
  std::int64_t totalItems = 0;
  // The value of the items in stock, and apart from it the (negative) value of the items whose
  // stock is below zero: the card shows the second on a line of its own.
  double stockValue = 0;
  double stockBelowZero = 0;
  // Live customers of the business, whatever their sales: the customers table's empty state says
  // "no sales yet" rather than "no customers" once there is one.
  std::int64_t customerCount = 0;
};

// Set at start; each step clears its own flags once it has finished for the first time.
struct LoadingHomePageModel {
  bool salesLoading = true;
  bool purchasesLoading = true;
  bool cashBankLoading = true;
  bool salesChartLoading = true;
  bool purchaseChartLoading = true;
  bool creditorsLoading = true;
  bool debtorsLoading = true;
  bool userDetailsLoading = true;
  bool cashBankChartLoading = true;
  bool customersLoading = true;
  bool stocksLoading = true;
  bool watchListLoading = true;
  bool transactionsLoading = true;
  // The last refresh could not read the part: its view says so instead of an empty state that
  // would claim the book holds nothing (cleared when a later refresh reads it).
  bool userDetailsFailed = false;
  bool cashBankFailed = false;
  bool customersFailed = false;
  bool watchListFailed = false;
};

struct DashBoardState : BlocState {};
// The only state. Every emission is a new object; the models are the holder's own (the initial
// state has separate, empty ones).
struct FetchedDashBoardState : DashBoardState {
  FetchedDashBoardState(std::shared_ptr<const HomePageModel> home, std::shared_ptr<const LoadingHomePageModel> loading)
      : homePageModel(std::move(home)), loadingHomePageModel(std::move(loading)) {}
  std::shared_ptr<const HomePageModel> homePageModel;
  std::shared_ptr<const LoadingHomePageModel> loadingHomePageModel;
};

struct DashBoardEvents : BlocEvent {};
struct FetchUserDetails : DashBoardEvents {};
struct FetchTotalSalesAmount : DashBoardEvents {};
struct FetchTotalPurchaseAmount : DashBoardEvents {};
struct FetchTransactions : DashBoardEvents {};
struct FetchSalesChartData : DashBoardEvents {};
struct FetchPurchaseChartData : DashBoardEvents {};
struct FetchStocks : DashBoardEvents {
  explicit FetchStocks(bool quantity) : byQuantity(quantity) {}
  bool byQuantity;
};
struct FetchCashBankData : DashBoardEvents {};
struct FetchPartyData : DashBoardEvents {};
struct FetchAccountsWatchList : DashBoardEvents {};
// The session changed (another user, business or book): the figures of the old one are
// dropped, every flag shows loading again and steps still running for the old one are ignored.
struct ResetDashBoard : DashBoardEvents {};

class DashBoardBloc : public BlocBase {
  Q_OBJECT
 public:
  // What the user-details step starts besides taking up the user: the connectivity watcher
  // (kept to one subscription by the watcher itself).
  struct Hooks {
    std::function<void()> startNetworkListener;
  };
  explicit DashBoardBloc(Hooks hooks = {}, QObject* parent = nullptr);

  // The current state (always a FetchedDashBoardState).
  std::shared_ptr<const FetchedDashBoardState> fetched() const;
  // Loaded: the signed-in user has been taken up since the last reset (the menu's header and
  // the side panel need the business it selects).
  bool loaded() const;

  // A refresh asked for while the last one's steps are still under way, with no other job sent to
  // the database worker after them, would read the very same figures again (the route and the home
  // tab both ask once the master data is loaded): it is left out.
  bool refreshWouldRepeat() const;
  void noteRefreshSent();

  // The books changed (BooksChanged) while the dashboard is shown: every figure is read again, once
  // the refresh under way has come back when there is one, so that a run of writes (an import, a
  // synchronisation) costs a refresh or two rather than one a write.
  void refreshAfterChange();

 private:
  // Where a step's read runs: in turn on the database worker, or beside it (DatabaseWorker::readBeside)
  // for the long read of the ledger sums, so that the steps after it need not wait for it.
  enum class Lane { worker, beside };
  template <typename R>
  void step(std::function<R()> job, std::function<void(R, HomePageModel&, LoadingHomePageModel&)> apply,
            std::function<void(LoadingHomePageModel&)> failed, Lane lane = Lane::worker);
  void emitFetched();
  // The reads of the balances one refresh's cash and bank, party and watch-list steps share: the
  // ledger sums, read once by the first of the cash and bank and watch-list steps to run (the other
  // waits for that read), and the party totals, read by the party step on a connection of its own
  // meanwhile. A step asking again (a later refresh) asks for them as on its own moment: the last
  // refresh's reads are taken up again when no commit was told since they were asked for and
  // nothing dated between the two moments moves a balance (a hundred thousand party ledgers are not
  // summed again at each return to the dashboard). A reset drops them.
  class SharedSums;
  std::shared_ptr<SharedSums> ledgerSumsFor(unsigned step);
  std::shared_ptr<SharedSums> sums_;
  unsigned sumsTakenBy_ = 0;

  Hooks hooks_;
  std::uint64_t resets_ = 0;  // steps finishing after a reset belong to the old session
  std::uint64_t refreshes_ = 0;      // refreshes started (each starts with the user-details step)
  std::uint64_t toldOfRefresh_ = 0;  // the last refresh whose failure the user was told of
  int stepsUnderWay_ = 0;            // steps sent whose result has not come back yet
  bool changedMeanwhile_ = false;    // the books changed while steps were under way
  std::uint64_t commitsRead_ = 0;    // the commits told before the last refresh's reads were sent
  void stepCameBack();
  std::uint64_t sentAfterRefresh_ = 0;  // the worker's count of jobs sent right after the last refresh
  std::shared_ptr<HomePageModel> model_;
  std::shared_ptr<LoadingHomePageModel> loading_;
};

// Asks for all ten steps, stocks by value; returns at once.
void refreshDashBoard(DashBoardBloc& bloc);

// The dashboard's state of the running application (null before the root view exists).
DashBoardBloc* appDashBoardBloc();

}  // namespace kv::app::home
