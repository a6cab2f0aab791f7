#pragma once
// The party import: parties read from the first sheet of a spreadsheet, one per row under a
// header row, checked cell by cell; accepted rows are stored, rejected ones copied into an error
// workbook with the offending cells in red, accepted ones into a success workbook; the result
// screen shows the counts and opens the three files. A list of any length passes through in
// pieces: the rows are read, checked and written to the result workbooks one at a time, and the
// accepted ones stored in batches on the database worker while the next are read, so that memory
// stays within a few batches and other screens' work runs between two batches.
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "data/address_service.h"
#include "data/party_services.h"
#include "parties/parties_support.h"
#include "parties/workbook.h"

namespace kv::app {

class MetaDataBloc;
class PinDirectory;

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
  std::optional<std::string> gstin;  // in capitals, as the party editor keeps it
  // The text of a mobile, PIN code or balance cell that holds no number, or of a name, type,
  // address or GSTIN cell that holds a value that cannot be read, as read; such a cell rejects
  // its row.
  std::optional<QString> mobileText, pincodeText, balanceText;
  std::array<std::optional<QString>, 7> unreadable;

  // Cells 0 to 6 of a row (missing cells count as empty).
  static AddPartyFromFile fromRow(const SheetRow& row);
  bool allEmpty() const;
  Result isValid() const;
  // Columns A to G of the success workbook.
  std::array<QString, 7> successTexts() const;
  data::AddPartyFromFile toServiceRow() const;
};

// Whether row 1 holds the seven header texts (compared in lower case without blanks).
bool headerMatches(const SheetRow& header);

// The checking of a sheet's rows as they are read: each row with data after the header is judged,
// written to the error or success workbook (each with the header above its first row) and, when
// accepted, handed on with its address completed from the PIN-code directory.
class RowChecker {
 public:
  struct Sinks {
    std::function<void(const std::vector<WorkbookCellOut>&)> errorRow;
    std::function<void(const std::vector<WorkbookCellOut>&)> successRow;
    std::function<void(AddPartyFromFile&&)> accepted;
  };
  RowChecker(std::shared_ptr<const PinDirectory> places, Sinks sinks);

  // One row of the sheet, in the sheet's order (its number from 0; row 0 is the header).
  void row(int number, const SheetRow& cells);
  // After the last row: the message for a file whose header is not the import's, else empty.
  QString finish();

  bool refused() const { return !refusal_.isEmpty(); }
  int decimals = 2;  // the business's decimal places, at which balances are stored
  int total = 0;     // rows with data after the header
  int errors = 0;    // rejected rows
  int accepted = 0;  // accepted rows

 private:
  void header(const SheetRow& cells);
  std::shared_ptr<const PinDirectory> places_;
  Sinks sinks_;
  bool headerSeen_ = false;
  bool headerOk_ = false;
  size_t widest_ = 0;
  QString refusal_;
};

// The checked rows of a whole sheet held in memory (a few rows; the import itself streams).
struct CheckedRows {
  std::vector<AddPartyFromFile> accepted;
  WorkbookSheetOut errorWorkbook;
  WorkbookSheetOut successWorkbook;
  int total = 0;
  int rejected() const { return errorWorkbook.empty() ? 0 : static_cast<int>(errorWorkbook.size()) - 1; }
};
CheckedRows checkRows(const std::vector<SheetRow>& rows, std::shared_ptr<const PinDirectory> places = {});

// The message for a store that failed, in the user's words; `stored` parties were saved before.
QString storeFailureMessage(const std::string& reason, int stored = 0);

// A balance as the workbooks write it: the shortest text that reads back as the same number,
// always with a fractional part (1500 gives "1500.0").
QString importNumberText(double value);

// How far an import has come: rows with data read, the share of the file read (-1 until known),
// rows accepted and parties stored.
struct Progress {
  int read = 0;
  int readPercent = -1;
  int accepted = 0;
  int stored = 0;
  bool operator==(const Progress&) const = default;
  // The share of the whole work done, 0 to 100: the share read, times the share of the accepted
  // rows stored.
  int percent() const;
};

// Where an import puts its result files.
struct ImportFiles {
  QString chosen;    // the file read
  QString error;     // "1.xlsx"
  QString success;   // "2.xlsx"
  QString uploaded;  // "3.xlsx" or "3.xls", a copy of the chosen file
};

// One import under way, away from the user-interface thread; it outlives the screen that started
// it (the user may go to other screens meanwhile) and ends with `finished` on the user-interface
// thread. One import runs at a time.
class ImportRun : public QObject {
  Q_OBJECT
 public:
  // The rows stored in one piece: one transaction and one turn of the database worker.
  static constexpr int kBatchRows = 500;

  // The import under way, or null.
  static ImportRun* current();
  // Starts the import of `files.chosen` (null when one is under way already).
  static ImportRun* start(ImportFiles files, std::shared_ptr<const PinDirectory> places, int decimals);

  Progress progress() const;
  const ImportFiles& files() const { return files_; }

 signals:
  void progressed();
  // The import has ended: the result screen's arguments, or a message (a file that is not an
  // import, a store that failed), or neither (an empty sheet).
  void finished(const QVariantMap& arguments, const QString& message);

 private:
  struct Shared;
  ImportRun(ImportFiles files, std::shared_ptr<const PinDirectory> places, int decimals);
  ~ImportRun() override;
  void launch();
  void end(const QVariantMap& arguments, const QString& message);

  ImportFiles files_;
  std::shared_ptr<const PinDirectory> places_;
  int decimals_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace partyimport

class ImportPartyController : public PartiesController {
  Q_OBJECT
 public:
  explicit ImportPartyController(MetaDataBloc* metaData = nullptr, QObject* parent = nullptr);

  // True from the choice of a file until the import ends (also when the screen was opened again
  // while an import runs); how far it has come.
  Rx<bool> isBusy{false};
  Rx<partyimport::Progress> progress{{}};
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
  // A chosen file: the import, unless one is under way.
  void importFile(const QString& path);
  // The whole import of one file: read, check the header, check the rows, store the accepted ones,
  // write the result files and open the result screen.
  void getObjectsFromRow(const QString& path);
  static bool verifyHeader(const std::vector<SheetRow>& rows);

 signals:
  // The result files are written; the result screen opens with these arguments.
  void imported(const QVariantMap& arguments);

 private:
  void follow(partyimport::ImportRun* run);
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
