// Whose change sets the stand-in server takes, and the copy of a user's books it folds them into:
// a set is taken only when its rows are the user's, and per row the later change wins, so a
// machine that sends an older book whole never takes away what another one synced.
#include <httplib.h>
#include <sqlite3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include "platform/compression.h"
#include "platform/json.h"
#include "platform/uuid.h"
#include "rest/server_copy.h"
#include "support/stand_in.h"
#include "support/temp_database.h"

namespace kv::server {
namespace {

namespace fs = std::filesystem;
using kv::Json;

constexpr const char* kMobileA = "9876543210";
constexpr const char* kMobileB = "9123456780";
constexpr const char* kAnotherAccount = "This change set belongs to another account";

// The rows of a statement on a file, each as its values' texts joined by "|".
std::vector<std::string> rowsOf(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> out;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    ADD_FAILURE() << "cannot open " << file;
    return out;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) ADD_FAILURE() << sqlite3_errmsg(db) << ": " << sql;
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      row += (i ? "|" : "") + std::string(t ? t : "NULL");
    }
    out.push_back(row);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

class ChangeSetsTest : public ::testing::Test {
 protected:
  struct User {
    std::string uuid, key, business;
  };

  Json post(const std::string& path, const std::string& body, const httplib::Headers& extra = {}, const std::string& key = {}) {
    httplib::Client client("127.0.0.1", server.port());
    // An answer is waited for as long as it takes (a loaded machine is slow, never wrong).
    client.set_read_timeout(std::chrono::minutes(10));
    client.set_write_timeout(std::chrono::minutes(10));
    httplib::Headers headers{{"x-device-id", "test-device"}};
    if (!key.empty()) headers.emplace("x-auth-key", key);
    for (const auto& h : extra) headers.insert(h);
    auto res = client.Post(path, headers, body, "application/json");
    if (!res) throw std::runtime_error("no answer from " + path);
    return Json::parse(res->body);
  }
  // A user signed in with a business the server set up.
  User userWithBusiness(const std::string& mobile) {
    auto login = Json{{"mobile", mobile}, {"ipAddress", "N/A"}, {"source", "MOBILE_APP"}, {"deviceId", "dev"}, {"version", "KV-1.0"}};
    EXPECT_EQ(post("/user/loginSignup", login.dump())["status"], 200);
    login["otp"] = "123456";
    const Json user = post("/user/verifyOtp", login.dump())["data"]["user"];
    User u{user["uuid"], user["sessionKey"], {}};
    const Json setup{{"businessName", "Traders of " + mobile}, {"constitutionId", 1}, {"industryId", 17},
                     {"pan", ""}, {"businessPhone", mobile}, {"gstin", ""}, {"mobile", mobile}, {"address1", ""},
                     {"pincode", 411001}, {"cityName", "Pune"}, {"stateName", ""}, {"booksStartDate", "2025-06-15"},
                     {"financialYearStartFrom", "2025-06-15"}};
    const Json made = post("/user/business/setup", setup.dump(), {}, u.key);
    EXPECT_EQ(made["status"], 200) << made.dump();
    u.business = made["data"]["user"]["businessUUID"];
    return u;
  }
  // The change sets kept for a user.
  std::size_t kept(const User& u) const {
    const fs::path folder = server.folder() / "merges" / u.uuid;
    return fs::exists(folder) ? static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {})) : 0;
  }
  Json merge(const User& u, const Json& set) { return post("/user/mergeDeviceTxns", set.dump(), {}, u.key); }
  // The pieces of one transfer, each compressed as the application sends them; the answers.
  std::vector<Json> mergeInPieces(const User& u, const std::vector<Json>& pieces) {
    const std::string id = kv::platform::uuidV1();
    std::vector<Json> answers;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      std::string body;
      kv::platform::compressZstd(pieces[i].dump(), body);
      answers.push_back(post("/user/mergeDeviceTxns", body,
                             {{"Content-Encoding", "zstd"},
                              {"x-transfer-id", id},
                              {"x-transfer-piece", std::to_string(i)},
                              {"x-transfer-last", i + 1 == pieces.size() ? "1" : "0"}},
                             u.key));
    }
    return answers;
  }

  // One piece of a transfer, compressed as the application sends it: its answer.
  Json sendPiece(const User& u, const std::string& id, int index, bool last, const Json& piece) {
    std::string body;
    kv::platform::compressZstd(piece.dump(), body);
    return post("/user/mergeDeviceTxns", body,
                {{"Content-Encoding", "zstd"},
                 {"x-transfer-id", id},
                 {"x-transfer-piece", std::to_string(index)},
                 {"x-transfer-last", last ? "1" : "0"}},
                u.key);
  }
  // The user's parties as the copy's file holds them now, "uuid|name" (the copy is not brought up
  // to date first).
  std::vector<std::string> partiesInTheCopy(const User& u) const {
    return rowsOf(server.folder() / "copies" / u.uuid / "RE_ZARIRARO.db", "SELECT uuid, name FROM party ORDER BY uuid");
  }
  Json party(const User& u, const std::string& uuid, const std::string& name) const {
    return Json{{"party", {{"uuid", uuid}, {"name", name}, {"business_uuid", u.business}, {"audit_uuid", "au-" + uuid}}}};
  }
  Json audit(const User& u, const std::string& uuid, std::int64_t at) const {
    return Json{{"uuid", uuid}, {"updated_at", at}, {"updated_by", u.uuid}};
  }

  kv::test::StandIn server{std::string("123456")};
};

