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
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "data/address_service.h"
#include "data/party_services.h"
#include "parties/parties_support.h"
#include "parties/workbook.h"
#include "shell/my_app.h"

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

// The verdict on one row (the import's own result record), with the reasons of a refused row
// in the user's words ("Mobile No: not a number of 10 digits"), in column order.
struct Result {
  bool valid = true;
  std::array<Error, 7> errors;
  QStringList reasons;
};

// How many of the rows whose GSTIN names another state than their address the result names.
inline constexpr int kGstinNotesListed = 100;

// The longest name or address line a party holds: what the party editor's fields take.
inline constexpr int kTextFieldChars = 200;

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
  // The cells longer than a spreadsheet cell holds, which reject their row.
  std::array<bool, 7> cut{};
  // The text of a cell holding a character that is no text (a control character other than a tab
  // or a line break, half of a character pair), those characters written as "_xHHHH_"; such a
  // cell rejects its row.
  std::array<std::optional<QString>, 7> unstorable;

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
  // Accepted rows whose GSTIN names another state than their PIN code: how many, and the first
  // kGstinNotesListed of them in the user's words ("Row 3, Konkan Traders: The GSTIN is of …").
  // They are stored all the same: the GSTIN's state is the place of supply.
  int gstinMismatches = 0;
  QStringList gstinNotes;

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

// The words that end every message of an import that stored nothing.
inline constexpr const char* kNothingStored = "No party was stored.";

// The message for a store that failed, in the user's words: why, and that nothing was stored.
QString storeFailureMessage(const std::string& reason);

// A count as the screens write numbers: its digits grouped the Indian way ("1,00,000").
QString groupedCount(qint64 count);
// "1 party saved, 0 rows with errors": the counts of a finished import (its result arguments).
QString savedCounts(const QVariantMap& arguments);
// Where the rows with errors of a finished import are (empty when there were none): told with the
// counts when the import ended away from its screen.
QString errorsKeptIn(const QVariantMap& arguments);
// "; 2 parties have a GSTIN of another state than their address", or empty when none has.
QString gstinMismatchesSaid(const QVariantMap& arguments);

// A balance as the workbooks write it: the shortest text that reads back as the same number,
// always with a fractional part (1500 gives "1500.0").
QString importNumberText(double value);

// How far an import has come: rows with data read, the share of the file read (-1 until known),
// rows accepted, and, once the whole file is read and checked, parties written so far (kept only
// when the last of them is written).
struct Progress {
  int read = 0;
  int readPercent = -1;
  int accepted = 0;
  int stored = 0;
  bool storing = false;
  bool held = false;  // the storing waits for the answer to a question about the import
  bool committing = false;  // the parties are being kept: past the point where it can be stopped
  bool operator==(const Progress&) const = default;
  // The share of the whole work done, 0 to 100 (-1 while unknown): the reading is the first
  // half, the storing the second.
  int percent() const;
};

// Where an import puts its result files (replacing those of an earlier import).
struct ImportFiles {
  QString chosen;    // the file read
  QString error;     // "1.xlsx"
  QString success;   // "2.xlsx"
  QString uploaded;  // "3.xlsx" or "3.xls", a copy of the chosen file
};

class StagedParties;
enum class Halt;

// One import under way, away from the user-interface thread; it outlives the screen that started
// it (the user may go to other screens meanwhile) and ends with `finished` on the user-interface
// thread. One import runs at a time. It stores every accepted row or none: the whole file is read
// and checked first (the rows kept packed, the result files written beside their places), then
// the parties are stored in one transaction on the database worker, a batch at a time; a fault
// of the file at any row, a store that fails, a cancel, a sign-out, a logout or the program's end
// leaves the book as it was, and the message says so.
class ImportRun : public QObject, public WorkStoppedByLeaving {
  Q_OBJECT
 public:
  // The rows stored in one piece of the transaction: a cancel is heeded between two.
  static constexpr int kBatchRows = 500;

  // The import under way, or null.
  static ImportRun* current();
  // Starts the import of `files.chosen` (null when one is under way already).
  static ImportRun* start(ImportFiles files, std::shared_ptr<const PinDirectory> places, int decimals);

  Progress progress() const;
  const ImportFiles& files() const { return files_; }
  // Stops the import at the next row or batch; nothing is stored, and it ends with a message.
  // Once the parties are being kept it is too late: false, and the import ends with every party
  // stored and a word that the cancel came too late.
  bool cancel();

