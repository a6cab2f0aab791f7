#pragma once
// A business database made by the server's builder with its business selected, its master data
// loaded into a MetaDataBloc, and helpers that store accounts, parties and open documents
// through the services the application uses.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "data/statements.h"
#include "ledger/account_service.h"
#include "shell/database_worker.h"
#include "db/database.h"
#include "db/records.h"
#include "shell/metadata_bloc.h"
#include "support/business_session.h"
#include "app/app_quiet.h"

namespace kv::app::cashbank::test {

// Runs everything sent to the database worker and delivers the results.
// Until the application is quiet (app_quiet.h).
inline void settle() { kv::test::settleQuiet(); }

class CashBankFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    metaData.add<FetchMetaData>();
    settle();
    ASSERT_TRUE(metaData.is<FetchedMetaDataState>());
  }
  void TearDown() override {
    DatabaseWorker::instance().drain();
    db::DatabaseModel::closeAll();
  }

  // A bank (or "CASH"/"LIABILITY") account; its cash_bank_accounts row.
  db::Cash_bank_account addAccount(const std::string& type, const std::string& name, const std::string& ledgerCode,
                                   double opening = 0, const std::string& accountNumber = "");
  // A customer or vendor; its party row.
  db::Party addParty(const std::string& name, const std::string& primaryType);
  // An open document of the party (module "INV", "PBL" or "EXP") with its amount as balance due.
  db::Txn_common_journal addDocument(const db::Party& party, const std::string& module, const std::string& number,
                                     double amount, std::int64_t date = 1'711'909'800'000,
                                     std::optional<std::int64_t> dueDate = std::nullopt);
  // A posting on a ledger (of a journal row made for it).
  void addPosting(const std::string& ledgerUuid, double debit, double credit, bool documentDeleted = false);

  kv::test::BusinessSession db_;
  MetaDataBloc metaData;
};

}  // namespace kv::app::cashbank::test
