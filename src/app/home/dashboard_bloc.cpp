#include "home/dashboard_bloc.h"

#include <mutex>

#include "shell/app_scope.h"
#include "shell/ardeno_app.h"
#include "data/balances.h"
#include "data/session.h"
#include "shell/books_changed.h"
#include "shell/database_worker.h"
#include "shell/snack_bar.h"
#include "home/dashboard_queries.h"
#include "login/login_bloc.h"
#include "platform/clock.h"
#include "platform/key_value_store.h"
#include "platform/log.h"

namespace kv::app::home {

namespace {

QDateTime monthStart(const MonthTotal& m) { return QDateTime(QDate(m.year, m.month, 1), QTime(0, 0)); }

std::vector<SalesPurchaseChartData> chartOf(const std::vector<MonthTotal>& months) {
  std::vector<SalesPurchaseChartData> out;
  for (const auto& m : months) out.push_back({monthStart(m), m.amount});
  return out;
}

// The steps that read the ledger sums.
enum SumsStep : unsigned { kCashBankStep = 1, kPartyStep = 2, kWatchListStep = 4 };

}  // namespace

// Of this file alone; named, as the bloc's own class holds them.
namespace refresh_reads {

// What one read found, with the books and the moment it was read for.
template <typename T>
struct Found {
  std::string business;
  std::uint64_t commits = 0;  // the commits told before the read was asked for
  std::int64_t yearStart = 0, asOn = 0;
  T value;
};

// A read made once, by the first step that asks for it (a failed read is tried again by the next);
// or the read of the refresh before taken up again, when the books have not changed since and
// nothing dated between the two moments moves a balance.
template <typename T>
class OnceRead {
 public:
  explicit OnceRead(std::shared_ptr<Found<T>> previous) : previous_(std::move(previous)) {}

  const T& get(std::int64_t asOn, std::int64_t yearStart, std::uint64_t commits, const std::function<T()>& read) {
    std::call_once(once_, [&] {
      std::shared_ptr<Found<T>> before;
      {
        std::lock_guard lock(mutex_);
        before = previous_;
      }
      std::shared_ptr<Found<T>> now;
      const std::string business = data::businessScope();
      if (before && before->commits == commits && before->yearStart == yearStart && before->business == business &&
          ledgerSumsStand(before->asOn, asOn)) {
        now = std::move(before);
      } else {
        now = std::make_shared<Found<T>>();
        now->business = business;
        now->commits = commits;
        now->yearStart = yearStart;
        now->asOn = asOn;
        now->value = read();
      }
      std::lock_guard lock(mutex_);
      read_ = std::move(now);
      previous_.reset();
    });
    return read_->value;
  }
  // The read this one made or took up, or else the one it may take up.
  std::shared_ptr<Found<T>> latest() {
    std::lock_guard lock(mutex_);
    return read_ ? read_ : previous_;
  }

 private:
  std::once_flag once_;
  std::mutex mutex_;
  std::shared_ptr<Found<T>> read_, previous_;
};

}  // namespace refresh_reads

// The reads of one refresh: the ledger sums (the cash and bank and the watch-list cards) and the
// party totals (the debtors and creditors), each on its own connection beside the worker.
class DashBoardBloc::SharedSums {
 public:
  // `previous`: the sums of the refresh before, whose reads this one takes up again when they stand.
  SharedSums(std::int64_t asOn, std::uint64_t commits, const std::shared_ptr<SharedSums>& previous)
      : asOn_(asOn),
        yearStart_(financialYearOf(asOn).first),
        commits_(commits),
        ledgers_(previous ? previous->ledgers_.latest() : nullptr),
        parties_(previous ? previous->parties_.latest() : nullptr) {}
  // Reads the sums on the first call.
  const LedgerSums& get() {
    return ledgers_.get(asOn_, yearStart_, commits_, [this] { return ledgerSums(yearStart_, asOn_); });
  }
  // The debtors, creditors and customer count as on the same moment (no top five).
  const PartyFigures& partyTotals() {
    return parties_.get(asOn_, yearStart_, commits_, [this] { return partyTotalsAsOn(asOn_); });
  }
  std::int64_t asOn() const { return asOn_; }

