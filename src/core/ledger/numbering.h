#pragma once
// Document numbers. A module's next number comes from the largest base_txn_number of its
// non-deleted documents in the selected business, dressed up by the module's numbering series
// (prefix, number, suffix, month and year in the order of its display style). A suggestion
// reserves nothing; the services refuse a number that is already used when they save.
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "data/result.h"
#include "db/records.h"
#include "db/value.h"

namespace kv::ledger {

// The longest document number a series can make: a prefix and a suffix of four characters, the
// number part as long as the largest count the books hold (19 digits), the longest month ("Jan",
// "M01") and year ("2022-2023") parts, and the four "/" between them. Every field that shows or
// takes a document number takes this many characters, so that no number is cut.
inline constexpr int kLongestTxnNumber = 4 + 1 + 19 + 1 + 4 + 1 + 3 + 1 + 9;
// A number as long as documents of a busy series come to (every part at its longest, six digits):
// a number field is drawn at least this wide.
inline constexpr const char* kWideTxnNumberSample = "ABCD/100000/WXYZ/M01/2026-2027";

struct TxnNumber {
  std::string number;           // the suggested text
  std::int64_t base_number = 0;  // the count it was made from; a document saved under it stores base + 1

  Json toMap() const;  // {"number", "base_number"}
  static TxnNumber fromMap(const Json& map);
  bool operator==(const TxnNumber&) const = default;
};
inline void PrintTo(const TxnNumber& n, std::ostream* os) { *os << n.number << " (base " << n.base_number << ")"; }

class SeriesSettingsDao {
 public:
  // The module's series row of the selected business, or an empty row (id absent) when none.
  db::Txn_series_setting getSettingsByModuleType(std::string_view moduleCode) const;
};

class SeriesSettingService {
 public:
  // The next number of the module for a document dated `documentDate` (epoch milliseconds; the
  // first form: dated now). Its Month and Year parts are the document's: the month, the calendar
  // year ("22", "2022") or the financial year from 1 April ("22-23", "2022-2023", "FY22-23").
  // Raises when the series names a part whose column is empty or has no display style, and on
  // read errors.
  TxnNumber generateTxnNumber(std::string_view moduleCode) const;
  TxnNumber generateTxnNumber(std::string_view moduleCode, std::int64_t documentDate) const;
  // count consecutive numbers in ascending order (none for a count of 0 or less).
  std::vector<TxnNumber> generateMultipleTxnNumber(std::string_view moduleCode, int count) const;
  std::vector<TxnNumber> generateMultipleTxnNumber(std::string_view moduleCode, int count,
                                                   std::int64_t documentDate) const;
  // Stores the row (audit first, then INSERT for a new row or UPDATE by uuid) for the selected
  // business; "Settings save successfully", the stored row as payload.
  data::Result<db::Txn_series_setting> saveSeriesSettings(db::Txn_series_setting row) const;

  // The largest base_txn_number of the module's non-deleted documents in the selected business
  // (0 when none).
  static std::int64_t currentCount(std::string_view moduleCode);
  // The number text of the given count under the series for a document of that date (now, in
  // the first form); the count plus one when the row has no id.
  static std::string formatNumber(const db::Txn_series_setting& series, std::int64_t count);
  static std::string formatNumber(const db::Txn_series_setting& series, std::int64_t count, std::int64_t documentDate);
};

}  // namespace kv::ledger
