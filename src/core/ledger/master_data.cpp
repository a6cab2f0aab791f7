#include "ledger/master_data.h"

#include "data/errors.h"

// The master-data services are built beside the engine; until one of them is in the tree its
// calls below say so instead of doing half of its work.
#if __has_include("data/party_dao.h")
#include "data/party_dao.h"
#define KV_HAS_PARTY_DAO 1
#endif
#if __has_include("data/documents_dao.h")
#include "data/documents_dao.h"
#define KV_HAS_DOCUMENTS_DAO 1
#endif
#if __has_include("data/party_services.h")
#include "data/party_services.h"
#define KV_HAS_PARTY_SERVICES 1
#endif
#if __has_include("ledger/account_service.h")
#include "ledger/account_service.h"
#define KV_HAS_ACCOUNT_SERVICE 1
#endif
#if __has_include("data/inventory_dao.h")
#include "data/inventory_dao.h"
#define KV_HAS_INVENTORY_DAO 1
#endif

namespace kv::ledger::master {
namespace {
[[noreturn]] void unavailable(const char* what) {
  throw data::DataException(std::string(what) + " is not available in this build");
}
}  // namespace

MadeParty partyFromHeader(const Json& headerMap) {
#ifdef KV_HAS_PARTY_DAO
  auto made = data::PartyDao::getAddPartyQuery(data::PartyDao::makePartyData(headerMap));
  return {made.uuid, std::move(made.sql), made.ledger_uuid, made.master_code};
#else
  (void)headerMap;
  unavailable("Making a party on a document");
#endif
}

MadeItem itemFromLine(const Json& lineMap, const std::string& moduleCode, int made) {
#ifdef KV_HAS_INVENTORY_DAO
  auto item = data::InventoryDao::makeItemData(lineMap, moduleCode, made);
  auto statements = data::InventoryDao::getAddItemQuery(item);
  auto entry = statements.begin();
  return {entry.key(), entry.value()};
#else
  (void)lineMap;
  (void)moduleCode;
  (void)made;
  unavailable("Making an item on a document line");
#endif
}

std::vector<data::SqlStatement> attachmentStatements(const std::string& ownerUuid,
                                                     const std::vector<data::CommonDocumentDetail>& documents) {
#ifdef KV_HAS_DOCUMENTS_DAO
  return data::DocumentsDao::getDocumentQueries(ownerUuid, documents);
#else
  (void)ownerUuid;
  if (!documents.empty()) unavailable("Attaching files to a document");
  return {};
#endif
}

Json partyPickerRows() {
#ifdef KV_HAS_PARTY_SERVICES
  auto result = data::PartyServices::getPartyDropDownData();
  if (!result.isSuccess) throw data::DataException(result.message);
  return result.data.value("parties", Json::array());
#else
  unavailable("The party picker");
#endif
}

Json cashBankAccounts() {
#ifdef KV_HAS_ACCOUNT_SERVICE
  auto result = AccountService::getAccountDropDown();
  if (!result.isSuccess) throw data::DataException(result.message);
  return result.data.value("cash_bank_accounts", Json::array());
#else
  unavailable("The account picker");
#endif
}

}  // namespace kv::ledger::master
