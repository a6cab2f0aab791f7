// Reading the first sheet of a workbook (both formats, hostile ones refused within bounded memory)
// and writing result workbooks.
#include <gtest/gtest.h>


#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

#include <QFile>
#include <QtEndian>
#include <QTemporaryDir>

#include <zip.h>
#include <zlib.h>

#include "app/reports/workbook_reader.h"
#include "parties/workbook.h"

namespace kv::app {
namespace {

const QString kFixtures = QStringLiteral(KV_IMPORT_FIXTURES);

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  return f.readAll();
}

// A package made of the given parts, as a spreadsheet program would zip it (or with every part
// stored as it is, uncompressed, as some programs do).
QByteArray package(const std::vector<std::pair<std::string, std::string>>& parts, bool stored = false) {
  QTemporaryDir dir;
  const QByteArray path = (dir.path() + "/book.xlsx").toUtf8();
  int error = 0;
  zip_t* z = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(z, nullptr);
  for (const auto& [name, text] : parts) {
    zip_source_t* s = zip_source_buffer(z, text.data(), text.size(), 0);
    const zip_int64_t index = zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
    if (stored) {
      EXPECT_EQ(zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0), 0);
    }
  }
  zip_close(z);
  return fileBytes(QString::fromUtf8(path));
}

// The fields of a part's two headers, the local one and the central directory's: where each
// 4-byte field stands in each.
struct HeaderField {
  int local;
  int central;
};
constexpr HeaderField kCrcField{14, 16};
constexpr HeaderField kSizeField{22, 24};  // the inflated size

// The same package with a field of one part changed in both of its headers (so that the package
// agrees with itself and only the part's own bytes can tell).
QByteArray withField(QByteArray zip, const std::string& name, HeaderField field, const std::function<quint32(quint32)>& change) {
  for (const auto& [signature, fieldAt, nameAt] : {std::tuple{QByteArray("PK\x03\x04", 4), field.local, 30},
                                                    std::tuple{QByteArray("PK\x01\x02", 4), field.central, 46}}) {
    int changed = 0;
    for (qsizetype at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4))
      if (zip.mid(at + nameAt, static_cast<qsizetype>(name.size())) == QByteArray::fromStdString(name)) {
        qToLittleEndian<quint32>(change(qFromLittleEndian<quint32>(zip.constData() + at + fieldAt)), zip.data() + at + fieldAt);
        ++changed;
      }
    EXPECT_EQ(changed, 1) << name;
  }
  return zip;
}

// A package of one deflated part, `head` + `count` times `chunk` + `tail`, made without deflating
// it whole: the chunk is deflated once and its output repeated (each piece ends on a full flush,
// so the pieces join into one stream), and the CRC is combined from the pieces'.
QByteArray repeatedPart(const std::string& name, const std::string& head, const std::string& chunk, int count,
                        const std::string& tail) {
  auto deflated = [](const std::string& text, int flush) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, text.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_NE(deflate(&z, flush), Z_STREAM_ERROR);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  };
  auto crcOf = [](const std::string& text) {
    return crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
  };
  const std::string piece = deflated(chunk, Z_FULL_FLUSH);
  std::string data = deflated(head, Z_FULL_FLUSH);
  uLong crc = crcOf(head);
  const uLong chunkCrc = crcOf(chunk);
  for (int i = 0; i < count; ++i) {
    data += piece;
    crc = crc32_combine(crc, chunkCrc, static_cast<z_off_t>(chunk.size()));
  }
  data += deflated(tail, Z_FINISH);
  crc = crc32_combine(crc, crcOf(tail), static_cast<z_off_t>(tail.size()));
  const quint64 size = head.size() + static_cast<quint64>(count) * chunk.size() + tail.size();

  QByteArray zip;
  auto put = [&zip](quint64 value, int bytes) {
    for (int i = 0; i < bytes; ++i) zip.append(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  auto entry = [&](bool central) {
    put(central ? 0x02014b50 : 0x04034b50, 4);
    if (central) put(20, 2);  // made by
    put(20, 2);               // needed to extract
    put(0, 2);                // flags
    put(8, 2);                // deflated
    put(0, 2);                // time
    put(0x21, 2);             // 1 January 1980
    put(crc, 4);
    put(data.size(), 4);
    put(size, 4);
    put(name.size(), 2);
    put(0, 2);  // extra field
    if (central) {
      put(0, 2);  // comment
      put(0, 2);  // disk
      put(0, 2);  // internal attributes
      put(0, 4);  // external attributes
      put(0, 4);  // offset of the local header
    }
    zip.append(name.data(), static_cast<qsizetype>(name.size()));
  };
  entry(false);
  zip.append(data.data(), static_cast<qsizetype>(data.size()));
  const qsizetype central = zip.size();
  entry(true);
  const qsizetype centralSize = zip.size() - central;
  put(0x06054b50, 4);
  put(0, 2);
  put(0, 2);
  put(1, 2);
  put(1, 2);
  put(static_cast<quint64>(centralSize), 4);
  put(static_cast<quint64>(central), 4);
  put(0, 2);
  return zip;
}

// The same package with the inflated size of one part understated in both of its headers, as a
// hostile file would.
QByteArray understated(QByteArray zip, const std::string& name, quint32 size) {
  auto put = [&](qsizetype at) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  };
  for (const auto& [signature, sizeAt, nameAt] : {std::tuple{QByteArray("PK\x03\x04", 4), 22, 30},
                                                   std::tuple{QByteArray("PK\x01\x02", 4), 24, 46}}) {
    for (qsizetype at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4))
      if (zip.mid(at + nameAt, static_cast<qsizetype>(name.size())) == QByteArray::fromStdString(name)) put(at + sizeAt);
  }
  return zip;
}

