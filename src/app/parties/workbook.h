#pragma once
// Spreadsheets of the party import. Reading: the first sheet of an Office Open XML workbook
// (.xlsx; also a file so written but named .xls) as rows of cells, every row as long as the
// widest filled row, empty rows after the last filled one left out. Writing: one sheet of text
// cells, each optionally in a red font.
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

class WorkbookError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The rows of the workbook's first sheet; raises WorkbookError when the bytes are no workbook
// this reader understands (an Excel 97–2003 file among them) or the sheet is unreasonably large.
std::vector<SheetRow> readFirstSheet(const QByteArray& bytes);
std::vector<SheetRow> readFirstSheetFile(const QString& path);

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
