#pragma once
// Reading the master-list data files: RFC 4180 CSV with a header row of column names.
#include <string>
#include <string_view>
#include <vector>

namespace kv::server {

struct CsvTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;  // every row has header.size() fields
};

// Parses CSV text; throws std::runtime_error (naming the source) on malformed input or a row
// whose field count differs from the header's.
CsvTable parseCsv(std::string_view text, const std::string& source);

}  // namespace kv::server
