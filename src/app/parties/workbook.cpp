#include "parties/workbook.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTime>
#include <QXmlStreamReader>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>
#include <xlsxwriter.h>
#include <zip.h>
#include <zlib.h>

#include "platform/files.h"
#include "platform/log.h"

namespace kv::app {

namespace {

using Limits = WorkbookLimits;

[[noreturn]] void tooLarge() { throw WorkbookError(kWorkbookTooLarge); }
[[noreturn]] void tooManyRows() { throw WorkbookError(kWorkbookTooManyRows); }
[[noreturn]] void unreadable() { throw WorkbookError(kWorkbookUnreadable); }
// A fault in a cell of the sheet's row `row` (from 0).
[[noreturn]] void unreadableInRow(qint64 row) {
  WorkbookError e(kWorkbookUnreadable);
  e.row = static_cast<int>(std::clamp<qint64>(row + 1, 1, 1 << 30));
  e.inRow = true;
  throw e;
}
// A fault of the file as a whole, found at no place of the sheet (a part that fails its checksum).
[[noreturn]] void unreadableWhole() {
  WorkbookError e(kWorkbookUnreadable);
  e.nowhere = true;
  throw e;
}

// The cells of the sheet in the order they are read, handed on a row at a time: the receiver sees
// each row with data once, with its cells A to G. Rows come in the order of the sheet, as both
// formats require, and each cell once: a row that goes back, or a cell given twice, is a damaged
// file.
class RowAssembler {
 public:
  explicit RowAssembler(const RowReceiver& receive) : receive_(receive) {}

  void put(int row, int column, SheetCell cell) {
    if (row != row_) {
      if (row < row_) unreadable();
      flush();
      row_ = row;
    }
    started_ = true;
    if (column < 0 || column >= Limits::columns || cell.isEmpty()) return;
    if (cells_.empty()) cells_.resize(Limits::columns);
    SheetCell& slot = cells_[static_cast<size_t>(column)];
    if (!slot.isEmpty()) unreadable();
    slot = std::move(cell);
  }

  void finish() { flush(); }
  // The row (from 1) the reading has come to: the one being gathered, else the last handed on.
  int reached() const { return started_ ? row_ + 1 : 0; }
  // Runs the reading of the sheet's cells; a fault says how far it had come.
  template <typename Read>
  void reading(Read&& read) {
    try {
      read();
      finish();
    } catch (WorkbookError& e) {
      if (!e.row && !e.nowhere) e.row = reached();
      throw;
    }
  }

 private:
  void flush() {
    if (cells_.empty()) return;
    while (!cells_.empty() && cells_.back().isEmpty()) cells_.pop_back();
    SheetRow row;
    row.swap(cells_);
    if (row.empty()) return;
    // Only the rows with data count: a run of empty rows costs nothing, wherever the last row is.
    if (++handed_ > Limits::rows) tooManyRows();
    receive_(row_, row);
  }

  const RowReceiver& receive_;
  int row_ = 0;
  bool started_ = false;
  int handed_ = 0;  // rows with data handed on
  SheetRow cells_;
};

// ---------------------------------------------------------------- dates

// Whether a number format shows its number as a date or time, and as a time of day alone.
struct DateFormat {
  bool date = false;
  bool timeOnly = false;
};

// The built-in formats of both formats that show dates and times (14 to 22, 45 to 47, and the
// East Asian ones 27 to 36 and 50 to 58).
DateFormat builtInFormat(int id) {
  if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47)) return {true, true};
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58)) return {true, false};
  return {};
}

// A format code shows a date when, outside quoted text, escaped characters, colours and locale
// tags, it names a day, month, year, hour or second; a time alone when it names neither day nor
// year and names hours or seconds ("h:mm", "mm:ss", "[h]:mm").
DateFormat formatOfCode(const QString& code) {
  bool day = false;
  bool month = false;
  bool time = false;
  for (qsizetype i = 0; i < code.size(); ++i) {
    const QChar c = code[i];
    if (c == QLatin1Char('"')) {
      const qsizetype end = code.indexOf(QLatin1Char('"'), i + 1);
      if (end < 0) break;
      i = end;
    } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
      ++i;
    } else if (c == QLatin1Char('[')) {
      const qsizetype end = code.indexOf(QLatin1Char(']'), i + 1);
      if (end < 0) break;
      const QString inside = code.mid(i + 1, end - i - 1).toLower();
      // Elapsed hours, minutes and seconds are times; colours and locales are not.
      if (!inside.isEmpty() && std::all_of(inside.begin(), inside.end(), [](QChar x) {
            return x == QLatin1Char('h') || x == QLatin1Char('m') || x == QLatin1Char('s');
          }))
        time = true;
      i = end;
    } else {
      switch (c.toLower().unicode()) {
        case 'd':
        case 'y':
          day = true;
          break;
        case 'm':
          month = true;
          break;
        case 'h':
        case 's':
          time = true;
          break;
        default:
          break;
      }
    }
  }
  return {day || month || time, !day && time};
}

// A day count shown as a date: "yyyy-MM-dd", with " HH:mm:ss" when it has a time of day; a time
// format shows the time alone. Nothing for a count that is no date (negative, beyond 9999).
std::optional<QString> dateText(double serial, bool date1904, bool timeOnly) {
  if (!std::isfinite(serial) || serial < 0 || serial >= 2958466) return std::nullopt;
  auto days = static_cast<qint64>(std::floor(serial));
  qint64 seconds = std::llround((serial - static_cast<double>(days)) * 86400.0);
  if (seconds >= 86400) {
    ++days;
    seconds -= 86400;
  }
  const QString time = QTime(0, 0).addSecs(static_cast<int>(seconds)).toString(QStringLiteral("HH:mm:ss"));
  if (timeOnly && days == 0) return time;
  QString date;
  if (date1904) {
    date = QDate(1904, 1, 1).addDays(days).toString(Qt::ISODate);
  } else if (days == 60) {
    date = QStringLiteral("1900-02-29");  // the day the 1900 system counts and the calendar lacks
  } else {
    date = (days < 60 ? QDate(1899, 12, 31) : QDate(1899, 12, 30)).addDays(days).toString(Qt::ISODate);
  }
  return seconds ? date + QLatin1Char(' ') + time : date;
}

