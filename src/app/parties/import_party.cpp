#include "parties/import_party.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>

#include "data/amounts.h"
#include "data/codes.h"
#include "data/gst_states.h"
#include "data/validations.h"
#include "db/database.h"
#include "db/write_transaction.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "shell/amounts.h"
#include "shell/ardeno_app.h"
#include "shell/database_worker.h"
#include "shell/metadata_bloc.h"
#include "shell/my_app.h"
#include "shell/navigator.h"
#include "shell/picked_file.h"
#include "shell/qs.h"
#include "shell/routes.h"
#include "shell/session_events.h"
#include "shell/snack_bar.h"
#include "shell/user_text.h"

namespace kv::app {

namespace partyimport {
namespace {

// The text of a cell of a text column; nothing for an empty cell or one whose value cannot be
// read (an error value, a formula without a value).
std::optional<std::string> textOf(const SheetCell& cell) {
  switch (cell.kind) {
    case SheetCell::Kind::empty:
    case SheetCell::Kind::error:
      return std::nullopt;
    case SheetCell::Kind::number:
      return QString::number(cell.number, 'g', QLocale::FloatingPointShortest).toStdString();
    case SheetCell::Kind::text:
    case SheetCell::Kind::boolean:
    case SheetCell::Kind::date:
      if (cell.text.isEmpty()) return std::nullopt;
      return cell.text.toStdString();
  }
  return std::nullopt;
}

// A number cell, or a text cell holding a number. A date, a truth value or an error is none.
std::optional<double> numberOf(const SheetCell& cell) {
  if (cell.kind == SheetCell::Kind::number) return std::isfinite(cell.number) ? std::optional(cell.number) : std::nullopt;
  if (cell.kind != SheetCell::Kind::text) return std::nullopt;
  bool ok = false;
  const double value = cell.text.trimmed().toDouble(&ok);
  return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

// The text of a cell of a number column that holds something other than a number, as read.
std::optional<QString> notANumber(const SheetCell& cell) {
  if (cell.kind == SheetCell::Kind::empty || numberOf(cell)) return std::nullopt;
  if (cell.kind == SheetCell::Kind::number) return QString::number(cell.number);  // infinite or not a number
  if (cell.kind == SheetCell::Kind::text && cell.text.trimmed().isEmpty()) return std::nullopt;
  return cell.text;
}

const SheetCell& cellAt(const SheetRow& row, size_t index) {
  static const SheetCell empty;
  return index < row.size() ? row[index] : empty;
}

std::vector<WorkbookCellOut> headerCells() {
  std::vector<WorkbookCellOut> row;
  for (const QString& text : importHeaderTexts()) row.push_back({text, false});
  return row;
}

// The error workbook's header: the seven columns and the reasons beside them.
std::vector<WorkbookCellOut> errorHeaderCells() {
  std::vector<WorkbookCellOut> row = headerCells();
  row.push_back({QStringLiteral("Reason"), false});
  return row;
}

}  // namespace

const QStringList& importHeaderTexts() {
  static const QStringList texts{QStringLiteral("Party Name*"), QStringLiteral("Mobile No"), QStringLiteral("Party Type*"),
                                 QStringLiteral("Address"),     QStringLiteral("Pin Code"),  QStringLiteral("Balance"),
                                 QStringLiteral("GSTIN")};
  return texts;
}

QString importNumberText(double value) {
  QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
  if (text.contains(QLatin1Char('e')) || text.contains(QLatin1Char('E'))) {
    // Plain digits, as the shortest fixed form that still reads back the same.
    for (int decimals = 1; decimals <= 17; ++decimals) {
      const QString fixed = QString::number(value, 'f', decimals);
      if (fixed.toDouble() == value) {
        text = fixed;
        break;
      }
    }
  }
  if (!text.contains(QLatin1Char('.')) && std::isfinite(value)) text += QStringLiteral(".0");
  return text;
}

namespace {
// The text with each character that is no text written as its "_xHHHH_" escape; none when every
// character is text. A tab and the line breaks are text; other control characters, a half of a
// character pair without its other half and the two non-characters at the end of the plane are
// not (they cannot be stored or shown as they are).
std::optional<QString> unstorableText(const QString& text) {
  QString shown;
  bool found = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    bool bad = (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c.unicode() == 0xFFFE ||
               c.unicode() == 0xFFFF;
    if (c.isHighSurrogate()) {
      if (i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        shown += c;
        shown += text[++i];
        continue;
      }
      bad = true;
    } else if (c.isLowSurrogate()) {
      bad = true;
    }
    if (bad) {
      found = true;
      shown += QStringLiteral("_x%1_").arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    } else {
      shown += c;
    }
  }
  if (!found) return std::nullopt;
  return shown;
}
}  // namespace

AddPartyFromFile AddPartyFromFile::fromRow(const SheetRow& row) {
  AddPartyFromFile p;
  for (size_t i = 0; i < 7; ++i) {
    const SheetCell& cell = cellAt(row, i);
    if (!cell.isEmpty()) p.hasData = true;
    if (cell.kind == SheetCell::Kind::error) p.unreadable[i] = cell.text;
    if (cell.kind == SheetCell::Kind::text) p.unstorable[i] = unstorableText(cell.text);
    p.cut[i] = cell.cut;
  }
  p.name = textOf(cellAt(row, 0));
  // A mobile number written as text is its digits alone; any other text ("+919811111121",
  // "98765 43210") is no number of ten digits, and is shown as the file has it.
  const SheetCell& mobileCell = cellAt(row, 1);
  const QString mobileTyped = mobileCell.kind == SheetCell::Kind::text ? mobileCell.text.trimmed() : QString();
  if (!mobileTyped.isEmpty() &&
      !std::all_of(mobileTyped.begin(), mobileTyped.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
    p.mobileText = mobileCell.text;
  else if (const auto mobile = numberOf(mobileCell))
    p.mobile = QString::number(std::round(*mobile), 'f', 0).toStdString();
  else
    p.mobileText = notANumber(mobileCell);
  if (auto type = textOf(cellAt(row, 2))) {
    const QString lower = QString::fromStdString(*type).toLower();
    p.primary_type = (lower.left(1).toUpper() + lower.mid(1)).toStdString();
  }
  p.address.address1 = textOf(cellAt(row, 3));
  if (const auto pin = numberOf(cellAt(row, 4)))
    // Beyond fifteen digits the number is no PIN code at all; it is kept long enough to be refused.
    p.address.pincode = std::fabs(*pin) < 1e15 ? static_cast<std::int64_t>(std::trunc(*pin)) : 9999999999999999LL;
  else p.pincodeText = notANumber(cellAt(row, 4));
  p.opening_balance = numberOf(cellAt(row, 5));
  if (!p.opening_balance) p.balanceText = notANumber(cellAt(row, 5));
  // The party editor keeps a GSTIN in capitals, whatever was typed.
  if (auto gstin = textOf(cellAt(row, 6))) p.gstin = QString::fromStdString(*gstin).toUpper().toStdString();
  return p;
}

bool AddPartyFromFile::allEmpty() const {
  return !hasData && !name && !mobile && !primary_type && !address.address1 && !address.pincode && !opening_balance &&
         !gstin && !mobileText && !pincodeText && !balanceText;
}

Result AddPartyFromFile::isValid() const {
  Result verdict;
  verdict.errors = {Error{qs(name)},
                    Error{mobileText ? *mobileText : qs(mobile)},
                    Error{qs(primary_type)},
                    Error{qs(address.address1)},
                    Error{address.pincode ? QString::number(*address.pincode) : pincodeText.value_or(QString())},
                    Error{opening_balance ? (data::holdable(*opening_balance)
                                                 ? importNumberText(*opening_balance)
                                                 : QString::number(*opening_balance, 'g', QLocale::FloatingPointShortest))
                                          : balanceText.value_or(QString())},
                    Error{qs(gstin)}};
  std::array<QString, 7> why;
  // Marks a cell as failing, with what the error workbook's cell shows instead of its value and
  // the reason its row was refused (the cell's first reason is kept).
  auto fail = [&](int column, const QString& reason, std::optional<QString> text = std::nullopt) {
    verdict.valid = false;
    verdict.errors[column].valid = false;
    if (text) verdict.errors[column].text = *text;
    if (why[column].isEmpty()) why[column] = importHeaderTexts()[column] + QStringLiteral(": ") + reason;
  };
  // A cell longer than a spreadsheet cell holds is refused whole, never taken in part.
  for (int column = 0; column < 7; ++column)
    if (cut[column])
      fail(column, QStringLiteral("longer than a cell holds (%1 characters)").arg(groupedCount(WorkbookLimits::cellChars)));
  // A cell holding a character that is no text is refused, never stored altered; it is shown with
  // that character as its escape.
  for (int column = 0; column < 7; ++column)
    if (unstorable[column]) fail(column, QStringLiteral("holds a character that is not text"), unstorable[column]);
  // A cell whose value cannot be read (an error value, a formula never calculated) is shown as
  // it reads and never taken for an empty one.
  for (int column : {0, 2, 3, 6})
    if (unreadable[column]) fail(column, QStringLiteral("holds no value that can be read"), unreadable[column]);
  if (!name && !unreadable[0]) {
    fail(0, QStringLiteral("missing"), QStringLiteral("Missing"));
  } else if (name) {
    const QString text = QString::fromStdString(*name);
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); }))
      fail(0, QStringLiteral("a name needs at least one letter"));
    else if (text.size() > kTextFieldChars)
      fail(0, QStringLiteral("longer than the %1 characters a name holds").arg(kTextFieldChars));
  }
  if (unreadable[2]) {
  } else if (!primary_type) {
    fail(2, QStringLiteral("missing"), QStringLiteral("Missing"));
  } else {
    const QString lower = QString::fromStdString(*primary_type).toLower();
    if (lower != QLatin1String("customer") && lower != QLatin1String("vendor") && lower != QLatin1String("agent") &&
        lower != QLatin1String("employee"))
      fail(2, QStringLiteral("not Customer, Vendor, Agent or Employee"));
  }
  // A mobile number is ten digits, nothing else.
  const QString mobileDigits = qs(mobile);
  if (mobileText || (!mobileDigits.isEmpty() && (mobileDigits.size() != 10 ||
                                                 !std::all_of(mobileDigits.begin(), mobileDigits.end(),
                                                              [](QChar c) { return c >= u'0' && c <= u'9'; }))))
    fail(1, QStringLiteral("not a number of 10 digits"));
  if (address.address1 && QString::fromStdString(*address.address1).size() > kTextFieldChars)
    fail(3, QStringLiteral("longer than the %1 characters an address holds").arg(kTextFieldChars));
  // A balance that is no number is shown as read rather than dropped; one beyond what the books
  // hold is refused as the party editor refuses it.
  if (balanceText) fail(5, QStringLiteral("not a number"));
  else if (opening_balance && !data::holdable(*opening_balance)) fail(5, QStringLiteral("larger than the books hold"));
  if (gstin && !data::validateGSTINReg(*gstin)) {
    fail(6, QStringLiteral("not a valid GSTIN"));
  } else if (pincodeText) {
    fail(4, QStringLiteral("not a number"));
  } else if (address.pincode && QString::number(*address.pincode).size() != 6) {
    fail(4, QStringLiteral("not a PIN code of 6 digits"), QStringLiteral("Invalid"));
  }
  for (const QString& reason : why)
    if (!reason.isEmpty()) verdict.reasons << reason;
  return verdict;
}

std::array<QString, 7> AddPartyFromFile::successTexts() const {
  return {qs(name),
          qs(mobile),
          qs(primary_type),
          qs(address.address1),
          address.pincode ? QString::number(*address.pincode) : QString(),
          opening_balance ? importNumberText(*opening_balance) : QString(),
          qs(gstin)};
}

data::AddPartyFromFile AddPartyFromFile::toServiceRow() const {
  data::AddPartyFromFile row;
  row.name = name.value_or("");
  row.mobile = mobile.value_or("");
  row.primaryType = primary_type.value_or("");
  row.address = address;
  row.openingBalance = opening_balance;
  row.gstin = gstin;
  return row;
}

bool headerMatches(const SheetRow& header) {
  static const char* expected[] = {"partyname*", "mobileno", "partytype*", "address", "pincode", "balance", "gstin"};
  for (size_t i = 0; i < 7; ++i) {
    if (i >= header.size()) return false;
    const SheetCell& cell = header[i];
    QString text = cell.kind == SheetCell::Kind::number ? QString::number(cell.number) : cell.text;
    text = text.toLower();
    text.remove(QLatin1Char(' '));
    if (text != QLatin1String(expected[i])) return false;
  }
  return true;
}

RowChecker::RowChecker(std::shared_ptr<const PinDirectory> places, Sinks sinks)
    : places_(std::move(places)), sinks_(std::move(sinks)) {}

void RowChecker::header(const SheetRow& cells) {
  // Every row is as wide as the widest: a header of seven cells has them all, a shorter one
  // waits for the widest row to say which message it gets.
  headerOk_ = cells.size() >= 7 && headerMatches(cells);
  if (cells.size() >= 7 && !headerOk_) refusal_ = QStringLiteral("Headers are not in proper format");
}

void RowChecker::row(int number, const SheetRow& cells) {
  if (!headerSeen_) {
    headerSeen_ = true;
    if (number == 0) {
      widest_ = cells.size();
      header(cells);
      return;
    }
    header({});  // row 1 is empty
  }
  widest_ = std::max(widest_, cells.size());
  if (!headerOk_) return;  // read on only to learn the widest row

  AddPartyFromFile record = AddPartyFromFile::fromRow(cells);
  if (record.allEmpty()) return;
  ++total;
  const Result verdict = record.isValid();
  if (!verdict.valid) {
    if (errors++ == 0) sinks_.errorRow(errorHeaderCells());
    std::vector<WorkbookCellOut> out;
    for (const auto& error : verdict.errors) out.push_back({error.text, !error.valid});
    out.push_back({verdict.reasons.join(QStringLiteral("; ")), false});
    sinks_.errorRow(out);
    return;
  }
  // Stored at the business's decimal places, and shown so in the success workbook.
  if (record.opening_balance) record.opening_balance = data::roundToDecimalPlaces(*record.opening_balance, decimals);
  if (accepted++ == 0) sinks_.successRow(headerCells());
  std::vector<WorkbookCellOut> out;
  for (const QString& text : record.successTexts()) out.push_back({text, false});
  sinks_.successRow(out);
  // The place of the PIN code; a code the lists lack leaves the address without one.
  if (record.address.pincode && places_)
    if (const PinPlace* place = places_->find(*record.address.pincode)) {
      record.address.city = place->city;
      record.address.state = place->state;
      record.address.country = "IND";
    }
  // A registered party's state is its GSTIN's: an address without a state takes it; an address
  // in another state is kept as written and the row is named in the result.
  const std::string registered = record.gstin && places_ ? places_->stateOfGstin(*record.gstin) : std::string();
  if (!registered.empty()) {
    if (!record.address.state || record.address.state->empty()) {
      record.address.state = registered;
      record.address.country = "IND";
    } else if (const std::string note = data::gstinStateMismatchNote(registered, *record.address.state); !note.empty()) {
      if (gstinMismatches++ < kGstinNotesListed)
        gstinNotes << QStringLiteral("Row %1, %2: %3")
                          .arg(number + 1)
                          .arg(QString::fromStdString(record.name.value_or("")), QString::fromStdString(note));
    }
  }
  sinks_.accepted(std::move(record));
}

QString RowChecker::finish() {
  if (!headerSeen_ || headerOk_) return {};
  if (!refusal_.isEmpty()) return refusal_;
  return widest_ < 7 ? QStringLiteral("Some fields are missing") : QStringLiteral("Headers are not in proper format");
}

CheckedRows checkRows(const std::vector<SheetRow>& rows, std::shared_ptr<const PinDirectory> places) {
  CheckedRows out;
  RowChecker checker(std::move(places),
                     {[&](const std::vector<WorkbookCellOut>& r) { out.errorWorkbook.push_back(r); },
                      [&](const std::vector<WorkbookCellOut>& r) { out.successWorkbook.push_back(r); },
                      [&](AddPartyFromFile&& p) { out.accepted.push_back(std::move(p)); }});
  for (size_t i = 0; i < rows.size(); ++i)
    if (!rows[i].empty()) checker.row(static_cast<int>(i), rows[i]);
  out.total = checker.total;
  return out;
}

QString storeFailureMessage(const std::string& reason) {
  QString why = QStringLiteral("the book could not be written");
  if (reason.find("financial year") != std::string::npos) why = QStringLiteral("the start of the financial year is not set");
  else if (reason.find("disk is full") != std::string::npos) why = QLatin1String(kv::platform::kDiskFull);
  else if (reason.find("database is locked") != std::string::npos || reason.find("database is busy") != std::string::npos)
    why = QStringLiteral("the book is in use by another program (try again in a moment)");
  return QStringLiteral("The parties could not be saved: %1. %2").arg(why, QString::fromLatin1(kNothingStored));
}

QString groupedCount(qint64 count) { return indianGrouping(QString::number(count)); }

int Progress::percent() const {
  // The reading takes about half of an import's time, the storing the other half.
  if (storing) return 50 + (accepted > 0 ? static_cast<int>(std::clamp(50.0 * stored / accepted, 0.0, 50.0)) : 50);
  if (readPercent < 0) return -1;
  return std::clamp(readPercent / 2, 0, 50);
}

// ---------------------------------------------------------------- the import under way

// Why an import stopped before its end.
enum class Halt { none, cancelled, quitting, sessionEnded, loggingOut };

namespace {
// Ends the reading of a file early; not an error of the file.
struct Stop {};

QPointer<ImportRun>& currentRun() {
  static QPointer<ImportRun> run;
  return run;
}

// The result of an import that ended away from its screen; a session's own: gone with it.
QVariantMap& unseen() {
  static QVariantMap result;
  static const QMetaObject::Connection forgotten =
      QObject::connect(&SessionEvents::instance(), &SessionEvents::sessionChanged, [] { result.clear(); });
  (void)forgotten;
  return result;
}

// The message of an import that stopped; none when the program is ending (nobody reads it).
QString haltMessage(Halt halt) {
  switch (halt) {
    case Halt::cancelled:
      return QStringLiteral("The import was cancelled. ") + QString::fromLatin1(kNothingStored);
    case Halt::sessionEnded:
      return QStringLiteral("The book was closed during the import. ") + QString::fromLatin1(kNothingStored);
    case Halt::loggingOut:
      return QStringLiteral("The import was stopped for the logout. ") + QString::fromLatin1(kNothingStored);
    case Halt::quitting:
    case Halt::none:
      break;
  }
  return {};
}

// The message of a file that could not be read to its end: the reader's reason, where it was
// found, and that nothing was stored.
QString readingFailure(const QString& reason, int lastRow, bool inRow = false) {
  QString message = reason;
  // Where a fault of the file was found (a result file that could not be written is none): in a
  // cell of a row, or after the last row read.
  if (lastRow > 0 && (reason == QLatin1String(kWorkbookUnreadable) || reason == QLatin1String(kWorkbookTooLarge)))
    message += (inRow ? QStringLiteral(" (found in row %1)") : QStringLiteral(" (found after row %1)"))
                   .arg(groupedCount(lastRow));
  return message + QStringLiteral(". ") + QString::fromLatin1(kNothingStored);
}
}  // namespace

// The accepted rows, kept packed between their reading and their storing: a few dozen bytes a
// party, whatever the length of the list.
class StagedParties {
 public:
  void add(const data::AddPartyFromFile& row) {
    text(row.name);
    text(row.mobile);
    text(row.primaryType);
    optionalText(row.address.address1);
    optionalText(row.address.city);
    optionalText(row.address.state);
    optionalText(row.address.country);
    optionalText(row.gstin);
    optionalNumber(row.address.pincode);
    optionalNumber(row.openingBalance);
    ++count_;
  }
  size_t size() const { return count_; }
  // From the first row again (a storing that starts anew).
  void rewind() {
    taken_ = 0;
    at_ = 0;
  }
  // The next `count` rows (fewer at the end), in the order they were added.
  std::vector<data::AddPartyFromFile> next(size_t count) {
    std::vector<data::AddPartyFromFile> rows;
    while (rows.size() < count && taken_ < count_) {
      data::AddPartyFromFile row;
      row.name = readText();
      row.mobile = readText();
      row.primaryType = readText();
      row.address.address1 = readOptionalText();
      row.address.city = readOptionalText();
      row.address.state = readOptionalText();
      row.address.country = readOptionalText();
      row.gstin = readOptionalText();
      row.address.pincode = readOptionalNumber<std::int64_t>();
      row.openingBalance = readOptionalNumber<double>();
      rows.push_back(std::move(row));
      ++taken_;
    }
    return rows;
  }

