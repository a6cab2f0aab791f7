#include "parties/import_party.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMetaMethod>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>

#include "data/amounts.h"
#include "data/codes.h"
#include "data/validations.h"
#include "platform/log.h"
#include "shell/ardeno_app.h"
#include "shell/database_worker.h"
#include "shell/metadata_bloc.h"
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

AddPartyFromFile AddPartyFromFile::fromRow(const SheetRow& row) {
  AddPartyFromFile p;
  for (size_t i = 0; i < 7; ++i) {
    const SheetCell& cell = cellAt(row, i);
    if (!cell.isEmpty()) p.hasData = true;
    if (cell.kind == SheetCell::Kind::error) p.unreadable[i] = cell.text;
  }
  p.name = textOf(cellAt(row, 0));
  if (const auto mobile = numberOf(cellAt(row, 1))) p.mobile = QString::number(std::round(*mobile), 'f', 0).toStdString();
  else p.mobileText = notANumber(cellAt(row, 1));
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
  auto fail = [&](int column, std::optional<QString> text = std::nullopt) {
    verdict.valid = false;
    verdict.errors[column].valid = false;
    if (text) verdict.errors[column].text = *text;
  };
  // A cell whose value cannot be read (an error value, a formula never calculated) is shown as
  // it reads and never taken for an empty one.
  for (int column : {0, 2, 3, 6})
    if (unreadable[column]) fail(column, unreadable[column]);
  if (!name && !unreadable[0]) fail(0, QStringLiteral("Missing"));
  if (unreadable[2]) {
  } else if (!primary_type) {
    fail(2, QStringLiteral("Missing"));
  } else {
    const QString lower = QString::fromStdString(*primary_type).toLower();
    if (lower != QLatin1String("customer") && lower != QLatin1String("vendor") && lower != QLatin1String("agent") &&
        lower != QLatin1String("employee"))
      fail(2);
  }
  const qsizetype mobileLength = qs(mobile).size();
  if (mobileText || (mobileLength != 0 && mobileLength != 10)) fail(1);
  // A balance that is no number is shown as read rather than dropped; one beyond what the books
  // hold is refused as the party editor refuses it.
  if (balanceText || (opening_balance && !data::holdable(*opening_balance))) fail(5);
  if (gstin && !data::validateGSTINReg(*gstin)) {
    fail(6);
    return verdict;
  }
  if (pincodeText) fail(4);
  else if (address.pincode && QString::number(*address.pincode).size() != 6) fail(4, QStringLiteral("Invalid"));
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
    if (errors++ == 0) sinks_.errorRow(headerCells());
    std::vector<WorkbookCellOut> out;
    for (const auto& error : verdict.errors) out.push_back({error.text, !error.valid});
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

QString storeFailureMessage(const std::string& reason, int stored) {
  QString message = reason.find("financial year") != std::string::npos
                        ? QStringLiteral("The parties could not be saved: the start of the financial year is not set")
                        : QStringLiteral("The parties could not be saved");
  if (stored > 0)
    message += QStringLiteral(" (the first %1 of the file's parties were saved; the rows after them were not)").arg(stored);
  return message;
}

int Progress::percent() const {
  if (readPercent < 0) return -1;
  const double storedShare = accepted > 0 ? static_cast<double>(stored) / accepted : 1.0;
  return static_cast<int>(std::clamp(readPercent * storedShare, 0.0, 100.0));
}

// ---------------------------------------------------------------- the import under way

namespace {
// Ends the reading of a file early; not an error of the file.
struct Stop {};

QPointer<ImportRun>& currentRun() {
  static QPointer<ImportRun> run;
  return run;
}
}  // namespace

// What the reading thread, the database worker and the user-interface thread share.
struct ImportRun::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  Progress progress;
  int outstanding = 0;    // batches sent to the database worker and not yet stored
  std::string storeError;  // the first failed batch's reason
  bool cancelled = false;  // the program is ending
  bool sessionEnded = false;  // another book or user came in: nothing more is stored
};

ImportRun* ImportRun::current() { return currentRun().data(); }

ImportRun* ImportRun::start(ImportFiles files, std::shared_ptr<const PinDirectory> places, int decimals) {
  if (current()) return nullptr;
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
  // A program that ends during an import stops reading at the next row; what was stored stays.
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [shared = shared_] {
    std::lock_guard lock(shared->mutex);
    shared->cancelled = true;
    shared->changed.notify_all();
  });
  // Parties read for a session that ended are not the new session's: the rest is not stored.
  connect(&SessionEvents::instance(), &SessionEvents::sessionChanged, this, [shared = shared_] {
    std::lock_guard lock(shared->mutex);
    shared->sessionEnded = true;
  });
}

ImportRun::~ImportRun() = default;

Progress ImportRun::progress() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->progress;
}