// The first half of a written workbook.
QByteArray truncatedWorkbook(const QString& folder) {
  const QString path = folder + "/whole.xlsx";
  writeWorkbook(path, {{{"Party Name*"}, {"Mobile No"}}});
  const QByteArray bytes = fileBytes(path);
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

QByteArray oneSheet(const std::string& sheetXml, const std::string& shared = {}) {
  std::vector<std::pair<std::string, std::string>> parts{{"xl/worksheets/sheet1.xml", sheetXml}};
  if (!shared.empty()) parts.emplace_back("xl/sharedStrings.xml", shared);
  return package(parts);
}

const std::string kHeaderRow =
    R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Party Name*</t></is></c></row>)";

TEST(Workbook, ReadsTheFirstSheetWithEveryKindOfCell) {
  const std::string shared =
      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>Meera</t></si>)"
      R"(<si><r><t>Shop </t></r><r><t>3</t></r><rPh><t>ignored</t></rPh></si><si><t>far away</t></si></sst>)";
  // Row 3 is missing (an empty row between two filled ones), cells skip columns, column H is
  // beyond what is read, row 6 holds only empty cells and is left out as a trailing empty row.
  const std::string rows =
      R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>9876543210</v></c><c r="D1" t="s"><v>1</v></c></row>)"
      R"(<row r="2"><c r="A2" t="inlineStr"><is><t>Kiran</t></is></c><c r="C2" t="b"><v>1</v></c><c r="E2" t="str"><f>X1</f><v>x</v></c><c r="H2" t="s"><v>2</v></c></row>)"
      R"(<row r="4"><c r="G4"><v>2500.75</v></c><c r="Z4"><v>7</v></c></row>)"
      R"(<row r="6"><c r="A6" t="s"/></row>)";
  const QByteArray bytes = package({{"xl/workbook.xml", kWorkbook},
                                    {"xl/_rels/workbook.xml.rels", kRels},
                                    {"xl/sharedStrings.xml", shared},
                                    {"xl/worksheets/sheet1.xml", sheet(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>wrong sheet</t></is></c></row>)")},
                                    {"xl/worksheets/sheet9.xml", sheet(rows)}});
  const std::vector<SheetRow> read = readFirstSheet(bytes);
  ASSERT_EQ(read.size(), 4u);
  for (size_t r : {0u, 1u, 3u}) EXPECT_EQ(read[r].size(), 7u) << r;  // as wide as the widest row, A to G
  EXPECT_TRUE(read[2].empty());                                       // a row without data holds nothing
  EXPECT_EQ(read[0][0].text, "Meera");
  EXPECT_EQ(read[0][1].kind, SheetCell::Kind::number);
  EXPECT_EQ(read[0][1].number, 9876543210.0);
  EXPECT_TRUE(read[0][2].isEmpty());
  EXPECT_EQ(read[0][3].text, "Shop 3");
  EXPECT_EQ(read[1][0].text, "Kiran");
  EXPECT_EQ(read[1][2].kind, SheetCell::Kind::boolean);
  EXPECT_EQ(read[1][4].text, "x");  // a formula's value
  EXPECT_EQ(read[3][6].number, 2500.75);
}

TEST(Workbook, BothFormatsReadTheSameRows) {
  const std::vector<SheetRow> rows = readFirstSheetFile(kFixtures + "/parties.xls");
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0][0].text, "Party Name*");
  EXPECT_EQ(rows[0].size(), 7u);  // column J is not read
  EXPECT_EQ(rows[1][1].kind, SheetCell::Kind::number);
  EXPECT_EQ(rows[1][1].number, 9820012345.0);
  EXPECT_EQ(rows[2][5].number, 2500.75);
  EXPECT_TRUE(rows[4].empty());
  EXPECT_EQ(rows[6][5].text, "abc");
  // Recognised by content, not by name.
  QTemporaryDir dir;
  QFile::copy(kFixtures + "/parties.xls", dir.path() + "/renamed.xlsx");
  EXPECT_EQ(readFirstSheetFile(dir.path() + "/renamed.xlsx").size(), 7u);
  EXPECT_EQ(readFirstSheet(fileBytes(kFixtures + "/parties.xls")).size(), 7u);
}

