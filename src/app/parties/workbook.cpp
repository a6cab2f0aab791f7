#include "parties/workbook.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include <QFile>
#include <QIODevice>
#include <QTemporaryFile>
#include <QXmlStreamReader>

#include <freexl.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>
#include <xlsxwriter.h>
#include <zip.h>

#include "platform/log.h"

namespace kv::app {

namespace {

using Limits = WorkbookLimits;

[[noreturn]] void tooLarge() { throw WorkbookError(kWorkbookTooLarge); }
[[noreturn]] void unreadable() { throw WorkbookError(kWorkbookUnreadable); }

// The cells read so far: rows by number (from 0), each with the seven cells A to G; only rows with
// a cell of their own are held.
class SparseSheet {
 public:
  void put(int row, int column, SheetCell cell) {
    if (cell.isEmpty()) return;
    chars_ += cell.text.size();
    if (chars_ > Limits::textChars) tooLarge();
    SheetRow& cells = rows_[row];
    if (cells.empty()) cells.resize(Limits::columns);
    cells[static_cast<size_t>(column)] = std::move(cell);
  }
  void addChars(qint64 n) {
    chars_ += n;
    if (chars_ > Limits::textChars) tooLarge();
  }

  std::map<int, SheetRow>& rows() { return rows_; }

  // Row 1 to the last row with data; rows with data as wide as the widest of them.
  std::vector<SheetRow> take() {
    std::vector<SheetRow> out;
    int width = 0;
    for (auto& [r, cells] : rows_) {
      while (!cells.empty() && cells.back().isEmpty()) cells.pop_back();
      width = std::max(width, static_cast<int>(cells.size()));
    }
    int height = 0;
    for (const auto& [r, cells] : rows_)
      if (!cells.empty()) height = r + 1;
    out.resize(static_cast<size_t>(height));
    for (auto& [r, cells] : rows_) {
      if (cells.empty() || r >= height) continue;
      cells.resize(static_cast<size_t>(width));
      out[static_cast<size_t>(r)] = std::move(cells);
    }
    rows_.clear();
    return out;
  }

 private:
  std::map<int, SheetRow> rows_;
  qint64 chars_ = 0;
};

// ---------------------------------------------------------------- Office Open XML

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};

// One part of the package, inflated as it is read, refused beyond its limit.
class PartDevice : public QIODevice {
 public:
  PartDevice(zip_file_t* file, qint64 limit, qint64 declared, const ReadProgress* progress)
      : file_(file), limit_(limit), declared_(declared), progress_(progress) {
    open(QIODevice::ReadOnly);
  }
  ~PartDevice() override { zip_fclose(file_); }
  bool isSequential() const override { return true; }
  bool overLimit() const { return overLimit_; }
  bool failed() const { return failed_; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    if (overLimit_ || failed_) return -1;
    const zip_int64_t n = zip_fread(file_, data, static_cast<zip_uint64_t>(maxSize));
    if (n < 0) {
      failed_ = true;
      return -1;
    }
    total_ += n;
    if (total_ > limit_) {
      overLimit_ = true;
      return -1;
    }
    if (progress_ && *progress_ && declared_ > 0) {
      const int percent = static_cast<int>(std::min<qint64>(99, total_ * 100 / declared_));
      if (percent != lastPercent_) (*progress_)(lastPercent_ = percent);
    }
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  zip_file_t* file_;
  qint64 limit_;
  qint64 declared_;
  const ReadProgress* progress_;
  qint64 total_ = 0;
  int lastPercent_ = -1;
  bool overLimit_ = false;
  bool failed_ = false;
};

class Package {
 public:
  explicit Package(const QByteArray& bytes) : bytes_(bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source =
        zip_source_buffer_create(bytes_.constData(), static_cast<zip_uint64_t>(bytes_.size()), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!archive) {
      if (source) zip_source_free(source);
      zip_error_fini(&error);
      unreadable();
    }
    zip_error_fini(&error);
    zip_.reset(archive);
  }

  bool has(const QString& name) const { return zip_name_locate(zip_.get(), name.toUtf8().constData(), 0) >= 0; }