// A number cell, or a date cell when its format shows dates.
SheetCell numberCell(double value, const DateFormat& format, bool date1904) {
  if (format.date)
    if (auto text = dateText(value, date1904, format.timeOnly)) return {SheetCell::Kind::date, *text, value};
  return SheetCell::ofNumber(value);
}

// The formats of a workbook's cell styles, by style index.
class CellFormats {
 public:
  void define(int id, const QString& code) { codes_[id] = formatOfCode(code); }
  void addStyle(int formatId) { styles_.push_back(formatId); }
  DateFormat ofStyle(qint64 style) const {
    if (style < 0 || style >= static_cast<qint64>(styles_.size())) return {};
    const int id = styles_[static_cast<size_t>(style)];
    const auto defined = codes_.find(id);
    return defined != codes_.end() ? defined->second : builtInFormat(id);
  }
  bool date1904 = false;

 private:
  std::unordered_map<int, DateFormat> codes_;
  std::vector<int> styles_;
};

// The raw text of one .xlsx element is kept up to this many characters (an escape "_x000D_"
// takes seven of them for one character), so that a text far beyond what a cell holds takes no
// more memory than this.
constexpr qsizetype kRawTextChars = 8 * static_cast<qsizetype>(Limits::cellChars);

// The escapes of .xlsx texts decoded: "_xHHHH_" is the character of that code ("_x000D_" a
// carriage return, "_x005F_" the underscore that keeps a literal "_x000D_" written out).
QString decodeEscapes(const QString& raw) {
  if (!raw.contains(QLatin1String("_x"))) return raw;
  QString text;
  text.reserve(raw.size());
  const auto hex = [](QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
  };
  for (qsizetype i = 0; i < raw.size(); ++i) {
    if (raw[i] == QLatin1Char('_') && i + 6 < raw.size() && raw[i + 1] == QLatin1Char('x') && hex(raw[i + 2]) &&
        hex(raw[i + 3]) && hex(raw[i + 4]) && hex(raw[i + 5]) && raw[i + 6] == QLatin1Char('_')) {
      text += QChar(static_cast<char16_t>(raw.mid(i + 2, 4).toUShort(nullptr, 16)));
      i += 6;
    } else {
      text += raw[i];
    }
  }
  return text;
}

// Texts kept one after another in one block, read back by index exactly as they were added: in
// UTF-8, but for the rare text UTF-8 cannot hold (a half of a character pair without its other
// half), which is kept as its UTF-16 code units and marked, so that such a character reaches the
// row checks as the file has it instead of as a "?".
class StringTable {
 public:
  void add(const SheetCell& cell) {
    if (static_cast<qint64>(ends_.size()) >= Limits::strings) tooLarge();
    const bool wide = !QStringView(cell.text).isValidUtf16();
    if (wide)
      bytes_.append(reinterpret_cast<const char*>(cell.text.utf16()), static_cast<size_t>(cell.text.size()) * 2);
    else
      bytes_ += cell.text.toStdString();
    ends_.push_back(bytes_.size());
    cut_.push_back(cell.cut);
    wide_.push_back(wide);
  }
  size_t size() const { return ends_.size(); }
  SheetCell at(size_t i) const {
    const size_t begin = i ? ends_[i - 1] : 0;
    const char* text = bytes_.data() + begin;
    const size_t length = ends_[i] - begin;
    SheetCell cell;
    if (wide_[i]) {
      QString units(static_cast<qsizetype>(length / 2), Qt::Uninitialized);
      std::memcpy(units.data(), text, length);
      cell = SheetCell::ofText(std::move(units));
    } else {
      cell = SheetCell::ofText(QString::fromUtf8(text, static_cast<qsizetype>(length)));
    }
    cell.cut = cut_[i];
    return cell;
  }

 private:
  std::string bytes_;
  std::vector<size_t> ends_;
  std::vector<bool> cut_;
  std::vector<bool> wide_;  // kept as UTF-16
};

// ---------------------------------------------------------------- Office Open XML

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};

// One part of the package, inflated as it is read, refused beyond its limit. Its bytes are summed
// as they go by: verify() reads what the reader left and holds the whole against the CRC-32 and
// the size the package states, so that a damaged part is refused rather than read as written.
class PartDevice : public QIODevice {
 public:
  struct Stated {
    qint64 size = -1;  // -1: not stated
    std::optional<quint32> crc;
  };
  PartDevice(zip_file_t* file, qint64 limit, Stated stated, const ReadProgress* progress)
      : file_(file), limit_(limit), stated_(stated), progress_(progress) {
    open(QIODevice::ReadOnly);
  }
  ~PartDevice() override { zip_fclose(file_); }
  bool isSequential() const override { return true; }
  bool overLimit() const { return overLimit_; }

