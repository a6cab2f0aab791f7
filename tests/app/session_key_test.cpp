// The session key in the desktop's secret store: stored at sign-in, read after a restart,
// deleted and checked at sign-out; a locked or cancelled store at start-up, and no store at
// all, are told to the user. The store is a stand-in that answers as a keyring does (later,
// on the user-interface thread); with KV_REAL_SECRET_SERVICE=1 (a private D-Bus session with a
// keyring, see tests/CMakeLists.txt) the same path also runs against the real one.
#include <gtest/gtest.h>

#include <map>

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include "shell/api_service.h"
#include "shell/session_key_store.h"
#include "shell/snack_bar.h"
#include "support/stand_in.h"
#include "support/wait_until.h"

namespace kv::app {
namespace {

using kv::test::waitUntil;

// A keyring: one entry per name; it can be locked (each use refuses, or asks and the user
// cancels) or missing altogether. `unlockOnAsk` unlocks it the next time it is used, as a user
// typing the password into the prompt does.
class StandInKeyring : public SecretBackend {
 public:
  enum class State { open, locked, cancelling, missing };
  State state = State::open;
  bool unlockOnAsk = false;
  bool deleteSilentlyFails = false;  // a delete that answers ok but leaves the entry
  std::optional<std::string> entry;
  int reads = 0, writes = 0, removes = 0;

  void read(Done done) override {
    ++reads;
    answer([this, done] {
      if (auto refused = refusal()) return done(*refused, "refused");
      if (!entry) return done(SecretResult::notFound, "not found");
      done(SecretResult::ok, *entry);
    });
  }
  void write(const std::string& secret, Done done) override {
    ++writes;
    answer([this, secret, done] {
      if (auto refused = refusal()) return done(*refused, "refused");
      entry = secret;
      done(SecretResult::ok, {});
    });
  }
  void remove(Done done) override {
    ++removes;
    answer([this, done] {
      if (auto refused = refusal()) return done(*refused, "refused");
      const bool had = entry.has_value();
      if (!deleteSilentlyFails) entry.reset();
      done(had ? SecretResult::ok : SecretResult::notFound, {});
    });
  }

 private:
  void answer(std::function<void()> f) { QTimer::singleShot(0, this, std::move(f)); }
  std::optional<SecretResult> refusal() {
    if (state == State::missing) return SecretResult::unavailable;
    if (state == State::open) return std::nullopt;
    if (unlockOnAsk) {
      state = State::open;
      unlockOnAsk = false;
      return std::nullopt;
    }
    return state == State::locked ? SecretResult::locked : SecretResult::cancelled;
  }
};

class SessionKeyTest : public ::testing::Test {
 protected:
  SessionKeyTest() {
    previous = setSnackBarObserver([this](const QString& text, SnackBarTypes, int) { messages << text; });
  }
  ~SessionKeyTest() override {
    setSnackBarObserver(previous);
    setSessionKeyStore({});
  }
  // A fresh store over the keyring, as each start of the program makes it, loaded.
  std::shared_ptr<SessionKeyStore> restart() {
    auto store = std::make_shared<SessionKeyStore>(keyring);
    setSessionKeyStore(store);
    bool done = false;
    store->load(store.get(), [&] { done = true; });
    EXPECT_TRUE(waitUntil([&] { return done; }));
    return store;
  }
  int told(const char* text) const { return static_cast<int>(messages.count(QString::fromLatin1(text))); }