// A set names another account's business or user anywhere in its rows: refused whole, in one
// request or at any piece of a transfer, and nothing of it is kept; the user's own rows and a
// business no one holds yet are taken (the latter becomes the sender's).
TEST_F(ChangeSetsTest, ASetIsTakenOnlyWhenEveryRowIsTheSendersOwn) {
  const auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  const User a = userWithBusiness(kMobileA);
  const User b = userWithBusiness(kMobileB);
  const std::string unknown = kv::platform::uuidV1();
  const struct Case {
    const char* what;
    Json set;
    bool taken;
  } cases[] = {
      {"a business row of B's", Json{{"company_settings", {{{"business_uuid", b.business}, {"business_name", "B"}}}}}, false},
      {"a party of B's business",
       Json{{"parties", {{{"party", {{"uuid", "p1"}, {"business_uuid", b.business}}}}}}}, false},
      {"a party's address deep in an entry",
       Json{{"parties", {{{"party", {{"uuid", "p2"}, {"business_uuid", a.business}}},
                          {"address_details", {{"uuid", "ad1"}, {"business_uuid", b.business}}}}}}},
       false},
      {"a stock movement of B's in A's document",
       Json{{"transactions", {{{"txn_common_journal", {{"txn_uuid", "t1"}, {"business_uuid", a.business}}},
                               {"txn_stock_movements", {{{"uuid", "m1"}, {"business_uuid", b.business}}}}}}}},
       false},
      {"an audit row B wrote", Json{{"audits", {{{"uuid", "x1"}, {"updated_at", 5}, {"updated_by", b.uuid}}}}}, false},
      {"an audit row B created", Json{{"audits", {{{"uuid", "x2"}, {"created_by", b.uuid}, {"updated_by", a.uuid}}}}}, false},
      {"A's own rows", Json{{"parties", {{{"party", {{"uuid", "p3"}, {"business_uuid", a.business}}}}}},
                            {"audits", {{{"uuid", "x3"}, {"updated_by", a.uuid}, {"created_by", a.uuid}}}}}, true},
      {"B's business written in capitals", Json{{"company_settings", {{{"business_uuid", upper(b.business)}}}}}, false},
      {"a name that is no business identity", Json{{"company_settings", {{{"business_uuid", "x"}}}}}, false},
      {"a business no one holds", Json{{"company_settings", {{{"business_uuid", unknown}}}}}, true},
  };
  std::size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Json answer = merge(a, c.set);
    EXPECT_EQ(answer["status"], c.taken ? 200 : 403) << answer.dump();
    if (!c.taken) {
      EXPECT_EQ(answer["message"], kAnotherAccount);
    }
    expected += c.taken ? 1 : 0;
    EXPECT_EQ(kept(a), expected);
    // In pieces: the foreign rows in the second of three; the third finds the transfer gone.
    const auto answers = mergeInPieces(a, {Json{{"party_groups", {{{"uuid", "g1"}, {"business_uuid", a.business}}}}},
                                           c.set, Json{{"audits", {{{"uuid", "x9"}}}}}});
    EXPECT_EQ(answers[0]["status"], 200);
    EXPECT_EQ(answers[1]["status"], c.taken ? 200 : 403) << answers[1].dump();
    EXPECT_EQ(answers[2]["status"], c.taken ? 200 : 409) << answers[2].dump();
    expected += c.taken ? 1 : 0;
    EXPECT_EQ(kept(a), expected);
    EXPECT_TRUE(fs::is_empty(server.folder() / "transfers" / a.uuid));
  }
  // The business A met first is A's now: B cannot send it.
  const Json refused = merge(b, Json{{"company_settings", {{{"business_uuid", unknown}}}}});
  EXPECT_EQ(refused["status"], 403);
  EXPECT_EQ(kept(b), 0u);
}

