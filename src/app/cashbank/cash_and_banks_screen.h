#pragma once
// The accounts screen "Cash and Banks": a grid of account cards with their balances, a search
// by name, a kind menu, the add panel, and per card edit, payment, receipt, contra and the
// active/inactive switch.
#include <QPointer>
#include <QString>
#include <QWidget>

#include "cashbank/cash_and_banks_bloc.h"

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

// CustomCardCashAndBanks: one account's card; `onAction` gets the chosen menu entry's value
// ("Edit", "Payment", "Receipt", "Contra" or "Active").
class CustomCardCashAndBanks : public QWidget {
  Q_OBJECT
 public:
  CustomCardCashAndBanks(CashAndBankDetail detail, std::function<void(const QString&)> onAction,
                         QWidget* parent = nullptr);
  const CashAndBankDetail& detail() const { return detail_; }
  // The menu entries offered now, in order.
  std::vector<QString> menuLabels() const;
  QString numberLine() const;  // "" when none is shown
  QString amountText() const;
  unsigned amountColor() const;

 private:
  CashAndBankDetail detail_;
  std::function<void(const QString&)> onAction_;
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
  std::vector<CustomCardCashAndBanks*> cards() const;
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
  QWidget* grid_ = nullptr;
};

}  // namespace kv::app::cashbank
