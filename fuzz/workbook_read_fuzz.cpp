// The party import's workbook reader over any bytes: no crash, no runaway reading, and the rows it
// hands on keep the reader's promises (in the sheet's order, within the limits, columns A to G).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "parties/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kv::app;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  int last = -1;
  try {
    readSheetRows(
        bytes,
        [&](int row, SheetRow& cells) {
          if (row <= last || row >= WorkbookLimits::rows) std::abort();
          last = row;
          if (cells.empty() || cells.size() > static_cast<std::size_t>(WorkbookLimits::columns)) std::abort();
          if (cells.back().isEmpty()) std::abort();
          for (const SheetCell& c : cells) {
            if (c.text.size() > WorkbookLimits::cellChars) std::abort();
            if (c.kind == SheetCell::Kind::boolean && c.text != "TRUE" && c.text != "FALSE") std::abort();
            if (c.kind == SheetCell::Kind::date && c.text.isEmpty()) std::abort();
          }
        },
        [](int percent) {
          if (percent < 0 || percent > 100) std::abort();
        });
  } catch (const WorkbookError&) {
    // A file that is no workbook, or one beyond the limits, is refused in the user's words.
  }
  return 0;
}