// A set may name many businesses (one per row, written by a tool or another program): each name
// is checked against every user's, and those new to the server become the sender's once. One
// name of B's among thousands refuses the whole set and A takes none of them; sent again without
// it, all are A's, and sending them again adds nothing to A's record. (The check takes one pass
// over the users' businesses, not one per name: a set of 60 000 names kept every other user's
// requests waiting for minutes.)
TEST_F(ChangeSetsTest, ASetNamingManyBusinessesIsCheckedNameByNameAndTakenOnce) {
  const User a = userWithBusiness(kMobileA);
  const User b = userWithBusiness(kMobileB);
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) names.push_back(kv::platform::uuidV1());
  auto setNaming = [&](const std::vector<std::string>& businesses) {
    Json parties = Json::array();
    for (const std::string& business : businesses)
      parties.push_back(Json{{"party", {{"uuid", "p-" + business}, {"business_uuid", business}}}});
    // Each name twice: a name met again in the same set is the same business.
    for (const std::string& business : businesses)
      parties.push_back(Json{{"party", {{"uuid", "q-" + business}, {"business_uuid", business}}}});
    return Json{{"parties", parties}};
  };
  auto heldByA = [&] {
    std::ifstream in(server.folder() / "users" / (a.uuid + ".json"));
    const Json record = Json::parse(in, nullptr, false);
    return record.is_object() ? record.value("businesses", Json::array()) : Json::array();
  };
  const std::size_t before = heldByA().size();  // A's own business
  std::vector<std::string> withB = names;
  withB.push_back(b.business);
  const Json refused = merge(a, setNaming(withB));
  EXPECT_EQ(refused["status"], 403) << refused.dump();
  EXPECT_EQ(kept(a), 0u);
  EXPECT_EQ(heldByA().size(), before);

  EXPECT_EQ(merge(a, setNaming(names))["status"], 200);
  EXPECT_EQ(merge(a, setNaming(names))["status"], 200);
  EXPECT_EQ(kept(a), 2u);
  const Json held = heldByA();
  ASSERT_EQ(held.size(), before + names.size());
  std::set<std::string> heldNames;
  for (std::size_t i = before; i < held.size(); ++i) heldNames.insert(held[i].get<std::string>());
  EXPECT_EQ(heldNames, std::set<std::string>(names.begin(), names.end()));
  // Each is A's now: B cannot send the first or the last.
  EXPECT_EQ(merge(b, setNaming({names.front()}))["status"], 403);
  EXPECT_EQ(merge(b, setNaming({names.back()}))["status"], 403);
  EXPECT_EQ(kept(b), 0u);
  // One user cannot fill the directory with names: past ten thousand businesses a set naming new
  // ones is refused whole, and A's record stays as it was.
  std::vector<std::string> more;
  for (std::size_t i = held.size(); i <= 10000; ++i) more.push_back(kv::platform::uuidV1());
  EXPECT_EQ(merge(a, setNaming(more))["status"], 403);
  EXPECT_EQ(heldByA().size(), held.size());
  more.pop_back();
  EXPECT_EQ(merge(a, setNaming(more))["status"], 200);
  EXPECT_EQ(heldByA().size(), 10000u);
}

