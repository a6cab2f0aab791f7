/*
 * Pins down how the print models cut their lines into pages and how amounts are turned into words
 * and grouped digits. The split tests feed numbered items to each model's slice and compare the
 * page sizes with a table; sweeps over many counts then check that no line is lost, repeated or
 * moved. The text tests are tables of input and exact output, blanks included. A changed page
 * capacity therefore needs new tables, while the sweeps' order check stays valid.
 */
#include <gtest/gtest.h>

#include "number_words.h"
#include "print_models.h"

namespace kv::app::print {
namespace {

// The item type appears only in the result, so callers must name it. Serial numbers run from 1 to
// n, which expectWholeAndOrdered relies on.
template <typename Item>
std::vector<Item> numbered(int n) {
  std::vector<Item> items;
  for (int i = 1; i <= n; ++i) {
    Item item{};
    item.serialNumber = i;
    items.push_back(item);
  }
  return items;
}

// Reduces pages to their line counts, so a whole split can be compared with one vector.
template <typename Pages>
std::vector<size_t> sizes(const Pages& pages) {
  std::vector<size_t> out;
  for (const auto& p : pages) out.push_back(p.size());
  return out;
}

// Every line once, in order, and no empty page unless there are no lines.
template <typename Pages>
void expectWholeAndOrdered(const Pages& pages, int n) {
  // Runs on across pages, so a gap, a repeat or a swap at a page break shows up too.
  int expected = 1;
  for (const auto& page : pages) {
    if (n > 0) { EXPECT_FALSE(page.empty()) << n; }
    for (const auto& item : page) EXPECT_EQ(item.serialNumber, expected++) << n;
  }
  // Catches lines missing at the end, which the loop alone would not notice.
  EXPECT_EQ(expected, n + 1);
}

// In pages, {0} stands for one empty page, which differs from no page at all.
struct SplitCase {
  int lines;
  std::vector<size_t> pages;
};

TEST(InvoiceModelSplit, CutsLinesIntoA4Pages) {
  // Six lines fit on a single page; the seventh opens another. With 27 lines the last page holds
  // 13, its limit, so 28 become 14, 13 and 1 rather than 14 and 14.
  const std::vector<SplitCase> cases = {
      {0, {0}},          {1, {1}},          {6, {6}},           {7, {6, 1}},
      {15, {14, 1}},     {16, {14, 2}},     {27, {14, 13}},     {28, {14, 13, 1}},
      {31, {14, 13, 4}}, {32, {14, 16, 2}}, {37, {14, 18, 5}},  {50, {14, 18, 16, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(sizes(InvoiceModel::slice(numbered<InvoiceItemModel>(c.lines))), c.pages) << c.lines;
}

TEST(InvoiceModelSplit, KeepsEveryLineOnceAndLeavesRoomForTotals) {
  for (int n = 0; n <= 120; ++n) {
    const auto pages = InvoiceModel::slice(numbered<InvoiceItemModel>(n));
    expectWholeAndOrdered(pages, n);
    // A single page has its own limit, covered by the table above. The inner loop visits only
    // pages between first and last, so with two pages it does nothing.
    if (pages.size() > 1) {
      EXPECT_LE(pages.front().size(), 14u) << n;
      EXPECT_LE(pages.back().size(), 13u) << n;
      for (size_t i = 1; i + 1 < pages.size(); ++i) EXPECT_LE(pages[i].size(), 18u) << n;
    }
  }
}

// The constructor must do the split itself, as no slice call is made here. The CESS label is never
// set in the fields, so it has to come from a default.
TEST(InvoiceModelSplit, IsComputedWhenTheModelIsMade) {
  InvoiceModelFields fields;
  fields.lineItems = numbered<InvoiceItemModel>(7);
  const InvoiceModel model(fields);
  EXPECT_EQ(sizes(model.slicedItems()), (std::vector<size_t>{6, 1}));
  EXPECT_EQ(model.cessLabel, "CESS");
}

TEST(ReceiptModelSplit, LastPageHoldsOneToThreeLines) {
  // The last page takes what is left after whole threes, or a full three, and earlier pages hold
  // up to 15. For 20 lines, 2 go last and the other 18 become 15 and 3.
  const std::vector<SplitCase> cases = {{0, {0}},     {3, {3}},         {4, {3, 1}},     {6, {3, 3}},
                                        {7, {6, 1}},  {18, {15, 3}},    {19, {15, 3, 1}}, {20, {15, 3, 2}},
                                        {33, {15, 15, 3}}, {34, {15, 15, 3, 1}}};
  for (const auto& c : cases) EXPECT_EQ(sizes(ReceiptModel::slice(numbered<ReceiptItemModel>(c.lines))), c.pages) << c.lines;
  for (int n = 0; n <= 60; ++n) expectWholeAndOrdered(ReceiptModel::slice(numbered<ReceiptItemModel>(n)), n);
}

// Five reversed lines must come out as 1 to 5, while three reversed lines must still start with 3,
// so sorting every input would fail here.
TEST(ReceiptModelSplit, OrdersLinesBySerialNumberFromFourLinesOn) {
  auto lines = numbered<ReceiptItemModel>(5);
  std::reverse(lines.begin(), lines.end());
  expectWholeAndOrdered(ReceiptModel::slice(lines), 5);
  // Three or fewer stay as given.
  auto few = numbered<ReceiptItemModel>(3);
  std::reverse(few.begin(), few.end());
  EXPECT_EQ(ReceiptModel::slice(few).front().front().serialNumber, 3);
}

TEST(JournalModelSplit, FifteenThenTwentyAPage) {
  const std::vector<SplitCase> cases = {{0, {0}},        {15, {15}},        {16, {15, 1}},         {35, {15, 20}},
                                        {36, {15, 20, 1}}, {55, {15, 20, 20}}, {56, {15, 20, 20, 1}}};
  for (const auto& c : cases) EXPECT_EQ(sizes(JournalModel::slice(numbered<JournalItemModel>(c.lines))), c.pages) << c.lines;
  for (int n = 0; n <= 80; ++n) expectWholeAndOrdered(JournalModel::slice(numbered<JournalItemModel>(n)), n);
}

TEST(NumberToWords, WritesTheIndianSystem) {
  // The 64-bit type is needed for 9999999999. Zero gives an empty text, a minus sign is dropped,
  // and the crore count may itself exceed 99, as in One Hundred Crore.
  const std::vector<std::pair<std::int64_t, const char*>> cases = {
      {0, ""},
      {7, "Seven "},
      {10, "Ten "},
      {19, "Nineteen "},
      {20, "Twenty "},
      {99, "Ninety Nine "},
      {100, "One Hundred "},
      {105, "One Hundred Five "},
      {1180, "One Thousand One Hundred Eighty "},
      {10000, "Ten Thousand "},
      {100000, "One Lakh "},
      {125050, "One Lakh Twenty Five Thousand Fifty "},
      {1000001, "Ten Lakh One "},
      {10000000, "One Crore "},
      {123456789, "Twelve Crore Thirty Four Lakh Fifty Six Thousand Seven Hundred Eighty Nine "},
      {990000000, "Ninety Nine Crore "},
      {1000000000, "One Hundred Crore "},
      {9999999999, "Nine Hundred Ninety Nine Crore Ninety Nine Lakh Ninety Nine Thousand Nine Hundred Ninety Nine "},
      {-45, "Forty Five "},
  };
  for (const auto& [n, words] : cases) EXPECT_EQ(numberToWords(n).toStdString(), words) << n;
}

TEST(NumberToWords, AmountsAreWrittenToThePaisa) {
  // The doubles nearest to 1.005 and 0.995 lie just below the half, yet both must round up. Paise
  // alone get no rupee part, and zero is spelled out, unlike in numberToWords.
  const std::pair<double, const char*> cases[] = {
      {1180.75, "One Thousand One Hundred Eighty and Seventy Five Paise "},
      {0.17, "Seventeen Paise "},
      {0.99, "Ninety Nine Paise "},
      {0.05, "Five Paise "},
      {380.0, "Three Hundred Eighty "},
      {1.005, "One and One Paise "},        // the paisa as printed: 1.01
      {0.995, "One "},                      // 1.00 as printed
      {-12.5, "Twelve and Fifty Paise "},
      {0.0, "Zero "},
      {0.004, "Zero "},
  };
  for (const auto& [amount, words] : cases) EXPECT_EQ(amountToWords(amount).toStdString(), words) << amount;
  EXPECT_EQ(amountToWords(std::nan("")), "");
}

TEST(NumberToWords, DocumentsStateRupeesAndOnly) {
  // Rupees leads only when there is a rupee part or the amount is zero, so 0.17 starts with its
  // paise. No doubled blank may remain before Only.
  const std::pair<double, const char*> cases[] = {
      {1180, "Rupees One Thousand One Hundred Eighty Only"},
      {1180.75, "Rupees One Thousand One Hundred Eighty and Seventy Five Paise Only"},
      {0.17, "Seventeen Paise Only"},
      {0.995, "Rupees One Only"},
      {0, "Rupees Zero Only"},
      {1237004.4, "Rupees Twelve Lakh Thirty Seven Thousand Four and Forty Paise Only"},
  };
  for (const auto& [amount, words] : cases) EXPECT_EQ(rupeesInWords(amount).toStdString(), words) << amount;
  EXPECT_EQ(rupeesInWords(std::nan("")), "");
}

TEST(IndianGrouping, ThousandsThenEveryTwoDigits) {
  // The last three whole digits stay together and the rest go in pairs: 1237004.40 becomes
  // 12,37,004.40. Sign and decimals are kept, and text that is not a number comes back unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"0.00", "0.00"},           {"999.99", "999.99"},         {"1000", "1,000"},
      {"1237004.40", "12,37,004.40"}, {"-1237004.40", "-12,37,004.40"}, {"100000", "1,00,000"},
      {"12345678901.5", "12,34,56,78,901.5"}, {"-0.30", "-0.30"},     {"N/A", "N/A"},
      {"", ""},                   {"12a45", "12a45"},
  };
  for (const auto& [plain, grouped] : cases)
    EXPECT_EQ(indianGrouping(QString::fromLatin1(plain)).toStdString(), grouped) << plain;
}

}  // namespace
}  // namespace kv::app::print
