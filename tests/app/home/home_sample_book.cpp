// Makes a signed-in data folder for looking at the dashboard: a business database with a year
// of generated sales and purchase invoices, and the key-value store of a user who signed in.
//   kv_home_sample_book FOLDER     then     KV_DATA_DIR=FOLDER build/src/app/kvlumo
#include <cstdio>
#include <filesystem>

#include "builder/business_builder.h"
#include "data/session.h"
#include "db/database.h"
#include "shell/key_value_store.h"
#include "ledger/transaction_service.h"
#include "login/login_bloc.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "support/document_generator.h"

// Builds the database, signs the user in, saves the generated invoices through the transaction
// service and last writes the sign-in keys. Returns 2 on wrong usage, 1 when some document was not
// saved and 0 when all were.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path folder = fs::absolute(argv[1]);
  fs::create_directories(folder / "databases");
  kv::platform::setApplicationDataFolder(folder);
  // Has to come before the first databasePath call, which the builder below uses to place the new
  // database.
  kv::db::setDatabaseFolder(folder / "databases");

  const std::string mobile = "9876543210";
  kv::server::BusinessDatabaseBuilder builder;
  kv::server::NewBusiness business;
  business.name = "Asha Traders";
  business.gstin = "27ABCDE1234F1Z0";
  business.address1 = "12 MG Road";
  business.city = "Pune";
  business.pincode = "411001";
  const auto built = builder.create(kv::db::databasePath(), {mobile, "Asha Rao", "asha@example.in", {}}, business);
  kv::data::setUserDetail(mobile);

  kv::test::DocumentGenerator generator(11);
  generator.prepare(6, 8, 2);
  const kv::ledger::TransactionService service;
  const std::int64_t now = kv::platform::nowMillis();
  const std::int64_t day = 24LL * 3600 * 1000;
  constexpr int kDocuments = 36;
  int saved = 0;
  for (int i = 0; i < kDocuments; ++i) {
    // Spreads the documents nine days apart, going back in time: i = 0 is yesterday and i = 35 is
    // 316 days ago, so all stay within a year before now.
    const std::int64_t date = now - (i * 9 + 1) * day;
    // Every third document is a purchase, which makes 12 purchases and 24 sales of the 36.
    const auto type = i % 3 == 2 ? kv::data::TxnType::purchaseInvoice : kv::data::TxnType::saleInvoice;
    const auto result = service.addTransaction(*kv::test::buildDocument(generator.next(type, date)));
    // A refused document is reported and skipped, so the rest of the book is still made; the count
    // decides the exit code.
    if (result.isSuccess) {
      ++saved;
    } else {
      std::fprintf(stderr, "document %d not saved: %s\n", i + 1, result.message.c_str());
    }
  }

  kv::app::SettingsKeyValueStore store(QString::fromStdString((folder / "kvlumo.ini").string()));
  store.setString(kv::app::login::keys::phoneNumber, mobile);
  store.setString(kv::app::login::keys::userUUID, built.userUuid);
  store.setString(kv::app::login::keys::dbVersion, kv::app::login::kCurrentDbVersion);
  store.setString(kv::app::login::keys::setupFlag, "1");
  // Closes the databases once all writes are done; the line printed afterwards needs only the
  // path.
  kv::db::DatabaseModel::closeAll();
  std::printf("%d of %d documents saved in %s\n", saved, kDocuments, kv::db::databasePath().c_str());
  return saved == kDocuments ? 0 : 1;
}
