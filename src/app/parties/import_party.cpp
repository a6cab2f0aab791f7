#include "parties/import_party.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QCoreApplication>
#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QThreadPool>
#include <QStandardPaths>
#include <QUrl>

#include "shell/ardeno_app.h"
#include "data/validations.h"
#include "shell/database_worker.h"
#include "shell/metadata_bloc.h"
#include "platform/log.h"
#include "shell/routes.h"
#include "shell/user_text.h"
#include "shell/qs.h"

namespace kv::app {

namespace partyimport {
namespace {

std::optional<std::string> textOf(const SheetCell& cell) {
  switch (cell.kind) {
    case SheetCell::Kind::empty:
      return std::nullopt;
    case SheetCell::Kind::number:
      return QString::number(cell.number, 'g', QLocale::FloatingPointShortest).toStdString();
    case SheetCell::Kind::text:
    case SheetCell::Kind::boolean:
    case SheetCell::Kind::error:
      if (cell.text.isEmpty()) return std::nullopt;
      return cell.text.toStdString();
  }
  return std::nullopt;
}

// A number cell, or a text cell holding a number.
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
  if (cell.text.trimmed().isEmpty()) return std::nullopt;
  return cell.text;
}

const SheetCell& cellAt(const SheetRow& row, size_t index) {
  static const SheetCell empty;
  return index < row.size() ? row[index] : empty;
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
  for (size_t i = 0; i < 7; ++i)
    if (!cellAt(row, i).isEmpty()) p.hasData = true;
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
  p.gstin = textOf(cellAt(row, 6));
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
                    Error{opening_balance ? importNumberText(*opening_balance) : balanceText.value_or(QString())},
                    Error{qs(gstin)}};
  auto fail = [&](int column, std::optional<QString> text = std::nullopt) {
    verdict.valid = false;
    verdict.errors[column].valid = false;
    if (text) verdict.errors[column].text = *text;
  };
  if (!name) fail(0, QStringLiteral("Missing"));
  if (!primary_type) {
    fail(2, QStringLiteral("Missing"));
  } else {
    const QString lower = QString::fromStdString(*primary_type).toLower();
    if (lower != QLatin1String("customer") && lower != QLatin1String("vendor") && lower != QLatin1String("agent") &&
        lower != QLatin1String("employee"))
      fail(2);
  }
  const qsizetype mobileLength = qs(mobile).size();
  if (mobileText || (mobileLength != 0 && mobileLength != 10)) fail(1);
  // A balance that is no number is shown as read rather than dropped.
  if (balanceText) fail(5);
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

namespace {
std::vector<WorkbookCellOut> headerCells() {
  std::vector<WorkbookCellOut> row;
  for (const QString& text : importHeaderTexts()) row.push_back({text, false});
  return row;
}
}  // namespace

CheckedRows checkRows(const std::vector<SheetRow>& rows) {
  CheckedRows out;
  for (size_t i = 0; i < rows.size(); ++i) {
    AddPartyFromFile record = AddPartyFromFile::fromRow(rows[i]);
    if (record.allEmpty()) continue;
    if (i > 0) ++out.total;
    const Result verdict = record.isValid();
    if (!verdict.valid) {
      if (i == 0) continue;  // the header row
      if (out.errorWorkbook.empty()) out.errorWorkbook.push_back(headerCells());
      std::vector<WorkbookCellOut> cells;
      for (const auto& error : verdict.errors) cells.push_back({error.text, !error.valid});
      out.errorWorkbook.push_back(std::move(cells));
      continue;
    }
    if (out.successWorkbook.empty()) out.successWorkbook.push_back(headerCells());
    std::vector<WorkbookCellOut> cells;
    for (const QString& text : record.successTexts()) cells.push_back({text, false});
    out.successWorkbook.push_back(std::move(cells));
    out.accepted.push_back(std::move(record));
  }
  return out;
}

FileCheck readAndCheck(const QString& path, const ReadProgress& progress) {
  FileCheck out;
  std::vector<SheetRow> rows;
  try {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) out.format = workbookFormatOf(file.read(8));
    rows = readFirstSheetFile(path, progress);
  } catch (const WorkbookError& e) {
    out.message = QString::fromUtf8(e.what());
    return out;
  } catch (const std::bad_alloc&) {
    out.message = QString::fromLatin1(kWorkbookTooLarge);
    return out;
  } catch (const std::exception& e) {
    kv::platform::debugLog(std::string("Import not read: ") + e.what());
    out.message = QString::fromLatin1(kWorkbookUnreadable);
    return out;
  }
  kv::platform::debugLog("Import rows: " + std::to_string(rows.size()));
  if (rows.empty()) {
    out.empty = true;
    return out;
  }
  size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.size());
  if (width < 7) {
    out.message = QStringLiteral("Some fields are missing");
    return out;
  }
  if (!ImportPartyController::verifyHeader(rows)) {
    out.message = QStringLiteral("Headers are not in proper format");
    return out;
  }
  out.rows = checkRows(rows);
  return out;
}

