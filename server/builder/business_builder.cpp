/*
 * Builds a business database by turning embedded CSV and JSON data, together with the given user
 * and business, into one ordered list of INSERT statements that runs as a single batch. Both
 * public entry points lead to write(), which differs between them in whether the old file is
 * removed and the master lists are inserted. Lookups during the build read the database as it
 * stood before the batch, not the statements still waiting. A map from the data file's uuids to
 * the uuids used for this business ties ledgers, cash accounts and module settings together. Bad
 * data or a failed batch ends in an exception.
 */
#include "builder/business_builder.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>

#include "builder/csv_table.h"
#include "db/database.h"
#include "db/schema.h"
#include "db/value.h"
#include "platform/uuid.h"

namespace kv::server {

// The data files compiled into the program (server/data), keyed by their relative path.
const std::map<std::string, std::string_view>& embeddedFiles();

namespace {
namespace fs = std::filesystem;
using kv::Json;
using kv::db::Statement;

constexpr const char* kAuditVersion = "1.0.0";
constexpr const char* kAuditSource = "SERVER";
constexpr const char* kAuditDevice = "kv-server";

// Master lists in the order they are inserted (parents before the rows that refer to them).
const char* const kMasterTables[] = {"m_countries", "m_states",   "m_cities",       "m_pincodes",    "m_gst_rate",
                                     "m_tds_rate",  "m_hsn_sac_code", "inventory_units", "m_data_global"};

// Hands out a view into the embedded data without copying it; an unknown name throws, so a wrong
// path is not taken for an empty file.
std::string_view dataFile(const std::string& name) {
  const auto& files = embeddedFiles();
  auto it = files.find(name);
  if (it == files.end()) throw std::runtime_error("missing data file " + name);
  return it->second;
}

std::string lower(std::string s) {
  // The characters pass through unsigned char because tolower is undefined for negative values,
  // which plain char can hold for non-ASCII bytes.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// One INSERT of a row map; every key must be a column of the table.
Statement insertRow(const std::string& table, const Json& row) {
  // Names go into the SQL as text while values are bound. One loop fills columns, placeholders and
  // arguments, so they stay in step: two keys a and b give "(a, b) VALUES (?, ?)" with two
  // arguments.
  const auto& t = kv::db::table(table);
  std::string cols, places;
  std::vector<Json> args;
  for (auto it = row.begin(); it != row.end(); ++it) {
    if (!t.hasColumn(it.key())) throw std::runtime_error(table + " has no column " + it.key());
    cols += (cols.empty() ? "" : ", ") + it.key();
    places += places.empty() ? "?" : ", ?";
    args.push_back(*it);
  }
  return {"INSERT INTO " + table + " (" + cols + ") VALUES (" + places + ")", std::move(args)};
}

// A CSV field as the column's type wants it; an empty field is null.
Json typedValue(const kv::db::TableDescriptor& t, const std::string& column, const std::string& text,
                const std::string& source) {
  if (text.empty()) return nullptr;
  // The id column is taken as an integer without asking the descriptor for its type. For other
  // names the descriptor must know the column, which masterRows checks on the header before it
  // converts a field.
  kv::db::ColumnType type = column == "id" ? kv::db::ColumnType::Integer : t.column(column)->type;
  switch (type) {
    case kv::db::ColumnType::Integer:
      if (auto v = kv::parseIntegerText(text)) return *v;
      throw std::runtime_error(source + ": " + column + " is not a whole number: " + text);
    case kv::db::ColumnType::Real:
      if (auto v = kv::parseRealText(text)) return *v;
      throw std::runtime_error(source + ": " + column + " is not a number: " + text);
    default:
      return text;
  }
}

// Parses the CSV again on each call, once for the inserts and once more when findState needs the
// states. The column names come from the header line, so a row must not have more fields than the
// header.
std::vector<Json> masterRows(const std::string& table) {
  const std::string source = "master/" + table + ".csv";
  CsvTable csv = parseCsv(dataFile(source), source);
  const auto& t = kv::db::table(table);
  for (const auto& h : csv.header)
    if (!t.hasColumn(h)) throw std::runtime_error(source + ": " + table + " has no column " + h);
  std::vector<Json> rows;
  rows.reserve(csv.rows.size());
  for (const auto& r : csv.rows) {
    Json row = Json::object();
    for (size_t i = 0; i < r.size(); ++i) row[csv.header[i]] = typedValue(t, csv.header[i], r[i], source);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Replaces every "selectedValue" text found in the map by its new value.
void remapSelectedValues(Json& node, const std::map<std::string, std::string>& remap) {
  // Walks objects and arrays to any depth and changes the map in place. A string that is not in
  // the remap stays as it is, and a "selectedValue" that is not a string is searched like any
  // other node.
  if (node.is_object()) {
    for (auto it = node.begin(); it != node.end(); ++it) {
      if (it.key() == "selectedValue" && it->is_string()) {
        auto found = remap.find(it->get<std::string>());
        if (found != remap.end()) *it = found->second;
      } else {
        remapSelectedValues(*it, remap);
      }
    }
  } else if (node.is_array()) {
    for (auto& child : node) remapSelectedValues(child, remap);
  }
}

std::int64_t millis(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

struct StateRow {
  std::int64_t id = 0;
  std::string name;
  std::string prefix;
};

StateRow findState(const NewBusiness& b) {
  // With two or more characters of GSTIN the prefix alone decides and the state name is ignored:
  // "27..." looks for the row whose gstin_prefix is "27". Something shorter falls back to the
  // name, compared without regard to case.
  const std::string wantPrefix = b.gstin.size() >= 2 ? b.gstin.substr(0, 2) : "";
  for (const Json& s : masterRows("m_states")) {
    StateRow row{kv::asInteger(s["id"]).value_or(0), kv::asText(s["name"]).value_or(""),
                 kv::asText(s["gstin_prefix"]).value_or("")};
    if (!wantPrefix.empty() ? row.prefix == wantPrefix : lower(row.name) == lower(b.stateName)) return row;
  }
  if (!wantPrefix.empty()) throw std::runtime_error("No state has the GSTIN code " + wantPrefix);
  // Neither a GSTIN nor a state name is allowed: the empty row makes write() store a null state in
  // the address.
  if (b.stateName.empty()) return {};
  throw std::runtime_error("Unknown state " + b.stateName);
}

}  // namespace

std::int64_t financialYearStart(std::chrono::system_clock::time_point at) {
  std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&t, &local);
  std::tm start{};
  // tm_mon counts from 0, so 3 is April. A moment in February 2025 has tm_mon 1 and gives 1 April
  // 2024; one in April 2025 gives 1 April 2025.
  start.tm_year = local.tm_mon >= 3 ? local.tm_year : local.tm_year - 1;
  start.tm_mon = 3;
  start.tm_mday = 1;
  // A negative value lets mktime work out whether daylight saving applies on that day; a wrong
  // fixed value could shift the midnight by an hour.
  start.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&start)) * 1000;
}

std::vector<std::uint8_t> readFileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), {}};
}

