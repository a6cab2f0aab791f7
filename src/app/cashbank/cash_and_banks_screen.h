#pragma once
// The accounts screen "Cash and Banks": a grid of account cards with their balances, a search
// by name, a kind menu, the add panel, and per card edit, payment, receipt, contra and the
// active/inactive switch.
#include <QPointer>
#include <QString>
#include <QWidget>

#include "cashbank/cash_and_banks_bloc.h"
#include "cashbank/cashbank_widgets.h"
#include "widgets/card_grid_view.h"

class QLineEdit;
class QGridLayout;
class QStackedLayout;
class QLabel;

namespace kv::app {
class RouteContext;
}

namespace kv::app::cashbank {

// CustomTagCashAndBanks: the kind tag (icon and kind text) of a card.
QWidget* customTagCashAndBanks(const QString& type, bool isActive);

// CustomCardCashAndBanks: one account's card.
class CustomCardCashAndBanks : public QWidget {
  Q_OBJECT
 public:
  explicit CustomCardCashAndBanks(CashAndBankDetail detail, QWidget* parent = nullptr);
  const CashAndBankDetail& detail() const { return detail_; }
  // The menu entries offered now, in order.
  std::vector<QString> menuLabels() const { return menuLabels(detail_); }
  static std::vector<QString> menuLabels(const CashAndBankDetail& detail);
  // The same with the values a choice reports ("Edit", "Payment", "Receipt", "Contra" or "Active").
  static std::vector<MenuEntry> menuEntries(const CashAndBankDetail& detail);
  QString numberLine() const;  // "" when none is shown
  QString amountText() const;
  unsigned amountColor() const;

 private:
  CashAndBankDetail detail_;
};

class CashAndBanksScreen : public QWidget {
  Q_OBJECT
 public:
  explicit CashAndBanksScreen(CashAndBanksBloc* bloc, QWidget* parent = nullptr);

  BankDataTypes selectedType() const { return selectedType_; }
  QLineEdit* searchField() const { return search_; }
  // Chooses a kind menu entry ("Cash", "Bank", "Liability", "Remove Filter").
  void chooseFilter(const QString& entry);
  // Runs a card action for the account as its menu does.
  void cardAction(const CashAndBankDetail& detail, const QString& action);
  // Opens the form of the add panel ("Bank Account", "Cash in Hand", "Liability").
  void addAccount(const QString& entry);
  // The accounts whose cards are listed, in order (none while the grid is not shown), and the grid.
  std::vector<CashAndBankDetail> cards() const;
  CardGridView* grid() const { return grid_; }
  QString shownMessage() const;  // the empty-state or error text shown, "" otherwise

  static QWidget* page(const QVariant& arguments, RouteContext& context);

 private:
  void onState(const StatePtr& state);
  void resetAndFetch();

  QPointer<CashAndBanksBloc> bloc_;
  BankDataTypes selectedType_ = BankDataTypes::all;
  QLineEdit* search_;
  QStackedLayout* area_;
  QWidget* loading_;
  QWidget* empty_;
  QLabel* error_;
  QWidget* nothing_;
  RowListModel<CashAndBankDetail>* model_;
  CardGridView* grid_;
};

}  // namespace kv::app::cashbank