  std::unique_ptr<PartDevice> open(const QString& name, qint64 limit, const ReadProgress* progress = nullptr) const {
    const QByteArray utf8 = name.toUtf8();
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(zip_.get(), utf8.constData(), 0, &stat) != 0) unreadable();
    const qint64 declared = (stat.valid & ZIP_STAT_SIZE) ? static_cast<qint64>(stat.size) : 0;
    if (declared > limit) tooLarge();
    zip_file_t* file = zip_fopen(zip_.get(), utf8.constData(), 0);
    if (!file) unreadable();
    return std::make_unique<PartDevice>(file, limit, declared, progress);
  }

 private:
  QByteArray bytes_;  // zip_source_buffer_create does not copy
  std::unique_ptr<zip_t, ZipCloser> zip_;
};

// A reader over a part that refuses document type declarations (the parts of a workbook have
// none, and entities are how a small file grows into a large text).
class PartReader {
 public:
  PartReader(const Package& package, const QString& name, qint64 limit, const ReadProgress* progress = nullptr)
      : device_(package.open(name, limit, progress)), xml_(device_.get()) {}

  QXmlStreamReader& xml() { return xml_; }

  // The next token; a declaration or a broken document ends the reading with its message.
  QXmlStreamReader::TokenType next() {
    const auto token = xml_.readNext();
    if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) unreadable();
    if (token == QXmlStreamReader::Invalid) fail();
    return token;
  }
  bool atEnd() {
    if (xml_.hasError()) fail();
    return xml_.atEnd();
  }
  void finish() {
    if (xml_.hasError()) fail();
  }
  // Skips the current element and everything in it.
  void skip() {
    int depth = 1;
    while (depth > 0 && !atEnd()) {
      const auto token = next();
      if (token == QXmlStreamReader::StartElement) ++depth;
      else if (token == QXmlStreamReader::EndElement) --depth;
    }
  }
  // The text of the current element (its character data and that of its children).
  QString elementText(SparseSheet* counter) {
    QString text;
    int depth = 1;
    while (depth > 0 && !atEnd()) {
      const auto token = next();
      if (token == QXmlStreamReader::StartElement) ++depth;
      else if (token == QXmlStreamReader::EndElement) --depth;
      else if (token == QXmlStreamReader::Characters) {
        text += xml_.text();
        if (counter) counter->addChars(xml_.text().size());
      }
    }
    return text;
  }

 private:
  [[noreturn]] void fail() {
    if (device_->overLimit()) tooLarge();
    unreadable();
  }
  std::unique_ptr<PartDevice> device_;
  QXmlStreamReader xml_;
};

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
    unreadable();
  }
  QString id;
  {
    PartReader reader(package, QStringLiteral("xl/workbook.xml"), Limits::otherPartBytes);
    while (!reader.atEnd() && id.isEmpty()) {
      if (reader.next() == QXmlStreamReader::StartElement && reader.xml().name() == QLatin1String("sheet"))
        id = relationshipId(reader.xml().attributes());
    }
  }
  const QString rels = QStringLiteral("xl/_rels/workbook.xml.rels");
  if (id.isEmpty() || !package.has(rels)) {
    if (package.has(fallback)) return fallback;
    unreadable();
  }
  PartReader reader(package, rels, Limits::otherPartBytes);
  while (!reader.atEnd()) {
    if (reader.next() == QXmlStreamReader::StartElement && reader.xml().name() == QLatin1String("Relationship") &&
        reader.xml().attributes().value(QLatin1String("Id")) == id) {
      QString target = reader.xml().attributes().value(QLatin1String("Target")).toString();
      if (target.startsWith(QLatin1Char('/'))) target = target.mid(1);
      else {
        while (target.startsWith(QLatin1String("./"))) target = target.mid(2);
        target = QStringLiteral("xl/") + target;
      }
      if (!package.has(target)) unreadable();
      return target;
    }
  }
  reader.finish();
  unreadable();
}

