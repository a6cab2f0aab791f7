#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "shell/amounts.h"
#include "shell/ardeno_app.h"
#include "data/codes.h"
#include "data/session.h"
#include "data/statements.h"
#include "shell/database_worker.h"
#include "db/database.h"
#include "db/read_transaction.h"
#include "shell/key_value_store.h"
#include "shell/metadata_bloc.h"
#include "shell/observable.h"
#include "shell/snack_bar.h"
#include "platform/device.h"
#include "shell/startup.h"
#include "shell/user_text.h"
#include "platform/log.h"
#include "data/result.h"
#include "support/foreign_books.h"
#include "support/temp_database.h"
#include "support/wait_until.h"
#include "app/app_quiet.h"

namespace kv::app {
namespace {

void settle() { kv::test::settleQuiet(); }

// A holder with three states and events that emit them, to exercise the shared mechanism.
struct Idle : BlocState {};
struct Busy : BlocState {};
struct Done : BlocState {
  explicit Done(int v) : value(v) {}
  int value;
};
struct GoBusy : BlocEvent {};
struct Finish : BlocEvent {
  explicit Finish(int v) : value(v) {}
  int value;
};
class TestBloc : public BlocBase {
 public:
  TestBloc() : BlocBase(std::make_shared<const Idle>()) {
    on<GoBusy>([this](const GoBusy&) { emitState<Busy>(); });
    on<Finish>([this](const Finish& e) { emitState<Done>(e.value); });
  }
};

TEST(Bloc, WaitForStateAtOnceOrWithTheFirstLaterStateOfThatClass) {
  TestBloc bloc;
  QObject context;
  std::vector<int> got;
  bloc.add<Finish>(1);
  waitForState<Done>(bloc, &context, [&](std::shared_ptr<const Done> s) { got.push_back(s->value); });
  EXPECT_EQ(got, std::vector<int>{1});  // already in that state: at once

  bloc.add<GoBusy>();
  waitForState<Done>(bloc, &context, [&](std::shared_ptr<const Done> s) { got.push_back(s->value); });
  bloc.add<GoBusy>();  // other states are skipped
  bloc.add<Finish>(2);
  bloc.add<Finish>(3);  // only the first one completes the wait
  EXPECT_EQ(got, (std::vector<int>{1, 2}));

  // A listener sees later states only, each one even when of the same class.
  std::vector<std::string> seen;
  stateListener(bloc, &context, [&](const StatePtr& s) { seen.push_back(typeid(*s) == typeid(Done) ? "Done" : "Busy"); });
  bloc.add<Finish>(4);
  bloc.add<Finish>(5);
  bloc.add<GoBusy>();
  EXPECT_EQ(seen, (std::vector<std::string>{"Done", "Done", "Busy"}));

  // Nothing is called once the waiting context is gone.
  auto gone = std::make_unique<QObject>();
  bool called = false;
  waitForState<Done>(bloc, gone.get(), [&](auto) { called = true; });
  gone.reset();
  bloc.add<Finish>(6);
  EXPECT_FALSE(called);
}

TEST(Observable, SetNotifiesOnChangeModifyAlways) {
  Rx<int> count(1);
  Rx<std::vector<int>> list;
  QObject context;
  int counts = 0, lists = 0;
  count.listen(&context, [&](const int&) { ++counts; });
  list.listen(&context, [&](const std::vector<int>&) { ++lists; });
  count.set(1);
  count.set(2);
  list.modify([](auto& l) { l.push_back(7); });
  EXPECT_EQ(counts, 1);
  EXPECT_EQ(lists, 1);
  EXPECT_EQ(list().size(), 1u);
}

TEST(DatabaseWorker, RunsOffTheUiThreadInOrderAndHandsResultsBack) {
  DatabaseWorker& worker = DatabaseWorker::instance();
  QObject context;
  const auto ui = std::this_thread::get_id();
  std::vector<int> order;
  std::vector<bool> onUi;
  for (int i = 0; i < 5; ++i) {
    worker.run<int>(
        &context,
        [i, ui] {
          EXPECT_NE(std::this_thread::get_id(), ui);
          EXPECT_TRUE(DatabaseWorker::instance().isWorkerThread());
          return i;
        },
        [&](int v) {
          order.push_back(v);
          onUi.push_back(std::this_thread::get_id() == ui);
        });
  }
  EXPECT_TRUE(order.empty());  // nothing comes back before the event loop runs
  settle();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(onUi, std::vector<bool>(5, true));

  // A failure reaches the failure callback with its text; nothing reaches a context that is gone.
  std::string error;
  worker.run<int>(&context, []() -> int { throw std::runtime_error("no such table: x"); }, {},
                  [&](const std::string& e) { error = e; });
  auto gone = std::make_unique<QObject>();
  bool delivered = false;
  worker.run<int>(gone.get(), [] { return 1; }, [&](int) { delivered = true; });
  gone.reset();
  settle();
  EXPECT_EQ(error, "no such table: x");
  EXPECT_FALSE(delivered);
}

// A failure shows the system's own words: a refusal's message and a DataException's text stay; an
// engine's, reader's or library's text (from a service's result or a job's exception) is replaced
// by the screen's message and written to the log.
TEST(UserText, OnlyTheSystemsOwnWordsReachTheUser) {
  const QString fallback = QStringLiteral("The party could not be saved");
  auto throwing = [](auto error) {
    return [error]() -> int { throw error; };
  };
  auto throughWorker = [&](std::function<int()> job) {
    QObject context;
    QString shown;
    DatabaseWorker::instance().run<int>(&context, std::move(job), {},
                                        [&](const std::string& e) { shown = workerFailure(e, fallback); });
    settle();
    return shown;
  };
  struct Case {
    const char* source;
    std::function<QString()> shown;
    QString expected;
    const char* logged;  // null: nothing of the failure is logged
  } cases[] = {
      {"a service's refusal",
       [&] { return shownError(data::Result<>::failure("Exception: Party already exists with same code"), fallback); },
       "Exception: Party already exists with same code", nullptr},
      {"a service's result carrying the database's error",
       [&] {
         return shownError(data::runGuarded("Saved", [](data::Result<>&) {
                             throw db::DatabaseError("UNIQUE constraint failed: party.uuid");
                           }),
                           fallback);
       },
       fallback, "UNIQUE constraint failed: party.uuid"},
      {"a service's result carrying a DataException",
       [&] {
         return shownError(data::runGuarded("Saved", [](data::Result<>&) { throw data::DataException("No business is selected"); }),
                           fallback);
       },
       "Exception: No business is selected", nullptr},
      {"a job's DataException", [&] { return throughWorker(throwing(data::DataException("No business is selected"))); },
       "Exception: No business is selected", nullptr},
      {"a job's database error", [&] { return throughWorker(throwing(db::DatabaseError("no such table: party"))); },
       fallback, "no such table: party"},
      {"a job's library error", [&] { return throughWorker(throwing(std::runtime_error("[json.exception.type_error.302]"))); },
       fallback, "[json.exception.type_error.302]"},
      {"a job's error of no text", [&] { return throughWorker(throwing(std::runtime_error(""))); }, fallback,
       "Unknown error"},
  };
  for (const auto& c : cases) {
    platform::CapturedLog log;
    EXPECT_EQ(c.shown(), c.expected) << c.source;
    if (c.logged) {
      EXPECT_TRUE(log.contains(c.logged)) << c.source;
    } else {
      EXPECT_TRUE(log.lines().empty()) << c.source;
    }
  }
}

TEST(DatabaseWorker, LatestRequestOfAScreenWins) {
  LatestRequest request;
  QObject context;
  std::vector<std::string> delivered;
  std::vector<std::string> ran;
  std::mutex ranMutex;
  for (const char* text : {"a", "ab", "abc"}) {
    request.run<std::string>(
        &context,
        [&, text] {
          std::lock_guard lock(ranMutex);
          ran.push_back(text);
          return std::string(text);
        },
        [&](std::string r) { delivered.push_back(r); });
  }
  settle();
  EXPECT_EQ(ran.size(), 3u);  // every request ran, in order
  EXPECT_EQ(delivered, std::vector<std::string>{"abc"});
}

// A long read beside the worker: it reads the book as the jobs sent before it left it (none sent
// after it), off the worker, whose later jobs run meanwhile; a replacement of the book (a restore)
// waits for it to end; draining waits for it, and so does the end of a worker (the program's).
TEST(DatabaseWorker, AReadBesideReadsTheBookAtItsTurnAndHoldsUpNoJobAfterIt) {
  test::TempDatabase book;
  DatabaseWorker& worker = DatabaseWorker::instance();
  QObject context;
  const auto rate = [](const std::string& uuid) {
    return std::function<bool()>([uuid] {
      data::executeMultipleWrites({data::getInsertQuery("m_gst_rate", {{"uuid", uuid}, {"name", uuid}, {"rate", 5.0}})});
      return true;
    });
  };
  const auto besideRates = [] {
    return asInteger(db::RE_ZARIRAROdb().queryScalar("SELECT COUNT(*) FROM m_gst_rate WHERE uuid LIKE 'beside-%'", {}))
        .value_or(-1);
  };
  worker.run<bool>(&context, rate("beside-1"), {});
  std::promise<void> after;
  std::shared_future<void> afterRan = after.get_future().share();
  bool onWorker = true, heldUp = false;
  std::optional<std::int64_t> seen;
  worker.readBeside<std::int64_t>(
      &context,
      [&] {
        onWorker = DatabaseWorker::instance().isWorkerThread();
        heldUp = afterRan.wait_for(std::chrono::seconds(30)) != std::future_status::ready;
        return besideRates();
      },
      [&](std::int64_t n) { seen = n; });
  worker.run<bool>(&context, [&, write = rate("beside-2")] {
    write();
    after.set_value();
    return true;
  }, {});
  settle();
  EXPECT_FALSE(onWorker);
  EXPECT_FALSE(heldUp) << "the job sent after the read waited for it";
  EXPECT_EQ(seen, 1);  // the write sent before it, not the one sent after

  // A restore sent while the read runs waits for it; the read gets the book it began on.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex mutex;
  std::vector<std::string> order;
  seen.reset();
  worker.readBeside<std::int64_t>(
      &context,
      [&] {
        released.wait();
        const auto n = besideRates();
        std::lock_guard lock(mutex);
        order.push_back("read");
        return n;
      },
      [&](std::int64_t n) { seen = n; });
  const std::vector<std::uint8_t> other = test::businessBook("Other Traders");
  worker.run<bool>(&context, [&] {
    db::RE_ZARIRAROdb().replaceDatabaseFile(other);
    std::lock_guard lock(mutex);
    order.push_back("replaced");
    return true;
  }, {}, [](const std::string& e) { ADD_FAILURE() << e; });
  EXPECT_TRUE(kv::test::waitUntil([&] { return db::replacementWaiting(db::databasePath()); }));
  release.set_value();
  settle();
  EXPECT_EQ(order, (std::vector<std::string>{"read", "replaced"}));
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(worker.call<std::int64_t>(besideRates), 0);  // the other book now

  // A worker that ends (the program's end) waits for its read beside it.
  {
    DatabaseWorker ending;
    std::atomic<bool> started{false}, finished{false};
    ending.readBeside<bool>(&context, [&] {
      started = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a read under way as the program ends
      finished = true;
      return true;
    }, {});
    ASSERT_TRUE(kv::test::waitUntil([&] { return started.load(); }));
    ending.stop();
    EXPECT_TRUE(finished);
  }
  settle();
}

// Master data of a small business database, read through the worker.
class MetaDataBlocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data::resetSession();
    data::executeMultipleWrites(
        {data::getInsertQuery("m_gst_rate", {{"uuid", "g18"}, {"name", "GST 18%"}, {"rate", 18.0}, {"is_deleted", 0}}),
         data::getInsertQuery("m_module_custom_setting", {{"uuid", "s1"}, {"module_code", "PARTY"},
                                                          {"business_uuid", "b1"}, {"current_json", R"({"gstin":true})"}}),
         data::getInsertQuery("setting_financial", {{"business_uuid", "b1"}, {"decimal_limit", 3}})});
  }
  void TearDown() override {
    DatabaseWorker::instance().drain();
    db::DatabaseModel::closeAll();
    data::resetSession();
  }
  void selectBusiness(const char* uuid) {
    data::SessionValues s = data::SessionValues::initial();
    s.selectedBusiness.business_uuid = uuid;
    data::replaceSession(s);
  }
  test::TempDatabase db_;
};

