#pragma once
// The routes of the cash and bank screens and their application-wide state holders.
namespace kv::app {
class AppScope;
class RouteTable;
}

namespace kv::app::cashbank {

// Adds the accounts screen, the account forms, the payment and receipt forms and list, the bill
// selection screen and the contra screens to the route table.
void registerCashBankRoutes(RouteTable& table);
// Provides CashAndBanksBloc, PaymentFormBloc and ReceiptFormBloc (each payments or receipts list
// makes its own PaymentReceiptBloc).
void provideCashBankStateHolders(AppScope& scope);

}  // namespace kv::app::cashbank
