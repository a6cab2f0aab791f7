// The party import: the rows a file gives, both formats alike, what goes to the result workbooks,
// and that an import stores every accepted row or none.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <QDir>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QtEndian>

#include <sqlite3.h>
#include <zip.h>

#include "app/reports/workbook_reader.h"
#include "data/gst_states.h"
#include "data/party_services.h"
#include "db/database.h"
#include "data/statements.h"
#include "import_fixture.h"
#include "shell/my_app.h"
#include "shell/session_events.h"
#include "support/book_dump.h"
#include "support/small_disk.h"

namespace kv::app {
namespace {

// Before the first thread: the small disks of the tests below are this process's own.
[[maybe_unused]] const bool kOwnMounts = test::ownMountNamespace();

TEST_F(PartyImport, AcceptedRowsAreStoredAndRejectedOnesGoToTheErrorWorkbook) {
  const QString path = write({header(),
                              {{"Meera"}, {"9820012345"}, {"customer"}, {"Shop 3"}, {"411001"}, {"1500"}, {}},
                              {{"Kiran Steel"}, {}, {"VENDOR"}, {}, {}, {"2500.75"}, {"27AAAPL1234C1ZE"}},
                              {{}, {}, {"Supplier"}},
                              {},
                              {{"Ravi"}, {"98200"}, {"Customer"}, {}, {"41100"}},
                              {{"Asha"}, {}, {"Customer"}}});
  import(path);
  ASSERT_FALSE(arguments.isEmpty()) << lastMessage().toStdString();
  EXPECT_EQ(arguments["uploadedFileEntryCount"].toInt(), 5);  // the rows with data
  EXPECT_EQ(arguments["errorFileEntryCount"].toInt(), 2);
  EXPECT_EQ(arguments["successFileEntryCount"].toInt(), 3);
  for (const char* key : {"uploadedFilePath", "errorFilePath", "successFilePath"})
    EXPECT_TRUE(QFileInfo::exists(arguments[key].toString())) << key;
  EXPECT_TRUE(arguments["errorFilePath"].toString().endsWith("/1.xlsx"));
  EXPECT_TRUE(arguments["successFilePath"].toString().endsWith("/2.xlsx"));
  EXPECT_TRUE(arguments["uploadedFilePath"].toString().endsWith("/3.xlsx"));

  const auto parties = db::Party().select().business_uuid().equals(db_.businessUuid).toList();
  ASSERT_EQ(parties.size(), 3u);
  std::map<std::string, db::Party> byName;
  for (const auto& p : parties) byName[p.name.value_or("")] = p;
  EXPECT_EQ(byName["Kiran Steel"].primary_type, "Vendor");
  EXPECT_EQ(byName["Kiran Steel"].gst_type, "Yes");
  EXPECT_EQ(byName["Meera"].gst_type, "No");
  EXPECT_EQ(byName["Meera"].mobile, "9820012345");
  EXPECT_NE(byName["Meera"].party_code, byName["Asha"].party_code);
  const auto address = db::Address_detail().select().uuid().equals(byName["Meera"].address_uuid.value_or("")).toSingle();
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(address->city, "Pune");
  EXPECT_EQ(address->country, "IND");

  // The error rows in source order, with the failing cells red, as the written workbook holds
  // them; the success workbook keeps the values as read and no city.
  const auto errors = reports::test::readWorkbook(arguments["errorFilePath"].toString().toStdString());
  ASSERT_TRUE(errors.ok);
  EXPECT_EQ(errors.text("A1"), "Party Name*");
  EXPECT_EQ(errors.text("A2"), "Missing");
  EXPECT_EQ(errors.cells.at("A2").style.fontColor, 0xFF0000u);
  EXPECT_EQ(errors.text("C2"), "Supplier");
  EXPECT_EQ(errors.cells.at("C2").style.fontColor, 0xFF0000u);
  EXPECT_EQ(errors.cells.count("B2") ? errors.cells.at("B2").style.fontColor : 0u, 0u);
  EXPECT_EQ(errors.cells.at("B3").style.fontColor, 0xFF0000u);
  EXPECT_EQ(errors.text("E3"), "Invalid");
  EXPECT_EQ(errors.cells.count("A4"), 0u);
  // Each refused row says why in a column of its own.
  EXPECT_EQ(errors.text("H1"), "Reason");
  EXPECT_EQ(errors.text("H2"), "Party Name*: missing; Party Type*: not Customer, Vendor, Agent or Employee");
  EXPECT_EQ(errors.text("H3"), "Mobile No: not a number of 10 digits; Pin Code: not a PIN code of 6 digits");
  const auto success = readFirstSheetFile(arguments["successFilePath"].toString());
  ASSERT_EQ(success.size(), 4u);
  EXPECT_EQ(success[1][4].text, "411001");
  EXPECT_EQ(success[1][5].text, "1500.0");
  EXPECT_EQ(success[2][2].text, "Vendor");
  EXPECT_EQ(success[2][5].text, "2500.75");
}

TEST_F(PartyImport, BothFormatsImportTheSamePartiesAndShowEveryRejectedCellAsRead) {
  struct Case {
    const char* name;
    QString path;
    const char* copy;
  };
  const Case cases[] = {{"xls", kImportFixtures + "/parties.xls", "/3.xls"}, {"xlsx", partiesXlsx(), "/3.xlsx"}};
  std::vector<std::multimap<std::string, Stored>> stored;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    arguments.clear();
    import(c.path);
    ASSERT_FALSE(arguments.isEmpty()) << lastMessage().toStdString();
    const int total = arguments["uploadedFileEntryCount"].toInt();
    const int errors = arguments["errorFileEntryCount"].toInt();
    const int accepted = arguments["successFileEntryCount"].toInt();
    EXPECT_EQ(total, 5);
    EXPECT_EQ(errors, 3);
    EXPECT_EQ(accepted + errors, total);
    ImportPartyResultController result(arguments);
    EXPECT_EQ(result.processedCount(), accepted);
    // The copy keeps the chosen file's format and bytes.
    EXPECT_TRUE(arguments["uploadedFilePath"].toString().endsWith(c.copy));
    QFile chosen(c.path), copy(arguments["uploadedFilePath"].toString());
    ASSERT_TRUE(chosen.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(chosen.readAll(), copy.readAll());

    // The written error workbook, read back: the text balance as read and red, no formulas.
    const auto book = reports::test::readWorkbook(arguments["errorFilePath"].toString().toStdString());
    ASSERT_TRUE(book.ok);
    EXPECT_FALSE(book.anyFormula());
    EXPECT_EQ(book.text("A1"), "Party Name*");
    EXPECT_EQ(book.text("A4"), "Asha");
    EXPECT_EQ(book.text("F4"), "abc");
    EXPECT_EQ(book.cells.at("F4").style.fontColor, 0xFF0000u);
    EXPECT_EQ(book.cells.at("A4").style.fontColor, 0u);
    EXPECT_EQ(book.text("A2"), "Missing");
    EXPECT_EQ(book.cells.at("A2").style.fontColor, 0xFF0000u);
    EXPECT_EQ(book.text("B3"), "98200");
    EXPECT_EQ(book.cells.at("B3").style.fontColor, 0xFF0000u);
    const auto success = reports::test::readWorkbook(arguments["successFilePath"].toString().toStdString());
    EXPECT_EQ(success.text("A2"), "Meera");
    EXPECT_EQ(success.text("B2"), "9820012345");
    EXPECT_EQ(success.text("F3"), "2500.75");
    EXPECT_FALSE(success.anyFormula());

    auto parties = storedParties();
    for (const auto& before : stored)
      for (const auto& [name, party] : before) parties.erase(parties.find(name));
    stored.push_back(parties);
  }
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].size(), 2u);
  EXPECT_TRUE(stored[0] == stored[1]);
  const auto meera = stored[0].find("Meera");
  ASSERT_NE(meera, stored[0].end());
  EXPECT_EQ(meera->second, (Stored{"9820012345", "Customer", "", "Pune", 1500.0}));
}