  std::shared_ptr<StandInKeyring> keyring = std::make_shared<StandInKeyring>();
  SnackBarObserver previous;
  QStringList messages;
};

TEST_F(SessionKeyTest, StoredAtSignInReadAfterARestartGoneAfterSignOut) {
  auto store = restart();
  EXPECT_FALSE(store->sessionKey());
  store->setSessionKey("k-1");
  ASSERT_TRUE(waitUntil([&] { return keyring->entry == "k-1"; }));

  store = restart();
  EXPECT_EQ(store->sessionKey(), "k-1");
  EXPECT_TRUE(store->persistent());

  std::optional<bool> gone;
  const int readsBefore = keyring->reads;
  store->removeSessionKey([&](bool g) { gone = g; });
  EXPECT_FALSE(store->sessionKey());  // forgotten at once
  ASSERT_TRUE(waitUntil([&] { return gone.has_value(); }));
  EXPECT_TRUE(*gone);
  EXPECT_FALSE(keyring->entry);
  EXPECT_GT(keyring->reads, readsBefore);  // it was checked, not assumed
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_FALSE(restart()->sessionKey());
}

TEST_F(SessionKeyTest, SignOutUnlocksALockedStoreOrTellsTheUserTheKeyStayed) {
  struct Case {
    const char* what;
    StandInKeyring::State state;
    bool unlockOnAsk;
    bool deleteSilentlyFails;
    bool gone;
  } cases[] = {
      {"locked, unlocked when asked", StandInKeyring::State::locked, true, false, true},
      {"locked, prompt cancelled", StandInKeyring::State::cancelling, false, false, false},
      {"stays locked", StandInKeyring::State::locked, false, false, false},
      {"delete answers but the entry stays", StandInKeyring::State::open, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    keyring = std::make_shared<StandInKeyring>();
    messages.clear();
    auto store = restart();
    store->setSessionKey("k-2");
    ASSERT_TRUE(waitUntil([&] { return keyring->entry.has_value(); }));
    keyring->state = c.state;
    keyring->unlockOnAsk = c.unlockOnAsk;
    keyring->deleteSilentlyFails = c.deleteSilentlyFails;
    std::optional<bool> gone;
    store->removeSessionKey([&](bool g) { gone = g; });
    ASSERT_TRUE(waitUntil([&] { return gone.has_value(); }));
    EXPECT_EQ(*gone, c.gone);
    EXPECT_EQ(keyring->entry.has_value(), !c.gone);
    EXPECT_EQ(told(kKeyNotRemovedMessage), c.gone ? 0 : 1);
  }
}

TEST_F(SessionKeyTest, ALockedOrCancelledStoreAtStartUpIsToldAndAskedAgainByTheNextServerAction) {
  kv::test::StandIn server;
  for (auto state : {StandInKeyring::State::locked, StandInKeyring::State::cancelling}) {
    keyring = std::make_shared<StandInKeyring>();
    messages.clear();
    keyring->entry = "k-3";
    keyring->state = state;
    auto store = restart();
    EXPECT_FALSE(store->sessionKey());
    EXPECT_TRUE(store->locked());
    EXPECT_EQ(told(kKeyringLockedMessage), 1);

    // The user unlocks at the prompt of the next request, which then carries the key.
    keyring->unlockOnAsk = true;
    ApiService api{ApiSettings{QString::fromStdString(server.baseUrl()), QStringLiteral("localhost"), 20000}};
    bool answered = false;
    api.makeGetRequest(QStringLiteral("/user/business/constitution"), &api, [&](const Json&) { answered = true; },
                       [&](const ApiError&) { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_EQ(store->sessionKey(), "k-3");
    EXPECT_FALSE(store->locked());
    const auto requests = server.requests("/user/business/constitution");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().headers.at("x-auth-key"), "k-3");
  }

  // Refused again at the upload: the upload fails saying the keyring is still locked.
  keyring = std::make_shared<StandInKeyring>();
  keyring->entry = "k-4";
  keyring->state = StandInKeyring::State::cancelling;
  messages.clear();
  restart();
  LoginService upload{ApiSettings{QString::fromStdString(server.baseUrl()), QStringLiteral("localhost"), 20000}};
  std::string failure;
  upload.sendDbToStorage("9876543210", "", &upload, [](const Json&) {}, [&](const ApiError& e) { failure = errorText(e); });
  ASSERT_TRUE(waitUntil([&] { return !failure.empty(); }));
  EXPECT_EQ(failure, kKeyringStillLockedMessage);
  EXPECT_EQ(told(kKeyringStillLockedMessage), 1);
  EXPECT_TRUE(server.requests("/user/business/backup").empty());
}

TEST_F(SessionKeyTest, WithoutASecretServiceTheKeyLastsThisRunAndTheUserIsToldOnce) {
  keyring->state = StandInKeyring::State::missing;
  auto store = restart();
  store->setSessionKey("k-5");
  QTest::qWait(20);
  EXPECT_EQ(store->sessionKey(), "k-5");  // usable for this run
  EXPECT_FALSE(store->persistent());
  EXPECT_EQ(told(kNoKeyringMessage), 1);
  std::optional<bool> gone;
  store->removeSessionKey([&](bool g) { gone = g; });
  ASSERT_TRUE(waitUntil([&] { return gone.has_value(); }));
  EXPECT_TRUE(*gone);
  EXPECT_EQ(told(kNoKeyringMessage), 1);
  EXPECT_EQ(told(kKeyNotRemovedMessage), 0);
}

// The real desktop store, where the machine has one running in this session.
TEST(RealSecretService, StoresReadsAndDeletesTheKey) {
  if (qgetenv("KV_REAL_SECRET_SERVICE") != "1") GTEST_SKIP() << "no private secret service session";
  auto store = std::make_shared<SessionKeyStore>(SessionKeyStore::Mode::secretStore);
  bool loaded = false;
  store->load(store.get(), [&] { loaded = true; });
  ASSERT_TRUE(waitUntil([&] { return loaded; }));
  ASSERT_TRUE(store->persistent()) << "the secret service did not answer";
  store->setSessionKey("real-key");
  QTest::qWait(500);
  auto again = std::make_shared<SessionKeyStore>(SessionKeyStore::Mode::secretStore);
  loaded = false;
  again->load(again.get(), [&] { loaded = true; });
  ASSERT_TRUE(waitUntil([&] { return loaded; }));
  EXPECT_EQ(again->sessionKey(), "real-key");
  std::optional<bool> gone;
  again->removeSessionKey([&](bool g) { gone = g; });
  ASSERT_TRUE(waitUntil([&] { return gone.has_value(); }));
  EXPECT_TRUE(*gone);
  auto third = std::make_shared<SessionKeyStore>(SessionKeyStore::Mode::secretStore);
  loaded = false;
  third->load(third.get(), [&] { loaded = true; });
  ASSERT_TRUE(waitUntil([&] { return loaded; }));
  EXPECT_FALSE(third->sessionKey());
}

}  // namespace
}  // namespace kv::app
