#pragma once
// Spreadsheets of the party import. Reading: the first sheet of a workbook, recognised by its
// content whatever its name: an Office Open XML workbook (.xlsx) or an Excel 97–2003 workbook
// (.xls, read from its record stream). Only columns A to G are read, row by row in the order of
// the sheet, so that a list of any length passes through a few rows of memory. A cell gives the
// same value from either format: a formula its last calculated value, a date its date, a number
// kept as text its text (the escapes of .xlsx texts, "_x000D_", decoded), a truth value TRUE or
// FALSE; a cell whose value cannot be read (an error value, a formula never calculated) says so.
// The reading is bounded: a file or a part beyond the limits below is refused, so that no input
// takes more than a few hundred MiB or more than a few seconds. A damaged file is refused
// whole, never read in part: an .xlsx part the reader reads that fails the CRC-32 or the size its
// package states; an .xls whose records run longer than the format allows, whose record stream
// loses its place or whose string table does not add up. Writing: one sheet of text cells, each
// optionally in a red font, written row by row.
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <QByteArray>
#include <QString>

namespace kv::app {

struct SheetCell {
  // error: an error value ("#DIV/0!") or a formula without a calculated value (its formula text);
  // date: a number shown as a date or time; its text is "yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss" or
  // "HH:mm:ss" and its number the spreadsheet's day count.
  enum class Kind { empty, text, number, boolean, error, date };
  Kind kind = Kind::empty;
  QString text;       // text, error and date cells, and "TRUE"/"FALSE" of booleans
  double number = 0;  // number and date cells
  // A text longer than a spreadsheet cell holds (WorkbookLimits::cellChars): `text` keeps its
  // first characters, and the row it is in is refused for it.
  bool cut = false;

  bool isEmpty() const { return kind == Kind::empty || (kind == Kind::text && text.isEmpty()); }
  static SheetCell ofText(QString t) { return {Kind::text, std::move(t), 0}; }
  static SheetCell ofNumber(double v) { return {Kind::number, {}, v}; }
  // A text cell kept within cellChars: a longer text is cut there and marked.
  static SheetCell ofLongText(QString t);
};
using SheetRow = std::vector<SheetCell>;

// The user's own words for a workbook that cannot be read; what() is one of the texts below and
// never names a path or the parser's own message.
class WorkbookError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // A fault in the sheet's rows: the last row (from 1) the reading had come to; 0 otherwise.
  int row = 0;
  // The fault is in a cell of that row itself (not after it).
  bool inRow = false;
  // The fault is of the file as a whole (a part that fails its checksum): found at no row.
  bool nowhere = false;
  // A file of the import's own could not be written for want of room on its disk; what() says so.
  bool diskFull = false;
};

// A file of the import's own that could not be made or written: `text`, followed by ": the disk is
// full" when the system's `cause` says the disk has no room left; other causes add nothing (their
// system texts stay in the log).
WorkbookError fileWriteError(const char* text, const std::error_code& cause);

inline constexpr const char* kWorkbookTooLarge = "The file is too large to import";
inline constexpr const char* kWorkbookTooManyRows =
    "The file has more rows than an import takes (at most 2,49,999 parties under the header)";
inline constexpr const char* kWorkbookUnreadable = "The file is not a readable xlsx or xls workbook";
inline constexpr const char* kWorkbookNotOpened = "The file could not be opened";

// The limits of reading. A party list has a few hundred thousand rows at most.
struct WorkbookLimits {
  static constexpr qint64 fileBytes = 64ll << 20;      // the file as chosen
  static constexpr qint64 sheetBytes = 160ll << 20;    // the inflated sheet part
  static constexpr qint64 stringsBytes = 64ll << 20;   // the inflated shared strings part
  static constexpr qint64 otherPartBytes = 4ll << 20;  // workbook, styles and relationship parts
  // The rows with data in A to G, the header among them (kWorkbookTooManyRows); empty rows between
  // them are not counted.
  static constexpr int rows = 250'000;
  static constexpr int xlsxRows = 1'048'576;  // the rows of an .xlsx sheet: a row past them is a damaged file
  static constexpr int columns = 7;                    // A to G
  static constexpr int cellChars = 32'767;             // the longest text a spreadsheet cell holds
  static constexpr qint64 strings = 4'000'000;         // shared strings of either format
};

enum class WorkbookFormat { unknown, xlsx, xls };
// The format the first bytes of a file announce.
WorkbookFormat workbookFormatOf(const QByteArray& head);

// Reports the share of the sheet read so far, 0 to 100 (called from the reading thread).
using ReadProgress = std::function<void(int percent)>;
// Receives each row of the first sheet that holds data, in the sheet's order: its number from 0
// and its cells from A up to its last cell with data in A to G. It may keep the cells; it may
// throw to end the reading.
using RowReceiver = std::function<void(int row, SheetRow& cells)>;

// Reads the first sheet row by row; raises WorkbookError when the bytes are no workbook this
// reader understands or go beyond the limits (the rows before the fault have been received).
void readSheetRows(const QByteArray& bytes, const RowReceiver& receive, const ReadProgress& progress = {});
void readSheetRowsOfFile(const QString& path, const RowReceiver& receive, const ReadProgress& progress = {});
// The bytes of a workbook file, read at once; raises WorkbookError when it cannot be opened or is
// larger than a workbook this reader takes.
QByteArray readWorkbookFile(const QString& path);

// The rows of the first sheet, from row 1 to the last row with data: a row with data as wide as
// the widest such row, a row without data empty.
std::vector<SheetRow> readFirstSheet(const QByteArray& bytes, const ReadProgress& progress = {});
std::vector<SheetRow> readFirstSheetFile(const QString& path, const ReadProgress& progress = {});

// One sheet to write: rows of text cells from the first row on; a row may be shorter than others.
struct WorkbookCellOut {
  QString text;
  bool red = false;
};
using WorkbookSheetOut = std::vector<std::vector<WorkbookCellOut>>;

// An Office Open XML workbook of one sheet written row by row, holding no more than one row in
// memory; the file at `path` is replaced only by place() or finish(). Raises WorkbookError when
// the workbook cannot be made or written.
class WorkbookWriter {
 public:
  explicit WorkbookWriter(const QString& path);
  ~WorkbookWriter();
  WorkbookWriter(const WorkbookWriter&) = delete;
  WorkbookWriter& operator=(const WorkbookWriter&) = delete;

  void addRow(const std::vector<WorkbookCellOut>& cells);
  int rowCount() const { return rows_; }
  // Writes the whole workbook beside `path`; place() then moves it there. A writer destroyed
  // before place() leaves no file behind.
  void close();
  void place();
  // Both at once.
  void finish();

 private:
  struct Book;
  std::unique_ptr<Book> book_;
  int rows_ = 0;
};

// Writes the sheet as an Office Open XML workbook at `path` (replacing a file there); raises
// WorkbookError when the file cannot be written.
void writeWorkbook(const QString& path, const WorkbookSheetOut& sheet);

}  // namespace kv::app