// LibreOffice wrote one party sheet in both formats (tests/fixtures/import/make_pair.py):
// formulas, a mobile number and a PIN code typed as text, a date, truth values and an error value
// where numbers belong, GSTINs in small letters, and PIN codes of five states. Chosen through the
// screen's file chooser, both give the same parties and the same rejected cells.
TEST_F(PartyImport, AnotherProgramsWorkbookGivesTheSamePartiesFromBothFormats) {
  std::vector<std::map<std::string, Party>> stored;
  for (const char* name : {"pair.xlsx", "pair.xls"}) {
    SCOPED_TRACE(name);
    arguments.clear();
    auto screen = shownScreen();
    importThroughScreen(*screen, kImportFixtures + "/" + name);
    ASSERT_FALSE(arguments.isEmpty()) << lastMessage().toStdString();
    EXPECT_EQ(arguments["uploadedFileEntryCount"].toInt(), 9);
    EXPECT_EQ(arguments["errorFileEntryCount"].toInt(), 4);
    EXPECT_EQ(arguments["successFileEntryCount"].toInt(), 5);
    stored.push_back(partiesByName());
    // Each format's parties are removed again, so that the next one is stored afresh.
    data::executeMultipleWrites({{"DELETE FROM party WHERE business_uuid = ?", {db_.businessUuid}},
                                 {"DELETE FROM chart_of_accounts WHERE is_party = 1 AND business_uuid = ?",
                                  {db_.businessUuid}}});

    // The rejected rows show the cell that could not be taken, as read, in red.
    const auto errors = reports::test::readWorkbook(arguments["errorFilePath"].toString().toStdString());
    ASSERT_TRUE(errors.ok);
    const std::vector<std::tuple<const char*, const char*>> red = {
        {"F2", "2024-04-01"}, {"F3", "TRUE"}, {"F4", "#DIV/0!"}, {"B5", "FALSE"}};
    for (const auto& [cell, text] : red) {
      EXPECT_EQ(errors.text(cell), text) << cell;
      EXPECT_EQ(errors.cells.count(cell) ? errors.cells.at(cell).style.fontColor : 0u, 0xFF0000u) << cell;
    }
    EXPECT_EQ(errors.text("A2"), "Asha Dates");
  }
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0], stored[1]);
  const std::map<std::string, Party> expected = {
      {"Meera Stores",
       {"9820012345", "Customer", "Shop 3, Naroda", "Ahmedabad", "Gujarat", "24AAAPL1234C1ZK", 382330, 200.5}},
      {"Kiran Steel",
       {"9876543210", "Vendor", "Plot 7, Gangashahar", "Bikaner", "Rajasthan", "08AAAPL1234C1ZE", 334401, 2500.75}},
      {"Ravi Agencies", {"9820000001", "Agent", "Peddapalli", "Peddapalli", "Telangana", "", 505172, 1500.0}},
      {"Leh Traders", {"", "Employee", "Main Bazaar", "Leh", "Ladakh", "", 194101, -120.5}},
      {"Silvassa Plastics",
       {"", "Customer", "", "Silvassa", "Dadra and Nagar Haveli and Daman and Diu", "26AAAPL1234C1ZG", 396230,
        0.0}},  // no balance: the column's default
  };
  EXPECT_EQ(stored[0], expected);
}

// A registered party's state is its GSTIN's. In a workbook another program wrote (libxlsxwriter):
// a GSTIN with no PIN gives the party its GSTIN's state; a GSTIN of another state than the PIN
// keeps the address as written and is named in the result, in the Party screen's words, on the
// result screen; a GSTIN of the PIN's own state, or no GSTIN, says nothing. All rows are stored.
TEST_F(PartyImport, AGstinOfAnotherStateThanItsPinIsNamedInTheResult) {
  const QString path = dir.path() + "/gstins.xlsx";
  lxw_workbook* book = workbook_new(path.toUtf8().constData());
  lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
  const auto& texts = partyimport::importHeaderTexts();
  for (int c = 0; c < texts.size(); ++c) worksheet_write_string(sheet, 0, c, texts[c].toUtf8().constData(), nullptr);
  auto text = [&](int r, int c, const char* t) { worksheet_write_string(sheet, r, c, t, nullptr); };
  auto number = [&](int r, int c, double v) { worksheet_write_number(sheet, r, c, v, nullptr); };
  text(1, 0, "Konkan Traders"), text(1, 2, "Customer"), number(1, 4, 560001), text(1, 6, "27aaecm5678n1zp");
  text(2, 0, "Mehta Exports"), text(2, 2, "Customer"), text(2, 6, "27AAECM5678N1ZP");
  text(3, 0, "Meera"), text(3, 2, "Customer"), number(3, 4, 411001), text(3, 6, "27AAAPL1234C1ZE");
  text(4, 0, "Bangalore Plain"), text(4, 2, "Vendor"), number(4, 4, 560001);
  text(5, 0, "Udupi Fish"), text(5, 2, "Vendor"), text(5, 4, "560001"), text(5, 6, "29AAAPL1234C1ZA");
  text(6, 0, "Goa Cashews"), text(6, 2, "Vendor"), number(6, 4, 411001), text(6, 6, "30AAAPL1234C1ZR");
  ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);

  import(path);
  ASSERT_FALSE(arguments.isEmpty()) << lastMessage().toStdString();
  EXPECT_EQ(arguments["successFileEntryCount"].toInt(), 6);
  EXPECT_EQ(arguments["errorFileEntryCount"].toInt(), 0);
  EXPECT_EQ(arguments["gstinMismatchCount"].toInt(), 2);
  const QStringList notes = {
      "Row 2, Konkan Traders: The GSTIN is of Maharashtra but the address is in Karnataka: the place of supply is "
      "Maharashtra",
      "Row 7, Goa Cashews: The GSTIN is of Goa but the address is in Maharashtra: the place of supply is Goa"};
  EXPECT_EQ(arguments["gstinNotes"].toStringList(), notes);
  // The same words as the Party screen's note.
  EXPECT_EQ(notes[0].section(QStringLiteral(": "), 1).toStdString(), data::gstinStateMismatchNote("Maharashtra", "Karnataka"));

  // Read back in plain SQL: each party's address state, and the state its GSTIN names.
  std::map<std::string, std::pair<std::string, std::string>> stored;
  for (const auto& row : db::RE_ZARIRAROdb().queryRows(
           "SELECT p.name, COALESCE(a.state, '') AS state, COALESCE(s.name, '') AS registered FROM party AS p"
           " LEFT JOIN address_details AS a ON a.uuid = p.address_uuid"
           " LEFT JOIN m_states AS s ON s.gstin_prefix = substr(p.gstin, 1, 2) WHERE p.business_uuid = ?",
           {db_.businessUuid}))
    stored[row["name"].get<std::string>()] = {row["state"].get<std::string>(), row["registered"].get<std::string>()};
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {"Konkan Traders", {"Karnataka", "Maharashtra"}},  // the address as written; supplied in Maharashtra
      {"Mehta Exports", {"Maharashtra", "Maharashtra"}},  // no address: the GSTIN's state
      {"Meera", {"Maharashtra", "Maharashtra"}},
      {"Bangalore Plain", {"Karnataka", ""}},
      {"Udupi Fish", {"Karnataka", "Karnataka"}},
      {"Goa Cashews", {"Maharashtra", "Goa"}},
  };
  EXPECT_EQ(stored, expected);

  // The result screen names them, each with its row.
  ImportPartyResultController result(arguments);
  ImportPartyResult screen(&result);
  screen.resize(960, 640);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  auto* list = screen.findChild<QListWidget*>(QStringLiteral("gstinNoteList"));
  ASSERT_TRUE(list) << "the result does not name them";
  EXPECT_TRUE(list->isVisible());
  QStringList shown;
  for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
  EXPECT_EQ(shown, notes);
  bool headed = false;
  for (auto* label : screen.findChildren<QLabel*>())
    headed |= label->isVisible() && label->text() == QLatin1String("2 parties have a GSTIN of another state than their address");
  EXPECT_TRUE(headed);
  // Told the same way when the import ended away from its screen.
  EXPECT_EQ(partyimport::gstinMismatchesSaid(arguments), "; 2 parties have a GSTIN of another state than their address");
}