 private:
  const std::int64_t asOn_, yearStart_;
  const std::uint64_t commits_;
  refresh_reads::OnceRead<LedgerSums> ledgers_;
  refresh_reads::OnceRead<PartyFigures> parties_;
};

std::shared_ptr<DashBoardBloc::SharedSums> DashBoardBloc::ledgerSumsFor(unsigned step) {
  if (!sums_ || (sumsTakenBy_ & step)) {
    // A reset drops the sums: the next session never takes up the last one's.
    sums_ = std::make_shared<SharedSums>(platform::nowMillis(), BooksChanged::instance().commits(), sums_);
    sumsTakenBy_ = 0;
  }
  sumsTakenBy_ |= step;
  return sums_;
}

DashBoardBloc::DashBoardBloc(Hooks hooks, QObject* parent)
    : BlocBase(std::make_shared<const FetchedDashBoardState>(std::make_shared<const HomePageModel>(),
                                                             std::make_shared<const LoadingHomePageModel>()),
               parent),
      hooks_(std::move(hooks)),
      model_(std::make_shared<HomePageModel>()),
      loading_(std::make_shared<LoadingHomePageModel>()) {
  on<FetchUserDetails>([this](const FetchUserDetails&) {
    ++refreshes_;  // the first step of every refresh
    // Taken before any of its reads is sent: every commit counted here is in what they read.
    commitsRead_ = BooksChanged::instance().commits();
    auto store = platform::keyValueStore();
    const std::string phone = store->getString(login::keys::phoneNumber).value_or("");
    const bool syncOn = store->getBool(login::keys::isSyncOn).value_or(false);
    step<bool>(
        [phone] {
          data::setUserDetail(phone);
          return true;
        },
        [this, syncOn](bool, HomePageModel& m, LoadingHomePageModel& l) {
          if (syncOn && hooks_.startNetworkListener) hooks_.startNetworkListener();
          m.syncOn = syncOn;
          l.userDetailsLoading = false;
          l.userDetailsFailed = false;
        },
        // The header stops loading and shows what the session holds; the user is told.
        [](LoadingHomePageModel& l) {
          l.userDetailsLoading = false;
          l.userDetailsFailed = true;
        });
  });
  on<FetchTotalSalesAmount>([this](const FetchTotalSalesAmount&) {
    // The sales as on now, net of returns, as the top five customers count them.
    step<double>([] { return salesAsOn(platform::nowMillis()); },
                 [](double total, HomePageModel& m, LoadingHomePageModel& l) {
                   m.totalSales = total;
                   l.salesLoading = false;
                 },
                 [](LoadingHomePageModel& l) { l.salesLoading = false; });
  });
  on<FetchTotalPurchaseAmount>([this](const FetchTotalPurchaseAmount&) {
    // The purchases by the same rule: this financial year, as on now, net of debit notes.
    step<double>([] { return purchasesAsOn(platform::nowMillis()); },
                 [](double total, HomePageModel& m, LoadingHomePageModel& l) {
                   m.totalPurchases = total;
                   l.purchasesLoading = false;
                 },
                 [](LoadingHomePageModel& l) { l.purchasesLoading = false; });
  });
  on<FetchTransactions>([this](const FetchTransactions&) {
    step<std::vector<db::Txn_common_journal>>(latestInvoices,
                                              [](auto rows, HomePageModel& m, LoadingHomePageModel& l) {
                                                m.recentTransactions = std::move(rows);
                                                l.transactionsLoading = false;
                                              },
                                              [](LoadingHomePageModel& l) { l.transactionsLoading = false; });
  });
  for (const bool sales : {true, false}) {
    auto handler = [this, sales] {
      const std::int64_t now = platform::nowMillis();
      step<std::vector<MonthTotal>>([sales, now] { return sales ? monthlySales(now) : monthlyPurchases(now); },
                                    [sales](auto months, HomePageModel& m, LoadingHomePageModel& l) {
                                      (sales ? m.salesChart : m.purchaseChart) = chartOf(months);
                                      (sales ? l.salesChartLoading : l.purchaseChartLoading) = false;
                                    },
                                    [sales](LoadingHomePageModel& l) {
                                      (sales ? l.salesChartLoading : l.purchaseChartLoading) = false;
                                    });
    };
    if (sales)
      on<FetchSalesChartData>([handler](const FetchSalesChartData&) { handler(); });
    else
      on<FetchPurchaseChartData>([handler](const FetchPurchaseChartData&) { handler(); });
  }
  on<FetchStocks>([this](const FetchStocks& e) {
    struct Stocks {
      std::vector<StockData> top;
      std::int64_t items = 0;
      double value = 0, belowZero = 0;
    };
    step<Stocks>([byQuantity = e.byQuantity] {
                   // One read of the items' stocks gives the list and the value. As on the balance
                   // sheet, the items whose value is below zero are added apart, never netted
                   // against the value of the items in stock.
                   const auto stocks = data::itemStocksAsOn(platform::nowMillis());
                   Stocks s{topStockItems(stocks, byQuantity), itemCount()};
                   for (const auto& [uuid, stock] : stocks) {
                     const double v = stock.value.value_or(0.0);
                     (v < 0 ? s.belowZero : s.value) += v;
                   }
                   return s;
                 },
                 [](Stocks s, HomePageModel& m, LoadingHomePageModel& l) {
                   m.stocks = std::move(s.top);
                   m.totalItems = s.items;
                   m.stockValue = s.value;
                   m.stockBelowZero = s.belowZero;
                   l.stocksLoading = false;
                 },
                 [](LoadingHomePageModel& l) { l.stocksLoading = false; });
  });
  on<FetchCashBankData>([this](const FetchCashBankData&) {
    step<CashBankFigures>([sums = ledgerSumsFor(kCashBankStep)] { return cashBankFigures(sums->get()); },
                          [](CashBankFigures f, HomePageModel& m, LoadingHomePageModel& l) {
      m.cashBankTotal = f.total;
      m.cashBankAccounts = std::move(f.accounts);
      l.cashBankChartLoading = false;
      l.cashBankLoading = false;
      l.cashBankFailed = false;
    }, [](LoadingHomePageModel& l) {
      l.cashBankChartLoading = l.cashBankLoading = false;
      l.cashBankFailed = true;
    }, Lane::beside);
  });
  on<FetchPartyData>([this](const FetchPartyData&) {
    step<PartyFigures>([sums = ledgerSumsFor(kPartyStep)] {
                         std::vector<CustomersData> customers = topCustomers(sums->asOn());
                         PartyFigures f = sums->partyTotals();
                         f.customers = std::move(customers);
                         return f;
                       },
                       [](PartyFigures f, HomePageModel& m, LoadingHomePageModel& l) {
      m.totalCreditors = f.creditors;
      m.totalDebtors = f.debtors;
      m.customers = std::move(f.customers);
      m.customerCount = f.customerCount;
      l.creditorsLoading = false;
      l.debtorsLoading = false;
      l.customersLoading = false;
      l.customersFailed = false;
    }, [](LoadingHomePageModel& l) {
      l.creditorsLoading = l.debtorsLoading = l.customersLoading = false;
      l.customersFailed = true;
    }, Lane::beside);
  });
  on<ResetDashBoard>([this](const ResetDashBoard&) {
    ++resets_;
    sums_.reset();
    model_ = std::make_shared<HomePageModel>();
    loading_ = std::make_shared<LoadingHomePageModel>();
    emitFetched();
  });
  on<FetchAccountsWatchList>([this](const FetchAccountsWatchList&) {
    step<std::vector<AccountWatchlistData>>([sums = ledgerSumsFor(kWatchListStep)] { return watchList(sums->get()); },
                                            [](auto list, HomePageModel& m, LoadingHomePageModel& l) {
                                              m.watchList = std::move(list);
                                              l.watchListLoading = false;
                                              l.watchListFailed = false;
                                            },
                                            [](LoadingHomePageModel& l) {
                                              l.watchListLoading = false;
                                              l.watchListFailed = true;
                                            },
                                            Lane::beside);
  });
}

std::shared_ptr<const FetchedDashBoardState> DashBoardBloc::fetched() const {
  return std::static_pointer_cast<const FetchedDashBoardState>(state());
}

bool DashBoardBloc::loaded() const {
  auto state = fetched();
  return state && state->loadingHomePageModel && !state->loadingHomePageModel->userDetailsLoading &&
         !state->loadingHomePageModel->userDetailsFailed;
}

bool DashBoardBloc::refreshWouldRepeat() const {
  return stepsUnderWay_ > 0 && sentAfterRefresh_ == DatabaseWorker::instance().sent();
}

void DashBoardBloc::noteRefreshSent() { sentAfterRefresh_ = DatabaseWorker::instance().sent(); }

template <typename R>
void DashBoardBloc::step(std::function<R()> job, std::function<void(R, HomePageModel&, LoadingHomePageModel&)> apply,
                         std::function<void(LoadingHomePageModel&)> failed, Lane lane) {
  ++stepsUnderWay_;
  std::function<void(R)> done = [this, apply = std::move(apply), resets = resets_](R result) {
    --stepsUnderWay_;
    if (resets == resets_) {
      apply(std::move(result), *model_, *loading_);
      emitFetched();
    }
    stepCameBack();
  };
  // A step that fails stops showing that it loads and leaves its part as it was; the user is told
  // once a refresh, however many of its steps fail.
  std::function<void(const std::string&)> fail = [this, failed = std::move(failed),
                                                    resets = resets_](const std::string& error) {
    --stepsUnderWay_;
    platform::debugLog("Dashboard: " + error);
    if (resets == resets_) {
      failed(*loading_);
      emitFetched();
      if (toldOfRefresh_ != refreshes_) {
        toldOfRefresh_ = refreshes_;
        showSnackBar(nullptr, QStringLiteral("Unable to load the dashboard"), SnackBarTypes::error, 3);
      }
    }
    stepCameBack();
  };
  if (lane == Lane::beside)
    DatabaseWorker::instance().readBeside<R>(this, std::move(job), std::move(done), std::move(fail));
  else
    DatabaseWorker::instance().run<R>(this, std::move(job), std::move(done), std::move(fail));
}

void DashBoardBloc::refreshAfterChange() {
  // A refresh sent after the last commit reads it already.
  if (BooksChanged::instance().commits() == commitsRead_) return;
  if (stepsUnderWay_ > 0) {
    changedMeanwhile_ = true;  // the steps under way may have read the books before the change
    return;
  }
  refreshDashBoard(*this);
}

void DashBoardBloc::stepCameBack() {
  if (stepsUnderWay_ > 0 || !changedMeanwhile_) return;
  changedMeanwhile_ = false;
  if (BooksChanged::instance().commits() != commitsRead_) refreshDashBoard(*this);
}

void DashBoardBloc::emitFetched() { emitState<FetchedDashBoardState>(model_, loading_); }

void refreshDashBoard(DashBoardBloc& bloc) {
  if (bloc.refreshWouldRepeat()) return;
  bloc.add<FetchUserDetails>();
  bloc.add<FetchTotalSalesAmount>();
  bloc.add<FetchTotalPurchaseAmount>();
  bloc.add<FetchCashBankData>();
  bloc.add<FetchSalesChartData>();
  bloc.add<FetchPurchaseChartData>();
  bloc.add<FetchTransactions>();
  bloc.add<FetchPartyData>();
  bloc.add<FetchAccountsWatchList>();
  bloc.add<FetchStocks>(false);
  bloc.noteRefreshSent();
}

DashBoardBloc* appDashBoardBloc() {
  AppScope* scope = rootScope();
  return scope ? scope->find<DashBoardBloc>() : nullptr;
}

}  // namespace kv::app::home
