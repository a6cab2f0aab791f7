#pragma once
// The "Home" tab of the dashboard: figure cards, the cash and bank panel, charts and tables in
// one of four layouts chosen by the screen type (phone, tablet, desktop, large desktop). Phones
// and tablets carry the main menu as a drawer. When it starts it waits for the master data and
// then refreshes the dashboard; every pause of the application asks for an automatic backup.
#include <functional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "home/dashboard_bloc.h"
#include "home/home_export.h"
#include "shell/my_app.h"
#include "shell/screen_type.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kv::app {
class MetaDataBloc;
class ShimmerLoading;
}  // namespace kv::app

namespace kv::app::home {

class CashBankBarChart;
class CustomCard;
class CustomersTableSection;
class AccountWatchListSection;
class ExportMenuButton;
class HomeController;
class HomeDrawer;
class SalesPurchaseChart;
class StockTable;
class TransactionTableSection;
enum class Card;

// The panel: "Cash and Bank Balance", "As of " and today's date, the share and download menus
// (hidden during a capture), the column chart and the total box.
class CashBankPanel : public QWidget {
  Q_OBJECT
 public:
  explicit CashBankPanel(HomeController* controller, QWidget* parent = nullptr);
  void setData(const HomePageModel& model, const LoadingHomePageModel& loading);
  QString asOfText() const;
  QString totalText() const;
  bool totalNegative() const { return negative_; }
  bool menusShown() const;
  CashBankBarChart* chart() const { return chart_; }
  ExportMenuButton* shareMenu() const { return share_; }

 private:
  QLabel* asOf_;
  QWidget* menus_;
  ExportMenuButton* share_;
  ExportMenuButton* download_;
  CashBankBarChart* chart_;
  QWidget* totalBox_;
  QLabel* total_;
  bool negative_ = false;
};

// The fixed closing block: "Complexity", "Simplified!" and "Created with ❤️  in India".
QWidget* closingBlock(QWidget* parent = nullptr);

class HomeScreen : public QWidget {
  Q_OBJECT
 public:
  // The holders are the application's when not given; without a home controller the screen
  // makes its own.
  HomeScreen(DashBoardBloc* bloc = nullptr, MetaDataBloc* metaData = nullptr, HomeController* controller = nullptr,
             QWidget* parent = nullptr);
  ~HomeScreen() override;

  // What a pause asks for (tests count it); the default adds an automatic backup to the root
  // view's backup holder.
  void setOnPaused(std::function<void()> onPaused) { onPaused_ = std::move(onPaused); }

  CashBankPanel* panel() const { return panel_; }
  HomeDrawer* drawer() const { return drawer_; }
  void openDrawer();
  bool drawerOpen() const;
  HomeController* homeController() const { return controller_; }

  // The shimmer holding a section's view (null when the layout does not show it).
  ShimmerLoading* shimmerOf(QWidget* view) const;
  QWidget* recentTransactionsSection() const;
  QWidget* stockSection() const;
  QWidget* customersSection() const;
  QWidget* watchListSection() const;
  SalesPurchaseChart* salesChart() const { return salesChart_; }
  std::vector<CustomCard*> cards() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  class Lifecycle;
  void build(bool force = false);
  void apply(const StatePtr& state);
  QWidget* header(bool withMenu, bool fromMetaData);
  QWidget* cardRow(const std::vector<Card>& cards, const std::vector<int>& stretches, bool phoneGrid);
  QWidget* wrap(QWidget* view, bool loading);

  QPointer<DashBoardBloc> bloc_;
  QPointer<MetaDataBloc> metaData_;
  Lifecycle* lifecycle_ = nullptr;
  std::function<void()> onPaused_;
  // The dashboard route's (shared with every screen that registered it), else the screen's own:
  // held weakly, so that a rebuild never reaches one that went.
  QPointer<HomeController> controller_;
  DeviceScreenType layoutType_ = DeviceScreenType::unidentified;
  QWidget* body_ = nullptr;
  HomeDrawer* drawer_ = nullptr;
  QWidget* drawerOverlay_ = nullptr;

  // The views of the current layout (null when absent).
  std::vector<std::pair<Card, CustomCard*>> cards_;
  CashBankPanel* panel_ = nullptr;
  TransactionTableSection* transactions_ = nullptr;
  CustomersTableSection* customers_ = nullptr;
  AccountWatchListSection* watchList_ = nullptr;
  StockTable* stock_ = nullptr;
  SalesPurchaseChart* salesChart_ = nullptr;
  SalesPurchaseChart* purchaseChart_ = nullptr;
  QWidget* headerRow_ = nullptr;
  QWidget* avatarSlot_ = nullptr;
  // The books changed while the screen was hidden: its figures are read again when it shows.
  bool changedWhileHidden_ = false;
};

}  // namespace kv::app::home
