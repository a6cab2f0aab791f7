// The rendered text of a statement, as the debug console and the cloud record carry it, over
// any values: it must be exactly one statement and, run by SQLite, store exactly the values the
// bound statement stores. A quote, a question mark or a semicolon in a value changes nothing.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "data/statements.h"

namespace {

// Values drawn from the input: text, integer, real, null or flag.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  bool done() const { return p_ >= end_; }
  std::uint8_t byte() { return done() ? 0 : *p_++; }
  kv::Json value() {
    switch (byte() % 5) {
      case 0: {
        const std::size_t n = std::min<std::size_t>(byte(), end_ - p_);
        std::string s(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return s;
      }
      case 1: {
        std::int64_t v = 0;
        const std::size_t n = std::min<std::size_t>(8, end_ - p_);
        std::memcpy(&v, p_, n);
        p_ += n;
        return v;
      }
      case 2: {
        double v = 0;
        const std::size_t n = std::min<std::size_t>(8, end_ - p_);
        std::memcpy(&v, p_, n);
        p_ += n;
        if (!std::isfinite(v)) v = 0;  // JSON holds no infinities or NaN
        return v;
      }
      case 3:
        return nullptr;
      default:
        return byte() % 2 == 0;
    }
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

struct Connection {
  sqlite3* db = nullptr;
  Connection() {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE party_group (id INTEGER PRIMARY KEY, uuid, name, audit_uuid)", nullptr, nullptr,
                 nullptr);
  }
};

// One stored value: its storage class and its SQL literal, or the number of a real (SQLite reads
// a real written in decimal to within an ulp or so; the text itself is the shortest exact form).
struct Stored {
  int type = SQLITE_NULL;
  std::string literal;
  double real = 0;
  bool operator==(const Stored& o) const {
    if (type != o.type) return false;
    if (type != SQLITE_FLOAT) return literal == o.literal;
    // Below the normal range SQLite's reading loses a few of the last places as well.
    return std::fabs(real - o.real) <= std::max(4 * std::numeric_limits<double>::epsilon() * std::fabs(real),
                                                64 * std::numeric_limits<double>::denorm_min());
  }
};

std::vector<Stored> storedRow(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT uuid, quote(uuid), name, quote(name), audit_uuid, quote(audit_uuid) FROM party_group",
                     -1, &st, nullptr);
  std::vector<Stored> out;
  while (sqlite3_step(st) == SQLITE_ROW)
    for (int c = 0; c < 6; c += 2) {
      const auto* t = sqlite3_column_text(st, c + 1);
      out.push_back({sqlite3_column_type(st, c), t ? reinterpret_cast<const char*>(t) : "",
                     sqlite3_column_double(st, c)});
    }
  sqlite3_finalize(st);
  return out;
}

std::string shown(const std::vector<Stored>& row) {
  std::string out;
  for (const auto& v : row) out += v.literal + "|";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Connection connection;
  sqlite3* db = connection.db;
  Reader in(data, size);
  kv::Json row = {{"uuid", in.value()}, {"name", in.value()}, {"audit_uuid", in.value()}};
  const auto statement = kv::data::getInsertQuery("party_group", row);
  const std::string rendered = kv::data::renderStatement(statement);

  // The rendered text is one complete statement.
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, rendered.c_str(), static_cast<int>(rendered.size()), &st, &tail) != SQLITE_OK) {
    // Only a text with a NUL character cannot travel as SQL text; anything else must parse.
    if (rendered.find('\0') == std::string::npos) __builtin_trap();
    return 0;
  }
  for (; tail && *tail; ++tail)
    if (*tail != ' ' && *tail != ';') __builtin_trap();

  sqlite3_exec(db, "DELETE FROM party_group", nullptr, nullptr, nullptr);
  sqlite3_step(st);
  sqlite3_finalize(st);
  const auto viaText = storedRow(db);

  // The same statement with its values bound.
  sqlite3_exec(db, "DELETE FROM party_group", nullptr, nullptr, nullptr);
  sqlite3_prepare_v2(db, statement.sql.c_str(), -1, &st, nullptr);
  for (std::size_t i = 0; i < statement.args.size(); ++i) {
    const kv::Json& v = statement.args[i];
    const int at = static_cast<int>(i) + 1;
    if (v.is_null()) sqlite3_bind_null(st, at);
    else if (v.is_boolean()) sqlite3_bind_int(st, at, v.get<bool>());
    else if (v.is_number_integer()) sqlite3_bind_int64(st, at, v.get<std::int64_t>());
    else if (v.is_number()) sqlite3_bind_double(st, at, v.get<double>());
    else {
      const auto& s = v.get_ref<const std::string&>();
      sqlite3_bind_text(st, at, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
  }
  sqlite3_step(st);
  sqlite3_finalize(st);
  if (const auto viaBinding = storedRow(db); !(viaBinding == viaText)) {
    std::fprintf(stderr, "rendered: %s\nstored from the text: %s\nstored when bound:    %s\n", rendered.c_str(),
                 shown(viaText).c_str(), shown(viaBinding).c_str());
    __builtin_trap();
  }
  return 0;
}