// openpyxl writes formulas without their values: such a row goes to the error workbook with the
// formula in red, never in with an empty or zero value.
TEST_F(PartyImport, AFormulaWithoutAValueGoesToTheErrorWorkbook) {
  auto screen = shownScreen();
  importThroughScreen(*screen, kImportFixtures + "/openpyxl.xlsx");
  ASSERT_FALSE(arguments.isEmpty()) << lastMessage().toStdString();
  const auto errors = reports::test::readWorkbook(arguments["errorFilePath"].toString().toStdString());
  ASSERT_TRUE(errors.ok);
  EXPECT_EQ(errors.text("A2"), "Meera Stores");
  EXPECT_EQ(errors.text("F2"), "=100*2+0.5");
  EXPECT_EQ(errors.cells.at("F2").style.fontColor, 0xFF0000u);
  EXPECT_EQ(errors.text("D3"), "=\"Plot \"&7&\", Gangashahar\"");
  EXPECT_EQ(errors.cells.at("D3").style.fontColor, 0xFF0000u);
  EXPECT_EQ(errors.text("A4"), "=\"Ravi \"&\"Agencies\"");
  EXPECT_EQ(errors.text("B4"), "=9820000000+1");
  const auto parties = partiesByName();
  EXPECT_EQ(parties.count("Meera Stores"), 0u);
  EXPECT_EQ(parties.count("Kiran Steel"), 0u);
  EXPECT_EQ(parties.count("Leh Traders"), 1u);
  EXPECT_EQ(arguments["errorFileEntryCount"].toInt(), 7);
}

// xlwt wrote a sheet whose size record claims the header row alone: every row is imported.
TEST_F(PartyImport, AnXlsThatUnderstatesItsSizeImportsEveryRow) {
  auto screen = shownScreen();
  importThroughScreen(*screen, kImportFixtures + "/understated.xls");
  ASSERT_FALSE(arguments.isEmpty()) << lastMessage().toStdString();
  EXPECT_EQ(arguments["uploadedFileEntryCount"].toInt(), 5);
  EXPECT_EQ(arguments["errorFileEntryCount"].toInt(), 2);  // a truth value and a date as balances
  const auto parties = partiesByName();
  ASSERT_EQ(parties.size(), 3u);
  EXPECT_EQ(parties.at("Kiran Steel").gstin, "24AAAPL1234C1ZK");
  EXPECT_EQ(parties.at("Kiran Steel").city, "Ahmedabad");
  EXPECT_EQ(parties.at("Leela").state, "Ladakh");
}

// An .xlsx package of the given parts at `path`, zipped as a spreadsheet program zips one.
QString writePackage(const QString& path, const std::vector<std::pair<std::string, std::string>>& parts) {
  int error = 0;
  zip_t* z = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(z, nullptr);
  if (!z) return path;
  for (const auto& [name, text] : parts)
    EXPECT_GE(zip_file_add(z, name.c_str(), zip_source_buffer(z, text.data(), text.size(), 0), ZIP_FL_OVERWRITE), 0);
  EXPECT_EQ(zip_close(z), 0);
  return path;
}

// A sheet of the import's header in row 1 and one customer in each given row (from 1), its name
// the given one.
std::string partySheet(const std::vector<std::pair<int, std::string>>& parties) {
  std::string sheet = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1">)";
  const char* columns = "ABCDEFG";
  for (int c = 0; c < 7; ++c)
    sheet += std::string("<c r=\"") + columns[c] + "1\" t=\"inlineStr\"><is><t>" +
             partyimport::importHeaderTexts()[c].toStdString() + "</t></is></c>";
  sheet += "</row>";
  for (const auto& [row, name] : parties) {
    const std::string r = std::to_string(row);
    sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t>" + name + "</t></is></c><c r=\"C" + r +
             "\" t=\"inlineStr\"><is><t>Customer</t></is></c><c r=\"E" + r + "\"><v>411001</v></c></row>";
  }
  return sheet + "</sheetData></worksheet>";
}

