#include "ledger/master_data.h"

#include "data/documents_dao.h"
#include "data/errors.h"
#include "data/inventory_dao.h"
#include "data/party_dao.h"
#include "ledger/account_service.h"

namespace kv::ledger::master {

MadeParty partyFromHeader(const Json& headerMap) {
  // Its address is stored whenever it holds anything (the state of its GSTIN).
  auto made = data::PartyDao::getAddPartyQuery(data::PartyDao::makePartyData(headerMap), true);
  return {made.uuid, std::move(made.sql), made.ledger_uuid, made.master_code};
}

MadeItem itemFromLine(const Json& lineMap, const std::string& moduleCode, std::set<std::string>& issuedCodes) {
  auto made = data::InventoryDao::getAddItemQuery(data::InventoryDao::makeItemData(lineMap, moduleCode, &issuedCodes));
  return {made.uuid, std::move(made.sql)};
}

std::vector<data::SqlStatement> attachmentStatements(const std::string& ownerUuid,
                                                     const std::vector<data::CommonDocumentDetail>& documents) {
  return data::DocumentsDao::getDocumentQueries(ownerUuid, documents);
}

namespace {
// Passes a failed lookup on as it came: the engine's text stays the engine's.
void raise(const data::Result<>& result) {
  if (result.internal) throw std::runtime_error(result.message);
  throw data::DataException(result.message);
}
}  // namespace

Json cashBankAccounts() {
  auto result = AccountService::getAccountDropDown();
  if (!result.isSuccess) raise(result);
  auto it = result.data.find("cash_bank_accounts");
  return it == result.data.end() ? Json::array() : std::move(*it);
}

}  // namespace kv::ledger::master