  // Reads the part to its end and refuses it unless it is whole: within its limit, as long as
  // stated and of the stated CRC-32.
  void verify() {
    char rest[16384];
    while (!overLimit_ && !failed_) {
      const qint64 n = readData(rest, sizeof rest);
      if (n <= 0) break;
    }
    if (overLimit_) tooLarge();
    if (failed_ || (stated_.size >= 0 && total_ != stated_.size) || (stated_.crc && crc_ != *stated_.crc))
      unreadableWhole();
  }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    if (overLimit_ || failed_) return -1;
    const zip_int64_t n = zip_fread(file_, data, static_cast<zip_uint64_t>(maxSize));
    if (n < 0) {
      failed_ = true;
      return -1;
    }
    crc_ = static_cast<quint32>(crc32_z(crc_, reinterpret_cast<const Bytef*>(data), static_cast<z_size_t>(n)));
    total_ += n;
    if (total_ > limit_) {
      overLimit_ = true;
      return -1;
    }
    if (progress_ && *progress_ && stated_.size > 0) {
      const int percent = static_cast<int>(std::min<qint64>(99, total_ * 100 / stated_.size));
      if (percent != lastPercent_) (*progress_)(lastPercent_ = percent);
    }
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  zip_file_t* file_;
  qint64 limit_;
  Stated stated_;
  const ReadProgress* progress_;
  qint64 total_ = 0;
  quint32 crc_ = 0;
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
    PartDevice::Stated stated;
    if (stat.valid & ZIP_STAT_SIZE) {
      if (stat.size > static_cast<zip_uint64_t>(limit)) tooLarge();
      stated.size = static_cast<qint64>(stat.size);
    }
    if (stat.valid & ZIP_STAT_CRC) stated.crc = stat.crc;
    zip_file_t* file = zip_fopen(zip_.get(), utf8.constData(), 0);
    if (!file) unreadable();
    return std::make_unique<PartDevice>(file, limit, stated, progress);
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
  // The end of the reading of the part: refused unless the part is whole, even where the
  // reading stopped short of its end.
  void finish() {
    if (xml_.hasError()) fail();
    device_->verify();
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
  // The text of the current element (its character data and that of its children), kept up to
  // kRawTextChars; `cut` is set when there was more.
  QString elementText(bool* cut = nullptr) {
    QString text;
    int depth = 1;
    while (depth > 0 && !atEnd()) {
      const auto token = next();
      if (token == QXmlStreamReader::StartElement) ++depth;
      else if (token == QXmlStreamReader::EndElement) --depth;
      else if (token == QXmlStreamReader::Characters) {
        const auto piece = xml_.text();
        const qsizetype room = kRawTextChars - text.size();
        if (piece.size() > room && cut) *cut = true;
        text += piece.left(std::max<qsizetype>(0, room));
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

bool truthOf(QStringView value) { return value == QLatin1String("1") || value == QLatin1String("true"); }

// The path of the first sheet inside the package; notes the workbook's date system.
QString firstSheetPath(const Package& package, CellFormats& formats) {
  const QString fallback = QStringLiteral("xl/worksheets/sheet1.xml");
  if (!package.has(QStringLiteral("xl/workbook.xml"))) {
    if (package.has(fallback)) return fallback;
    unreadable();
  }
  QString id;
  {
    PartReader reader(package, QStringLiteral("xl/workbook.xml"), Limits::otherPartBytes);
    while (!reader.atEnd() && id.isEmpty()) {
      if (reader.next() != QXmlStreamReader::StartElement) continue;
      if (reader.xml().name() == QLatin1String("workbookPr"))
        formats.date1904 = truthOf(reader.xml().attributes().value(QLatin1String("date1904")));
      else if (reader.xml().name() == QLatin1String("sheet"))
        id = relationshipId(reader.xml().attributes());
    }
    reader.finish();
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
      reader.finish();
      return target;
    }
  }
  reader.finish();
  unreadable();
}

// The number formats of the cell styles (xl/styles.xml); a package without it has none.
void readStyles(const Package& package, CellFormats& formats) {
  const QString name = QStringLiteral("xl/styles.xml");
  if (!package.has(name)) return;
  PartReader reader(package, name, Limits::otherPartBytes);
  QXmlStreamReader& xml = reader.xml();
  int depth = 0;
  int cellXfsDepth = -1;
  while (!reader.atEnd()) {
    const auto token = reader.next();
    if (token == QXmlStreamReader::EndElement) {
      if (depth == cellXfsDepth) cellXfsDepth = -1;
      --depth;
      continue;
    }
    if (token != QXmlStreamReader::StartElement) continue;
    ++depth;
    const auto element = xml.name();
    if (element == QLatin1String("numFmt")) {
      bool ok = false;
      const int id = xml.attributes().value(QLatin1String("numFmtId")).toInt(&ok);
      if (ok) formats.define(id, xml.attributes().value(QLatin1String("formatCode")).toString());
    } else if (element == QLatin1String("cellXfs")) {
      cellXfsDepth = depth;
    } else if (element == QLatin1String("xf") && cellXfsDepth >= 0 && depth == cellXfsDepth + 1) {
      formats.addStyle(xml.attributes().value(QLatin1String("numFmtId")).toInt());
    }
  }
  reader.finish();
}

// A text of the sheet as a cell: its escapes decoded, cut where a cell ends.
SheetCell textCell(const QString& raw, bool rawCut) {
  SheetCell cell = SheetCell::ofLongText(decodeEscapes(raw));
  cell.cut = cell.cut || rawCut;
  return cell;
}

// The text of an <si> or <is> element: its <t> texts and those of its runs, phonetic ones left out.
SheetCell stringItem(PartReader& reader) {
  QString text;
  bool cut = false;
  int depth = 1;
  while (depth > 0 && !reader.atEnd()) {
    const auto token = reader.next();
    if (token == QXmlStreamReader::StartElement) {
      const auto name = reader.xml().name();
      if (name == QLatin1String("rPh")) {
        reader.skip();
      } else if (name == QLatin1String("t")) {
        text += reader.elementText(&cut);
        if (text.size() > kRawTextChars) {
          text.truncate(kRawTextChars);
          cut = true;
        }
      } else {
        ++depth;
      }
    } else if (token == QXmlStreamReader::EndElement) {
      --depth;
    }
  }
  return textCell(text, cut);
}

void readSharedStrings(const Package& package, StringTable& strings) {
  const QString name = QStringLiteral("xl/sharedStrings.xml");
  if (!package.has(name)) return;
  PartReader reader(package, name, Limits::stringsBytes);
  while (!reader.atEnd())
    if (reader.next() == QXmlStreamReader::StartElement && reader.xml().name() == QLatin1String("si"))
      strings.add(stringItem(reader));
  reader.finish();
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

// A formula's text as the cell shows it when it has no calculated value.
QString uncalculated(const QString& formula) {
  return formula.isEmpty() ? QStringLiteral("(formula without a value)") : QLatin1Char('=') + formula;
}

void readXlsxSheet(const Package& package, const QString& path, const StringTable& strings, const CellFormats& formats,
                   RowAssembler& rows, const ReadProgress& progress) {
  PartReader reader(package, path, Limits::sheetBytes, &progress);
  QXmlStreamReader& xml = reader.xml();
  int row = -1;
  int column = -1;
  bool inRowElement = false;  // between a row's start and its end: a fault there is that row's
  try {
    while (!reader.atEnd()) {
      const auto token = reader.next();
      if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("row")) inRowElement = false;
      if (token != QXmlStreamReader::StartElement) continue;
      const auto name = xml.name();
      if (name == QLatin1String("row")) {
        bool ok = false;
        const qint64 r = xml.attributes().value(QLatin1String("r")).toLongLong(&ok);
        row = ok && r >= 1 ? static_cast<int>(std::min<qint64>(r, 1 << 30)) - 1 : row + 1;
        // A row past the last one a sheet has is no row of a sound file.
        if (row >= Limits::xlsxRows) unreadable();
        column = -1;
        inRowElement = true;
      } else if (name == QLatin1String("c")) {
        const QXmlStreamAttributes attributes = xml.attributes();
        const auto [c, r] = cellReference(attributes.value(QLatin1String("r")));
        column = c >= 0 ? c : column + 1;
        if (r >= 0) row = r;
        if (row < 0) row = 0;
        if (row >= Limits::xlsxRows) unreadable();
        if (column >= Limits::columns) {
          reader.skip();
          continue;
        }
        const QString type = attributes.value(QLatin1String("t")).toString();
        bool styled = false;
        const qint64 style = attributes.value(QLatin1String("s")).toLongLong(&styled);
        QString value;
        bool hasValue = false;
        bool valueCut = false;
        SheetCell inlineText;
        bool hasInline = false;
        QString formula;
        bool hasFormula = false;
        int depth = 1;
        while (depth > 0 && !reader.atEnd()) {
          const auto token = reader.next();
          if (token == QXmlStreamReader::EndElement) {
            --depth;
          } else if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == QLatin1String("v")) {
              value = reader.elementText(&valueCut);
              hasValue = true;
            } else if (xml.name() == QLatin1String("is")) {
              inlineText = stringItem(reader);
              hasInline = true;
            } else if (xml.name() == QLatin1String("f")) {
              formula = reader.elementText();
              hasFormula = true;
            } else {
              reader.skip();
            }
          }
        }
        SheetCell cell;
        if (hasFormula && (!hasValue || (value.isEmpty() && type != QLatin1String("str")))) {
          // Written by a program that does not calculate: the value is not in the file (an empty
          // <v> but for a text result, whose empty text is a value).
          cell = {SheetCell::Kind::error, uncalculated(formula), 0};
        } else if (type == QLatin1String("s")) {
          bool ok = false;
          const qlonglong index = value.trimmed().toLongLong(&ok);
          if (hasValue) {
            if (!ok || index < 0 || static_cast<size_t>(index) >= strings.size()) unreadableInRow(row);
            cell = strings.at(static_cast<size_t>(index));
          }
        } else if (type == QLatin1String("inlineStr")) {
          if (hasInline) cell = inlineText;
        } else if (type == QLatin1String("str")) {
          if (hasValue) cell = textCell(value, valueCut);
        } else if (type == QLatin1String("d")) {
          // A date written as ISO 8601 text.
          if (hasValue) {
            QString text = value.trimmed();
            if (text.endsWith(QLatin1String("T00:00:00"))) text.chop(9);
            text.replace(QLatin1Char('T'), QLatin1Char(' '));
            cell = {SheetCell::Kind::date, text, 0};
          }
        } else if (type == QLatin1String("b")) {
          if (hasValue) cell = {SheetCell::Kind::boolean, truthOf(value.trimmed()) ? "TRUE" : "FALSE", 0};
        } else if (type == QLatin1String("e")) {
          if (hasValue) cell = {SheetCell::Kind::error, value, 0};
        } else if (hasValue) {
          bool ok = false;
          const double number = value.trimmed().toDouble(&ok);
          cell = ok ? numberCell(number, formats.ofStyle(styled ? style : 0), formats.date1904) : textCell(value, valueCut);
        }
        rows.put(row, column, std::move(cell));
      }
    }
    reader.finish();
  } catch (WorkbookError& e) {
    // The file breaks off or goes wrong inside a row: that row is named, not the one before it.
    // (A row numbered back among the earlier ones, or past the sheet's last row, is no such row:
    // the reading's place is named.)
    if (!e.row && !e.nowhere && inRowElement && row >= 0 && row < Limits::xlsxRows && row + 1 >= rows.reached() &&
        std::string_view(e.what()) == kWorkbookUnreadable) {
      e.row = std::min(row, (1 << 30) - 1) + 1;
      e.inRow = true;
    }
    throw;
  }
}

void readXlsx(const QByteArray& bytes, const RowReceiver& receive, const ReadProgress& progress) {
  const Package package(bytes);
  CellFormats formats;
  const QString sheetPath = firstSheetPath(package, formats);
  readStyles(package, formats);
  StringTable strings;
  readSharedStrings(package, strings);
  RowAssembler rows(receive);
  rows.reading([&] { readXlsxSheet(package, sheetPath, strings, formats, rows, progress); });
}

// ---------------------------------------------------------------- Excel 97–2003

struct GObjectUnref {
  void operator()(void* o) const {
    if (o) g_object_unref(o);
  }
};

// The workbook stream of a compound file: "Workbook" (Excel 97 and later) or "Book" (Excel 5
// and 95).
std::string workbookStream(const QByteArray& bytes) {
  static std::once_flag once;
  std::call_once(once, [] {
    gsf_init();
    // The library's complaints about a damaged file go to the debug console, not to standard
    // error as a critical fault: the file is refused in the user's words.
    for (const char* domain : {"libgsf:msole", "libgsf"})
      g_log_set_handler(
          domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
          [](const gchar* from, GLogLevelFlags, const gchar* message, gpointer) {
            platform::debugLog(std::string(from ? from : "") + ": " + (message ? message : ""));
          },
          nullptr);
  });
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
  std::string records(static_cast<size_t>(size), '\0');
  if (size > 0 && !gsf_input_read(stream.get(), static_cast<size_t>(size), reinterpret_cast<guint8*>(records.data())))
    unreadable();
  return records;
}

namespace biff {
constexpr quint16 kFormula = 0x0006, kEof = 0x000A, kDateMode = 0x0022, kFilePass = 0x002F, kContinue = 0x003C,
                  kBoundSheet = 0x0085, kMulRk = 0x00BD, kRString = 0x00D6, kXf = 0x00E0,
                  kSst = 0x00FC, kLabelSst = 0x00FD, kNumber = 0x0203, kLabel = 0x0204, kBoolErr = 0x0205,
                  kString = 0x0207, kRk = 0x027E, kFormat = 0x041E, kBof = 0x0809;
}  // namespace biff

struct Record {
  quint16 type = 0;
  std::string_view body;
  size_t end = 0;  // where the next record starts
};

// The records of the workbook stream, in order. A record longer than the format allows (8,224
// bytes in Excel 97 and later, 2,080 in Excel 5 and 95) or one that runs past the stream is a
// damaged file.
class Records {
 public:
  explicit Records(const std::string& stream) : stream_(stream) {}
  size_t size() const { return stream_.size(); }
  void seek(size_t at) { at_ = at; }
  size_t at() const { return at_; }
  void setLongest(size_t length) { longest_ = length; }
  std::optional<Record> next() {
    if (at_ + 4 > stream_.size()) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(stream_.data() + at_);
    const quint16 type = static_cast<quint16>(p[0] | p[1] << 8);
    const size_t length = static_cast<size_t>(p[2] | p[3] << 8);
    if (length > longest_ || at_ + 4 + length > stream_.size()) unreadable();
    Record r{type, std::string_view(stream_.data() + at_ + 4, length), at_ + 4 + length};
    at_ = r.end;
    return r;
  }
  std::optional<quint16> peekType() const {
    if (at_ + 4 > stream_.size()) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(stream_.data() + at_);
    return static_cast<quint16>(p[0] | p[1] << 8);
  }

 private:
  const std::string& stream_;
  size_t at_ = 0;
  size_t longest_ = 8224;
};

// The bytes of one record and the CONTINUE records after it, read as one; a text that runs into
// the next record continues there after a byte that says how wide its characters are.
class Continued {
 public:
  void add(std::string_view part) { parts_.push_back(part); }
  bool atEnd() {
    settle();
    return part_ >= parts_.size();
  }
  quint8 u8() {
    settle();
    if (part_ >= parts_.size()) unreadable();
    return static_cast<quint8>(parts_[part_][at_++]);
  }
  quint16 u16() { return static_cast<quint16>(u8() | u8() << 8); }
  quint32 u32() { return static_cast<quint32>(u16()) | static_cast<quint32>(u16()) << 16; }
  void skip(quint32 n) {
    while (n > 0) {
      settle();
      if (part_ >= parts_.size()) unreadable();
      const size_t step = std::min<size_t>(n, parts_[part_].size() - at_);
      at_ += step;
      n -= static_cast<quint32>(step);
    }
  }
  // `count` characters, one byte each (the low bytes of UTF-16) or two.
  QString chars(quint32 count, bool wide) {
    QString text;
    text.reserve(static_cast<qsizetype>(count));
    while (count > 0) {
      if (part_ < parts_.size() && at_ >= parts_[part_].size()) {
        // The text goes on in the next record, which says again how wide its characters are.
        ++part_;
        at_ = 0;
        wide = (u8() & 0x01) != 0;
        continue;
      }
      if (part_ >= parts_.size()) unreadable();
      if (wide) {
        const quint16 c = u16();
        text.append(QChar(c));
      } else {
        text.append(QChar(u8()));
      }
      --count;
    }
    return text;
  }

 private:
  void settle() {
    while (part_ < parts_.size() && at_ >= parts_[part_].size()) {
      ++part_;
      at_ = 0;
    }
  }
  std::vector<std::string_view> parts_;
  size_t part_ = 0;
  size_t at_ = 0;
};

// A string of Excel 97 and later: a 16-bit (or, in short strings, 8-bit) length, option flags,
// the characters, then rich-text runs and phonetic data that are skipped.
QString unicodeString(Continued& in, bool shortLength = false) {
  const quint32 count = shortLength ? in.u8() : in.u16();
  const quint8 flags = in.u8();
  const quint32 runs = (flags & 0x08) ? in.u16() : 0;
  const quint32 extra = (flags & 0x04) ? in.u32() : 0;
  QString text = in.chars(count, (flags & 0x01) != 0);
  in.skip(runs * 4);
  in.skip(extra);
  return text;
}

// A string of Excel 5 and 95: a length and bytes of the workbook's code page (read as Latin-1).
QString byteString(Continued& in, bool shortLength = false) {
  const quint32 count = shortLength ? in.u8() : in.u16();
  return in.chars(count, false);
}

Continued single(std::string_view body) {
  Continued c;
  c.add(body);
  return c;
}

quint16 u16At(std::string_view body, size_t at) {
  if (at + 2 > body.size()) unreadable();
  return static_cast<quint16>(static_cast<unsigned char>(body[at]) | static_cast<unsigned char>(body[at + 1]) << 8);
}
quint32 u32At(std::string_view body, size_t at) {
  return static_cast<quint32>(u16At(body, at)) | static_cast<quint32>(u16At(body, at + 2)) << 16;
}
double doubleAt(std::string_view body, size_t at) {
  if (at + 8 > body.size()) unreadable();
  double value;
  std::memcpy(&value, body.data() + at, 8);
  return value;
}

// A number packed into 32 bits: a whole number or the high half of a double, either divided by
// 100 when its lowest bit says so.
double rkValue(quint32 rk) {
  double value;
  if (rk & 0x02) {
    value = static_cast<double>(static_cast<qint32>(rk) >> 2);
  } else {
    const quint64 bits = static_cast<quint64>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&value, &bits, 8);
  }
  return (rk & 0x01) ? value / 100.0 : value;
}

QString errorText(quint8 code) {
  switch (code) {
    case 0x00:
      return QStringLiteral("#NULL!");
    case 0x07:
      return QStringLiteral("#DIV/0!");
    case 0x0F:
      return QStringLiteral("#VALUE!");
    case 0x17:
      return QStringLiteral("#REF!");
    case 0x1D:
      return QStringLiteral("#NAME?");
    case 0x24:
      return QStringLiteral("#NUM!");
    default:
      return QStringLiteral("#N/A");
  }
}

class XlsReader {
 public:
  XlsReader(const std::string& stream, const RowReceiver& receive, const ReadProgress& progress)
      : records_(stream), rows_(receive), progress_(progress) {}

