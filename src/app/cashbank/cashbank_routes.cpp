/*
 * Binds the route names of the cash and bank pages to the functions that build them, and provides
 * the state holders they share. Routes that differ only in kind go to one page function through a
 * small lambda that fixes the kind and passes on the argument and context. The holders have to be
 * provided before the pages open: CashAndBanksScreen::page looks for its bloc in the root scope
 * and makes a blank screen without it.
 */
#include "cashbank/cashbank_routes.h"

#include "shell/app_scope.h"
#include "cashbank/account_forms.h"
#include "cashbank/cash_and_banks_screen.h"
#include "cashbank/contra.h"
#include "cashbank/payment_receipt_screen.h"
#include "cashbank/voucher_form.h"
#include "shell/navigator.h"
#include "shell/route_arguments.h"
#include "shell/routes.h"

namespace kv::app::cashbank {

void registerCashBankRoutes(RouteTable& table) {
  auto name = [](const char* route) { return QString::fromLatin1(route); };
  table.add(name(routes::cashAndBanks), &CashAndBanksScreen::page);
  table.add(name(routes::bankForm), [](const QVariant& a, RouteContext& c) { return AccountForm::page(AccountKind::bank, a, c); });
  table.add(name(routes::cashForm), [](const QVariant& a, RouteContext& c) { return AccountForm::page(AccountKind::cash, a, c); });
  table.add(name(routes::liabilityForm),
            [](const QVariant& a, RouteContext& c) { return AccountForm::page(AccountKind::liability, a, c); });
  table.add(name(routes::paymentAgainstBill),
            [](const QVariant& a, RouteContext& c) { return VoucherForm::page(VoucherModule::payment, a, c); });
  table.add(name(routes::receiptForm),
            [](const QVariant& a, RouteContext& c) { return VoucherForm::page(VoucherModule::receipt, a, c); },
            /*slides=*/true);
  table.add(name(routes::addBill), &AddBill::page);
  table.add(name(routes::paymentAndReceipt), &PaymentAndReceiptScreen::page);
  table.add(name(routes::contra), &ContraScreen::page);
  table.add(name(routes::contraForm), &ContraForm::page);
  // Nothing opens these three; each opens a payment preset to its kind.
  for (const auto& [route, kind] : {std::pair{routes::paymentAdvance, "PAD"}, std::pair{routes::paymentOnAccount, "PAC"},
                                    std::pair{routes::paymentOther, "POT"}}) {
    // Captured by value below, so a handler keeps its own code after the loop has moved on.
    const QString code = QString::fromLatin1(kind);
    table.add(name(route), [code](const QVariant& a, RouteContext& c) {
      VoucherOpening opening;
      opening.kindCode = code;
      // The route's argument is read at each opening and taken as the account's uuid.
      opening.cashBankUuid = textArgument(a);
      // pageFor returns a page maker for this opening, which is run at once.
      return VoucherForm::pageFor(VoucherModule::payment, opening)(a, c);
    });
  }
}

void provideCashBankStateHolders(AppScope& scope) {
  scope.provide<CashAndBanksBloc>();
  scope.provide<PaymentFormBloc>();
  scope.provide<ReceiptFormBloc>();
}

}  // namespace kv::app::cashbank
