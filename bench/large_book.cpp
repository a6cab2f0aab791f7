#include "large_book.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include "builder/business_builder.h"
#include "data/session.h"
#include "data/statements.h"
#include "db/database.h"
#include "db/records.h"
#include "ledger/account_service.h"
#include "ledger/numbering.h"
#include "ledger/receipt_payment.h"
#include "ledger/transaction_service.h"
#include "platform/clock.h"
#include "platform/cloud_store.h"
#include "platform/log.h"
#include "support/document_generator.h"

namespace kv::bench {
namespace fs = std::filesystem;
using data::TxnType;

namespace {

fs::path cacheFolder() {
  if (const char* env = std::getenv("KV_BENCH_CACHE"); env && *env) return env;
  return fs::temp_directory_path() / "kv-bench-cache";
}

constexpr const char* kMobile = "9876543210";

class NullCloudStore : public platform::CloudDocumentStore {
 public:
  void signInAnonymously() override { signedIn_ = true; }
  bool isSignedIn() const override { return signedIn_; }
  void setDocument(const platform::DocumentPath&, const Json&) override {}
  std::uint64_t listen(const platform::DocumentPath&, platform::CollectionListener) override { return 1; }
  void cancel(std::uint64_t) override {}

 private:
  bool signedIn_ = false;
};

void signIn() { signInOffline(kMobile); }

// Holds a cached book's lock file: two programs started at once (a benchmark and the application
// session) build or take a book one after the other, never both into the same file.
class CacheLock {
 public:
  explicit CacheLock(const fs::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + file.string());
  }
  ~CacheLock() { ::close(fd_); }
  CacheLock(const CacheLock&) = delete;
  CacheLock& operator=(const CacheLock&) = delete;