TEST(Workbook, WrittenSheetsReadBackWithTheirFontsAndNoFormulas) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/1.xlsx";
  writeWorkbook(path, {{{"Party Name*"}, {"Mobile No"}, {"Balance"}},
                       {{"Missing", true}, {"98765", true}, {"=1+1", false}}});
  const auto rows = readFirstSheetFile(path);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0].text, "Party Name*");
  EXPECT_EQ(rows[0].size(), 3u);
  const auto book = reports::test::readWorkbook(path.toStdString());
  ASSERT_TRUE(book.ok);
  EXPECT_EQ(book.text("A2"), "Missing");
  EXPECT_EQ(book.cells.at("A2").style.fontColor, 0xFF0000u);
  EXPECT_EQ(book.cells.at("B2").style.fontColor, 0xFF0000u);
  EXPECT_EQ(book.cells.at("C2").style.fontColor, 0u);
  EXPECT_EQ(book.text("C2"), "=1+1");  // a text that looks like a formula stays a text
  EXPECT_FALSE(book.anyFormula());

  // Texts that read as escapes, and characters that are no text written as escapes: each reads
  // back as it was written (a literal "_x0041_" stays that, never an "A").
  const QStringList texts{"a_x0041_b", "Mee_x0000_ra", "_x005F_x000D_", "line\nbreak", "x_x12_ _xZZZZ_"};
  WorkbookSheetOut escapes(1);
  for (const QString& text : texts) escapes[0].push_back({text, false});
  writeWorkbook(path, escapes);
  const auto back = readFirstSheetFile(path);
  ASSERT_EQ(back.size(), 1u);
  ASSERT_EQ(back[0].size(), static_cast<size_t>(texts.size()));
  for (qsizetype i = 0; i < texts.size(); ++i) EXPECT_EQ(back[0][static_cast<size_t>(i)].text, texts[i]);

  // An empty sheet is written and reads back with no rows.
  writeWorkbook(path, {});
  EXPECT_TRUE(readFirstSheetFile(path).empty());
  EXPECT_THROW(writeWorkbook(dir.path() + "/missing/1.xlsx", {}), WorkbookError);
}

// The resident memory of this process (VmRSS) and its peak since the last reset (VmHWM), in bytes.
qint64 statusBytes(const char* key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(static_cast<qsizetype>(strlen(key))).trimmed().split(' ').first().toLongLong() * 1024;
  return -1;
}
void resetPeak() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// ---- files written by other programs ------------------------------------------------------------

// A cell as a short text: its kind and value ("n:200.5", "t:Meera", "d:2024-04-01").
std::string shown(const SheetCell& cell) {
  switch (cell.kind) {
    case SheetCell::Kind::empty:
      return "";
    case SheetCell::Kind::number:
      return "n:" + QString::number(cell.number, 'g', 17).toStdString();
    case SheetCell::Kind::text:
      return "t:" + cell.text.toStdString();
    case SheetCell::Kind::boolean:
      return "b:" + cell.text.toStdString();
    case SheetCell::Kind::error:
      return "e:" + cell.text.toStdString();
    case SheetCell::Kind::date:
      return "d:" + cell.text.toStdString();
  }
  return "?";
}

std::vector<std::vector<std::string>> shownRows(const std::vector<SheetRow>& rows) {
  std::vector<std::vector<std::string>> out;
  for (const auto& row : rows) {
    out.emplace_back();
    for (const auto& cell : row) out.back().push_back(shown(cell));
  }
  return out;
}

// LibreOffice wrote one sheet in both formats (tests/fixtures/import/make_pair.py): every cell
// reads the same from either, formulas as their calculated values.
TEST(Workbook, ASheetWrittenInBothFormatsByAnotherProgramReadsTheSame) {
  const auto xlsx = shownRows(readFirstSheetFile(kFixtures + "/pair.xlsx"));
  const auto xls = shownRows(readFirstSheetFile(kFixtures + "/pair.xls"));
  ASSERT_EQ(xlsx.size(), 10u);
  EXPECT_EQ(xlsx, xls);
  const std::vector<std::vector<std::string>> expected = {
      {"t:Party Name*", "t:Mobile No", "t:Party Type*", "t:Address", "t:Pin Code", "t:Balance", "t:GSTIN"},
      {"t:Meera Stores", "t:9820012345", "t:customer", "t:Shop 3, Naroda", "n:382330", "n:200.5", "t:24aaapl1234c1zk"},
      {"t:Kiran Steel", "n:9876543210", "t:VENDOR", "t:Plot 7, Gangashahar", "t:334401", "n:2500.75", "t:08AAAPL1234C1ZE"},
      {"t:Ravi Agencies", "n:9820000001", "t:Agent", "t:Peddapalli", "n:505172", "t:1500", ""},
      {"t:Leh Traders", "", "t:Employee", "t:Main Bazaar", "n:194101", "n:-120.5", ""},
      {"t:Silvassa Plastics", "", "t:Customer", "", "n:396230", "", "t:26aaapl1234c1zg"},
      {"t:Asha Dates", "", "t:Customer", "", "", "d:2024-04-01", ""},
      {"t:Bool Balance", "", "t:Customer", "", "", "b:TRUE", ""},
      {"t:Error Balance", "", "t:Customer", "", "", "e:#DIV/0!", ""},
      {"t:Bool Mobile", "b:FALSE", "t:Vendor", "", "", "", ""},
  };
  EXPECT_EQ(xlsx, expected);
}

