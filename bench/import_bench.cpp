// The party import's reading of workbooks: how long a large party list takes, and how soon hostile
// files are refused (a deflate bomb that understates its size, entity expansion) or odd ones read
// (an .xls whose size record spans every row and column). Each reports the peak resident memory of
// the process.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <zip.h>

#include "parties/workbook.h"

namespace {

double peakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

QByteArray zipOf(const std::string& sheetXml) {
  QTemporaryDir dir;
  const QByteArray path = (dir.path() + "/book.xlsx").toUtf8();
  int error = 0;
  zip_t* z = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  zip_source_t* s = zip_source_buffer(z, sheetXml.data(), sheetXml.size(), 0);
  zip_file_add(z, "xl/worksheets/sheet1.xml", s, ZIP_FL_OVERWRITE);
  zip_close(z);
  QFile f(QString::fromUtf8(path));
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

std::string sheet(const std::string& rows) {
  return R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" + rows +
         "</sheetData></worksheet>";
}

// Understates the inflated size of every entry in both of its headers.
QByteArray understated(QByteArray zip) {
  for (const auto& [signature, at] : {std::pair{QByteArray("PK\x03\x04", 4), 22}, std::pair{QByteArray("PK\x01\x02", 4), 24}})
    for (qsizetype i = zip.indexOf(signature); i >= 0; i = zip.indexOf(signature, i + 4)) {
      zip[i + at] = 0;
      zip[i + at + 1] = 0x10;
      zip[i + at + 2] = 0;
      zip[i + at + 3] = 0;
    }
  return zip;
}

void refuse(benchmark::State& state, const QByteArray& bytes) {
  for (auto _ : state) {
    try {
      kv::app::readFirstSheet(bytes);
      state.SkipWithError("read");
    } catch (const kv::app::WorkbookError&) {
    }
  }
  state.counters["peak_MiB"] = peakMiB();
  state.counters["file_KiB"] = bytes.size() / 1024.0;
}

void BM_RefuseUnderstatedDeflateBomb(benchmark::State& state) {
  std::string rows;
  const std::string row = R"(<row r="2"><c r="H2"><v>1</v></c></row>)";
  while (rows.size() < (200u << 20)) rows += row;
  const QByteArray bytes = understated(zipOf(sheet(rows)));
  rows = std::string();
  refuse(state, bytes);
}
BENCHMARK(BM_RefuseUnderstatedDeflateBomb)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RefuseEntityExpansion(benchmark::State& state) {
  std::string doc = R"(<?xml version="1.0"?><!DOCTYPE w [<!ENTITY a "aaaaaaaaaa">)";
  for (char c = 'b'; c <= 'j'; ++c) {
    doc += std::string("<!ENTITY ") + c + " \"";
    for (int i = 0; i < 10; ++i) doc += std::string("&") + char(c - 1) + ";";
    doc += "\">";
  }
  doc += "]>" + sheet(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>&j;</t></is></c></row>)");
  refuse(state, zipOf(doc));
}
BENCHMARK(BM_RefuseEntityExpansion)->Unit(benchmark::kMillisecond);

// An .xls whose size record claims every row and column: read from its cells alone.
void BM_ReadSpanningXls(benchmark::State& state) {
  QFile f(QStringLiteral(KV_IMPORT_FIXTURES "/corner.xls"));
  f.open(QIODevice::ReadOnly);
  const QByteArray bytes = f.readAll();
  for (auto _ : state) benchmark::DoNotOptimize(kv::app::readFirstSheet(bytes));
  state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_ReadSpanningXls)->Unit(benchmark::kMillisecond);

// A party list of the given number of rows, every column filled, strings inline.
void BM_ReadPartyList(benchmark::State& state) {
  std::string rows;
  for (int r = 1; r <= state.range(0); ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\">";
    auto text = [&](char column, const std::string& t) {
      rows += std::string("<c r=\"") + column + n + "\" t=\"inlineStr\"><is><t>" + t + "</t></is></c>";
    };
    auto number = [&](char column, const std::string& v) {
      rows += std::string("<c r=\"") + column + n + "\"><v>" + v + "</v></c>";
    };
    text('A', "Party " + n);
    number('B', "98200" + std::to_string(10000 + r % 90000));
    text('C', "Customer");
    text('D', "Shop " + n + ", Laxmi Road");
    number('E', "411001");
    number('F', std::to_string(r) + ".5");
    text('G', "27AAAPL1234C1ZE");
    rows += "</row>";
  }
  const QByteArray bytes = zipOf(sheet(rows));
  rows = std::string();
  for (auto _ : state) benchmark::DoNotOptimize(kv::app::readFirstSheet(bytes));
  state.counters["peak_MiB"] = peakMiB();
  state.counters["file_KiB"] = bytes.size() / 1024.0;
}
BENCHMARK(BM_ReadPartyList)->Arg(10000)->Arg(250000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