// An empty clock is replaced by the system clock, so write() can call clock_ without testing it.
// Passing a clock fixes the timestamps and the default financial year.
BusinessDatabaseBuilder::BusinessDatabaseBuilder(Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {}

BuiltBusiness BusinessDatabaseBuilder::create(const fs::path& file, const NewUser& user,
                                              const NewBusiness& business) const {
  return write(file, user, business, true);
}

BuiltBusiness BusinessDatabaseBuilder::addBusiness(const fs::path& file, const NewUser& user,
                                                   const NewBusiness& business) const {
  // Checked here because write() leaves out the master lists when newFile is false, so a file made
  // at this point would lack them.
  if (!fs::exists(file)) throw std::runtime_error("no database at " + file.string());
  return write(file, user, business, false);
}

BuiltBusiness BusinessDatabaseBuilder::write(const fs::path& file, const NewUser& user, const NewBusiness& business,
                                             bool newFile) const {
  if (business.name.empty()) throw std::runtime_error("A business needs a name");
  // Looked up before the file is touched, so an unknown state or GSTIN code throws while an
  // existing database is still in place.
  const StateRow state = findState(business);
  // Read once, so the audit rows, the default dates and the financial year of one build rest on
  // the same moment.
  const auto now = clock_();
  const std::int64_t nowMs = millis(now);

  BuiltBusiness built{user.uuid.empty() ? kv::platform::uuidV1() : user.uuid,
                      business.uuid.empty() ? kv::platform::uuidV1() : business.uuid};

  kv::db::DatabaseModel::close(file);
  if (newFile) {
    // SQLite keeps its write-ahead log and shared memory beside the database under these suffixes.
    // They go with the old file, since a log left behind could be mistaken for part of the new
    // one.
    for (const char* side : {"", "-wal", "-shm"}) {
      std::error_code ec;
      fs::remove(fs::path(file.string() + side), ec);
    }
  }
  kv::db::RE_ZARIRAROdb db(file);
  db.open();

  // Statements are collected in the order they must run; nothing is written to these tables until
  // executeBatch near the end.
  std::vector<Statement> st;
  // Queues an audit row and returns its uuid. Called while a row is still being put together, it
  // places the audit row ahead of the row that refers to it.
  auto audit = [&]() {
    std::string uuid = kv::platform::uuidV1();
    st.push_back(insertRow("kv_audit_fields", Json{{"uuid", uuid},
                                                   {"updated_at", nowMs},
                                                   {"updated_by", built.userUuid},
                                                   {"created_at", nowMs},
                                                   {"created_by", built.userUuid},
                                                   {"version", kAuditVersion},
                                                   {"device_id", kAuditDevice},
                                                   {"source", kAuditSource}}));
    return uuid;
  };
  // Table and column are joined into the SQL, so they must be fixed names; the value is bound.
  // Rows queued in st but not yet run are not seen.
  auto exists = [&](const std::string& table, const std::string& column, const std::string& value) {
    return kv::asInteger(db.queryScalar("SELECT count(*) FROM " + table + " WHERE " + column + " = ?", {value}))
               .value_or(0) > 0;
  };

  if (newFile)
    for (const char* table : kMasterTables)
      for (const Json& row : masterRows(table)) st.push_back(insertRow(table, row));

  const Json accounts = Json::parse(dataFile("business/accounts.json"));
  // Types and groups are shared by every business of the file.
  for (const char* table : {"chart_of_accounts_types", "chart_of_accounts_groups"}) {
    for (Json row : accounts.at(table)) {
      // On a further business the types and groups are already stored, and skipping them before
      // audit() is called avoids an audit row that nothing refers to.
      if (exists(table, "uuid", row.at("uuid").get<std::string>())) continue;
      if (kv::db::table(table).hasColumn("audit_uuid")) row["audit_uuid"] = audit();
      st.push_back(insertRow(table, row));
    }
  }

  // Ledgers and the cash account belong to the business; a later business gets fresh uuids.
  std::map<std::string, std::string> remap;
  // The whole map is filled before any row is built, because cash accounts point at ledgers and
  // settings may point at either. In a new file uuid L maps to itself; once L is stored, the next
  // business gets a fresh uuid in its place.
  for (const Json& row : accounts.at("chart_of_accounts")) {
    const std::string uuid = row.at("uuid").get<std::string>();
    remap[uuid] = exists("chart_of_accounts", "uuid", uuid) ? kv::platform::uuidV1() : uuid;
  }
  for (const Json& row : accounts.at("cash_bank_accounts")) {
    const std::string uuid = row.at("uuid").get<std::string>();
    remap[uuid] = exists("cash_bank_accounts", "uuid", uuid) ? kv::platform::uuidV1() : uuid;
  }
  std::map<std::string, std::string> ledgerAudit;  // a cash account shares its ledger's audit row
  // Cash accounts come before the ledgers so that ledgerAudit is complete when the ledger loop
  // looks into it. It is keyed by the ledger's uuid from the data file, not the remapped one.
  for (Json row : accounts.at("cash_bank_accounts")) {
    const std::string a = audit();
    ledgerAudit[row.at("ledger_uuid").get<std::string>()] = a;
    row["uuid"] = remap.at(row.at("uuid").get<std::string>());
    // A cash account naming a ledger that is absent from the data makes at() throw, rather than
    // storing a dangling reference.
    row["ledger_uuid"] = remap.at(row.at("ledger_uuid").get<std::string>());
    row["audit_uuid"] = a;
    row["business_uuid"] = built.businessUuid;
    // Covers both a missing date and an explicit null; a date in the data file is kept.
    if (row.value("date", Json()).is_null()) row["date"] = nowMs;
    st.push_back(insertRow("cash_bank_accounts", row));
  }
  for (Json row : accounts.at("chart_of_accounts")) {
    // Kept before the uuid is overwritten, since both remap and ledgerAudit are keyed by the data
    // file's uuid.
    const std::string original = row.at("uuid").get<std::string>();
    auto shared = ledgerAudit.find(original);
    row["uuid"] = remap.at(original);
    // A new audit row is queued only for a ledger without a cash account.
    row["audit_uuid"] = shared != ledgerAudit.end() ? shared->second : audit();
    row["business_uuid"] = built.businessUuid;
    st.push_back(insertRow("chart_of_accounts", row));
  }

  // Every module's settings, the same text as default and current value.
  for (const auto& [name, bytes] : embeddedFiles()) {
    const std::string prefix = "business/module_settings/";
    // The 6 stands for the five characters of ".json" and at least one of module code. For
    // "business/module_settings/INV.json" the prefix takes 25 of 33 characters, and 33 - 25 - 5
    // leaves the 3 of "INV".
    if (name.rfind(prefix, 0) != 0 || name.size() < prefix.size() + 6) continue;
    const std::string code = name.substr(prefix.size(), name.size() - prefix.size() - 5);
    std::string text(bytes);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    Json settings = Json::parse(text);
    Json remapped = settings;
    remapSelectedValues(remapped, remap);
    // The embedded text is stored as written unless a uuid really changed, because dump() would
    // lose its original spacing.
    if (remapped != settings) text = remapped.dump();
    st.push_back(insertRow("m_module_custom_setting", Json{{"uuid", kv::platform::uuidV1()},
                                                           {"module_code", code},
                                                           {"default_json", text},
                                                           {"current_json", text},
                                                           {"audit_uuid", audit()},
                                                           {"business_uuid", built.businessUuid}}));
  }

  Json financial = Json::parse(dataFile("business/financial_defaults.json"));
  // A start given by the caller comes before the one worked out from the clock. Either fills only
  // the dates that the data file leaves out or sets to null.
  const std::int64_t fyStart = business.financialYearStart.value_or(financialYearStart(now));
  financial["business_uuid"] = built.businessUuid;
  if (financial.value("fy_start_date", Json()).is_null()) financial["fy_start_date"] = fyStart;
  if (financial.value("book_start_date", Json()).is_null()) financial["book_start_date"] = fyStart;
  st.push_back(insertRow("setting_financial", financial));

  // Made ahead of both rows, as the address is queued first and the business row then refers to
  // it.
  const std::string addressUuid = kv::platform::uuidV1();
  st.push_back(insertRow("address_details",
                         Json{{"uuid", addressUuid},
                              {"type_name", "Business"},
                              {"address1", business.address1},
                              {"address2", business.address2},
                              {"city", business.city},
                              {"state", state.name.empty() ? Json() : Json(state.name)},
                              {"country", "India"},
                              {"pincode", business.pincode.empty() ? Json() : Json(kv::parseIntegerText(business.pincode)
                                                                                      .value_or(0))},
                              {"is_party", 0},
                              {"is_business", 1},
                              {"business_uuid", built.businessUuid}}));
  // Characters 3 to 12 of a GSTIN are the PAN, so "27AAAAA0000A1Z5" gives "AAAAA0000A". A PAN
  // given outright wins, and with neither the column is null.
  const std::string pan = !business.pan.empty() ? business.pan
                          : business.gstin.size() >= 12 ? business.gstin.substr(2, 10)
                                                        : std::string();
  st.push_back(insertRow("user_business",
                         Json{{"business_uuid", built.businessUuid},
                              {"business_name", business.name},
                              {"industry_id", business.industryId ? Json(*business.industryId) : Json()},
                              {"constitution_id", business.constitutionId ? Json(*business.constitutionId) : Json()},
                              {"email", business.email.empty() ? Json() : Json(business.email)},
                              {"mobile", business.mobile.empty() ? Json(user.mobile) : Json(business.mobile)},
                              {"gstin_registered", business.gstin.empty() ? 0 : 1},
                              {"pan", pan.empty() ? Json() : Json(pan)},
                              {"gstin", business.gstin.empty() ? Json() : Json(business.gstin)},
                              {"address_uuid", addressUuid},
                              {"audit_uuid", audit()},
                              {"active", 1}}));

  // A user already in the file keeps the stored name, email and mobile; only the default moves to
  // the business just added. Otherwise the user is inserted with this business as default.
  if (exists("users", "uuid", built.userUuid)) {
    st.push_back({"UPDATE users SET default_business = ? WHERE uuid = ?", {built.businessUuid, built.userUuid}});
  } else {
    st.push_back(insertRow("users", Json{{"uuid", built.userUuid},
                                         {"name", user.name},
                                         {"email", user.email.empty() ? Json() : Json(user.email)},
                                         {"mobile", user.mobile},
                                         {"setup_flag", 1},
                                         {"active", 1},
                                         {"default_business", built.businessUuid}}));
  }

  kv::db::BatchResult r = db.executeBatch(st);
  // Closed before the result is examined, so a failed batch does not leave the connection open
  // when the exception goes out.
  kv::db::DatabaseModel::close(file);
  if (!r.success) throw std::runtime_error("Cannot build the business database: " + r.error);
  return built;
}

}  // namespace kv::server
