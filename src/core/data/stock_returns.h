#pragma once
// The value of stock that comes back or goes back.
//
// A return to the supplier ("PDN") leaves at the cost at which those goods came in. When the note
// names its purchase invoice ("Org. Inv No.", with its date), each item leaves at that invoice's
// unit cost for the item as its stock-in rows hold it (net of input tax credit where it is
// claimed, free units in at no price), for up to the quantity that invoice brought in of the item
// less what the returns before it that name the same invoice took.
// The invoice is the return's party's, live and not voided, whose number or vendor bill number is
// the one named (of several, the one of the named day, else the one nearest the named date; with
// no date named, the latest not after the return). Any quantity beyond
// that, and a return that names no invoice or one not found, leaves at the average cost of the
// item's stock-in up to it (its own moment's included, but for the returns to the supplier stored
// after it), for no more units than that stock-in holds. Either way it never takes out more value
// than that stock-in holds, and nothing when nothing came in. The difference between its price and
// that cost is never stock: the postings stay at its price.
//
// A sale return ("SCN", "INCR") comes back at the average cost of the item's stock-in dated before
// it; with nothing in before it, at the item's purchase price, else at the average of what the
// item was bought at (opening stock, purchases and purchase credit notes, at any date).
//
// Stock-in is what came in ("INCR": opening stock, purchases, purchase credit notes, sale returns)
// less what went back to the supplier. Returns are valued again, in date order, whenever stock-in
// before them changes, and the returns that name an invoice whenever a purchase invoice of their
// items is saved, edited, deleted or voided.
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

// What one item (the first value) of one business (the second value) was bought at, at any date:
// the value `v` and quantity `q` of its live opening stock, purchases and purchase credit notes
// in `m`, as SQL.
std::string boughtSums();

}  // namespace kv::data
