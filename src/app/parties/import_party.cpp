#include "parties/import_party.h"

#include <cmath>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QUrl>

#include "ardeno_app.h"
#include "data/validations.h"
#include "database_worker.h"
#include "metadata_bloc.h"
#include "platform/log.h"
#include "routes.h"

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

const SheetCell& cellAt(const SheetRow& row, size_t index) {
  static const SheetCell empty;
  return index < row.size() ? row[index] : empty;
}

QString shown(const std::optional<std::string>& text) { return QString::fromStdString(text.value_or("")); }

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
  p.name = textOf(cellAt(row, 0));
  if (const auto mobile = numberOf(cellAt(row, 1))) p.mobile = QString::number(std::round(*mobile), 'f', 0).toStdString();
  if (auto type = textOf(cellAt(row, 2))) {
    const QString lower = QString::fromStdString(*type).toLower();
    p.primary_type = (lower.left(1).toUpper() + lower.mid(1)).toStdString();
  }
  p.address.address1 = textOf(cellAt(row, 3));
  if (const auto pin = numberOf(cellAt(row, 4)))
    // Beyond fifteen digits the number is no PIN code at all; it is kept long enough to be refused.
    p.address.pincode = std::fabs(*pin) < 1e15 ? static_cast<std::int64_t>(std::trunc(*pin)) : 9999999999999999LL;
  p.opening_balance = numberOf(cellAt(row, 5));
  p.gstin = textOf(cellAt(row, 6));
  return p;
}

bool AddPartyFromFile::allEmpty() const {
  return !name && !mobile && !primary_type && !address.address1 && !address.pincode && !opening_balance && !gstin;
}

Result AddPartyFromFile::isValid() const {
  Result verdict;
  verdict.errors = {Error{shown(name)},
                    Error{shown(mobile)},
                    Error{shown(primary_type)},
                    Error{shown(address.address1)},
                    Error{address.pincode ? QString::number(*address.pincode) : QString()},
                    Error{opening_balance ? importNumberText(*opening_balance) : QString()},
                    Error{shown(gstin)}};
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
  const qsizetype mobileLength = shown(mobile).size();
  if (mobileLength != 0 && mobileLength != 10) fail(1);
  if (gstin && !data::validateGSTINReg(*gstin)) {
    fail(6);
    return verdict;
  }
  if (address.pincode && QString::number(*address.pincode).size() != 6) fail(4, QStringLiteral("Invalid"));
  return verdict;
}

std::array<QString, 7> AddPartyFromFile::successTexts() const {
  return {shown(name),
          shown(mobile),
          shown(primary_type),
          shown(address.address1),
          address.pincode ? QString::number(*address.pincode) : QString(),
          opening_balance ? importNumberText(*opening_balance) : QString(),
          shown(gstin)};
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

}  // namespace partyimport

using partyimport::AddPartyFromFile;
using partyimport::importHeaderTexts;

