#pragma once
// The party details ("/party-details-screen"): one party's header and the documents that name
// it, with a search over their numbers and a filter by kind, and the sheet that starts a new
// document, receipt or payment for the party.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QVariantMap>

#include "data/party_services.h"
#include "shell/database_worker.h"
#include "widgets/fetched_rows_model.h"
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
  // The documents the list shows: the key of each, in order, and the first page of them read
  // (kFirstPage); the others are read as they come into view (readDocuments). None before the
  // first read.
  Rx<std::shared_ptr<const data::PartyDocuments>> transactions;
  static constexpr std::size_t kFirstPage = FetchedRowsModel<data::PartyDocument>::kPage;
  // The party's balance as on now, as the parties' listing shows it; none until read.
  Rx<std::optional<double>> balance;

  // Takes the route's arguments ({"partyName", "primaryType", "phoneNumber", "imageUrl", "uuid",
  // "is_active"}), then reads the party's documents.
  void onInit(const QVariantMap& arguments);
  // A non-empty text narrows the documents of the last read kinds to those whose number contains
  // it (a shorter text widens them again); an empty text reads all the party's documents again.
  void filterData(const QString& text);
  // The documents of the ticked kinds (all kinds when none is ticked) whose number contains the
  // search text.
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

  // Reads `count` of the shown documents from `offset` on the database worker and hands them to
  // `done` (not when the read failed, nor when `context` has gone).
  static void readDocuments(QObject* context, std::shared_ptr<const data::PartyDocuments> documents,
                            std::size_t offset, std::size_t count,
                            std::function<void(std::vector<data::PartyDocument>)> done);

 private:
  void read(std::vector<std::string> moduleCodes);
  void readBalance();
  LatestRequest balanceRequest_;
  LatestRequest request_;
  std::vector<std::string> lastCodes_;  // the kinds of the last read (all when empty)
};

// The title of a document kind, empty for a code of no kind.
QString transactionTitle(const std::optional<std::string>& moduleCode);

}  // namespace kv::app