// A party on the sheet's last row, after a long run of empty rows, is imported with the others:
// only the rows with data count towards the rows an import takes.
TEST_F(PartyImport, APartyOnTheSheetsLastRowIsImportedAfterEmptyRows) {
  const QString path = writePackage(
      dir.path() + "/last_row.xlsx",
      {{"xl/worksheets/sheet1.xml", partySheet({{2, "Meera"}, {500'000, "Kiran"}, {1'048'576, "Ravi"}})}});
  auto screen = shownScreen();
  importThroughScreen(*screen, path);
  ASSERT_FALSE(arguments.isEmpty()) << lastMessage().toStdString();
  EXPECT_EQ(arguments["uploadedFileEntryCount"].toInt(), 3);
  EXPECT_EQ(arguments["errorFileEntryCount"].toInt(), 0);
  EXPECT_EQ(arguments["successFileEntryCount"].toInt(), 3);
  const auto parties = partiesByName();
  ASSERT_EQ(parties.size(), 3u);
  EXPECT_EQ(parties.at("Ravi").city, "Pune");
  // The success workbook lists them one under another.
  const auto success = readFirstSheetFile(arguments["successFilePath"].toString());
  ASSERT_EQ(success.size(), 4u);
  EXPECT_EQ(success[3][0].text, "Ravi");
}

// A cell holding a character that is no text (half of a character pair without its other half, a
// control character, a non-character) refuses its row with that reason and the character shown
// as its escape, wherever the file keeps the text: written into the cell, in the shared string
// table as Excel writes every text, or in an .xls's string table. Nothing is stored altered (no
// "?" for the half), and a whole pair beside them is stored as it is.
TEST_F(PartyImport, ACharacterThatIsNoTextRefusesItsRowWhereverTheFileKeepsIt) {
  const std::vector<std::vector<std::string>> rows = {
      {"Party Name*", "Mobile No", "Party Type*", "Address", "Pin Code", "Balance", "GSTIN"},
      {"Y1 Lone_xD800_Half", "9822200101", "Customer", "A", "411001"},
      {"Y2 LowHalf_xDC00_End", "9822200102", "Customer", "A", "411001"},
      {"Y3 Bell_x0007_Name", "9822200103", "Customer", "A", "411001"},
      {"Y4 NonChar_xFFFF_X", "9822200104", "Customer", "A", "411001"},
      {"Y5 Good Name", "9822200105", "Customer", "A", "411001"},
      {"Y6 Pair \xF0\x9F\x98\x80", "9822200106", "Customer", "A", "411001"},
      {"Y7 Address", "9822200107", "Customer", "Flat_xDBFF_", "411001"},
  };
  // The same rows with every text written into its cell, or kept in the shared string table.
  auto xlsx = [&](bool shared) {
    std::string sheet = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
    std::string strings = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
    int index = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
      sheet += "<row r=\"" + std::to_string(r + 1) + "\">";
      for (size_t c = 0; c < rows[r].size(); ++c) {
        const std::string at = std::string(1, static_cast<char>('A' + c)) + std::to_string(r + 1);
        const std::string text = "<t xml:space=\"preserve\">" + rows[r][c] + "</t>";
        if (shared) {
          sheet += "<c r=\"" + at + "\" t=\"s\"><v>" + std::to_string(index++) + "</v></c>";
          strings += "<si>" + text + "</si>";
        } else {
          sheet += "<c r=\"" + at + "\" t=\"inlineStr\"><is>" + text + "</is></c>";
        }
      }
      sheet += "</row>";
    }
    std::vector<std::pair<std::string, std::string>> parts{{"xl/worksheets/sheet1.xml", sheet + "</sheetData></worksheet>"}};
    if (shared) parts.emplace_back("xl/sharedStrings.xml", strings + "</sst>");
    return writePackage(dir.path() + (shared ? "/shared.xlsx" : "/inline.xlsx"), parts);
  };
  const std::pair<const char*, QString> files[] = {
      {"texts in their cells", xlsx(false)},
      {"texts in the shared string table", xlsx(true)},
      {"an .xls string table (tests/fixtures/import/make_xls.py)", kImportFixtures + "/halves.xls"},
  };
  // The refused rows as the error workbook shows them: the cell as read, its character escaped.
  const std::vector<std::tuple<std::string, std::string, QString, std::string>> refused = {
      {"A2", "A", "Y1 Lone_xD800_Half", "Party Name*: holds a character that is not text"},
      {"A3", "A", "Y2 LowHalf_xDC00_End", "Party Name*: holds a character that is not text"},
      {"A4", "A", "Y3 Bell_x0007_Name", "Party Name*: holds a character that is not text"},
      {"A5", "A", "Y4 NonChar_xFFFF_X", "Party Name*: holds a character that is not text"},
      {"D6", "D", "Flat_xDBFF_", "Address: holds a character that is not text"},
  };
  std::vector<std::map<std::string, Party>> stored;
  for (const auto& [name, path] : files) {
    SCOPED_TRACE(name);
    arguments.clear();
    auto screen = shownScreen();
    importThroughScreen(*screen, path);
    ASSERT_FALSE(arguments.isEmpty()) << lastMessage().toStdString();
    EXPECT_EQ(arguments["uploadedFileEntryCount"].toInt(), 7);
    EXPECT_EQ(arguments["errorFileEntryCount"].toInt(), 5);
    EXPECT_EQ(arguments["successFileEntryCount"].toInt(), 2);

    const auto errors = reports::test::readWorkbook(arguments["errorFilePath"].toString().toStdString());
    ASSERT_TRUE(errors.ok);
    const auto shown = readFirstSheetFile(arguments["errorFilePath"].toString());  // escapes decoded as Excel does
    ASSERT_EQ(shown.size(), refused.size() + 1);
    for (size_t i = 0; i < refused.size(); ++i) {
      const auto& [cell, column, text, reason] = refused[i];
      SCOPED_TRACE(cell);
      const size_t c = static_cast<size_t>(column[0] - 'A');
      ASSERT_GT(shown[i + 1].size(), c);
      EXPECT_EQ(shown[i + 1][c].text, text);
      EXPECT_EQ(errors.cells.count(cell) ? errors.cells.at(cell).style.fontColor : 0u, 0xFF0000u);
      EXPECT_EQ(errors.text("H" + std::to_string(i + 2)), reason);
    }
    stored.push_back(partiesByName());
    data::executeMultipleWrites({{"DELETE FROM party WHERE business_uuid = ?", {db_.businessUuid}},
                                 {"DELETE FROM chart_of_accounts WHERE is_party = 1 AND business_uuid = ?",
                                  {db_.businessUuid}}});
  }
  ASSERT_EQ(stored.size(), 3u);
  std::vector<std::string> names;
  for (const auto& [name, party] : stored[0]) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Y5 Good Name", "Y6 Pair \xF0\x9F\x98\x80"}));
  EXPECT_EQ(stored[1], stored[0]);
  EXPECT_EQ(stored[2], stored[0]);
}

// A long list is stored all at once: other screens' reads are answered while the file is read,
// and none of them ever finds a part of the list stored; the screen counts the rows read, then
// the parties saved of those accepted.
TEST_F(PartyImport, ALongListIsStoredWholeWhileOtherScreensWork) {
  auto screen = shownScreen();
  constexpr int kRows = 8 * partyimport::ImportRun::kBatchRows;
  WorkbookSheetOut sheet{header()};
  for (int i = 0; i < kRows; ++i)
    sheet.push_back({{QStringLiteral("Party %1").arg(i)}, {}, {"Customer"}, {}, {"411001"}, {QString::number(i)}});
  const QString path = write(sheet);

  std::vector<std::int64_t> seenByOthers;
  QTimer otherScreen;
  QObject::connect(&otherScreen, &QTimer::timeout, controller.get(), [&] {
    DatabaseWorker::instance().run<std::int64_t>(
        controller.get(), [&] { return db::Party().select().business_uuid().equals(db_.businessUuid).toCount(); },
        [&](std::int64_t n) { seenByOthers.push_back(n); });
  });
  otherScreen.start(5);
  const std::vector<QString> counts = importThroughScreen(*screen, path);
  otherScreen.stop();
  settle();
  ASSERT_FALSE(arguments.isEmpty()) << lastMessage().toStdString();
  EXPECT_EQ(db::Party().select().business_uuid().equals(db_.businessUuid).toCount(), kRows);
  EXPECT_TRUE(std::any_of(seenByOthers.begin(), seenByOthers.end(), [](std::int64_t n) { return n == 0; }))
      << "no other screen was answered during the import";
  EXPECT_TRUE(std::all_of(seenByOthers.begin(), seenByOthers.end(), [](std::int64_t n) { return n == 0 || n == kRows; }))
      << "another screen saw a part of the list stored";
  // The progress line counted the rows read, grouped, then the parties being saved.
  EXPECT_TRUE(std::any_of(counts.begin(), counts.end(),
                          [](const QString& t) { return t.startsWith(QLatin1String("Rows read: ")); }));
  EXPECT_TRUE(std::any_of(counts.begin(), counts.end(), [](const QString& t) {
    return t.contains(QLatin1String("Saving parties: ")) && t.endsWith(QLatin1String(" of 4,000"));
  })) << (counts.empty() ? std::string() : counts.back().toStdString());
}

// Leaving the screen does not stop the import: the parties are stored and the outcome is told
// wherever the user is.
TEST_F(PartyImport, AnImportGoesOnWhenItsScreenIsLeft) {
  std::vector<QString> told;
  const auto previous = setSnackBarObserver([&](const QString& text, SnackBarTypes, int) { told.push_back(text); });
  WorkbookSheetOut sheet{header()};
  for (int i = 0; i < 3 * partyimport::ImportRun::kBatchRows; ++i)
    sheet.push_back({{QStringLiteral("Party %1").arg(i)}, {}, {"Vendor"}});
  sheet.push_back({{"No Type"}});
  controller->importFile(write(sheet));
  ASSERT_TRUE(controller->isBusy());
  controller.reset();  // the user went to another screen
  {
    // Opened again meanwhile, the screen shows the import under way and starts no second one;
    // then the user leaves it again.
    ImportPartyController again(&metaData);
    EXPECT_TRUE(again.isBusy());
    again.importFile(kImportFixtures + "/pair.xlsx");
  }
  ASSERT_TRUE(QTest::qWaitFor(
      [] {
        settle();
        return partyimport::ImportRun::current() == nullptr;
      },
      120000));
  settle();
  setSnackBarObserver(previous);
  EXPECT_EQ(db::Party().select().business_uuid().equals(db_.businessUuid).toCount(), 3 * partyimport::ImportRun::kBatchRows);
  // The message says where the refused row and its reason are: nothing else leads there.
  const QString errors = dir.path() + "/support/1.xlsx";
  EXPECT_EQ(told, (std::vector<QString>{"Import Party: 1,500 parties saved, 1 row with errors (each with its reason in " +
                                        QDir::toNativeSeparators(errors) + ")"}));
  const auto book = reports::test::readWorkbook(errors.toStdString());
  ASSERT_TRUE(book.ok);
  EXPECT_EQ(book.text("A2"), "No Type");
}

TEST_F(PartyImport, FilesThatCannotBeImportedStoreNothing) {
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* message;
  };
  auto six = header();
  six.pop_back();
  auto bad = header();
  bad[0].text = "Party Name";
  auto bytesOf = [&](const WorkbookSheetOut& sheet) {
    QFile f(write(sheet));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  };
  QFile xls(kImportFixtures + "/parties.xls");
  ASSERT_TRUE(xls.open(QIODevice::ReadOnly));
  const std::vector<Case> cases = {
      {"an empty sheet", bytesOf({}), ""},
      {"six columns", bytesOf({six, {{"Meera"}, {}, {"Customer"}}}), "Some fields are missing"},
      {"a header without its asterisk", bytesOf({bad, {{"Meera"}, {}, {"Customer"}}}),
       "Headers are not in proper format"},
      {"text named .xls", QByteArray("Party Name*\tMobile No\n"),
       "The file is not a readable xlsx or xls workbook. No party was stored."},
      {"the first half of an .xls", xls.readAll().left(3000),
       "The file is not a readable xlsx or xls workbook. No party was stored."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    const QString path = dir.path() + "/chosen.xls";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.bytes);
    f.close();
    import(path);
    EXPECT_EQ(lastMessage().toStdString(), c.message);
    EXPECT_FALSE(lastMessage().contains(dir.path()));
    EXPECT_FALSE(controller->isBusy());
  }
  EXPECT_TRUE(arguments.isEmpty());
  EXPECT_EQ(db::Party().select().business_uuid().equals(db_.businessUuid).toCount(), 0);
  EXPECT_FALSE(QFileInfo::exists(controller->errorFilePath()));
}

TEST_F(PartyImport, TheScreenShowsProgressWhileTheFileIsReadAndStaysResponsive) {
  ImportPartyScreen screen(controller.get());
  screen.resize(800, 600);
  screen.show();
  // A long list, so that the reading is still under way when the choice returns.
  WorkbookSheetOut sheet{header()};
  for (int i = 0; i < 5000; ++i)
    sheet.push_back({{QStringLiteral("Party %1").arg(i)}, {}, {"Customer"}, {}, {}, {QString::number(i)}});
  const QString path = write(sheet);
  controller->importFile(path);
  EXPECT_TRUE(controller->isBusy());
  EXPECT_NE(screen.findChild<QProgressBar*>(QStringLiteral("loadingIndicator")), nullptr);
  // A second choice while one is under way is ignored.
  controller->importFile(path);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        settle();
        return !controller->isBusy();
      },
      120000));
  settle();
  ASSERT_FALSE(arguments.isEmpty()) << lastMessage().toStdString();
  EXPECT_EQ(arguments["successFileEntryCount"].toInt(), 5000);
  EXPECT_EQ(db::Party().select().business_uuid().equals(db_.businessUuid).toCount(), 5000);
  EXPECT_NE(screen.findChild<QPushButton*>(QStringLiteral("uploadFile")), nullptr);
}

TEST_F(PartyImport, HeaderOnlyFileGivesZeroCountsAndEmptyWorkbooks) {
  import(write({header()}));
  ASSERT_FALSE(arguments.isEmpty());
  EXPECT_EQ(arguments["uploadedFileEntryCount"].toInt(), 0);
  EXPECT_EQ(arguments["errorFileEntryCount"].toInt(), 0);
  EXPECT_TRUE(readFirstSheetFile(arguments["errorFilePath"].toString()).empty());
  EXPECT_TRUE(readFirstSheetFile(arguments["successFilePath"].toString()).empty());
  ImportPartyResultController result(arguments);
  EXPECT_EQ(result.processedCount(), 0);
}

TEST_F(PartyImport, SampleIsWrittenOnceAndOpenedAsItIs) {
  std::vector<QString> opened;
  controller->openFile = [&](const QString& p) { opened.push_back(p); };
  controller->downloadSample();
  ASSERT_EQ(opened.size(), 1u);
  // Where the sample went is said, whether or not a program opens it.
  EXPECT_EQ(lastMessage(), "The sample is saved as " + QDir::toNativeSeparators(opened[0]));
  const auto rows = readFirstSheetFile(opened[0]);
  ASSERT_FALSE(rows.empty());
  EXPECT_TRUE(ImportPartyController::verifyHeader(rows));
  // A sample the user changed is opened unchanged, and the message says it is the file there.
  QFile f(opened[0]);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("changed");
  f.close();
  controller->downloadSample();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1], opened[0]);
  EXPECT_EQ(lastMessage(),
            "The file " + QDir::toNativeSeparators(opened[0]) + " is there already and is opened as it is");
  QFile again(opened[0]);
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_EQ(again.readAll(), "changed");
}

