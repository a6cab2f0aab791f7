/*
 * Takes a party's header from the route's arguments and reads its balance and its documents on the
 * database worker. Opening the page, searching and applying the kind filter all go through read(),
 * which asks for both together; the answers land in `balance` and `transactions`, the observable
 * fields the page listens to. The documents arrive as the keys of all that match plus a first page
 * of rows, and readDocuments fetches later stretches by those keys. The methods behind the
 * new-transaction tiles only open other routes with this party filled in.
 */
#include "parties/party_details_controller.h"

#include <algorithm>

#include <QDesktopServices>
#include <QUrl>

#include "data/codes.h"
#include "data/party_services.h"
#include "data/session.h"
#include "platform/log.h"
#include "shell/routes.h"

namespace kv::app {

namespace {
// A missing key and a null value both give a null string; any other value is turned to text, so a
// number 1 and the text "1" read the same.
QString textArgument(const QVariantMap& arguments, const char* key) {
  const QVariant v = arguments.value(QString::fromLatin1(key));
  return v.isNull() ? QString() : v.toString();
}

// "cashBankUuid" is passed as a key without a value: the receiving form finds it present but with
// nothing chosen.
QVariantMap voucherArguments(const QString& kind, const QString& partyUuid) {
  return {{QStringLiteral("cashBankUuid"), QVariant()},
          {QStringLiteral("moduleSubType"), kind},
          {QStringLiteral("partyUuid"), partyUuid}};
}
}  // namespace

QString transactionTitle(const std::optional<std::string>& moduleCode) {
  if (!moduleCode) return {};
  // The lookup throws for a code of no kind. Catching it here turns that into an empty title, so
  // one odd row cannot break the drawing of the list.
  try {
    return QString::fromUtf8(data::title(data::getTxnTypeFromModuleCode(*moduleCode)));
  } catch (const std::exception&) {
    return {};
  }
}

PartyDetailsController::PartyDetailsController(QObject* parent) : PartiesController(parent) {}

void PartyDetailsController::onInit(const QVariantMap& arguments) {
  partyName = textArgument(arguments, "partyName");
  // Only 1, as number or text, makes the party active. A missing argument gives false here,
  // whatever the field's own default is.
  active = textArgument(arguments, "is_active") == QLatin1String("1");
  primaryType.set(textArgument(arguments, "primaryType"));
  phone.set(textArgument(arguments, "phoneNumber"));
  imagePath.set(textArgument(arguments, "imageUrl"));
  // The uuid must be set before read(), which copies it into both database jobs.
  partyUuid.set(textArgument(arguments, "uuid"));
  // The search with the text and the kind filter with the ticks it opens with (none, at first):
  // the list shows what the later of the two reads, so only that one is read.
  read(tickedModuleCodes());
}

void PartyDetailsController::readDocuments(QObject* context, std::shared_ptr<const data::PartyDocuments> documents,
                                           std::size_t offset, std::size_t count,
                                           std::function<void(std::vector<data::PartyDocument>)> done) {
  // Without documents, or from an offset at or past the last key, nothing is read and `done` is
  // not called. The check also keeps the subtraction below from wrapping around.
  if (!documents || offset >= documents->keys.size()) return;
  const auto from = documents->keys.begin() + static_cast<std::ptrdiff_t>(offset);
  // The stretch is cut at the last key: with 45 keys, an offset of 40 and a count of 20 it holds
  // min(20, 5) = 5 keys, those at 40 to 44.
  std::vector<std::int64_t> keys(from, from + static_cast<std::ptrdiff_t>(std::min(count, documents->keys.size() - offset)));
  DatabaseWorker::instance().run<std::vector<data::PartyDocument>>(
      context,
      [keys = std::move(keys), ledger = documents->ledgerUuid, debitNature = documents->debitNature] {
        return data::PartyServices::partyDocumentsByKeys(keys, ledger, debitNature);
      },
      std::move(done),
      [](const std::string& error) { kv::platform::debugLog("Party transactions not read: " + error); });
}

void PartyDetailsController::readBalance() {
  // The uuid is copied as the job is made, on the calling thread, so the worker does not touch the
  // observable field. A failed read is only logged and leaves the balance shown before.
  balanceRequest_.run<double>(
      this, [uuid = partyUuid().toStdString()] { return data::PartyServices::partyBalance(uuid); },
      [this](double value) { balance.set(value); },
      [](const std::string& error) { kv::platform::debugLog("Party balance not read: " + error); });
}

void PartyDetailsController::read(std::vector<std::string> moduleCodes) {
  // The list is read afresh when the user comes back to it: the balance with it.
  readBalance();
  // Kept before the codes are moved into the filter on the next line, for a later search to reuse.
  lastCodes_ = moduleCodes;
  data::PartyDocumentFilter filter{std::move(moduleCodes), searchText.toStdString()};
  request_.run<std::shared_ptr<const data::PartyDocuments>>(
      this,
      [uuid = partyUuid().toStdString(), filter = std::move(filter)] {
        return std::make_shared<const data::PartyDocuments>(
            data::PartyServices::partyDocuments(uuid, filter, kFirstPage));
      },
      [this](std::shared_ptr<const data::PartyDocuments> documents) { transactions.set(std::move(documents)); },
      [](const std::string& error) { kv::platform::debugLog("Party transactions not read: " + error); });
}

void PartyDetailsController::filterData(const QString& text) {
  searchText = text;
  // The whole list is searched in the book, not only the part read so far.
  read(text.isEmpty() ? std::vector<std::string>{} : lastCodes_);
}

std::vector<std::string> PartyDetailsController::tickedModuleCodes() const {
  std::vector<std::string> codes;
  if (saleInvoice()) codes.push_back("INV");
  if (paymentIn()) codes.push_back("RCP");
  if (purchaseInvoice()) codes.push_back("PBL");
  if (payment()) codes.push_back("PMT");
  if (expenses()) codes.push_back("EXP");
  return codes;
}

// The ticks take effect here, and the search text stays in force: the two narrow the list
// together.
void PartyDetailsController::filterDataFromFilterButton() { read(tickedModuleCodes()); }

// The new documents start with this party chosen.
bool PartyDetailsController::openSaleInvoice() {
  return openRoute(QString::fromLatin1(partyLinks::addSaleInvoice), partyLinks::forParty(partyUuid().toStdString()));
}

bool PartyDetailsController::openPurchaseInvoice() {
  return openRoute(QString::fromLatin1(partyLinks::addPurchaseInvoice), partyLinks::forParty(partyUuid().toStdString()));
}

bool PartyDetailsController::openExpense() {
  return openRoute(QString::fromLatin1(partyLinks::addExpense), partyLinks::forParty(partyUuid().toStdString()));
}

bool PartyDetailsController::openPaymentIn() {
  return openRoute(QString::fromLatin1(routes::receiptForm), voucherArguments(QStringLiteral("RAB"), partyUuid()));
}

bool PartyDetailsController::openPayment() {
  return openRoute(QString::fromLatin1(routes::paymentAgainstBill), voucherArguments(QStringLiteral("PAD"), partyUuid()));
}

void PartyDetailsController::call() { QDesktopServices::openUrl(QUrl(QStringLiteral("tel:") + phone())); }

}  // namespace kv::app