// Two machines of one user: machine 1 syncs a party; machine 2, which restored a backup taken
// before it, sends its whole book; the party stays in the server's copy. Per row the later change
// wins, whichever machine sends it and whenever it arrives.
TEST_F(ChangeSetsTest, TheLaterChangeOfARowWinsAndAWholeBookRemovesNothing) {
  const User a = userWithBusiness(kMobileA);
  auto party = [&](const char* uuid, const char* name, const char* audit) {
    return Json{{"party", {{"uuid", uuid}, {"name", name}, {"business_uuid", a.business}, {"audit_uuid", audit},
                           {"address_uuid", std::string("addr-") + uuid}}},
                {"address_details", {{"uuid", std::string("addr-") + uuid}, {"address1", name}, {"business_uuid", a.business}}}};
  };
  auto audit = [&](const char* uuid, std::int64_t at) {
    return Json{{"uuid", uuid}, {"updated_at", at}, {"updated_by", a.uuid}};
  };
  auto financial = [&](int places) { return Json{{"business_uuid", a.business}, {"decimal_limit", places}}; };
  // Machine 1: the old party, then a new one, each synced.
  ASSERT_EQ(merge(a, Json{{"parties", {party("p-old", "Old Traders", "au-old")}},
                          {"financial_settings", {financial(2)}},
                          {"audits", {audit("au-old", 1000)}},
                          {"whole_book", true}})["status"],
            200);
  ASSERT_EQ(merge(a, Json{{"parties", {party("p-new", "New Traders", "au-new")}}, {"audits", {audit("au-new", 5000)}}})["status"],
            200);
  // Machine 1 changes the old party's name later.
  ASSERT_EQ(merge(a, Json{{"parties", {party("p-old", "Old Traders Ltd", "au-old")}},
                          {"financial_settings", {financial(3)}},
                          {"audits", {audit("au-old", 7000)}}})["status"],
            200);
  // Machine 2 restored the backup of time 2000 and sends its whole book, in pieces: the old
  // party as it was then, no new one, and its older financial settings.
  const auto answers = mergeInPieces(a, {Json{{"parties", {party("p-old", "Old Traders", "au-old")}}},
                                         Json{{"financial_settings", {financial(2)}}},
                                         Json{{"audits", {audit("au-old", 1000)}}, {"whole_book", true}}});
  for (const Json& answer : answers) ASSERT_EQ(answer["status"], 200) << answer.dump();

  const fs::path copy = server.server().userCopy(a.uuid);
  EXPECT_EQ(rowsOf(copy, "SELECT uuid, name FROM party ORDER BY uuid"),
            (std::vector<std::string>{"p-new|New Traders", "p-old|Old Traders Ltd"}));
  EXPECT_EQ(rowsOf(copy, "SELECT uuid, address1 FROM address_details ORDER BY uuid"),
            (std::vector<std::string>{"addr-p-new|New Traders", "addr-p-old|Old Traders Ltd"}));
  EXPECT_EQ(rowsOf(copy, "SELECT uuid, updated_at FROM kv_audit_fields ORDER BY uuid"),
            (std::vector<std::string>{"au-new|5000", "au-old|7000"}));
  EXPECT_EQ(rowsOf(copy, "SELECT decimal_limit FROM setting_financial"), std::vector<std::string>{"3"});
  EXPECT_EQ(ServerCopy(copy).folded().size(), 4u);

  // Machine 2 then changes the old party after machine 1 did: its change wins; a party's address
  // sent empty is gone with it.
  Json later = party("p-old", "Old Traders (Pune)", "au-old");
  later["address_details"] = Json{{"uuid", nullptr}};
  ASSERT_EQ(merge(a, Json{{"parties", {later}}, {"financial_settings", {financial(4)}}, {"audits", {audit("au-old", 9000)}}})["status"],
            200);
  EXPECT_EQ(rowsOf(server.server().userCopy(a.uuid), "SELECT name FROM party WHERE uuid = 'p-old'"),
            std::vector<std::string>{"Old Traders (Pune)"});
  EXPECT_EQ(rowsOf(server.server().userCopy(a.uuid), "SELECT uuid FROM address_details ORDER BY uuid"),
            std::vector<std::string>{"addr-p-new"});
  EXPECT_EQ(rowsOf(server.server().userCopy(a.uuid), "SELECT decimal_limit FROM setting_financial"),
            std::vector<std::string>{"4"});
}

