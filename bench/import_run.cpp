// The party import at scale, for bench/import.sh.
//
//   kv_import_run --write-xlsx FILE ROWS   writes a party list of ROWS rows (and the header)
//   kv_import_run --import FILE --rows N   imports FILE into a fresh business book through the
//                                          import's own reading and storing (once the PIN codes
//                                          are loaded, as a user finds them), prints
//                                          "<xlsx|xls> <rows> rows <seconds> s <MiB> MiB" (the
//                                          process's peak) and fails unless N parties were stored,
//                                          each with every field and its address as the rule says
//
// The rows follow one rule, which bench/write_parties_xls.py follows for .xls files: row i (from 1)
// is "Party i", mobile 9800000000 + i, the four party types in turn, "Shop i, Laxmi Road", one of
// five PIN codes, a balance of i + 0.5 and, every third row, a GSTIN.
#include <cstdio>
#include <cstring>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <sys/resource.h>
#include <xlsxwriter.h>

#include "db/database.h"
#include "db/records.h"
#include "parties/import_party.h"
#include "shell/database_worker.h"
#include "shell/metadata_bloc.h"
#include "data/session.h"
#include "support/business_database.h"

namespace {

double peakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

int writeXlsx(const char* path, long rows) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* book = workbook_new_opt(path, &options);
  lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
  const char* header[] = {"Party Name*", "Mobile No", "Party Type*", "Address", "Pin Code", "Balance", "GSTIN"};
  for (int c = 0; c < 7; ++c) worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), header[c], nullptr);
  const char* types[] = {"Customer", "Vendor", "Agent", "Employee"};
  const double pins[] = {411001, 382330, 334401, 505172, 194101};
  for (long i = 1; i <= rows; ++i) {
    const auto r = static_cast<lxw_row_t>(i);
    const std::string name = "Party " + std::to_string(i);
    const std::string address = "Shop " + std::to_string(i) + ", Laxmi Road";
    worksheet_write_string(sheet, r, 0, name.c_str(), nullptr);
    worksheet_write_number(sheet, r, 1, 9800000000.0 + static_cast<double>(i), nullptr);
    worksheet_write_string(sheet, r, 2, types[i % 4], nullptr);
    worksheet_write_string(sheet, r, 3, address.c_str(), nullptr);
    worksheet_write_number(sheet, r, 4, pins[i % 5], nullptr);
    worksheet_write_number(sheet, r, 5, static_cast<double>(i) + 0.5, nullptr);
    if (i % 3 == 0) worksheet_write_string(sheet, r, 6, "27AAAPL1234C1ZE", nullptr);
  }
  return workbook_close(book) == LXW_NO_ERROR ? 0 : 1;
}

// The parties of the business that differ from the rule of the rows in any field or in their
// address (the place of each of the five PIN codes as the directory gives it), counted in one
// query. Every party the rule gives is named once: the names are checked as a set by the count.
long wrongParties(const std::string& business, long expected) {
  const kv::Json rows = kv::db::RE_ZARIRAROdb().queryScalar(
      "WITH places(pin, city, state) AS (VALUES (411001, 'Pune', 'Maharashtra'), (382330, 'Ahmedabad', 'Gujarat'),"
      " (334401, 'Bikaner', 'Rajasthan'), (505172, 'Peddapalli', 'Telangana'), (194101, 'Leh', 'Ladakh')),"
      " pins(k, pin) AS (VALUES (0, 411001), (1, 382330), (2, 334401), (3, 505172), (4, 194101)),"
      " types(k, type) AS (VALUES (0, 'Customer'), (1, 'Vendor'), (2, 'Agent'), (3, 'Employee')),"
      " parties AS (SELECT p.*, CAST(substr(p.name, 7) AS INTEGER) AS i FROM party p WHERE p.business_uuid = ?1)"
      " SELECT count(*) FROM parties p LEFT JOIN address_details a ON a.uuid = p.address_uuid"
      " WHERE p.i < 1 OR p.i > ?2 OR p.name IS NOT 'Party ' || p.i"
      " OR p.mobile IS NOT CAST(9800000000 + p.i AS TEXT)"
      " OR p.primary_type IS NOT (SELECT type FROM types WHERE k = p.i % 4)"
      " OR p.opening_balance IS NOT p.i + 0.5"
      " OR p.gstin IS NOT (CASE WHEN p.i % 3 = 0 THEN '27AAAPL1234C1ZE' END)"
      " OR a.address1 IS NOT 'Shop ' || p.i || ', Laxmi Road'"
      " OR a.pincode IS NOT (SELECT pin FROM pins WHERE k = p.i % 5)"
      " OR a.city IS NOT (SELECT city FROM places WHERE pin = a.pincode)"
      " OR a.state IS NOT (SELECT state FROM places WHERE pin = a.pincode)"
      " OR a.country IS NOT 'IND';",
      {business, static_cast<std::int64_t>(expected)});
  const long distinct = static_cast<long>(
      kv::db::RE_ZARIRAROdb()
          .queryScalar("SELECT count(DISTINCT name) FROM party WHERE business_uuid = ?;", {business})
          .get<std::int64_t>());
  return static_cast<long>(rows.get<std::int64_t>()) + (expected - distinct);
}

