// The session key in the desktop's secret store: stored at sign-in, read after a restart,
// deleted and checked at sign-out; no store at all is told to the user. Those run over a stand-in
// that answers as a keyring does (later, on the user-interface thread). A locked keyring, at
// start-up and at sign-out, runs against the real one: gnome-keyring in a private D-Bus session
// (KV_REAL_SECRET_SERVICE=1, see tests/CMakeLists.txt), locked and unlocked through the Secret
// Service's own D-Bus interface.
#include <gtest/gtest.h>

#include <map>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QTest>
#include <QTimer>

#include "shell/api_service.h"
#include "shell/session_key_store.h"
#include "shell/snack_bar.h"
#include "support/stand_in.h"
#include "support/wait_until.h"
#include "app/app_quiet.h"

// A secret as the Secret Service's D-Bus interface carries it: (oayays).
namespace kv::test {
struct PlainSecret {
  QDBusObjectPath session;
  QByteArray parameters;
  QByteArray value;
  QString contentType;
};
QDBusArgument& operator<<(QDBusArgument& out, const PlainSecret& s) {
  out.beginStructure();
  out << s.session << s.parameters << s.value << s.contentType;
  out.endStructure();
  return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, PlainSecret& s) {
  in.beginStructure();
  in >> s.session >> s.parameters >> s.value >> s.contentType;
  in.endStructure();
  return in;
}

}  // namespace kv::test
Q_DECLARE_METATYPE(kv::test::PlainSecret)

