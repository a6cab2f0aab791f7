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
  bool hasData = false;  // a cell of A to G holds something
  std::optional<std::string> name;
  std::optional<std::string> mobile;
  std::optional<std::string> primary_type;
  data::AddressDetail address;  // address1 and pincode as read; city, state, country filled later
  std::optional<double> opening_balance;
  std::optional<std::string> gstin;
  // The text of a mobile, PIN code or balance cell that holds no number, as read; such a cell
  // rejects its row.
  std::optional<QString> mobileText, pincodeText, balanceText;

  // Cells 0 to 6 of a row (missing cells count as empty).
  static AddPartyFromFile fromRow(const SheetRow& row);
  bool allEmpty() const;
  Result isValid() const;
  // Columns A to G of the success workbook.
  std::array<QString, 7> successTexts() const;
  data::AddPartyFromFile toServiceRow() const;
};

// The rows of a sheet checked: the accepted records (addresses not yet completed), the error and
// success workbooks, and the number of rows with data after the header.
struct CheckedRows {
  std::vector<AddPartyFromFile> accepted;
  WorkbookSheetOut errorWorkbook;
  WorkbookSheetOut successWorkbook;
  int total = 0;
  int rejected() const { return errorWorkbook.empty() ? 0 : static_cast<int>(errorWorkbook.size()) - 1; }
};
CheckedRows checkRows(const std::vector<SheetRow>& rows);

// What reading and checking a chosen file gave: a message for the user, or the checked rows
// (nothing at all for an empty sheet).
struct FileCheck {
  QString message;
  bool empty = false;
  WorkbookFormat format = WorkbookFormat::unknown;
  CheckedRows rows;
};
// Reads and checks the file; safe to run away from the user-interface thread.
FileCheck readAndCheck(const QString& path, const ReadProgress& progress = {});

// The message for a store that failed, in the user's words.
QString storeFailureMessage(const std::string& reason);

// A balance as the workbooks write it: the shortest text that reads back as the same number,
// always with a fractional part (1500 gives "1500.0").
QString importNumberText(double value);

}  // namespace partyimport

class ImportPartyController : public PartiesController {
  Q_OBJECT
 public:
  explicit ImportPartyController(MetaDataBloc* metaData = nullptr, QObject* parent = nullptr);

  // True from the choice of a file until the import ends; the progress of reading the file, 0 to
  // 100, or -1 while it is not known.
  Rx<bool> isBusy{false};
  Rx<int> progress{-1};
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
  // The copy keeps the format of the chosen file: "3.xlsx" or "3.xls".
  QString uploadedFilePath(WorkbookFormat format = WorkbookFormat::xlsx) const;

  // Opens a file with the system's handler (replaced in tests).
  std::function<void(const QString& path)> openFile;

  // Writes "sample_party.xlsx" when it is missing, then opens it.
  void downloadSample();
  // The file chooser for "xls" and "xlsx"; a chosen file is imported.
  void pickExcelFile();
  // A chosen file: new result workbooks, then the import.
  void importFile(const QString& path);
  // The whole import of one file, away from the user-interface thread except for storing: read,
  // check the header, check the rows, store the accepted ones, write the result files and open the
  // result screen. A file chosen while another is imported is ignored.
  void getObjectsFromRow(const QString& path);
  static bool verifyHeader(const std::vector<SheetRow>& rows);
  // The accepted rows with their addresses completed; fills the two workbooks.
  std::vector<partyimport::AddPartyFromFile> getList(const std::vector<SheetRow>& rows);

 signals:
  // The result files are written; the result screen opens with these arguments.
  void imported(const QVariantMap& arguments);

 private:
  void checked(const QString& path, partyimport::FileCheck check);
  void store(const QString& path, WorkbookFormat format, int total);
  void fail(const QString& message);
  void completeAddresses(std::vector<partyimport::AddPartyFromFile>& rows) const;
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
