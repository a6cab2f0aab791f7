#pragma once
// The items a document's item cells offer: the selected business's items, read once when the
// editor opens, packed (what a line takes from its item, a hundred-odd bytes an item) and searched
// in place, so that a book of fifty thousand items opens its editors and answers a typed name or
// code at once. An item is made whole (InventoryDetails) only when it is offered or chosen. Copies
// share one list.
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "db/records.h"

namespace kv::app::editor {

// A stored item with its price detail rows and GST detail row.
struct InventoryDetails {
  db::Inventory item;
  std::optional<db::Inventory_gst_detail> gst;  // all defaults when the named row is missing
  std::optional<db::Inventory_sales_purchase_detail> sales;
  std::optional<db::Inventory_sales_purchase_detail> purchase;
};

class ItemChoices {
 public:
  ItemChoices() = default;
  // A list made by hand (tests).
  ItemChoices(const std::vector<InventoryDetails>& items);  // NOLINT: implicit on purpose
  // The items of the selected business that are not deleted, in table order, with their detail
  // rows. Runs queries: call it on the database worker.
  static ItemChoices read();

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  InventoryDetails operator[](std::size_t i) const;
  // The active items whose name or code matches the text, best first (an exact name or code, then
  // those beginning with it, then a word beginning with it, then any that hold it), at most
  // `limit` of them.
  std::vector<InventoryDetails> matching(const QString& text, std::size_t limit) const;

 private:
  struct Packed;
  std::shared_ptr<const Packed> packed_;
};

}  // namespace kv::app::editor