namespace kv::app {
namespace {

using kv::test::PlainSecret;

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

TEST_F(SessionKeyTest, SignOutTellsTheUserWhenTheKeyStayed) {
  struct Case {
    const char* what;
    StandInKeyring::State state;
    bool unlockOnAsk;
    bool deleteSilentlyFails;
    bool gone;
  } cases[] = {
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

TEST_F(SessionKeyTest, WithoutASecretServiceTheKeyLastsThisRunAndTheUserIsToldOnce) {
  keyring->state = StandInKeyring::State::missing;
  auto store = restart();
  store->setSessionKey("k-5");
  kv::test::settleQuiet();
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

// The keyring of the private session: locked and unlocked as the desktop does it, through the
// Secret Service (the unlock with the keyring's password, as the user's answer to the desktop's
// prompt would).
class RealKeyring {
 public:
  // tests/CMakeLists.txt unlocks the keyring with "kv" on a line: the daemon keeps the line break.
  static constexpr const char* kPassword = "kv\n";
  RealKeyring() {
    qDBusRegisterMetaType<PlainSecret>();
    qDBusRegisterMetaType<QList<QDBusObjectPath>>();
  }
  QDBusObjectPath collection() const {
    QDBusReply<QDBusObjectPath> alias = service().call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    return alias.value();
  }
  bool locked() const {
    QDBusInterface c(name(), collection().path(), QStringLiteral("org.freedesktop.Secret.Collection"), bus());
    return c.property("Locked").toBool();
  }
  void lock() const {
    service().call(QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{collection()}));
  }
  void unlockWithPassword() const {
    QDBusMessage opened = service().call(QStringLiteral("OpenSession"), QStringLiteral("plain"),
                                         QVariant::fromValue(QDBusVariant(QString())));
    ASSERT_EQ(opened.type(), QDBusMessage::ReplyMessage) << opened.errorMessage().toStdString();
    const auto session = qdbus_cast<QDBusObjectPath>(opened.arguments().at(1));
    QDBusInterface internal(name(), QStringLiteral("/org/freedesktop/secrets"),
                            QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"), bus());
    QDBusMessage unlocked = internal.call(QStringLiteral("UnlockWithMasterPassword"), QVariant::fromValue(collection()),
                                          QVariant::fromValue(PlainSecret{session, {}, kPassword, QStringLiteral("text/plain")}));
    ASSERT_EQ(unlocked.type(), QDBusMessage::ReplyMessage) << unlocked.errorMessage().toStdString();
    ASSERT_FALSE(locked());
  }

 private:
  static QDBusConnection bus() { return QDBusConnection::sessionBus(); }
  static QString name() { return QStringLiteral("org.freedesktop.secrets"); }
  static QDBusInterface service() {
    return QDBusInterface(name(), QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
                          bus());
  }
};

class RealSecretServiceTest : public ::testing::Test {
 protected:
  RealSecretServiceTest() {
    previous = setSnackBarObserver([this](const QString& text, SnackBarTypes, int) { messages << text; });
  }
  ~RealSecretServiceTest() override {
    setSnackBarObserver(previous);
    setSessionKeyStore({});
  }
  void SetUp() override {
    if (qgetenv("KV_REAL_SECRET_SERVICE") != "1") GTEST_SKIP() << "no private secret service session";
    if (keyring.locked()) keyring.unlockWithPassword();
  }
  // A store as a start of the program makes it, loaded.
  std::shared_ptr<SessionKeyStore> start() {
    auto store = std::make_shared<SessionKeyStore>(SessionKeyStore::Mode::secretStore);
    setSessionKeyStore(store);
    bool loaded = false;
    store->load(store.get(), [&] { loaded = true; });
    EXPECT_TRUE(waitUntil([&] { return loaded; }));
    return store;
  }
  void storeKey(const std::string& key) {
    auto store = start();
    ASSERT_TRUE(store->persistent()) << "the secret service did not answer";
    store->setSessionKey(key);
    ASSERT_TRUE(waitUntil([&] { return start()->sessionKey() == key; }));
  }
  int told(const char* text) const { return static_cast<int>(messages.count(QString::fromLatin1(text))); }

  RealKeyring keyring;
  SnackBarObserver previous;
  QStringList messages;
};

TEST_F(RealSecretServiceTest, StoresReadsAndDeletesTheKey) {
  storeKey("real-key");
  auto store = start();
  EXPECT_EQ(store->sessionKey(), "real-key");
  std::optional<bool> gone;
  store->removeSessionKey([&](bool g) { gone = g; });
  ASSERT_TRUE(waitUntil([&] { return gone.has_value(); }));
  EXPECT_TRUE(*gone);
  EXPECT_FALSE(start()->sessionKey());
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(RealSecretServiceTest, ALockedKeyringAtStartUpIsNotTakenForNoKeyAndTheKeyIsReadOnceUnlocked) {
  storeKey("locked-start");
  keyring.lock();
  ASSERT_TRUE(keyring.locked());
  // The desktop's prompt cannot be answered in this session: the keyring stays locked, and the
  // store says so instead of taking the key as absent.
  auto store = start();
  EXPECT_FALSE(store->sessionKey());
  EXPECT_TRUE(store->locked());
  EXPECT_EQ(told(kKeyringLockedMessage), 1);

  // The user unlocks the keyring; the next server action reads the key.
  keyring.unlockWithPassword();
  bool ready = false;
  store->ensureKey(store.get(), [&] { ready = true; });
  ASSERT_TRUE(waitUntil([&] { return ready; }));
  EXPECT_EQ(store->sessionKey(), "locked-start");
  EXPECT_FALSE(store->locked());
}

TEST_F(RealSecretServiceTest, SignOutWithALockedKeyringSaysTheKeyStayedAndRemovesItOnceUnlocked) {
  storeKey("locked-logout");
  auto store = start();
  keyring.lock();
  std::optional<bool> gone;
  store->removeSessionKey([&](bool g) { gone = g; });
  ASSERT_TRUE(waitUntil([&] { return gone.has_value(); }));
  EXPECT_FALSE(*gone);  // never reported as removed
  EXPECT_EQ(told(kKeyNotRemovedMessage), 1);
  // It was indeed still there.
  keyring.unlockWithPassword();
  store = start();
  EXPECT_EQ(store->sessionKey(), "locked-logout");

  gone.reset();
  store->removeSessionKey([&](bool g) { gone = g; });
  ASSERT_TRUE(waitUntil([&] { return gone.has_value(); }));
  EXPECT_TRUE(*gone);
  EXPECT_FALSE(start()->sessionKey());
}

}  // namespace
}  // namespace kv::app

