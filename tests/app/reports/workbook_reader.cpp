/*
 * Reads the first worksheet of an xlsx file back into plain cells, so that a test can look at
 * text, styles, merges and column widths. The parts are first pulled out of the zip as strings.
 * The shared strings and cell formats are then parsed into index tables, and the sheet is streamed
 * last because its cells refer to both tables by position.
 */
#include "app/reports/workbook_reader.h"

#include <vector>

#include <QXmlStreamReader>
#include <zip.h>

namespace kv::app::reports::test {

namespace {

// Gives the whole uncompressed entry, or an empty string when it is absent or cannot be read, so
// callers see a missing part and an empty one alike.
std::string entry(zip_t* archive, const char* name) {
  zip_stat_t st;
  if (zip_stat(archive, name, 0, &st) != 0) return {};
  zip_file_t* file = zip_fopen(archive, name, 0);
  if (!file) return {};
  std::string bytes(static_cast<std::size_t>(st.size), '\0');
  const zip_int64_t read = zip_fread(file, bytes.data(), st.size);
  zip_fclose(file);
  if (read < 0) return {};
  // Keeps only the bytes actually delivered, so a short read leaves no trailing zeros.
  bytes.resize(static_cast<std::size_t>(read));
  return bytes;
}

// A side with no style attribute gives an empty view and so Line::none, as does a style not listed
// here.
Line lineOf(QStringView style) {
  if (style == QStringLiteral("thin")) return Line::thin;
  if (style == QStringLiteral("thick")) return Line::thick;
  if (style == QStringLiteral("double")) return Line::double_;
  return Line::none;
}

Align alignOf(QStringView horizontal) {
  if (horizontal == QStringLiteral("left")) return Align::left;
  if (horizontal == QStringLiteral("center")) return Align::center;
  if (horizontal == QStringLiteral("right")) return Align::right;
  return Align::general;
}

// The cell formats of the styles part, in order, each made of its font, border and alignment.
std::vector<CellStyle> cellFormats(const std::string& styles) {
  std::vector<CellStyle> fonts, borders, formats;
  std::vector<std::pair<int, int>> parts;  // font and border of each format
  // The same element names occur elsewhere in the styles part: xf also sits in cellStyleXfs, and
  // font and border in dxfs. Collecting them only inside their own section keeps the positions
  // equal to the indexes that cells and formats use.
  enum { none, inFonts, inBorders, inCellXfs } section = none;
  QXmlStreamReader st(QByteArray::fromStdString(styles));
  while (!st.atEnd()) {
    st.readNext();
    const auto name = st.name();
    const auto attributes = st.attributes();
    if (st.isEndElement()) {
      if (name == QStringLiteral("fonts") || name == QStringLiteral("borders") || name == QStringLiteral("cellXfs"))
        section = none;
      continue;
    }
    if (!st.isStartElement()) continue;
    if (name == QStringLiteral("fonts")) section = inFonts;
    if (name == QStringLiteral("borders")) section = inBorders;
    if (name == QStringLiteral("cellXfs")) section = inCellXfs;
    if (section == inFonts) {
      if (name == QStringLiteral("font")) fonts.emplace_back();
      if (name == QStringLiteral("b")) fonts.back().bold = true;
      if (name == QStringLiteral("i")) fonts.back().italic = true;
      if (name == QStringLiteral("color") && attributes.hasAttribute(QStringLiteral("rgb")))
        fonts.back().fontColor = attributes.value(QStringLiteral("rgb")).right(6).toUInt(nullptr, 16);
    } else if (section == inBorders) {
      const auto style = attributes.value(QStringLiteral("style"));
      if (name == QStringLiteral("border")) borders.emplace_back();
      if (name == QStringLiteral("left")) borders.back().left = lineOf(style);
      if (name == QStringLiteral("right")) borders.back().right = lineOf(style);
      if (name == QStringLiteral("top")) borders.back().top = lineOf(style);
      if (name == QStringLiteral("bottom")) borders.back().bottom = lineOf(style);
    } else if (section == inCellXfs) {
      if (name == QStringLiteral("xf")) {
        formats.emplace_back();
        // A missing id converts to 0, which selects the first font or border.
        parts.emplace_back(attributes.value(QStringLiteral("fontId")).toInt(),
                           attributes.value(QStringLiteral("borderId")).toInt());
      }
      if (name == QStringLiteral("alignment")) {
        formats.back().align = alignOf(attributes.value(QStringLiteral("horizontal")));
        formats.back().indent = attributes.value(QStringLiteral("indent")).toInt();
      }
    }
  }
  // Ids are resolved after the whole part is read, and field by field, so that the alignment and
  // indent already stored in the format survive. An id out of range leaves the defaults.
  for (std::size_t i = 0; i < formats.size(); ++i) {
    const auto [font, border] = parts[i];
    if (font >= 0 && static_cast<std::size_t>(font) < fonts.size()) {
      formats[i].bold = fonts[static_cast<std::size_t>(font)].bold;
      formats[i].italic = fonts[static_cast<std::size_t>(font)].italic;
      formats[i].fontColor = fonts[static_cast<std::size_t>(font)].fontColor;
    }
    if (border >= 0 && static_cast<std::size_t>(border) < borders.size()) {
      const CellStyle& b = borders[static_cast<std::size_t>(border)];
      formats[i].top = b.top;
      formats[i].bottom = b.bottom;
      formats[i].left = b.left;
      formats[i].right = b.right;
    }
  }
  return formats;
}

}  // namespace

ReadWorkbook readWorkbook(const std::string& path) {
  ReadWorkbook book;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive) return book;
  const std::string sheet = entry(archive, "xl/worksheets/sheet1.xml");
  const std::string strings = entry(archive, "xl/sharedStrings.xml");
  const std::string styles = entry(archive, "xl/styles.xml");
  zip_close(archive);
  // Only the sheet is required; without it the result is returned before ok is set.
  if (sheet.empty()) return book;
  book.ok = true;