// A workbook chosen for import that is no ordinary file (a FIFO named .xlsx, a link to one, a
// device, a folder) or is too large is refused at once with its reason: nothing is opened for
// reading, nothing starts. A link to an ordinary workbook (one kept in another folder) is taken and
// imports its parties.
TEST_F(PartyImport, AChosenFileThatIsNoOrdinaryWorkbookIsRefusedAtOnce) {
  const QString fifo = dir.path() + "/parties.xlsx";
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString linked = dir.path() + "/linked.xlsx";
  ASSERT_TRUE(QFile::link(fifo, linked));
  const QString folder = dir.path() + "/folder.xlsx";
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString large = dir.path() + "/large.xlsx";
  {
    QFile f(large);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize((std::int64_t{256} << 20) + 1));
  }
  const std::pair<QString, QString> cases[] = {
      {fifo, "The file parties.xlsx cannot be used: it is not an ordinary file"},
      {linked, "The file linked.xlsx cannot be used: it is not an ordinary file"},
      {QStringLiteral("/dev/zero"), "The file zero cannot be used: it is not an ordinary file"},
      {folder, "The file folder.xlsx cannot be used: it is not an ordinary file"},
      {large, "The file large.xlsx is larger than 256 MB and cannot be used"},
  };
  for (const auto& [file, shown] : cases) {
    SCOPED_TRACE(file.toStdString());
    controller->importFile(file);
    EXPECT_FALSE(controller->isBusy());
    EXPECT_EQ(partyimport::ImportRun::current(), nullptr);
    EXPECT_EQ(lastMessage(), shown);
  }

  const QString workbook = dir.path() + "/kept elsewhere.xlsx";
  ASSERT_TRUE(QFile::rename(write({header(), {{"Meera"}, {"9820012345"}, {"customer"}}}), workbook));
  const QString toWorkbook = dir.path() + "/parties link.xlsx";
  ASSERT_TRUE(QFile::link(workbook, toWorkbook));
  import(toWorkbook);
  ASSERT_FALSE(arguments.isEmpty()) << lastMessage().toStdString();
  EXPECT_EQ(arguments["successFileEntryCount"].toInt(), 1);
  EXPECT_EQ(db::Party().select().business_uuid().equals(db_.businessUuid).toList().size(), 1u);
}

// ---- all or nothing -------------------------------------------------------------------------------

// The book as it stands before an import that must leave it so: its parties and its whole dump.
struct Book {
  std::int64_t parties;
  std::string dump;
  bool operator==(const Book&) const = default;
};