// openpyxl writes formulas without calculating them: such a cell says so instead of reading as
// empty or zero; its dates and truth values read as LibreOffice's do.
TEST(Workbook, AFormulaWithoutAValueIsNoValue) {
  const auto rows = shownRows(readFirstSheetFile(kFixtures + "/openpyxl.xlsx"));
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[1][5], "e:=100*2+0.5");
  EXPECT_EQ(rows[2][3], "e:=\"Plot \"&7&\", Gangashahar\"");
  EXPECT_EQ(rows[3][0], "e:=\"Ravi \"&\"Agencies\"");
  EXPECT_EQ(rows[3][1], "e:=9820000000+1");
  EXPECT_EQ(rows[6][5], "d:2024-04-01");
  EXPECT_EQ(rows[7][5], "b:TRUE");
  EXPECT_EQ(rows[1][1], "t:9820012345");
}

// The size record of an .xls says how many rows and columns its sheet spans; writers leave it
// wrong both ways. The cells themselves decide: all of them are read, and a record that claims
// every row and column costs nothing.
TEST(Workbook, AnXlsSizeRecordThatUnderstatesOrOverstatesTheSheetChangesNothing) {
  const auto rows = shownRows(readFirstSheetFile(kFixtures + "/understated.xls"));  // written by xlwt
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[1], (std::vector<std::string>{"t:Meera", "n:9820012345", "t:customer", "t:Shop 3", "n:411001",
                                               "n:1500", ""}));
  EXPECT_EQ(rows[3][5], "b:TRUE");
  EXPECT_EQ(rows[4][5], "d:2024-04-01");
  EXPECT_EQ(rows[5][4], "n:194101");

  const qint64 before = statusBytes("VmRSS:");
  resetPeak();
  const auto corner = readFirstSheetFile(kFixtures + "/corner.xls");  // claims IV65536
  EXPECT_LT(statusBytes("VmHWM:") - before, 16ll << 20);
  ASSERT_EQ(corner.size(), 1u);
  EXPECT_EQ(corner[0][0].text, "Party Name*");
}

// Rows reach the receiver one at a time, in the sheet's order, only those with data.
TEST(Workbook, RowsArriveOneByOneInTheSheetsOrder) {
  std::vector<int> numbers;
  readSheetRowsOfFile(kFixtures + "/parties.xls", [&](int row, SheetRow& cells) {
    numbers.push_back(row);
    EXPECT_FALSE(cells.empty());
    EXPECT_FALSE(cells.back().isEmpty());  // up to the last cell with data
  });
  EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3, 5, 6}));
}

// ---- hostile and foreign files ------------------------------------------------------------------

struct Hostile {
  const char* name;
  std::function<QByteArray()> bytes;
  const char* message;
};