// A set said merged is in the user's copy already, read straight from the copy's file (nothing
// folds it on the way): sent whole or in pieces, with an item's opening stock and files and the
// business's own shipping addresses.
TEST_F(ChangeSetsTest, ASetIsAnsweredOnlyOnceTheCopyHoldsIt) {
  const User a = userWithBusiness(kMobileA);
  const fs::path copy = server.folder() / "copies" / a.uuid / "RE_ZARIRARO.db";
  auto audit = [&](const std::string& uuid, std::int64_t at) {
    return Json{{"uuid", uuid}, {"updated_at", at}, {"updated_by", a.uuid}};
  };
  auto item = [&](const std::string& uuid, double qty) {
    return Json{{"inventory", {{"uuid", uuid}, {"name", "Item " + uuid}, {"business_uuid", a.business}, {"audit_uuid", "au-" + uuid}}},
                {"txn_stock_movements",
                 {{{"txn_uuid", ""}, {"inventory_uuid", uuid}, {"qty", qty}, {"unit_price", 10}, {"total_value", qty * 10},
                   {"business_uuid", a.business}, {"adj_type", "INCR"}, {"module_type", "OPBL"}}}},
                {"document_details", {{{"uuid", "file-" + uuid}, {"name", "shelf.png"}, {"size", 10}}}}};
  };
  ASSERT_EQ(merge(a, Json{{"inventories", {item("i1", 5)}}, {"audits", {audit("au-i1", 1000)}}})["status"], 200);
  EXPECT_EQ(rowsOf(copy, "SELECT inventory_uuid, qty FROM txn_stock_movements"), std::vector<std::string>{"i1|5.0"});
  EXPECT_EQ(rowsOf(copy, "SELECT d.name, m.entity_uuid FROM document_details d JOIN document_entity_mapping m ON "
                         "m.doc_uuid = d.uuid"),
            std::vector<std::string>{"shelf.png|i1"});
  const Json business{{"business_uuid", a.business}, {"business_name", "Traders"}, {"audit_uuid", "au-b"},
                      {"shipping_addresses",
                       {{{"uuid", "site-1"}, {"type_name", "Godown"}, {"business_uuid", a.business}, {"is_party", 0},
                         {"is_business", 0}}}}};
  const auto answers = mergeInPieces(
      a, {Json{{"company_settings", {business}}}, Json{{"inventories", {item("i1", 8)}}},
          Json{{"audits", {audit("au-i1", 2000), audit("au-b", 2000)}}}});
  for (const Json& answer : answers) ASSERT_EQ(answer["status"], 200) << answer.dump();
  EXPECT_EQ(rowsOf(copy, "SELECT inventory_uuid, qty FROM txn_stock_movements"), std::vector<std::string>{"i1|8.0"});
  EXPECT_EQ(rowsOf(copy, "SELECT uuid, type_name FROM address_details WHERE business_uuid = '" + a.business + "'"),
            std::vector<std::string>{"site-1|Godown"});
  EXPECT_EQ(ServerCopy(copy).folded().size(), 2u);
}

// A set in pieces is folded into the copy as its pieces come, yet the copy holds nothing of it
// before its last piece is answered: a piece sent again (its answer lost) takes the place of the
// one before in the copy too, a row the copy held waits for the set's change times (its audit
// rows, which come last), and a whole book's older settings still add nothing.
TEST_F(ChangeSetsTest, APieceSentAgainTakesThePlaceOfTheLastOneInTheCopy) {
  const User a = userWithBusiness(kMobileA);
  ASSERT_EQ(merge(a, Json{{"parties", {party(a, "p-held", "Held Traders"), party(a, "p-kept", "Kept Traders")}},
                          {"financial_settings", {{{"business_uuid", a.business}, {"decimal_limit", 3}}}},
                          {"audits", {audit(a, "au-p-held", 1000), audit(a, "au-p-kept", 9000)}}})["status"],
            200);
  const std::vector<std::string> before{"p-held|Held Traders", "p-kept|Kept Traders"};
  ASSERT_EQ(partiesInTheCopy(a), before);

  const std::string id = kv::platform::uuidV1();
  ASSERT_EQ(sendPiece(a, id, 0, false, Json{{"parties", {party(a, "p1", "First"), party(a, "p2", "Second")}}})["status"], 200);
  // Its answer was lost: sent again, smaller.
  ASSERT_EQ(sendPiece(a, id, 0, false, Json{{"parties", {party(a, "p1", "First")}}})["status"], 200);
  EXPECT_EQ(partiesInTheCopy(a), before);
  ASSERT_EQ(sendPiece(a, id, 1, false,
                      Json{{"parties", {party(a, "p3", "Third"), party(a, "p-held", "Held Traders Ltd"),
                                        party(a, "p-kept", "Kept Traders (old)")}},
                           {"financial_settings", {{{"business_uuid", a.business}, {"decimal_limit", 2}}}}})["status"],
            200);
  ASSERT_EQ(sendPiece(a, id, 1, false,
                      Json{{"parties", {party(a, "p-held", "Held Traders (Pune)"), party(a, "p-kept", "Kept Traders (old)")}},
                           {"financial_settings", {{{"business_uuid", a.business}, {"decimal_limit", 2}}}}})["status"],
            200);
  EXPECT_EQ(partiesInTheCopy(a), before);
  const Json last = sendPiece(
      a, id, 2, true,
      Json{{"audits", {audit(a, "au-p1", 5000), audit(a, "au-p-held", 5000), audit(a, "au-p-kept", 2000)}},
           {"whole_book", true}});
  ASSERT_EQ(last["status"], 200) << last.dump();
  EXPECT_EQ(last["message"], "Transactions merged successfully");

  // Read from the file at once: answered, so held.
  EXPECT_EQ(partiesInTheCopy(a),
            (std::vector<std::string>{"p-held|Held Traders (Pune)", "p-kept|Kept Traders", "p1|First"}));
  const fs::path copy = server.folder() / "copies" / a.uuid / "RE_ZARIRARO.db";
  EXPECT_EQ(rowsOf(copy, "SELECT decimal_limit FROM setting_financial"), std::vector<std::string>{"3"});
  EXPECT_EQ(rowsOf(copy, "SELECT uuid, updated_at FROM kv_audit_fields WHERE uuid LIKE 'au-p%' ORDER BY uuid"),
            (std::vector<std::string>{"au-p-held|5000", "au-p-kept|9000", "au-p1|5000"}));
  EXPECT_EQ(ServerCopy(copy).folded().size(), 2u);
  EXPECT_EQ(kept(a), 2u);
}