namespace {
MetaDataBloc* rootMetaData() {
  AppScope* scope = rootScope();
  return scope ? scope->find<MetaDataBloc>() : nullptr;
}

void openWithSystem(const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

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
    : PartiesController(parent), openFile(openWithSystem), metaData_(metaData ? metaData : rootMetaData()) {}

QString ImportPartyController::samplePath() const {
  const QString folder =
      documentsFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : documentsFolder;
  return folder + QStringLiteral("/sample_party.xlsx");
}

QString ImportPartyController::errorFilePath() const {
  const QString folder =
      supportFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : supportFolder;
  return folder + QStringLiteral("/1.xls");
}

QString ImportPartyController::successFilePath() const {
  const QString folder =
      supportFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : supportFolder;
  return folder + QStringLiteral("/2.xls");
}

QString ImportPartyController::uploadedFilePath() const {
  const QString folder =
      documentsFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : documentsFolder;
  return folder + QStringLiteral("/3.xls");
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
      showMessage(QString::fromUtf8(e.what()), SnackBarTypes::error);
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
  errorWorkbook.clear();
  successWorkbook.clear();
  getObjectsFromRow(path);
}

void ImportPartyController::getObjectsFromRow(const QString& path) {
  std::vector<SheetRow> rows;
  try {
    rows = readFirstSheetFile(path);
  } catch (const std::exception& e) {
    showMessage(QString::fromUtf8(e.what()), SnackBarTypes::error);
    return;
  }
  kv::platform::debugLog("Import rows: " + std::to_string(rows.size()));
  if (rows.empty()) return;
  if (rows.front().size() < 7) {
    showMessage(QStringLiteral("Some fields are missing"), SnackBarTypes::error);
    return;
  }
  if (!verifyHeader(rows)) {
    showMessage(QStringLiteral("Headers are not in proper format"), SnackBarTypes::error);
    return;
  }
  const std::vector<AddPartyFromFile> list = getList(rows);
  std::vector<data::AddPartyFromFile> serviceRows;
  for (const auto& row : list) serviceRows.push_back(row.toServiceRow());
  const int uploaded = rows.size() >= 2 ? static_cast<int>(rows.size()) - 1 : 0;

  DatabaseWorker::instance().run<data::Result<>>(
      this, [serviceRows] { return data::PartyServices::addMultipleParties(serviceRows); },
      [this, path, uploaded](data::Result<> result) {
        if (!result.isSuccess) {
          kv::platform::debugLog("Import not stored: " + result.message);
          showMessage(QStringLiteral("Could not find any data in the file"), SnackBarTypes::error);
          return;
        }
        try {
          QDir().mkpath(QFileInfo(errorFilePath()).absolutePath());
          QDir().mkpath(QFileInfo(uploadedFilePath()).absolutePath());
          writeWorkbook(errorFilePath(), errorWorkbook);
          writeWorkbook(successFilePath(), successWorkbook);
          const QString copy = uploadedFilePath();
          if (QFileInfo(copy).absoluteFilePath() != QFileInfo(path).absoluteFilePath()) {
            QFile::remove(copy);
            if (!QFile::copy(path, copy)) throw WorkbookError("The chosen file could not be copied");
          }
        } catch (const std::exception& e) {
          showMessage(QString::fromUtf8(e.what()), SnackBarTypes::error);
          return;
        }
        QVariantMap arguments;
        arguments[QStringLiteral("uploadedFilePath")] = uploadedFilePath();
        arguments[QStringLiteral("errorFilePath")] = errorFilePath();
        arguments[QStringLiteral("successFilePath")] = successFilePath();
        arguments[QStringLiteral("uploadedFileEntryCount")] = uploaded;
        arguments[QStringLiteral("errorFileEntryCount")] = entryCount(errorWorkbook);
        arguments[QStringLiteral("successFileEntryCount")] = entryCount(successWorkbook);
        emit imported(arguments);
        openRoute(QString::fromLatin1(routes::importPartyResultScreen), arguments);
      },
      [this](const std::string& error) {
        kv::platform::debugLog("Import not stored: " + error);
        showMessage(QStringLiteral("Could not find any data in the file"), SnackBarTypes::error);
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
  isBusy.set(true);
  std::vector<AddPartyFromFile> accepted;
  for (size_t i = 0; i < rows.size(); ++i) {
    AddPartyFromFile record = AddPartyFromFile::fromRow(rows[i]);
    if (record.allEmpty()) continue;
    const partyimport::Result verdict = record.isValid();
    if (!verdict.valid) {
      if (i == 0) continue;  // the header row
      if (errorWorkbook.empty()) errorWorkbook.push_back(headerRow());
      std::vector<WorkbookCellOut> out;
      for (const auto& error : verdict.errors) out.push_back({error.text, !error.valid});
      errorWorkbook.push_back(std::move(out));
      continue;
    }
    if (successWorkbook.empty()) successWorkbook.push_back(headerRow());
    std::vector<WorkbookCellOut> out;
    for (const QString& text : record.successTexts()) out.push_back({text, false});
    successWorkbook.push_back(std::move(out));
    completeAddress(record);
    accepted.push_back(std::move(record));
  }
  isBusy.set(false);
  return accepted;
}

void ImportPartyController::completeAddress(AddPartyFromFile& row) const {
  if (!metaData_ || !row.address.pincode) return;
  const QString pin = QString::number(*row.address.pincode);
  for (const auto& p : metaData_->pinCodes) {
    if (!p.pincode || QString::number(*p.pincode) != pin) continue;
    const data::City* city = nullptr;
    for (const auto& c : metaData_->cities)
      if (c.id && c.id == p.cityId) {
        city = &c;
        break;
      }
    const data::States* state = nullptr;
    if (city)
      for (const auto& s : metaData_->states)
        if (s.id && s.id == city->stateId) {
          state = &s;
          break;
        }
    // A city or state that the master lists lack leaves the address without place names.
    if (city && state) {
      row.address.city = city->name;
      row.address.state = state->name;
      row.address.country = "IND";
    }
    return;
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