QString storeFailureMessage(const std::string& reason) {
  if (reason.find("financial year") != std::string::npos)
    return QStringLiteral("The parties could not be saved: the start of the financial year is not set");
  return QStringLiteral("The parties could not be saved");
}

}  // namespace partyimport

using partyimport::AddPartyFromFile;
using partyimport::importHeaderTexts;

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

std::vector<WorkbookCellOut> headerRow() {
  std::vector<WorkbookCellOut> row;
  for (const QString& text : importHeaderTexts()) row.push_back({text, false});
  return row;
}

int entryCount(const WorkbookSheetOut& sheet) {
  const int rows = static_cast<int>(sheet.size());
  return rows > 1 ? rows - 1 : rows;
}
}  // namespace

ImportPartyController::ImportPartyController(MetaDataBloc* metaData, QObject* parent)
    : PartiesController(parent), openFile(openWithSystem), metaData_(metaData ? metaData : importMetaData()) {}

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
    WorkbookSheetOut sample{headerRow(),
                            {{"Ramesh Traders"}, {"9876543210"}, {"Customer"}, {"12 MG Road"}, {"411001"}, {"1500.0"}, {}},
                            {{"Sunil Steel"}, {}, {"Vendor"}, {"Plot 7, MIDC"}, {"400001"}, {"2500.75"}, {"27AAAPL1234C1ZV"}}};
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
  if (isBusy()) return;
  errorWorkbook.clear();
  successWorkbook.clear();
  getObjectsFromRow(path);
}

namespace {
// Runs `work` on the application's thread pool; what it posts runs on the user-interface thread,
// and only while the controller is still there.
template <class Controller>
using Post = std::function<void(std::function<void(Controller*)>)>;

template <class Controller>
Post<Controller> poster(Controller* controller) {
  QPointer<Controller> guard(controller);
  return [guard](std::function<void(Controller*)> step) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [guard, step = std::move(step)] {
          if (guard) step(guard.data());
        },
        Qt::QueuedConnection);
  };
}
}  // namespace

void ImportPartyController::getObjectsFromRow(const QString& path) {
  if (isBusy()) return;
  isBusy.set(true);
  progress.set(-1);
  const auto post = poster(this);
  QThreadPool::globalInstance()->start([path, post] {
    partyimport::FileCheck check = partyimport::readAndCheck(path, [post](int percent) {
      post([percent](ImportPartyController* c) { c->progress.set(percent); });
    });
    auto shared = std::make_shared<partyimport::FileCheck>(std::move(check));
    post([path, shared](ImportPartyController* c) { c->checked(path, std::move(*shared)); });
  });
}

void ImportPartyController::fail(const QString& message) {
  if (!message.isEmpty()) showMessage(message, SnackBarTypes::error);
  progress.set(-1);
  isBusy.set(false);
}

void ImportPartyController::checked(const QString& path, partyimport::FileCheck check) {
  if (!check.message.isEmpty() || check.empty) return fail(check.message);
  progress.set(100);
  errorWorkbook = std::move(check.rows.errorWorkbook);
  successWorkbook = std::move(check.rows.successWorkbook);
  std::vector<AddPartyFromFile> accepted = std::move(check.rows.accepted);
  completeAddresses(accepted);
  auto serviceRows = std::make_shared<std::vector<data::AddPartyFromFile>>();
  serviceRows->reserve(accepted.size());
  for (const auto& row : accepted) serviceRows->push_back(row.toServiceRow());
  accepted.clear();
  const WorkbookFormat format = check.format;
  const int total = check.rows.total;
  DatabaseWorker::instance().run<data::Result<>>(
      this, [serviceRows] { return data::PartyServices::addMultipleParties(*serviceRows); },
      [this, path, format, total](data::Result<> result) {
        if (!result.isSuccess) {
          kv::platform::debugLog("Import not stored: " + result.message);
          return fail(partyimport::storeFailureMessage(result.message));
        }
        store(path, format, total);
      },
      [this](const std::string& error) {
        kv::platform::debugLog("Import not stored: " + error);
        fail(partyimport::storeFailureMessage(error));
      });
}