std::vector<Hostile> hostileFiles(const QString& folder) {
  const std::string laughs =
      R"(<?xml version="1.0"?><!DOCTYPE w [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">)"
      R"(<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">)"
      R"(<!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;"><!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;">]>)";
  // Cells beyond column G squeezed into a small file, inflating to 1 MiB past the sheet limit.
  // Honestly declared, it is refused by its declared size; understated, only by counting while
  // inflating, which reads the whole limit first.
  auto bomb = [] {
    std::string rows;
    for (const std::string row = R"(<row r="2"><c r="H2"><v>1</v></c></row>)"; rows.size() < (1u << 20);) rows += row;
    const std::string whole = sheet(kHeaderRow + "@");
    const size_t at = whole.find('@');
    const int count = static_cast<int>((WorkbookLimits::sheetBytes + (1 << 20)) / static_cast<qint64>(rows.size())) + 1;
    return repeatedPart("xl/worksheets/sheet1.xml", whole.substr(0, at), rows, count, whole.substr(at + 1));
  };
  return {
      {"a deflate bomb", bomb, kWorkbookTooLarge},
      {"a deflate bomb that understates its size", [=] { return understated(bomb(), "xl/worksheets/sheet1.xml", 4096); },
       kWorkbookTooLarge},
      {"a row past the sheet's last row",
       [] { return oneSheet(sheet(kHeaderRow + R"(<row r="1048577"><c r="A1048577"><v>1</v></c></row>)")); },
       kWorkbookUnreadable},
      {"a cell past the sheet's last row and column",
       [] { return oneSheet(sheet(kHeaderRow + R"(<row><c r="XFD1048577"><v>1</v></c></row>)")); },
       kWorkbookUnreadable},
      {"a row numbered far past the sheet",
       [] { return oneSheet(sheet(kHeaderRow + R"(<row r="99999999999"><c><v>1</v></c></row>)")); },
       kWorkbookUnreadable},
      {"entities in the sheet",
       [=] { return oneSheet(laughs + sheet(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>&f;</t></is></c></row>)")); },
       kWorkbookUnreadable},
      {"entities in the shared strings",
       [=] {
         return oneSheet(sheet(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)"),
                         laughs + R"(<sst><si><t>&f;</t></si></sst>)");
       },
       kWorkbookUnreadable},
      {"rows that go back",
       [] {
         return oneSheet(sheet(kHeaderRow + R"(<row r="3"><c r="A3"><v>1</v></c></row><row r="2"><c r="A2"><v>1</v></c></row>)"));
       },
       kWorkbookUnreadable},
      {"a cell given twice",
       [] {
         return oneSheet(sheet(kHeaderRow + R"(<row r="2"><c r="A2"><v>1</v></c><c r="A2"><v>2</v></c></row>)"));
       },
       kWorkbookUnreadable},
      {"a truncated zip", [=] { return truncatedWorkbook(folder); }, kWorkbookUnreadable},
      {"a truncated .xls", [] { return fileBytes(kFixtures + "/parties.xls").left(3000); }, kWorkbookUnreadable},
      {"an empty compound file",
       [] { return QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(4096, '\0'); }, kWorkbookUnreadable},
      {"text", [] { return QByteArray("Party Name*,Mobile No\n"); }, kWorkbookUnreadable},
      {"an empty file", [] { return QByteArray(); }, kWorkbookUnreadable},
      {"a zip without a workbook", [] { return package({{"word/document.xml", "<w/>"}}); }, kWorkbookUnreadable},
      {"a sheet that is not XML", [] { return oneSheet("<worksheet><sheetData><row>"); }, kWorkbookUnreadable},
      // Millions of texts UTF-8 cannot hold, kept as they are: the table is still refused by its
      // size, counted while it is read (its declared size understated), in bounded memory.
      {"shared strings of lone halves of character pairs past the part's limit",
       [] {
         std::string strings = "<sst>";
         while (static_cast<qint64>(strings.size()) <= WorkbookLimits::stringsBytes) strings += "<si><t>_xD800_</t></si>";
         return understated(oneSheet(sheet(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)"), strings + "</sst>"),
                            "xl/sharedStrings.xml", 4096);
       },
       kWorkbookTooLarge},
      {"a shared string that is not there",
       [] { return oneSheet(sheet(R"(<row r="1"><c r="A1" t="s"><v>5</v></c></row>)"), "<sst><si><t>a</t></si></sst>"); },
       kWorkbookUnreadable},
  };
}

// A whole workbook of every part the reader reads: the workbook, its relationships, the styles,
// the shared strings and the sheet they name; and parts it does not read.
std::vector<std::pair<std::string, std::string>> everyPart(int rows) {
  std::string cells;
  std::string strings = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
  for (int r = 1; r <= rows; ++r) {
    const std::string n = std::to_string(r);
    cells += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(r - 1) + "</v></c><c r=\"E" + n +
             "\"><v>4110" + std::to_string(10 + r % 90) + "</v></c><c r=\"F" + n + "\" s=\"1\"><v>" + n + ".5</v></c></row>";
    strings += "<si><t>Party " + n + "</t></si>";
  }
  return {{"[Content_Types].xml", "<Types/>"},
          {"xl/workbook.xml", kWorkbook},
          {"xl/_rels/workbook.xml.rels", kRels},
          {"xl/styles.xml",
           R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><cellXfs count="2">)"
           R"(<xf numFmtId="0"/><xf numFmtId="2"/></cellXfs></styleSheet>)"},
          {"xl/sharedStrings.xml", strings + "</sst>"},
          {"xl/worksheets/sheet1.xml", sheet("")},
          {"xl/worksheets/sheet9.xml", sheet(cells)},
          {"xl/theme/theme1.xml", "<theme/>"}};
}

// Every part the reader reads is held to the CRC-32 and the size its headers state, both
// agreeing with each other, whether the reading went to the part's end or stopped short of it
// (the workbook's list of sheets, its relationships): a changed CRC, a size one byte short or
// one byte long, and a byte of a stored part changed under its CRC are each a damaged file,
// refused as a whole and not at a row.
TEST(Workbook, APartThatFailsItsChecksumOrSizeIsRefused) {
  const auto parts = everyPart(300);
  const QByteArray sound = package(parts);
  ASSERT_EQ(readFirstSheet(sound).size(), 300u);
  struct Damage {
    const char* name;
    HeaderField field;
    std::function<quint32(quint32)> change;
  };
  const Damage damages[] = {{"a changed CRC", kCrcField, [](quint32 v) { return v ^ 0x00010000u; }},
                            {"a size one byte short", kSizeField, [](quint32 v) { return v - 1; }},
                            {"a size one byte long", kSizeField, [](quint32 v) { return v + 1; }}};
  for (const char* part : {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/sharedStrings.xml",
                           "xl/worksheets/sheet9.xml"}) {
    for (const Damage& d : damages) {
      SCOPED_TRACE(std::string(part) + ": " + d.name);
      try {
        readSheetRows(withField(sound, part, d.field, d.change), [](int, SheetRow&) {});
        ADD_FAILURE() << "read";
      } catch (const WorkbookError& e) {
        EXPECT_STREQ(e.what(), kWorkbookUnreadable);
        EXPECT_TRUE(e.nowhere);
      }
    }
  }
  // Stored parts, one byte of each changed where the change keeps the XML sound: the reader would
  // otherwise take another value, another style or another name.
  const QByteArray stored = package(parts, true);
  ASSERT_EQ(readFirstSheet(stored).size(), 300u);
  struct Change {
    const char* part;
    const char* from;
    const char* to;
  };
  const Change changes[] = {{"xl/worksheets/sheet9.xml", "<v>150.5</v>", "<v>190.5</v>"},
                            {"xl/sharedStrings.xml", "<t>Party 299</t>", "<t>Party 298</t>"},
                            {"xl/styles.xml", R"(numFmtId="2")", R"(numFmtId="3")"},
                            {"xl/workbook.xml", R"(r:id="rId3")", R"(r:id="rId1")"},
                            {"xl/_rels/workbook.xml.rels", R"(Target="/xl/worksheets/sheet9.xml")", R"(Target="/xl/worksheets/sheet1.xml")"}};
  for (const Change& c : changes) {
    SCOPED_TRACE(std::string(c.part) + ": " + c.from);
    QByteArray damaged = stored;
    const qsizetype at = damaged.indexOf(c.from);
    ASSERT_GT(at, 0);
    ASSERT_EQ(damaged.indexOf(c.from, at + 1), -1);
    damaged.replace(at, qsizetype(std::strlen(c.from)), c.to);
    ASSERT_EQ(damaged.size(), stored.size());
    EXPECT_THROW(readSheetRows(damaged, [](int, SheetRow&) {}), WorkbookError);
  }
}

// One bit flipped anywhere in an .xlsx, its parts stored or deflated, never changes or loses a
// row silently: the file is refused, or every row is read as in the sound file (the bit fell in
// a part the reader does not read, or in a field it has no use for).
TEST(Workbook, AFlippedBitInAnXlsxNeverChangesRowsSilently) {
  const auto parts = everyPart(200);
  const char* seed = std::getenv("KV_FLIP_SEED");
  const char* flips = std::getenv("KV_FLIPS");
  for (const bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "stored" : "deflated");
    const QByteArray sound = package(parts, stored);
    const auto soundRows = shownRows(readFirstSheet(sound));
    ASSERT_EQ(soundRows.size(), 200u);
    std::mt19937 random(seed ? static_cast<unsigned>(std::atoi(seed)) : 54u);
    std::uniform_int_distribution<qsizetype> place(0, sound.size() - 1);
    int refused = 0;
    for (int flip = 0; flip < (flips ? std::atoi(flips) : 300); ++flip) {
      QByteArray damaged = sound;
      const qsizetype at = place(random);
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << (flip % 8)));
      try {
        EXPECT_EQ(shownRows(readFirstSheet(damaged)), soundRows) << "a bit flipped at byte " << at;
      } catch (const WorkbookError&) {
        ++refused;
      }
    }
    EXPECT_GT(refused, 0);
  }
}

