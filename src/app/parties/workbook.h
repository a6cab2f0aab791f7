#pragma once
// Spreadsheets of the party import. Reading: the first sheet of a workbook, recognised by its
// content whatever its name: an Office Open XML workbook (.xlsx) or an Excel 97–2003 workbook
// (.xls). Only columns A to G are read; the rows run from row 1 to the last row with data in those
// columns, a row with data as long as the widest such row, a row without data empty. The reading
// is bounded: a file, a part or a sheet beyond the limits below is refused, so that no input can
// take more than a few hundred MiB or more than a few seconds. Writing: one sheet of text cells,
// each optionally in a red font.
#include <functional>
#include <stdexcept>
#include <vector>

#include <QByteArray>
#include <QString>

namespace kv::app {

struct SheetCell {
  enum class Kind { empty, text, number, boolean, error };
  Kind kind = Kind::empty;
  QString text;       // text and error cells, and "TRUE"/"FALSE" of booleans
  double number = 0;  // number cells (dates are numbers too)

  bool isEmpty() const { return kind == Kind::empty || (kind == Kind::text && text.isEmpty()); }
  static SheetCell ofText(QString t) { return {Kind::text, std::move(t), 0}; }
  static SheetCell ofNumber(double v) { return {Kind::number, {}, v}; }
};
using SheetRow = std::vector<SheetCell>;

// The user's own words for a workbook that cannot be read; what() is one of the texts below and
// never names a path or the parser's own message.
class WorkbookError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kWorkbookTooLarge = "The file is too large to import";
inline constexpr const char* kWorkbookUnreadable = "The file is not a readable xlsx or xls workbook";
inline constexpr const char* kWorkbookNotOpened = "The file could not be opened";

// The limits of reading. A party list has a few hundred thousand rows at most.
struct WorkbookLimits {
  static constexpr qint64 fileBytes = 64ll << 20;      // the file as chosen
  static constexpr qint64 sheetBytes = 160ll << 20;    // the inflated sheet part
  static constexpr qint64 stringsBytes = 64ll << 20;   // the inflated shared strings part
  static constexpr qint64 otherPartBytes = 4ll << 20;  // workbook and relationship parts
  static constexpr int rows = 250'000;                 // the last row that may hold a cell
  static constexpr int columns = 7;                    // A to G
  static constexpr qint64 textChars = 48ll << 20;      // all kept texts together
  static constexpr qint64 xlsCells = 4'000'000;        // cells an .xls declares over all its sheets
  static constexpr qint64 xlsStrings = 2'000'000;      // distinct strings an .xls declares
};

enum class WorkbookFormat { unknown, xlsx, xls };
// The format the first bytes of a file announce.
WorkbookFormat workbookFormatOf(const QByteArray& head);

// Reports the share of the sheet read so far, 0 to 100 (called from the reading thread).
using ReadProgress = std::function<void(int percent)>;

// The rows of the workbook's first sheet (columns A to G); raises WorkbookError when the bytes are
// no workbook this reader understands or go beyond the limits.
std::vector<SheetRow> readFirstSheet(const QByteArray& bytes, const ReadProgress& progress = {});
std::vector<SheetRow> readFirstSheetFile(const QString& path, const ReadProgress& progress = {});

// One sheet to write: rows of text cells from the first row on; a row may be shorter than others.
struct WorkbookCellOut {
  QString text;
  bool red = false;
};
using WorkbookSheetOut = std::vector<std::vector<WorkbookCellOut>>;

// Writes the sheet as an Office Open XML workbook at `path` (replacing a file there); raises
// WorkbookError when the file cannot be written.
void writeWorkbook(const QString& path, const WorkbookSheetOut& sheet);

}  // namespace kv::app