  std::vector<std::string> shared;
  QXmlStreamReader s(QByteArray::fromStdString(strings));
  while (!s.atEnd()) {
    s.readNext();
    // Each si adds an entry even if it holds no text, since cells refer to strings by position.
    // Rich text splits one string over several t elements, which are joined.
    if (s.isStartElement() && s.name() == QStringLiteral("si")) shared.emplace_back();
    if (s.isStartElement() && s.name() == QStringLiteral("t") && !shared.empty())
      shared.back() += s.readElementText().toStdString();
  }
  const std::vector<CellStyle> formats = cellFormats(styles);

  QXmlStreamReader x(QByteArray::fromStdString(sheet));
  ReadCell* cell = nullptr;
  bool sharedString = false;
  while (!x.atEnd()) {
    x.readNext();
    if (!x.isStartElement()) continue;
    const auto name = x.name();
    const auto attributes = x.attributes();
    if (name == QStringLiteral("c")) {
      // A cell without a value still gets an entry, so its style can be checked. The pointer stays
      // on this cell while its v, is and f children are read.
      cell = &book.cells[attributes.value(QStringLiteral("r")).toString().toStdString()];
      // No s attribute means format 0. A negative number turns into a huge unsigned one and fails
      // the range check.
      const auto format = static_cast<std::size_t>(attributes.value(QStringLiteral("s")).toInt());
      if (format < formats.size()) cell->style = formats[format];
      sharedString = attributes.value(QStringLiteral("t")) == QStringLiteral("s");
    } else if (name == QStringLiteral("v") && cell) {
      const QString v = x.readElementText();
      // With t="s" the value is an index, so 3 means the fourth shared string; an index beyond the
      // table throws. Otherwise the stored text is kept raw, with no number format applied.
      cell->text = sharedString ? shared.at(static_cast<std::size_t>(v.toInt())) : v.toStdString();
      cell->hasValue = true;
    } else if (name == QStringLiteral("is") && cell) {
      // A string written in the cell itself (as a workbook written row by row has them).
      std::string text;
      while (!(x.isEndElement() && x.name() == QStringLiteral("is")) && !x.atEnd()) {
        x.readNext();
        if (x.isStartElement() && x.name() == QStringLiteral("t")) text += x.readElementText().toStdString();
      }
      cell->text = text;
      cell->hasValue = true;
    } else if (name == QStringLiteral("f") && cell) {
      cell->formula = true;
    } else if (name == QStringLiteral("mergeCell")) {
      book.merges.insert(attributes.value(QStringLiteral("ref")).toString().toStdString());
    } else if (name == QStringLiteral("col")) {
      const int first = attributes.value(QStringLiteral("min")).toInt();
      const int last = attributes.value(QStringLiteral("max")).toInt();
      // One col element can span several columns, counted from 1, while the set counts from 0: min
      // 2 and max 4 insert 1, 2 and 3.
      for (int c = first; c <= last; ++c) book.sizedColumns.insert(c - 1);
    }
  }
  return book;
}

}  // namespace kv::app::reports::test