// A transfer whose pieces are being folded holds nothing up: a set sent whole meanwhile, or the
// user's next transfer, is taken and held at once; a transfer left half way keeps nothing, one
// taken up again after a set came between is still held whole once its last piece comes, and one
// refused at a later piece (another account's rows) keeps nothing of its earlier pieces.
TEST_F(ChangeSetsTest, ATransferLeftHalfWayKeepsNothingAndHoldsUpNoOtherSet) {
  const User a = userWithBusiness(kMobileA);
  const User b = userWithBusiness(kMobileB);
  const std::string interrupted = kv::platform::uuidV1();
  ASSERT_EQ(sendPiece(a, interrupted, 0, false, Json{{"parties", {party(a, "p1", "First")}}})["status"], 200);
  ASSERT_EQ(sendPiece(a, interrupted, 1, false, Json{{"parties", {party(a, "p2", "Second")}}})["status"], 200);
  // A set sent whole meanwhile.
  ASSERT_EQ(merge(a, Json{{"parties", {party(a, "w1", "Whole")}}, {"audits", {audit(a, "au-w1", 100)}}})["status"], 200);
  EXPECT_EQ(partiesInTheCopy(a), std::vector<std::string>{"w1|Whole"});
  // The interrupted transfer goes on to its end: held whole.
  ASSERT_EQ(sendPiece(a, interrupted, 2, true, Json{{"audits", {audit(a, "au-p1", 200), audit(a, "au-p2", 200)}}})["status"],
            200);
  EXPECT_EQ(partiesInTheCopy(a), (std::vector<std::string>{"p1|First", "p2|Second", "w1|Whole"}));

  // Left after its first piece; the next transfer is taken.
  ASSERT_EQ(sendPiece(a, kv::platform::uuidV1(), 0, false, Json{{"parties", {party(a, "left", "Left")}}})["status"], 200);
  const auto answers = mergeInPieces(a, {Json{{"parties", {party(a, "n1", "Next")}}}, Json{{"audits", {audit(a, "au-n1", 300)}}}});
  for (const Json& answer : answers) ASSERT_EQ(answer["status"], 200) << answer.dump();
  EXPECT_EQ(partiesInTheCopy(a), (std::vector<std::string>{"n1|Next", "p1|First", "p2|Second", "w1|Whole"}));

  // Refused at its second piece.
  const std::string refused = kv::platform::uuidV1();
  ASSERT_EQ(sendPiece(a, refused, 0, false, Json{{"parties", {party(a, "r1", "Refused")}}})["status"], 200);
  EXPECT_EQ(sendPiece(a, refused, 1, false, Json{{"parties", {party(b, "r2", "Of B")}}})["status"], 403);
  EXPECT_EQ(sendPiece(a, refused, 2, true, Json{{"audits", {audit(a, "au-r1", 400)}}})["status"], 409);
  ASSERT_EQ(merge(a, Json{{"parties", {party(a, "w2", "After")}}, {"audits", {audit(a, "au-w2", 500)}}})["status"], 200);
  EXPECT_EQ(partiesInTheCopy(a),
            (std::vector<std::string>{"n1|Next", "p1|First", "p2|Second", "w1|Whole", "w2|After"}));
  EXPECT_EQ(ServerCopy(server.folder() / "copies" / a.uuid / "RE_ZARIRARO.db").folded().size(), 4u);
}