TEST_F(MetaDataBlocTest, LoadsOnceFetchedAndResetKeepsTheValues) {
  MetaDataBloc bloc;
  EXPECT_TRUE(bloc.is<UnInitializedMetadata>());
  EXPECT_EQ(bloc.decimalLimit(), 2);  // before the first load
  EXPECT_TRUE(bloc.gstRates.empty());

  selectBusiness("b1");
  std::vector<std::string> states;
  QObject context;
  stateListener(bloc, &context, [&](const StatePtr& s) {
    states.push_back(typeid(*s) == typeid(FetchingMetaData)        ? "Fetching"
                     : typeid(*s) == typeid(FetchedMetaDataState) ? "Fetched"
                                                                   : "UnInitialized");
  });
  const auto* gstRates = &bloc.gstRates;
  bloc.add<FetchMetaData>();
  EXPECT_TRUE(bloc.is<FetchingMetaData>());
  settle();
  EXPECT_EQ(states, (std::vector<std::string>{"Fetching", "Fetched"}));
  ASSERT_EQ(bloc.gstRates.size(), 1u);
  EXPECT_EQ(&bloc.gstRates, gstRates);  // the same list, refilled
  EXPECT_EQ(bloc.decimalLimit(), 3);
  ASSERT_NE(bloc.moduleSetting("PARTY"), nullptr);
  EXPECT_EQ(bloc.moduleSetting("PARTY")->currentJson->at("gstin"), true);

  bloc.add<ResetData>();
  EXPECT_TRUE(bloc.is<UnInitializedMetadata>());
  EXPECT_EQ(bloc.gstRates.size(), 1u);  // the values stay
}

