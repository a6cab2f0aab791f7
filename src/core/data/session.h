#pragma once
// The signed-in state of the data layer: the current user, the selected business, its
// financial settings and its address, plus the cloud store handle. They are process-wide,
// replaced whole by setUserDetail and read by every service (from the database worker thread
// as well), so each read returns a copy taken under one lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/records.h"
#include "platform/cloud_store.h"

namespace kv::data {

struct SessionValues {
  db::User currentUser;
  db::User_busines selectedBusiness;
  db::Setting_financial financialSettings;
  db::Address_detail businessAddress;

  // The values a process starts with: empty rows with their defaults, and financial settings
  // of 2 decimal places and round-off "NORMAL".
  static SessionValues initial();
};

SessionValues session();
db::User currentUser();
db::User_busines selectedBusiness();
db::Setting_financial financialSettings();
db::Address_detail businessAddress();

// The selected business's uuid, none before a business is selected.
std::optional<std::string> selectedBusinessUuid();
// The same for a query condition that keeps a read to the selected business: the empty text
// when none is selected, so that nothing matches.
std::string businessScope();
// The business's decimal places (decimal_limit), 2 when unset.
int decimalLimit();

// After the company settings are saved: the business row and its address as now stored.
void setBusinessDetails(const db::User_busines& business, const db::Address_detail& address);

// The business's financial settings row as stored, none without one. A stored value that cannot
// be read is left at its default (2 decimal places; no date) and its column's name is added to
// `unreadable`: a decimal limit that is no whole number of the places an amount can hold (0 to 6),
// a date that is no whole number of milliseconds. The row itself is left as it is.
std::optional<db::Setting_financial> readFinancialSettings(const std::string& business,
                                                          std::vector<std::string>* unreadable = nullptr);

// After the financial settings screen stored the row: amounts take its decimal places at once.
void setFinancialSettings(const db::Setting_financial& settings);

// Puts the given values in place at once (the shell's tests and tools; services never call it).
void replaceSession(const SessionValues& values);
// Back to the initial values, forgetting the cloud handles too (tests).
void resetSession();

// The cloud project options of the build (only the API key and project id are read).
struct CloudOptions {
  std::string apiKey;
  std::string appId;
  std::string messagingSenderId;
  std::string projectId;
  std::string storageBucket;
  std::string authDomain;
  std::string measurementId;
};

struct DefaultFirebaseOptions {
  // The options of the running platform. This desktop build talks to the local document store
  // kept under the application's data folder.
  static CloudOptions currentPlatform();
};

// Makes the cloud store (with its sign-in) for the given options. The default keeps documents
// under "cloud/<project id>" in the application's data folder.
using CloudStoreFactory = std::function<std::shared_ptr<platform::CloudDocumentStore>(const CloudOptions&)>;
// An empty function restores the default. Returns the previous factory.
CloudStoreFactory setCloudStoreFactory(CloudStoreFactory factory);

// The open cloud store; raises a DataException before setUserDetail has opened it.
std::shared_ptr<platform::CloudDocumentStore> fireStore();

// The collection "users" / current user's uuid / device identifier, to be listened to.
struct DeviceCollectionStream {
  std::shared_ptr<platform::CloudDocumentStore> store;
  platform::DocumentPath path;
  std::uint64_t listen(platform::CollectionListener listener) const { return store->listen(path, std::move(listener)); }
  void cancel(std::uint64_t subscription) const { store->cancel(subscription); }
};
std::optional<DeviceCollectionStream> deviceCollectionStream();

// Takes up the user signed in with this mobile number: user, business, financial settings and
// address in that order, then signs in to the cloud store (once per process) and keeps the
// device's collection. Raises the first error met; values set before it stay set.
void setUserDetail(const std::string& mobile);

// Replaces the whole business database file (checked first; the old file stays on failure).
// With an owner, only that user's book is taken (db::bookOwnerProblem). The moment of the last
// synchronisation goes with the old book: the next change set is the whole new book.
void writeToDatabase(std::span<const std::uint8_t> bytes, const db::BookOwner* owner = nullptr);
// The same for the `size` bytes of an open file from where it stands, copied in bounded pieces.
void writeToDatabase(int fd, std::int64_t size, const db::BookOwner* owner = nullptr);

class UserDao {
 public:
  // The users row of this mobile number (the empty text when none is given) as a map of all its
  // columns, or the map of an empty row (uuid null) when there is none.
  Json getCurrentUser(const std::optional<std::string>& mobile) const;
  // Deletes every users row.
  void deleteAllUsers() const;
};

}  // namespace kv::data