  // Tests only: called at three steps of the import: "reading" on the reading thread before the
  // first row is read, and on the database worker "lastBatch" before the last batch is written and
  // "commit" once the commit is past recall (before the screen is told).
  static inline std::function<void(std::string_view step)> stepForTests;

  // The result of an import that ended while its screen was not shown, until it is shown (the
  // next time Import Party is, unless another import or session came first); empty when none.
  static QVariantMap unseenResult();
  static QVariantMap takeUnseenResult();
  // Called by a screen that shows the import's outcome as it ends: the outcome is its to show.
  // False when another has it already.
  bool claimOutcome();

  // Closing the window or logging out during the import: its questions. While one is open the
  // storing gives way (its transaction rolled back, nothing stored) and waits for the answer,
  // which stops the import or lets the storing start anew.
  QString closeQuestion() const override;
  QString logoutQuestion() const override;
  bool hold() override;
  void release() override;
  void stop(bool loggingOut) override;
  void whenEnded(QObject* context, std::function<void()> done) override;

 signals:
  void progressed();
  // The import has ended: the result screen's arguments, or a message (a file that is not an
  // import, a store that failed, a cancel), or neither (an empty sheet).
  void finished(const QVariantMap& arguments, const QString& message);

 private:
  struct Shared;
  struct Reading;
  ImportRun(ImportFiles files, std::shared_ptr<const PinDirectory> places, int decimals);
  ~ImportRun() override;
  void launch();
  // The reading thread: the file read and checked, its accepted rows kept, its result files
  // written.
  static std::shared_ptr<Reading> read(const ImportFiles& files, const std::shared_ptr<const PinDirectory>& places,
                                       int decimals, Shared& shared, const std::function<void()>& notify);
  // The copy of the chosen file, written from the bytes read beside its place.
  static void keepCopy(Reading& reading, const ImportFiles& files, const QByteArray& bytes);
  // The result workbooks written whole beside their places.
  static void readyResults(Reading& reading);
  // Back on the user-interface thread: the storing is sent to the database worker.
  void afterReading(const std::shared_ptr<Reading>& reading);
  // The storing sent to the database worker, or kept waiting while a question about the import is
  // open.
  void store(const std::shared_ptr<Reading>& reading);
  // Stops the import; one waiting for an answer ends at once.
  void halt(Halt why);
  // What the storing came to: every row stored (neither), nothing stored and the message why, or
  // nothing stored because a question about the import was open (it gave way).
  struct Stored {
    std::optional<QString> message;
    bool gaveWay = false;
  };
  // The database worker: every kept row stored in one transaction.
  static Stored storeAll(StagedParties& parties, Shared& shared, const std::function<void()>& notify);
  // The result files moved into their places; the result screen's arguments.
  QVariantMap placeResults(Reading& reading) const;
  static void notify(const QPointer<ImportRun>& self);
  void end(const QVariantMap& arguments, const QString& message);

  ImportFiles files_;
  std::shared_ptr<const PinDirectory> places_;
  int decimals_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Reading> waiting_;  // read and checked, its storing waiting for an answer
  bool claimed_ = false;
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
  // "Cancel" on the busy screen: the import under way stops and stores nothing.
  void cancelImport();
  // The result of an import that ended while the import screen was away (ImportRun::unseenResult)
  // is opened over it once it is the page on top; `navigator` is watched for its return.
  void watchReturns();

 signals:
  // The result files are written; the result screen opens with these arguments.
  void imported(const QVariantMap& arguments);

 private:
  void follow(partyimport::ImportRun* run);
  MetaDataBloc* metaData_;
  bool watching_ = false;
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
  // The stored parties whose GSTIN names another state than their address: how many, and the
  // first of them named ("Row 3, Konkan Traders: The GSTIN is of …").
  int gstinMismatchCount = 0;
  QStringList gstinNotes;
  std::function<void(const QString& path)> openFile;
  // Where a download puts its copy (the documents folder unless set).
  QString documentsFolder;
  // A result file copied among the user's documents under its own name, or "3 (2).xlsx" and on
  // when that is taken (a file there is never replaced); the same copy again for the same file
  // while it is there. The copy's path, or an empty text when it could not be written (and then
  // `why`, when given, is set to "the disk is full" when that was the cause).
  QString download(const QString& path, QString* why = nullptr);

 private:
  std::map<QString, QString> downloaded_;
};

}  // namespace kv::app