 private:
  int fd_;
};

void require(const data::Result<>& r, const char* what) {
  if (!r.isSuccess) throw std::runtime_error(std::string(what) + ": " + r.message);
}

// Fills the selected business of the open database with `documents` documents.
void fillBook(int documents, std::uint32_t seed, std::int64_t year1, BookShape shape) {
  const std::int64_t year3end = year1 + 3LL * 365 * 86'400'000;
  kv::test::DocumentGenerator generator(seed);
  const int parties = std::clamp(documents / 100, 4, 150);
  generator.prepare(parties, std::clamp(documents / 150, 6, 200), std::clamp(documents / 1000, 2, 60));

  // A second cash account for contra entries.
  require(ledger::AccountService::addCashBankLiability(Json{{"name", "Petty Cash"},
                                                             {"ledger_code", "1150"},
                                                             {"type", "CASH"},
                                                             {"opening_balance", 5000.0},
                                                             {"date", year1}}),
          "petty cash");
  const auto cash = ledger::CashBankDao::getAllEntries();
  const auto ledgerOf = [](const std::string& name) {
    return *db::Chart_of_account().select().name().equals(name).toSingle()->uuid;
  };
  const std::string capital = ledgerOf("Capital");

  const TxnType kinds[] = {TxnType::purchaseInvoice,   TxnType::saleInvoice,    TxnType::saleInvoice,
                           TxnType::saleInvoice,       TxnType::purchaseInvoice, TxnType::expense,
                           TxnType::saleCreditNote,    TxnType::saleDebitNote,  TxnType::purchaseCreditNote,
                           TxnType::purchaseDebitNote, TxnType::saleDelivery,   TxnType::saleOrder,
                           TxnType::saleQuotation,     TxnType::purchaseOrder};
  std::mt19937 rng(seed);
  auto dateIn = [&](std::int64_t from, std::int64_t to) {
    return std::uniform_int_distribution<std::int64_t>(from, to - 1)(rng);
  };
  // Dates rise through the book, as a business's books do, with some spread.
  for (int i = 0; i < documents; ++i) {
    const std::int64_t centre = year1 + (year3end - year1) * i / std::max(1, documents);
    const std::int64_t date = std::clamp(centre + dateIn(-10LL * 86'400'000, 10LL * 86'400'000), year1, year3end - 1);
    if (i % 50 == 17 && cash.size() >= 2) {
      ledger::ContraDetail contra;
      const auto number = ledger::SeriesSettingService().generateTxnNumber("CTR");
      contra.txnNumber = number.number;
      contra.baseTxnNumber = number.base_number + 1;
      contra.txnDate = date;
      contra.amount = std::round(std::uniform_real_distribution<double>(10, 5000)(rng) * 100) / 100;
      contra.paymentAccountUuid = *cash[0].uuid;
      contra.receiptAccountUuid = *cash[1].uuid;
      contra.credit = {contra.amount, *cash[0].ledger_uuid, std::nullopt};
      contra.debit = {contra.amount, *cash[1].ledger_uuid, std::nullopt};
      require(ledger::ReceiptPaymentService().addContra(contra), "contra");
      continue;
    }
    if (i % 50 == 33) {
      ledger::ManualJournal journal;
      const auto number = ledger::SeriesSettingService().generateTxnNumber("MJL");
      journal.txnNumber = number.number;
      journal.baseTxnNumber = number.base_number + 1;
      journal.txnDate = date;
      journal.narration = "Capital introduced";
      journal.amount = std::round(std::uniform_real_distribution<double>(100, 50000)(rng) * 100) / 100;
      journal.debits = {{journal.amount, *cash[0].ledger_uuid, std::string("Cash brought in")}};
      journal.credits = {{journal.amount, capital, std::string("Owner's capital")}};
      require(ledger::TransactionService().addManualJournal(journal), "journal");
      continue;
    }
    const TxnType kind = kinds[i % std::size(kinds)];
    auto spec = generator.next(kind, date);
    // The busy shape: the first customer takes about a fifth of the sales side's documents.
    if (shape == BookShape::busy && data::isSaleType(kind) && std::bernoulli_distribution(0.215)(rng))
      spec.partyUuid = generator.customers().front();
    // Up to 30 lines: more of the generated lines with other quantities.
    const int wanted = std::uniform_int_distribution<int>(1, 30)(rng);
    const auto base = spec.lines;
    while (static_cast<int>(spec.lines.size()) < wanted) {
      auto line = base[spec.lines.size() % base.size()];
      line.qty = static_cast<double>(1 + spec.lines.size() % 7);
      spec.lines.push_back(line);
    }
    if (static_cast<int>(spec.lines.size()) > wanted) spec.lines.resize(static_cast<size_t>(wanted));
    // ... and the first product is on the first line of about one document in seven.
    if (shape == BookShape::busy && kind != TxnType::expense && std::bernoulli_distribution(0.15)(rng)) {
      spec.lines.front().inventoryUuid = generator.products().front();
      spec.lines.front().itemName = "Product";
    }
    // A flat discount made for the generated lines can pass a document cut to fewer lines: the
    // engine refuses a document of a negative amount, as the editor does.
    if (kv::test::buildDocument(spec)->txnCommonJournal.txn_amount.value_or(0.0) < 0) spec.discount = 0;
    if (!spec.paid.empty()) {
      // The amount paid at once must still fit the document after the lines changed.
      const double total = kv::test::buildDocument(spec)->txnCommonJournal.txn_amount.value_or(0.0);
      for (auto& p : spec.paid) p.amount = std::min(p.amount, std::floor(total * 100 / spec.paid.size()) / 100);
    }
    require(ledger::TransactionService().addTransaction(*kv::test::buildDocument(spec)), "document");
    if ((i + 1) % 5000 == 0) std::cerr << "  " << (i + 1) << " documents\n";
  }
}

}  // namespace

server::BuiltBusiness writeSampleBusiness(const fs::path& file) {
  server::NewBusiness business;
  business.name = "Asha Traders";
  business.gstin = "27ABCDE1234F1Z0";
  business.address1 = "12 MG Road";
  business.city = "Pune";
  business.pincode = "411001";
  business.financialYearStart = midnight(2025, 4, 1);
  return server::BusinessDatabaseBuilder().create(file, {kMobile, "Asha Rao", {}, {}}, business);
}

namespace {

// What decides whether a file has the engine's current layout: its schema's version (indexes and
// triggers added at open change it) and the running totals' version. Empty when it cannot be read.
std::string layoutOf(const fs::path& file) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT (SELECT schema_version FROM pragma_schema_version) || '/' || "
                               "COALESCE((SELECT MAX(version) FROM kv_totals_info), '')", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

}  // namespace

