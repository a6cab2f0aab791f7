#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include <regex>
#include <set>

#include <zstd.h>

#include "platform/clock.h"
#include "platform/cloud_store.h"
#include "platform/compression.h"
#include "platform/device.h"
#include "platform/key_value_store.h"
#include "platform/log.h"
#include "support/temp_database.h"
#include "platform/uuid.h"

namespace kv::platform {
namespace {

TEST(Clock, ManualClockReplacesTheProcessClockAndIsRestored) {
  const auto before = currentClock();
  {
    auto manual = std::make_shared<ManualClock>(1'700'000'000'123'999);
    ScopedClock scoped(manual);
    EXPECT_EQ(nowMicros(), 1'700'000'000'123'999);
    EXPECT_EQ(nowMillis(), 1'700'000'000'123);  // truncated, not rounded
    manual->set(-1);
    EXPECT_EQ(nowMillis(), -1);  // before the epoch still truncates towards the past
  }
  EXPECT_EQ(currentClock(), before);
}

TEST(Clock, LocalDateTimeRoundTripsThroughTheTimeZone) {
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
  // 2024-03-31 18:30:00.250 UTC is midnight of April 1st in India (UTC+05:30).
  const std::int64_t ms = 1711909800250;
  LocalDateTime local = toLocalDateTime(ms);
  EXPECT_EQ(local.year, 2024);
  EXPECT_EQ(local.month, 4);
  EXPECT_EQ(local.day, 1);
  EXPECT_EQ(local.hour, 0);
  EXPECT_EQ(local.millisecond, 250);
  EXPECT_EQ(local.utcOffsetSeconds, 19800);
  EXPECT_EQ(fromLocalDateTime(local), ms);
  unsetenv("TZ");
  tzset();
}

// Whatever zone the machine is in, a program that takes India's time reads and makes India's
// dates: the midnight of 1 April 2024 in India, and 1 April at 05:30 (midnight UTC) is 1 April.
TEST(Clock, IndiasTimeWhateverTheMachinesZone) {
  for (const char* machine : {"UTC", "America/Los_Angeles", "Asia/Dubai", "Pacific/Kiritimati", "Asia/Kolkata"}) {
    SCOPED_TRACE(machine);
    setenv("TZ", machine, 1);
    tzset();
    useIndiaTime();
    const LocalDateTime midnight = toLocalDateTime(1711909800000);  // 2024-03-31 18:30 UTC
    EXPECT_EQ(midnight.year, 2024);
    EXPECT_EQ(midnight.month, 4);
    EXPECT_EQ(midnight.day, 1);
    EXPECT_EQ(midnight.hour, 0);
    EXPECT_EQ(midnight.utcOffsetSeconds, 19800);
    EXPECT_EQ(fromLocalDateTime({2024, 4, 1, 0, 0, 0, 0, 0}), 1711909800000);
    const LocalDateTime morning = toLocalDateTime(1711929600000);  // 2024-04-01 00:00 UTC
    EXPECT_EQ(morning.day, 1);
    EXPECT_EQ(morning.hour, 5);
    EXPECT_EQ(morning.minute, 30);
    // The C library's zone, which Qt and SQLite's 'localtime' read, is India's too.
    const std::time_t t = 1711909800;
    std::tm tm{};
    localtime_r(&t, &tm);
    EXPECT_EQ(tm.tm_mday, 1);
    EXPECT_EQ(tm.tm_gmtoff, 19800);
  }
  unsetenv("TZ");
  tzset();
}

TEST(Uuid, VersionOneFromTheClockAndNeverRepeated) {
  ScopedClock scoped(std::make_shared<ManualClock>(1'700'000'000'000'000));
  UuidV1Generator gen(0x0123456789ABULL, 0x1234);
  const std::regex shape("^[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  // 1.7e15 µs after 1970 in 100 ns steps after 1582-10-15, version 1, the variant bits on the
  // clock sequence, the node.
  EXPECT_EQ(*seen.insert(gen.next()).first, "04afc000-833b-11ee-9234-0123456789ab");
  for (int i = 0; i < 1000; ++i) {  // the clock stands still: the timestamp still moves on
    std::string id = gen.next();
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    EXPECT_TRUE(seen.insert(id).second) << id;
  }
  const std::string first = *seen.begin();
  EXPECT_THAT(first, ::testing::EndsWith("-9234-0123456789ab"));
  EXPECT_EQ(uuidV1Micros(first), 1'700'000'000'000'000);
  EXPECT_EQ(uuidV1Micros("not-a-uuid"), -1);
}

TEST(Uuid, ProcessGeneratorUsesTheCurrentTime) {
  const auto t0 = nowMicros();
  const auto id = uuidV1();
  EXPECT_GE(uuidV1Micros(id), t0);
  EXPECT_NE(uuidV1(), id);
}

TEST(Uuid, UuidTextAcceptsOnlyUuidCharacters) {
  for (const char* ok : {"1f0c2a4e-9b7d-11ee-8c90-0242ac120002", "ABCDEF-0123", "a"})
    EXPECT_TRUE(isUuidText(ok)) << ok;
  for (const char* bad : {"", "../etc/passwd", "abc/def", "abc def", "abc.db", "g123", "abc\\x", "x\n"})
    EXPECT_FALSE(isUuidText(bad)) << bad;
  EXPECT_FALSE(isUuidText(std::string(65, 'a')));
  EXPECT_FALSE(isUuidText(std::string_view("ab\0cd", 5)));
}

TEST(Device, IdentifierSourceCanBeReplacedAndRestored) {
  auto previous = setDeviceIdentifierSource([] { return std::optional<std::string>("dev-1\n"); });
  EXPECT_EQ(deviceIdentifier(), "dev-1\n");  // reported as is; the audit row trims it
  setDeviceIdentifierSource([] { return std::optional<std::string>(); });
  EXPECT_FALSE(deviceIdentifier().has_value());
  setDeviceIdentifierSource(previous);
  EXPECT_FALSE(runsOnWindows());
}

TEST(KeyValueStore, TypedReadsAndTheProcessStore) {
  InMemoryKeyValueStore store;
  store.setString("phoneNumber", "9876543210");
  store.setInt("lastSyncDate", 42);
  store.setBool("isSyncOn", true);
  EXPECT_EQ(store.getString("phoneNumber"), "9876543210");
  EXPECT_EQ(store.getInt("lastSyncDate"), 42);
  EXPECT_EQ(store.getBool("isSyncOn"), true);
  EXPECT_FALSE(store.getInt("phoneNumber").has_value());  // another kind reads as absent
  store.remove("phoneNumber");
  EXPECT_FALSE(store.contains("phoneNumber"));

  auto mine = std::make_shared<InMemoryKeyValueStore>();
  auto previous = setKeyValueStore(mine);
  keyValueStore()->setString("deviceId", "d");
  EXPECT_EQ(mine->getString("deviceId"), "d");
  setKeyValueStore(previous);
}

TEST(LocalCloudStore, WritesJsonFilesAndTellsListeners) {
  const auto folder = test::makeTempFolder();
  {
    LocalCloudDocumentStore store(folder / "cloud");
    EXPECT_THROW(store.setDocument({"users", "u1", "transactions", "t1"}, Json::object()), CloudError);
    store.signInAnonymously();
    ASSERT_TRUE(store.isSignedIn());
    store.setDocument({"users", "u1", "transactions", "t0"}, Json{{"queries", Json::array({"q0"})}});

    std::vector<DocumentChange> heard;
    auto sub = store.listen({"users", "u1", "transactions"}, [&](const std::vector<DocumentChange>& changes) {
      heard.insert(heard.end(), changes.begin(), changes.end());
    });
    ASSERT_EQ(heard.size(), 1u);  // what is already there comes first
    EXPECT_EQ(heard[0].id, "t0");

    Json doc = {{"queries", Json::array({"INSERT ...", "t1"})}, {"data", {{"b", 1}, {"a", 2}}}};
    store.setDocument({"users", "u1", "transactions", "t1"}, doc);
    store.setDocument({"users", "u2", "transactions", "t9"}, doc);  // another collection: not heard
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].kind, DocumentChange::Kind::Added);
    EXPECT_EQ(heard[1].data, doc);
    EXPECT_TRUE(std::filesystem::exists(folder / "cloud/users/u1/transactions/t1.json"));
    EXPECT_EQ(store.document({"users", "u1", "transactions", "t1"})->dump(), doc.dump());  // key order kept

    store.cancel(sub);
    store.setDocument({"users", "u1", "transactions", "t1"}, Json::object());
    EXPECT_EQ(heard.size(), 2u);
  }
  std::filesystem::remove_all(folder);
}

TEST(LocalCloudStore, RefusesPathsThatLeaveItsFolder) {
  const auto folder = test::makeTempFolder();
  LocalCloudDocumentStore store(folder);
  store.signInAnonymously();
  for (const DocumentPath& bad : std::vector<DocumentPath>{{"users", ".."},
                                                           {"users", "../../etc"},
                                                           {"users", "a/b"},
                                                           {"users", ""},
                                                           {"users", "u1", "transactions"}}) {
    EXPECT_THROW(store.setDocument(bad, Json::object()), CloudError);
  }
  EXPECT_THROW(store.listen({"users", "u1"}, [](auto&) {}), CloudError);
  std::filesystem::remove_all(folder);
}

TEST(FailingCloudStore, RefusesEverything) {
  FailingCloudDocumentStore store("offline");
  EXPECT_THROW(store.signInAnonymously(), CloudError);
  EXPECT_FALSE(store.isSignedIn());
  try {
    store.setDocument({"users", "u"}, Json::object());
    FAIL();
  } catch (const CloudError& e) {
    EXPECT_STREQ(e.what(), "offline");
  }
  EXPECT_THROW(store.listen({"users"}, [](auto&) {}), CloudError);
  EXPECT_EQ(store.attempts(), 3);
}

}  // namespace
}  // namespace kv::platform

namespace kv::platform {
namespace {

// Saving makes the text of each statement only for a reader: a quiet sink has none, any other
// sink is one; the previous sink comes back.
TEST(Log, OnlyAQuietSinkTellsThatNobodyReads) {
  LogSink previous = setLogSink(quietLogSink());
  EXPECT_FALSE(debugLogListening());
  debugLog("dropped");
  {
    CapturedLog captured;
    EXPECT_TRUE(debugLogListening());
    debugLog("kept");
    EXPECT_TRUE(captured.contains("kept"));
  }
  EXPECT_FALSE(debugLogListening());
  setLogSink([](std::string_view) {});
  EXPECT_TRUE(debugLogListening());
  setLogSink(std::move(previous));
}

}  // namespace
}  // namespace kv::platform

// A frame made by streaming, which says its size only when told it before.
std::string streamedFrame(std::string_view text, bool saysItsSize) {
  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
  if (saysItsSize) ZSTD_CCtx_setPledgedSrcSize(context.get(), text.size());
  std::string out(ZSTD_compressBound(text.size()) + 64, '\0');
  ZSTD_inBuffer in{text.data(), text.size(), 0};
  ZSTD_outBuffer o{out.data(), out.size(), 0};
  while (ZSTD_compressStream2(context.get(), &o, &in, ZSTD_e_end) != 0) {
  }
  out.resize(o.pos);
  return out;
}

TEST(Zstandard, WhatIsCompressedComesBackWholeOrNotAtAll) {
  std::string large;
  for (int i = 0; large.size() < 3'000'000; ++i) large += R"({"uuid":"e-)" + std::to_string(i * 7919 % 100003) + R"(","qty":12.5},)";
  std::string compressed;
  kv::platform::compressZstd(large, compressed);
  EXPECT_LT(compressed.size(), large.size() / 5);
  std::string out = "what the buffer held before";
  kv::platform::decompressZstd(compressed, large.size(), out, 64);
  EXPECT_EQ(out, large);
  EXPECT_GE(out.capacity(), out.size() + 64);  // room for a parser that reads past the text

  std::string empty;
  kv::platform::compressZstd("", empty);
  kv::platform::decompressZstd(empty, 0, out);
  EXPECT_EQ(out, "");

  // A frame written from parts is the text the parts make; parts that do not come to the size
  // said make no frame.
  std::string framed;
  {
    kv::platform::ZstdFrameWriter frame(large.size(), framed);
    for (std::size_t at = 0; at < large.size(); at += 777'777) frame.add(std::string_view(large).substr(at, 777'777));
    frame.finish();
  }
  kv::platform::decompressZstd(framed, large.size(), out);
  EXPECT_EQ(out, large);
  for (const std::size_t said : {large.size() - 1, large.size() + 1}) {
    std::string wrong;
    EXPECT_THROW(
        {
          kv::platform::ZstdFrameWriter frame(said, wrong);
          frame.add(large);
          frame.finish();
        },
        std::runtime_error)
        << said;
  }

  // Frames one after another come back as their texts one after another, whether or not they say
  // their size.
  std::string two, first;
  kv::platform::compressZstd("{\"a\":[1,", first);
  two = first + streamedFrame("2]}", false);
  kv::platform::decompressZstd(two, 100, out);
  EXPECT_EQ(out, "{\"a\":[1,2]}");
  kv::platform::decompressZstd(streamedFrame(large, false), large.size(), out);
  EXPECT_EQ(out, large);

  // Refused: more than the limit (said by the frame, or found while it streams), cut short,
  // damaged, not Zstandard at all.
  std::string damaged = compressed;
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x5a);
  const struct {
    const char* what;
    std::string data;
    std::size_t limit;
  } refused[] = {
      {"larger than the limit, said", compressed, large.size() - 1},
      {"larger than the limit, streamed", streamedFrame(large, false), large.size() - 1},
      {"a large pledge", streamedFrame(std::string(1 << 20, '\0'), true), 1000},
      {"cut short", compressed.substr(0, compressed.size() - 10), large.size()},
      {"cut short, streamed", streamedFrame(large, false).substr(0, 5000), large.size()},
      {"damaged", damaged, large.size()},
      {"plain text", "{\"audits\":[]}", 1000},
      {"nothing but the magic number", std::string("\x28\xb5\x2f\xfd", 4), 1000},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(kv::platform::decompressZstd(c.data, c.limit, out), kv::platform::DecompressError);
  }
}
