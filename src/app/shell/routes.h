/*
 * Gives screens fixed path strings to be opened by, so that code naming a route and code
 * registering it can share one spelling, and a mistyped constant fails to compile where a mistyped
 * literal would not. The constants hold no state and need no set-up: they are compile-time
 * pointers to literals that live as long as the program, so a pointer may be kept without copying
 * the text. Two of them compared with == compare addresses; compare the text when one side comes
 * from elsewhere. The paths are distinct, start with a slash and end without one.
 */
#pragma once
// The names of the application's routes. Each route is added to the route table by the code of
// its screen (registerRoutes below grows as screens are built).
namespace kv::app::routes {

inline constexpr const char* homeScreen = "/home-screen";
inline constexpr const char* login = "/login";
inline constexpr const char* otpScreen = "/otp-screen";
inline constexpr const char* bankForm = "/cash-and-banks/bank-form";
inline constexpr const char* cashForm = "/cash-and-banks/cash-form";
inline constexpr const char* liabilityForm = "/cash-and-banks/liability-form";
inline constexpr const char* paymentAgainstBill = "/cash-and-banks/payment/against-bill";
inline constexpr const char* receiptForm = "/cash-and-banks/receipt-form";
inline constexpr const char* addBill = "/cash-and-banks/payment/add-bill";
// Also the leading part of longer paths, such as "/cash-and-banks/contra/contra-form", so a route
// has to be matched on its whole text: a "starts with" test for this one would take those too.
inline constexpr const char* cashAndBanks = "/cash-and-banks";
// The constant's name and its path differ here: the path says only "payment", and the receipt
// form's path stands beside it, not beneath it.
inline constexpr const char* paymentAndReceipt = "/cash-and-banks/payment";
inline constexpr const char* paymentOnAccount = "/cash-and-banks/payment/on-account";
inline constexpr const char* paymentAdvance = "/cash-and-banks/payment/advance";
inline constexpr const char* paymentOther = "/cash-and-banks/payment/other";
inline constexpr const char* contra = "/cash-and-banks/contra";
inline constexpr const char* contraForm = "/cash-and-banks/contra/contra-form";
// The slash alone does not promise a parent: no constant here has the path "/common-journal", so
// cutting off the last part need not give a route.
inline constexpr const char* commonJournalMoreSettings = "/common-journal/more-settings";
inline constexpr const char* inventoryScreen = "/inventory-screen";
inline constexpr const char* partyScreen = "/party-screen";
inline constexpr const char* reports = "/reports";
inline constexpr const char* purchaseRegister = "/reports/purchase-register";
inline constexpr const char* createBusinessScreen = "/create-business-screen";
inline constexpr const char* addBankDetails = "/add-bank-details";
inline constexpr const char* inventorySettings = "/inventory-settings";
inline constexpr const char* chartOfAccounts = "/chart-of-accounts";
inline constexpr const char* coaSettings = "/coa-settings";
inline constexpr const char* addAccount = "/add-account";
inline constexpr const char* addGroup = "/add-group";
inline constexpr const char* addInventoryScreenNew = "/add-inventory-screen-new";
inline constexpr const char* productDetailsScreen = "/product-details-screen";
inline constexpr const char* backupRestore = "/backup-restore";
inline constexpr const char* partyTransactionDetailScreen = "/party-transaction-detail-screen";
inline constexpr const char* addPartyScreen = "/add-party-screen";
inline constexpr const char* partyDetailsScreen = "/party-details-screen";
inline constexpr const char* itemsScreen = "/items-screen";
// A whole path and also the start of "/journal/journal-form".
inline constexpr const char* journal = "/journal";
inline constexpr const char* journalForm = "/journal/journal-form";
inline constexpr const char* partySettings = "/party-settings";
inline constexpr const char* financialSettings = "/financial-settings";
inline constexpr const char* dashboard = "/dashboard";
inline constexpr const char* companySettings = "/company-settings";
// Stands under "/settings", unlike "/party-settings" or "/company-settings", which are single-part
// paths.
inline constexpr const char* seriesSettings = "/settings/series-settings";
inline constexpr const char* commonAddItem = "/common-add-item";
inline constexpr const char* addSalesQuotationsScreen = "/add-sales-quotations-screen";
inline constexpr const char* addSaleOrderScreen = "/add-sale-order-screen";
inline constexpr const char* addSalesDeliveryChallanScreen = "/add-sales-delivery-challan-screen";
inline constexpr const char* addSalesCreditDebitNote = "/add-sales-credit-debit-note";
inline constexpr const char* addPurchaseCreditDebitNote = "/add-purchase-credit-debit-note";
inline constexpr const char* transactionListingScreen = "/transaction-listing-screen";
inline constexpr const char* importPartyScreen = "/import-party-screen";
inline constexpr const char* importPartyResultScreen = "/import-party-result-screen";
// Start-up found the book damaged: how to go on.
inline constexpr const char* databaseRecovery = "/database-recovery";

}  // namespace kv::app::routes
