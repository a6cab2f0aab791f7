#pragma once
// A party list as a person fills the import's template in a spreadsheet program: the template's
// header row, then `rows` customers "Party 1" on, each with an address and a PIN code (written in
// constant memory: a list of tens of thousands of rows takes no more). With `refusedEvery`, every
// row whose number it divides has a mobile of five digits, which the import refuses. With
// `sharedStrings`, the texts go to the workbook's table of shared strings, as a spreadsheet
// program keeps them (the list is then held in memory while it is written).
#include <string>

#include <gtest/gtest.h>
#include <QString>
#include <xlsxwriter.h>

#include "parties/import_party.h"

namespace kv::test {

inline void writePartyList(const QString& path, int rows, int refusedEvery = 0, bool sharedStrings = false) {
  lxw_workbook_options options{};
  options.constant_memory = sharedStrings ? LXW_FALSE : LXW_TRUE;
  lxw_workbook* book = workbook_new_opt(path.toUtf8().constData(), &options);
  ASSERT_NE(book, nullptr) << path.toStdString();
  lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
  const auto& texts = app::partyimport::importHeaderTexts();
  for (int c = 0; c < texts.size(); ++c) worksheet_write_string(sheet, 0, c, texts[c].toUtf8().constData(), nullptr);
  for (int r = 1; r <= rows; ++r) {
    worksheet_write_string(sheet, r, 0, ("Party " + std::to_string(r)).c_str(), nullptr);
    worksheet_write_string(sheet, r, 2, "Customer", nullptr);
    worksheet_write_string(sheet, r, 3, "Laxmi Road", nullptr);
    worksheet_write_number(sheet, r, 4, 411001, nullptr);
    if (refusedEvery > 0 && r % refusedEvery == 0) worksheet_write_number(sheet, r, 1, 12345, nullptr);
  }
  EXPECT_EQ(workbook_close(book), LXW_NO_ERROR);
}

}  // namespace kv::test