 private:
  template <typename T>
  void raw(const T& value) {
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void text(const std::string& value) {
    raw(static_cast<std::uint32_t>(value.size()));
    bytes_ += value;
  }
  void optionalText(const std::optional<std::string>& value) {
    bytes_ += value ? '\1' : '\0';
    if (value) text(*value);
  }
  template <typename T>
  void optionalNumber(const std::optional<T>& value) {
    bytes_ += value ? '\1' : '\0';
    if (value) raw(*value);
  }
  template <typename T>
  T readRaw() {
    T value;
    std::memcpy(&value, bytes_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  std::string readText() {
    const auto size = readRaw<std::uint32_t>();
    std::string value = bytes_.substr(at_, size);
    at_ += size;
    return value;
  }
  std::optional<std::string> readOptionalText() {
    if (bytes_[at_++] == '\0') return std::nullopt;
    return readText();
  }
  template <typename T>
  std::optional<T> readOptionalNumber() {
    if (bytes_[at_++] == '\0') return std::nullopt;
    return readRaw<T>();
  }

  std::string bytes_;
  size_t count_ = 0;
  size_t taken_ = 0;
  size_t at_ = 0;
};

// What the reading thread, the database worker and the user-interface thread share.
struct ImportRun::Shared {
  mutable std::mutex mutex;
  Progress progress;
  Halt halt = Halt::none;
  int holds = 0;            // questions about the import open now
  bool committing = false;  // past the point where a question or a cancel could still stop it
  bool lateCancel = false;  // a cancel that came once it was committing

  Halt halted() const {
    std::lock_guard lock(mutex);
    return halt;
  }
  void stop(Halt why) {
    std::lock_guard lock(mutex);
    if (halt == Halt::none) halt = why;
  }
  // A cancel: false once it is committing, when nothing can stop it any more.
  bool cancel() {
    std::lock_guard lock(mutex);
    if (committing) {
      lateCancel = true;
      progress.committing = true;  // the screen withdraws its Cancel now
      return false;
    }
    if (halt == Halt::none) halt = Halt::cancelled;
    return true;
  }
  bool pastRecall() const {
    std::lock_guard lock(mutex);
    return committing;
  }
  bool lateCancelled() const {
    std::lock_guard lock(mutex);
    return lateCancel;
  }
  // A question about the import opens: false once it is committing (nothing can stop it then).
  bool hold() {
    std::lock_guard lock(mutex);
    if (committing) return false;
    ++holds;
    return true;
  }
  // The question is answered; true when no other one is open.
  bool release() {
    std::lock_guard lock(mutex);
    if (holds > 0) --holds;
    return holds == 0;
  }
  bool held() const {
    std::lock_guard lock(mutex);
    return holds > 0;
  }
  // Whether the storing goes on: it stops when the import was stopped, it gives way (keeping
  // nothing) while a question about the import is open, and `commit` past this point nothing
  // can stop it any more.
  enum class Go { on, halted, held };
  Go mayGoOn(bool commit) {
    std::lock_guard lock(mutex);
    if (halt != Halt::none) return Go::halted;
    if (holds > 0) return Go::held;
    if (commit) committing = true;
    return Go::on;
  }
  void update(const std::function<void(Progress&)>& change) {
    std::lock_guard lock(mutex);
    change(progress);
  }
};

// What the reading of a file leaves for the storing: the accepted rows and the result files,
// written completely beside their places (moved into them once the parties are stored), or the
// message the import ends with.
struct ImportRun::Reading {
  StagedParties parties;
  std::unique_ptr<WorkbookWriter> errorBook;
  std::unique_ptr<WorkbookWriter> successBook;
  QString uploadedPart;  // the copy of the chosen file, beside "3.xlsx" or "3.xls"
  int total = 0;
  int errors = 0;
  int accepted = 0;
  int gstinMismatches = 0;
  QStringList gstinNotes;
  bool empty = false;  // an empty sheet: the import ends without a word
  std::optional<QString> message;  // the import ends here with it; nothing is stored

  ~Reading() {
    if (!uploadedPart.isEmpty()) QFile::remove(uploadedPart);
  }
};

ImportRun* ImportRun::current() { return currentRun().data(); }

ImportRun* ImportRun::start(ImportFiles files, std::shared_ptr<const PinDirectory> places, int decimals) {
  if (current()) return nullptr;
  // A new import: the result of an earlier one is no longer waiting to be shown (its files stay).
  unseen().clear();
  auto* run = new ImportRun(std::move(files), std::move(places), decimals);
  currentRun() = run;
  run->launch();
  return run;
}

ImportRun::ImportRun(ImportFiles files, std::shared_ptr<const PinDirectory> places, int decimals)
    : QObject(QCoreApplication::instance()),
      files_(std::move(files)),
      places_(std::move(places)),
      decimals_(decimals),
      shared_(std::make_shared<Shared>()) {
  // A program that ends during an import stops it at the next row or batch: nothing is stored.
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { halt(Halt::quitting); });
  // Parties read for a session that ended are not the new session's: none is stored.
  connect(&SessionEvents::instance(), &SessionEvents::sessionChanged, this, [this] { halt(Halt::sessionEnded); });
  // Closing the window or logging out asks whether to stop the import.
  setWorkStoppedByLeaving(this);
}

QString ImportRun::closeQuestion() const {
  // Past recall the program waits for the commit before it ends: the parties are kept.
  if (shared_->pastRecall())
    return QStringLiteral("The parties of the import are being saved; all of them will be kept. Are you sure you "
                          "want to close Kv Lumo?");
  return QStringLiteral("A party import is under way. Stop it and close Kv Lumo? No party of the file will be stored.");
}

QString ImportRun::logoutQuestion() const {
  if (shared_->pastRecall())
    return QStringLiteral("The parties of the import are being saved; all of them will be kept. Are you sure you "
                          "want to log out?");
  return QStringLiteral("A party import is under way. Stop it and log out? No party of the file will be stored.");
}

bool ImportRun::hold() { return shared_->hold(); }

void ImportRun::release() {
  // The last question answered without stopping the import: a storing that gave way starts anew.
  if (!shared_->release() || !waiting_) return;
  std::shared_ptr<Reading> reading = std::move(waiting_);
  waiting_.reset();
  store(reading);
}

void ImportRun::stop(bool loggingOut) { halt(loggingOut ? Halt::loggingOut : Halt::cancelled); }

void ImportRun::halt(Halt why) {
  shared_->stop(why);
  // A storing that gave way to a question stored nothing: the import ends here (after the caller
  // is done, as every ending comes).
  if (!waiting_) return;
  waiting_.reset();
  QMetaObject::invokeMethod(
      this, [this] { end({}, haltMessage(shared_->halted())); }, Qt::QueuedConnection);
}

void ImportRun::whenEnded(QObject* context, std::function<void()> done) {
  connect(this, &ImportRun::finished, context, [done = std::move(done)] { done(); }, Qt::SingleShotConnection);
}

ImportRun::~ImportRun() = default;

Progress ImportRun::progress() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->progress;
}

bool ImportRun::cancel() {
  if (!shared_->cancel()) {
    // Too late: the screen shows at once that it can no longer be cancelled.
    emit progressed();
    return false;
  }
  halt(Halt::cancelled);
  return true;
}

QVariantMap ImportRun::unseenResult() { return unseen(); }

QVariantMap ImportRun::takeUnseenResult() { return std::exchange(unseen(), {}); }

bool ImportRun::claimOutcome() { return !std::exchange(claimed_, true); }

void ImportRun::end(const QVariantMap& arguments, const QString& message) {
  if (currentRun() == this) currentRun() = nullptr;
  if (workStoppedByLeaving() == this) setWorkStoppedByLeaving(nullptr);
  // Stored already when a logout came: said wherever the user is; its result screen never opens
  // over the logout.
  if (shared_->halted() == Halt::loggingOut && !arguments.isEmpty()) {
    showSnackBar(nullptr, QStringLiteral("Import Party: ") + savedCounts(arguments) + errorsKeptIn(arguments) + gstinMismatchesSaid(arguments),
                 SnackBarTypes::success, 6);
    emit finished({}, {});
  } else {
    // The import's screen, when it is the one shown, claims the outcome and shows it.
    emit finished(arguments, message);
    if (!claimed_) {
      // The screen was left meanwhile: the outcome is told wherever the user is now, and its
      // result screen opens when Import Party is shown again, in this session.
      if (!message.isEmpty()) {
        showSnackBar(nullptr, QStringLiteral("Import Party: ") + message, SnackBarTypes::error, 4);
      } else if (!arguments.isEmpty()) {
        showSnackBar(nullptr, QStringLiteral("Import Party: ") + savedCounts(arguments) + errorsKeptIn(arguments) + gstinMismatchesSaid(arguments),
                     SnackBarTypes::success, 6);
        if (shared_->halted() == Halt::none) unseen() = arguments;
      }
    }
  }
  // A cancel that came once the parties were being kept did not stop them: said plainly.
  if (!arguments.isEmpty() && shared_->lateCancelled()) {
    const int saved = arguments.value(QStringLiteral("successFileEntryCount")).toInt();
    const QString what =
        saved == 1 ? QStringLiteral("The party was saved.") : QStringLiteral("All %1 parties were saved.").arg(groupedCount(saved));
    showSnackBar(nullptr, QStringLiteral("The cancel came too late: the parties were already being saved. ") + what,
                 SnackBarTypes::info, 6);
  }
  deleteLater();
}

QString errorsKeptIn(const QVariantMap& arguments) {
  if (arguments.value(QStringLiteral("errorFileEntryCount")).toInt() <= 0) return {};
  return QStringLiteral(" (each with its reason in %1)")
      .arg(QDir::toNativeSeparators(arguments.value(QStringLiteral("errorFilePath")).toString()));
}

QString gstinMismatchesSaid(const QVariantMap& arguments) {
  const int count = arguments.value(QStringLiteral("gstinMismatchCount")).toInt();
  if (count <= 0) return {};
  return count == 1 ? QStringLiteral("; 1 party has a GSTIN of another state than its address")
                    : QStringLiteral("; %1 parties have a GSTIN of another state than their address").arg(groupedCount(count));
}

QString savedCounts(const QVariantMap& arguments) {
  const int saved = arguments.value(QStringLiteral("successFileEntryCount")).toInt();
  const int errors = arguments.value(QStringLiteral("errorFileEntryCount")).toInt();
  return QStringLiteral("%1 %2 saved, %3 %4 with errors")
      .arg(groupedCount(saved), saved == 1 ? QStringLiteral("party") : QStringLiteral("parties"), groupedCount(errors),
           errors == 1 ? QStringLiteral("row") : QStringLiteral("rows"));
}

void ImportRun::launch() {
  QPointer<ImportRun> self(this);
  QThreadPool::globalInstance()->start([self, files = files_, places = places_, decimals = decimals_, shared = shared_] {
    std::shared_ptr<Reading> reading = read(files, places, decimals, *shared, [self] { notify(self); });
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [self, reading] {
          if (self) self->afterReading(reading);
        },
        Qt::QueuedConnection);
  });
}

void ImportRun::notify(const QPointer<ImportRun>& self) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(
      app,
      [self] {
        if (self) emit self->progressed();
      },
      Qt::QueuedConnection);
}

