// Makes a signed-in application folder for bench/app_session.sh over the generated book of a
// size: the book (built once and kept in $KV_BENCH_CACHE, of the busy shape: one customer with about
// a sixth of the documents, one product on many lines) copied into the folder as it was built,
// never opened, and dropped from the page cache (the first start is the program's first open of
// it, and a cold one); the key-value store of
// a user who signed in on this machine; the book's user known to the stand-in server (in its data
// folder, before the server starts) with a session key it issued, which goes to the desktop's
// secret store as a sign-in puts it there.
//
// With --parties N and --items N the book is brought up to N parties and N items (beyond the few
// hundred it has) before the session: customers, vendors, agents and employees named as shops
// are ("Mehta Textiles 17"), and products named by cloth, garment, colour and size ("Cotton Shirt
// Blue M"), among them one party named exactly "Mehta Textiles" and one item "Cotton Shirt", the
// names the session types into the pickers. Written as the import writes parties, in one
// transaction, each party with an opening balance as an imported one brings ((i mod 5000) + 0.5),
// in a staging copy opened by the program, then copied into the folder.
//
// usage: kv_app_session_prep --documents N --data FOLDER --server-data FOLDER [--parties N] [--items N]
// Prints "ready"; exit status 1 with the reason on standard error otherwise.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <QCoreApplication>
#include <QEventLoop>

#include "data/inventory_dao.h"
#include "data/inventory_records.h"
#include "data/party_services.h"
#include "data/session.h"
#include "data/statements.h"
#include "db/database.h"
#include "db/row_cursor.h"
#include "db/write_transaction.h"
#include "large_book.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "rest/user_directory.h"
#include "shell/key_value_store.h"
#include "shell/session_key_store.h"
#include "signed_in_bench.h"

namespace fs = std::filesystem;

namespace {

int fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return 1;
}

std::int64_t countOf(const char* table) {
  return kv::db::RE_ZARIRAROdb()
      .queryScalar(std::string("SELECT count(*) FROM ") + table + " WHERE business_uuid = ?;", {kv::data::businessScope()})
      .get<std::int64_t>();
}

// The name of the `i`th party added: a surname and a trade, numbered past the first six hundred.
std::string partyName(std::int64_t i) {
  static const char* surnames[] = {"Sharma", "Verma", "Gupta", "Patel", "Shah", "Mehta", "Iyer", "Nair", "Reddy",
                                   "Rao", "Singh", "Kaur", "Das", "Bose", "Ghosh", "Jain", "Agarwal", "Bansal",
                                   "Kapoor", "Malhotra", "Chopra", "Joshi", "Kulkarni", "Deshmukh", "Pillai", "Menon",
                                   "Naidu", "Chauhan", "Yadav", "Mishra"};
  static const char* trades[] = {"Traders", "Stores", "Enterprises", "Agencies", "Textiles", "Steel", "Electricals",
                                 "Pharma", "Foods", "Motors", "Hardware", "Garments", "Jewellers", "Plastics",
                                 "Papers", "Chemicals", "Logistics", "Builders", "Distributors", "Brothers"};
  if (i == 0) return "Mehta Textiles";
  const std::int64_t combos = std::size(surnames) * std::size(trades);
  return std::string(surnames[i % std::size(surnames)]) + " " + trades[(i / std::size(surnames)) % std::size(trades)] +
         " " + std::to_string(i / combos + 1);
}

// The name of the `i`th item added: cloth, garment, colour and size, numbered past the first
// ten thousand.
std::string itemName(std::int64_t i) {
  static const char* cloths[] = {"Cotton", "Silk", "Linen", "Denim", "Wool", "Khadi", "Rayon", "Polyester", "Chiffon",
                                 "Organza"};
  static const char* garments[] = {"Shirt", "Kurta", "Saree", "Trouser", "Dupatta", "Jacket", "Lehenga", "Dhoti",
                                   "Shawl", "Scarf", "Skirt", "Blouse", "Sherwani", "Vest", "Stole"};
  static const char* colours[] = {"Blue", "Red", "White", "Black", "Green", "Yellow", "Maroon", "Beige", "Grey",
                                  "Pink", "Orange", "Navy"};
  static const char* sizes[] = {"S", "M", "L", "XL", "XXL", "Free Size"};
  if (i == 0) return "Cotton Shirt";
  std::int64_t k = i;
  std::string name = cloths[k % std::size(cloths)];
  k /= std::size(cloths);
  name += std::string(" ") + garments[k % std::size(garments)];
  k /= std::size(garments);
  name += std::string(" ") + colours[k % std::size(colours)];
  k /= std::size(colours);
  name += std::string(" ") + sizes[k % std::size(sizes)];
  k /= std::size(sizes);
  if (k > 0) name += " " + std::to_string(k + 1);
  return name;
}

