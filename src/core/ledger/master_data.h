#pragma once
// What the document engine asks of the master-data services: a party or an item named on a
// document and made in the same batch, the statements of a document's attachments, and the
// pickers a document editor opens with. Each call hands over to the service that owns it.
#include <set>
#include <string>
#include <vector>

#include "data/statements.h"
#include "data/transaction_detail.h"
#include "db/value.h"

namespace kv::ledger::master {

struct MadeParty {
  std::string uuid;
  std::vector<data::SqlStatement> sql;
  std::string ledgerUuid;
  std::string masterCode;
};
// The party typed on a document header (its map form), made with its ledger.
MadeParty partyFromHeader(const Json& headerMap);

struct MadeItem {
  std::string uuid;
  std::vector<data::SqlStatement> sql;
};
// The item typed on a document line (its map form). `issuedCodes` collects the codes handed out
// for one document, so items made together get distinct codes.
MadeItem itemFromLine(const Json& lineMap, const std::string& moduleCode, std::set<std::string>& issuedCodes);

// The statements that replace the owner's attachments by the given ones.
std::vector<data::SqlStatement> attachmentStatements(const std::string& ownerUuid,
                                                     const std::vector<data::CommonDocumentDetail>& documents);

// The "cash_bank_accounts" list of the money account picker of the selected business.
Json cashBankAccounts();

}  // namespace kv::ledger::master
