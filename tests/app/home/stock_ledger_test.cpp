// One stock rule on every screen, over a small ledger kept by hand: in the first year, goods
// bought at two prices and some of the dearer ones sent back on a note that names their invoice
// (they leave at what they came in at: closing stock 1,542 and profit 352, not the average's
// 1,590 and 400); then opening stock, two purchases at two prices (one with free units), a return
// to the supplier that names no invoice (at the average), one that names its invoice at another
// price than their cost (at their cost), a sale beyond the stock (with a free unit), a sale return,
// a sale return before anything came in, and a purchase dated after today. Each screen's quantity
// and value equal the hand figures, and both equal what a plain SQL computation over the stored
// movements gives: per item, what came in less what went out, at the average cost of the stock-in
// (a return to the supplier taken back at the cost it left at, not at its own price).
#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>

#include <cmath>
#include <map>
#include <string>

#include "app/home/home_fixture.h"
#include "app/reports/workbook_reader.h"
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
#include "reports/statement_workbooks.h"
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

// The total of a statement's groups of this name, if it has one.
std::optional<double> special(const std::vector<ledger::BalanceSheetModel>& tree, const std::string& name) {
  std::optional<double> found;
  for (const auto& section : tree)
    for (const auto& type : section.accountTypes)
      for (const auto& group : type.groups)
        if (group.name == name) found = found.value_or(0) + group.total;
  return found;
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

  // The invoice a note names: its number and date.
  struct Named {
    std::string number;
    std::int64_t date = 0;
  };

  // Saves a document of one line of the item, as an editor would.
  void save(TxnType type, const std::string& item, const std::string& name, double qty, double price,
            std::int64_t date, double freeQty = 0, std::optional<Named> names = std::nullopt) {
    kv::test::DocumentSpec d;
    d.type = type;
    std::tie(d.number, d.baseNumber) = kv::test::nextNumber(type);
    d.date = date;
    d.partyUuid = data::isSaleType(type) ? generator_.customers().front() : generator_.vendors().front();
    d.placeOfSupply = home_;
    if (names) {
      d.originalNumber = names->number;
      d.originalDate = names->date;
    }
    lastNumber_ = d.number;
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

  // Every screen's quantity and value as on `now` (the statements from `from`) equal the hand
  // figures and a plain SQL computation over the stored movements; `postDated` names the item with
  // a purchase dated after `now`.
  void expectEveryScreen(const std::map<std::string, Figures>& hand, const std::map<std::string, std::string>& uuids,
                         std::int64_t from, std::int64_t now, const std::string& postDated) {
  const auto plain = plainStock(db_.businessUuid, localMillis(2023, 4, 1), now);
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
  std::vector<std::string> all;
  for (const auto& [name, uuid] : uuids) all.push_back(uuid);
  const auto inSight = data::itemStocksAsOn(all, now);
  for (const auto& [name, uuid] : uuids) EXPECT_NEAR(inSight.at(uuid).value.value_or(0), hand.at(name).value, kTolerance) << name;

  // Item details: the figures drawn, and its listed movements add up to the stock it shows.
  for (const auto& [name, uuid] : uuids) {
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
    EXPECT_EQ(marked, name == postDated ? 1 : 0);
    EXPECT_NEAR(listed, stock->text().toDouble(), kTolerance);
  }


  // The statements: the balance sheet's closing stock, the profit and loss account's closing stock,
  // each as the service gives it and as the screen draws it.
  ledger::ReportService reports;
  const auto sheet = *reports.getBalanceSheetWithGroups(now).dataClass;
  const auto profit = *reports.getProfitLossReport(from, now).dataClass;
  // Widget's value below zero never cancels Gadget's silently: a line of its own says it, and the
  // P&L's line adds it as it reads.
  double inStock = 0, belowZero = 0;
  for (const auto& [name, f] : hand) (f.value < 0 ? belowZero : inStock) += f.value;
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
  if (belowZero != 0) {
    EXPECT_EQ(card.note(), QStringLiteral("Stock below zero ") + cardValueText(belowZero));
    EXPECT_TRUE(card.note().contains(QStringLiteral("-")));
  }
  // The statements hold amounts in paise.
  const auto paise = [](double v) { return std::round(v * 100) / 100; };
  EXPECT_NEAR(special(sheet, "Closing Stock").value_or(NAN), paise(inStock), kTolerance);
  EXPECT_NEAR(special(sheet, "Stock below zero").value_or(0), paise(belowZero), kTolerance);
  EXPECT_NEAR(special(profit, "Less Closing Stock").value_or(NAN), -paise(inStock), kTolerance);
  EXPECT_NEAR(special(profit, "Add Stock below zero").value_or(0), -paise(belowZero), kTolerance);
  for (const auto& [type, tree, name, expected] :
       {std::tuple{reports::ReportType::balance_sheet, sheet, QStringLiteral("Closing Stock"), inStock},
        std::tuple{reports::ReportType::balance_sheet, sheet, QStringLiteral("Stock below zero"), belowZero},
        std::tuple{reports::ReportType::profit_loss, profit, QStringLiteral("Less Closing Stock"), -inStock},
        std::tuple{reports::ReportType::profit_loss, profit, QStringLiteral("Add Stock below zero"), -belowZero}}) {
    reports::CommonReportController controller;
    controller.master = tree;
    controller.isLoaded.set(true);
    reports::CommonReportWidget view(&controller, type);
    EXPECT_NEAR(drawnRow(&view, name).value_or(expected == 0 ? 0 : NAN), expected, 0.005) << name.toStdString();
  }
  // The workbooks of both statements, as written to a file and read back: the amount beside each
  // line's name.
  QTemporaryDir dir;
  const reports::StatementPage page{{"Asha Traders", "Pune", ""}, "01-Apr-2024", "30-Jun-2024", 2};
  for (const auto& [type, tree, name, expected] :
       {std::tuple{reports::ReportType::balance_sheet, sheet, std::string("Closing Stock"), inStock},
        std::tuple{reports::ReportType::balance_sheet, sheet, std::string("Stock below zero"), belowZero},
        std::tuple{reports::ReportType::profit_loss, profit, std::string("Less Closing Stock"), -inStock},
        std::tuple{reports::ReportType::profit_loss, profit, std::string("Add Stock below zero"), -belowZero}}) {
    SCOPED_TRACE(name);
    const std::string path = dir.filePath(QStringLiteral("statement.xlsx")).toStdString();
    ASSERT_EQ(reports::saveWorkbook(type == reports::ReportType::balance_sheet
                                        ? reports::balanceSheetSheet(tree, true, page)
                                        : reports::profitLossSheet(tree, true, page),
                                    path),
              "");
    const auto book = reports::test::readWorkbook(path);
    ASSERT_TRUE(book.ok);
    std::optional<double> written;
    for (const auto& [cell, read] : book.cells) {
      if (read.text != name) continue;
      const std::string beside = std::string(1, static_cast<char>(cell[0] + 1)) + cell.substr(1);
      written = std::stod(book.text(beside));
    }
    EXPECT_NEAR(written.value_or(expected == 0 ? 0 : NAN), expected, 0.005);
  }
}

  kv::test::DocumentGenerator generator_{66};
  std::string lastNumber_;  // the number of the document saved last
  std::int64_t home_ = 0;
};

TEST_F(StockLedger, EveryScreenShowsTheHandFiguresOfOneRule) {
  // The books start a year before the ledger below: the first year is the issue's own case.
  data::executeMultipleWrites({data::getUpdateQueryByField({{"fy_start_date", localMillis(2023, 4, 1)}}, "business_uuid",
                                                           db_.businessUuid, "setting_financial")});
  const std::int64_t yearEnd = localMillis(2024, 3, 31, 12);
  clock_->set(yearEnd * 1000);
  // Sprocket: 15 bought worth 1,542, then 2 at 130 (17 worth 1,802, 106 each on average); those 2
  // sent back at 130 on a note that names their invoice leave at the 130 they came in at, not at
  // the 106 average: 15 left worth 1,542, not 1,590.
  const std::string sprocket = addItem("Sprocket", 100);
  save(TxnType::purchaseInvoice, sprocket, "Sprocket", 15, 102.8, localMillis(2024, 1, 10, 11));
  const std::string atCost = lastNumber_;
  save(TxnType::purchaseInvoice, sprocket, "Sprocket", 2, 130, localMillis(2024, 1, 20, 11));
  save(TxnType::purchaseDebitNote, sprocket, "Sprocket", 2, 130, localMillis(2024, 1, 25, 11), 0,
       Named{lastNumber_, localMillis(2024, 1, 20, 11)});
  // Gear: 4 bought at 100 and sold at 188: 352 earned.
  const std::string gear = addItem("Gear", 100);
  save(TxnType::purchaseInvoice, gear, "Gear", 4, 100, localMillis(2024, 2, 1, 11));
  save(TxnType::saleInvoice, gear, "Gear", 4, 188, localMillis(2024, 3, 1, 11));
  ASSERT_FALSE(atCost.empty());
  {
    SCOPED_TRACE("the first year");
    const std::map<std::string, Figures> hand = {{"Sprocket", {15, 1542}}, {"Gear", {0, 0}}};
    expectEveryScreen(hand, {{"Sprocket", sprocket}, {"Gear", gear}}, localMillis(2023, 4, 1), yearEnd, "");
    // The closing stock is 1,542 and the year's profit 352 (the average would make them 1,590 and
    // 400: 48 from nothing).
    ledger::ReportService reports;
    const auto profit = *reports.getProfitLossReport(localMillis(2023, 4, 1), yearEnd).dataClass;
    double revenue = NAN, expenses = NAN;
    for (const auto& section : profit) {
      if (section.name == "Revenue") revenue = section.total;
      if (section.name == "Expenses") expenses = section.total;
    }
    EXPECT_NEAR(revenue - expenses, 352, kTolerance);
    const auto sheet = *reports.getBalanceSheetWithGroups(yearEnd).dataClass;
    EXPECT_NEAR(special(sheet, "Closing Stock").value_or(NAN), 1542, kTolerance);
  }

  const std::int64_t now = localMillis(2024, 6, 15, 12);
  clock_->set(now * 1000);
  // Widget: 5 in hand at 100 on 1 April.
  const std::string widget = addItem("Widget", 100, 5, 100);
  save(TxnType::purchaseInvoice, widget, "Widget", 10, 100, localMillis(2024, 4, 10, 11), 2);  // +12 worth 1,000
  save(TxnType::purchaseInvoice, widget, "Widget", 5, 130, localMillis(2024, 4, 20, 11));      // +5 worth 650
  // 2 sent back at 130 on a note that names no invoice: they leave at the 2,150 / 22 = 97.7272...
  // they are worth on average, 195.45; the 64.55 more the supplier pays back is no stock.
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

  // Bolt: 10 bought at 60, then 10 at 80; the same day 4 of the 80 ones sent back at 90 on a note
  // that names their invoice: they leave at the 80 they came in at (the average is 70), and the
  // 10 more each the supplier pays back is no stock.
  const std::string bolt = addItem("Bolt", 80);
  save(TxnType::purchaseInvoice, bolt, "Bolt", 10, 60, localMillis(2024, 5, 1, 11));
  save(TxnType::purchaseInvoice, bolt, "Bolt", 10, 80, localMillis(2024, 5, 2, 11));
  save(TxnType::purchaseDebitNote, bolt, "Bolt", 4, 90, localMillis(2024, 5, 2, 11), 0,
       Named{lastNumber_, localMillis(2024, 5, 2, 11)});

  // By hand. Widget: in 5 + 12 + 5 - 2 + 3 = 23 at 2,150 / 22 each, out 26: -3 worth -293.18.
  // Gadget: 5 worth 240 + 300 = 540. Bolt: 16 worth 600 + 800 - 320 = 1,080. Sprocket and Gear
  // as the year before.
  const double widgetCost = 2150.0 / 22;
  const std::map<std::string, Figures> hand = {{"Widget", {-3, -3 * widgetCost}},
                                               {"Gadget", {5, 540}},
                                               {"Bolt", {16, 1080}},
                                               {"Sprocket", {15, 1542}},
                                               {"Gear", {0, 0}}};
  // Each return to the supplier's stock value, and its postings, which stay at its price: the
  // supplier owes it back, the purchases are that much less.
  for (const auto& [item, value, price] :
       {std::tuple{widget, 2 * widgetCost, 260.0}, std::tuple{bolt, 320.0, 360.0}, std::tuple{sprocket, 260.0, 260.0}}) {
    const auto returned = db::RE_ZARIRAROdb().queryRows(
        "SELECT txn_uuid, total_value FROM txn_stock_movements WHERE module_type = 'PDN' AND inventory_uuid = ?", {item});
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_NEAR(asReal(returned[0]["total_value"]).value_or(0), value, kTolerance) << price;
    const auto posted = db::RE_ZARIRAROdb().queryRows(
        "SELECT TOTAL(debit_amount) AS debit, TOTAL(credit_amount) AS credit FROM txn_account_postings WHERE txn_uuid = ?",
        {asText(returned[0]["txn_uuid"]).value_or("")});
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_NEAR(asReal(posted[0]["debit"]).value_or(0), price, kTolerance);
    EXPECT_NEAR(asReal(posted[0]["credit"]).value_or(0), price, kTolerance);
  }
  expectEveryScreen(hand, {{"Widget", widget}, {"Gadget", gadget}, {"Bolt", bolt}, {"Sprocket", sprocket}, {"Gear", gear}},
                    localMillis(2024, 4, 1), now, "Widget");
}

}  // namespace
}  // namespace kv::app::home::test::stock_ledger