// The text of an <si> or <is> element: its <t> texts and those of its runs, phonetic ones left out.
QString stringItem(PartReader& reader, SparseSheet* counter) {
  QString text;
  int depth = 1;
  while (depth > 0 && !reader.atEnd()) {
    const auto token = reader.next();
    if (token == QXmlStreamReader::StartElement) {
      const auto name = reader.xml().name();
      if (name == QLatin1String("rPh")) {
        reader.skip();
      } else if (name == QLatin1String("t")) {
        text += reader.elementText(counter);
      } else {
        ++depth;
      }
    } else if (token == QXmlStreamReader::EndElement) {
      --depth;
    }
  }
  return text;
}

// "B12" gives column 1 and row 11; -1 for a part that is missing.
std::pair<int, int> cellReference(QStringView reference) {
  int column = 0;
  int letters = 0;
  qsizetype i = 0;
  for (; i < reference.size(); ++i) {
    const QChar c = reference[i];
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) column = column * 26 + (c.unicode() - 'A' + 1);
    else if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) column = column * 26 + (c.unicode() - 'a' + 1);
    else break;
    if (++letters > 3) return {1 << 20, -1};  // beyond any sheet
  }
  bool ok = false;
  const qint64 row = reference.mid(i).toLongLong(&ok);
  return {letters ? column - 1 : -1, ok && row >= 1 ? static_cast<int>(std::min<qint64>(row, 1 << 30)) - 1 : -1};
}

struct PendingString {
  int row;
  int column;
  qint64 index;
};