  void read() {
    const size_t sheet = readGlobals();
    rows_.reading([&] { readSheet(sheet); });
  }

 private:
  // The workbook's globals: version, date system, formats, styles, shared strings and where the
  // first worksheet starts.
  size_t readGlobals() {
    const auto bof = records_.next();
    if (!bof || bof->type != biff::kBof || bof->body.size() < 4) unreadable();
    const quint16 version = u16At(bof->body, 0);
    if (version != 0x0600 && version != 0x0500) unreadable();
    biff8_ = version == 0x0600;
    if (!biff8_) records_.setLongest(2080);
    std::optional<size_t> sheet;
    while (const auto r = records_.next()) {
      switch (r->type) {
        case biff::kFilePass:
          unreadable();  // a workbook protected by a password
        case biff::kDateMode:
          formats_.date1904 = u16At(r->body, 0) == 1;
          break;
        case biff::kFormat: {
          Continued in = single(r->body);
          const quint16 id = in.u16();
          formats_.define(id, biff8_ ? unicodeString(in) : byteString(in, true));
          break;
        }
        case biff::kXf:
          formats_.addStyle(u16At(r->body, 2));
          break;
        case biff::kBoundSheet:
          // The first worksheet (type 0); chart and macro sheets are passed by.
          if (!sheet && r->body.size() >= 6 && static_cast<unsigned char>(r->body[5]) == 0) sheet = u32At(r->body, 0);
          break;
        case biff::kSst:
          readStrings(*r);
          break;
        case biff::kEof:
          if (!sheet) unreadable();
          return *sheet;
        default:
          break;
      }
    }
    unreadable();
  }