class AllOrNothing : public PartyImport {
 protected:
  void SetUp() override {
    PartyImport::SetUp();
    // Parties stored before, which an import that stores nothing leaves as they are.
    const std::vector<data::AddPartyFromFile> earlier{{"Meera Stores", "9820012345", "Customer", {}, 100.0, {}},
                                                      {"Kiran Steel", "", "Vendor", {}, {}, {}}};
    ASSERT_TRUE(data::PartyServices::addMultipleParties(earlier).isSuccess);
  }
  Book book() {
    settle();
    return {partyCount(), test::dumpOfBook()};
  }
  // The size of the book's write-ahead log (none: 0).
  static std::int64_t logBytes() {
    std::error_code ec;
    const auto size = std::filesystem::file_size(db::databasePath().string() + "-wal", ec);
    return ec ? std::int64_t{0} : static_cast<std::int64_t>(size);
  }
  // Replaces a part of an .xlsx package by `change` of its text (`stored`: kept uncompressed).
  static void rewritePart(const QString& path, const char* part, const std::function<QByteArray(QByteArray)>& change,
                          bool stored = false) {
    int error = 0;
    zip_t* z = zip_open(path.toUtf8().constData(), 0, &error);
    ASSERT_NE(z, nullptr);
    zip_stat_t stat;
    ASSERT_EQ(zip_stat(z, part, 0, &stat), 0);
    QByteArray text(static_cast<qsizetype>(stat.size), '\0');
    zip_file_t* f = zip_fopen(z, part, 0);
    ASSERT_EQ(zip_fread(f, text.data(), stat.size), static_cast<zip_int64_t>(stat.size));
    zip_fclose(f);
    auto* changed = new QByteArray(change(text));
    zip_source_t* source = zip_source_buffer(z, changed->constData(), static_cast<zip_uint64_t>(changed->size()), 0);
    const zip_int64_t index = zip_file_add(z, part, source, ZIP_FL_OVERWRITE);
    ASSERT_GE(index, 0);
    if (stored) {
      ASSERT_EQ(zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
    delete changed;
  }
  // The file at `path` written anew as `name` with a 4-byte field of one part's headers changed
  // by `change` in both, the local header (at `localAt`) and the central directory's (at
  // `centralAt`): the package agrees with itself, and only the part's own bytes can tell.
  QString withPartField(const QString& path, const std::string& part, int localAt, int centralAt,
                        const std::function<quint32(quint32)>& change, const QString& name) {
    QByteArray zip = bytesOf(path);
    for (const auto& [signature, fieldAt, nameAt] : {std::tuple{QByteArray("PK\x03\x04", 4), localAt, 30},
                                                      std::tuple{QByteArray("PK\x01\x02", 4), centralAt, 46}}) {
      int changed = 0;
      for (qsizetype at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4))
        if (zip.mid(at + nameAt, static_cast<qsizetype>(part.size())) == QByteArray::fromStdString(part)) {
          qToLittleEndian<quint32>(change(qFromLittleEndian<quint32>(zip.constData() + at + fieldAt)),
                                   zip.data() + at + fieldAt);
          ++changed;
        }
      EXPECT_EQ(changed, 1) << part;
    }
    return writeBytes(zip, name);
  }
  static constexpr int kCrcLocal = 14, kCrcCentral = 16;    // a part's CRC-32 in its two headers
  static constexpr int kSizeLocal = 22, kSizeCentral = 24;  // and its inflated size
  // Chooses the file through the screen, as the user does, and waits for the import's end.
  void importAsTheUserDoes(const QString& path) {
    auto screen = shownScreen();
    importThroughScreen(*screen, path);
  }
};

// A store that fails at a row of the second, the fifth or the last batch leaves the book as it
// was, dump for dump, says that nothing was stored, and writes no result file.
TEST_F(AllOrNothing, AStoreThatFailsInAnyBatchStoresNothing) {
  constexpr int kBatch = partyimport::ImportRun::kBatchRows;
  constexpr int kRows = 5 * kBatch + 200;  // six batches, the last a short one
  const QString path = writeList(kRows);
  import(writeList(3, "small.xlsx"));  // the result files of an earlier import
  ASSERT_FALSE(arguments.isEmpty()) << lastMessage().toStdString();
  const QByteArray earlierErrors = bytesOf(controller->errorFilePath());
  const QByteArray earlierSuccess = bytesOf(controller->successFilePath());
  struct Case {
    const char* name;
    int failingRow;
  };
  for (const Case& c : {Case{"the second batch", kBatch + 200}, Case{"the fifth batch", 4 * kBatch + 1},
                        Case{"the last batch", kRows}}) {
    SCOPED_TRACE(c.name);
    // The store refuses that row as a full disk or a broken file would.
    const auto trap = db::RE_ZARIRAROdb().executeBatch(
        {{"CREATE TEMP TRIGGER import_trap BEFORE INSERT ON main.party WHEN NEW.name = 'Party " +
              std::to_string(c.failingRow) + "' BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END",
          {}}});
    ASSERT_TRUE(trap.success) << trap.error;
    const Book before = book();
    arguments.clear();
    messages.clear();
    importAsTheUserDoes(path);
    EXPECT_TRUE(arguments.isEmpty());
    EXPECT_EQ(lastMessage(), "The parties could not be saved: the book could not be written. No party was stored.");
    EXPECT_EQ(book(), before);
    EXPECT_EQ(bytesOf(controller->errorFilePath()), earlierErrors);
    EXPECT_EQ(bytesOf(controller->successFilePath()), earlierSuccess);
    ASSERT_TRUE(db::RE_ZARIRAROdb().executeBatch({{"DROP TRIGGER temp.import_trap", {}}}).success);
  }
  // Another program holds the book for writing all along: nothing stored, and the message says
  // the book is in use (the store waits its while for it first).
  {
    SCOPED_TRACE("the book held by another program");
    const Book before = book();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db::databasePath().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    arguments.clear();
    messages.clear();
    importAsTheUserDoes(path);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(arguments.isEmpty());
    EXPECT_EQ(lastMessage(),
              "The parties could not be saved: the book is in use by another program (try again in a moment). No "
              "party was stored.");
    EXPECT_EQ(book(), before);
  }
  // Another program (the sqlite3 shell) takes the book for writing while the file is still being
  // read: the store, when it comes, waits its while and then says the same; nothing is stored.
  {
    SCOPED_TRACE("the book taken by another program during the reading");
    const QString longer = writeList(30'000, "longer.xlsx");
    const Book before = book();
    arguments.clear();
    messages.clear();
    auto screen = shownScreen();
    controller->importFile(longer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->progress().read >= 1000 || !controller->isBusy(); }, 120000));
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {QString::fromStdString(db::databasePath().string())});
    ASSERT_TRUE(shell.waitForStarted(10000));
    shell.write("BEGIN IMMEDIATE;\nSELECT 'held';\n");
    QByteArray said;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          said += shell.readAllStandardOutput();
          return said.contains("held");
        },
        10000))
        << shell.readAllStandardError().toStdString();
    ASSERT_FALSE(controller->progress().storing) << "the file was read before the other program took the book";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isBusy(); }, 120000));
    shell.write("ROLLBACK;\n.quit\n");
    shell.closeWriteChannel();
    EXPECT_TRUE(shell.waitForFinished(10000));
    EXPECT_TRUE(arguments.isEmpty());
    EXPECT_EQ(lastMessage(),
              "The parties could not be saved: the book is in use by another program (try again in a moment). No "
              "party was stored.");
    EXPECT_EQ(book(), before);
  }
  // Without the trap the same file is stored whole.
  importAsTheUserDoes(path);
  ASSERT_FALSE(arguments.isEmpty()) << lastMessage().toStdString();
  EXPECT_EQ(partyCount(), 2 + 3 + kRows);
}