TEST_F(MetaDataBlocTest, BusinessWithoutFinancialRowKeepsTwoPlaces) {
  selectBusiness("b9");
  MetaDataBloc bloc;
  bloc.add<FetchMetaData>();
  settle();
  EXPECT_TRUE(bloc.is<FetchedMetaDataState>());
  EXPECT_EQ(bloc.decimalLimit(), 2);
}

TEST_F(MetaDataBlocTest, RootViewSavesChangedModuleSettingsToTheDatabase) {
  selectBusiness("b1");
  ArdenoApp root{nullptr};
  MetaDataBloc& meta = root.scope().read<MetaDataBloc>();
  meta.add<FetchMetaData>();
  settle();
  // The contract: change the held entry, then send it to SettingsBloc.
  data::ModuleSettings* party = meta.moduleSetting("PARTY");
  ASSERT_NE(party, nullptr);
  (*party->currentJson)["gstin"] = false;
  root.scope().read<SettingsBloc>().add<SaveSettings>(*party);
  settle();
  const Json stored = db::DatabaseModel().queryScalar("SELECT current_json FROM m_module_custom_setting WHERE uuid = ?", {"s1"});
  EXPECT_EQ(Json::parse(stored.get<std::string>()).at("gstin"), false);
}

// A load that fails as a whole never leaves the screens waiting: the lists are the defaults, the
// load ends, and the window says once that the settings could not be read (no engine words).
TEST(MetaDataBloc, AFailedLoadEndsWithTheDefaultsAndIsSaidOnce) {
  QStringList said;
  const auto previous = setSnackBarObserver([&said](const QString& text, SnackBarTypes, int) { said << text; });
  MetaDataBloc bloc([]() -> Json { throw std::runtime_error("disk I/O error"); });
  for (int load = 0; load < 2; ++load) {
    bloc.add<FetchMetaData>();
    settle();
    EXPECT_TRUE(bloc.is<FetchedMetaDataState>());
  }
  EXPECT_EQ(bloc.decimalLimit(), 2);
  EXPECT_TRUE(bloc.moduleSettings.empty());
  ASSERT_EQ(said.size(), 1);
  EXPECT_TRUE(said.front().startsWith("Some of your settings could not be read")) << said.front().toStdString();
  EXPECT_FALSE(said.front().contains("disk I/O")) << said.front().toStdString();
  setSnackBarObserver(previous);
}