void ImportRun::end(const QVariantMap& arguments, const QString& message) {
  if (currentRun() == this) currentRun() = nullptr;
  if (isSignalConnected(QMetaMethod::fromSignal(&ImportRun::finished))) {
    emit finished(arguments, message);
  } else if (!message.isEmpty()) {
    // The screen was left meanwhile: the outcome is told wherever the user is now.
    showSnackBar(nullptr, QStringLiteral("Import Party: ") + message, SnackBarTypes::error, 4);
  } else if (!arguments.isEmpty()) {
    showSnackBar(nullptr,
                 QStringLiteral("Import Party: %1 parties saved, %2 rows with errors")
                     .arg(arguments.value(QStringLiteral("successFileEntryCount")).toInt())
                     .arg(arguments.value(QStringLiteral("errorFileEntryCount")).toInt()),
                 SnackBarTypes::success, 4);
  }
  deleteLater();
}

void ImportRun::launch() {
  QPointer<ImportRun> self(this);
  auto post = [self](std::function<void(ImportRun*)> step) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [self, step = std::move(step)] {
          if (self) step(self.data());
        },
        Qt::QueuedConnection);
  };
  QThreadPool::globalInstance()->start([self, post, files = files_, places = places_, decimals = decimals_,
                                        shared = shared_] {
    QElapsedTimer sinceShown;
    sinceShown.start();
    // Tells the screen how far the import has come, a few times a second at most.
    auto report = [&](bool now) {
      if (!now && sinceShown.elapsed() < 100) return;
      sinceShown.restart();
      post([](ImportRun* run) { emit run->progressed(); });
    };

    // Sends a batch to the database worker; waits while two are still to be stored, so that the
    // reading keeps ahead of the storing by one batch and no further.
    std::vector<data::AddPartyFromFile> batch;
    auto send = [&] {
      if (batch.empty()) return;
      auto rows = std::make_shared<std::vector<data::AddPartyFromFile>>(std::move(batch));
      batch.clear();
      {
        std::unique_lock lock(shared->mutex);
        shared->changed.wait(lock, [&] { return shared->outstanding < 2 || shared->cancelled; });
        if (!shared->storeError.empty() || shared->cancelled) throw Stop{};
        ++shared->outstanding;
      }
      DatabaseWorker::instance().run<bool>(
          QCoreApplication::instance(),
          [rows, shared] {
            std::string error;
            bool sessionEnded = false;
            {
              std::lock_guard lock(shared->mutex);
              sessionEnded = shared->sessionEnded;
            }
            try {
              if (sessionEnded) throw std::runtime_error("the session ended during the import");
              const data::Result<> result = data::PartyServices::addMultipleParties(*rows);
              if (!result.isSuccess) error = result.message.empty() ? "not stored" : result.message;
            } catch (const std::exception& e) {
              error = e.what();
            }
            std::lock_guard lock(shared->mutex);
            --shared->outstanding;
            if (error.empty()) shared->progress.stored += static_cast<int>(rows->size());
            else if (shared->storeError.empty()) shared->storeError = error;
            shared->changed.notify_all();
            return error.empty();
          },
          [self](bool) {
            if (self) emit self->progressed();
          });
    };

    QString message;
    bool empty = false;
    RowChecker::Sinks sinks;
    std::optional<WorkbookWriter> errorBook;
    std::optional<WorkbookWriter> successBook;
    int total = 0;
    int errors = 0;
    int accepted = 0;
    try {
      QDir().mkpath(QFileInfo(files.error).absolutePath());
      QDir().mkpath(QFileInfo(files.uploaded).absolutePath());
      errorBook.emplace(files.error);
      successBook.emplace(files.success);
      sinks.errorRow = [&](const std::vector<WorkbookCellOut>& r) { errorBook->addRow(r); };
      sinks.successRow = [&](const std::vector<WorkbookCellOut>& r) { successBook->addRow(r); };
      sinks.accepted = [&](AddPartyFromFile&& p) {
        batch.push_back(p.toServiceRow());
        if (batch.size() >= static_cast<size_t>(kBatchRows)) send();
      };
      RowChecker checker(places, sinks);
      checker.decimals = decimals;
      bool sawRows = false;
      try {
        readSheetRowsOfFile(
            files.chosen,
            [&](int number, SheetRow& cells) {
              sawRows = true;
              checker.row(number, cells);
              if (checker.refused()) throw Stop{};
              {
                std::lock_guard lock(shared->mutex);
                if (shared->cancelled) throw Stop{};
                shared->progress.read = checker.total;
                shared->progress.accepted = checker.accepted;
              }
              report(false);
            },
            [&](int percent) {
              {
                std::lock_guard lock(shared->mutex);
                shared->progress.readPercent = percent;
              }
              report(false);
            });
      } catch (const Stop&) {
      }
      message = checker.finish();
      empty = !sawRows;
      total = checker.total;
      errors = checker.errors;
      accepted = checker.accepted;
      if (message.isEmpty() && !empty) {
        send();
        {
          std::lock_guard lock(shared->mutex);
          shared->progress.readPercent = 100;
          shared->progress.read = total;
          shared->progress.accepted = accepted;
        }
        report(true);
      }
    } catch (const WorkbookError& e) {
      message = QString::fromUtf8(e.what());
    } catch (const std::bad_alloc&) {
      message = QString::fromLatin1(kWorkbookTooLarge);
    } catch (const Stop&) {
    } catch (const std::exception& e) {
      kv::platform::debugLog(std::string("Import not read: ") + e.what());
      message = QString::fromLatin1(kWorkbookUnreadable);
    }

    // Every batch sent is stored (or failed) before the import ends; a program that is ending
    // waits for nothing.
    std::string storeError;
    int stored = 0;
    {
      std::unique_lock lock(shared->mutex);
      shared->changed.wait(lock, [&] { return shared->outstanding == 0 || shared->cancelled; });
      if (shared->cancelled) return;
      storeError = shared->storeError;
      stored = shared->progress.stored;
    }
    if (!storeError.empty()) {
      kv::platform::debugLog("Import not stored: " + storeError);
      message = storeFailureMessage(storeError, stored);
    }

    QVariantMap arguments;
    if (message.isEmpty() && !empty) {
      try {
        errorBook->finish();
        successBook->finish();
        if (QFileInfo(files.uploaded).absoluteFilePath() != QFileInfo(files.chosen).absoluteFilePath()) {
          QFile::remove(files.uploaded);
          if (!QFile::copy(files.chosen, files.uploaded)) throw WorkbookError("The chosen file could not be copied");
        }
        arguments[QStringLiteral("uploadedFilePath")] = files.uploaded;
        arguments[QStringLiteral("errorFilePath")] = files.error;
        arguments[QStringLiteral("successFilePath")] = files.success;
        arguments[QStringLiteral("uploadedFileEntryCount")] = total;
        arguments[QStringLiteral("errorFileEntryCount")] = errors;
        arguments[QStringLiteral("successFileEntryCount")] = accepted;
      } catch (const std::exception& e) {
        const QString why = dynamic_cast<const WorkbookError*>(&e)
                                ? QString::fromUtf8(e.what())
                                : workerFailure(e.what(), QStringLiteral("The workbook could not be written"));
        message = QStringLiteral("The parties were saved, but the result files could not be written: ") + why;
      }
    }
    errorBook.reset();  // an unfinished workbook leaves no file behind
    successBook.reset();
    post([arguments, message](ImportRun* run) { run->end(arguments, message); });
  });
}

}  // namespace partyimport

