#pragma once
// Documents for tests and benchmarks, built the way the document editors build them: each line
// priced by the line arithmetic, the header summed by the document arithmetic, the balance due
// and status from the amounts paid at once. DocumentGenerator makes random documents of every
// kind from a seed (the same seed gives the same documents) over a small book of parties and
// items it stores in the selected business. Save them with TransactionService::addTransaction.
// Link with kv_test_documents.
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "data/codes.h"
#include "data/transaction_detail.h"

namespace kv::test {

struct LineSpec {
  std::optional<std::string> inventoryUuid;  // none: the item is made with the document
  std::string itemName;
  std::string accountUuid;  // the line's ledger
  double qty = 1;
  double freeQty = 0;
  double unitPrice = 0;
  double gstRate = 0;
  bool taxIncluded = false;
  double discount = 0;
  bool discountPercent = false;
  double freight = 0;   // per unit
  double delivery = 0;  // per unit
  double cess = 0;
  bool cessPercent = false;
  double addCess = 0;
  bool claimItc = false;
  std::optional<std::string> expenseItemType;  // "Expense", "Account" or "Service" on expenses
  std::optional<std::string> expenseTypeUuid;
};

struct PaidAtOnce {
  std::string accountUuid;  // cash_bank_accounts uuid
  std::string ledgerUuid;
  std::string name;
  double amount = 0;
};

struct DocumentSpec {
  data::TxnType type = data::TxnType::saleInvoice;
  std::optional<std::string> txnUuid;  // set for an edited document
  std::optional<std::string> auditUuid;
  std::optional<std::string> partyUuid;  // none: the party is made with the document
  std::string partyName;
  std::string number;
  std::int64_t baseNumber = 0;
  std::int64_t date = 0;  // epoch milliseconds
  std::optional<std::int64_t> dueDate;
  std::optional<std::int64_t> placeOfSupply;  // an m_states id
  bool reverseCharge = false;
  double otherCharge = 0;
  double discount = 0;
  bool discountPercent = false;
  bool roundOff = false;
  std::string roundOffType = "NORMAL";
  bool cash = false;
  bool withItems = true;  // notes only
  // Notes only: the invoice it names ("Org. Inv No.") and that invoice's date.
  std::optional<std::string> originalNumber;
  std::optional<std::int64_t> originalDate;
  std::vector<LineSpec> lines;
  std::vector<PaidAtOnce> paid;
};

// The save record of the described document, priced and summed.
std::unique_ptr<data::TransactionDetail> buildDocument(const DocumentSpec& spec);

// Makes the document one the editor takes, as a person would mend it: a flat document discount
// of at most half of what the document comes to without it, and a total that is something at the
// business's decimal places (the first line's price raised until it is).
void keepSound(DocumentSpec& spec);

// The next free number of a kind in the selected business, as an editor suggests it:
// {text, base to store}.
std::pair<std::string, std::int64_t> nextNumber(data::TxnType type);

// The m_states id of a state by name.
std::int64_t stateId(const std::string& name);

class DocumentGenerator {
 public:
  explicit DocumentGenerator(std::uint32_t seed) : rng_(seed) {}

  // Stores the book the documents draw on in the selected business through the party and
  // inventory services: customers and vendors with their ledgers, products (each with an
  // opening stock of 100 dated 400 days back) and services. Call once per business.
  void prepare(int parties = 4, int products = 6, int services = 2);

  // A random document of the kind: one to four lines with random quantities, prices, GST rates,
  // tax-included prices, line discounts, freight, delivery, cess and additional cess, input tax
  // credit on the purchase side, reverse charge, place of supply within or outside the state,
  // document discount, other charge, round-off and amounts paid at once. Numbered with the next
  // free number of its kind and dated `date` (now when 0).
  DocumentSpec next(data::TxnType type, std::int64_t date = 0);

  // Starts a new stream of documents over the same stored parties and items.
  void reseed(std::uint32_t seed) { rng_.seed(seed); }

  const std::vector<std::string>& customers() const { return customers_; }
  const std::vector<std::string>& vendors() const { return vendors_; }
  const std::vector<std::string>& products() const { return products_; }
  const std::vector<std::string>& services() const { return services_; }

 private:
  double uniform(double lo, double hi);
  int pick(int n);
  bool chance(double p);
  double money(double lo, double hi);  // two decimal places

  std::mt19937 rng_;
  std::vector<std::string> customers_, vendors_, products_, services_;
  std::int64_t homeState_ = 0, otherState_ = 0;
  std::string cashAccount_, cashLedger_;
};

}  // namespace kv::test