  // The shared strings: exactly as many as the table says it holds, filling its records to their
  // end; any other count is a damaged table.
  void readStrings(const Record& sst) {
    const quint32 unique = u32At(sst.body, 4);
    if (unique > Limits::strings) tooLarge();
    Continued in;
    in.add(sst.body.substr(8));
    while (records_.peekType() == biff::kContinue) in.add(records_.next()->body);
    while (!in.atEnd()) strings_.add(SheetCell::ofLongText(unicodeString(in)));
    if (strings_.size() != unique) unreadable();
  }

  // The cells of the sheet whose BOF record starts at `at`; charts embedded in it are passed by.
  void readSheet(size_t at) {
    records_.seek(at);
    const auto bof = records_.next();
    if (!bof || bof->type != biff::kBof) unreadable();
    const size_t span = records_.size() > at ? records_.size() - at : 1;
    int depth = 1;
    int lastPercent = -1;
    while (depth > 0) {
      // A sheet ends with its EOF record: a stream that ends before it has lost its place.
      const auto r = records_.next();
      if (!r) unreadable();
      if (r->type == biff::kBof) {
        ++depth;
        continue;
      }
      if (r->type == biff::kEof) {
        --depth;
        continue;
      }
      if (depth == 1) {
        if (!plausible(*r)) unreadable();
        followCellTable(r->type);
        cellRecord(*r);
      }
      if (progress_) {
        const int percent = static_cast<int>(std::min<size_t>(99, (records_.at() - at) * 100 / span));
        if (percent != lastPercent) progress_(lastPercent = percent);
      }
    }
    settlePendingString();
  }