// Brings the book up to `parties` parties and `items` items; the reason when it could not.
std::string enlarge(std::int64_t parties, std::int64_t items) {
  try {
    kv::db::WriteTransaction transaction{kv::db::RE_ZARIRAROdb()};
    static const char* types[] = {"Customer", "Vendor", "Customer", "Agent", "Customer", "Employee"};
    std::vector<kv::data::AddPartyFromFile> batch;
    for (std::int64_t i = 0, have = countOf("party"); have + i < parties; ++i) {
      kv::data::AddPartyFromFile row;
      row.name = partyName(i);
      row.mobile = std::to_string(9000000000LL + i);
      row.primaryType = types[i % std::size(types)];
      row.openingBalance = static_cast<double>(i % 5000) + 0.5;
      batch.push_back(std::move(row));
      if (batch.size() == 500 || have + i + 1 == parties) {
        const auto r = kv::data::PartyServices::addMultipleParties(batch);
        if (!r.isSuccess) return "parties not added: " + r.message;
        batch.clear();
      }
    }
    std::vector<kv::db::Statement> statements;
    const std::int64_t have = countOf("inventory");
    for (std::int64_t i = 0; have + i < items; ++i) {
      kv::data::InventoryDetail item;
      item.name = itemName(i);
      item.code = "PB" + std::to_string(100000 + i);
      item.is_product = true;
      item.sales_details.unit_price = static_cast<double>(100 + i % 900);
      for (auto& s : kv::data::InventoryDao::getAddItemQuery(item).sql) statements.push_back(std::move(s));
      if ((i + 1) % 500 == 0 || have + i + 1 == items) {
        kv::data::executeMultipleWrites(statements);
        statements.clear();
      }
    }
    transaction.commit();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  kv::platform::keepFreedHeapTop();
  const int documents = std::atoi(kv::bench::argument(argc, argv, "--documents").c_str());
  const std::int64_t parties = std::atoll(kv::bench::argument(argc, argv, "--parties").c_str());
  const std::int64_t items = std::atoll(kv::bench::argument(argc, argv, "--items").c_str());
  const fs::path data = kv::bench::argument(argc, argv, "--data");
  const fs::path serverData = kv::bench::argument(argc, argv, "--server-data");
  if (documents <= 0 || data.empty() || serverData.empty())
    return fail("usage: kv_app_session_prep --documents N --data FOLDER --server-data FOLDER");
  QCoreApplication app(argc, argv);

  // The book as it was built, copied into the application's folder without being opened: the
  // session's first start is the program's first open of it. Only a book to be enlarged is opened
  // first, in a staging copy (the parties and items are written by the program's services).
  const kv::bench::CachedBook cached = kv::bench::cachedLargeBook(documents, 20240401, kv::bench::BookShape::busy);
  const fs::path folder = data / "databases";
  fs::create_directories(folder);
  const fs::path file = folder / kv::db::kDatabaseFileName;
  std::string mobile, name;
  {
    // The user read from the cached file as it lies, without a change to it (nor a log beside it).
    sqlite3* db = nullptr;
    const std::string uri = "file:" + cached.file.string() + "?immutable=1";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT mobile, name FROM users WHERE uuid = ?", -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, cached.userUuid.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW) {
        const auto text = [&](int c) {
          const unsigned char* t = sqlite3_column_text(st, c);
          return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
        };
        mobile = text(0);
        name = text(1);
      }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  if (mobile.empty()) return fail("The book cannot be read or has no user");
  if (parties > 0 || items > 0) {
    const fs::path staging = data / "staging";
    fs::create_directories(staging);
    const fs::path staged = staging / kv::db::kDatabaseFileName;
    fs::copy_file(cached.file, staged, fs::copy_options::overwrite_existing);
    kv::db::DatabaseModel::closeAll();
    kv::db::setDatabaseFolder(staging);
    try {
      kv::db::RE_ZARIRAROdb().open();
    } catch (const std::exception& e) {
      return fail(std::string("The book cannot be opened: ") + e.what());
    }
    kv::bench::signInOffline(mobile);
    if (const std::string why = enlarge(parties, items); !why.empty()) return fail("The book could not be enlarged: " + why);
    kv::db::DatabaseModel::closeAll();
    kv::db::setDatabaseFolder({});
    kv::bench::emptyLog(staged);
    fs::copy_file(staged, file, fs::copy_options::overwrite_existing);
    fs::remove_all(staging);
  } else {
    fs::copy_file(cached.file, file, fs::copy_options::overwrite_existing);
  }
  // The copy on the disk and out of the page cache: the first start reads it as after a reboot.
  kv::bench::flushToDisk(file);
  kv::bench::dropFromCache(file);

  // The stand-in server's user, with a session key.
  std::string key;
  {
    fs::create_directories(serverData);
    kv::server::UserDirectory users(serverData, [] { return kv::platform::nowMillis(); }, [] { return kv::server::randomOtp(); });
    kv::server::UserRecord user;
    user.mobile = mobile;
    user.uuid = cached.userUuid;
    user.name = name;
    user.defaultBusiness = cached.businessUuid;
    users.adopt(user);
    key = users.openSession(mobile, "app-session");
  }

  // The key-value store of a user signed in on this machine.
  {
    kv::app::SettingsKeyValueStore store(QString::fromStdString((data / "kvlumo.ini").string()));
    store.set("phoneNumber", mobile);
    store.set("userUUID", cached.userUuid);
    store.set("setupFlag", false);
    store.set("dbVersion", "KvLumo-1.3");
    store.set("isSyncOn", false);
  }

  // The session key in the desktop's secret store.
  auto backend = kv::app::keychainBackend();
  QEventLoop wait;
  std::string why;
  bool stored = false;
  backend->write(key, [&](kv::app::SecretResult result, const std::string& text) {
    stored = result == kv::app::SecretResult::ok;
    why = text;
    wait.quit();
  });
  if (!stored && why.empty()) wait.exec();
  if (!stored) return fail("The session key could not be put in the secret store: " + why);
  std::printf("ready\n");
  return 0;
}
