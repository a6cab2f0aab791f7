#include "app/reports/workbook_reader.h"

#include <vector>

#include <QXmlStreamReader>
#include <zip.h>

namespace kv::app::reports::test {

namespace {

std::string entry(zip_t* archive, const char* name) {
  zip_stat_t st;
  if (zip_stat(archive, name, 0, &st) != 0) return {};
  zip_file_t* file = zip_fopen(archive, name, 0);
  if (!file) return {};
  std::string bytes(static_cast<std::size_t>(st.size), '\0');
  const zip_int64_t read = zip_fread(file, bytes.data(), st.size);
  zip_fclose(file);
  if (read < 0) return {};
  bytes.resize(static_cast<std::size_t>(read));
  return bytes;
}

struct Font {
  bool bold = false;
  bool italic = false;
};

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
  if (sheet.empty()) return book;
  book.ok = true;

  std::vector<std::string> shared;
  QXmlStreamReader s(QByteArray::fromStdString(strings));
  while (!s.atEnd()) {
    s.readNext();
    if (s.isStartElement() && s.name() == QStringLiteral("si")) shared.emplace_back();
    if (s.isStartElement() && s.name() == QStringLiteral("t") && !shared.empty())
      shared.back() += s.readElementText().toStdString();
  }

  std::vector<Font> fonts;
  std::vector<int> xfFont;
  QXmlStreamReader st(QByteArray::fromStdString(styles));
  bool inFonts = false, inCellXfs = false;
  while (!st.atEnd()) {
    st.readNext();
    const auto name = st.name();
    if (st.isStartElement()) {
      if (name == QStringLiteral("fonts")) inFonts = true;
      if (name == QStringLiteral("cellXfs")) inCellXfs = true;
      if (inFonts && name == QStringLiteral("font")) fonts.emplace_back();
      if (inFonts && name == QStringLiteral("b")) fonts.back().bold = true;
      if (inFonts && name == QStringLiteral("i")) fonts.back().italic = true;
      if (inCellXfs && name == QStringLiteral("xf")) xfFont.push_back(st.attributes().value("fontId").toInt());
    } else if (st.isEndElement()) {
      if (name == QStringLiteral("fonts")) inFonts = false;
      if (name == QStringLiteral("cellXfs")) inCellXfs = false;
    }
  }

  QXmlStreamReader x(QByteArray::fromStdString(sheet));
  std::string ref;
  int styleIndex = 0;
  bool sharedString = false;
  while (!x.atEnd()) {
    x.readNext();
    if (!x.isStartElement()) continue;
    const auto name = x.name();
    if (name == QStringLiteral("c")) {
      ref = x.attributes().value("r").toString().toStdString();
      styleIndex = x.attributes().value("s").toInt();
      sharedString = x.attributes().value("t") == QStringLiteral("s");
    } else if (name == QStringLiteral("v")) {
      const QString v = x.readElementText();
      ReadCell cell;
      cell.text = sharedString ? shared.at(static_cast<std::size_t>(v.toInt())) : v.toStdString();
      if (styleIndex >= 0 && static_cast<std::size_t>(styleIndex) < xfFont.size()) {
        const auto font = static_cast<std::size_t>(xfFont[static_cast<std::size_t>(styleIndex)]);
        if (font < fonts.size()) {
          cell.bold = fonts[font].bold;
          cell.italic = fonts[font].italic;
        }
      }
      book.cells[ref] = cell;
    } else if (name == QStringLiteral("mergeCell")) {
      book.merges.insert(x.attributes().value("ref").toString().toStdString());
    } else if (name == QStringLiteral("col")) {
      const int first = x.attributes().value("min").toInt();
      const int last = x.attributes().value("max").toInt();
      for (int c = first; c <= last; ++c) book.sizedColumns.insert(c - 1);
    }
  }
  return book;
}

}  // namespace kv::app::reports::test
