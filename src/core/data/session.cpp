/*
 * Signing in fills one mutex-guarded state step by step: setUserDetail reads rows from the
 * database without holding the lock, publishes each as it arrives, then opens the cloud store and
 * keeps the device's stream. A reader on another thread can therefore meet the new user beside the
 * previous business until the later steps land. The setters publish values handed to them and do
 * not store them in the database. fireStore throws, and deviceCollectionStream gives nothing,
 * until a sign-in has got that far.
 */
#include "data/session.h"

#include <mutex>

#include "data/data_sync.h"
#include "data/errors.h"
#include "platform/device.h"
#include "platform/paths.h"

namespace kv::data {
namespace {

// The mutex guards every member and is not recursive: code holding it must not call another
// function here that locks.
struct State {
  std::mutex mutex;
  SessionValues values = SessionValues::initial();
  std::shared_ptr<platform::CloudDocumentStore> cloudAuthSession;  // made once per process
  // Set only after sign-in returned, while cloudAuthSession is set before it. If signing in
  // throws, the next setUserDetail retries with the store already made.
  std::shared_ptr<platform::CloudDocumentStore> fireStore;
  std::optional<DeviceCollectionStream> stream;
  CloudStoreFactory factory;
};

// The static is built on first use, so code running during static initialisation can call in too.
State& state() {
  static State s;
  return s;
}

std::shared_ptr<platform::CloudDocumentStore> defaultStore(const CloudOptions& options) {
  return std::make_shared<platform::LocalCloudDocumentStore>(platform::applicationDataFolder() / "cloud" /
                                                             options.projectId);
}

template <class F>
void update(F&& f) {
  // f runs under the lock, so it should only assign; calling session() from it would lock the
  // mutex twice.
  std::lock_guard lock(state().mutex);
  f(state().values);
}

}  // namespace

SessionValues SessionValues::initial() {
  SessionValues v;
  v.currentUser = db::User();
  v.selectedBusiness = db::User_busines();
  v.financialSettings = db::Setting_financial();
  v.financialSettings.decimal_limit = 2;
  v.financialSettings.round_off_type = "NORMAL";
  v.businessAddress = db::Address_detail();
  return v;
}

SessionValues session() {
  std::lock_guard lock(state().mutex);
  return state().values;
}
// Each of these four copies the whole session under its own lock, so two calls in a row may
// straddle an update. Take one session() when the values must belong together.
db::User currentUser() { return session().currentUser; }
db::User_busines selectedBusiness() { return session().selectedBusiness; }
db::Setting_financial financialSettings() { return session().financialSettings; }
db::Address_detail businessAddress() { return session().businessAddress; }

std::optional<std::string> selectedBusinessUuid() {
  std::lock_guard lock(state().mutex);
  return state().values.selectedBusiness.business_uuid;
}

std::string businessScope() { return selectedBusinessUuid().value_or(""); }

void setBusinessDetails(const db::User_busines& business, const db::Address_detail& address) {
  // Both rows go in under one lock, so no reader pairs the new business with the old address.
  update([&](SessionValues& v) {
    v.selectedBusiness = business;
    v.businessAddress = address;
  });
}

int decimalLimit() {
  std::lock_guard lock(state().mutex);
  const auto& d = state().values.financialSettings.decimal_limit;
  return d ? static_cast<int>(*d) : 2;
}

std::optional<db::Setting_financial> readFinancialSettings(const std::string& business,
                                                          std::vector<std::string>* unreadable) {
  const auto rows =
      db::RE_ZARIRAROdb().queryRows("SELECT * FROM setting_financial WHERE business_uuid = ? LIMIT 1", {business});
  if (rows.empty()) return std::nullopt;
  Json row = rows.front();
  // Each whole-number column must read whole; one that does not is taken as unset.
  for (const char* column : {"decimal_limit", "book_start_date", "fy_start_date"}) {
    auto it = row.find(column);
    // An absent or null column is merely unset and is not reported as unreadable.
    if (it == row.end() || it->is_null()) continue;
    // A stored integer 3 is taken as it is and the text "3" goes through parseIntegerText; a real
    // number, even 2.0, gives no value.
    std::optional<std::int64_t> value = it->is_number_integer() ? std::optional<std::int64_t>(it->get<std::int64_t>())
                                        : it->is_string()         ? parseIntegerText(it->get<std::string>())
                                                                  : std::nullopt;
    // A limit of 7 or -1 is whole but out of range, so it is dropped and reported like unreadable
    // text; the two dates have no range check.
    if (value && std::string_view(column) == "decimal_limit" && (*value < 0 || *value > 6)) value.reset();
    if (value) continue;
    *it = nullptr;
    if (unreadable) unreadable->emplace_back(column);
  }
  db::Setting_financial settings = db::Setting_financial::fromMap(row, true);
  // Catches both a limit that was null in the row and one cleared by the loop.
  if (!settings.decimal_limit) settings.decimal_limit = 2;
  return settings;
}

void setFinancialSettings(const db::Setting_financial& settings) {
  update([&](SessionValues& v) { v.financialSettings = settings; });
}

void replaceSession(const SessionValues& values) {
  std::lock_guard lock(state().mutex);
  state().values = values;
}

void resetSession() {
  std::lock_guard lock(state().mutex);
  state().values = SessionValues::initial();
  // The factory is left in place, so the next sign-in makes its store with the same one.
  state().cloudAuthSession.reset();
  state().fireStore.reset();
  state().stream.reset();
}

CloudOptions DefaultFirebaseOptions::currentPlatform() {
  CloudOptions o;
  o.apiKey = "local";
  o.appId = "kv-lumo-desktop";
  o.messagingSenderId = "0";
  o.projectId = "kv-lumo";
  o.storageBucket = "kv-lumo";
  return o;
}

CloudStoreFactory setCloudStoreFactory(CloudStoreFactory factory) {
  std::lock_guard lock(state().mutex);
  auto previous = std::move(state().factory);
  // Takes effect when a store is next made; one already held stays in use until resetSession.
  state().factory = std::move(factory);
  return previous;
}

std::shared_ptr<platform::CloudDocumentStore> fireStore() {
  std::lock_guard lock(state().mutex);
  if (!state().fireStore) throw DataException("The cloud store is not open; sign in again");
  return state().fireStore;
}

std::optional<DeviceCollectionStream> deviceCollectionStream() {
  std::lock_guard lock(state().mutex);
  return state().stream;
}

void setUserDetail(const std::string& mobile) {
  // 1. The user of this mobile number.
  db::User user = db::User().select().mobile().equals(mobile).toSingleOrDefault();
  update([&](SessionValues& v) { v.currentUser = user; });

  // 2. The user's default business. Without one no business is selected (a missing value must
  // not pick some other business of the file).
  db::User_busines business;
  if (user.default_business)
    business = db::User_busines().select().business_uuid().equals(*user.default_business).toSingleOrDefault();
  // Published even when empty, which clears the business of an earlier sign-in.
  update([&](SessionValues& v) { v.selectedBusiness = business; });

  // 3. Its financial settings, or 2 decimal places and no round-off type. A value that cannot be
  // read takes its default here as in the window, which says so.
  db::Setting_financial settings = db::Setting_financial::blank();
  settings.decimal_limit = 2;
  if (business.business_uuid)
    if (auto row = readFinancialSettings(*business.business_uuid)) settings = *row;
  update([&](SessionValues& v) { v.financialSettings = settings; });

  // 4. Its address.
  db::Address_detail address =
      db::Address_detail().select().uuid().equals(business.address_uuid.value_or("")).toSingleOrDefault();
  update([&](SessionValues& v) { v.businessAddress = address; });

  // 5.-7. The cloud sign-in and store, made once per process and signed in when needed.
  std::shared_ptr<platform::CloudDocumentStore> store;
  {
    // Held while the factory runs, so two sign-ins at once cannot make two stores. The factory
    // must not call back into the session.
    std::lock_guard lock(state().mutex);
    if (!state().cloudAuthSession) {
      const CloudOptions options = DefaultFirebaseOptions::currentPlatform();
      state().cloudAuthSession = state().factory ? state().factory(options) : defaultStore(options);
      if (!state().cloudAuthSession) throw DataException("The cloud store is not available on this platform");
    }
    store = state().cloudAuthSession;
  }
  // Done outside the lock, so readers of the session do not wait for the sign-in.
  if (!store->isSignedIn()) store->signInAnonymously();
  {
    std::lock_guard lock(state().mutex);
    if (!state().fireStore) state().fireStore = store;
    // Read back so that the stream listens on the same store fireStore() hands out, even if
    // another thread set it first.
    store = state().fireStore;
  }

  // 8. The device's collection under the user's document.
  if (!user.uuid) throw DataException("No signed-in user was found for this mobile number");
  DeviceCollectionStream stream{store, {"users", *user.uuid, platform::deviceIdentifier().value_or("")}};
  std::lock_guard lock(state().mutex);
  state().stream = std::move(stream);
}

void writeToDatabase(std::span<const std::uint8_t> bytes, const db::BookOwner* owner) {
  db::RE_ZARIRAROdb().replaceDatabaseFile(bytes, owner);
  // Reached only when the replacement did not throw, so a failed one leaves the synchronisation
  // state with the old book.
  bookReplaced();
}

void writeToDatabase(int fd, std::int64_t size, const db::BookOwner* owner) {
  db::RE_ZARIRAROdb().replaceDatabaseFile(fd, size, owner);
  bookReplaced();
}

Json UserDao::getCurrentUser(const std::optional<std::string>& mobile) const {
  return db::User().select().mobile().equals(mobile.value_or("")).toSingleOrDefault().toMap();
}

void UserDao::deleteAllUsers() const {
  // No condition is given, so every row is covered. Failure comes back in the result and is raised
  // below, with the error text preferred over the general message.
  auto result = db::User().select().delete_();
  if (!result.success) throw DataException(result.error.empty() ? result.message : result.error);
}

}  // namespace kv::data
