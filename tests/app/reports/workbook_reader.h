#pragma once
// Reads back what a written workbook holds: the text and the look (font, alignment, indent,
// borders) of each cell of its first sheet, its merged ranges and its column widths, by opening
// the package and its XML parts.
#include <map>
#include <set>
#include <string>

#include "reports/sheet.h"

namespace kv::app::reports::test {

struct ReadCell {
  std::string text;
  bool hasValue = false;
  bool formula = false;  // the cell holds a formula (<f>)
  CellStyle style;  // its name stays empty: the file keeps formats, not the writers' names
};

struct ReadWorkbook {
  bool ok = false;                        // the file is a workbook with a first sheet
  std::map<std::string, ReadCell> cells;  // by A1 name, every cell the sheet lists
  std::set<std::string> merges;           // "A1:D1"
  std::set<int> sizedColumns;             // columns (0 = A) with a width of their own
  std::string text(const std::string& a1) const {
    auto it = cells.find(a1);
    return it == cells.end() ? std::string() : it->second.text;
  }
  bool anyFormula() const {
    for (const auto& [name, cell] : cells)
      if (cell.formula) return true;
    return false;
  }
};

ReadWorkbook readWorkbook(const std::string& path);

}  // namespace kv::app::reports::test
