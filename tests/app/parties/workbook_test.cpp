// Reading the first sheet of a workbook and writing result workbooks.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

#include "parties/workbook.h"

namespace kv::app {
namespace {

// A package made of the given parts, as a spreadsheet program would zip it.
QByteArray package(const std::vector<std::pair<std::string, std::string>>& parts) {
  QTemporaryDir dir;
  const QByteArray path = (dir.path() + "/book.xlsx").toUtf8();
  int error = 0;
  zip_t* z = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(z, nullptr);
  for (const auto& [name, text] : parts) {
    zip_source_t* s = zip_source_buffer(z, text.data(), text.size(), 0);
    zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
  }
  zip_close(z);
  QFile f(QString::fromUtf8(path));
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// The first half of a written workbook.
QByteArray truncatedWorkbook(const QString& folder) {
  const QString path = folder + "/whole.xlsx";
  writeWorkbook(path, {{{"Party Name*"}, {"Mobile No"}}});
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  const QByteArray bytes = f.readAll();
  return bytes.left(bytes.size() / 2);
}

const char* kWorkbook =
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Parties" sheetId="7" r:id="rId3"/><sheet name="Other" sheetId="1" r:id="rId1"/></sheets></workbook>)";
const char* kRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Target="worksheets/sheet1.xml" Type="x"/><Relationship Id="rId3" Target="/xl/worksheets/sheet9.xml" Type="x"/></Relationships>)";

std::string sheet(const std::string& rows) {
  return R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" + rows +
         "</sheetData></worksheet>";
}

TEST(Workbook, ReadsTheFirstSheetWithEveryKindOfCell) {
  const std::string shared =
      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>Meera</t></si>)"
      R"(<si><r><t>Shop </t></r><r><t>3</t></r><rPh><t>ignored</t></rPh></si></sst>)";
  // Row 3 is missing (an empty row between two filled ones), cells skip columns, row 6 holds
  // only empty cells and is left out as a trailing empty row.
  const std::string rows =
      R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>9876543210</v></c><c r="D1" t="s"><v>1</v></c></row>)"
      R"(<row r="2"><c r="A2" t="inlineStr"><is><t>Kiran</t></is></c><c r="C2" t="b"><v>1</v></c><c r="E2" t="str"><v>x</v></c></row>)"
      R"(<row r="4"><c r="G4"><v>2500.75</v></c></row>)"
      R"(<row r="6"><c r="A6" t="s"/></row>)";
  const QByteArray bytes = package({{"xl/workbook.xml", kWorkbook},
                                    {"xl/_rels/workbook.xml.rels", kRels},
                                    {"xl/sharedStrings.xml", shared},
                                    {"xl/worksheets/sheet1.xml", sheet(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>wrong sheet</t></is></c></row>)")},
                                    {"xl/worksheets/sheet9.xml", sheet(rows)}});
  const std::vector<SheetRow> read = readFirstSheet(bytes);
  ASSERT_EQ(read.size(), 4u);
  for (const auto& r : read) EXPECT_EQ(r.size(), 7u);  // as wide as the widest row
  EXPECT_EQ(read[0][0].text, "Meera");
  EXPECT_EQ(read[0][1].kind, SheetCell::Kind::number);
  EXPECT_EQ(read[0][1].number, 9876543210.0);
  EXPECT_TRUE(read[0][2].isEmpty());
  EXPECT_EQ(read[0][3].text, "Shop 3");
  EXPECT_EQ(read[1][0].text, "Kiran");
  EXPECT_EQ(read[1][2].kind, SheetCell::Kind::boolean);
  EXPECT_EQ(read[1][4].text, "x");
  for (const auto& c : read[2]) EXPECT_TRUE(c.isEmpty());
  EXPECT_EQ(read[3][6].number, 2500.75);
}

TEST(Workbook, WrittenSheetsReadBackAndForeignFilesAreRefused) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/1.xls";
  writeWorkbook(path, {{{"Party Name*"}, {"Mobile No"}}, {{"Missing", true}, {"98765", true}, {"Supplier", true}}});
  const auto rows = readFirstSheetFile(path);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0].text, "Party Name*");
  EXPECT_EQ(rows[0].size(), 3u);
  EXPECT_EQ(rows[1][2].text, "Supplier");

  // An empty sheet is written and reads back with no rows.
  writeWorkbook(path, {});
  EXPECT_TRUE(readFirstSheetFile(path).empty());

  const std::vector<std::pair<const char*, QByteArray>> foreign = {
      {"text", QByteArray("Party Name*,Mobile No\n")},
      {"an old binary workbook", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(512, '\0')},
      {"a zip without a workbook", package({{"word/document.xml", "<w/>"}})},
      {"a truncated workbook", truncatedWorkbook(dir.path())},
      {"a sheet that is not XML", package({{"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row>"}})},
  };
  for (const auto& [name, bytes] : foreign) EXPECT_THROW(readFirstSheet(bytes), WorkbookError) << name;
  EXPECT_THROW(readFirstSheetFile(dir.path() + "/missing.xlsx"), WorkbookError);
}

}  // namespace
}  // namespace kv::app