std::shared_ptr<ImportRun::Reading> ImportRun::read(const ImportFiles& files,
                                                    const std::shared_ptr<const PinDirectory>& places, int decimals,
                                                    Shared& shared, const std::function<void()>& notify) {
  auto reading = std::make_shared<Reading>();
  QElapsedTimer sinceShown;
  sinceShown.start();
  // Tells the screen how far the import has come, a few times a second at most.
  auto report = [&](bool now) {
    if (!now && sinceShown.elapsed() < 100) return;
    sinceShown.restart();
    notify();
  };
  int lastRow = 0;  // the sheet's last row read, from 1
  try {
    QDir().mkpath(QFileInfo(files.error).absolutePath());
    QDir().mkpath(QFileInfo(files.uploaded).absolutePath());
    reading->errorBook = std::make_unique<WorkbookWriter>(files.error);
    reading->successBook = std::make_unique<WorkbookWriter>(files.success);
    RowChecker checker(places, {[&](const std::vector<WorkbookCellOut>& r) { reading->errorBook->addRow(r); },
                                [&](const std::vector<WorkbookCellOut>& r) { reading->successBook->addRow(r); },
                                [&](AddPartyFromFile&& p) { reading->parties.add(p.toServiceRow()); }});
    checker.decimals = decimals;
    // The file as it is now, read once: its copy among the result files is what was read, whatever
    // becomes of the file meanwhile.
    const QByteArray bytes = readWorkbookFile(files.chosen);
    keepCopy(*reading, files, bytes);
    if (stepForTests) stepForTests("reading");
    bool sawRows = false;
    try {
      readSheetRows(
          bytes,
          [&](int number, SheetRow& cells) {
            sawRows = true;
            lastRow = number + 1;
            checker.row(number, cells);
            if (checker.refused() || shared.halted() != Halt::none) throw Stop{};
            shared.update([&](Progress& p) {
              p.read = checker.total;
              p.accepted = checker.accepted;
            });
            report(false);
          },
          [&](int percent) {
            shared.update([&](Progress& p) { p.readPercent = percent; });
            report(false);
          });
    } catch (const Stop&) {
    }
    if (const Halt halt = shared.halted(); halt != Halt::none) {
      reading->message = haltMessage(halt);
      return reading;
    }
    if (QString refusal = checker.finish(); !refusal.isEmpty()) {
      reading->message = refusal;
      return reading;
    }
    reading->empty = !sawRows;
    if (reading->empty) return reading;
    reading->total = checker.total;
    reading->errors = checker.errors;
    reading->accepted = checker.accepted;
    reading->gstinMismatches = checker.gstinMismatches;
    reading->gstinNotes = checker.gstinNotes;
    shared.update([&](Progress& p) {
      p.readPercent = 100;
      p.read = checker.total;
      p.accepted = checker.accepted;
      p.storing = true;
    });
    report(true);
    readyResults(*reading);
  } catch (const WorkbookError& e) {
    reading->message = readingFailure(QString::fromUtf8(e.what()), e.nowhere ? 0 : e.row ? e.row : lastRow,
                                      e.row && e.inRow);
  } catch (const std::bad_alloc&) {
    reading->message = readingFailure(QString::fromLatin1(kWorkbookTooLarge), lastRow);
  } catch (const std::exception& e) {
    kv::platform::debugLog(std::string("Import not read: ") + e.what());
    reading->message = readingFailure(QString::fromLatin1(kWorkbookUnreadable), lastRow);
  }
  return reading;
}