// A text longer than a spreadsheet cell holds is read up to there and marked, in a few hundred
// KiB, wherever it stands (inline, shared, a formula's text); Excel's escapes "_xHHHH_" are
// decoded, "_x005F_" keeping a literal escape as written.
TEST(Workbook, ALongCellIsCutAndMarkedAndEscapesAreDecoded) {
  const std::string huge(100'000, 'x');
  const QByteArray bytes = oneSheet(
      sheet(kHeaderRow + R"(<row r="2"><c r="A2" t="inlineStr"><is><t>)" + std::string(40'000, 'y') +
            R"(</t></is></c><c r="B2" t="s"><v>0</v></c><c r="C2" t="str"><v>)" + huge +
            R"(</v></c><c r="D2" t="s"><v>1</v></c><c r="E2" t="inlineStr"><is><t>Plot 7_x000D__x000A_MIDC</t></is></c>)"
            R"(<c r="F2" t="str"><v>a_x005F_x000D_b</v></c><c r="G2" t="inlineStr"><is><t>_x00e9_t_x00C9_ _x12_ _xZZZZ_</t></is></c></row>)"),
      "<sst><si><t>" + huge + "</t></si><si><r><t>Shop 3_x000D_</t></r><r><t>_x000A_Pune</t></r></si></sst>");
  const auto rows = readFirstSheet(bytes);
  ASSERT_EQ(rows.size(), 2u);
  const SheetRow& row = rows[1];
  ASSERT_EQ(row.size(), 7u);
  for (int c : {0, 1, 2}) {
    SCOPED_TRACE(c);
    EXPECT_TRUE(row[c].cut);
    EXPECT_EQ(row[c].text.size(), WorkbookLimits::cellChars);
  }
  EXPECT_EQ(row[3].text, "Shop 3\r\nPune");
  EXPECT_FALSE(row[3].cut);
  EXPECT_EQ(row[4].text, "Plot 7\r\nMIDC");
  EXPECT_EQ(row[5].text, "a_x000D_b");
  EXPECT_EQ(row[6].text, QString::fromUtf8("ét\u00C9 _x12_ _xZZZZ_"));
}

// The party list of bench/import.sh as Excel 97-2003 writes it (Debian's python3-xlwt).
QByteArray xlwtList(const QString& folder, int rows) {
  const QString path = folder + QStringLiteral("/list%1.xls").arg(rows);
  const QString command =
      QStringLiteral("/usr/bin/python3 '%1' '%2' %3").arg(QStringLiteral(KV_WRITE_PARTIES_XLS), path).arg(rows);
  EXPECT_EQ(std::system(command.toUtf8().constData()), 0) << "python3-xlwt is needed (scripts/setup installs it)";
  return fileBytes(path);
}

qsizetype indexOf(const QByteArray& bytes, std::initializer_list<unsigned char> pattern) {
  QByteArray p;
  for (unsigned char b : pattern) p.append(static_cast<char>(b));
  return bytes.indexOf(p);
}

// A damaged .xls is refused whole, never read in part: a record longer than the format allows, a
// record that runs one byte long (the stream loses its place), a string table that claims one
// string more or fewer than it holds, a sheet without its end, a cell given twice, a cell whose
// record's type is damaged (it would be passed by as a record of another kind).
TEST(Workbook, ADamagedXlsIsRefusedWhole) {
  QTemporaryDir dir;
  constexpr int kRows = 2000;
  const QByteArray sound = xlwtList(dir.path(), kRows);
  ASSERT_EQ(readFirstSheet(sound).size(), static_cast<size_t>(kRows + 1));
  // Row 1,200's name: its LABELSST record (type 0x00FD, ten bytes, row 1,200, column A).
  const qsizetype label = indexOf(sound, {0xFD, 0x00, 0x0A, 0x00, 0xB0, 0x04, 0x00, 0x00});
  ASSERT_GT(label, 0);
  // The string table: type 0x00FC, then its length, the strings used and the distinct ones.
  constexpr quint32 kUnique = 2 * kRows + 12;  // names, addresses, the header, four types, a GSTIN
  qsizetype sst = -1;
  for (qsizetype at = sound.indexOf(QByteArray("\xFC\x00", 2)); at >= 0; at = sound.indexOf(QByteArray("\xFC\x00", 2), at + 1))
    if (qFromLittleEndian<quint32>(sound.constData() + at + 8) == kUnique) {
      sst = at;
      break;
    }
  ASSERT_GT(sst, 0);
  // The sheet's end: the last EOF record (type 0x000A, no body).
  const qsizetype eof = sound.lastIndexOf(QByteArray("\x0A\x00\x00\x00", 4));
  ASSERT_GT(eof, label);
  struct Case {
    const char* name;
    std::function<void(QByteArray&)> damage;
  };
  const Case cases[] = {
      {"a record of 65,535 bytes", [&](QByteArray& b) { b[label + 2] = '\xFF', b[label + 3] = '\xFF'; }},
      {"a record one byte long", [&](QByteArray& b) { b[label + 2] = '\x0B'; }},
      {"a string table of one string more", [&](QByteArray& b) { qToLittleEndian<quint32>(kUnique + 1, b.data() + sst + 8); }},
      {"a string table of one string fewer", [&](QByteArray& b) { qToLittleEndian<quint32>(kUnique - 1, b.data() + sst + 8); }},
      {"a sheet without its end", [&](QByteArray& b) { b[eof] = '\x0B'; }},
      {"a cell given twice", [&](QByteArray& b) { b[label + 4] = '\xAF'; }},  // row 1,200's name put in row 1,199
      // One bit of the cell's type: a type the format does not have, or a record of columns.
      {"a cell turned into a record of no known kind", [&](QByteArray& b) { b[label + 1] = '\x08'; }},
      {"a cell turned into a record of columns", [&](QByteArray& b) { b[label] = '\x7D'; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray damaged = sound;
    c.damage(damaged);
    int rows = 0;
    EXPECT_THROW(readSheetRows(damaged, [&](int, SheetRow&) { ++rows; }), WorkbookError);
  }
}

// One bit flipped anywhere in a long .xls never loses a row silently: the file is refused, or
// every row is read (a flipped character changes a text; it drops nothing).
TEST(Workbook, AFlippedBitInAnXlsNeverLosesRowsSilently) {
  QTemporaryDir dir;
  constexpr int kRows = 2000;
  const QByteArray sound = xlwtList(dir.path(), kRows);
  const char* seed = std::getenv("KV_FLIP_SEED");
  const char* flips = std::getenv("KV_FLIPS");
  std::mt19937 random(seed ? static_cast<unsigned>(std::atoi(seed)) : 54u);
  std::uniform_int_distribution<qsizetype> place(512, sound.size() - 1);
  int refused = 0;
  for (int flip = 0; flip < (flips ? std::atoi(flips) : 300); ++flip) {
    QByteArray damaged = sound;
    const qsizetype at = place(random);
    damaged[at] = static_cast<char>(damaged[at] ^ (1 << (flip % 8)));
    try {
      const auto rows = readFirstSheet(damaged);
      const auto filled = std::count_if(rows.begin(), rows.end(), [](const SheetRow& r) { return !r.empty(); });
      EXPECT_EQ(filled, kRows + 1) << "a bit flipped at byte " << at;
    } catch (const WorkbookError&) {
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);
}

TEST(Workbook, HostileAndForeignFilesAreRefusedWithinBoundedMemory) {
  QTemporaryDir dir;
  for (const Hostile& h : hostileFiles(dir.path())) {
    SCOPED_TRACE(h.name);
    const QString path = dir.path() + "/chosen";
    {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(h.bytes());
    }
    const qint64 before = statusBytes("VmRSS:");
    resetPeak();
    std::string message;
    try {
      readFirstSheetFile(path);
    } catch (const WorkbookError& e) {
      message = e.what();
    }
    const qint64 grown = statusBytes("VmHWM:") - before;
    EXPECT_EQ(message, h.message);
    EXPECT_EQ(message.find(path.toStdString()), std::string::npos);
    EXPECT_LT(grown, 300ll << 20) << "grew by " << (grown >> 20) << " MiB";
  }
}

TEST(Workbook, AFileThatCannotBeOpenedSaysSo) {
  try {
    readFirstSheetFile(QStringLiteral("/nonexistent/folder/parties.xlsx"));
    ADD_FAILURE() << "read";
  } catch (const WorkbookError& e) {
    EXPECT_STREQ(e.what(), kWorkbookNotOpened);
  }
}

// The sheet's last row holds data like any other, after any run of empty rows, and a cell there
// beyond column G is passed by; only the rows with data count towards the rows an import takes.
TEST(Workbook, TheSheetsLastRowIsReadWithoutTheRowsBeforeIt) {
  const std::string last = std::to_string(WorkbookLimits::xlsxRows);
  const QByteArray bytes = oneSheet(sheet(kHeaderRow + "<row r=\"" + last + "\"><c r=\"G" + last +
                                          "\"><v>5</v></c><c r=\"XFD" + last + "\"><v>1</v></c></row>"));
  const auto rows = readFirstSheet(bytes);
  ASSERT_EQ(rows.size(), static_cast<size_t>(WorkbookLimits::xlsxRows));
  EXPECT_EQ(rows.back()[6].number, 5);
  EXPECT_TRUE(rows[1].empty());
  // Only a cell beyond G there: the header alone.
  EXPECT_EQ(readFirstSheet(oneSheet(sheet(kHeaderRow + "<row r=\"" + last + "\"><c r=\"S" + last + "\"><v>1</v></c></row>")))
                .size(),
            1u);
}

// WorkbookLimits::rows rows with data (the header among them) are read, one more is refused,
// whatever the empty rows between them: rows without data, rows of empty cells, rows of cells
// beyond G.
TEST(Workbook, TheRowsWithDataAreCountedNotTheRowNumbers) {
  const std::string empties =
      R"(<row/><row><c t="inlineStr"><is><t></t></is></c></row><row><c/><c/><c/><c/><c/><c/><c/><c><v>1</v></c></row>)";
  struct Case {
    const char* name;
    int dataRows;  // under the header
    std::string between;
    const char* message;  // none: read whole
  };
  const Case cases[] = {
      {"as many as are taken, with empty rows between", WorkbookLimits::rows - 1, empties, nullptr},
      {"one more", WorkbookLimits::rows, "", kWorkbookTooManyRows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows and cells without numbers follow the one before them.
    const std::string whole = sheet(kHeaderRow + "@");
    const size_t at = whole.find('@');
    const QByteArray bytes = repeatedPart("xl/worksheets/sheet1.xml", whole.substr(0, at),
                                          c.between + R"(<row><c t="inlineStr"><is><t>Meera</t></is></c></row>)",
                                          c.dataRows, whole.substr(at + 1));
    int received = 0;
    int last = 0;
    std::string message;
    try {
      readSheetRows(bytes, [&](int row, SheetRow&) {
        ++received;
        last = row;
      });
    } catch (const WorkbookError& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message ? c.message : "");
    if (!c.message) {
      EXPECT_EQ(received, c.dataRows + 1);
      EXPECT_EQ(last, c.dataRows * (c.between.empty() ? 1 : 4));
    }
  }
}

}  // namespace
}  // namespace kv::app