void emptyLog(const fs::path& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 10000);
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
}

void flushToDisk(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fdatasync(fd);
    ::close(fd);
  }
}

void dropFromCache(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

fs::path newTempFolder() {
  std::string tmpl = (fs::temp_directory_path() / "kv-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder");
  return tmpl;
}

void signInOffline(const std::string& mobile) {
  data::setCloudStoreFactory([](const data::CloudOptions&) { return std::make_shared<NullCloudStore>(); });
  data::setUserDetail(mobile);
}

int bookSize(int fallback) {
  if (const char* env = std::getenv("KV_BENCH_DOCUMENTS"); env && *env) return std::max(10, std::atoi(env));
  return fallback;
}

std::int64_t midnight(int year, int month, int day) { return platform::fromLocalDateTime({year, month, day}); }

CachedBook cachedLargeBook(int documents, std::uint32_t seed, BookShape shape) {
  static platform::LogSink quiet = platform::setLogSink(platform::quietLogSink());
  (void)quiet;
  const std::int64_t year1 = midnight(2024, 4, 1);
  const fs::path cached = cacheFolder() / ("book-" + std::to_string(documents) + "-" + std::to_string(seed) +
                                        (shape == BookShape::busy ? "-busy" : ""));
  const fs::path cachedFile = cached / db::kDatabaseFileName;
  const fs::path meta = cached / "business.txt";

  std::string userUuid, businessUuid;
  fs::create_directories(cacheFolder());
  const CacheLock lock(cacheFolder() / (cached.filename().string() + ".lock"));
  if (!fs::exists(meta)) {
    std::cerr << "Building a book of " << documents << " documents in " << cached << " ...\n";
    fs::remove_all(cached);
    fs::create_directories(cached);
    auto built = writeSampleBusiness(cachedFile);
    db::DatabaseModel::closeAll();
    db::setDatabaseFolder(cached);
    db::RE_ZARIRAROdb db;
    db.executeWrite({"PRAGMA synchronous=OFF", {}});  // building only; every benchmark runs with FULL
    signIn();
    fillBook(documents, seed, year1, shape);
    db::DatabaseModel::closeAll();
    data::resetSession();
    std::ofstream(meta) << built.userUuid << "\n" << built.businessUuid << "\n";
  }
  {
    std::ifstream in(meta);
    std::getline(in, userUuid);
    std::getline(in, businessUuid);
  }
  return {cachedFile, userUuid, businessUuid};
}

LargeBook openLargeBook(int documents, std::uint32_t seed) {
  const CachedBook cached = cachedLargeBook(documents, seed);
  const fs::path& cachedFile = cached.file;
  LargeBook book{newTempFolder(), cached.userUuid, cached.businessUuid, documents, midnight(2025, 4, 1)};
  const fs::path file = book.folder / db::kDatabaseFileName;
  fs::copy_file(cachedFile, file);
  flushToDisk(file);
  const std::string cachedLayout = layoutOf(file);
  db::DatabaseModel::closeAll();
  db::setDatabaseFolder(book.folder);
  db::RE_ZARIRAROdb().open();
  emptyLog(file);  // the first benchmark of a run does not pay for the writes of the open
  // A book cached by an older build was brought to the current layout by the open (totals built
  // again, indexes added): keep that, so that later runs open it as a user's book opens.
  if (const std::string now = layoutOf(file); !now.empty() && now != cachedLayout) {
    std::cerr << "The cached book had an older layout; keeping the current one in " << cachedFile.parent_path() << "\n";
    const fs::path fresh = cachedFile.parent_path() / (std::string(db::kDatabaseFileName) + ".new");
    fs::copy_file(file, fresh, fs::copy_options::overwrite_existing);
    fs::rename(fresh, cachedFile);
  }
  signIn();
  return book;
}

void closeLargeBook(const LargeBook& book) {
  db::DatabaseModel::closeAll();
  data::resetSession();
  db::setDatabaseFolder({});
  std::error_code ec;
  fs::remove_all(book.folder, ec);
}

}  // namespace kv::bench