TEST(SettingsBloc, SavesThroughTheWorkerAndReportsWhenTheWriteIsDone) {
  std::vector<Json> saved;
  std::mutex m;
  SettingsBloc bloc([&](const Json& map) {
    EXPECT_TRUE(DatabaseWorker::instance().isWorkerThread());
    std::lock_guard lock(m);
    saved.push_back(map);
    return map["module_code"] == "INVT" ? data::Result<>::internalFailure("database is locked")
                                         : data::Result<>::success("Settings saved successfully");
  });
  EXPECT_TRUE(bloc.is<SettingsSavedState>());
  std::vector<std::string> states;
  QObject context;
  stateListener(bloc, &context, [&](const StatePtr& s) {
    if (auto* f = dynamic_cast<const SettingsSaveFailed*>(s.get())) states.push_back("Failed: " + f->message);
    else states.push_back(typeid(*s) == typeid(SavingSettings) ? "Saving" : "Saved");
  });
  for (const char* code : {"PARTY", "INVT"}) {
    data::ModuleSettings s;
    s.uuid = std::string("u-") + code;
    s.moduleCode = code;
    s.currentJson = Json{{"gstin", true}};
    bloc.add<SaveSettings>(s);
  }
  EXPECT_TRUE(bloc.is<SavingSettings>());  // until the write is done
  settle();
  // The database's words never reach the user.
  EXPECT_EQ(states, (std::vector<std::string>{"Saving", "Saving", "Saved", "Failed: Settings could not be saved"}));
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0]["module_code"], "PARTY");
  EXPECT_EQ(saved[1]["module_code"], "INVT");

  // A saver that raises is a failure too, never a holder left saving.
  SettingsBloc throwing([](const Json&) -> data::Result<> { throw std::runtime_error("disk I/O error"); });
  throwing.add<SaveSettings>(data::ModuleSettings{});
  settle();
  ASSERT_TRUE(throwing.is<SettingsSaveFailed>());
  EXPECT_EQ(static_cast<const SettingsSaveFailed&>(*throwing.state()).message, "Settings could not be saved");
}