  // A worksheet's cells stand in one run of records, its cell table: rows, cells and the records
  // that complete a cell, and beside them at most the records some writers put next to the cell
  // they belong to (a link, a comment and its drawing). A record of any other kind among them,
  // with cells after it, is a cell's record damaged in its type (a cell lost without a word
  // otherwise): the file is refused.
  void followCellTable(quint16 type) {
    if (inCellTable(type)) {
      if (cellTableEnded_) unreadable();
      cellTableBegun_ = true;
    } else if (cellTableBegun_ && !besideCells(type)) {
      cellTableEnded_ = true;
    }
  }
  static bool inCellTable(quint16 type) {
    switch (type) {
      case 0x0208:  // ROW
      case 0x00D7:  // DBCELL
      case 0x0201:  // BLANK
      case 0x00BE:  // MULBLANK
      case biff::kRk:
      case biff::kMulRk:
      case biff::kNumber:
      case biff::kBoolErr:
      case biff::kLabelSst:
      case biff::kLabel:
      case biff::kRString:
      case biff::kFormula:
      case 0x0406:  // FORMULA of the fourth version
      case biff::kString:
      case 0x04BC:  // SHRFMLA
      case 0x0221:  // ARRAY
      case 0x0236:  // TABLE
      case biff::kContinue:
        return true;
      default:
        return false;
    }
  }
  static bool besideCells(quint16 type) {
    switch (type) {
      case 0x01B8:  // HLINK
      case 0x0800:  // HLINKTOOLTIP
      case 0x001C:  // NOTE
      case 0x005D:  // OBJ
      case 0x00EC:  // MSODRAWING
      case 0x01B6:  // TXO
        return true;
      default:
        return false;
    }
  }

  // Whether a record may stand in a worksheet: its type is one a worksheet of these versions
  // holds (numbered up to 0x02FF, three of the 0x04nn, the 0x08nn of later versions; the 0x10nn
  // of charts stand in charts of their own), and the records whose size the format fixes have
  // that size. A record read from the wrong place, after a length that was damaged, rarely
  // passes: the reading stops there instead of going on from a place it has lost.
  bool plausible(const Record& r) const {
    const quint16 t = r.type;
    if (!(t <= 0x02FF || t == 0x0406 || t == 0x041E || t == 0x04BC || (t >= 0x0800 && t <= 0x08FF))) return false;
    const size_t size = r.body.size();
    switch (t) {
      case 0x0208: return size == 16;                 // ROW
      case 0x0200: return size == (biff8_ ? 14u : 10u);  // DIMENSIONS
      case 0x0201: return size == 6;                  // BLANK
      case 0x00BE: return size >= 8 && size % 2 == 0;  // MULBLANK
      case 0x0225: return size == 4;                  // DEFAULTROWHEIGHT
      case 0x0055:                                    // DEFCOLWIDTH
      case 0x000C:                                    // CALCCOUNT
      case 0x000D:                                    // CALCMODE
      case 0x000F:                                    // REFMODE
      case 0x0011:                                    // ITERATION
      case 0x0081:                                    // WSBOOL
      case 0x0082:                                    // GRIDSET
      case 0x0083:                                    // HCENTER
      case 0x0084:                                    // VCENTER
      case 0x002A:                                    // PRINTHEADERS
      case 0x002B:                                    // PRINTGRIDLINES
        return size == 2;
      case 0x0010:                                    // DELTA
      case 0x0026:                                    // LEFTMARGIN
      case 0x0027:                                    // RIGHTMARGIN
      case 0x0028:                                    // TOPMARGIN
      case 0x0029:                                    // BOTTOMMARGIN
        return size == 8;
      default: return true;
    }
  }