// A transfer that begins while the user's copy is being written by another (a set folded whole)
// is still taken: its pieces are folded whole at its end, and the copy then holds it all.
TEST_F(ChangeSetsTest, ATransferBegunWhileTheCopyIsBusyIsStillTakenWhole) {
  const User a = userWithBusiness(kMobileA);
  ASSERT_EQ(merge(a, Json{{"parties", {party(a, "w1", "Whole")}}, {"audits", {audit(a, "au-w1", 100)}}})["status"], 200);
  const fs::path copy = server.folder() / "copies" / a.uuid / "RE_ZARIRARO.db";
  // Another writer holds the copy while the first piece comes.
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(copy.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string id = kv::platform::uuidV1();
  const Json first = sendPiece(a, id, 0, false, Json{{"parties", {party(a, "p1", "First")}}});
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  ASSERT_EQ(first["status"], 200) << first.dump();
  ASSERT_EQ(sendPiece(a, id, 1, false, Json{{"parties", {party(a, "p2", "Second")}}})["status"], 200);
  const Json last = sendPiece(a, id, 2, true, Json{{"audits", {audit(a, "au-p1", 200), audit(a, "au-p2", 200)}}});
  ASSERT_EQ(last["status"], 200) << last.dump();
  EXPECT_EQ(last["message"], "Transactions merged successfully");
  EXPECT_EQ(partiesInTheCopy(a), (std::vector<std::string>{"p1|First", "p2|Second", "w1|Whole"}));
}

// The answer to a transfer's last piece lost on the way: the piece sent again is answered as the
// set was taken, and the set is kept and folded once; a last piece of another transfer that never
// began is still refused.
TEST_F(ChangeSetsTest, ALastPieceSentAgainIsAnsweredAsTakenOnce) {
  const User a = userWithBusiness(kMobileA);
  const std::string id = kv::platform::uuidV1();
  ASSERT_EQ(sendPiece(a, id, 0, false, Json{{"parties", {party(a, "p1", "First")}}})["status"], 200);
  const Json last = Json{{"parties", {party(a, "p2", "Second")}},
                         {"audits", {audit(a, "au-p1", 200), audit(a, "au-p2", 200)}}};
  ASSERT_EQ(sendPiece(a, id, 1, true, last)["status"], 200);
  const Json again = sendPiece(a, id, 1, true, last);
  EXPECT_EQ(again["status"], 200) << again.dump();
  EXPECT_EQ(again["message"], "Transactions merged successfully");
  EXPECT_EQ(partiesInTheCopy(a), (std::vector<std::string>{"p1|First", "p2|Second"}));
  EXPECT_EQ(kept(a), 1u);
  EXPECT_EQ(ServerCopy(server.folder() / "copies" / a.uuid / "RE_ZARIRARO.db").folded().size(), 1u);
  EXPECT_EQ(sendPiece(a, kv::platform::uuidV1(), 1, true, last)["status"], 409);
  EXPECT_EQ(kept(a), 1u);
}

// The server program on its own, asked with curl as anyone could: another account's business in a
// change set is refused with 403, and nothing of it is kept.
TEST(ServerProgram, RefusesAnotherAccountsChangeSetFromCurl) {
  const fs::path data = kv::test::makeTempFolder("kv-server-program-");
  // A free port, then the program on it.
  int port = 0;
  {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&at), &length);
    port = ntohs(at.sin_port);
    ::close(probe);
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string portText = std::to_string(port), dataText = data.string();
    std::freopen("/dev/null", "w", stdout);
    execl(KV_SERVER_BINARY, KV_SERVER_BINARY, "--port", portText.c_str(), "--data", dataText.c_str(), "--fixed-otp",
          "123456", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The program ends (and is waited for) before its folder goes: its copy keeper may still write.
  struct Stop {
    pid_t pid;
    bool ended = false;
    void now() {
      if (ended) return;
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      ended = true;
    }
    ~Stop() { now(); }
  } stop{child};
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  // Ready when it answers; however long that takes, unless the program ended.
  httplib::Client ready("127.0.0.1", port);
  while (!ready.Get("/")) {
    const pid_t gone = waitpid(child, nullptr, WNOHANG);
    stop.ended = gone == child;
    ASSERT_EQ(gone, 0) << "kv_server ended before it answered";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // curl with a JSON body from a file, the session key when given: the answer's text.
  const fs::path bodyFile = data / "body.json";
  auto curl = [&](const std::string& path, const Json& body, const std::string& key = {}) {
    std::ofstream(bodyFile) << body.dump();
    std::string command = "curl -s -X POST -H 'Content-Type: application/json' ";
    if (!key.empty()) command += "-H 'x-auth-key: " + key + "' ";
    command += "--data-binary @" + bodyFile.string() + " " + base + path;
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buf[4096];
      while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
      EXPECT_EQ(pclose(p), 0) << command;
    }
    return Json::parse(out, nullptr, false);
  };
  auto user = [&](const char* mobile) {
    Json login{{"mobile", mobile}, {"ipAddress", "N/A"}, {"source", "MOBILE_APP"}, {"deviceId", "dev"}, {"version", "KV-1.0"}};
    curl("/user/loginSignup", login);
    login["otp"] = "123456";
    const Json verified = curl("/user/verifyOtp", login);
    const std::string key = verified["data"]["user"]["sessionKey"];
    const Json made = curl("/user/business/setup",
                           Json{{"businessName", "Traders"}, {"constitutionId", 1}, {"industryId", 17}, {"pan", ""},
                                {"businessPhone", mobile}, {"gstin", ""}, {"mobile", mobile},
                                {"booksStartDate", "2025-06-15"}, {"financialYearStartFrom", "2025-06-15"}},
                           key);
    return std::tuple{std::string(verified["data"]["user"]["uuid"]), key,
                      std::string(made["data"]["user"]["businessUUID"])};
  };
  const auto [uuidA, keyA, businessA] = user(kMobileA);
  const auto [uuidB, keyB, businessB] = user(kMobileB);
  ASSERT_FALSE(businessB.empty());

  const Json refused = curl("/user/mergeDeviceTxns",
                            Json{{"company_settings", {{{"business_uuid", businessB}, {"business_name", "Not A's"}}}}}, keyA);
  EXPECT_EQ(refused["status"], 403) << refused.dump();
  EXPECT_EQ(refused["message"], kAnotherAccount);
  EXPECT_FALSE(fs::exists(data / "merges" / uuidA));
  EXPECT_FALSE(fs::exists(data / "merges" / uuidB));
  // A's own business is taken.
  const Json taken = curl("/user/mergeDeviceTxns", Json{{"company_settings", {{{"business_uuid", businessA}}}}}, keyA);
  EXPECT_EQ(taken["status"], 200) << taken.dump();
  EXPECT_TRUE(fs::exists(data / "merges" / uuidA));
  stop.now();
  fs::remove_all(data);
}

}  // namespace
}  // namespace kv::server

