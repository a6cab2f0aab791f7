#include "parties/workbook.h"

#include <map>
#include <memory>

#include <QFile>
#include <QXmlStreamReader>

#include <xlsxwriter.h>
#include <zip.h>

namespace kv::app {

namespace {

constexpr zip_uint64_t kMaxPartBytes = 256ull * 1024 * 1024;
constexpr qint64 kMaxCells = 20'000'000;
constexpr int kMaxColumns = 16384;
constexpr int kMaxRows = 1'048'576;

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};

class Package {
 public:
  explicit Package(const QByteArray& bytes) : bytes_(bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes_.constData(), static_cast<zip_uint64_t>(bytes_.size()), 0, &error);
    if (!source) throw WorkbookError("The file could not be read as a workbook");
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
      zip_source_free(source);
      zip_error_fini(&error);
      throw WorkbookError("The file is not an Excel workbook (xlsx)");
    }
    zip_error_fini(&error);
    zip_.reset(archive);
  }

  bool has(const QString& name) const { return zip_name_locate(zip_.get(), name.toUtf8().constData(), 0) >= 0; }

  QByteArray part(const QString& name) const {
    const QByteArray utf8 = name.toUtf8();
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(zip_.get(), utf8.constData(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
      throw WorkbookError("The workbook has no part " + name.toStdString());
    if (stat.size > kMaxPartBytes) throw WorkbookError("The workbook is too large");
    zip_file_t* file = zip_fopen(zip_.get(), utf8.constData(), 0);
    if (!file) throw WorkbookError("The workbook's part " + name.toStdString() + " cannot be read");
    QByteArray out(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
    const zip_int64_t read = zip_fread(file, out.data(), stat.size);
    zip_fclose(file);
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size)
      throw WorkbookError("The workbook's part " + name.toStdString() + " is damaged");
    return out;
  }

 private:
  QByteArray bytes_;  // zip_source_buffer_create does not copy
  std::unique_ptr<zip_t, ZipCloser> zip_;
};

void check(const QXmlStreamReader& xml, const QString& part) {
  if (xml.hasError())
    throw WorkbookError("The workbook's part " + part.toStdString() + " is not well-formed: " + xml.errorString().toStdString());
}

QString relationshipId(const QXmlStreamAttributes& attributes) {
  for (const auto& a : attributes)
    if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty()) return a.value().toString();
  return {};
}

// The path of the first sheet inside the package.
QString firstSheetPath(const Package& package) {
  const QString fallback = QStringLiteral("xl/worksheets/sheet1.xml");
  if (!package.has(QStringLiteral("xl/workbook.xml"))) {
    if (package.has(fallback)) return fallback;
    throw WorkbookError("The file is not an Excel workbook (xlsx)");
  }
  QString id;
  {
    QXmlStreamReader xml(package.part(QStringLiteral("xl/workbook.xml")));
    while (!xml.atEnd() && id.isEmpty()) {
      if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("sheet"))
        id = relationshipId(xml.attributes());
    }
    check(xml, QStringLiteral("xl/workbook.xml"));
  }
  const QString rels = QStringLiteral("xl/_rels/workbook.xml.rels");
  if (id.isEmpty() || !package.has(rels)) {
    if (package.has(fallback)) return fallback;
    throw WorkbookError("The workbook has no sheet");
  }
  QXmlStreamReader xml(package.part(rels));
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("Relationship") &&
        xml.attributes().value(QLatin1String("Id")) == id) {
      QString target = xml.attributes().value(QLatin1String("Target")).toString();
      if (target.startsWith(QLatin1Char('/'))) return target.mid(1);
      while (target.startsWith(QLatin1String("./"))) target = target.mid(2);
      return QStringLiteral("xl/") + target;
    }
  }
  check(xml, rels);
  throw WorkbookError("The workbook's first sheet cannot be found");
}

// The text of an <si> or <is> element: its <t> texts and those of its runs, phonetic ones left out.
QString stringItem(QXmlStreamReader& xml) {
  QString text;
  const QString end = xml.name().toString();
  int phonetic = 0;
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      if (xml.name() == QLatin1String("rPh")) ++phonetic;
      else if (xml.name() == QLatin1String("t") && phonetic == 0) text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
    } else if (token == QXmlStreamReader::EndElement) {
      if (xml.name() == QLatin1String("rPh")) --phonetic;
      else if (xml.name() == end) break;
    }
  }
  return text;
}

std::vector<QString> sharedStrings(const Package& package) {
  std::vector<QString> strings;
  const QString name = QStringLiteral("xl/sharedStrings.xml");
  if (!package.has(name)) return strings;
  QXmlStreamReader xml(package.part(name));
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("si"))
      strings.push_back(stringItem(xml));
  }
  check(xml, name);
  return strings;
}

