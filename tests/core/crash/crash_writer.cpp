// Saves documents into a business database without end, until it is killed. Used by the crash
// test: kv_crash_writer <database folder> <mobile> <seed>. Prints "ready" once the first
// document is saved, then one line per saved document.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "data/session.h"
#include "db/database.h"
#include "ledger/transaction_service.h"
#include "platform/cloud_store.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "support/document_generator.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: kv_crash_writer <database folder> <mobile> <seed>\n");
    return 2;
  }
  kv::platform::keepFreedHeapTop();
  const std::string folder = argv[1];
  kv::platform::setLogSink(kv::platform::quietLogSink());  // the statements of each save stay quiet
  kv::db::setDatabaseFolder(folder);
  // The cloud copy of each document goes to files beside the database, as the local stand-in
  // keeps them; a kill between that write and the local batch leaves the document absent.
  kv::data::setCloudStoreFactory([folder](const kv::data::CloudOptions&) {
    return std::make_shared<kv::platform::LocalCloudDocumentStore>(folder + "/cloud");
  });
  kv::data::setUserDetail(argv[2]);

  kv::test::DocumentGenerator generator(static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)));
  generator.prepare(2, 3, 1);
  const kv::data::TxnType kinds[] = {kv::data::TxnType::saleInvoice, kv::data::TxnType::purchaseInvoice,
                                     kv::data::TxnType::saleCreditNote, kv::data::TxnType::expense,
                                     kv::data::TxnType::saleOrder};
  kv::ledger::TransactionService service;
  for (long i = 0;; ++i) {
    auto spec = generator.next(kinds[i % std::size(kinds)]);
    auto saved = service.addTransaction(*kv::test::buildDocument(spec));
    if (!saved.isSuccess) {
      std::fprintf(stderr, "save failed: %s\n", saved.message.c_str());
      return 1;
    }
    std::printf(i == 0 ? "ready\n" : "saved %ld\n", i);
    std::fflush(stdout);
  }
}