void ImportRun::keepCopy(Reading& reading, const ImportFiles& files, const QByteArray& bytes) {
  if (QFileInfo(files.uploaded).absoluteFilePath() == QFileInfo(files.chosen).absoluteFilePath()) return;
  static constexpr const char* kNotCopied = "The chosen file could not be copied";
  std::filesystem::path part;
  const int fd = kv::platform::createPartFile(files.uploaded.toStdString(), part);
  if (fd < 0) throw fileWriteError(kNotCopied, std::error_code(errno, std::generic_category()));
  reading.uploadedPart = QString::fromStdString(part.string());
  const bool written =
      kv::platform::writeAll(fd, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  const std::error_code cause(errno, std::generic_category());
  ::close(fd);
  if (!written) throw fileWriteError(kNotCopied, cause);
}

void ImportRun::readyResults(Reading& reading) {
  // The result files are made whole before anything is stored: a file that cannot be written
  // ends the import with nothing stored.
  reading.errorBook->close();
  reading.successBook->close();
}

void ImportRun::afterReading(const std::shared_ptr<Reading>& reading) {
  if (reading->message) return end({}, *reading->message);
  if (reading->empty) return end({}, {});
  store(reading);
}

void ImportRun::store(const std::shared_ptr<Reading>& reading) {
  if (const Halt halt = shared_->halted(); halt != Halt::none) return end({}, haltMessage(halt));
  // A question about the import is open (closing the window, logging out): the storing waits for
  // its answer, with nothing stored meanwhile.
  if (shared_->held()) {
    waiting_ = reading;
    shared_->update([](Progress& p) {
      p.stored = 0;
      p.held = true;
    });
    emit progressed();
    return;
  }
  shared_->update([](Progress& p) {
    p.stored = 0;
    p.held = false;
  });
  QPointer<ImportRun> self(this);
  DatabaseWorker::instance().run<Stored>(
      this,
      [reading, shared = shared_, self] {
        reading->parties.rewind();
        return storeAll(reading->parties, *shared, [self] { notify(self); });
      },
      [this, reading](const Stored& stored) {
        if (stored.gaveWay) return store(reading);  // waits for the answer, or starts anew after it
        if (stored.message) return end({}, *stored.message);
        end(placeResults(*reading), {});
      },
      [this](const std::string& error) { end({}, storeFailureMessage(error)); });
}

ImportRun::Stored ImportRun::storeAll(StagedParties& parties, Shared& shared, const std::function<void()>& notify) {
  QElapsedTimer sinceShown;
  sinceShown.start();
  std::string failure;
  // Between two batches and before the commit: a cancel, a sign-out, a logout or the program's
  // end stops the storing; a question about the import open now makes it give way. Either way the
  // transaction is rolled back and nothing is stored.
  auto stopsHere = [&](bool commit) -> std::optional<Stored> {
    switch (shared.mayGoOn(commit)) {
      case Shared::Go::halted:
        return Stored{haltMessage(shared.halted()), false};
      case Shared::Go::held:
        return Stored{std::nullopt, true};
      case Shared::Go::on:
        break;
    }
    return std::nullopt;
  };
  try {
    db::WriteTransaction transaction{db::RE_ZARIRAROdb()};
    for (size_t first = 0; first < parties.size(); first += kBatchRows) {
      if (auto stop = stopsHere(false)) return *stop;
      if (stepForTests && first + kBatchRows >= parties.size()) stepForTests("lastBatch");
      const std::vector<data::AddPartyFromFile> rows = parties.next(kBatchRows);
      const data::Result<> result = data::PartyServices::addMultipleParties(rows);
      if (!result.isSuccess) {
        failure = result.message.empty() ? "not stored" : result.message;
        break;
      }
      shared.update([&](Progress& p) { p.stored += static_cast<int>(rows.size()); });
      if (sinceShown.elapsed() >= 100) {
        sinceShown.restart();
        notify();
      }
    }
    if (failure.empty()) {
      if (auto stop = stopsHere(true)) return *stop;
      // Past recall: the screen withdraws its Cancel at once.
      if (stepForTests) stepForTests("commit");
      shared.update([](Progress& p) { p.committing = true; });
      notify();
      transaction.commit();
      return {};
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  kv::platform::debugLog("Import not stored: " + failure);
  return Stored{storeFailureMessage(failure), false};
}

QVariantMap ImportRun::placeResults(Reading& reading) const {
  // The parties are stored: the result files take their places (each a rename).
  try {
    reading.errorBook->place();
    reading.successBook->place();
    if (!reading.uploadedPart.isEmpty()) {
      std::error_code renamed;
      std::filesystem::rename(reading.uploadedPart.toStdString(), files_.uploaded.toStdString(), renamed);
      if (renamed) throw fileWriteError("The chosen file could not be copied", renamed);
      reading.uploadedPart.clear();
    }
  } catch (const std::exception& e) {
    kv::platform::debugLog(std::string("Import result files not placed: ") + e.what());
    const auto* failed = dynamic_cast<const WorkbookError*>(&e);
    const QString why =
        failed && failed->diskFull ? QStringLiteral(": ") + QLatin1String(kv::platform::kDiskFull) : QString();
    showSnackBar(nullptr, QStringLiteral("The parties were saved, but the result files could not be written") + why,
                 SnackBarTypes::error, 4);
  }
  QVariantMap arguments;
  arguments[QStringLiteral("uploadedFilePath")] = files_.uploaded;
  arguments[QStringLiteral("errorFilePath")] = files_.error;
  arguments[QStringLiteral("successFilePath")] = files_.success;
  arguments[QStringLiteral("uploadedFileEntryCount")] = reading.total;
  arguments[QStringLiteral("errorFileEntryCount")] = reading.errors;
  arguments[QStringLiteral("successFileEntryCount")] = reading.accepted;
  arguments[QStringLiteral("gstinMismatchCount")] = reading.gstinMismatches;
  arguments[QStringLiteral("gstinNotes")] = reading.gstinNotes;
  return arguments;
}

}  // namespace partyimport

using partyimport::ImportRun;

namespace {
MetaDataBloc* importMetaData() {
  AppScope* scope = rootScope();
  return scope ? scope->find<MetaDataBloc>() : nullptr;
}

void openWithSystem(const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

// The program's own data folder, where the book lives (the one chosen for this run when it was set).
QString programFolder() { return QString::fromStdString(kv::platform::applicationDataFolder().string()); }

// A workbook's own refusal is written for the user; any other error's text goes to the log.
QString workbookNotWritten(const std::exception& e) {
  if (dynamic_cast<const WorkbookError*>(&e)) return QString::fromUtf8(e.what());
  return workerFailure(e.what(), QStringLiteral("The workbook could not be written"));
}
}  // namespace

ImportPartyController::ImportPartyController(MetaDataBloc* metaData, QObject* parent)
    : PartiesController(parent), openFile(openWithSystem), metaData_(metaData ? metaData : importMetaData()) {
  // Opened again while an import runs: the screen shows how far it has come.
  if (ImportRun* run = ImportRun::current()) follow(run);
}

QString ImportPartyController::samplePath() const {
  const QString folder =
      documentsFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : documentsFolder;
  return folder + QStringLiteral("/sample_party.xlsx");
}

QString ImportPartyController::errorFilePath() const {
  const QString folder =
      supportFolder.isEmpty() ? programFolder() : supportFolder;
  return folder + QStringLiteral("/1.xlsx");
}

QString ImportPartyController::successFilePath() const {
  const QString folder =
      supportFolder.isEmpty() ? programFolder() : supportFolder;
  return folder + QStringLiteral("/2.xlsx");
}

QString ImportPartyController::uploadedFilePath(WorkbookFormat format) const {
  // Kept with the other result files in the program's own folder, where replacing the copy of an
  // earlier import loses nothing of the user's; a download puts it among the user's documents.
  const QString folder =
      supportFolder.isEmpty() ? programFolder() : supportFolder;
  return folder + (format == WorkbookFormat::xls ? QStringLiteral("/3.xls") : QStringLiteral("/3.xlsx"));
}

void ImportPartyController::downloadSample() {
  const QString path = samplePath();
  const bool there = QFileInfo::exists(path);
  if (!there) {
    WorkbookSheetOut sample{{},
                            {{"Ramesh Traders"}, {"9876543210"}, {"Customer"}, {"12 MG Road"}, {"411001"}, {"1500.0"}, {}},
                            {{"Sunil Steel"}, {}, {"Vendor"}, {"Plot 7, MIDC"}, {"400001"}, {"2500.75"}, {"27AAAPL1234C1ZE"}}};
    for (const QString& text : partyimport::importHeaderTexts()) sample[0].push_back({text, false});
    try {
      QDir().mkpath(QFileInfo(path).absolutePath());
      writeWorkbook(path, sample);
    } catch (const std::exception& e) {
      showMessage(workbookNotWritten(e), SnackBarTypes::error);
      return;
    }
  }
  // Said first: without a program for .xlsx files, opening it shows nothing. A file of that name
  // there already (a sample the user filled in, say) is opened as it is, and said to be.
  showMessage(there ? QStringLiteral("The file %1 is there already and is opened as it is").arg(QDir::toNativeSeparators(path))
                    : QStringLiteral("The sample is saved as %1").arg(QDir::toNativeSeparators(path)),
              SnackBarTypes::success);
  if (openFile) openFile(path);
}

void ImportPartyController::pickExcelFile() {
  QWidget* parent = view ? view->window() : nullptr;
  const QString path =
      QFileDialog::getOpenFileName(parent, QString(), QString(), QStringLiteral("Excel workbooks (*.xls *.xlsx)"));
  if (!path.isEmpty()) importFile(path);
}

void ImportPartyController::importFile(const QString& path) {
  if (isBusy() || ImportRun::current()) return;
  // Looked at without waiting before anything is read: only an ordinary file of a workbook's size.
  if (const PickedFile picked = PickedFile::open(path, kWorkbookBytesLimit); !picked.isOpen())
    return showMessage(picked.refusal(), SnackBarTypes::error);
  getObjectsFromRow(path);
}

void ImportPartyController::getObjectsFromRow(const QString& path) {
  WorkbookFormat format = WorkbookFormat::unknown;
  {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) format = workbookFormatOf(file.read(8));
  }
  partyimport::ImportFiles files{path, errorFilePath(), successFilePath(), uploadedFilePath(format)};
  std::shared_ptr<const PinDirectory> places = metaData_ ? metaData_->pinDirectory() : nullptr;
  ImportRun* run =
      ImportRun::start(std::move(files), std::move(places), metaData_ ? metaData_->decimalLimit() : 2);
  if (!run) return;
  follow(run);
}

void ImportPartyController::follow(ImportRun* run) {
  isBusy.set(true);
  progress.set(run->progress());
  connect(run, &ImportRun::progressed, this, [this, run] { progress.set(run->progress()); });
  connect(run, &ImportRun::finished, this, [this, run](const QVariantMap& arguments, const QString& message) {
    progress.set({});
    isBusy.set(false);
    // Shown here only when the import screen is the page on top; else wherever the user is, and
    // the result when Import Party is shown again.
    const bool shown =
        navigator ? navigator->currentRoute() == QLatin1String(routes::importPartyScreen) : (!view || view->isVisible());
    if (!shown || !run->claimOutcome()) return;
    if (!message.isEmpty()) return showMessage(message, SnackBarTypes::error);
    if (arguments.isEmpty()) return;  // an empty sheet
    emit imported(arguments);
    openRoute(QString::fromLatin1(routes::importPartyResultScreen), arguments);
  });
}

void ImportPartyController::watchReturns() {
  // Once, though every import screen in the navigator shares this controller.
  if (!navigator || std::exchange(watching_, true)) return;
  // The routes change on the way here (opened from the menu) and back (the screen above it
  // closed): the result waiting is opened over the import screen once it is the page on top.
  connect(navigator, &Navigator::routeChanged, this, [this](const Routing& routing) {
    if (routing.current != QLatin1String(routes::importPartyScreen) || ImportRun::current() ||
        ImportRun::unseenResult().isEmpty())
      return;
    const QVariantMap result = ImportRun::takeUnseenResult();
    emit imported(result);
    openRoute(QString::fromLatin1(routes::importPartyResultScreen), result);
  });
}

void ImportPartyController::cancelImport() {
  if (ImportRun* run = ImportRun::current()) run->cancel();
}

bool ImportPartyController::verifyHeader(const std::vector<SheetRow>& rows) {
  return !rows.empty() && partyimport::headerMatches(rows.front());
}

ImportPartyResultController::ImportPartyResultController(const QVariantMap& arguments, QObject* parent)
    : PartiesController(parent), openFile(openWithSystem) {
  auto count = [&](const char* key) {
    const QVariant v = arguments.value(QString::fromLatin1(key));
    return v.canConvert<int>() ? v.toInt() : 0;
  };
  uploadedFileEntryCount = count("uploadedFileEntryCount");
  errorFileEntryCount = count("errorFileEntryCount");
  uploadedFilePath = arguments.value(QStringLiteral("uploadedFilePath")).toString();
  errorFilePath = arguments.value(QStringLiteral("errorFilePath")).toString();
  successFilePath = arguments.value(QStringLiteral("successFilePath")).toString();
  gstinMismatchCount = count("gstinMismatchCount");
  gstinNotes = arguments.value(QStringLiteral("gstinNotes")).toStringList();
}

QString ImportPartyResultController::download(const QString& path, QString* why) {
  if (const auto it = downloaded_.find(path); it != downloaded_.end() && QFileInfo::exists(it->second)) return it->second;
  // A copy not written for want of room says so; other causes add nothing.
  const auto failed = [why](int error) {
    if (why && kv::platform::isNoSpaceError(std::error_code(error, std::generic_category())))
      *why = QLatin1String(kv::platform::kDiskFull);
    return QString();
  };
  QFile from(path);
  if (!from.open(QIODevice::ReadOnly)) return {};
  const QString folder =
      documentsFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : documentsFolder;
  if (!QDir().mkpath(folder)) return {};
  const QFileInfo source(path);
  const QString stem = source.completeBaseName();
  const QString suffix = source.suffix().isEmpty() ? QString() : QStringLiteral(".") + source.suffix();
  for (int n = 1; n <= 999; ++n) {
    const QString name = n == 1 ? stem + suffix : QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix);
    const QByteArray to = QFile::encodeName(folder + QLatin1Char('/') + name);
    // Made only when no file of that name is there, in one step: nothing of the user's is replaced.
    const int fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return failed(errno);
    }
    bool written = true;
    int error = 0;
    while (written && !from.atEnd()) {
      const QByteArray chunk = from.read(1 << 20);
      written = !chunk.isEmpty() &&
                kv::platform::writeAll(fd, std::string_view(chunk.constData(), static_cast<size_t>(chunk.size())));
      if (!written && !chunk.isEmpty()) error = errno;
    }
    ::close(fd);
    if (!written) {
      ::unlink(to.constData());
      return failed(error);
    }
    downloaded_[path] = QFile::decodeName(to);
    return downloaded_[path];
  }
  return {};
}

}  // namespace kv::app
