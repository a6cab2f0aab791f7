#pragma once
// The form for one bank account of the business ("/add-bank-details"): bank and display name,
// provider, holder, account type, the account number entered twice, IFSC code, branch, UPI id,
// ledger code and the opening balance with its date. The form collects the values in its
// controller and stores nothing; "Add" hands them back to whoever opened it.
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include "shell/observable.h"

namespace kv::app {

class RouteTable;

class AddBankDetailsController : public Controller {
  Q_OBJECT
 public:
  using Controller::Controller;

  Rx<QString> bankName;
  Rx<QString> accountHolder;
  Rx<QString> accountNumber;
  Rx<QString> reAccountNumber;
  Rx<QString> ifscCode;
  Rx<QString> branch;
  Rx<QString> upiId;
  Rx<QString> ledgerCode;
  Rx<QString> openingBalance;
  Rx<QString> openingBalanceDate;  // in "dd/MM/yyyy", empty while none is chosen
  Rx<QString> bankProvider;
  Rx<QString> accountType;

  // The values typed, keyed by the names above.
  QVariantMap values() const;
};

// The drop-down items of "Bank Provider*" and "Account Type*".
QStringList bankDetailChoices();

class AddBankDetailsScreen : public QWidget {
  Q_OBJECT
 public:
  explicit AddBankDetailsScreen(AddBankDetailsController* controller, QWidget* parent = nullptr);

 private:
  AddBankDetailsController* controller_;
};

// Adds "/add-bank-details".
void registerBankDetailsRoutes(RouteTable& table);

}  // namespace kv::app