// "B12" gives column 1 (row part ignored); -1 when there are no letters.
int columnOf(QStringView reference) {
  int column = 0;
  int letters = 0;
  for (QChar c : reference) {
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) column = column * 26 + (c.unicode() - 'A' + 1);
    else if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) column = column * 26 + (c.unicode() - 'a' + 1);
    else break;
    if (++letters > 3) return kMaxColumns;  // beyond any sheet
  }
  return letters ? column - 1 : -1;
}

}  // namespace

std::vector<SheetRow> readFirstSheet(const QByteArray& bytes) {
  const Package package(bytes);
  const QString sheetPath = firstSheetPath(package);
  const std::vector<QString> strings = sharedStrings(package);

  std::map<int, std::map<int, SheetCell>> cells;  // row, column
  QXmlStreamReader xml(package.part(sheetPath));
  int row = -1;
  int column = -1;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1String("row")) {
      bool ok = false;
      const int r = xml.attributes().value(QLatin1String("r")).toInt(&ok);
      row = ok && r >= 1 ? r - 1 : row + 1;
      if (row >= kMaxRows) throw WorkbookError("The sheet has too many rows");
      column = -1;
    } else if (xml.name() == QLatin1String("c")) {
      const QXmlStreamAttributes attributes = xml.attributes();
      const int c = columnOf(attributes.value(QLatin1String("r")));
      column = c >= 0 ? c : column + 1;
      if (column >= kMaxColumns) throw WorkbookError("The sheet has too many columns");
      const QString type = attributes.value(QLatin1String("t")).toString();
      QString value;
      bool hasValue = false;
      QString inlineText;
      bool hasInline = false;
      while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("c")) break;
        if (token != QXmlStreamReader::StartElement) continue;
        if (xml.name() == QLatin1String("v")) {
          value = xml.readElementText();
          hasValue = true;
        } else if (xml.name() == QLatin1String("is")) {
          inlineText = stringItem(xml);
          hasInline = true;
        }
      }
      SheetCell cell;
      if (type == QLatin1String("s")) {
        bool ok = false;
        const qlonglong index = value.trimmed().toLongLong(&ok);
        if (hasValue && ok && index >= 0 && index < static_cast<qlonglong>(strings.size()))
          cell = SheetCell::ofText(strings[static_cast<size_t>(index)]);
      } else if (type == QLatin1String("inlineStr")) {
        if (hasInline) cell = SheetCell::ofText(inlineText);
      } else if (type == QLatin1String("str") || type == QLatin1String("d")) {
        if (hasValue) cell = SheetCell::ofText(value);
      } else if (type == QLatin1String("b")) {
        if (hasValue) cell = {SheetCell::Kind::boolean, value.trimmed() == QLatin1String("1") ? "TRUE" : "FALSE", 0};
      } else if (type == QLatin1String("e")) {
        if (hasValue) cell = {SheetCell::Kind::error, value, 0};
      } else if (hasValue) {
        bool ok = false;
        const double number = value.trimmed().toDouble(&ok);
        cell = ok ? SheetCell::ofNumber(number) : SheetCell::ofText(value);
      }
      if (row < 0) row = 0;
      if (!cell.isEmpty()) cells[row][column] = cell;
    }
  }
  check(xml, sheetPath);

  std::vector<SheetRow> rows;
  if (cells.empty()) return rows;
  int width = 0;
  for (const auto& [r, columns] : cells) width = std::max(width, columns.rbegin()->first + 1);
  const int height = cells.rbegin()->first + 1;
  if (static_cast<qint64>(width) * height > kMaxCells) throw WorkbookError("The sheet is too large");
  rows.assign(static_cast<size_t>(height), SheetRow(static_cast<size_t>(width)));
  for (auto& [r, columns] : cells)
    for (auto& [c, cell] : columns) rows[static_cast<size_t>(r)][static_cast<size_t>(c)] = std::move(cell);
  return rows;
}

std::vector<SheetRow> readFirstSheetFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw WorkbookError("The file could not be opened");
  return readFirstSheet(file.readAll());
}

void writeWorkbook(const QString& path, const WorkbookSheetOut& sheet) {
  const QByteArray file = path.toUtf8();
  lxw_workbook* workbook = workbook_new(file.constData());
  if (!workbook) throw WorkbookError("The workbook " + path.toStdString() + " could not be made");
  lxw_worksheet* worksheet = workbook_add_worksheet(workbook, nullptr);
  lxw_format* red = workbook_add_format(workbook);
  format_set_font_color(red, 0xFF0000);
  for (size_t r = 0; r < sheet.size() && worksheet; ++r)
    for (size_t c = 0; c < sheet[r].size(); ++c) {
      const WorkbookCellOut& cell = sheet[r][c];
      const QByteArray text = cell.text.toUtf8();
      worksheet_write_string(worksheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), text.constData(),
                             cell.red ? red : nullptr);
    }
  const lxw_error error = workbook_close(workbook);
  if (error != LXW_NO_ERROR)
    throw WorkbookError("The workbook " + path.toStdString() + " could not be written: " + lxw_strerror(error));
}

}  // namespace kv::app
