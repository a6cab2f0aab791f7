/*
 * Turns a count of existing documents into the text of the next document number, and stores the
 * series rows that shape that text. Generating a number reads the module's series row, then the
 * largest stored count, and passes both to the formatter, which walks the display style part by
 * part. Without a stored series the formatter falls back to a bare number. The overloads without a
 * date use the current time. Saving takes a separate path: an audit record and the series row are
 * written as one list of statements.
 */
#include "ledger/numbering.h"

#include <cstdio>

#include "data/errors.h"
#include "data/session.h"
#include "data/statements.h"
#include "ledger/ledger_support.h"
#include "platform/clock.h"
#include "platform/uuid.h"

namespace kv::ledger {
namespace {

// The double modulo keeps the result within 0 to 99 even for a negative n. A century wraps: 2100
// gives "00", so the financial year starting in 2099 reads "99-00".
std::string twoDigits(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", ((n % 100) + 100) % 100);
  return buf;
}

// The month must be 1 to 12, since it indexes the table unchecked. An unknown style gives an empty
// piece, which the formatter drops.
std::string monthPiece(const std::string& style, int month) {
  static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (style == "Jan") return names[month - 1];
  if (style == "01") return twoDigits(month);
  if (style == "M01") return "M" + twoDigits(month);
  return "";
}

// The two-year styles name the financial year (1 April to 31 March) the date falls in; the
// one-year styles its calendar year.
std::string yearPiece(const std::string& style, int year, int month) {
  // March 2023 gives 2022 and so "22-23"; April 2023 gives 2023 and so "23-24".
  const int fy = month >= 4 ? year : year - 1;
  if (style == "22") return twoDigits(year);
  if (style == "22-23") return twoDigits(fy) + "-" + twoDigits(fy + 1);
  if (style == "2022") return std::to_string(year);
  if (style == "2022-2023") return std::to_string(fy) + "-" + std::to_string(fy + 1);
  if (style == "FY22-23") return "FY" + twoDigits(fy) + "-" + twoDigits(fy + 1);
  return "";
}

// Returns a reference into the series row, so the row must outlive its use.
const std::string& required(const std::optional<std::string>& v, const char* part, const db::Txn_series_setting& s) {
  if (!v)
    throw data::DataException("The numbering series of " + s.module_type.value_or("") + " has no " + part);
  return *v;
}

}  // namespace

Json TxnNumber::toMap() const {
  Json m = Json::object();
  m["number"] = number;
  m["base_number"] = base_number;
  return m;
}

// Tolerates incomplete maps: a missing or non-text number stays empty, and a base that is not an
// integer becomes 0.
TxnNumber TxnNumber::fromMap(const Json& map) {
  TxnNumber n;
  if (auto it = map.find("number"); it != map.end() && it->is_string()) n.number = it->get<std::string>();
  if (auto it = map.find("base_number"); it != map.end()) n.base_number = asInteger(*it).value_or(0);
  return n;
}

db::Txn_series_setting SeriesSettingsDao::getSettingsByModuleType(std::string_view moduleCode) const {
  auto row = db::Txn_series_setting()
                 .select()
                 .module_type()
                 .equals(std::string(moduleCode))
                 .and_()
                 .business_uuid()
                 .equals(data::businessScope())
                 .toSingle();
  if (row) return *row;
  // The absent id of this row is what makes formatNumber fall back to the plain count plus one.
  return db::Txn_series_setting::blank();
}

std::int64_t SeriesSettingService::currentCount(std::string_view moduleCode) {
  const Json max = db::RE_ZARIRAROdb().queryScalar(
      "SELECT MAX(base_txn_number) AS currentMax FROM txn_common_journal WHERE module_type = ? AND " +
          db::liveInBusinessSql(),
      {std::string(moduleCode), data::businessScope()});
  // MAX over no rows yields null, so a module's first document starts from a count of 0.
  if (max.is_null()) return 0;
  auto count = asInteger(max);
  if (!count) throw data::DataException("The document numbers of " + std::string(moduleCode) + " are not whole numbers");
  return *count;
}

std::string SeriesSettingService::formatNumber(const db::Txn_series_setting& series, std::int64_t count) {
  return formatNumber(series, count, platform::nowMillis());
}

std::string SeriesSettingService::formatNumber(const db::Txn_series_setting& series, std::int64_t count,
                                               std::int64_t documentDate) {
  if (!series.id) return std::to_string(count + 1);
  const std::string& style = required(series.display_style, "display style", series);
  const auto day = platform::toLocalDateTime(documentDate);
  std::string text;
  std::size_t start = 0;
  // The bound includes style.size() so that an empty style or a trailing "/" still ends cleanly:
  // the last part is then empty and adds nothing. Unknown part names add nothing either. For
  // example, "Prefix/Number/Year" with prefix "INV", start number 1, count 41 and year style
  // "22-23" gives "INV/42/26-27" for May 2026.
  while (start <= style.size()) {
    std::size_t end = style.find('/', start);
    if (end == std::string::npos) end = style.size();
    const std::string part = style.substr(start, end - start);
    std::string piece;
    if (part == "Prefix") {
      piece = required(series.prefix, "prefix", series);
    } else if (part == "Number") {
      // Passing nullopt makes required throw its usual message, so the dereference below is
      // reached only with a value.
      if (!series.start_number) required(std::nullopt, "start number", series);
      piece = std::to_string(count + *series.start_number);
    } else if (part == "Suffix") {
      piece = required(series.suffix, "suffix", series);
    } else if (part == "Month") {
      piece = monthPiece(series.month_style.value_or(""), day.month);
    } else if (part == "Year") {
      piece = yearPiece(series.year_style.value_or(""), day.year, day.month);
    }
    // Skipping empty pieces avoids doubled separators; the one left at the end is removed after
    // the loop.
    if (!piece.empty()) text += piece + "/";
    start = end + 1;
  }
  if (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

TxnNumber SeriesSettingService::generateTxnNumber(std::string_view moduleCode) const {
  return generateTxnNumber(moduleCode, platform::nowMillis());
}

TxnNumber SeriesSettingService::generateTxnNumber(std::string_view moduleCode, std::int64_t documentDate) const {
  const auto series = SeriesSettingsDao().getSettingsByModuleType(moduleCode);
  const auto count = currentCount(moduleCode);
  return {formatNumber(series, count, documentDate), count};
}

std::vector<TxnNumber> SeriesSettingService::generateMultipleTxnNumber(std::string_view moduleCode, int count) const {
  return generateMultipleTxnNumber(moduleCode, count, platform::nowMillis());
}

std::vector<TxnNumber> SeriesSettingService::generateMultipleTxnNumber(std::string_view moduleCode, int count,
                                                                       std::int64_t documentDate) const {
  std::vector<TxnNumber> out;
  if (count <= 0) return out;
  const auto series = SeriesSettingsDao().getSettingsByModuleType(moduleCode);
  const auto base = currentCount(moduleCode);
  // The count is read once and advanced here, because nothing is stored between the numbers. With
  // a base of 10 and three numbers, the bases are 10, 11 and 12.
  for (int i = 0; i < count; ++i) out.push_back({formatNumber(series, base + i, documentDate), base + i});
  return out;
}

data::Result<db::Txn_series_setting> SeriesSettingService::saveSeriesSettings(db::Txn_series_setting row) const {
  return data::runGuarded<db::Txn_series_setting>("Settings save successfully", [&](auto& result) {
    auto audit = data::AuditDao::addAudit(row.audit_uuid);
    row.audit_uuid = audit.uuid;
    row.business_uuid = requireBusinessUuid();
    std::vector<data::SqlStatement> statements{audit.statement};
    // A missing uuid marks a new row. It is assigned before toMap() so that the INSERT and the
    // returned payload carry the same one.
    if (!row.uuid) {
      row.uuid = platform::uuidV1();
      statements.push_back(data::getInsertQuery(db::Txn_series_setting::kTableName, row.toMap()));
    } else {
      statements.push_back(
          data::getUpdateQueryByField(row.toMap(), "uuid", *row.uuid, db::Txn_series_setting::kTableName));
    }
    data::executeMultipleWrites(statements);
    // The payload is the row as built here, not read back from the database.
    result.dataClass = row;
  });
}

}  // namespace kv::ledger