// A file that turns out bad thousands of rows in stores none of its rows, and says where it was
// found bad (the row itself when the fault is inside it): malformed XML before and inside row
// 7,000, a sheet past the last row an import takes, an .xls whose record at row 6,000 claims more
// than the format allows. A part that fails its CRC-32 or its stated size is found only at its
// end, after every row was read, and names no row: the damage may be anywhere in it.
TEST_F(AllOrNothing, AFaultFoundLateInTheFileStoresNothing) {
  struct Case {
    const char* name;
    std::function<QString()> file;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"malformed XML at row 7,000",
       [&] {
         const QString path = writeList(8000, "malformed.xlsx");
         rewritePart(path, "xl/worksheets/sheet1.xml", [](QByteArray xml) {
           const qsizetype at = xml.indexOf("<row r=\"7000\"");
           EXPECT_GT(at, 0);
           return xml.insert(at, "</nothing>");
         });
         return path;
       },
       "The file is not a readable xlsx or xls workbook (found after row 6,999). No party was stored."},
      {"malformed XML inside row 7,000",
       [&] {
         const QString path = writeList(8000, "malformed_row.xlsx");
         rewritePart(path, "xl/worksheets/sheet1.xml", [](QByteArray xml) {
           const qsizetype row = xml.indexOf("<row r=\"7000\"");
           EXPECT_GT(row, 0);
           return xml.insert(xml.indexOf('>', row) + 1, "</nothing>");
         });
         return path;
       },
       "The file is not a readable xlsx or xls workbook (found in row 7,000). No party was stored."},
      {"2,50,000 parties under the header", [&] { return writeList(250'000, "long.xlsx"); },
       "The file has more rows than an import takes (at most 2,49,999 parties under the header). No party was stored."},
      {"a row past the sheet's last row, after a party on the last",
       [&] {
         return writePackage(dir.path() + "/past.xlsx",
                             {{"xl/worksheets/sheet1.xml", partySheet({{2, "Meera"}, {1'048'576, "Kiran"}, {1'048'577, "Ravi"}})}});
       },
       "The file is not a readable xlsx or xls workbook (found after row 10,48,576). No party was stored."},
      {"an .xls record longer than the format allows",
       [&] {
         QByteArray bytes = bytesOf(writeXlsList(10'000));
         // The LABELSST record of row 6,000's name (row 6,000 is 0x1770 counted from 0 at the header).
         const QByteArray record("\xFD\x00\x0A\x00\x70\x17\x00\x00", 8);
         const qsizetype at = bytes.indexOf(record);
         EXPECT_GT(at, 0);
         bytes[at + 2] = '\xFF';
         bytes[at + 3] = '\xFF';
         return writeBytes(bytes, "damaged.xls");
       },
       "The file is not a readable xlsx or xls workbook (found after row 6,000). No party was stored."},
      {"an .xls cell of a string the file does not have",
       [&] {
         QByteArray bytes = bytesOf(writeXlsList(10'000));
         const QByteArray record("\xFD\x00\x0A\x00\x70\x17\x00\x00", 8);
         const qsizetype at = bytes.indexOf(record);
         EXPECT_GT(at, 0);
         qToLittleEndian<quint32>(0xFFFFFF, bytes.data() + at + 10);
         return writeBytes(bytes, "unknown_string.xls");
       },
       "The file is not a readable xlsx or xls workbook (found in row 6,001). No party was stored."},
      {"a sheet whose CRC-32 is changed",
       [&] {
         return withPartField(writeList(8000, "crc.xlsx"), "xl/worksheets/sheet1.xml", kCrcLocal, kCrcCentral,
                              [](quint32 crc) { return crc ^ 0x1u; }, "crc_changed.xlsx");
       },
       "The file is not a readable xlsx or xls workbook. No party was stored."},
      {"a stored sheet with a PIN code of row 7,000 changed under its CRC-32",
       [&] {
         const QString path = writeList(8000, "stored.xlsx");
         rewritePart(path, "xl/worksheets/sheet1.xml", [](QByteArray xml) { return xml; }, true);
         QByteArray bytes = bytesOf(path);
         const qsizetype cell = bytes.indexOf("r=\"E7000\"");
         EXPECT_GT(cell, 0);
         const qsizetype pin = bytes.indexOf("411001", cell);
         EXPECT_GT(pin, cell);
         bytes[pin + 4] = '9';  // 411091: sound XML, another PIN code
         return writeBytes(bytes, "stored_changed.xlsx");
       },
       "The file is not a readable xlsx or xls workbook. No party was stored."},
      {"shared strings whose CRC-32 is changed",
       [&] {
         const QString path = dir.path() + "/shared.xlsx";
         test::writePartyList(path, 8000, 0, true);
         return withPartField(path, "xl/sharedStrings.xml", kCrcLocal, kCrcCentral, [](quint32 crc) { return crc ^ 0x80000000u; },
                              "shared_crc_changed.xlsx");
       },
       "The file is not a readable xlsx or xls workbook. No party was stored."},
      {"a sheet whose stated size is one byte short",
       [&] {
         return withPartField(writeList(8000, "short_size.xlsx"), "xl/worksheets/sheet1.xml", kSizeLocal, kSizeCentral,
                              [](quint32 size) { return size - 1; }, "size_short.xlsx");
       },
       "The file is not a readable xlsx or xls workbook. No party was stored."},
      {"a sheet whose stated size is one byte long",
       [&] {
         return withPartField(writeList(8000, "long_size.xlsx"), "xl/worksheets/sheet1.xml", kSizeLocal, kSizeCentral,
                              [](quint32 size) { return size + 1; }, "size_long.xlsx");
       },
       "The file is not a readable xlsx or xls workbook. No party was stored."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = c.file();
    const Book before = book();
    arguments.clear();
    messages.clear();
    importAsTheUserDoes(path);
    EXPECT_TRUE(arguments.isEmpty());
    EXPECT_EQ(lastMessage(), c.message);
    EXPECT_EQ(book(), before);
  }
}

// "Cancel" while the file is read or while the parties are saved, and a sign-out meanwhile, each
// stop the import: nothing is stored, and the message says so.
TEST_F(AllOrNothing, ACancelOrASignOutDuringTheImportStoresNothing) {
  const QString path = writeList(30'000);
  struct Case {
    const char* name;
    std::function<bool(const partyimport::Progress&)> when;
    bool signOut;
    const char* message;
  };
  const Case cases[] = {
      {"cancel while the file is read", [](const partyimport::Progress& p) { return !p.storing && p.read >= 1000; },
       false, "The import was cancelled. No party was stored."},
      {"cancel while the parties are saved", [](const partyimport::Progress& p) { return p.storing && p.stored >= 1000; },
       false, "The import was cancelled. No party was stored."},
      {"a sign-out while the parties are saved",
       [](const partyimport::Progress& p) { return p.storing && p.stored >= 1000; }, true,
       "The book was closed during the import. No party was stored."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Book before = book();
    messages.clear();
    auto screen = shownScreen();
    controller->importFile(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.when(controller->progress()) || !controller->isBusy(); }, 120000));
    ASSERT_TRUE(controller->isBusy()) << "the import ended before it could be stopped";
    if (c.signOut) {
      announceSessionChange();
    } else {
      auto* cancel = screen->findChild<QPushButton*>(QStringLiteral("cancelImport"));
      ASSERT_NE(cancel, nullptr);
      QTest::mouseClick(cancel, Qt::LeftButton);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isBusy(); }, 120000));
    EXPECT_EQ(lastMessage(), c.message);
    EXPECT_TRUE(arguments.isEmpty());
    // The pages of the store taken back are not kept in the book's log.
    EXPECT_LT(logBytes(), 64 << 10);
    EXPECT_EQ(book(), before);
  }
}

// Closing the window during an import asks whether to stop it: "No" lets it go on, "Yes" stops it
// and closes the window, with nothing stored.
TEST_F(AllOrNothing, ClosingTheWindowDuringAnImportAsksAndThenStoresNothing) {
  const QString path = writeList(30'000);
  const Book before = book();
  MyApp window{nullptr};
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  controller->importFile(path);
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller->progress().read >= 1000 || !controller->isBusy(); }, 120000));
  ASSERT_TRUE(controller->isBusy());
  const auto closeQuestion = [&] {
    window.close();
    EXPECT_EQ(window.closeDialogs().size(), 1);
    QWidget* dialog = window.closeDialogs().isEmpty() ? nullptr : window.closeDialogs().back();
    auto* title = dialog ? dialog->findChild<QLabel*>(QStringLiteral("closeDialogTitle")) : nullptr;
    EXPECT_EQ(title ? title->text() : QString(),
              "A party import is under way. Stop it and close Kv Lumo? No party of the file will be stored.");
    return dialog;
  };
  const auto answer = [](QWidget* dialog, const char* text) {
    for (auto* b : dialog->findChildren<QPushButton*>())
      if (b->text() == QLatin1String(text)) QTest::mouseClick(b, Qt::LeftButton);
  };
  QWidget* dialog = closeQuestion();
  ASSERT_NE(dialog, nullptr);
  answer(dialog, "No");
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(controller->isBusy());
  dialog = closeQuestion();
  ASSERT_NE(dialog, nullptr);
  answer(dialog, "Yes");
  EXPECT_FALSE(window.isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isBusy(); }, 120000));
  EXPECT_TRUE(arguments.isEmpty());
  EXPECT_EQ(book(), before);
  // With no import under way a window asks its own question again.
  MyApp next{nullptr};
  next.show();
  next.close();
  ASSERT_EQ(next.closeDialogs().size(), 1);
  EXPECT_EQ(next.closeDialogs().back()->findChild<QLabel*>(QStringLiteral("closeDialogTitle"))->text(),
            QString::fromLatin1(kCloseQuestion));
  answer(next.closeDialogs().back(), "No");
}

