// One stock rule on every screen, over a small ledger kept by hand: opening stock, two purchases
// at two prices (one with free units), a return to the supplier, a sale beyond the stock (with a
// free unit), a sale return, a sale return before anything came in, and a purchase dated after
// today. Each screen's quantity and value equal the hand figures, and both equal what a plain SQL
// computation over the stored movements gives: per item, what came in less what went out, at the
// average cost of the stock-in (a return to the supplier taken back at the average cost it left at,
// not at its own price).
#include <gtest/gtest.h>

#include <QLabel>

#include <cmath>
#include <map>
#include <string>

#include "app/home/home_fixture.h"
#include "data/codes.h"
#include "data/inventory_records.h"
#include "data/inventory_service.h"
#include "data/statements.h"
#include "db/database.h"
#include "home/dashboard_bloc.h"
#include "home/dashboard_cards.h"
#include "widgets/card_grid_view.h"
#include "inventory/item_details.h"
#include "inventory/item_tables.h"
#include "ledger/postings.h"
#include "ledger/report_service.h"
#include "ledger/transaction_service.h"
#include "reports/report_controller.h"
#include "reports/statement_screens.h"
#include "support/document_generator.h"

namespace kv::app::home::test::stock_ledger {
namespace {

using data::TxnType;

constexpr double kTolerance = 1e-6;

struct Figures {
  double quantity = 0;
  double value = 0;
};

// Per item name as on `now`, in plain SQL (plainItemStocks): its quantity and its value at the
// average cost of what came in.
std::map<std::string, Figures> plainStock(const std::string& business, std::int64_t booksStart, std::int64_t now) {
  std::map<std::string, Figures> out;
  for (const auto& [uuid, stock] : plainItemStocks(business, booksStart, now))
    out[stock.name] = {stock.quantity, stock.averageCost ? stock.quantity * *stock.averageCost : 0};
  return out;
}

// The amount of the first statement row of this name (its type, group or ledger), as drawn.
std::optional<double> drawnRow(QWidget* view, const QString& name) {
  for (QWidget* w : view->findChildren<QWidget*>()) {
    const auto labels = w->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    if (labels.size() >= 2 && labels.front()->text() == name)
      return labels.back()->text().remove(QLatin1Char(',')).toDouble();
  }
  return std::nullopt;
}

class StockLedger : public HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    generator_.prepare(2, 0, 0);  // parties only: the items are the ledger's own
    home_ = kv::test::stateId("Maharashtra");
  }

  std::string addItem(const std::string& name, double purchasePrice, double opening = 0, double openingPrice = 0) {
    data::InventoryDetail d;
    d.name = name;
    d.code = name.substr(0, 3) + "-1";
    d.is_product = true;
    d.purchase_details.unit_price = purchasePrice;
    if (opening > 0) {
      d.stock_details.opening_balance = opening;
      d.stock_details.unit_price = openingPrice;
      d.stock_details.opening_date = localMillis(2024, 4, 1);
    }
    const auto r = data::InventoryService::addInventory(d);
    EXPECT_TRUE(r.isSuccess) << r.message;
    return asText(db::RE_ZARIRAROdb().queryScalar("SELECT uuid FROM inventory WHERE name = ? AND is_deleted = 0", {name}))
        .value_or("");
  }

  // Saves a document of one line of the item, as an editor would.
  void save(TxnType type, const std::string& item, const std::string& name, double qty, double price,
            std::int64_t date, double freeQty = 0) {
    kv::test::DocumentSpec d;
    d.type = type;
    std::tie(d.number, d.baseNumber) = kv::test::nextNumber(type);
    d.date = date;
    d.partyUuid = data::isSaleType(type) ? generator_.customers().front() : generator_.vendors().front();
    d.placeOfSupply = home_;
    kv::test::LineSpec l;
    l.inventoryUuid = item;
    l.itemName = name;
    l.accountUuid = ledger::AccountRoles::load(data::dbKey(type)).account(data::isSaleType(type) ? "salesAc" : "purchaseAc");
    l.qty = qty;
    l.freeQty = freeQty;
    l.unitPrice = price;
    d.lines.push_back(l);
    const auto r = ledger::TransactionService().addTransaction(*kv::test::buildDocument(d));
    ASSERT_TRUE(r.isSuccess) << r.message;
  }