void readXlsxSheet(const Package& package, const QString& path, SparseSheet& sheet,
                   std::vector<PendingString>& pending, const ReadProgress& progress) {
  PartReader reader(package, path, Limits::sheetBytes, &progress);
  QXmlStreamReader& xml = reader.xml();
  int row = -1;
  int column = -1;
  while (!reader.atEnd()) {
    if (reader.next() != QXmlStreamReader::StartElement) continue;
    const auto name = xml.name();
    if (name == QLatin1String("row")) {
      bool ok = false;
      const qint64 r = xml.attributes().value(QLatin1String("r")).toLongLong(&ok);
      row = ok && r >= 1 ? static_cast<int>(std::min<qint64>(r, 1 << 30)) - 1 : row + 1;
      column = -1;
    } else if (name == QLatin1String("c")) {
      const QXmlStreamAttributes attributes = xml.attributes();
      const auto [c, r] = cellReference(attributes.value(QLatin1String("r")));
      column = c >= 0 ? c : column + 1;
      if (r >= 0) row = r;
      if (row < 0) row = 0;
      if (row >= Limits::rows) tooLarge();
      if (column >= Limits::columns) {
        reader.skip();
        continue;
      }
      const QString type = attributes.value(QLatin1String("t")).toString();
      QString value;
      bool hasValue = false;
      QString inlineText;
      bool hasInline = false;
      int depth = 1;
      while (depth > 0 && !reader.atEnd()) {
        const auto token = reader.next();
        if (token == QXmlStreamReader::EndElement) {
          --depth;
        } else if (token == QXmlStreamReader::StartElement) {
          if (xml.name() == QLatin1String("v")) {
            value = reader.elementText(&sheet);
            hasValue = true;
          } else if (xml.name() == QLatin1String("is")) {
            inlineText = stringItem(reader, &sheet);
            hasInline = true;
          } else {
            reader.skip();  // a formula: its value is read from <v>
          }
        }
      }
      SheetCell cell;
      if (type == QLatin1String("s")) {
        bool ok = false;
        const qlonglong index = value.trimmed().toLongLong(&ok);
        if (hasValue && ok && index >= 0) pending.push_back({row, column, index});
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
      sheet.put(row, column, std::move(cell));
    }
  }
}

// Fills the cells that name shared strings; only the strings they name are kept.
void resolveSharedStrings(const Package& package, SparseSheet& sheet, std::vector<PendingString>& pending) {
  if (pending.empty()) return;
  const QString name = QStringLiteral("xl/sharedStrings.xml");
  if (!package.has(name)) unreadable();
  std::vector<qint64> wanted;
  wanted.reserve(pending.size());
  for (const auto& p : pending) wanted.push_back(p.index);
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  std::vector<QString> texts(wanted.size());
  std::vector<bool> found(wanted.size(), false);

  PartReader reader(package, name, Limits::stringsBytes);
  qint64 index = 0;
  size_t next = 0;
  while (!reader.atEnd() && next < wanted.size()) {
    if (reader.next() != QXmlStreamReader::StartElement || reader.xml().name() != QLatin1String("si")) continue;
    if (wanted[next] == index) {
      texts[next] = stringItem(reader, nullptr);
      found[next] = true;
      ++next;
    } else {
      reader.skip();
    }
    ++index;
  }
  for (const auto& p : pending) {
    const auto at = std::lower_bound(wanted.begin(), wanted.end(), p.index) - wanted.begin();
    if (!found[static_cast<size_t>(at)]) unreadable();  // a string the table does not hold
    sheet.put(p.row, p.column, SheetCell::ofText(texts[static_cast<size_t>(at)]));
  }
  pending.clear();
}

std::vector<SheetRow> readXlsx(const QByteArray& bytes, const ReadProgress& progress) {
  const Package package(bytes);
  const QString sheetPath = firstSheetPath(package);
  SparseSheet sheet;
  std::vector<PendingString> pending;
  readXlsxSheet(package, sheetPath, sheet, pending, progress);
  resolveSharedStrings(package, sheet, pending);
  return sheet.take();
}

// ---------------------------------------------------------------- Excel 97–2003

struct GObjectUnref {
  void operator()(void* o) const {
    if (o) g_object_unref(o);
  }
};

// The library behind .xls files gives every sheet the cells its size record declares, whatever
// the file holds; so the declared sizes and the number of strings are checked first, on the
// workbook stream itself.
void checkDeclaredSizes(const QByteArray& bytes) {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
  std::unique_ptr<GsfInput, GObjectUnref> input(gsf_input_memory_new(
      reinterpret_cast<const guint8*>(bytes.constData()), static_cast<gsf_off_t>(bytes.size()), FALSE));
  if (!input) unreadable();
  GError* error = nullptr;
  std::unique_ptr<GsfInfile, GObjectUnref> storage(gsf_infile_msole_new(input.get(), &error));
  if (error) g_error_free(error);
  if (!storage) unreadable();
  std::unique_ptr<GsfInput, GObjectUnref> stream(gsf_infile_child_by_name(storage.get(), "Workbook"));
  if (!stream) stream.reset(gsf_infile_child_by_name(storage.get(), "Book"));
  if (!stream) unreadable();
  const gsf_off_t size = gsf_input_size(stream.get());
  if (size < 0 || size > Limits::fileBytes) tooLarge();
  QByteArray records(static_cast<qsizetype>(size), Qt::Uninitialized);
  if (size > 0 && !gsf_input_read(stream.get(), static_cast<size_t>(size), reinterpret_cast<guint8*>(records.data())))
    unreadable();
  auto u16 = [&](qsizetype at) {
    return static_cast<quint32>(static_cast<quint8>(records[at])) |
           static_cast<quint32>(static_cast<quint8>(records[at + 1])) << 8;
  };
  auto u32 = [&](qsizetype at) { return u16(at) | u16(at + 2) << 16; };
  qint64 cells = 0;
  for (qsizetype at = 0; at + 4 <= records.size();) {
    const quint32 type = u16(at);
    const qsizetype length = u16(at + 2);
    const qsizetype body = at + 4;
    if (body + length > records.size()) break;
    if (type == 0x0200 && length >= 14) {  // the size of a sheet (BIFF8)
      cells += static_cast<qint64>(u32(body + 4)) * u16(body + 10);
    } else if (type == 0x0200 && length >= 10) {  // the same in the older layout
      cells += static_cast<qint64>(u16(body + 2)) * u16(body + 6);
    } else if (type == 0x00FC && length >= 8) {  // the shared string table
      if (u32(body + 4) > Limits::xlsStrings) tooLarge();
    } else if (type == 0x002F) {  // a protected workbook
      unreadable();
    }
    if (cells > Limits::xlsCells) tooLarge();
    at = body + length;
  }
}

struct XlsCloser {
  void operator()(const void* handle) const { freexl_close(handle); }
};

std::vector<SheetRow> readXls(const QString& path, const QByteArray& bytes, const ReadProgress& progress) {
  checkDeclaredSizes(bytes);
  const void* raw = nullptr;
  const int opened = freexl_open(path.toUtf8().constData(), &raw);
  std::unique_ptr<const void, XlsCloser> handle(raw);
  if (opened != FREEXL_OK || !raw) unreadable();
  unsigned int sheets = 0;
  if (freexl_get_info(raw, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0) unreadable();
  if (freexl_select_active_worksheet(raw, 0) != FREEXL_OK) unreadable();
  unsigned int rows = 0;
  unsigned short columns = 0;
  if (freexl_worksheet_dimensions(raw, &rows, &columns) != FREEXL_OK) unreadable();
  if (rows > static_cast<unsigned int>(Limits::rows)) tooLarge();
  const unsigned int read = rows;
  const unsigned short width = std::min<unsigned short>(columns, Limits::columns);
  SparseSheet sheet;
  int lastPercent = -1;
  for (unsigned int r = 0; r < read; ++r) {
    for (unsigned short c = 0; c < width; ++c) {
      FreeXL_CellValue value;
      if (freexl_get_cell_value(raw, r, c, &value) != FREEXL_OK) unreadable();
      SheetCell cell;
      switch (value.type) {
        case FREEXL_CELL_INT:
          cell = SheetCell::ofNumber(value.value.int_value);
          break;
        case FREEXL_CELL_DOUBLE:
          cell = SheetCell::ofNumber(value.value.double_value);
          break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
          if (value.value.text_value) cell = SheetCell::ofText(QString::fromUtf8(value.value.text_value));
          break;
        default:
          break;
      }
      sheet.put(static_cast<int>(r), c, std::move(cell));
    }
    if (progress && rows > 0) {
      const int percent = static_cast<int>(std::min<qint64>(99, qint64(r) * 100 / rows));
      if (percent != lastPercent) progress(lastPercent = percent);
    }
  }
  return sheet.take();
}

}  // namespace

WorkbookFormat workbookFormatOf(const QByteArray& head) {
  if (head.startsWith(QByteArray("PK\x03\x04", 4))) return WorkbookFormat::xlsx;
  if (head.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))) return WorkbookFormat::xls;
  return WorkbookFormat::unknown;
}

