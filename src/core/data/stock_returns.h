#pragma once
// The value of stock that comes back or goes back: a sale return ("SCN", "INCR") comes back at the
// average cost of the item's stock-in dated before it; a return to the supplier ("PDN") leaves at
// the average cost of the stock-in up to it (its own moment's included, but for the returns to
// the supplier stored after it), for no more units than that stock-in holds (beyond them it takes
// nothing), so that it never takes out more value than the stock holds and the difference between
// its price and that cost is never stock. Stock-in is what came in ("INCR": opening stock,
// purchases, purchase credit notes, sale returns) less what went back to the supplier.
//
// A sale return with nothing in before it comes back at the item's purchase price, else at the
// average of what the item was bought at (opening stock, purchases and purchase credit notes, at
// any date).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/statements.h"

namespace kv::data {

// A stored or about-to-be-stored return, named by its document, line and item.
struct StockReturn {
  std::optional<std::int64_t> date;  // none: undated, before every dated row
  std::string txn;
  std::optional<std::string> line;
  std::string item;
  bool toSupplier = false;  // "PDN"; else a sale return
  std::int64_t rowid = 0;   // order among the rows of one moment (0: not stored yet, last)
};

// Orders returns as they are valued: undated first, then by date (of one moment, the sale returns
// first), then as stored.
void sortReturns(std::vector<StockReturn>& returns);

// The statements that value each of `returns` again from the rows as they are when it runs, in
// the order given, so that each reads the values of the returns before it as they now are.
std::vector<SqlStatement> returnValueUpdates(const std::vector<StockReturn>& returns);

// Every stored return of an item (undated sale returns keep the value they were saved with), in
// the order they are valued.
std::vector<StockReturn> storedReturnsOf(const std::string& item);

// A stock movement `r` of a document that is not deleted (opening stock belongs to none), in SQL.
std::string liveMovement(const std::string& r);

}  // namespace kv::data