  // A cell record's body has the size its type fixes (or at least the least it may have), and its
  // column is within the 256 a sheet has: anything else is a record read from the wrong place.
  static void checkCell(const Record& r) {
    const size_t size = r.body.size();
    bool sound = true;
    switch (r.type) {
      case biff::kNumber: sound = size == 14; break;
      case biff::kRk: sound = size == 10; break;
      case biff::kLabelSst: sound = size == 10; break;
      case biff::kBoolErr: sound = size == 8; break;
      case biff::kFormula: sound = size >= 22; break;
      case biff::kLabel:
      case biff::kRString: sound = size >= 8; break;
      case biff::kMulRk:
        // Row, first column, six bytes a cell, last column: the last column agrees with the count.
        sound = size >= 12 && (size - 6) % 6 == 0 &&
                static_cast<size_t>(u16At(r.body, size - 2)) == u16At(r.body, 2) + (size - 6) / 6 - 1;
        break;
      default: return;
    }
    if (!sound || u16At(r.body, 2) > 0xFF) unreadable();
  }

  void put(quint16 row, quint16 column, SheetCell cell) {
    if (pendingString_) settlePendingString();
    rows_.put(row, column, std::move(cell));
  }
  SheetCell number(double value, quint16 style) const {
    return numberCell(value, formats_.ofStyle(style), formats_.date1904);
  }
  // A formula whose text value should have followed in a STRING record and did not.
  void settlePendingString() {
    if (!pendingString_) return;
    const auto [row, column] = *pendingString_;
    pendingString_.reset();
    rows_.put(row, column, {SheetCell::Kind::error, uncalculated({}), 0});
  }

  void cellRecord(const Record& r) {
    checkCell(r);
    const std::string_view b = r.body;
    switch (r.type) {
      case biff::kNumber:
        put(u16At(b, 0), u16At(b, 2), number(doubleAt(b, 6), u16At(b, 4)));
        break;
      case biff::kRk:
        put(u16At(b, 0), u16At(b, 2), number(rkValue(u32At(b, 6)), u16At(b, 4)));
        break;
      case biff::kMulRk: {
        if (b.size() < 6) unreadable();
        const quint16 row = u16At(b, 0);
        const quint16 first = u16At(b, 2);
        const size_t count = (b.size() - 6) / 6;
        for (size_t i = 0; i < count; ++i)
          put(row, static_cast<quint16>(first + i), number(rkValue(u32At(b, 4 + 6 * i + 2)), u16At(b, 4 + 6 * i)));
        break;
      }
      case biff::kLabelSst: {
        const quint32 index = u32At(b, 6);
        if (index >= strings_.size()) unreadableInRow(u16At(b, 0));
        put(u16At(b, 0), u16At(b, 2), strings_.at(index));
        break;
      }
      case biff::kLabel:
      case biff::kRString: {
        Continued in = single(b.substr(std::min<size_t>(6, b.size())));
        SheetCell cell = SheetCell::ofLongText(biff8_ ? unicodeString(in) : byteString(in));
        // A plain label's text fills its record; only a rich one has its runs after it.
        if (r.type == biff::kLabel && !in.atEnd()) unreadable();
        put(u16At(b, 0), u16At(b, 2), std::move(cell));
        break;
      }
      case biff::kBoolErr: {
        if (b.size() < 8) unreadable();
        const auto value = static_cast<quint8>(b[6]);
        put(u16At(b, 0), u16At(b, 2),
            b[7] ? SheetCell{SheetCell::Kind::error, errorText(value), 0}
                 : SheetCell{SheetCell::Kind::boolean, value ? "TRUE" : "FALSE", 0});
        break;
      }
      case biff::kFormula:
        formula(b);
        break;
      case biff::kString:
        if (pendingString_) {
          Continued in = single(b);
          while (records_.peekType() == biff::kContinue) in.add(records_.next()->body);
          const auto [row, column] = *pendingString_;
          pendingString_.reset();
          rows_.put(row, column, SheetCell::ofLongText(biff8_ ? unicodeString(in) : byteString(in)));
        }
        break;
      default:
        break;  // blank cells, row and format records, shared formulas and the rest
    }
  }

  // A formula's last calculated value: a number, or a marked kind; a text follows in the next
  // STRING record.
  void formula(std::string_view b) {
    const quint16 row = u16At(b, 0);
    const quint16 column = u16At(b, 2);
    if (static_cast<unsigned char>(b[12]) != 0xFF || static_cast<unsigned char>(b[13]) != 0xFF)
      return put(row, column, number(doubleAt(b, 6), u16At(b, 4)));
    switch (static_cast<unsigned char>(b[6])) {
      case 0:
        if (pendingString_) settlePendingString();
        pendingString_ = {row, column};
        break;
      case 1:
        put(row, column, {SheetCell::Kind::boolean, b[8] ? "TRUE" : "FALSE", 0});
        break;
      case 2:
        put(row, column, {SheetCell::Kind::error, errorText(static_cast<quint8>(b[8])), 0});
        break;
      default:
        put(row, column, {});  // an empty text
        break;
    }
  }

  Records records_;
  RowAssembler rows_;
  const ReadProgress& progress_;
  CellFormats formats_;
  StringTable strings_;
  bool biff8_ = true;
  bool cellTableBegun_ = false;
  bool cellTableEnded_ = false;
  std::optional<std::pair<quint16, quint16>> pendingString_;
};

void readXls(const QByteArray& bytes, const RowReceiver& receive, const ReadProgress& progress) {
  const std::string stream = workbookStream(bytes);
  XlsReader(stream, receive, progress).read();
}

}  // namespace

SheetCell SheetCell::ofLongText(QString t) {
  SheetCell cell = ofText(std::move(t));
  if (cell.text.size() > Limits::cellChars) {
    cell.text.truncate(Limits::cellChars);
    cell.cut = true;
  }
  return cell;
}

WorkbookFormat workbookFormatOf(const QByteArray& head) {
  if (head.startsWith(QByteArray("PK\x03\x04", 4))) return WorkbookFormat::xlsx;
  if (head.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))) return WorkbookFormat::xls;
  return WorkbookFormat::unknown;
}

void readSheetRows(const QByteArray& bytes, const RowReceiver& receive, const ReadProgress& progress) {
  if (bytes.size() > Limits::fileBytes) tooLarge();
  switch (workbookFormatOf(bytes)) {
    case WorkbookFormat::xlsx:
      return readXlsx(bytes, receive, progress);
    case WorkbookFormat::xls:
      return readXls(bytes, receive, progress);
    case WorkbookFormat::unknown:
      break;
  }
  unreadable();
}

