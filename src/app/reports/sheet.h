#pragma once
// A worksheet as the report writers fill it: text cells with their look, merged ranges, borders
// and fitted column widths. Writers build a Sheet (which tests read back cell by cell), and
// saveWorkbook stores it as a one-sheet Office Open XML workbook.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv::app::reports {

enum class Align { general, left, center, right };
enum class Line { none, thin, thick, double_ };

struct CellStyle {
  std::string name;  // the style of the workbook the cell was written in ("titleStyle"); may be empty
  bool bold = false;
  bool italic = false;
  int indent = 0;
  Align align = Align::general;
  Line top = Line::none;
  Line bottom = Line::none;
  Line left = Line::none;
  Line right = Line::none;
  unsigned fontColor = 0;  // 0xRRGGBB; 0 keeps the default colour
  auto operator<=>(const CellStyle&) const = default;
};

struct Cell {
  std::string text;
  CellStyle style;
  bool written = false;  // false for a cell that only carries borders or alignment
};

// A block of cells; rows count from 1 and columns from 0 (A), as the sheet shows them.
struct Range {
  int firstRow = 1;
  int firstCol = 0;
  int lastRow = 1;
  int lastCol = 0;
  // "B7" or "A7:D19".
  static Range parse(std::string_view a1);
};

enum Edge : unsigned { top = 1, bottom = 2, left = 4, right = 8, allEdges = 15 };

class Sheet {
 public:
  void write(int row, int col, std::string text, CellStyle style = {});
  void write(std::string_view a1, std::string text, CellStyle style = {});

  // The cell, made (unwritten) when it is not there yet.
  Cell& at(int row, int col);
  const Cell* find(int row, int col) const;
  const Cell* find(std::string_view a1) const;
  // The text of a written cell; "" otherwise.
  std::string text(std::string_view a1) const;
  std::string text(int row, int col) const;

  void merge(std::string_view a1Range);
  void border(const Range& range, unsigned edges, Line line = Line::thin);
  void border(std::string_view a1Range, unsigned edges, Line line = Line::thin) { border(Range::parse(a1Range), edges, line); }
  void align(const Range& range, Align a);
  void setBold(const Range& range);
  // Sets each column of the range as wide as its longest text within the range's rows.
  void fitColumns(const Range& range);

  const std::map<std::pair<int, int>, Cell>& cells() const { return cells_; }
  const std::vector<Range>& merges() const { return merges_; }
  const std::map<int, double>& widths() const { return widths_; }
  int lastRow() const;

 private:
  template <typename F>
  void each(const Range& range, F&& f) {
    for (int r = range.firstRow; r <= range.lastRow; ++r)
      for (int c = range.firstCol; c <= range.lastCol; ++c) f(at(r, c));
  }
  std::map<std::pair<int, int>, Cell> cells_;
  std::vector<Range> merges_;
  std::map<int, double> widths_;
};

// The column letter of an index (0 → "A", 26 → "AA") and the A1 name of a cell.
std::string columnName(int col);
std::string cellName(int row, int col);

// Stores the sheet as the first and only sheet of a new workbook at `path` (xlsx content,
// whatever the file name's ending). Returns the reason when the file cannot be written, else "".
std::string saveWorkbook(const Sheet& sheet, const std::string& path);

}  // namespace kv::app::reports
