#include "parties/party_details_controller.h"

#include <QDesktopServices>
#include <QUrl>

#include "data/codes.h"
#include "data/party_services.h"
#include "data/session.h"
#include "platform/log.h"
#include "shell/routes.h"

namespace kv::app {

namespace {
QString textArgument(const QVariantMap& arguments, const char* key) {
  const QVariant v = arguments.value(QString::fromLatin1(key));
  return v.isNull() ? QString() : v.toString();
}

QVariantMap voucherArguments(const QString& kind, const QString& partyUuid) {
  return {{QStringLiteral("cashBankUuid"), QVariant()},
          {QStringLiteral("moduleSubType"), kind},
          {QStringLiteral("partyUuid"), partyUuid}};
}
}  // namespace

QString transactionTitle(const std::optional<std::string>& moduleCode) {
  if (!moduleCode) return {};
  try {
    return QString::fromUtf8(data::title(data::getTxnTypeFromModuleCode(*moduleCode)));
  } catch (const std::exception&) {
    return {};
  }
}

PartyDetailsController::PartyDetailsController(QObject* parent) : PartiesController(parent) {}

void PartyDetailsController::onInit(const QVariantMap& arguments) {
  partyName = textArgument(arguments, "partyName");
  active = textArgument(arguments, "is_active") == QLatin1String("1");
  primaryType.set(textArgument(arguments, "primaryType"));
  phone.set(textArgument(arguments, "phoneNumber"));
  imagePath.set(textArgument(arguments, "imageUrl"));
  partyUuid.set(textArgument(arguments, "uuid"));
  filterData(searchText);
  filterDataFromFilterButton();
}

std::vector<db::Txn_common_journal> PartyDetailsController::partyTransactions(const std::string& partyUuid,
                                                                             const std::vector<std::string>& moduleCodes) {
  std::string condition = "party_uuid = ? AND is_deleted = 0 AND business_uuid = ?";
  Json parameters = Json::array({partyUuid, data::businessScope()});
  if (!moduleCodes.empty()) {
    condition += " AND module_type IN (";
    for (size_t i = 0; i < moduleCodes.size(); ++i) {
      condition += i ? ",?" : "?";
      parameters.push_back(moduleCodes[i]);
    }
    condition += ")";
  }
  // Newest first, as the listings: by the day of the document (local time), and within a day by
  // number, the latest first; undated documents last.
  return db::Txn_common_journal()
      .select()
      .where(condition, parameters)
      .orderByDesc({"txn_date IS NOT NULL", "date(txn_date / 1000, 'unixepoch', 'localtime')", "base_txn_number",
                    "txn_number", "id"})
      .toList();
}

void PartyDetailsController::readBalance() {
  balanceRequest_.run<double>(
      this, [uuid = partyUuid().toStdString()] { return data::PartyServices::partyBalance(uuid); },
      [this](double value) { balance.set(value); },
      [](const std::string& error) { kv::platform::debugLog("Party balance not read: " + error); });
}

void PartyDetailsController::read(std::vector<std::string> moduleCodes) {
  // The list is read afresh when the user comes back to it: the balance with it.
  readBalance();
  request_.run<std::vector<db::Txn_common_journal>>(
      this, [uuid = partyUuid().toStdString(), moduleCodes] { return partyTransactions(uuid, moduleCodes); },
      [this](std::vector<db::Txn_common_journal> rows) {
        lastRead_ = std::move(rows);
        transactions.set(matching(searchText));
      },
      [](const std::string& error) { kv::platform::debugLog("Party transactions not read: " + error); });
}

void PartyDetailsController::filterData(const QString& text) {
  searchText = text;
  if (text.isEmpty()) {
    read({});
    return;
  }
  transactions.set(matching(text));
}

PartyRxList<db::Txn_common_journal> PartyDetailsController::matching(const QString& text) const {
  const std::string needle = text.toStdString();
  PartyRxList<db::Txn_common_journal> kept;
  for (const auto& row : lastRead_)
    if (row.txn_number && row.txn_number->find(needle) != std::string::npos) kept.push_back(row);
  return kept;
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
