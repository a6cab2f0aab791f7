#pragma once
// The party import: parties read from the first sheet of a spreadsheet, one per row under a
// header row, checked cell by cell; accepted rows are stored in one batch, rejected ones copied
// into an error workbook with the offending cells in red, accepted ones into a success workbook;
// the result screen shows the counts and opens the three files.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "data/address_service.h"
#include "data/party_services.h"
#include "parties/parties_support.h"
#include "parties/workbook.h"

namespace kv::app {

class MetaDataBloc;

// The records of one imported row, kept apart from the application's other records of the same
// names.
namespace partyimport {

// The seven header texts, columns A to G.
const QStringList& importHeaderTexts();

// The verdict on one cell: the text written into the error workbook, and whether it passed.
struct Error {
  QString text;
  bool valid = true;
};

// The verdict on one row (the import's own result record).
struct Result {
  bool valid = true;
  std::array<Error, 7> errors;
};

// One party row as read from the sheet.
struct AddPartyFromFile {
  std::optional<std::string> name;
  std::optional<std::string> mobile;
  std::optional<std::string> primary_type;
  data::AddressDetail address;  // address1 and pincode as read; city, state, country filled later
  std::optional<double> opening_balance;
  std::optional<std::string> gstin;

  // Cells 0 to 6 of a row (missing cells count as empty).
  static AddPartyFromFile fromRow(const SheetRow& row);
  bool allEmpty() const;
  Result isValid() const;
  // Columns A to G of the success workbook.
  std::array<QString, 7> successTexts() const;
  data::AddPartyFromFile toServiceRow() const;
};

// A balance as the workbooks write it: the shortest text that reads back as the same number,
// always with a fractional part (1500 gives "1500.0").
QString importNumberText(double value);

}  // namespace partyimport

class ImportPartyController : public PartiesController {
  Q_OBJECT
 public:
  explicit ImportPartyController(MetaDataBloc* metaData = nullptr, QObject* parent = nullptr);

  Rx<bool> isBusy{false};
  WorkbookSheetOut errorWorkbook;
  WorkbookSheetOut successWorkbook;
  const QStringList columnLetters{"A", "B", "C", "D", "E", "F", "G"};

  // The folders of the sample and result files (the documents and application data folders
  // unless set).
  QString documentsFolder;
  QString supportFolder;
  QString samplePath() const;
  QString errorFilePath() const;
  QString successFilePath() const;
  QString uploadedFilePath() const;

  // Opens a file with the system's handler (replaced in tests).
  std::function<void(const QString& path)> openFile;

  // Writes "sample_party.xlsx" when it is missing, then opens it.
  void downloadSample();
  // The file chooser for "xls" and "xlsx"; a chosen file is imported.
  void pickExcelFile();
  // A chosen file: new result workbooks, then the import.
  void importFile(const QString& path);
  // The whole import of one file: read, check the header, check the rows, store the accepted
  // ones, write the result files and open the result screen.
  void getObjectsFromRow(const QString& path);
  static bool verifyHeader(const std::vector<SheetRow>& rows);
  // The accepted rows with their addresses completed; fills the two workbooks.
  std::vector<partyimport::AddPartyFromFile> getList(const std::vector<SheetRow>& rows);

 signals:
  // The result files are written; the result screen opens with these arguments.
  void imported(const QVariantMap& arguments);

 private:
  void completeAddress(partyimport::AddPartyFromFile& row) const;
  MetaDataBloc* metaData_;
};

class ImportPartyResultController : public PartiesController {
  Q_OBJECT
 public:
  explicit ImportPartyResultController(const QVariantMap& arguments, QObject* parent = nullptr);
  int uploadedFileEntryCount = 0;
  int errorFileEntryCount = 0;
  int processedCount() const { return uploadedFileEntryCount - errorFileEntryCount; }
  QString uploadedFilePath;
  QString errorFilePath;
  QString successFilePath;
  std::function<void(const QString& path)> openFile;
};

}  // namespace kv::app