int importFile(const QString& path, long expected) {
  using namespace kv;
  // A fresh book with its business selected, as signing in leaves it (the debug console as the
  // program has it: customers' data are not rendered into it).
  test::BusinessDatabase book;
  data::SessionValues session = data::SessionValues::initial();
  session.currentUser = db::User().select().uuid().equals(book.userUuid).toSingleOrDefault();
  session.selectedBusiness = db::User_busines().select().business_uuid().equals(book.businessUuid).toSingleOrDefault();
  if (auto settings = db::Setting_financial().select().business_uuid().equals(book.businessUuid).toSingle())
    session.financialSettings = *settings;
  data::replaceSession(session);
  app::MetaDataBloc metaData;
  metaData.add<app::FetchMetaData>();
  // The PIN codes come after the rest of the master data, as at sign-in; the import starts once
  // they are there, as a user's does.
  while (!metaData.is<app::FetchedMetaDataState>() || metaData.pinCodes.empty())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

  const QString folder = QString::fromStdString(book.folder().string());
  QFile head(path);
  QByteArray magic;
  if (head.open(QIODevice::ReadOnly)) magic = head.read(8);
  const bool xls = app::workbookFormatOf(magic) == app::WorkbookFormat::xls;
  app::partyimport::ImportFiles files{path, folder + "/1.xlsx", folder + "/2.xlsx", folder + (xls ? "/3.xls" : "/3.xlsx")};

  QElapsedTimer clock;
  clock.start();
  auto* run = app::partyimport::ImportRun::start(files, metaData.pinDirectory(), metaData.decimalLimit());
  QString message;
  QEventLoop loop;
  QObject::connect(run, &app::partyimport::ImportRun::finished, &loop, [&](const QVariantMap&, const QString& m) {
    message = m;
    loop.quit();
  });
  loop.exec();
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  app::DatabaseWorker::instance().drain();

  const long stored = static_cast<long>(db::Party().select().business_uuid().equals(book.businessUuid).toCount());
  std::printf("%s %ld rows %.1f s %.0f MiB\n", xls ? "xls" : "xlsx", expected, seconds, peakMiB());
  if (!message.isEmpty()) std::fprintf(stderr, "%s\n", message.toUtf8().constData());
  if (stored != expected) {
    std::fprintf(stderr, "%ld of %ld parties stored\n", stored, expected);
    return 1;
  }
  const long wrong = wrongParties(book.businessUuid, expected);
  if (wrong != 0) {
    std::fprintf(stderr, "%ld of %ld parties stored otherwise than the file says\n", wrong, expected);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--write-xlsx") == 0) return writeXlsx(argv[2], std::atol(argv[3]));
  if (argc == 5 && std::strcmp(argv[1], "--import") == 0 && std::strcmp(argv[3], "--rows") == 0) {
    QCoreApplication app(argc, argv);
    const int status = importFile(QString::fromLocal8Bit(argv[2]), std::atol(argv[4]));
    kv::app::DatabaseWorker::instance().stop();
    return status;
  }
  std::fprintf(stderr, "usage: %s --write-xlsx FILE ROWS | --import FILE --rows N\n", argv[0]);
  return 2;
}