TEST(Amounts, RupeesWithTheBusinessDecimalPlaces) {
  EXPECT_EQ(kv::data::doubleString(-1250.5, 2), "-1250.50");
  ArdenoApp root{nullptr};
  EXPECT_EQ(businessDecimalLimit(), 2);
  EXPECT_EQ(amountText(100), QStringLiteral("₹ 100.00"));
  MetaDataBloc& meta = root.scope().read<MetaDataBloc>();
  meta.financialSetting.decimalLimit = 3;
  EXPECT_EQ(doubleString(2.5), "2.500");
  EXPECT_EQ(doubleString(-0.25), "-0.250");
  EXPECT_EQ(groupedAmount(-1234567.5), "-12,34,567.500");
  meta.financialSetting.decimalLimit = 0;
  EXPECT_EQ(amountText(1234567.5), QStringLiteral("₹ 12,34,568"));
  meta.financialSetting.decimalLimit.reset();  // a row without a limit: 2
  // On screen: grouped the Indian way, the minus before the rupee sign, none for what rounds to 0.
  const std::pair<double, const char*> shown[] = {{-1250.5, "-₹ 1,250.50"},   {0, "₹ 0.00"},
                                                  {-0.004, "₹ 0.00"},         {999.999, "₹ 1,000.00"},
                                                  {123456789.12, "₹ 12,34,56,789.12"}, {-100000, "-₹ 1,00,000.00"}};
  for (const auto& [amount, text] : shown) EXPECT_EQ(amountText(amount), QString::fromUtf8(text)) << amount;
  EXPECT_EQ(rupees(-3065.1), QStringLiteral("-₹3,065.10"));
  EXPECT_EQ(wholeRupees(804004985.4), QStringLiteral("₹80,40,04,985"));
  // Only plain numbers are grouped.
  EXPECT_EQ(indianGrouping("12345"), "12,345");
  EXPECT_EQ(indianGrouping("-1234567.891"), "-12,34,567.891");
  EXPECT_EQ(indianGrouping("123"), "123");
  EXPECT_EQ(indianGrouping("NaN"), "NaN");
  EXPECT_EQ(indianGrouping("1e5"), "1e5");
}

TEST(KeyValueStore, PersistsOnDiskKeepingKindsAndRecordsStartValues) {
  QTemporaryDir dir;
  const QString file = dir.filePath("kvlumo.ini");
  auto previous = platform::setDeviceIdentifierSource([] { return std::optional<std::string>("machine 42"); });
  {
    SettingsKeyValueStore store(file);
    store.setString("phoneNumber", "0987654321");  // digits stay text
    store.setBool("isSyncOn", true);
    store.setInt("dbLastTimestamp", 1709600000000);
    store.setString("version", "old");
    recordStartValues(store, "1.3.0");
    store.setString("gone", "x");
    store.remove("gone");
  }
  SettingsKeyValueStore reopened(file);
  EXPECT_EQ(reopened.getString("phoneNumber"), "0987654321");
  EXPECT_EQ(reopened.getBool("isSyncOn"), true);
  EXPECT_EQ(reopened.getInt("dbLastTimestamp"), 1709600000000);
  EXPECT_EQ(reopened.getString("version"), "1.3.0");
  EXPECT_EQ(reopened.getString("deviceId"), "machine 42");
  EXPECT_FALSE(reopened.contains("gone"));

  // A platform that reports no identifier: the key is written as absent (null).
  platform::setDeviceIdentifierSource([] { return std::optional<std::string>(); });
  recordStartValues(reopened, "1.3.0");
  EXPECT_EQ(reopened.get("deviceId"), Json(nullptr));
  platform::setDeviceIdentifierSource(previous);
}

}  // namespace
}  // namespace kv::app