namespace kv::server {
namespace {

// A backup replaces the user's backup only when it names the one it descends from: another
// computer's backup kept since is answered 409 with what it is, and stays; naming it replaces it.
TEST_F(ChangeSetsTest, ABackupReplacesOnlyTheBackupItDescendsFrom) {
  const User a = userWithBusiness(kMobileA);
  auto exchange = [](const std::string& data) {
    return Json{{"mobile", kMobileA}, {"businessUUID", ""}, {"dataString", data}}.dump();
  };
  const Json restored = post("/user/business/restore", exchange(""), {}, a.key);
  ASSERT_EQ(restored["status"], 200);
  const std::string book = restored["data"]["user"]["dataString"];
  const std::string setUp = restored["data"]["user"]["backupId"];
  ASSERT_FALSE(setUp.empty());
  // Computer 2 restored that backup and backs up: taken, a new backup.
  const Json second = post("/user/business/backup", exchange(book), {{"x-backup-base", setUp}}, a.key);
  ASSERT_EQ(second["status"], 200) << second.dump();
  const std::string secondId = second["data"]["user"]["backupId"];
  EXPECT_NE(secondId, setUp);
  const fs::path backup = server.folder() / "backups" / a.uuid / "RE_ZARIRARO.db";
  const auto kept = fs::last_write_time(backup);
  // Computer 1 still descends from the set-up backup, or knows none: refused, the backup stays.
  for (const std::string& base : {setUp, std::string("none")}) {
    SCOPED_TRACE(base);
    const Json refused = post("/user/business/backup", exchange(book), {{"x-backup-base", base}}, a.key);
    EXPECT_EQ(refused["status"], 409);
    EXPECT_EQ(refused["data"]["user"]["backupId"], secondId);
    EXPECT_EQ(refused["data"]["user"]["businessName"], std::string("Traders of ") + kMobileA);
    EXPECT_TRUE(refused["data"]["user"]["dbLastTimestamp"].is_number_integer());
    EXPECT_EQ(fs::last_write_time(backup), kept);
  }
  // Having chosen to replace it, computer 1 names it.
  const Json replaced = post("/user/business/backup", exchange(book), {{"x-backup-base", secondId}}, a.key);
  EXPECT_EQ(replaced["status"], 200) << replaced.dump();
  EXPECT_NE(replaced["data"]["user"]["backupId"], secondId);
}

}  // namespace
}  // namespace kv::server