QByteArray readWorkbookFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw WorkbookError(kWorkbookNotOpened);
  if (file.size() > Limits::fileBytes) tooLarge();
  QByteArray bytes = file.read(Limits::fileBytes + 1);
  if (bytes.size() > Limits::fileBytes) tooLarge();
  return bytes;
}

void readSheetRowsOfFile(const QString& path, const RowReceiver& receive, const ReadProgress& progress) {
  readSheetRows(readWorkbookFile(path), receive, progress);
}

namespace {
// Rows received into a list from row 1 on, padded as readFirstSheet promises.
class RowList {
 public:
  RowReceiver receiver() {
    return [this](int row, SheetRow& cells) {
      width_ = std::max(width_, cells.size());
      rows_.resize(static_cast<size_t>(row) + 1);
      rows_[static_cast<size_t>(row)] = std::move(cells);
    };
  }
  std::vector<SheetRow> take() {
    for (auto& row : rows_)
      if (!row.empty()) row.resize(width_);
    return std::move(rows_);
  }

 private:
  std::vector<SheetRow> rows_;
  size_t width_ = 0;
};
}  // namespace

std::vector<SheetRow> readFirstSheet(const QByteArray& bytes, const ReadProgress& progress) {
  RowList list;
  readSheetRows(bytes, list.receiver(), progress);
  return list.take();
}

std::vector<SheetRow> readFirstSheetFile(const QString& path, const ReadProgress& progress) {
  RowList list;
  readSheetRowsOfFile(path, list.receiver(), progress);
  return list.take();
}

// ---------------------------------------------------------------- writing

struct WorkbookWriter::Book {
  QString path;
  QString partPath;  // written there, renamed over `path` when complete
  lxw_workbook* workbook = nullptr;
  lxw_worksheet* sheet = nullptr;
  lxw_format* red = nullptr;
  bool placed = false;
  ~Book() {
    // An unfinished workbook: its rows are dropped with the file it would have written.
    if (workbook) workbook_close(workbook);
    if (!placed) QFile::remove(partPath);
  }
};

WorkbookWriter::WorkbookWriter(const QString& path) : book_(std::make_unique<Book>()) {
  book_->path = path;
  {
    // A name of its own beside the result, so that two writers never share one.
    std::filesystem::path part;
    const int fd = platform::createPartFile(path.toStdString(), part);
    if (fd < 0) throw fileWriteError("The workbook could not be made", std::error_code(errno, std::generic_category()));
    ::close(fd);
    book_->partPath = QString::fromStdString(part.string());
  }
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  book_->workbook = workbook_new_opt(book_->partPath.toUtf8().constData(), &options);
  if (!book_->workbook) {
    QFile::remove(book_->partPath);
    throw WorkbookError("The workbook could not be made");
  }
  book_->sheet = workbook_add_worksheet(book_->workbook, nullptr);
  book_->red = workbook_add_format(book_->workbook);
  format_set_font_color(book_->red, 0xFF0000);
  if (!book_->sheet) throw WorkbookError("The workbook could not be made");
}

WorkbookWriter::~WorkbookWriter() = default;

namespace {
// A text as a workbook holds it: every underscore that would start an escape ("_x0041_") written
// as the escape of the underscore itself, so that the text reads back as it is, never decoded.
QString escapedForWorkbook(const QString& text) {
  if (!text.contains(QLatin1String("_x"))) return text;
  const auto hex = [](QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
  };
  QString out;
  out.reserve(text.size() + 8);
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && hex(text[i + 2]) && hex(text[i + 3]) &&
        hex(text[i + 4]) && hex(text[i + 5]) && text[i + 6] == u'_')
      out += QStringLiteral("_x005F_");
    else
      out += text[i];
  }
  return out;
}
}  // namespace

void WorkbookWriter::addRow(const std::vector<WorkbookCellOut>& cells) {
  for (size_t c = 0; c < cells.size(); ++c) {
    // A cell holds no more than cellChars characters; a longer text is written up to there.
    const QByteArray text = escapedForWorkbook(cells[c].text.left(Limits::cellChars)).toUtf8();
    const lxw_error error = worksheet_write_string(book_->sheet, static_cast<lxw_row_t>(rows_), static_cast<lxw_col_t>(c),
                                                   text.constData(), cells[c].red ? book_->red : nullptr);
    if (error != LXW_NO_ERROR && error != LXW_ERROR_NULL_PARAMETER_IGNORED) {
      platform::debugLog(std::string("workbook row not written: ") + lxw_strerror(error));
      throw WorkbookError("The workbook could not be written");
    }
  }
  ++rows_;
}

void WorkbookWriter::close() {
  lxw_workbook* workbook = std::exchange(book_->workbook, nullptr);
  if (!workbook) return;
  // The library's file calls leave their error where the system puts it (and it reads it there
  // for its own message too).
  errno = 0;
  const lxw_error error = workbook_close(workbook);
  const std::error_code cause(errno, std::generic_category());
  if (error != LXW_NO_ERROR) {
    platform::debugLog(std::string("workbook not written: ") + lxw_strerror(error) + " (" + cause.message() + ")");
    throw fileWriteError("The workbook could not be written", cause);
  }
}

void WorkbookWriter::place() {
  close();
  if (book_->placed) return;
  std::error_code renamed;
  std::filesystem::rename(book_->partPath.toStdString(), book_->path.toStdString(), renamed);
  if (renamed) {
    platform::debugLog("workbook not placed: " + renamed.message());
    throw fileWriteError("The workbook could not be written", renamed);
  }
  book_->placed = true;
}

void WorkbookWriter::finish() {
  close();
  place();
}

WorkbookError fileWriteError(const char* text, const std::error_code& cause) {
  if (!platform::isNoSpaceError(cause)) return WorkbookError(text);
  WorkbookError error(std::string(text) + ": " + platform::plainFileError(cause));
  error.diskFull = true;
  return error;
}

void writeWorkbook(const QString& path, const WorkbookSheetOut& sheet) {
  WorkbookWriter writer(path);
  for (const auto& row : sheet) writer.addRow(row);
  writer.finish();
}

}  // namespace kv::app