  kv::test::DocumentGenerator generator_{66};
  std::int64_t home_ = 0;
};

TEST_F(StockLedger, EveryScreenShowsTheHandFiguresOfOneRule) {
  const std::int64_t now = localMillis(2024, 6, 15, 12);
  clock_->set(now * 1000);
  // Widget: 5 in hand at 100 on 1 April.
  const std::string widget = addItem("Widget", 100, 5, 100);
  save(TxnType::purchaseInvoice, widget, "Widget", 10, 100, localMillis(2024, 4, 10, 11), 2);  // +12 worth 1,000
  save(TxnType::purchaseInvoice, widget, "Widget", 5, 130, localMillis(2024, 4, 20, 11));      // +5 worth 650
  // 2 sent back at 130, above the 2,150 / 22 = 97.7272... they are worth on average: they leave at
  // 195.45; the 64.55 more the supplier pays back is no stock.
  save(TxnType::purchaseDebitNote, widget, "Widget", 2, 130, localMillis(2024, 4, 25, 11));
  // 20 in stock (1,954.55, still 97.7272... each); 25 sold and 1 given: 6 below zero.
  save(TxnType::saleInvoice, widget, "Widget", 25, 200, localMillis(2024, 5, 1, 11), 1);
  save(TxnType::saleCreditNote, widget, "Widget", 3, 200, localMillis(2024, 5, 10, 11));  // 3 back at 97.7272...
  save(TxnType::purchaseInvoice, widget, "Widget", 4, 150, localMillis(2024, 7, 1, 11));  // after today
  // Gadget: 2 returned by a customer before any came in (back at its purchase price, 120), then 3
  // bought at 100.
  const std::string gadget = addItem("Gadget", 120);
  save(TxnType::saleCreditNote, gadget, "Gadget", 2, 150, localMillis(2024, 4, 5, 11));
  save(TxnType::purchaseInvoice, gadget, "Gadget", 3, 100, localMillis(2024, 4, 15, 11));

  // Bolt: 10 bought at 80 and 4 sent back at 80 the same day: they leave at what they came in at.
  const std::string bolt = addItem("Bolt", 80);
  save(TxnType::purchaseInvoice, bolt, "Bolt", 10, 80, localMillis(2024, 5, 2, 11));
  save(TxnType::purchaseDebitNote, bolt, "Bolt", 4, 80, localMillis(2024, 5, 2, 11));

  // By hand. Widget: in 5 + 12 + 5 - 2 + 3 = 23 at 2,150 / 22 each, out 26: -3 worth -293.18.
  // Gadget: 5 worth 240 + 300 = 540. Bolt: 6 worth 480.
  const double widgetCost = 2150.0 / 22;
  const std::map<std::string, Figures> hand = {
      {"Widget", {-3, -3 * widgetCost}}, {"Gadget", {5, 540}}, {"Bolt", {6, 480}}};
  const auto returned = db::RE_ZARIRAROdb().queryRows(
      "SELECT txn_uuid, total_value FROM txn_stock_movements WHERE module_type = 'PDN' AND inventory_uuid = ?", {widget});
  ASSERT_EQ(returned.size(), 1u);
  EXPECT_NEAR(asReal(returned[0]["total_value"]).value_or(0), 2 * widgetCost, kTolerance);
  // The return's postings stay at its price: the supplier owes 260 back, the purchases are 260 less.
  const auto posted = db::RE_ZARIRAROdb().queryRows(
      "SELECT TOTAL(debit_amount) AS debit, TOTAL(credit_amount) AS credit FROM txn_account_postings WHERE txn_uuid = ?",
      {asText(returned[0]["txn_uuid"]).value_or("")});
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_NEAR(asReal(posted[0]["debit"]).value_or(0), 260, kTolerance);
  EXPECT_NEAR(asReal(posted[0]["credit"]).value_or(0), 260, kTolerance);
  const auto plain = plainStock(db_.businessUuid, localMillis(2024, 4, 1), now);
  ASSERT_EQ(plain.size(), hand.size());
  double total = 0;
  for (const auto& [name, f] : hand) {
    ASSERT_EQ(plain.count(name), 1u) << name;
    EXPECT_NEAR(plain.at(name).quantity, f.quantity, kTolerance) << name;
    EXPECT_NEAR(plain.at(name).value, f.value, kTolerance) << name;
    total += f.value;
  }

  // The item list: its quantity and value columns, as the table draws them.
  const auto listed = data::InventoryService::getInventoryItems();
  ASSERT_TRUE(listed.isSuccess);
  std::map<std::string, QString> listedValues;
  for (const auto& item : *listed.dataClass) {
    SCOPED_TRACE(item.name);
    const Figures& f = hand.at(item.name);
    ASSERT_TRUE(item.stockQty.has_value());
    EXPECT_NEAR(*item.stockQty, f.quantity, kTolerance);
    ASSERT_TRUE(item.stockValue.has_value());
    EXPECT_NEAR(*item.stockValue, f.value, kTolerance);
    listedValues[item.name] = inventory::cellText(inventory::ProductListingRowType::StockValue, item, {});
    EXPECT_NEAR(listedValues[item.name].remove(QLatin1Char(',')).toDouble(), f.value, 0.005);
  }
  // The rows in sight, read by their uuids, the same.
  const auto inSight = data::itemStocksAsOn({widget, gadget, bolt}, now);
  EXPECT_NEAR(inSight.at(widget).value.value_or(0), hand.at("Widget").value, kTolerance);
  EXPECT_NEAR(inSight.at(gadget).value.value_or(0), hand.at("Gadget").value, kTolerance);
  EXPECT_NEAR(inSight.at(bolt).value.value_or(0), hand.at("Bolt").value, kTolerance);

  // Item details: the figures drawn, and its listed movements add up to the stock it shows.
  for (const auto& [uuid, name] : {std::pair{widget, std::string("Widget")}, std::pair{gadget, std::string("Gadget")},
                                   std::pair{bolt, std::string("Bolt")}}) {
    SCOPED_TRACE(name);
    inventory::InventoryViewController controller(uuid);
    inventory::ProductDetails page(&controller);
    settle();
    auto* stock = page.findChild<QLabel*>("stock");
    auto* value = page.findChild<QLabel*>("stockValue");
    ASSERT_TRUE(stock && value);
    EXPECT_NEAR(stock->text().toDouble(), hand.at(name).quantity, kTolerance);
    EXPECT_NEAR(value->text().remove(QLatin1Char(',')).toDouble(), hand.at(name).value, 0.005);
    EXPECT_EQ(value->text().remove(QLatin1Char(',')).toDouble(), listedValues[name].toDouble());
    // What is listed is counted: the movements listed add up to the stock shown, but for the
    // purchase dated after today, which is marked and left out of both.
    auto* list = page.findChild<CardGridView*>("stockTransactionList");
    ASSERT_TRUE(list);
    const auto moves = data::InventoryService::stockMovements(uuid, 0, 100);
    ASSERT_EQ(list->model()->rowCount(), static_cast<int>(moves.size()));
    double listed = 0;
    int marked = 0;
    for (int r = 0; r < list->model()->rowCount(); ++r) {
      const auto& m = moves[static_cast<std::size_t>(r)];
      const QString title = list->model()->index(r, 0).data().toString();
      const bool later = m.date && *m.date > now;
      EXPECT_EQ(title.endsWith(QStringLiteral("(post-dated)")), later) << title.toStdString();
      if (later) {
        ++marked;
        continue;
      }
      listed += (m.isStockIn ? 1 : -1) * m.qty.value_or(0);
    }
    EXPECT_EQ(marked, name == "Widget" ? 1 : 0);
    EXPECT_NEAR(listed, stock->text().toDouble(), kTolerance);
  }


  // The statements: the balance sheet's closing stock, the profit and loss account's closing stock,
  // each as the service gives it and as the screen draws it.
  ledger::ReportService reports;
  const auto sheet = *reports.getBalanceSheetWithGroups(now).dataClass;
  const auto profit = *reports.getProfitLossReport(localMillis(2024, 4, 1), now).dataClass;
  const auto special = [](const std::vector<ledger::BalanceSheetModel>& tree, const std::string& name) {
    std::optional<double> found;
    for (const auto& section : tree)
      for (const auto& type : section.accountTypes)
        for (const auto& group : type.groups)
          if (group.name == name) found = found.value_or(0) + group.total;
    return found;
  };
  // Widget's value below zero never cancels Gadget's silently: a line of its own says it, and the
  // P&L's line adds it as it reads.
  const double inStock = hand.at("Gadget").value + hand.at("Bolt").value, belowZero = hand.at("Widget").value;
  EXPECT_NEAR(inStock + belowZero, total, kTolerance);
  // The dashboard's stock valuation: the items in stock on the card, Widget's value below zero on
  // the card's own line under it, as drawn.
  DashBoardBloc bloc;
  const auto state = refreshed(bloc);
  EXPECT_NEAR(state->homePageModel->stockValue, inStock, kTolerance);
  EXPECT_NEAR(state->homePageModel->stockBelowZero, belowZero, kTolerance);
  CustomCard card(QString(), QStringLiteral("Stock Valuation"), QString());
  card.setValue(cardValue(Card::stockValuation, *state->homePageModel));
  card.setNote(cardNote(Card::stockValuation, *state->homePageModel));
  EXPECT_EQ(card.value(), cardValueText(inStock));
  EXPECT_EQ(card.note(), QStringLiteral("Stock below zero ") + cardValueText(belowZero));
  EXPECT_TRUE(card.note().contains(QStringLiteral("-")));
  // The statements hold amounts in paise.
  const auto paise = [](double v) { return std::round(v * 100) / 100; };
  EXPECT_NEAR(special(sheet, "Closing Stock").value_or(NAN), paise(inStock), kTolerance);
  EXPECT_NEAR(special(sheet, "Stock below zero").value_or(NAN), paise(belowZero), kTolerance);
  EXPECT_NEAR(special(profit, "Less Closing Stock").value_or(NAN), -paise(inStock), kTolerance);
  EXPECT_NEAR(special(profit, "Add Stock below zero").value_or(NAN), -paise(belowZero), kTolerance);
  for (const auto& [type, tree, name, expected] :
       {std::tuple{reports::ReportType::balance_sheet, sheet, QStringLiteral("Closing Stock"), inStock},
        std::tuple{reports::ReportType::balance_sheet, sheet, QStringLiteral("Stock below zero"), belowZero},
        std::tuple{reports::ReportType::profit_loss, profit, QStringLiteral("Less Closing Stock"), -inStock},
        std::tuple{reports::ReportType::profit_loss, profit, QStringLiteral("Add Stock below zero"), -belowZero}}) {
    reports::CommonReportController controller;
    controller.master = tree;
    controller.isLoaded.set(true);
    reports::CommonReportWidget view(&controller, type);
    EXPECT_NEAR(drawnRow(&view, name).value_or(NAN), expected, 0.005) << name.toStdString();
  }
}

}  // namespace
}  // namespace kv::app::home::test::stock_ledger
