/*
 * Collects a report's cells in memory and writes them out as an xlsx workbook through
 * libxlsxwriter. Cells are filled by row and column or by A1 name, and both ways end in the same
 * map; merges and column widths are only recorded beside it. saveWorkbook reads that model without
 * changing it: merges first, then cells, then widths. Rows count from 1 in the model and from 0 in
 * the library, so one is subtracted at each hand-over, while columns count from 0 in both.
 */
#include "reports/sheet.h"

#include <algorithm>
#include <stdexcept>

#include <xlsxwriter.h>

namespace kv::app::reports {

namespace {

// Skips the continuation bytes of UTF-8 (10xxxxxx), so "é", two bytes long, counts as one
// character when a column is fitted.
std::size_t characters(const std::string& utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

uint8_t lineKind(Line line) {
  switch (line) {
    case Line::none:
      return LXW_BORDER_NONE;
    case Line::thin:
      return LXW_BORDER_THIN;
    case Line::thick:
      return LXW_BORDER_THICK;
    case Line::double_:
      return LXW_BORDER_DOUBLE;
  }
  return LXW_BORDER_NONE;
}

uint8_t alignment(Align a) {
  switch (a) {
    case Align::general:
      return LXW_ALIGN_NONE;
    case Align::left:
      return LXW_ALIGN_LEFT;
    case Align::center:
      return LXW_ALIGN_CENTER;
    case Align::right:
      return LXW_ALIGN_RIGHT;
  }
  return LXW_ALIGN_NONE;
}

// The workbook owns the format and frees it with itself, so the pointer is dead once the workbook
// is closed or freed.
lxw_format* makeFormat(lxw_workbook* workbook, const CellStyle& s) {
  lxw_format* f = workbook_add_format(workbook);
  if (s.bold) format_set_bold(f);
  if (s.italic) format_set_italic(f);
  if (s.indent > 0) format_set_indent(f, static_cast<uint8_t>(s.indent));
  if (s.align != Align::general) format_set_align(f, alignment(s.align));
  if (s.top != Line::none) format_set_top(f, lineKind(s.top));
  if (s.bottom != Line::none) format_set_bottom(f, lineKind(s.bottom));
  if (s.left != Line::none) format_set_left(f, lineKind(s.left));
  if (s.right != Line::none) format_set_right(f, lineKind(s.right));
  if (s.fontColor != 0) format_set_font_color(f, s.fontColor);
  return f;
}

}  // namespace

// Letters are read in base 26 with A as 1: "AB12" gives 1, then 1 * 26 + 2 = 28, hence column 27,
// and row 12. Lower case letters, a missing part, row 0 or trailing characters throw
// std::invalid_argument. The corners are not put in order: "D19:A7" yields a range in which each()
// visits no cell.
Range Range::parse(std::string_view a1) {
  auto cell = [](std::string_view t, int& row, int& col) {
    std::size_t i = 0;
    col = -1;
    int c = 0;
    while (i < t.size() && t[i] >= 'A' && t[i] <= 'Z') c = c * 26 + (t[i++] - 'A' + 1);
    row = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') row = row * 10 + (t[i++] - '0');
    if (c == 0 || row == 0 || i != t.size()) throw std::invalid_argument("Not a cell name: " + std::string(t));
    col = c - 1;
  };
  Range r;
  const auto colon = a1.find(':');
  cell(a1.substr(0, colon), r.firstRow, r.firstCol);
  if (colon == std::string_view::npos) {
    r.lastRow = r.firstRow;
    r.lastCol = r.firstCol;
  } else {
    cell(a1.substr(colon + 1), r.lastRow, r.lastCol);
  }
  return r;
}

std::string columnName(int col) {
  std::string name;
  // The letters have no zero digit, hence the c - 1 in both places: index 27 starts as c = 28,
  // gives 'B' from 27 % 26 = 1, then c = 27 / 26 = 1 gives 'A', so "AB".
  for (int c = col + 1; c > 0; c = (c - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
  return name;
}

std::string cellName(int row, int col) { return columnName(col) + std::to_string(row); }

// Replaces the cell's whole style, so borders, alignment or bold meant to last must be set after
// the write.
void Sheet::write(int row, int col, std::string text, CellStyle style) {
  Cell& cell = at(row, col);
  cell.text = std::move(text);
  cell.style = std::move(style);
  cell.written = true;
}

void Sheet::write(std::string_view a1, std::string text, CellStyle style) {
  const Range r = Range::parse(a1);
  write(r.firstRow, r.firstCol, std::move(text), std::move(style));
}

Cell& Sheet::at(int row, int col) { return cells_[{row, col}]; }

const Cell* Sheet::find(int row, int col) const {
  auto it = cells_.find({row, col});
  return it == cells_.end() ? nullptr : &it->second;
}

const Cell* Sheet::find(std::string_view a1) const {
  const Range r = Range::parse(a1);
  return find(r.firstRow, r.firstCol);
}

std::string Sheet::text(int row, int col) const {
  const Cell* c = find(row, col);
  return c && c->written ? c->text : std::string();
}

std::string Sheet::text(std::string_view a1) const {
  const Range r = Range::parse(a1);
  return text(r.firstRow, r.firstCol);
}

void Sheet::merge(std::string_view a1Range) { merges_.push_back(Range::parse(a1Range)); }

// Draws the chosen edges on every cell of the range, not just round its outline. Edges left out of
// the mask keep their line, and absent cells are made, unwritten.
void Sheet::border(const Range& range, unsigned edges, Line line) {
  each(range, [&](Cell& c) {
    if (edges & Edge::top) c.style.top = line;
    if (edges & Edge::bottom) c.style.bottom = line;
    if (edges & Edge::left) c.style.left = line;
    if (edges & Edge::right) c.style.right = line;
  });
}

void Sheet::align(const Range& range, Align a) {
  each(range, [&](Cell& c) { c.style.align = a; });
}

void Sheet::setBold(const Range& range) {
  each(range, [&](Cell& c) { c.style.bold = true; });
}

void Sheet::fitColumns(const Range& range) {
  for (int c = range.firstCol; c <= range.lastCol; ++c) {
    std::size_t longest = 0;
    for (int r = range.firstRow; r <= range.lastRow; ++r) longest = std::max(longest, characters(text(r, c)));
    // Two characters of room are added: a longest text of 7 gives 9.0, and a column without text
    // gets 2.0.
    widths_[c] = static_cast<double>(longest) + 2.0;
  }
}

// The map is ordered by row first, so its last key holds the highest row; cells that only carry a
// border count too.
int Sheet::lastRow() const { return cells_.empty() ? 0 : cells_.rbegin()->first.first; }

std::string saveWorkbook(const Sheet& sheet, const std::string& path) {
  if (sheet.lastRow() > static_cast<int>(LXW_ROW_MAX))
    return "The sheet has more rows than a workbook's sheet holds";
  lxw_workbook* workbook = workbook_new(path.c_str());
  if (!workbook) return "The file " + path + " cannot be made";
  // Every write is checked: a workbook with a cell left out is never called saved.
  lxw_error failed = LXW_NO_ERROR;
  // Keeps the first error only; the loops run on and the result is looked at once, after the last
  // write.
  const auto check = [&failed](lxw_error e) {
    if (e != LXW_NO_ERROR && failed == LXW_NO_ERROR) failed = e;
  };
  lxw_worksheet* worksheet = workbook_add_worksheet(workbook, nullptr);
  if (!worksheet) {
    lxw_workbook_free(workbook);
    return "The workbook's sheet cannot be made";
  }
  std::map<CellStyle, lxw_format*> formats;
  auto formatOf = [&](const CellStyle& s) -> lxw_format* {
    // A style that differs from the default in its name alone needs no format. The name is also
    // left out of the key below, so cells that look alike share one format.
    if (s == CellStyle{.name = s.name}) return nullptr;  // nothing to draw
    CellStyle key = s;
    key.name.clear();
    auto it = formats.find(key);
    if (it == formats.end()) it = formats.emplace(key, makeFormat(workbook, key)).first;
    return it->second;
  };
  auto isMergeCorner = [&](int row, int col) {
    return std::any_of(sheet.merges().begin(), sheet.merges().end(),
                       [&](const Range& m) { return m.firstRow == row && m.firstCol == col; });
  };
  // Merges go before the cells because worksheet_merge_range fills the rest of its block with
  // blanks in the corner's format; written later, it would wipe out the borders those cells carry
  // themselves.
  for (const Range& m : sheet.merges()) {
    const Cell* corner = sheet.find(m.firstRow, m.firstCol);
    check(worksheet_merge_range(worksheet, static_cast<lxw_row_t>(m.firstRow - 1), static_cast<lxw_col_t>(m.firstCol),
                                static_cast<lxw_row_t>(m.lastRow - 1), static_cast<lxw_col_t>(m.lastCol),
                                corner ? corner->text.c_str() : "", corner ? formatOf(corner->style) : nullptr));
  }
  for (const auto& [position, cell] : sheet.cells()) {
    const auto [row, col] = position;
    if (isMergeCorner(row, col)) continue;
    const auto r = static_cast<lxw_row_t>(row - 1);
    const auto c = static_cast<lxw_col_t>(col);
    if (cell.written)
      check(worksheet_write_string(worksheet, r, c, cell.text.c_str(), formatOf(cell.style)));
    else
      check(worksheet_write_blank(worksheet, r, c, formatOf(cell.style)));
  }
  for (const auto& [col, width] : sheet.widths()) {
    const auto c = static_cast<lxw_col_t>(col);
    check(worksheet_set_column(worksheet, c, c, width, nullptr));
  }
  if (failed != LXW_NO_ERROR) {
    lxw_workbook_free(workbook);
    return std::string("A cell of the workbook cannot be written: ") + lxw_strerror(failed);
  }
  // Closing writes the file and frees the workbook even when it fails, so it is not freed again
  // here, unlike on the paths above that return before closing.
  const lxw_error error = workbook_close(workbook);
  if (error != LXW_NO_ERROR) return std::string("The workbook cannot be written: ") + lxw_strerror(error);
  return {};
}

}  // namespace kv::app::reports
