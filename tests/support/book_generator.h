#pragma once
// A random book of the selected business, written through the real services the screens use:
// openings that do not balance each other (customers and vendors with and without a date, cash,
// bank and liability accounts, ledgers of every kind, items' opening stock); documents of every
// kind; receipts and payments that settle open bills, some with an amount left unadjusted;
// contra entries; manual journals; and afterwards some documents edited, voided and deleted, some
// vouchers edited, voided and deleted. The same plan gives the same book. Needs a signed-in user
// with a cloud store (documents are recorded there before they are written). Link with
// kv_test_documents.
#include <cstdint>

namespace kv::test {

struct BookPlan {
  int documents = 200;
  std::uint32_t seed = 1;
  std::int64_t from = 0;  // the documents' dates lie in [from, to); openings start around `from`
  std::int64_t to = 0;
};

// What was written, for a caller's report.
struct BookCounts {
  int documents = 0, vouchers = 0, contras = 0, journals = 0;
  int edited = 0, voided = 0, deleted = 0, refused = 0;  // refused: edits the engine turned down
};

BookCounts generateBook(const BookPlan& plan);

}  // namespace kv::test
