/*
 * Turns DocumentSpec values into priced save records and draws random specs from a seeded engine.
 * prepare() stores parties and items through the data services and keeps their uuids; next() picks
 * from those lists, draws a spec, passes it through keepSound() and then adds payments worked out
 * from the built total. keepSound() and next() both learn a total by calling buildDocument(). A
 * business must be selected and prepare() must have run before next(), which cannot pick from
 * empty lists. All draws share one engine, so adding, removing or moving one changes what follows.
 */
#include "support/document_generator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "data/amounts.h"
#include "data/errors.h"
#include "data/inventory_dao.h"
#include "data/inventory_service.h"
#include "data/party_dao.h"
#include "data/party_services.h"
#include "data/session.h"
#include "data/statements.h"
#include "db/database.h"
#include "db/records.h"
#include "ledger/numbering.h"
#include "ledger/postings.h"
#include "ledger/transaction_dao.h"
#include "platform/clock.h"
#include "platform/uuid.h"

namespace kv::test {
namespace {

using data::TxnType;

// Chooses the record class by kind and fills the type details that pricing does not touch.
// withItems, originalNumber and originalDate are read here alone, so they affect notes and nothing
// else. A kind without a case throws std::invalid_argument.
std::unique_ptr<data::TransactionDetail> recordOf(const DocumentSpec& spec) {
  switch (spec.type) {
    case TxnType::saleInvoice: return std::make_unique<data::SalesInvoiceDetail>();
    case TxnType::saleOrder: {
      auto r = std::make_unique<data::SaleOrderDetail>();
      r->typeDetail.conversion_type = "NA";
      return r;
    }
    case TxnType::saleQuotation: return std::make_unique<data::SalesQuotationDetail>();
    case TxnType::saleDelivery: return std::make_unique<data::DeliveryChallanDetail>();
    case TxnType::saleCreditNote:
    case TxnType::saleDebitNote: {
      auto r = std::make_unique<data::SaleDebitCreditNoteModel>(spec.type);
      r->typeDetail.is_with_item = spec.withItems;
      r->typeDetail.orginal_inv_number = spec.originalNumber;
      r->typeDetail.original_inv_date = spec.originalDate;
      return r;
    }
    case TxnType::purchaseInvoice: return std::make_unique<data::PurchaseInvoiceDetail>();
    case TxnType::purchaseOrder: return std::make_unique<data::PurchaseOrderDetail>();
    case TxnType::purchaseCreditNote:
    case TxnType::purchaseDebitNote: {
      auto r = std::make_unique<data::PurchaseDebitCreditNoteModel>(spec.type);
      r->typeDetail.is_with_item = spec.withItems;
      r->typeDetail.orginal_inv_number = spec.originalNumber;
      r->typeDetail.original_inv_date = spec.originalDate;
      return r;
    }
    case TxnType::expense: {
      auto r = std::make_unique<data::ExpenseModel>();
      r->typeDetail.is_gst_expense = true;
      return r;
    }
    default: throw std::invalid_argument("not a document kind");
  }
}

// A party stored through the party service, with its ledger and the next code of its role.
std::string storeParty(const std::string& name, bool customer) {
  const std::string role = customer ? "Customer" : "Vendor";
  Json map{{"name", name},
           {"primary_type", role},
           {"party_code", data::PartyDao::generatePartyCode(role)},
           {"address_detail", Json::object()}};
  auto r = data::PartyServices::addParty(map);
  if (!r.isSuccess) throw std::runtime_error("cannot store a party: " + r.message);
  return r.data.at("uuid").get<std::string>();
}

// An item stored through the inventory service; a product with an opening stock.
std::string storeItem(const std::string& name, bool product, double openingPrice, std::int64_t openingDate) {
  data::InventoryDetail item;
  item.name = name;
  item.code = data::InventoryDao::generateItemCode(product);
  item.is_product = product;
  if (product) {
    // A service skips this block, so the price and date passed for it go unused.
    item.stock_details.opening_balance = 100;
    item.stock_details.unit_price = openingPrice;
    item.stock_details.opening_date = openingDate;
  }
  auto r = data::InventoryService::addInventory(item);
  if (!r.isSuccess) throw std::runtime_error("cannot store an item: " + r.message);
  // Codes are per business: the item is the selected business's one of this code.
  return *db::Inventory()
              .select()
              .code()
              .equals(*item.code)
              .and_()
              .is_deleted()
              .equals(0)
              .and_()
              .business_uuid()
              .equals(*data::selectedBusinessUuid())
              .toSingle()
              ->uuid;
}

}  // namespace

std::unique_ptr<data::TransactionDetail> buildDocument(const DocumentSpec& spec) {
  auto record = recordOf(spec);
  record->txnType = spec.type;
  const std::string module(data::dbKey(spec.type));

  // Sums the charged quantity and leaves free units out: lines of 3 and 5 with one free unit each
  // give 8.
  double qty = 0;
  for (const auto& l : spec.lines) {
    data::CommonLineItems line;
    line.inventory_uuid = l.inventoryUuid;
    line.item_name = l.itemName;
    line.account_uuid = l.accountUuid;
    line.qty = l.qty;
    line.free_qty = l.freeQty;
    line.unit_price = l.unitPrice;
    line.gst_rate = l.gstRate;
    line.tax_type = l.taxIncluded ? data::TaxType::withTax : data::TaxType::withOutTax;
    line.discount_value = l.discount;
    line.discount_type = l.discountPercent ? data::FlatPercentageOptions::percentage : data::FlatPercentageOptions::flat;
    line.freight_unit_charge = l.freight;
    line.delivery_unit_charge = l.delivery;
    line.cess = l.cess;
    line.cess_type = l.cessPercent ? data::FlatPercentageOptions::percentage : data::FlatPercentageOptions::flat;
    line.add_cess = l.addCess;
    line.itc_eligibility = l.claimItc ? data::ItcClaimedOptions::inputGoods : data::ItcClaimedOptions::notSelected;
    line.expense_item_type = l.expenseItemType;
    line.expense_type_uuid = l.expenseTypeUuid;
    // Reads the inputs set above, so it comes after them, and before priceAsPosted(), which is
    // handed the priced lines.
    line.calculatePrice();
    qty += l.qty;
    record->txnCommonLineItems.push_back(std::move(line));
  }

  auto& h = record->txnCommonJournal;
  h.txn_uuid = spec.txnUuid;
  h.audit_uuid = spec.auditUuid;
  h.txn_number = spec.number;
  h.base_txn_number = spec.baseNumber;
  h.txn_date = spec.date;
  h.due_date = spec.dueDate;
  h.module_type = module;
  h.party_uuid = spec.partyUuid;
  h.party_name = spec.partyName;
  h.place_of_supply = spec.placeOfSupply;
  h.is_cash = spec.cash;
  h.other_charge = spec.otherCharge;
  h.txn_discount_value = spec.discount;
  h.txn_discount_type = spec.discountPercent ? data::FlatPercentageOptions::percentage : data::FlatPercentageOptions::flat;
  // Priced as the editor prices it, within the state or to another as the engine will decide (a
  // place of supply that names no state is left to the save to refuse).
  bool igst = false;
  try {
    igst = ledger::isIgst(spec.placeOfSupply) != 0;
  } catch (const data::DataException&) {
  }
  // The other charge and the document discount are not arguments here, so they have to be in the
  // header before this call.
  h.priceAsPosted(spec.type, spec.roundOff, spec.reverseCharge, igst, spec.roundOffType, record->txnCommonLineItems, qty);
  for (const auto& p : spec.paid) {
    data::TransactionReceiptModel r;
    // The order is account, name, ledger, while PaidAtOnce holds the ledger before the name. All
    // three are strings, so a swap would still compile.
    r.account = {p.accountUuid, p.name, p.ledgerUuid};
    r.amount = p.amount;
    record->receipts.push_back(r);
  }
  h.calculateBalanceDue(std::nullopt, record->receipts);
  const double due = h.balance_due.value_or(0.0);
  // With nothing paid the status is TRAP whatever the total. Of 1,000, a payment of 400 gives
  // TRPP, and 400 with 600 gives TRPD. The comparison with 0.0 is exact, so a stray fraction in
  // the payments would leave the document at TRPP.
  h.txn_status = spec.paid.empty() ? "TRAP" : (due == 0.0 ? "TRPD" : "TRPP");
  return record;
}

void keepSound(DocumentSpec& spec) {
  // Builds the whole document to learn its total, so the limits below rest on the same arithmetic
  // as the record that gets saved.
  const auto amountOf = [](const DocumentSpec& d) {
    return data::roundToDecimalPlaces(buildDocument(d)->txnCommonJournal.txn_amount.value_or(0.0));
  };
  if (spec.discount > 0 && !spec.discountPercent) {
    // Halves the undiscounted total and rounds down to two decimals: 333.33 * 50 is 16666.5,
    // floored to 16666, which caps the discount at 166.66. A total below zero gives a discount of
    // 0. Percentage discounts are left as they are.
    DocumentSpec bare = spec;
    bare.discount = 0;
    spec.discount = std::max(0.0, std::min(spec.discount, std::floor(amountOf(bare) * 50) / 100));
  }
  // Each pass rebuilds the document, then lifts the first line to at least one unit and adds 10 to
  // its price, so 0.3 units at 0.50 become 1 at 10.50. After 100 raises, or with no line to raise,
  // it throws instead of looping on.
  for (int tries = 0; amountOf(spec) <= 0; ++tries) {
    if (tries == 100 || spec.lines.empty()) throw std::logic_error("the document cannot be made worth something");
    auto& line = spec.lines.front();
    line.qty = std::max(1.0, line.qty);
    line.unitPrice = std::round((line.unitPrice + 10) * 100) / 100;
  }
}

std::pair<std::string, std::int64_t> nextNumber(TxnType type) {
  const auto n = ledger::SeriesSettingService().generateTxnNumber(data::dbKey(type));
  // The service's base number is raised by one to give the base the new document stores: 7 becomes
  // 8.
  return {n.number, n.base_number + 1};
}

std::int64_t stateId(const std::string& name) {
  const Json id = db::RE_ZARIRAROdb().queryScalar("SELECT id FROM m_states WHERE name = ?", {name});
  // An unknown name yields no integer, and throwing here keeps a wrong place of supply out of the
  // specs.
  if (!id.is_number_integer()) throw std::runtime_error("no state " + name);
  return id.get<std::int64_t>();
}

double DocumentGenerator::uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
// Gives 0 to n - 1, so n must be at least 1; the distribution is undefined for an empty range.
int DocumentGenerator::pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
bool DocumentGenerator::chance(double p) { return uniform(0, 1) < p; }
// Rounds after drawing, so 12.3456 becomes 12.35 and either bound can come out.
double DocumentGenerator::money(double lo, double hi) { return std::round(uniform(lo, hi) * 100) / 100; }

void DocumentGenerator::prepare(int parties, int products, int services) {
  for (int i = 0; i < parties; ++i) {
    // The first customer's name carries an ampersand and an apostrophe, so such text passes
    // through the services too. Customers and vendors are stored in turn, one of each per pass.
    customers_.push_back(storeParty("Customer " + std::to_string(i + 1) + (i == 0 ? " & Sons' Store" : ""), true));
    vendors_.push_back(storeParty("Vendor " + std::to_string(i + 1), false));
  }
  // The LL matters: 400 days of 86,400,000 ms make 34,560,000,000, which overflows a 32-bit int.
  const std::int64_t opening = platform::nowMillis() - 400LL * 86'400'000;
  for (int i = 0; i < products; ++i)
    products_.push_back(storeItem("Product " + std::to_string(i + 1), true, money(1, 2000), opening));
  for (int i = 0; i < services; ++i) services_.push_back(storeItem("Service " + std::to_string(i + 1), false, 0, 0));
  const auto business = data::selectedBusiness();
  const auto address = db::Address_detail().select().uuid().equals(business.address_uuid.value_or("")).toSingleOrDefault();
  homeState_ = stateId(address.state.value_or("Maharashtra"));
  // Must differ from the home state, hence Gujarat when the business itself is in Karnataka. An
  // address without a state counts as Maharashtra.
  otherState_ = stateId(address.state == "Karnataka" ? "Gujarat" : "Karnataka");
  // Looked up once and kept, since the payments next() adds all go through this account and its
  // ledger.
  auto cash = db::Cash_bank_account().select().business_uuid().equals(*business.business_uuid).toSingle();
  if (!cash) throw std::runtime_error("the business has no cash account");
  cashAccount_ = *cash->uuid;
  cashLedger_ = *cash->ledger_uuid;
}

DocumentSpec DocumentGenerator::next(TxnType type, std::int64_t date) {
  static const double rates[] = {0, 0.1, 0.25, 3, 5, 12, 18, 28};
  const bool sale = data::isSaleType(type);
  const std::string module(data::dbKey(type));
  const auto roles = ledger::AccountRoles::load(module);
  // The ledger comes from the kind's account roles, and every line of the document shares it.
  const std::string lineAccount = roles.account(sale ? "salesAc" : type == TxnType::expense ? "expenseAc" : "purchaseAc");

  DocumentSpec d;
  d.type = type;
  std::tie(d.number, d.baseNumber) = nextNumber(type);
  d.date = date ? date : platform::nowMillis();
  const auto& parties = sale ? customers_ : vendors_;
  d.partyUuid = parties[pick(static_cast<int>(parties.size()))];
  // One document in ten names no state; the rest split evenly, about 45% at home and 45% outside.
  d.placeOfSupply = chance(0.1) ? std::nullopt : std::optional<std::int64_t>(chance(0.5) ? homeState_ : otherState_);
  d.reverseCharge = chance(0.2);
  d.otherCharge = chance(0.3) ? money(1, 500) : 0;
  if (chance(0.3)) {
    d.discountPercent = chance(0.5);
    // A flat amount drawn here may exceed what the lines come to; keepSound() cuts it down once
    // they exist.
    d.discount = d.discountPercent ? money(0.5, 15) : money(1, 100);
  }
  d.roundOff = chance(0.5);
  d.roundOffType = std::vector<std::string>{"NORMAL", "UPWARD", "DOWNWARD"}[pick(3)];
  d.cash = chance(0.3);
  d.withItems = chance(0.7);

  const int lines = 1 + pick(4);
  for (int i = 0; i < lines; ++i) {
    LineSpec l;
    l.accountUuid = lineAccount;
    if (type == TxnType::expense) {
      // An account line carries no inventory uuid. The service branch picks from services_, so
      // expenses need at least one stored service.
      if (chance(0.5)) {
        l.expenseItemType = "Account";
        l.itemName = "Office expenses";
      } else {
        l.expenseItemType = "Service";
        l.inventoryUuid = services_[pick(static_cast<int>(services_.size()))];
        l.itemName = "Service";
      }
    } else {
      // chance() stands first so that its draw is taken even when there are no services and a
      // product is the only choice.
      const bool product = chance(0.8) || services_.empty();
      l.inventoryUuid = product ? products_[pick(static_cast<int>(products_.size()))]
                                : services_[pick(static_cast<int>(services_.size()))];
      l.itemName = product ? "Product" : "Service";
    }
    l.qty = chance(0.2) ? money(0.01, 5) : static_cast<double>(1 + pick(20));
    l.freeQty = chance(0.1) ? 1 : 0;
    l.unitPrice = money(0.5, 5000);
    l.gstRate = rates[pick(8)];
    l.taxIncluded = chance(0.3);
    if (chance(0.4)) {
      l.discountPercent = chance(0.5);
      // A flat discount stops at the unit price: a draw of 41.00 on a price of 3.20 becomes 3.20.
      l.discount = l.discountPercent ? money(0.5, 20) : std::min(l.unitPrice, money(0.01, 50));
    }
    if (chance(0.2)) l.freight = money(0.1, 20);
    if (chance(0.2)) l.delivery = money(0.1, 20);
    if (chance(0.25)) {
      l.cessPercent = chance(0.5);
      l.cess = l.cessPercent ? money(0.5, 12) : money(0.1, 50);
    }
    if (chance(0.15)) l.addCess = money(0.1, 30);
    // On sales the test stops at !sale and takes no draw.
    l.claimItc = !sale && chance(0.6);
    d.lines.push_back(l);
  }
  // Has to precede the payments, because it may change the discount, quantity or price and with
  // them the total.
  keepSound(d);

  // Amounts paid at once, on the kinds whose editors take them.
  const bool takesPayments = type == TxnType::saleInvoice || type == TxnType::saleCreditNote ||
                             type == TxnType::saleDebitNote || type == TxnType::purchaseInvoice ||
                             type == TxnType::purchaseCreditNote || type == TxnType::purchaseDebitNote ||
                             type == TxnType::expense;
  if (takesPayments && chance(0.4)) {
    const double amount = buildDocument(d)->txnCommonJournal.txn_amount.value_or(0.0);
    const int count = 1 + pick(2);
    // When full, the last part takes all that is left. For 1,000 in two parts, a first draw of 0.3
    // gives 300 and the last part 700, leaving nothing due; otherwise the second part is again a
    // share of the 700.
    const bool full = chance(0.5);
    double left = amount;
    for (int i = 0; i < count && left > 0.01; ++i) {
      // Each part at the business's decimal places, as a person types it.
      double part = (full && i == count - 1) ? left : data::storedAmount(left * uniform(0.1, 0.9));
      // A share of a tiny remainder can round to zero, and a payment of nothing is not added.
      if (part <= 0) break;
      d.paid.push_back({cashAccount_, cashLedger_, "Cash in Hand", part});
      left = data::storedAmount(left - part);  // at the business's decimal places, as the amount
    }
  }
  return d;
}

}  // namespace kv::test
