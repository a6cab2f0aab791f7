#pragma once
// What the party screens' controllers share: messages shown over their view (and announced, so
// that tests can read them), the navigator their screen lives in, and opening screens that other
// parts of the application register.
#include <functional>
#include <string>

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include "shell/navigator.h"
#include "shell/observable.h"
#include "shell/snack_bar.h"

namespace kv::app {

class PartiesController : public Controller {
  Q_OBJECT
 public:
  using Controller::Controller;

  QPointer<QWidget> view;           // messages appear over it (the root window while there is none)
  QPointer<Navigator> navigator;    // where the screen's routes are pushed

  void showMessage(const QString& text, SnackBarTypes type);

  // Pushes the route when the application has registered it (a screen of another part may not
  // exist in every build); returns whether it was pushed.
  bool openRoute(const QString& name, const QVariant& arguments = {},
                 std::function<void(const QVariant&)> onResult = {});

 signals:
  void messageShown(const QString& text, kv::app::SnackBarTypes type);
};

// The routes of the document editors and vouchers that the party screens open for a new
// document: they are registered by their own screens. The editors take a map with "partyUuid",
// the party the new document starts with. The receipt and payment forms take a map
// with "cashBankUuid" (none here), "moduleSubType" (the opening kind) and "partyUuid".
namespace partyLinks {
inline constexpr const char* addSaleInvoice = "/add-sale-invoice-screen";
inline constexpr const char* addPurchaseInvoice = "/add-purchase-invoice-screen";
inline constexpr const char* addExpense = "/add-expense-screen";
inline QVariant forParty(const std::string& partyUuid) {
  return QVariantMap{{QStringLiteral("partyUuid"), QString::fromStdString(partyUuid)}};
}
}  // namespace partyLinks

}  // namespace kv::app