// The program ends during an import (its own process, quitting as it does when the window
// closes): whether the file was being read or the parties saved, the book is as it was.
TEST_F(AllOrNothing, AQuitDuringTheImportStoresNothing) {
  const QString path = writeList(20'000);
  for (const char* step : {"reading", "saving"}) {
    SCOPED_TRACE(step);
    const Book before = book();
    QProcess child;
    child.start(QStringLiteral(KV_IMPORT_QUIT_CHILD),
                {QString::fromStdString(db::databaseFolder().string()), QString::fromStdString(db_.userUuid),
                 QString::fromStdString(db_.businessUuid), path, QString::fromLatin1(step)});
    ASSERT_TRUE(child.waitForFinished(180000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString() << child.readAllStandardError().toStdString();
    EXPECT_TRUE(out.startsWith(QStringLiteral("quit %1 ").arg(QLatin1String(step)))) << out.toStdString();
    EXPECT_TRUE(out.endsWith(QLatin1String("ended\n"))) << out.toStdString();
    EXPECT_EQ(book(), before);
  }
}

// The book moved into `folder` for the scope's life, where it is kept as the program keeps it; in
// its own folder again after (as it was before the move).
class BookMovedTo {
 public:
  explicit BookMovedTo(const std::filesystem::path& folder) : home_(db::databaseFolder()) {
    settle();
    db::DatabaseModel::closeAll();
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(home_))
      if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
    db::setDatabaseFolder(folder);
  }
  ~BookMovedTo() {
    settle();
    db::DatabaseModel::closeAll();
    db::setDatabaseFolder(home_);
  }
  BookMovedTo(const BookMovedTo&) = delete;
  BookMovedTo& operator=(const BookMovedTo&) = delete;

 private:
  std::filesystem::path home_;
};

// The book and the result files on a small disk of their own that fills during the import:
// whichever write meets the full disk first (the copy of the chosen file, the result workbooks,
// the store, the store while another program reads the book) says so in the same words, leaves
// the book as it was, dump for dump, and leaves no part of a file behind. A store that failed
// gives the room its log took back at once (later, at the next commit, when a reader held the
// log), so that the same file imports once there is room again.
TEST_F(AllOrNothing, AFullDiskIsNamedWhicheverWriteMeetsIt) {
  test::SmallDisk disk(32ll << 20);
  if (!disk) GTEST_SKIP() << disk.why;
  const BookMovedTo moved(disk.folder() / "book");
  const std::filesystem::path support = disk.folder() / "support";
  controller->supportFolder = QString::fromStdString(support.string());
  constexpr int kRows = 5'000;
  const QString path = writeList(kRows);  // chosen from elsewhere, as the user's own files are
  const std::int64_t fileBytes = QFileInfo(path).size();
  const auto partsLeft = [&] {
    std::vector<std::string> parts;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(support, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().find(".part") != std::string::npos) parts.push_back(it->path().filename());
    return parts;
  };
  struct Case {
    const char* name;
    std::int64_t room;  // left on the disk when the import starts
    bool readerHoldsTheBook;
    const char* message;
  };
  // The copy takes the file's size, the success workbook about as much again, the error workbook
  // little; storing 5,000 parties takes megabytes.
  const Case cases[] = {
      {"no room for the copy", fileBytes / 2, false,
       "The chosen file could not be copied: the disk is full. No party was stored."},
      {"room for the copy only", fileBytes + fileBytes / 2, false,
       "The workbook could not be written: the disk is full. No party was stored."},
      {"room for the copy and the result workbooks only", 2 * fileBytes + (1 << 20), false,
       "The parties could not be saved: the disk is full. No party was stored."},
      {"the same while another program reads the book", 2 * fileBytes + (1 << 20), true,
       "The parties could not be saved: the disk is full. No party was stored."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Book before = book();
    ASSERT_TRUE(disk.leave(c.room)) << disk.room();
    QProcess reader;
    if (c.readerHoldsTheBook) {
      // The sqlite3 shell in a read of its own, on the state before the import, all along.
      reader.start(QStringLiteral("sqlite3"), {QString::fromStdString(db::databasePath().string())});
      ASSERT_TRUE(reader.waitForStarted(10000));
      reader.write("BEGIN;\nSELECT 'reading', count(*) FROM party;\n");
      QByteArray said;
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            said += reader.readAllStandardOutput();
            return said.contains("reading");
          },
          10000))
          << reader.readAllStandardError().toStdString();
    }
    arguments.clear();
    messages.clear();
    importAsTheUserDoes(path);
    EXPECT_TRUE(arguments.isEmpty());
    EXPECT_EQ(lastMessage(), c.message);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_THAT(partsLeft(), ::testing::IsEmpty());
    if (c.readerHoldsTheBook) {
      reader.write("ROLLBACK;\n.quit\n");
      reader.closeWriteChannel();
      EXPECT_TRUE(reader.waitForFinished(10000));
    } else {
      // Nothing of the taken-back store is kept in the log.
      EXPECT_LT(logBytes(), 64 << 10);
    }
    EXPECT_EQ(book(), before);
  }
  // "Download Sample" where the documents are on the full disk says so too, and leaves no file.
  const std::filesystem::path documents = disk.folder() / "documents";
  std::filesystem::create_directories(documents);
  {
    SCOPED_TRACE("the sample on a full disk");
    controller->documentsFolder = QString::fromStdString(documents.string());
    ASSERT_TRUE(disk.leave(0));
    messages.clear();
    auto screen = shownScreen();
    auto* sample = screen->findChild<QPushButton*>(QStringLiteral("downloadSample"));
    ASSERT_NE(sample, nullptr);
    QTest::mouseClick(sample, Qt::LeftButton);
    EXPECT_EQ(lastMessage(), "The workbook could not be written: the disk is full");
    EXPECT_TRUE(std::filesystem::is_empty(documents));
  }
  // Room again: the same file imports whole; and the log a big import leaves is trimmed at the
  // next commit.
  disk.makeRoom();
  const std::int64_t parties = partyCount();
  arguments.clear();
  messages.clear();
  importAsTheUserDoes(path);
  ASSERT_FALSE(arguments.isEmpty()) << lastMessage().toStdString();
  EXPECT_EQ(partyCount(), parties + kRows);
  // A result file saved among the documents from the result screen, on the full disk, says so;
  // with room again it is saved.
  {
    SCOPED_TRACE("a result file saved among the documents");
    ImportPartyResultController result(arguments);
    result.documentsFolder = QString::fromStdString(documents.string());
    result.openFile = [](const QString&) {};
    listen(result);
    ImportPartyResult screen(&result);
    screen.resize(960, 640);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    const auto icons = screen.findChildren<QPushButton*>(QStringLiteral("downloadIcon"));
    ASSERT_FALSE(icons.isEmpty());
    ASSERT_TRUE(disk.leave(0));
    messages.clear();
    QTest::mouseClick(icons.front(), Qt::LeftButton);
    EXPECT_EQ(lastMessage(), "The file could not be saved among your documents: the disk is full");
    EXPECT_TRUE(std::filesystem::is_empty(documents));
    disk.makeRoom();
    QTest::mouseClick(icons.front(), Qt::LeftButton);
    EXPECT_TRUE(lastMessage().startsWith("The file is saved as ")) << lastMessage().toStdString();
  }
  import(writeList(3, "small.xlsx"));
  ASSERT_FALSE(arguments.isEmpty()) << lastMessage().toStdString();
  EXPECT_EQ(partyCount(), parties + kRows + 3);
  EXPECT_LE(logBytes(), 4 << 20);
}

}  // namespace
}  // namespace kv::app