std::vector<SheetRow> readFirstSheet(const QByteArray& bytes, const ReadProgress& progress) {
  if (bytes.size() > Limits::fileBytes) tooLarge();
  switch (workbookFormatOf(bytes)) {
    case WorkbookFormat::xlsx:
      return readXlsx(bytes, progress);
    case WorkbookFormat::xls: {
      // The .xls library reads files only.
      QTemporaryFile file;
      if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) throw WorkbookError(kWorkbookNotOpened);
      return readXls(file.fileName(), bytes, progress);
    }
    case WorkbookFormat::unknown:
      break;
  }
  unreadable();
}

std::vector<SheetRow> readFirstSheetFile(const QString& path, const ReadProgress& progress) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw WorkbookError(kWorkbookNotOpened);
  if (file.size() > Limits::fileBytes) tooLarge();
  const QByteArray bytes = file.read(Limits::fileBytes + 1);
  if (bytes.size() > Limits::fileBytes) tooLarge();
  if (workbookFormatOf(bytes) == WorkbookFormat::xls) return readXls(path, bytes, progress);
  return readFirstSheet(bytes, progress);
}

void writeWorkbook(const QString& path, const WorkbookSheetOut& sheet) {
  const QByteArray file = path.toUtf8();
  lxw_workbook* workbook = workbook_new(file.constData());
  if (!workbook) throw WorkbookError("The workbook could not be made");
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
  if (error != LXW_NO_ERROR) {
    platform::debugLog(std::string("workbook not written: ") + lxw_strerror(error));
    throw WorkbookError("The workbook could not be written");
  }
}

}  // namespace kv::app