void ImportPartyController::store(const QString& path, WorkbookFormat format, int total) {
  struct Files {
    QString error, success, uploaded;
    WorkbookSheetOut errorSheet, successSheet;
  };
  auto files = std::make_shared<Files>(
      Files{errorFilePath(), successFilePath(), uploadedFilePath(format), errorWorkbook, successWorkbook});
  const auto post = poster(this);
  QThreadPool::globalInstance()->start([path, files, post, total] {
    QString message;
    try {
      QDir().mkpath(QFileInfo(files->error).absolutePath());
      QDir().mkpath(QFileInfo(files->uploaded).absolutePath());
      writeWorkbook(files->error, files->errorSheet);
      writeWorkbook(files->success, files->successSheet);
      if (QFileInfo(files->uploaded).absoluteFilePath() != QFileInfo(path).absoluteFilePath()) {
        QFile::remove(files->uploaded);
        if (!QFile::copy(path, files->uploaded)) throw WorkbookError("The chosen file could not be copied");
      }
    } catch (const std::exception& e) {
      message = QStringLiteral("The parties were saved, but the result files could not be written: ") +
                workbookNotWritten(e);
    }
    files->errorSheet.clear();
    files->successSheet.clear();
    post([files, message, total](ImportPartyController* c) {
      if (!message.isEmpty()) return c->fail(message);
      QVariantMap arguments;
      arguments[QStringLiteral("uploadedFilePath")] = files->uploaded;
      arguments[QStringLiteral("errorFilePath")] = files->error;
      arguments[QStringLiteral("successFilePath")] = files->success;
      arguments[QStringLiteral("uploadedFileEntryCount")] = total;
      arguments[QStringLiteral("errorFileEntryCount")] = entryCount(c->errorWorkbook);
      arguments[QStringLiteral("successFileEntryCount")] = entryCount(c->successWorkbook);
      c->progress.set(-1);
      c->isBusy.set(false);
      emit c->imported(arguments);
      c->openRoute(QString::fromLatin1(routes::importPartyResultScreen), arguments);
    });
  });
}

bool ImportPartyController::verifyHeader(const std::vector<SheetRow>& rows) {
  static const char* expected[] = {"partyname*", "mobileno", "partytype*", "address", "pincode", "balance", "gstin"};
  if (rows.empty()) return false;
  for (size_t i = 0; i < 7; ++i) {
    if (i >= rows.front().size()) return false;
    const SheetCell& cell = rows.front()[i];
    QString text = cell.kind == SheetCell::Kind::number ? QString::number(cell.number) : cell.text;
    text = text.toLower();
    text.remove(QLatin1Char(' '));
    if (text != QLatin1String(expected[i])) return false;
  }
  return true;
}

std::vector<AddPartyFromFile> ImportPartyController::getList(const std::vector<SheetRow>& rows) {
  partyimport::CheckedRows checked = partyimport::checkRows(rows);
  errorWorkbook = std::move(checked.errorWorkbook);
  successWorkbook = std::move(checked.successWorkbook);
  completeAddresses(checked.accepted);
  return std::move(checked.accepted);
}

void ImportPartyController::completeAddresses(std::vector<AddPartyFromFile>& rows) const {
  if (!metaData_) return;
  // The first entry of each PIN code, then its city and that city's state.
  struct Place {
    const data::City* city = nullptr;
    const data::States* state = nullptr;
  };
  QHash<QString, Place> places;
  for (const auto& p : metaData_->pinCodes) {
    if (!p.pincode) continue;
    const QString pin = QString::number(*p.pincode);
    if (places.contains(pin)) continue;
    Place place;
    for (const auto& c : metaData_->cities)
      if (c.id && c.id == p.cityId) {
        place.city = &c;
        break;
      }
    if (place.city)
      for (const auto& s : metaData_->states)
        if (s.id && s.id == place.city->stateId) {
          place.state = &s;
          break;
        }
    places.insert(pin, place);
  }
  for (auto& row : rows) {
    if (!row.address.pincode) continue;
    const auto found = places.constFind(QString::number(*row.address.pincode));
    // A city or state that the master lists lack leaves the address without place names.
    if (found == places.constEnd() || !found->city || !found->state) continue;
    row.address.city = found->city->name;
    row.address.state = found->state->name;
    row.address.country = "IND";
  }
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