using partyimport::ImportRun;

namespace {
MetaDataBloc* importMetaData() {
  AppScope* scope = rootScope();
  return scope ? scope->find<MetaDataBloc>() : nullptr;
}

void openWithSystem(const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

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
      supportFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : supportFolder;
  return folder + QStringLiteral("/1.xlsx");
}

QString ImportPartyController::successFilePath() const {
  const QString folder =
      supportFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : supportFolder;
  return folder + QStringLiteral("/2.xlsx");
}

QString ImportPartyController::uploadedFilePath(WorkbookFormat format) const {
  const QString folder =
      documentsFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : documentsFolder;
  return folder + (format == WorkbookFormat::xls ? QStringLiteral("/3.xls") : QStringLiteral("/3.xlsx"));
}

void ImportPartyController::downloadSample() {
  const QString path = samplePath();
  if (!QFileInfo::exists(path)) {
    WorkbookSheetOut sample{{},
                            {{"Ramesh Traders"}, {"9876543210"}, {"Customer"}, {"12 MG Road"}, {"411001"}, {"1500.0"}, {}},
                            {{"Sunil Steel"}, {}, {"Vendor"}, {"Plot 7, MIDC"}, {"400001"}, {"2500.75"}, {"27AAAPL1234C1ZV"}}};
    for (const QString& text : partyimport::importHeaderTexts()) sample[0].push_back({text, false});
    try {
      QDir().mkpath(QFileInfo(path).absolutePath());
      writeWorkbook(path, sample);
    } catch (const std::exception& e) {
      showMessage(workbookNotWritten(e), SnackBarTypes::error);
      return;
    }
  }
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
  connect(run, &ImportRun::finished, this, [this](const QVariantMap& arguments, const QString& message) {
    progress.set({});
    isBusy.set(false);
    if (!message.isEmpty()) return showMessage(message, SnackBarTypes::error);
    if (arguments.isEmpty()) return;  // an empty sheet
    emit imported(arguments);
    openRoute(QString::fromLatin1(routes::importPartyResultScreen), arguments);
  });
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
}

}  // namespace kv::app
