/*
 * Cuts the lines of a print model into pages. Each constructor moves the fields into its base and
 * then slices the base's own lineItems, which works because a base is initialised before the
 * members. The cut is made once, so a later change to lineItems does not reach slicedItems().
 */
#include "print_models.h"

#include <algorithm>

namespace kv::app::print {

namespace {

// Copies count lines beginning at from; the caller keeps from + count within the list.
template <typename T>
std::vector<T> run(const std::vector<T>& lines, size_t from, size_t count) {
  return std::vector<T>(lines.begin() + static_cast<std::ptrdiff_t>(from),
                        lines.begin() + static_cast<std::ptrdiff_t>(from + count));
}

}  // namespace

InvoiceModel::InvoiceModel(InvoiceModelFields fields)
    : InvoiceModelFields(std::move(fields)), slicedItems_(slice(lineItems)) {}

InvoicePages InvoiceModel::slice(const std::vector<InvoiceItemModel>& lines) {
  const size_t n = lines.size();
  if (n <= 6) return {lines};
  // Only the last line moves to the totals page: 15 lines give pages of 14 and 1.
  if (n <= 15) return {run(lines, 0, n - 1), run(lines, n - 1, 1)};
  InvoicePages pages{run(lines, 0, 14)};
  for (size_t from = 14; from < n; from += 18) pages.push_back(run(lines, from, std::min<size_t>(18, n - from)));
  // The last page carries the totals block, so it holds at most 13 lines.
  std::vector<InvoiceItemModel> last = std::move(pages.back());
  pages.pop_back();
  // 32 lines are first cut 14, 18 and end as 14, 16, 2; 30 lines are cut 14, 16 and end as 14, 13,
  // 3.
  const size_t keep = last.size() == 18 ? 16 : (last.size() >= 14 ? 13 : last.size());
  pages.push_back(run(last, 0, keep));
  if (keep < last.size()) pages.push_back(run(last, keep, last.size() - keep));
  return pages;
}

ReceiptModel::ReceiptModel(ReceiptModelFields fields)
    : ReceiptModelFields(std::move(fields)), slicedItems_(slice(lineItems)) {}

ReceiptPages ReceiptModel::slice(std::vector<ReceiptItemModel> lines) {
  const size_t n = lines.size();
  // A list this short keeps the order it was given in; only longer ones are sorted.
  if (n <= 3) return {lines};
  std::stable_sort(lines.begin(), lines.end(),
                   [](const ReceiptItemModel& a, const ReceiptItemModel& b) { return a.serialNumber < b.serialNumber; });
  // Never 0, so the totals page has lines: 20 lines give pages of 15, 3 and 2.
  const size_t lastCount = n % 3 == 0 ? 3 : n % 3;
  const size_t before = n - lastCount;
  ReceiptPages pages;
  for (size_t from = 0; from < before; from += 15) pages.push_back(run(lines, from, std::min<size_t>(15, before - from)));
  pages.push_back(run(lines, before, lastCount));
  return pages;
}

JournalModel::JournalModel(JournalModelFields fields)
    : JournalModelFields(std::move(fields)), slicedItems_(slice(lineItems)) {}

JournalPages JournalModel::slice(const std::vector<JournalItemModel>& lines) {
  JournalPages pages;
  size_t p = 0;
  for (;;) {
    const size_t size = pages.empty() ? 15 : 20;
    // Strictly greater: 15 lines fill one page, 16 give 15 and 1. An empty list gives one empty
    // page.
    if (lines.size() - p > size) {
      pages.push_back(run(lines, p, size));
      p += size;
    } else {
      pages.push_back(run(lines, p, lines.size() - p));
      return pages;
    }
  }
}

}  // namespace kv::app::print
