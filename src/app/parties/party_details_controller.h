#pragma once
// The party details ("/party-details-screen"): one party's header and the documents that name
// it, with a search over their numbers and a filter by kind, and the sheet that starts a new
// document, receipt or payment for the party.
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QVariantMap>

#include "shell/database_worker.h"
#include "db/records.h"
#include "parties/add_party_controller.h"
#include "parties/parties_support.h"

namespace kv::app {

class PartyDetailsController : public PartiesController {
  Q_OBJECT
 public:
  explicit PartyDetailsController(QObject* parent = nullptr);

  QString searchText;
  QString partyName;
  bool active = true;
  Rx<QString> primaryType;
  Rx<QString> partyUuid;
  Rx<QString> imagePath;
  Rx<QString> phone;
  Rx<bool> saleInvoice{false};
  Rx<bool> paymentIn{false};
  Rx<bool> purchaseInvoice{false};
  Rx<bool> payment{false};
  Rx<bool> expenses{false};
  Rx<PartyRxList<db::Txn_common_journal>> transactions;
  // The party's balance as on now, as the parties' listing shows it; none until read.
  Rx<std::optional<double>> balance;

  // Takes the route's arguments ({"partyName", "primaryType", "phoneNumber", "imageUrl", "uuid",
  // "is_active"}), then reads the party's documents.
  void onInit(const QVariantMap& arguments);
  // A non-empty text narrows the rows of the last read to those whose number contains it, so
  // that a shorter text widens them again; an empty text reads all the party's rows again.
  void filterData(const QString& text);
  // The rows of the ticked kinds (all kinds when none is ticked).
  void filterDataFromFilterButton();
  // The module codes of the ticked kinds, in the filter's order.
  std::vector<std::string> tickedModuleCodes() const;

  // The new-transaction sheet's tiles; each returns whether its screen was opened.
  bool openSaleInvoice();
  bool openPaymentIn();
  bool openPurchaseInvoice();
  bool openPayment();
  bool openExpense();
  // Opens the "tel:" link of the party's phone.
  void call();

  // The party's documents that are not deleted, of the given kinds (all when empty), newest day
  // first and by number within a day, the highest first. Runs a query: call it on the database
  // worker.
  static std::vector<db::Txn_common_journal> partyTransactions(const std::string& partyUuid,
                                                               const std::vector<std::string>& moduleCodes);

 private:
  void read(std::vector<std::string> moduleCodes);
  void readBalance();
  LatestRequest balanceRequest_;
  PartyRxList<db::Txn_common_journal> matching(const QString& text) const;
  LatestRequest request_;
  std::vector<db::Txn_common_journal> lastRead_;  // the rows of the last read, before the search
};

// The title of a document kind, empty for a code of no kind.
QString transactionTitle(const std::optional<std::string>& moduleCode);

}  // namespace kv::app
