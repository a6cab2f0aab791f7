#include "db/insert_rows.h"

#include <string_view>

namespace kv::db {
namespace {

// The group sizes, largest first; a run is cut into as many of the largest as fit, then the next
// (a run of n rows takes at most one statement per bit of n below 64).
constexpr std::size_t kGroupSizes[] = {64, 32, 16, 8, 4, 2, 1};

// Where the values' tuple of a plain one-row insert begins, or npos: the text is an insert whose
// end is "VALUES (" and "?" places only (no select, no upsert clause, no returning).
std::size_t valuesTuple(std::string_view sql) {
  if (sql.substr(0, 7) != "INSERT ") return std::string_view::npos;
  const std::size_t values = sql.rfind("VALUES");
  if (values == std::string_view::npos) return std::string_view::npos;
  std::size_t open = sql.find_first_not_of(' ', values + 6);
  if (open == std::string_view::npos || sql[open] != '(') return std::string_view::npos;
  std::string_view rest = sql.substr(open + 1);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == ';')) rest.remove_suffix(1);
  if (rest.empty() || rest.back() != ')') return std::string_view::npos;
  rest.remove_suffix(1);
  bool place = false;
  for (const char c : rest) {
    if (c == '?') {
      if (place) return std::string_view::npos;
      place = true;
    } else if (c == ',') {
      if (!place) return std::string_view::npos;
      place = false;
    } else if (c != ' ') {
      return std::string_view::npos;
    }
  }
  return place ? open : std::string_view::npos;
}

}  // namespace

std::vector<RowGroup> rowGroups(const std::vector<Statement>& statements) {
  std::vector<RowGroup> out;
  out.reserve(statements.size());
  for (std::size_t i = 0; i < statements.size();) {
    const Statement& s = statements[i];
    std::size_t run = 1;
    while (i + run < statements.size() && statements[i + run].sql == s.sql && s.unchangedError.empty() &&
           statements[i + run].unchangedError.empty())
      ++run;
    if (run > 1 && valuesTuple(s.sql) == std::string::npos) run = 1;
    if (run == 1) {
      out.push_back({i, 1});
      ++i;
      continue;
    }
    for (const std::size_t size : kGroupSizes)
      for (; run >= size; run -= size, i += size) out.push_back({i, size});
  }
  return out;
}

std::string insertOfRows(const std::string& sql, std::size_t rows) {
  std::string_view text(sql);
  const std::size_t open = valuesTuple(text);
  if (rows <= 1 || open == std::string::npos) return sql;
  std::string_view tuple = text.substr(open);
  while (tuple.back() != ')') tuple.remove_suffix(1);
  std::string out(text.substr(0, open + tuple.size()));
  out.reserve(out.size() + (rows - 1) * (tuple.size() + 1));
  for (std::size_t r = 1; r < rows; ++r) {
    out += ',';
    out += tuple;
  }
  return out;
}

}  // namespace kv::db
