// What the editors show is what the document holds: the desktop items table's cells after an
// edit is finished (Tab, Enter, a click elsewhere, a redraw), the discount selector a new line
// opens with, a name typed in an item cell without choosing an item, and the receipt figures,
// all through the real window with real keys and clicks, read back from the widgets.
#include <cmath>
#include <map>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QTableWidget>
#include <QTest>
#include <QCheckBox>
#include <QChildEvent>
#include <QTableView>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWheelEvent>

#include "app/documents/documents_fixture.h"
#include "app/app_window.h"
#include "app/popup_reads.h"
#include "data/amounts.h"
#include "data/statements.h"
#include "documents/editor_screen.h"
#include "documents/listing_views.h"
#include "editor/items_table.h"
#include "print/invoice_controller.h"
#include "print/print_generator.h"
#include "settings/financial_settings.h"
#include "editor/line_views.h"
#include "editor/suggest_field.h"
#include "inventory/inventory_routes.h"
#include "inventory/item_editor_controller.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/snack_bar.h"
#include "support/wait_until.h"
#include "widgets/input_fields.h"
#include "widgets/search_drop_down.h"

namespace kv::app::documents {
namespace {

// An amount as the editors write it: rupees, digits grouped the Indian way (the last three, then
// by twos) and two decimals.
QString rupees(double amount) {
  const QString digits = QString::number(amount, 'f', 2);
  const qsizetype dot = digits.indexOf(QLatin1Char('.'));
  QString whole = digits.left(dot);
  for (qsizetype at = whole.size() - 3; at > 0; at -= 2) whole.insert(at, QLatin1Char(','));
  return QStringLiteral("₹ ") + whole + digits.mid(dot);
}

using editor::RowItemType;
using editor::RowItemTypes;

// Waits until the suggestion box under `edit` answers the text the field holds (it is asked
// 300 ms after the last key, then read by the database worker).
bool suggestionsAnswer(QLineEdit* edit) {
  auto* field = qobject_cast<editor::SuggestField*>(edit);
  if (!field) return false;
  return kv::test::waitUntil([field] {
    return field->boxOpen() && !field->loading() && !field->requestQueued() && field->searched() == field->text();
  });
}

// With KV_SCREENSHOT_DIR set, the window is also written there as PNG.
void shootWindow(QWidget* w, const char* name) {
  const QByteArray dir = qgetenv("KV_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  w->grab().save(QString::fromUtf8(dir) + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png"));
}

// The text of a PDF as pdftotext (poppler) reads it, with its layout kept.
QString pdfText(const QByteArray& pdf) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("printed.pdf"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) return {};
  file.close();
  QProcess reader;
  reader.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
  if (!reader.waitForFinished(60000) || reader.exitCode() != 0) return {};
  return QString::fromUtf8(reader.readAllStandardOutput());
}

class ShownValuesTest : public test::DocumentsTest {
 protected:
  void SetUp() override {
    test::DocumentsTest::SetUp();
    // An item sold at 87.50 and bought at 180.
    auto insert = [](const char* table, const Json& row) { data::executeMultipleWrites({data::getInsertQuery(table, row)}); };
    insert("inventory", {{"uuid", "i1"}, {"name", "Steel Bottle"}, {"code", "I0001"}, {"sales_details_uuid", "s1"},
                         {"purchase_details_uuid", "b1"}, {"business_uuid", db_.businessUuid}, {"active", 1},
                         {"is_deleted", 0}});
    insert("inventory_sales_purchase_details", {{"uuid", "s1"}, {"unit_price", 87.5}, {"tax_type", "ETAX"}});
    insert("inventory_sales_purchase_details", {{"uuid", "b1"}, {"unit_price", 180.0}, {"tax_type", "ETAX"}});
    previousObserver_ = setSnackBarObserver(
        [this](const QString& text, SnackBarTypes, int) { said.push_back(text.toStdString()); });
    registerDocumentRoutes(ArdenoApp::routeTable());
    registerListingRoutes(ArdenoApp::routeTable());
    app = kv::test::openAppWindow(DeviceScreenType::desktop, QSize(1280, 800));
  }
  void TearDown() override {
    kv::test::closeAppWindow(app);
    setSnackBarObserver(previousObserver_);
    test::DocumentsTest::TearDown();
  }

  // A new document of the module, opened as a user does: its listing, then "+".
  DocumentEditorController* newDocument(const char* moduleCode) {
    app->navigator().push(QString::fromLatin1(routes::transactionListingScreen), QString::fromLatin1(moduleCode));
    test::settle();
    auto* add = find<QPushButton>("addDocument");
    if (!add) return nullptr;
    QTest::mouseClick(add, Qt::LeftButton);
    test::settle();
    auto* screen = qobject_cast<DocumentEditorScreen*>(top());
    if (!screen || !screen->controller()->isLoaded) return nullptr;
    // Keys go to the focused field of the active window, as on a desktop.
    app->activateWindow();
    if (!QTest::qWaitForWindowActive(app.get(), 30000)) return nullptr;
    return screen->controller();
  }

  QWidget* top() { return app->navigator().currentWidget(); }
  // Clicks Save. The fixture's bottle is never bought: a sale of it asks first whether to take its
  // stock below zero (its own test asks so), and is saved anyway here.
  void clickSave() {
    QTest::mouseClick(find<QPushButton>("saveButton"), Qt::LeftButton);
    test::settle();
    auto* anyway = app->findChild<QPushButton*>(QStringLiteral("stockSaveAnyway"));
    if (anyway && anyway->isVisible()) QTest::mouseClick(anyway, Qt::LeftButton);
  }
  template <class T>
  T* find(const char* name) {
    for (T* w : top()->findChildren<T*>(QString::fromLatin1(name)))
      if (w->isVisibleTo(top())) return w;
    return nullptr;
  }
  QTableWidget* table() { return find<QTableWidget>("itemsTable"); }
  // Types a rate's figure into a line's GST Rate cell: the box narrows to the one rate that holds
  // it, shown current, and Enter takes it (the whole list stayed, and Enter took its first rate,
  // 0 %).
  void chooseRate(DocumentEditorController* e, int row, double percent) {
    ASSERT_TRUE(e->lines->gstRates);
    QString name;
    for (const auto& g : *e->lines->gstRates)
      if (g.rate == percent) name = QString::fromStdString(g.name.value_or(""));
    ASSERT_FALSE(name.isEmpty());
    QLineEdit* rate = cellEdit(row, RowItemType::GSTRate);
    QTest::mouseClick(rate, Qt::LeftButton);
    // Over what the cell shows.
    QTest::keyClick(rate, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(rate, QString::number(percent));
    ASSERT_TRUE(suggestionsAnswer(rate)) << "no suggestions for " << percent;
    QListWidget* box = nullptr;
    for (auto* b : rate->window()->findChildren<QListWidget*>(QStringLiteral("suggestionsBox")))
      if (b->isVisible()) box = b;
    ASSERT_NE(box, nullptr);
    ASSERT_GE(box->count(), 1);
    ASSERT_EQ(box->currentRow(), 0) << "the rate typed is not shown current";
    EXPECT_EQ(box->item(0)->text(), name) << "typed " << QString::number(percent).toStdString();
    for (int i = 0; i < box->count(); ++i)
      EXPECT_TRUE(box->item(i)->text().contains(QString::number(percent))) << box->item(i)->text().toStdString();
    QTest::keyClick(rate, Qt::Key_Return);
  }
  QLineEdit* cellEdit(int row, RowItemType column) {
    QWidget* w = editor::itemsTableCell(table(), row, column);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e;
    return w ? w->findChild<QLineEdit*>() : nullptr;
  }
  QComboBox* cellSelector(int row, RowItemType column) {
    QWidget* w = editor::itemsTableCell(table(), row, column);
    return w ? w->findChild<QComboBox*>() : nullptr;
  }
  QString shownLabel(const char* name) {
    auto* l = find<QLabel>(name);
    return l ? l->text() : QString();
  }

  // Clicks into the row's item cell, types, waits for the suggestions and takes the first, which
  // the box shows as current, by Enter.
  void chooseItem(int row, const QString& typed) {
    QLineEdit* item = cellEdit(row, RowItemType::Item);
    QTest::mouseClick(item, Qt::LeftButton);
    QTest::keyClicks(item, typed);
    ASSERT_TRUE(suggestionsAnswer(item)) << "no suggestions for " << typed.toStdString();
    QTest::keyClick(item, Qt::Key_Return);
    test::settle();
  }
  // Double-click into a number cell, select its text and type over it.
  void typeOver(int row, RowItemType column, const QString& text) {
    QLineEdit* e = cellEdit(row, column);
    QTest::mouseDClick(e, Qt::LeftButton);
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(e, text);
  }
  void clickAddNew() {
    QTest::mouseClick(find<QPushButton>("addNewLine"), Qt::LeftButton);
    test::settle();
  }

  std::unique_ptr<ArdenoApp> app;
  std::vector<std::string> said;

 private:
  SnackBarObserver previousObserver_;
};

TEST_F(ShownValuesTest, ANumberCellShowsWhatItsLineHoldsOnceTheEditEnds) {
  enum class End { tab, enter, clickElsewhere, addNew };
  struct Case {
    const char* name;
    RowItemType column;
    const char* typed;
    End end;
    const char* shown;
  } cases[] = {
      {"quantity, Tab", RowItemType::Qty, "20", End::tab, "20.00"},
      {"price, Enter", RowItemType::PriceUnit, "190", End::enter, "190.00"},
      {"discount, a click on another cell", RowItemType::Discount, "5", End::clickElsewhere, "5.00"},
      {"quantity, straight to + Add New", RowItemType::Qty, "7.5", End::addNew, "7.50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentEditorController* e = newDocument("INV");
    ASSERT_NE(e, nullptr);
    chooseItem(0, QStringLiteral("Steel"));
    ASSERT_EQ(e->lines->lineItems->at(0).item_name, "Steel Bottle");
    typeOver(0, c.column, QString::fromLatin1(c.typed));
    QLineEdit* edited = cellEdit(0, c.column);
    switch (c.end) {
      case End::tab: QTest::keyClick(edited, Qt::Key_Tab); break;
      case End::enter: QTest::keyClick(edited, Qt::Key_Return); break;
      case End::clickElsewhere: QTest::mouseClick(cellEdit(0, RowItemType::Description), Qt::LeftButton); break;
      case End::addNew: break;
    }
    test::settle();
    if (c.end != End::addNew) { EXPECT_EQ(cellEdit(0, c.column)->text(), c.shown); }
    // Another line: the table is drawn again, and line 1 still shows what it holds.
    clickAddNew();
    ASSERT_EQ(table()->rowCount(), 3);
    EXPECT_EQ(cellEdit(0, c.column)->text(), c.shown);
    const auto& line = e->lines->lineItems->at(0);
    const double held = c.column == RowItemType::Qty         ? line.qty.value_or(0)
                        : c.column == RowItemType::PriceUnit ? line.unit_price.value_or(0)
                                                             : line.discount_value.value_or(0);
    EXPECT_EQ(QString::number(held, 'f', 2), c.shown);
    // The figures are those of the shown line: quantity × price less the discount.
    const double qty = line.qty.value_or(0), price = line.unit_price.value_or(0);
    EXPECT_EQ(shownLabel("grandTotal"),
              rupees(qty * price - qty * line.discount_value.value_or(0)));
    EXPECT_EQ(cellEdit(0, RowItemType::Qty)->text(), QString::number(qty, 'f', 2));
    EXPECT_EQ(cellEdit(0, RowItemType::PriceUnit)->text(), QString::number(price, 'f', 2));
    app->navigator().pop();
    app->navigator().pop();
    test::settle();
  }
}

// A price typed into the line table is kept as typed or refused visibly, never changed into
// another number: at two places a third decimal is refused with a message (not cut), at three
// places it is kept and every figure of the line shows three places, at no places a point is
// refused and the digit after it with it (500.4 never becomes 5004). Read back from the cells,
// the figures, the stored document and the invoice's row in the listing it returns to.
TEST_F(ShownValuesTest, ATypedPriceIsKeptOrRefusedVisiblyAtEveryNumberOfPlaces) {
  struct Case {
    int places;
    const char* typed;
    const char* shown;      // the price cell after the edit
    double stored;          // the line's price as saved
    const char* grand;      // the grand total shown
    std::vector<std::string> messages;
    const char* listed;     // the amount, and what is due, in the listing's row
  } cases[] = {
      {2, "123.457", "123.45", 123.45, "₹ 123.45", {"\"123.457\" has more than 2 decimal places"}, "123.45"},
      {3, "123.457", "123.457", 123.457, "₹ 123.457", {}, "123.457"},
      {0, "500.4", "500", 500, "₹ 500", {"\"500.\" is not a whole number"}, "500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.places) + " places, typed " + c.typed);
    data::executeMultipleWrites({data::getUpdateQueryByField(Json{{"decimal_limit", c.places}}, "business_uuid",
                                                             db_.businessUuid, "setting_financial")});
    data::setUserDetail(db_.mobile);
    app->scope().read<MetaDataBloc>().add<FetchMetaData>();
    test::settle();
    DocumentEditorController* e = newDocument("INV");
    ASSERT_NE(e, nullptr);
    chooseItem(0, QStringLiteral("Steel"));
    said.clear();
    // Typed key by key through the window, as a person types.
    QLineEdit* price = cellEdit(0, RowItemType::PriceUnit);
    QTest::mouseDClick(price, Qt::LeftButton);
    QTest::keyClick(price, Qt::Key_A, Qt::ControlModifier);
    for (const char ch : std::string(c.typed)) QTest::keyClick(price->window()->windowHandle(), ch);
    EXPECT_EQ(price->text(), c.shown);
    EXPECT_EQ(said, c.messages);
    QTest::keyClick(price->window()->windowHandle(), Qt::Key_Tab);
    test::settle();
    EXPECT_EQ(cellEdit(0, RowItemType::PriceUnit)->text(), c.shown);
    EXPECT_EQ(cellEdit(0, RowItemType::GrossAmt)->text(), c.shown);
    EXPECT_EQ(shownLabel("grandTotal"), c.grand);
    shootWindow(app.get(), ("typed_price_" + std::to_string(c.places) + "_places").c_str());
    e->header->partyNameController.set("Acme Traders");
    clickSave();
    test::settle();
    EXPECT_EQ(said.back(), "Sales Invoice saved successfully");
    const auto lines = db::Txn_common_line_item().select().toList();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().unit_price, c.stored);
    const auto header = db::Txn_common_journal().select().module_type().equals("INV").toList().back();
    EXPECT_EQ(header.txn_amount, c.stored);
    // The listing the editor returns to shows the invoice at the business's places.
    if (app->navigator().currentRoute() != QString::fromLatin1(routes::transactionListingScreen)) {
      app->navigator().pop();
      test::settle();
    }
    auto* listed = find<QTableView>("transactionTable");
    ASSERT_NE(listed, nullptr);
    const QAbstractItemModel* rows = listed->model();
    auto columnOf = [rows](const QString& title) {
      for (int col = 0; col < rows->columnCount(); ++col)
        if (rows->headerData(col, Qt::Horizontal).toString() == title) return col;
      return -1;
    };
    const int number = columnOf(QStringLiteral("Number")), amount = columnOf(QStringLiteral("Amount")),
              due = columnOf(QStringLiteral("Due Amount"));
    ASSERT_GE(number, 0);
    ASSERT_GE(amount, 0);
    ASSERT_GE(due, 0);
    int row = 0;
    while (row < rows->rowCount() &&
           rows->index(row, number).data().toString() != QString::fromStdString(header.txn_number.value_or("")))
      ++row;
    ASSERT_LT(row, rows->rowCount());
    EXPECT_EQ(rows->index(row, amount).data().toString(), c.listed);
    EXPECT_EQ(rows->index(row, due).data().toString(), c.listed);
    // Back to the first page for the next case (a saved editor may have closed itself).
    for (int i = 0; i < 3 && app->navigator().currentRoute() != QStringLiteral("base"); ++i) {
      app->navigator().pop();
      test::settle();
    }
  }
}

// The GST, round-off and grand total the editor shows are what the books get and the print
// shows: 3 × ₹0.05 at 18 % without tax has a GST of 0.027, whose halves are each posted 0.01; so
// the editor shows GST ₹ 0.02 and a total of ₹ 0.17, with no round-off unless it is ticked.
TEST_F(ShownValuesTest, TheEditorsTaxAndTotalAreWhatIsPostedAndPrinted) {
  DocumentEditorController* e = newDocument("INV");
  ASSERT_NE(e, nullptr);
  chooseItem(0, QStringLiteral("Steel"));
  // The 18 % rate, typed into the line's cell and taken by Enter.
  ASSERT_NO_FATAL_FAILURE(chooseRate(e, 0, 18.0));
  test::settle();
  ASSERT_EQ(e->lines->lineItems->at(0).gst_rate, 18.0);
  typeOver(0, RowItemType::Qty, QStringLiteral("3"));
  QTest::keyClick(cellEdit(0, RowItemType::Qty), Qt::Key_Tab);
  test::settle();
  typeOver(0, RowItemType::PriceUnit, QStringLiteral("0.05"));
  QTest::keyClick(cellEdit(0, RowItemType::PriceUnit), Qt::Key_Tab);
  test::settle();
  // The figure of a card of the figures panel, as drawn.
  auto figure = [this](const char* card) {
    auto* frame = find<QFrame>(card);
    if (!frame) return QString();
    const auto labels = frame->findChildren<QLabel*>();
    return labels.size() < 2 ? QString() : labels.back()->text();
  };
  EXPECT_EQ(figure("figGst"), QStringLiteral("₹ 0.02"));
  EXPECT_EQ(figure("figRoundOff"), QStringLiteral("₹ 0.00"));
  EXPECT_EQ(shownLabel("grandTotal"), QStringLiteral("₹ 0.17"));
  // The line's row and the totals row under the lines say the same: the taxable amount, GST and
  // gross as posted (the line's own GST is 0.027; its share of the bands is 0.02).
  auto total = [this](RowItemType column) {
    auto* cell = qobject_cast<QLabel*>(editor::itemsTableCell(table(), table()->rowCount() - 1, column));
    return cell ? cell->text() : QString();
  };
  EXPECT_EQ(cellEdit(0, RowItemType::GSTAmt)->text(), QStringLiteral("0.02"));
  EXPECT_EQ(cellEdit(0, RowItemType::GrossAmt)->text(), QStringLiteral("0.17"));
  EXPECT_EQ(total(RowItemType::Taxable), QStringLiteral("₹ 0.15"));
  EXPECT_EQ(total(RowItemType::GSTAmt), QStringLiteral("₹ 0.02"));
  EXPECT_EQ(total(RowItemType::GrossAmt), QStringLiteral("₹ 0.17"));
  // Round-off ticked and unticked again by clicks: the whole paise go, then come back.
  auto* round = find<QCheckBox>("roundOff");
  ASSERT_NE(round, nullptr);
  QTest::mouseClick(round, Qt::LeftButton, {}, QPoint(8, round->height() / 2));
  test::settle();
  EXPECT_EQ(figure("figRoundOff"), QStringLiteral("-₹ 0.17"));
  EXPECT_EQ(shownLabel("grandTotal"), QStringLiteral("₹ 0.00"));
  QTest::mouseClick(round, Qt::LeftButton, {}, QPoint(8, round->height() / 2));
  test::settle();
  EXPECT_EQ(figure("figRoundOff"), QStringLiteral("₹ 0.00"));
  EXPECT_EQ(shownLabel("grandTotal"), QStringLiteral("₹ 0.17"));
  shootWindow(app.get(), "tiny_tax");

  e->header->partyNameController.set("Acme Traders");
  clickSave();
  test::settle();
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back(), "Sales Invoice saved successfully");
  const auto header = db::Txn_common_journal().select().module_type().equals("INV").toList().back();
  EXPECT_EQ(header.txn_amount, 0.17);
  EXPECT_EQ(header.total_tax_amount, 0.02);
  EXPECT_EQ(header.round_off, 0.0);
  // The postings, by ledger name (plain SQL over the stored rows).
  std::map<std::string, double> posted;
  for (const Json& row : db::RE_ZARIRAROdb().queryRows(
           "SELECT a.name AS name, TOTAL(p.credit_amount - p.debit_amount) AS net FROM txn_account_postings AS p "
           "JOIN chart_of_accounts AS a ON a.uuid = p.account_uuid WHERE p.txn_uuid = ? GROUP BY a.name",
           {*header.txn_uuid}))
    posted[asText(row["name"]).value_or("")] = asReal(row["net"]).value_or(0);
  EXPECT_EQ(posted["Sales"], 0.15);
  EXPECT_EQ(posted["Output CGST"], 0.01);
  EXPECT_EQ(posted["Output SGST"], 0.01);
  EXPECT_EQ(posted.count("Round Off"), 0u);
  // The print's bands are the same figures and add up to the total.
  print::InvoicePrintContext context;
  context.selectedBusiness = data::selectedBusiness();
  const print::InvoiceModel m = print::buildInvoiceModel(context, *header.txn_uuid, false).model;
  EXPECT_EQ(m.taxableTotalText, QStringLiteral("₹ 0.15"));
  EXPECT_EQ(m.firstTaxAmount, QStringLiteral("₹ 0.01"));
  EXPECT_EQ(m.secondTaxAmount, QStringLiteral("₹ 0.01"));
  EXPECT_EQ(m.roundOffText, QString());
  EXPECT_EQ(m.roundOffAmount, QStringLiteral("0.00"));
  EXPECT_EQ(m.grandTotalText, QStringLiteral("0.17"));
  // The item table's totals and the words too.
  EXPECT_EQ(m.totalGstAmount, QStringLiteral("₹ 0.02"));
  EXPECT_EQ(m.itemsTotalAmount, QStringLiteral("₹ 0.17"));
  EXPECT_EQ(m.amountInWords, QStringLiteral("Seventeen Paise Only"));
}

// A line whose price type is still "Select Type" is priced as the financial settings' default
// for sales says: "Without Tax" puts the tax on top of the price (3 × 0.05 at 18 %: 0.17), "With
// Tax" keeps it in the price (0.15); the line still shows that no type was chosen.
// A rate's figure typed into a line's GST Rate cell, and Enter, gives the line that rate, also
// where the figure is part of other rates' names ("5" is in 0.25 % and 1.5 %; "1.5" in none else).
TEST_F(ShownValuesTest, ATypedRateFigureIsTheRateEnterTakes) {
  DocumentEditorController* e = newDocument("INV");
  ASSERT_NE(e, nullptr);
  chooseItem(0, QStringLiteral("Steel"));
  test::settle();
  for (double percent : {5.0, 3.0, 0.25, 1.5, 12.0, 28.0, 0.0, 18.0}) {
    ASSERT_NO_FATAL_FAILURE(chooseRate(e, 0, percent));
    test::settle();
    EXPECT_EQ(e->lines->lineItems->at(0).gst_rate, percent) << "typed " << percent;
  }
}

TEST_F(ShownValuesTest, ALineWithoutAPriceTypeIsPricedAsTheSettingsSay) {
  auto insert = [](const char* table, const Json& row) { data::executeMultipleWrites({data::getInsertQuery(table, row)}); };
  insert("inventory", {{"uuid", "i2"}, {"name", "Paper Cup"}, {"code", "I0002"}, {"sales_details_uuid", "s2"},
                       {"business_uuid", db_.businessUuid}, {"active", 1}, {"is_deleted", 0}});
  insert("inventory_sales_purchase_details", {{"uuid", "s2"}, {"unit_price", 0.05}});
  struct Case {
    const char* setting;
    const char* total;
  } cases[] = {{"ETAX", "₹ 0.17"}, {"ITAX", "₹ 0.15"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    data::executeMultipleWrites({data::getUpdateQueryByField(Json{{"sales_tax_type", c.setting}}, "business_uuid",
                                                             db_.businessUuid, "setting_financial")});
    data::setUserDetail(db_.mobile);
    DocumentEditorController* e = newDocument("INV");
    ASSERT_NE(e, nullptr);
    chooseItem(0, QStringLiteral("Paper"));
    ASSERT_EQ(e->lines->lineItems->at(0).item_name, "Paper Cup");
    ASSERT_NO_FATAL_FAILURE(chooseRate(e, 0, 18.0));
    test::settle();
    typeOver(0, RowItemType::Qty, QStringLiteral("3"));
    QTest::keyClick(cellEdit(0, RowItemType::Qty), Qt::Key_Tab);
    test::settle();
    EXPECT_FALSE(e->lines->lineItems->at(0).tax_type.has_value());
    EXPECT_EQ(shownLabel("grandTotal"), QString::fromUtf8(c.total));
    for (int i = 0; i < 3 && app->navigator().currentRoute() != QStringLiteral("base"); ++i) {
      app->navigator().pop();
      test::settle();
    }
  }
}

// An empty amount field's hint is written at the business's places, as what is typed into it.
TEST_F(ShownValuesTest, EmptyAmountFieldsHintAtTheBusinessesPlaces) {
  for (const int places : {3, 0}) {
    SCOPED_TRACE(std::to_string(places) + " places");
    data::executeMultipleWrites({data::getUpdateQueryByField(Json{{"decimal_limit", places}}, "business_uuid",
                                                             db_.businessUuid, "setting_financial")});
    data::setUserDetail(db_.mobile);
    app->scope().read<MetaDataBloc>().add<FetchMetaData>();
    test::settle();
    DocumentEditorController* e = newDocument("INV");
    ASSERT_NE(e, nullptr);
    const QString zero = places == 3 ? QStringLiteral("0.000") : QStringLiteral("0");
    int seen = 0;
    for (const char* name : {"additionalCharge", "discountValue"})
      if (auto* field = find<QLineEdit>(name)) {
        EXPECT_EQ(field->placeholderText(), zero) << name;
        EXPECT_EQ(field->text(), QString()) << name;
        ++seen;
      }
    EXPECT_GT(seen, 0);
    for (int i = 0; i < 3 && app->navigator().currentRoute() != QStringLiteral("base"); ++i) {
      app->navigator().pop();
      test::settle();
    }
  }
}

// The totals row under the lines counts the quantity of the lines with an item: the empty line
// "+ Add New" leaves (quantity 1) adds nothing to it, as it adds nothing to the stored total.
TEST_F(ShownValuesTest, TheTotalsRowCountsTheQuantityOfLinesWithAnItem) {
  DocumentEditorController* e = newDocument("INV");
  ASSERT_NE(e, nullptr);
  chooseItem(0, QStringLiteral("Steel"));
  typeOver(0, RowItemType::Qty, QStringLiteral("5"));
  QTest::keyClick(cellEdit(0, RowItemType::Qty), Qt::Key_Tab);
  test::settle();
  auto totalQty = [this] {
    auto* cell = qobject_cast<QLabel*>(editor::itemsTableCell(table(), table()->rowCount() - 1, RowItemType::Qty));
    return cell ? cell->text() : QString();
  };
  EXPECT_EQ(totalQty(), "5.00");
  clickAddNew();
  EXPECT_EQ(cellEdit(1, RowItemType::Qty)->text(), "1.00");  // the new line's own quantity
  EXPECT_EQ(totalQty(), "5.00");
  chooseItem(1, QStringLiteral("Steel"));
  EXPECT_EQ(totalQty(), "6.00");
}

TEST_F(ShownValuesTest, APurchaseLineKeepsItsTypedQuantityAndPriceWhenALineIsAdded) {
  DocumentEditorController* e = newDocument("PBL");
  ASSERT_NE(e, nullptr);
  chooseItem(0, QStringLiteral("Steel"));
  EXPECT_EQ(cellEdit(0, RowItemType::PriceUnit)->text(), "180.00");  // the item's purchase price
  typeOver(0, RowItemType::Qty, QStringLiteral("10"));
  QTest::keyClick(cellEdit(0, RowItemType::Qty), Qt::Key_Tab);
  typeOver(0, RowItemType::PriceUnit, QStringLiteral("190"));
  clickAddNew();
  EXPECT_EQ(cellEdit(0, RowItemType::Qty)->text(), "10.00");
  EXPECT_EQ(cellEdit(0, RowItemType::PriceUnit)->text(), "190.00");
  EXPECT_EQ(cellEdit(0, RowItemType::GrossAmt)->text(), "1900.00");
  EXPECT_EQ(shownLabel("grandTotal"), "₹ 1,900.00");
}

TEST_F(ShownValuesTest, ASearchCellLeftWithoutAChoiceShowsWhatItsLineHolds) {
  DocumentEditorController* e = newDocument("PBL");
  ASSERT_NE(e, nullptr);
  chooseItem(0, QStringLiteral("Steel"));
  for (const RowItemType column : {RowItemType::Unit, RowItemType::GSTRate, RowItemType::ITCEligibility}) {
    SCOPED_TRACE(RowItemTypes::toString(column).toStdString());
    const QString before = cellEdit(0, column)->text();
    QLineEdit* cell = cellEdit(0, column);
    QTest::mouseClick(cell, Qt::LeftButton);
    QTest::keyClicks(cell, QStringLiteral("xyz"));
    QTest::keyClick(cell, Qt::Key_Tab);
    test::settle();
    EXPECT_EQ(cellEdit(0, column)->text(), before);
  }
  // A unit chosen, then typed over and left: the chosen unit shows again.
  const auto& units = app->scope().read<MetaDataBloc>().inventoryUnits;
  ASSERT_FALSE(units.empty());
  const QString unit = QString::fromStdString(units.front().name.value_or(""));
  QLineEdit* cell = cellEdit(0, RowItemType::Unit);
  QTest::mouseClick(cell, Qt::LeftButton);
  QTest::keyClicks(cell, unit);
  ASSERT_TRUE(suggestionsAnswer(cell)) << "no suggestions for " << unit.toStdString();
  QTest::keyClick(cell, Qt::Key_Return);
  test::settle();
  ASSERT_EQ(e->lines->lineItems->at(0).unit_uuid, units.front().uuid);
  // The unit chosen, the focus has gone on to the line's next cell (the price side by side, the
  // GST rate stacked under the unit).
  int column = -1;
  for (QWidget* w = QApplication::focusWidget(); w && column < 0; w = w->parentWidget())
    if (w->property("kvLineColumn").isValid() && w->property("kvLine").toInt() == 0) column = w->property("kvLineColumn").toInt();
  EXPECT_TRUE(column == static_cast<int>(RowItemType::PriceUnit) || column == static_cast<int>(RowItemType::GSTRate))
      << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing") << " " << column;
  cell = cellEdit(0, RowItemType::Unit);
  QTest::mouseClick(cell, Qt::LeftButton);
  QTest::keyClicks(cell, QStringLiteral("zz"));
  QTest::keyClick(cell, Qt::Key_Tab);
  test::settle();
  EXPECT_EQ(cellEdit(0, RowItemType::Unit)->text(), unit);
}

TEST_F(ShownValuesTest, AnUntouchedDiscountSelectorShowsFlatAndTakesAFlatAmount) {
  DocumentEditorController* e = newDocument("INV");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(cellSelector(0, RowItemType::Discount)->currentText(), "Flat");
  chooseItem(0, QStringLiteral("Steel"));
  EXPECT_EQ(cellSelector(0, RowItemType::Discount)->currentText(), "Flat");
  typeOver(0, RowItemType::Qty, QStringLiteral("2"));
  typeOver(0, RowItemType::Discount, QStringLiteral("10"));
  QTest::keyClick(cellEdit(0, RowItemType::Discount), Qt::Key_Tab);
  test::settle();
  // 10 off each of the two: 2 × 87.50 − 20, as the selector says.
  EXPECT_EQ(cellSelector(0, RowItemType::Discount)->currentText(), "Flat");
  EXPECT_EQ(e->lines->lineItems->at(0).discount_type, data::FlatPercentageOptions::flat);
  EXPECT_EQ(cellEdit(0, RowItemType::GrossAmt)->text(), "155.00");
  EXPECT_EQ(shownLabel("grandTotal"), "₹ 155.00");
  // A new line opens the same way, and an untouched new line is still left out of the save.
  clickAddNew();
  EXPECT_EQ(cellSelector(1, RowItemType::Discount)->currentText(), "Flat");
  e->header->partyNameController.set("Acme Traders");
  clickSave();
  test::settle();
  EXPECT_EQ(said.back(), "Sales Invoice saved successfully");
  EXPECT_EQ(db::Txn_common_line_item().select().toCount(), 1);
}

TEST_F(ShownValuesTest, ANameTypedWithoutChoosingAnItemIsSaidAtOnce) {
  DocumentEditorController* e = newDocument("INV");
  ASSERT_NE(e, nullptr);
  e->header->partyNameController.set("Acme Traders");
  QLineEdit* item = cellEdit(0, RowItemType::Item);
  QTest::mouseClick(item, Qt::LeftButton);
  QTest::keyClicks(item, QStringLiteral("Pen"));
  said.clear();
  QTest::keyClick(item, Qt::Key_Tab);
  test::settle();
  // Said at Tab, and the cell stays marked with the same words; Tab is refused: the cell keeps
  // the focus, for an item to be chosen there.
  EXPECT_EQ(said, std::vector<std::string>{"Choose an item from the list or add a new one"});
  EXPECT_EQ(QApplication::focusWidget(), cellEdit(0, RowItemType::Item));
  EXPECT_EQ(cellEdit(0, RowItemType::Item)->text(), "Pen");
  EXPECT_TRUE(cellEdit(0, RowItemType::Item)->property("untaken").toBool());
  EXPECT_EQ(cellEdit(0, RowItemType::Item)->toolTip(), "Choose an item from the list or add a new one");
  EXPECT_FALSE(e->lines->lineItems->at(0).item_name);
  shootWindow(app.get(), "item_name_untaken_desktop");
  // Saving says the same, not that the invoice has no items, and stores nothing; a redraw keeps
  // the typed name and its mark.
  clickAddNew();
  EXPECT_EQ(cellEdit(0, RowItemType::Item)->text(), "Pen");
  EXPECT_TRUE(cellEdit(0, RowItemType::Item)->property("untaken").toBool());
  said.clear();
  clickSave();
  test::settle();
  EXPECT_EQ(said, std::vector<std::string>{"Choose an item from the list or add a new one"});
  EXPECT_EQ(db::Txn_common_journal().select().module_type().equals("INV").toCount(), 0);
  // Choosing the item clears the mark; the invoice saves.
  item = cellEdit(0, RowItemType::Item);
  QTest::mouseClick(item, Qt::LeftButton);
  QTest::keyClick(item, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(item, Qt::Key_Backspace);
  chooseItem(0, QStringLiteral("Steel"));
  EXPECT_EQ(cellEdit(0, RowItemType::Item)->text(), "Steel Bottle");
  EXPECT_FALSE(cellEdit(0, RowItemType::Item)->property("untaken").toBool());
  clickSave();
  test::settle();
  EXPECT_EQ(said.back(), "Sales Invoice saved successfully");
}

// Picks the account of a receipt row with real clicks: opens its list, clicks the entry.
void pickReceiptAccount(QWidget* row, const QString& account) {
  auto* picker = row->findChild<CommonSearchDropDown*>("receiptAccount");
  ASSERT_NE(picker, nullptr);
  QTest::mouseClick(picker->findChild<QPushButton*>(), Qt::LeftButton);
  QListWidget* list = picker->findChild<QListWidget*>("searchDropDownList");
  ASSERT_NE(list, nullptr);
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text() == account) {
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
      return;
    }
  FAIL() << "no account " << account.toStdString();
}

TEST_F(ShownValuesTest, ACashSaleShowsTheAmountReceivedAsItIsTyped) {
  DocumentEditorController* e = newDocument("INV");
  ASSERT_NE(e, nullptr);
  chooseItem(0, QStringLiteral("Steel"));
  typeOver(0, RowItemType::PriceUnit, QStringLiteral("1680"));
  QTest::keyClick(cellEdit(0, RowItemType::PriceUnit), Qt::Key_Tab);
  QTest::mouseClick(find<QPushButton>("cashTab"), Qt::LeftButton);
  test::settle();
  pickReceiptAccount(find<QWidget>("receiptRow"), QString::fromStdString(e->header->accounts.at(1).name));
  test::settle();
  auto* amount = find<QLineEdit>("receiptAmount");
  ASSERT_NE(amount, nullptr);
  EXPECT_TRUE(amount->text().isEmpty());  // ready to be typed into
  QTest::mouseClick(amount, Qt::LeftButton);
  QTest::keyClicks(amount, QStringLiteral("1680"));
  test::settle();
  EXPECT_EQ(amount->text(), "1680");
  EXPECT_EQ(shownLabel("received"), "₹ 1,680.00");
  EXPECT_EQ(shownLabel("balanceDue"), "₹ 0.00");
  shootWindow(app.get(), "cash_sale_received_desktop");
  e->header->partyNameController.set("Acme Traders");
  clickSave();
  test::settle();
  EXPECT_EQ(said.back(), "Sales Invoice saved successfully");
  const auto stored = storedHeader("INV");
  EXPECT_DOUBLE_EQ(stored.balance_due.value_or(-1), 0);
  EXPECT_EQ(stored.txn_status, "TRPD");
}

TEST_F(ShownValuesTest, ALockedInvoicesReceivedFollowsANewReceipt) {
  {
    // An invoice of 1000 with 600 received.
    auto stored = open("INV");
    stored->header->partyNameController.set("Acme Traders");
    test::DocumentsTest::setLine(*stored, line("Steel Bottle", 1, 1000));
    stored->settings.partialPayment = true;
    stored->header->changeCreditCashTab(true);
    stored->header->chooseReceiptAccount(0, stored->header->accounts.at(1), "600");
    ASSERT_EQ(saveAndSettle(*stored), "Sales Invoice saved successfully");
  }
  app->navigator().push(QString::fromLatin1(routes::transactionListingScreen), QStringLiteral("INV"));
  test::settle();
  auto* listing = qobject_cast<TransactionListingScreen*>(top());
  ASSERT_NE(listing, nullptr);
  listing->runMenuEntry("Edit", listing->controller()->transactions().front());
  test::settle();
  auto* screen = qobject_cast<DocumentEditorScreen*>(top());
  ASSERT_NE(screen, nullptr);
  auto* e = screen->controller();
  ASSERT_FALSE(e->canEditBalance);
  e->settings.partialPayment = true;
  EXPECT_EQ(shownLabel("received"), "₹ 600.00");
  EXPECT_EQ(shownLabel("balanceDue"), "₹ 400.00");
  // A receipt of the 400 still due.
  pickReceiptAccount(find<QWidget>("receiptRow"), QString::fromStdString(e->header->accounts.at(1).name));
  test::settle();
  auto* amount = find<QLineEdit>("receiptAmount");
  QTest::mouseClick(amount, Qt::LeftButton);
  QTest::keyClicks(amount, QStringLiteral("400"));
  test::settle();
  EXPECT_EQ(shownLabel("balanceDue"), "₹ 0.00");
  EXPECT_EQ(shownLabel("received"), "₹ 1,000.00");
}

// The line table of a sales invoice in the room it has beside the menu of a 1280×800 window (this
// window shows no menu: it is as wide as the page beside the menu), as a user fills it by keys:
// the quantity of a lakh at ₹ 9,99,999.99, a second line at ₹ 9,99,99,999.99 less a discount.
// Every figure, title and choice shows whole, the columns fill the table's width and nothing
// scrolls sideways; Tab moves from the quantity to the unit under it.
TEST_F(ShownValuesTest, TheLineTableShowsLargeFiguresWholeBesideTheMenuOfALaptop) {
  ASSERT_FALSE(app->sidePanelShown());
  app->resize(1280 - 240, 800);
  DocumentEditorController* e = newDocument("INV");
  ASSERT_NE(e, nullptr);
  chooseItem(0, QStringLiteral("Steel"));
  typeOver(0, RowItemType::Qty, QStringLiteral("100000"));
  QTest::keyClick(cellEdit(0, RowItemType::Qty), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), cellEdit(0, RowItemType::Unit));
  typeOver(0, RowItemType::PriceUnit, QStringLiteral("999999.99"));
  QTest::keyClick(cellEdit(0, RowItemType::PriceUnit), Qt::Key_Tab);
  clickAddNew();
  chooseItem(1, QStringLiteral("Steel"));
  typeOver(1, RowItemType::PriceUnit, QStringLiteral("99999999.99"));
  QTest::keyClick(cellEdit(1, RowItemType::PriceUnit), Qt::Key_Tab);
  typeOver(1, RowItemType::Discount, QStringLiteral("1250.5"));
  QTest::keyClick(cellEdit(1, RowItemType::Discount), Qt::Key_Tab);
  test::settle();
  // The columns stay put while figures are typed; the next change of the window's size lays them
  // out for what the lines hold.
  app->resize(1280 - 241, 800);
  test::settle();
  shootWindow(app.get(), "line_table_large_figures_1280");

  QTableWidget* t = table();
  ASSERT_NE(t, nullptr);
  EXPECT_LE(t->viewport()->width(), 970);  // the table's room in the editor beside the menu
  EXPECT_EQ(cellEdit(0, RowItemType::Qty)->text(), "100000.00");
  EXPECT_EQ(cellEdit(0, RowItemType::Taxable)->text(), "99999999000.00");
  EXPECT_EQ(cellEdit(1, RowItemType::GrossAmt)->text(), "99998749.49");
  EXPECT_FALSE(t->horizontalScrollBar()->isVisible());
  int sum = 0;
  for (int c = 0; c < t->columnCount(); ++c) sum += t->columnWidth(c);
  EXPECT_EQ(sum, t->viewport()->width());
  // Every title line, figure, hint and choice whole in its cell (an item's name may end early:
  // its whole name is in its tooltip).
  QStringList cut;
  QFont bold = t->horizontalHeader()->font();
  bold.setWeight(QFont::DemiBold);
  const QFontMetrics titles(bold);
  for (int c = 0; c < t->columnCount(); ++c)
    for (const QString& title : t->horizontalHeaderItem(c)->text().split(QLatin1Char('\n')))
      if (titles.horizontalAdvance(title) + 14 > t->columnWidth(c) && !title.contains(QLatin1Char(' ')))
        cut << QStringLiteral("title ") + title;
  for (int r = 0; r < t->rowCount(); ++r)
    for (const RowItemType column : RowItemTypes::currentList()()) {
      if (column == RowItemType::Item) continue;
      QWidget* w = editor::itemsTableCell(t, r, column);
      if (!w) continue;
      QList<QLineEdit*> edits = w->findChildren<QLineEdit*>();
      if (auto* edit = qobject_cast<QLineEdit*>(w)) edits << edit;
      for (QLineEdit* edit : edits) {
        const QString shown = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
        if (edit->fontMetrics().horizontalAdvance(shown) + 16 > edit->width()) cut << shown;
      }
      if (auto* label = qobject_cast<QLabel*>(w); label && label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width())
        cut << label->text();
      for (QComboBox* chooser : w->findChildren<QComboBox*>()) {
        const QString shown = chooser->currentIndex() < 0 ? chooser->placeholderText() : chooser->currentText();
        if (chooser->fontMetrics().horizontalAdvance(shown) + 30 > chooser->width()) cut << shown;
      }
    }
  EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral(", ")).toStdString();
  auto* total = qobject_cast<QLabel*>(editor::itemsTableCell(t, t->rowCount() - 1, RowItemType::GrossAmt));
  ASSERT_NE(total, nullptr);
  EXPECT_EQ(total->text(), "₹ 1,00,09,99,97,749.49");
}

// The line table stays under the pointer: typing a long figure, picking an item and adding or
// removing a line change no column and no layout and keep every other row's cells (the same
// widgets, what is typed in them included); only a change of the window's size lays it out anew.
TEST_F(ShownValuesTest, TheLineTableStaysStillUnderTypingPicksAndNewLines) {
  DocumentEditorController* e = newDocument("PBL");
  ASSERT_NE(e, nullptr);
  QTableWidget* t = table();
  ASSERT_NE(t, nullptr);
  auto widths = [&] {
    std::vector<int> w;
    for (int c = 0; c < table()->columnCount(); ++c) w.push_back(table()->columnWidth(c));
    return w;
  };
  const std::vector<int> before = widths();
  const bool stacked = t->property("stacked").toBool();
  QPointer<QLineEdit> qty = cellEdit(0, RowItemType::Qty);
  const QPoint qtyAt = qty->mapTo(app.get(), qty->rect().center());
  chooseItem(0, QStringLiteral("Steel"));
  typeOver(0, RowItemType::Qty, QStringLiteral("12345678.5"));
  QTest::keyClick(cellEdit(0, RowItemType::Qty), Qt::Key_Tab);
  test::settle();
  EXPECT_EQ(table(), t);
  EXPECT_EQ(cellEdit(0, RowItemType::Qty), qty.data());
  EXPECT_EQ(widths(), before);
  EXPECT_EQ(t->property("stacked").toBool(), stacked);
  // A double click where the quantity was still lands in the quantity.
  EXPECT_EQ(app->childAt(qtyAt), qty.data());
  QTest::mouseDClick(qty, Qt::LeftButton);
  QTest::keyClick(qty, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(qty, QStringLiteral("10"));
  QTest::keyClick(qty, Qt::Key_Tab);
  test::settle();
  EXPECT_EQ(e->lines->lineItems->at(0).item_name, "Steel Bottle");
  EXPECT_DOUBLE_EQ(e->lines->lineItems->at(0).qty.value_or(0), 10);

  // A new line: a row more, the first row's cells as they were, the new item cell focused.
  clickAddNew();
  ASSERT_EQ(table(), t);
  EXPECT_EQ(t->rowCount(), 3);
  EXPECT_EQ(cellEdit(0, RowItemType::Qty), qty.data());
  EXPECT_EQ(widths(), before);
  EXPECT_EQ(QApplication::focusWidget(), cellEdit(1, RowItemType::Item));
  typeOver(1, RowItemType::Qty, QStringLiteral("3"));
  test::settle();
  // The first line removed: the second moves up with what was typed in it and edits its own line.
  QTest::mouseClick(t->findChildren<QToolButton*>(QStringLiteral("removeLine")).front(), Qt::LeftButton);
  test::settle();
  ASSERT_EQ(e->lines->lineItems->size(), 1u);
  EXPECT_EQ(t->rowCount(), 2);
  EXPECT_NE(cellEdit(0, RowItemType::Qty), qty.data());
  EXPECT_EQ(cellEdit(0, RowItemType::SerialNo)->text(), "1");
  typeOver(0, RowItemType::PriceUnit, QStringLiteral("7"));
  test::settle();
  EXPECT_DOUBLE_EQ(e->lines->lineItems->at(0).qty.value_or(0), 3);
  EXPECT_DOUBLE_EQ(e->lines->lineItems->at(0).total_amount.value_or(0), 21);
  EXPECT_EQ(cellEdit(0, RowItemType::GrossAmt)->text(), "21.00");

  // Another size of window: the columns are laid out for it.
  app->resize(1920, 1080);
  test::settle();
  EXPECT_NE(widths(), before);
}

// A name that is not an item yet offers "+ Add New Item" in place of a dead end: the item's
// screen opens with the name typed, and back from it the line has the new item and saves.
TEST_F(ShownValuesTest, AnItemNotInTheBookIsAddedFromItsCell) {
  inventory::registerInventoryRoutes(ArdenoApp::routeTable());
  DocumentEditorController* e = newDocument("PBL");
  ASSERT_NE(e, nullptr);
  auto* item = qobject_cast<editor::SuggestField*>(cellEdit(0, RowItemType::Item));
  ASSERT_NE(item, nullptr);
  QTest::mouseClick(item, Qt::LeftButton);
  QTest::keyClicks(item, QStringLiteral("Copper Wire"));
  ASSERT_TRUE(suggestionsAnswer(item));
  EXPECT_EQ(item->shownRows(), QStringList{QStringLiteral("+ Add New Item")});
  // The add entry alone is no choice: no row is current, and Enter goes on to the form (which
  // says what the bill lacks) without opening the item's screen.
  EXPECT_EQ(kv::test::markedSuggestion(item->window()), QString());
  QTest::keyClick(item, Qt::Key_Return);
  test::settle();
  EXPECT_EQ(find<CommonInputTextField>("itemName"), nullptr) << "Enter without a choice opened the item's screen";
  ASSERT_NE(qobject_cast<DocumentEditorScreen*>(top()), nullptr);
  EXPECT_EQ(e->lines->lineItems->at(0).inventory_uuid, std::nullopt);
  // Down marks the add entry; Enter takes it.
  item = qobject_cast<editor::SuggestField*>(cellEdit(0, RowItemType::Item));
  ASSERT_NE(item, nullptr);
  QTest::mouseClick(item, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    test::settle();
    return item->boxOpen() && !item->loading() && item->shownRows() == QStringList{QStringLiteral("+ Add New Item")};
  }));
  QTest::keyClick(item, Qt::Key_Down);
  EXPECT_EQ(kv::test::markedSuggestion(item->window()), QStringLiteral("+ Add New Item"));
  QTest::keyClick(item, Qt::Key_Return);
  test::settle();
  auto* name = find<CommonInputTextField>("itemName");
  ASSERT_NE(name, nullptr) << "the item's screen did not open";
  EXPECT_EQ(name->text(), "Copper Wire");
  // Saved there (its unit and code given), the screen closes.
  auto* adding = app->navigator().registry().find<inventory::NewAddInventoryController>();
  ASSERT_NE(adding, nullptr);
  const auto& units = app->scope().read<MetaDataBloc>().inventoryUnits;
  ASSERT_FALSE(units.empty());
  adding->inventoryDetail.primary_unit_uuid = units.front().uuid;
  if (!adding->inventoryDetail.code || adding->inventoryDetail.code->empty()) adding->inventoryDetail.code = "I0777";
  said.clear();
  clickSave();
  test::settle();
  test::settle();
  ASSERT_NE(qobject_cast<DocumentEditorScreen*>(top()), nullptr) << (said.empty() ? std::string() : said.back());
  EXPECT_EQ(e->lines->lineItems->at(0).item_name, "Copper Wire");
  EXPECT_TRUE(e->lines->lineItems->at(0).inventory_uuid.has_value());
  EXPECT_EQ(cellEdit(0, RowItemType::Item)->text(), "Copper Wire");
  EXPECT_FALSE(cellEdit(0, RowItemType::Item)->property("untaken").toBool());
  typeOver(0, RowItemType::PriceUnit, QStringLiteral("40"));
  QTest::keyClick(cellEdit(0, RowItemType::PriceUnit), Qt::Key_Tab);
  e->header->partyNameController.set("Acme Traders");
  said.clear();
  clickSave();
  test::settle();
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back(), "Purchase Invoice saved successfully");
}

// A suggestion list goes with its field when the page scrolls, never over the editor's title
// bar, and closes when its field leaves the page's view.
TEST_F(ShownValuesTest, SuggestionsFollowTheirFieldWhenThePageScrolls) {
  app->resize(1280, 640);
  DocumentEditorController* e = newDocument("INV");
  ASSERT_NE(e, nullptr);
  for (int k = 0; k < 6; ++k) clickAddNew();
  auto* scroll = find<QScrollArea>("editorScroll");
  ASSERT_NE(scroll, nullptr);
  for (const char* which : {"item", "customer"}) {
    SCOPED_TRACE(which);
    scroll->verticalScrollBar()->setValue(0);
    test::settle();
    editor::SuggestField* field = std::string(which) == "item"
                                      ? qobject_cast<editor::SuggestField*>(cellEdit(0, RowItemType::Item))
                                      : find<editor::SuggestField>("partyName");
    ASSERT_NE(field, nullptr);
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClicks(field, QStringLiteral("S"));
    ASSERT_TRUE(suggestionsAnswer(field)) << which;
    auto* box = app->findChild<QListWidget*>(QStringLiteral("suggestionsBox"));
    QList<QListWidget*> boxes;
    for (QListWidget* b : app->findChildren<QListWidget*>(QStringLiteral("suggestionsBox")))
      if (b->isVisible()) boxes << b;
    ASSERT_EQ(boxes.size(), 1);
    box = boxes.front();
    auto gap = [&] { return box->mapTo(app.get(), QPoint(0, 0)).y() - field->mapTo(app.get(), QPoint(0, 0)).y(); };
    const int before = gap();
    scroll->verticalScrollBar()->setValue(40);
    test::settle();
    ASSERT_TRUE(box->isVisible());
    EXPECT_EQ(gap(), before);
    // Never over the title bar above the page.
    const int pageTop = scroll->viewport()->mapTo(app.get(), QPoint(0, 0)).y();
    EXPECT_GE(box->mapTo(app.get(), QPoint(0, 0)).y(), pageTop);
    // Scrolled out of view, the field's list closes.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    test::settle();
    if (field->mapTo(scroll->viewport(), QPoint(0, field->height())).y() < 0) {
      EXPECT_FALSE(box->isVisible());
    }
    // Esc closes a list still shown; with none, Esc would leave the editor (asking first).
    if (box->isVisible()) QTest::keyClick(field, Qt::Key_Escape);
    field->clearFocus();
  }
}

// A settled invoice opened again says what it received and that nothing is due; a purchase's
// party block is the vendor's; an additional charge shows whole with its places.
TEST_F(ShownValuesTest, ASettledInvoiceShowsItsReceiptFiguresAndAPurchaseItsVendor) {
  {
    auto e = open("INV");
    e->header->partyNameController.set("Acme Traders");
    test::DocumentsTest::setLine(*e, line("Steel Bottle", 1, 1000));
    e->header->changeCreditCashTab(true);
    e->header->chooseReceiptAccount(0, e->header->accounts.at(1), "1000");
    ASSERT_EQ(saveAndSettle(*e), "Sales Invoice saved successfully");
  }
  ASSERT_EQ(storedHeader("INV").txn_status, "TRPD");
  app->navigator().push(QString::fromLatin1(routes::transactionListingScreen), QStringLiteral("INV"));
  test::settle();
  auto* listing = qobject_cast<TransactionListingScreen*>(top());
  ASSERT_NE(listing, nullptr);
  listing->runMenuEntry("Edit", listing->controller()->transactions().front());
  test::settle();
  ASSERT_NE(qobject_cast<DocumentEditorScreen*>(top()), nullptr);
  EXPECT_EQ(shownLabel("received"), "₹ 1,000.00");
  EXPECT_EQ(shownLabel("balanceDue"), "₹ 0.00");
  bool customer = false;
  for (QLabel* l : top()->findChildren<QLabel*>()) customer = customer || l->text() == " Customer Info : ";
  EXPECT_TRUE(customer);
  app->navigator().pop();
  test::settle();
  app->navigator().pop();
  test::settle();

  DocumentEditorController* p = newDocument("PBL");
  ASSERT_NE(p, nullptr);
  QStringList headings;
  for (QLabel* l : top()->findChildren<QLabel*>())
    if (l->text() == QStringLiteral(" Vendor Info : ") || l->text() == QStringLiteral(" Customer Info : "))
      headings << l->text();
  EXPECT_EQ(headings, QStringList{QStringLiteral(" Vendor Info : ")});
  auto* charge = find<QLineEdit>("additionalCharge");
  if (charge) {
    QTest::mouseClick(charge, Qt::LeftButton);
    QTest::keyClicks(charge, QStringLiteral("1680"));
    QTest::keyClick(charge, Qt::Key_Tab);
    test::settle();
    EXPECT_GE(charge->contentsRect().width() - 8, charge->fontMetrics().horizontalAdvance(QStringLiteral("1680.00")));
  }
}


// Counts the line tables made under the window: a table of cell widgets put into a line card.
class TablesMade : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded && qobject_cast<editor::ItemsTableView*>(watched) &&
        qobject_cast<QTableWidget*>(static_cast<QChildEvent*>(event)->child()))
      ++count;
    return false;
  }
};

// A stored invoice of 30 lines opened by a click on its row: its line table is made once, in the
// layout its room takes (side by side at 1920, stacked beside the menu at 1280), with every line
// shown, and no kind chooser has made its list before it is opened; opened, the list shows every
// choice whole.
TEST_F(ShownValuesTest, AStoredInvoiceOpensWithItsLineTableMadeOnce) {
  {
    auto e = open("INV");
    e->header->partyNameController.set("Acme Traders");
    test::DocumentsTest::setLine(*e, line("Steel Bottle", 1, 1000));
    for (int k = 2; k <= 30; ++k) {
      auto l = line("Steel Bottle", k, 100 + k, 18);
      l.account_uuid = defaultLedger(metaData, "INV");
      e->lines->addItem(l, -1);
    }
    ASSERT_EQ(saveAndSettle(*e), "Sales Invoice saved successfully");
  }
  struct Case {
    QSize window;
    bool stacked;
  } cases[] = {{{1920, 1080}, false}, {{1280, 800}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window.width());
    app->resize(c.window);
    app->navigator().push(QString::fromLatin1(routes::transactionListingScreen), QStringLiteral("INV"));
    test::settle();
    auto* listing = find<QTableView>("transactionTable");
    ASSERT_NE(listing, nullptr);
    TablesMade made;
    qApp->installEventFilter(&made);
    QTest::mouseClick(listing->viewport(), Qt::LeftButton, {}, listing->visualRect(listing->model()->index(0, 0)).center());
    test::settle();
    test::settle();
    qApp->removeEventFilter(&made);
    auto* view = top()->findChild<editor::ItemsTableView*>();
    ASSERT_NE(view, nullptr) << "the invoice did not open";
    EXPECT_TRUE(view->laidOut());
    EXPECT_EQ(made.count, 1);
    QTableWidget* t = table();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(view->stacked(), c.stacked);
    ASSERT_EQ(t->rowCount(), 31);
    for (int r = 0; r < 30; ++r) EXPECT_EQ(cellEdit(r, RowItemType::Qty)->text(), QString::number(r + 1) + QStringLiteral(".00"));
    int lists = 0;
    for (QComboBox* chooser : t->findChildren<QComboBox*>())
      lists += static_cast<int>(chooser->findChildren<QAbstractItemView*>().size());
    EXPECT_EQ(lists, 0);
    QComboBox* kind = cellSelector(29, RowItemType::PriceUnit);
    ASSERT_NE(kind, nullptr);
    QTest::mouseClick(kind, Qt::LeftButton);
    test::settle();
    ASSERT_TRUE(kind->view()->isVisible());
    for (int k = 0; k < kind->count(); ++k)
      EXPECT_GE(kind->view()->width(), kind->fontMetrics().horizontalAdvance(kind->itemText(k)) + 20) << k;
    kind->hidePopup();
    app->navigator().pop();
    test::settle();
    app->navigator().pop();
    test::settle();
  }
}

// The Decimal Limit goes down on the settings screen only as far as the stored books' amounts
// allow, and a stored document opened and updated unchanged afterwards stays as it is stored (its
// header and postings, read in plain SQL). A book in paise kept at three places goes down to two;
// one place is refused with the places in use; a book holding thousandths keeps three.
TEST_F(ShownValuesTest, TheDecimalLimitGoesDownOnlyAsFarAsTheStoredBooksAllow) {
  registerFinancialSettingsRoute(ArdenoApp::routeTable());
  data::executeMultipleWrites({data::getUpdateQueryByField(Json{{"decimal_limit", 3}}, "business_uuid",
                                                           db_.businessUuid, "setting_financial")});
  data::setUserDetail(db_.mobile);
  app->scope().read<MetaDataBloc>().add<FetchMetaData>();
  test::settle();
  // An invoice typed and saved: 3 × the price, with an other charge.
  auto saveInvoice = [&](const QString& price, const QString& charge) -> std::string {
    DocumentEditorController* e = newDocument("INV");
    if (!e) return {};
    chooseItem(0, QStringLiteral("Steel"));
    typeOver(0, RowItemType::Qty, QStringLiteral("3"));
    QTest::keyClick(cellEdit(0, RowItemType::Qty), Qt::Key_Tab);
    typeOver(0, RowItemType::PriceUnit, price);
    QTest::keyClick(cellEdit(0, RowItemType::PriceUnit), Qt::Key_Tab);
    test::settle();
    if (auto* other = find<QLineEdit>("additionalCharge")) {
      QTest::mouseClick(other, Qt::LeftButton);
      QTest::keyClicks(other, charge);
      QTest::keyClick(other, Qt::Key_Tab);
      test::settle();
    }
    e->header->partyNameController.set("Acme Traders");
    clickSave();
    test::settle();
    const auto rows = db::Txn_common_journal().select().module_type().equals("INV").toList();
    return rows.empty() ? std::string() : rows.back().txn_uuid.value_or("");
  };
  // The stored document as another program reads it.
  auto stored = [](const std::string& uuid) {
    std::string out;
    for (const Json& row : db::RE_ZARIRAROdb().queryRows(
             "SELECT quote(txn_amount) || ' ' || quote(other_charge) || ' ' || quote(round_off) || ' ' || "
             "quote(total_tax_amount) || ' ' || quote(total_taxable_amount) || ' ' || quote(balance_due) AS r "
             "FROM txn_common_journal WHERE txn_uuid = ?1 UNION ALL SELECT * FROM (SELECT account_uuid || ' ' || "
             "quote(debit_amount) || ' ' || quote(credit_amount) FROM txn_account_postings WHERE txn_uuid = ?1 "
             "ORDER BY 1)",
             {uuid}))
      out += asText(row["r"]).value_or("?") + "\n";
    return out;
  };
  auto storedLimit = [this] {
    return db::Setting_financial().select().business_uuid().equals(db_.businessUuid).toSingleOrDefault().decimal_limit;
  };
  // On the settings screen, minus once; Update when it was taken.
  auto lowerByOne = [&]() -> QString {
    app->navigator().push(QString::fromLatin1(routes::financialSettings));
    test::settle();
    said.clear();
    QTest::mouseClick(find<QPushButton>("decimalMinus"), Qt::LeftButton);
    test::settle();
    const QString shown = shownLabel("decimalLimit");
    if (said.empty()) {
      QTest::mouseClick(find<QPushButton>("updateButton"), Qt::LeftButton);
      test::settle();
    } else {
      app->navigator().pop();
      test::settle();
    }
    return shown;
  };
  // The stored invoice opened by a click on its listing row, and Update pressed with no change.
  auto openAndUpdate = [&]() -> std::string {
    app->navigator().push(QString::fromLatin1(routes::transactionListingScreen), QStringLiteral("INV"));
    test::settle();
    auto* listing = find<QTableView>("transactionTable");
    if (!listing) return "no listing";
    QTest::mouseClick(listing->viewport(), Qt::LeftButton, {}, listing->visualRect(listing->model()->index(0, 0)).center());
    test::settle();
    auto* screen = qobject_cast<DocumentEditorScreen*>(top());
    if (!screen) return "not opened";
    said.clear();
    clickSave();
    test::settle();
    return said.empty() ? std::string() : said.back();
  };

  // In paise, kept at three places: 3 × 123.45 and a charge of 10.10.
  const std::string paise = saveInvoice(QStringLiteral("123.45"), QStringLiteral("10.10"));
  ASSERT_FALSE(paise.empty());
  const std::string asSaved = stored(paise);
  EXPECT_EQ(lowerByOne(), "2");
  EXPECT_EQ(said, std::vector<std::string>{"Updated Successfully"});
  EXPECT_EQ(storedLimit(), 2);
  EXPECT_EQ(lowerByOne(), "2");
  EXPECT_EQ(said, std::vector<std::string>{"Decimal digit can't be less than 2, the books hold amounts with 2 decimal digits"});
  EXPECT_EQ(storedLimit(), 2);
  EXPECT_EQ(openAndUpdate(), "Sales Invoice updated successfully");
  EXPECT_EQ(stored(paise), asSaved);

  // Back to three places, and an invoice in thousandths: 3 × 123.457 and a charge of 10.123.
  data::executeMultipleWrites({data::getUpdateQueryByField(Json{{"decimal_limit", 3}}, "business_uuid",
                                                           db_.businessUuid, "setting_financial")});
  data::setUserDetail(db_.mobile);
  app->scope().read<MetaDataBloc>().add<FetchMetaData>();
  test::settle();
  const std::string thousandths = saveInvoice(QStringLiteral("123.457"), QStringLiteral("10.123"));
  ASSERT_FALSE(thousandths.empty());
  ASSERT_NE(thousandths, paise);
  const std::string thousandthsSaved = stored(thousandths);
  EXPECT_NE(thousandthsSaved.find("10.123"), std::string::npos) << thousandthsSaved;
  EXPECT_EQ(lowerByOne(), "3");
  EXPECT_EQ(said, std::vector<std::string>{"Decimal digit can't be less than 3, the books hold amounts with 3 decimal digits"});
  EXPECT_EQ(storedLimit(), 3);
  EXPECT_EQ(stored(thousandths), thousandthsSaved);
  EXPECT_EQ(stored(paise), asSaved);
}

// Raising the Decimal Limit reprices no stored document: an invoice and a purchase bill saved in
// whole rupees, opened from their listing rows after the places went up to two and updated with no
// change, keep every figure of their header, lines and postings (read in plain SQL before and
// after); the editor and the print show the figures they were issued with. A quantity changed and
// put back is still the stored document; a changed price prices it at the new places, and its
// postings balance and say what its header says. The same from two places to three with a
// round-off and an other charge.
TEST_F(ShownValuesTest, RaisingTheDecimalLimitRepricesNoStoredDocument) {
  registerFinancialSettingsRoute(ArdenoApp::routeTable());
  auto setLimit = [&](int places) {
    data::executeMultipleWrites({data::getUpdateQueryByField(Json{{"decimal_limit", places}}, "business_uuid",
                                                             db_.businessUuid, "setting_financial")});
    data::setUserDetail(db_.mobile);
    app->scope().read<MetaDataBloc>().add<FetchMetaData>();
    test::settle();
  };
  auto figure = [this](const char* card) {
    auto* frame = find<QFrame>(card);
    if (!frame) return QString();
    const auto labels = frame->findChildren<QLabel*>();
    return labels.size() < 2 ? QString() : labels.back()->text();
  };
  // A document typed and saved: one line of the item at the price and 18 %, an other charge, the
  // round-off ticked when asked.
  auto saveDocument = [&](const char* module, const QString& price, const QString& charge, bool roundOff,
                          const char* party) -> std::string {
    DocumentEditorController* e = newDocument(module);
    if (!e) return {};
    chooseItem(0, QStringLiteral("Steel"));
    [&] { ASSERT_NO_FATAL_FAILURE(chooseRate(e, 0, 18.0)); }();
    test::settle();
    typeOver(0, RowItemType::PriceUnit, price);
    QTest::keyClick(cellEdit(0, RowItemType::PriceUnit), Qt::Key_Tab);
    test::settle();
    if (!charge.isEmpty())
      if (auto* other = find<QLineEdit>("additionalCharge")) {
        QTest::mouseClick(other, Qt::LeftButton);
        QTest::keyClicks(other, charge);
        QTest::keyClick(other, Qt::Key_Tab);
        test::settle();
      }
    if (roundOff) {
      auto* round = find<QCheckBox>("roundOff");
      QTest::mouseClick(round, Qt::LeftButton, {}, QPoint(8, round->height() / 2));
      test::settle();
    }
    e->header->partyNameController.set(party);
    said.clear();
    clickSave();
    test::settle();
    const auto rows = db::Txn_common_journal().select().module_type().equals(module).toList();
    return rows.empty() ? std::string() : rows.back().txn_uuid.value_or("");
  };
  // The stored document as another program reads it: its header's figures, its lines' and its
  // postings (by ledger name).
  auto stored = [](const std::string& uuid) {
    std::string out;
    for (const Json& row : db::RE_ZARIRAROdb().queryRows(
             "SELECT 'H ' || quote(txn_amount) || ' ' || quote(other_charge) || ' ' || quote(round_off) || ' ' || "
             "quote(total_tax_amount) || ' ' || quote(total_taxable_amount) || ' ' || quote(total_cess_amount) || ' ' || "
             "quote(total_itc_claimed) || ' ' || quote(txn_discount_type) || ' ' || quote(txn_discount_value) || ' ' || "
             "quote(txn_discount_amount) || ' ' || quote(balance_due) || ' ' || quote(total_qty) || ' ' || "
             "quote(txn_status) AS r FROM txn_common_journal WHERE txn_uuid = ?1 "
             "UNION ALL SELECT * FROM (SELECT 'L ' || quote(qty) || ' ' || quote(unit_price) || ' ' || "
             "quote(taxable_amount) || ' ' || quote(gst_amount) || ' ' || quote(total_amount) FROM txn_common_line_items "
             "WHERE txn_uuid = ?1 ORDER BY 1) "
             "UNION ALL SELECT * FROM (SELECT 'P ' || a.name || ' ' || quote(p.debit_amount) || ' ' || "
             "quote(p.credit_amount) FROM txn_account_postings AS p JOIN chart_of_accounts AS a ON a.uuid = p.account_uuid "
             "WHERE p.txn_uuid = ?1 ORDER BY 1)",
             {uuid}))
      out += asText(row["r"]).value_or("?") + "\n";
    return out;
  };
  // Debits less credits of the document's postings, in units of the places, and the header's
  // amount against the party's posting (plain SQL).
  auto unbalanced = [](const std::string& uuid, int places) {
    return asInteger(db::RE_ZARIRAROdb().queryScalar(
                         "SELECT CAST(ROUND(TOTAL(debit_amount - credit_amount) * ?2) AS INTEGER) "
                         "FROM txn_account_postings WHERE txn_uuid = ?1",
                         {uuid, std::pow(10.0, places)}))
        .value_or(-1);
  };
  auto posted = [](const std::string& uuid, const char* ledger) {
    return asReal(db::RE_ZARIRAROdb().queryScalar(
                      "SELECT TOTAL(p.credit_amount - p.debit_amount) FROM txn_account_postings AS p JOIN "
                      "chart_of_accounts AS a ON a.uuid = p.account_uuid WHERE p.txn_uuid = ? AND a.name = ?",
                      {uuid, ledger}))
        .value_or(0);
  };
  // On the settings screen, plus as often as asked, then Update.
  auto raise = [&](int steps) {
    app->navigator().push(QString::fromLatin1(routes::financialSettings));
    test::settle();
    for (int i = 0; i < steps; ++i) {
      QTest::mouseClick(find<QPushButton>("decimalPlus"), Qt::LeftButton);
      test::settle();
    }
    said.clear();
    QTest::mouseClick(find<QPushButton>("updateButton"), Qt::LeftButton);
    test::settle();
    EXPECT_EQ(said, std::vector<std::string>{"Updated Successfully"});
  };
  // The module's stored document opened by a click on its listing's first row.
  auto openFromListing = [&](const char* module) -> DocumentEditorController* {
    app->navigator().push(QString::fromLatin1(routes::transactionListingScreen), QString::fromLatin1(module));
    test::settle();
    auto* listing = find<QTableView>("transactionTable");
    if (!listing) return nullptr;
    QTest::mouseClick(listing->viewport(), Qt::LeftButton, {}, listing->visualRect(listing->model()->index(0, 0)).center());
    test::settle();
    auto* screen = qobject_cast<DocumentEditorScreen*>(top());
    if (!screen || !screen->controller()->isLoaded) return nullptr;
    app->activateWindow();
    if (!QTest::qWaitForWindowActive(app.get(), 30000)) return nullptr;
    return screen->controller();
  };
  auto update = [&]() {
    said.clear();
    clickSave();
    test::settle();
    return said.empty() ? std::string() : said.back();
  };
  auto printed = [](const std::string& uuid) {
    print::InvoicePrintContext context;
    context.selectedBusiness = data::selectedBusiness();
    context.decimalLimit = data::bookPlaces();
    return print::buildInvoiceModel(context, uuid, false).model;
  };
  auto backToBase = [&] {
    for (int i = 0; i < 4 && app->navigator().currentRoute() != QStringLiteral("base"); ++i) {
      app->navigator().pop();
      test::settle();
    }
  };

  // In whole rupees: 1 × ₹7 at 18 % is ₹9 (CGST ₹1, SGST ₹1), sold and bought.
  setLimit(0);
  const std::string invoice = saveDocument("INV", QStringLiteral("7"), {}, false, "Acme Traders");
  ASSERT_FALSE(invoice.empty());
  EXPECT_EQ(said.back(), "Sales Invoice saved successfully");
  const std::string bill = saveDocument("PBL", QStringLiteral("7"), {}, false, "Bharat Supplies");
  ASSERT_FALSE(bill.empty());
  ASSERT_NE(bill, invoice);
  backToBase();
  const std::string invoiceSaved = stored(invoice), billSaved = stored(bill);
  EXPECT_NE(invoiceSaved.find("H 9.0 "), std::string::npos) << invoiceSaved;
  EXPECT_NE(billSaved.find("H 9.0 "), std::string::npos) << billSaved;

  raise(2);
  EXPECT_EQ(data::bookPlaces(), 2);
  struct Case {
    const char* module;
    const std::string* uuid;
    const std::string* saved;
    const char* message;
  } cases[] = {{"INV", &invoice, &invoiceSaved, "Sales Invoice updated successfully"},
               {"PBL", &bill, &billSaved, "Purchase Invoice updated successfully"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    DocumentEditorController* e = openFromListing(c.module);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(figure("figGst"), QStringLiteral("₹ 2.00"));
    EXPECT_EQ(shownLabel("grandTotal"), QStringLiteral("₹ 9.00"));
    EXPECT_EQ(update(), c.message);
    EXPECT_EQ(stored(*c.uuid), *c.saved);
    backToBase();
  }
  // The invoice prints as it was issued.
  {
    const print::InvoiceModel m = printed(invoice);
    EXPECT_EQ(m.firstTaxAmount, QStringLiteral("₹ 1.00"));
    EXPECT_EQ(m.secondTaxAmount, QStringLiteral("₹ 1.00"));
    EXPECT_EQ(m.roundOffText, QString());
    EXPECT_EQ(m.grandTotalText, QStringLiteral("9.00"));
  }

  // A step to the side: the quantity changed and put back is the stored invoice still; a changed
  // price is priced at two places.
  {
    DocumentEditorController* e = openFromListing("INV");
    ASSERT_NE(e, nullptr);
    typeOver(0, RowItemType::Qty, QStringLiteral("2"));
    QTest::keyClick(cellEdit(0, RowItemType::Qty), Qt::Key_Tab);
    test::settle();
    EXPECT_EQ(shownLabel("grandTotal"), QStringLiteral("₹ 16.52"));
    typeOver(0, RowItemType::Qty, QStringLiteral("1"));
    QTest::keyClick(cellEdit(0, RowItemType::Qty), Qt::Key_Tab);
    test::settle();
    EXPECT_EQ(figure("figGst"), QStringLiteral("₹ 2.00"));
    EXPECT_EQ(shownLabel("grandTotal"), QStringLiteral("₹ 9.00"));
    EXPECT_EQ(update(), "Sales Invoice updated successfully");
    EXPECT_EQ(stored(invoice), invoiceSaved);
    backToBase();
    e = openFromListing("INV");
    ASSERT_NE(e, nullptr);
    typeOver(0, RowItemType::PriceUnit, QStringLiteral("8"));
    QTest::keyClick(cellEdit(0, RowItemType::PriceUnit), Qt::Key_Tab);
    test::settle();
    EXPECT_EQ(figure("figGst"), QStringLiteral("₹ 1.44"));
    EXPECT_EQ(shownLabel("grandTotal"), QStringLiteral("₹ 9.44"));
    EXPECT_EQ(update(), "Sales Invoice updated successfully");
    backToBase();
    const auto header = db::Txn_common_journal().select().txn_uuid().equals(invoice).toSingleOrDefault();
    EXPECT_EQ(header.txn_amount, 9.44);
    EXPECT_EQ(header.total_tax_amount, 1.44);
    EXPECT_EQ(header.round_off, 0.0);
    EXPECT_EQ(posted(invoice, "Output CGST"), 0.72);
    EXPECT_EQ(posted(invoice, "Output SGST"), 0.72);
    EXPECT_EQ(posted(invoice, "Sales"), 8.0);
    EXPECT_EQ(unbalanced(invoice, 2), 0);
  }

  // From two places to three: 1 × ₹84.75 at 18 % (CGST 7.6275 each way, 7.63 at two places) with
  // an other charge of 10.12, rounded off to ₹110.
  const std::string paise = saveDocument("INV", QStringLiteral("84.75"), QStringLiteral("10.12"), true, "Acme Traders");
  ASSERT_FALSE(paise.empty());
  ASSERT_NE(paise, invoice);
  backToBase();
  const std::string paiseSaved = stored(paise);
  EXPECT_NE(paiseSaved.find("H 110.0 10.12 "), std::string::npos) << paiseSaved;
  raise(1);
  EXPECT_EQ(data::bookPlaces(), 3);
  {
    DocumentEditorController* e = openFromListing("INV");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(figure("figGst"), QStringLiteral("₹ 15.260"));
    EXPECT_EQ(shownLabel("grandTotal"), QStringLiteral("₹ 110.000"));
    // The page scrolled by the wheel over the discount's kind leaves it Flat.
    auto* kind = find<QComboBox>("discountKind");
    ASSERT_NE(kind, nullptr);
    const QPointF at = QRectF(kind->rect()).center();
    QWheelEvent wheel(at, kind->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(kind, &wheel);
    test::settle();
    EXPECT_EQ(kind->currentText(), QStringLiteral("Flat"));
    EXPECT_EQ(e->header->journal.txn_discount_type, data::FlatPercentageOptions::flat);
    EXPECT_EQ(update(), "Sales Invoice updated successfully");
    EXPECT_EQ(stored(paise), paiseSaved);
    backToBase();
    const print::InvoiceModel m = printed(paise);
    EXPECT_EQ(m.firstTaxAmount, QStringLiteral("₹ 7.630"));
    EXPECT_EQ(m.grandTotalText, QStringLiteral("110.000"));
  }
  EXPECT_EQ(stored(invoice).find("H 9.44 "), 0u);
  EXPECT_EQ(stored(bill), billSaved);
}

// Each line's row on the editor's table shows its share of the figures as posted, so the rows add
// up to the totals row, the GST and the Grand Total beside them, and the phone-shaped list's
// totals are the posted figures too. One line of 1 × ₹7 at 18 % in whole rupees shows GST 2 on its
// row as in its total (its own 1.26 is 1); several lines in one band take its rounding where the
// running sum passes a unit. The A4 print and the thermal roll (read back by pdftotext) print
// each row's GST as an officer who multiplies finds it (1.26 is 1) and keep the posted totals.
TEST_F(ShownValuesTest, EachRowShowsItsShareOfThePostedFigures) {
  struct Line {
    const char* qty;
    const char* price;
    double rate;
  };
  struct Case {
    int places;
    std::vector<Line> lines;
    std::vector<QString> gst, gross;  // each row's, as drawn
    QString totalGst, totalGross;
    // Each printed row's GST and amount: the rate times the row's taxable value, rounded once,
    // as an officer who multiplies finds it (the totals stay the figures as posted).
    std::vector<QString> printedGst, printedGross;
  } cases[] = {
      {0, {{"1", "7", 18}}, {"2"}, {"9"}, "₹ 2", "₹ 9", {"1"}, {"8"}},
      // 0.63 + 0.63 of CGST is 1 in whole rupees: the first line takes it.
      {0, {{"1", "7", 18}, {"1", "7", 18}}, {"2", "0"}, {"9", "7"}, "₹ 2", "₹ 16", {"1", "1"}, {"8", "8"}},
      // Three lines of 0.0045 of CGST each: the band is 0.01, taken by the second.
      {2,
       {{"1", "0.05", 18}, {"1", "0.05", 18}, {"1", "0.05", 18}},
       {"0.00", "0.02", "0.00"},
       {"0.05", "0.07", "0.05"},
       "₹ 0.02",
       "₹ 0.17",
       {"0.01", "0.01", "0.01"},
       {"0.06", "0.06", "0.06"}},
      // Three rates in the CGST and SGST bands at three places: 33.33339 + 1.4 + 0.03996 each way.
      {3,
       {{"3", "123.457", 18}, {"1", "10", 28}, {"2", "0.333", 12}},
       {"66.666", "2.800", "0.080"},
       {"437.037", "12.800", "0.746"},
       "₹ 69.546",
       "₹ 450.583",
       {"66.667", "2.800", "0.080"},
       {"437.038", "12.800", "0.746"}},
  };
  auto setLimit = [&](int places) {
    data::executeMultipleWrites({data::getUpdateQueryByField(Json{{"decimal_limit", places}}, "business_uuid",
                                                             db_.businessUuid, "setting_financial")});
    data::setUserDetail(db_.mobile);
    app->scope().read<MetaDataBloc>().add<FetchMetaData>();
    test::settle();
  };
  auto backToBase = [&] {
    for (int i = 0; i < 4 && app->navigator().currentRoute() != QStringLiteral("base"); ++i) {
      app->navigator().pop();
      test::settle();
    }
  };
  auto total = [this](RowItemType column) {
    auto* cell = qobject_cast<QLabel*>(editor::itemsTableCell(table(), table()->rowCount() - 1, column));
    return cell ? cell->text() : QString();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.places << " places, " << c.lines.size() << " lines");
    setLimit(c.places);
    DocumentEditorController* e = newDocument("INV");
    ASSERT_NE(e, nullptr);
    for (std::size_t k = 0; k < c.lines.size(); ++k) {
      const int row = static_cast<int>(k);
      if (k > 0) clickAddNew();
      chooseItem(row, QStringLiteral("Steel"));
      ASSERT_NO_FATAL_FAILURE(chooseRate(e, row, c.lines[k].rate));
      test::settle();
      typeOver(row, RowItemType::Qty, QString::fromLatin1(c.lines[k].qty));
      QTest::keyClick(cellEdit(row, RowItemType::Qty), Qt::Key_Tab);
      test::settle();
      typeOver(row, RowItemType::PriceUnit, QString::fromLatin1(c.lines[k].price));
      QTest::keyClick(cellEdit(row, RowItemType::PriceUnit), Qt::Key_Tab);
      test::settle();
    }
    for (std::size_t k = 0; k < c.lines.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(cellEdit(static_cast<int>(k), RowItemType::GSTAmt)->text(), c.gst[k]);
      EXPECT_EQ(cellEdit(static_cast<int>(k), RowItemType::GrossAmt)->text(), c.gross[k]);
    }
    EXPECT_EQ(total(RowItemType::GSTAmt), c.totalGst);
    EXPECT_EQ(total(RowItemType::GrossAmt), c.totalGross);
    EXPECT_EQ(shownLabel("grandTotal"), c.totalGross);
    e->header->partyNameController.set("Acme Traders");
    said.clear();
    QTest::mouseClick(find<QPushButton>("saveButton"), Qt::LeftButton);
    test::settle();
    // The bottle was never bought: the save asks first whether to take the stock below zero, and
    // saves once told to.
    auto* question = app->findChild<QLabel*>(QStringLiteral("stockBelowZeroText"));
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->text().startsWith("Stock of Steel Bottle (") && question->text().endsWith(" going out) goes below zero."))
        << question->text().toStdString();
    EXPECT_TRUE(said.empty());
    QTest::mouseClick(app->findChild<QPushButton*>(QStringLiteral("stockSaveAnyway")), Qt::LeftButton);
    test::settle();
    ASSERT_EQ(said.size(), 1u);
    ASSERT_EQ(said[0], "Sales Invoice saved successfully");
    backToBase();
    const std::string uuid = db::Txn_common_journal().select().module_type().equals("INV").toList().back().txn_uuid.value_or("");

    // The prints, read back.
    print::InvoicePrintContext context;
    context.selectedBusiness = data::selectedBusiness();
    context.decimalLimit = c.places;
    const print::InvoiceModel a4Model = print::buildInvoiceModel(context, uuid, false).model;
    const QString a4 = pdfText(print::PrintGenerator::instance().generateEInvoice(a4Model));
    const QString roll = pdfText(print::PrintGenerator::instance().generateThermalInvoice(
        print::buildInvoiceModel(context, uuid, true).model));
    ASSERT_FALSE(a4.isEmpty());
    ASSERT_FALSE(roll.isEmpty());
    // A price is money, printed at the business's places as typed ("7" in whole rupees).
    EXPECT_EQ(a4Model.lineItems.at(0).priceText, QString::fromLatin1(c.lines[0].price));
    // Each figure a pattern's lines end with, in order.
    const auto lastFigures = [](const QString& text, const QString& pattern) {
      QStringList found;
      QRegularExpressionMatchIterator it =
          QRegularExpression(pattern + QStringLiteral("\\s(-?[0-9][0-9.]*)\\s*$"), QRegularExpression::MultilineOption)
              .globalMatch(text);
      while (it.hasNext()) found << it.next().captured(1);
      return found;
    };
    // The A4 row: the item's name with the GST beside it, then the serial number's line ending in
    // the amount; the roll's row ends in the amount.
    const QStringList expectedGst(c.printedGst.begin(), c.printedGst.end()),
        expectedGross(c.printedGross.begin(), c.printedGross.end());
    EXPECT_EQ(lastFigures(a4, QStringLiteral("^\\s*Steel Bottle.*")), expectedGst) << a4.toStdString();
    EXPECT_EQ(lastFigures(a4, QStringLiteral("^\\s*[1-9]\\s+[0-9.]+\\s.*")), expectedGross) << a4.toStdString();
    // The roll folds the line's details under its name; the row's line of quantity, rate and
    // discount ends in its amount.
    EXPECT_EQ(lastFigures(roll, QStringLiteral("^.*\\s[0-9][0-9.]*\\s+[0-9][0-9.]*\\s+[0-9][0-9.]*.*")), expectedGross)
        << roll.toStdString();
    EXPECT_EQ(lastFigures(roll, QStringLiteral("^Total:.*")), QStringList{c.totalGross.mid(2)}) << roll.toStdString();

    if (c.places != 0) continue;
    // A step to the side: the stored invoice opened from its listing row, then the window made
    // tall, lists its lines as a phone does; each line's taxes and the totals are the figures as
    // posted. Back in a wide window the table's rows are too.
    app->navigator().push(QString::fromLatin1(routes::transactionListingScreen), QStringLiteral("INV"));
    test::settle();
    auto* listing = find<QTableView>("transactionTable");
    ASSERT_NE(listing, nullptr);
    QTest::mouseClick(listing->viewport(), Qt::LeftButton, {}, listing->visualRect(listing->model()->index(0, 0)).center());
    test::settle();
    ASSERT_NE(qobject_cast<DocumentEditorScreen*>(top()), nullptr);
    app->resize(QSize(600, 1000));
    test::settle();
    test::settle();
    ASSERT_NE(top()->findChild<QWidget*>(QStringLiteral("mobileBody")), nullptr);
    QStringList taxes;
    QString totalTax;
    const auto labels = top()->findChildren<QLabel*>();
    for (qsizetype i = 0; i < labels.size(); ++i) {
      if (!labels[i]->isVisibleTo(top())) continue;
      if (labels[i]->text() == QStringLiteral("Taxes ") && i + 1 < labels.size()) taxes << labels[i + 1]->text();
      if (labels[i]->text().startsWith(QStringLiteral("Total Tax Amount:"))) totalTax = labels[i]->text();
    }
    ASSERT_EQ(taxes.size(), static_cast<qsizetype>(c.lines.size()));
    for (qsizetype k = 0; k < taxes.size(); ++k) EXPECT_TRUE(taxes[k].endsWith(QStringLiteral(" ") + c.gst[k])) << taxes[k].toStdString();
    EXPECT_TRUE(totalTax.endsWith(c.totalGst)) << totalTax.toStdString();
    app->resize(QSize(1280, 800));
    test::settle();
    test::settle();
    ASSERT_NE(table(), nullptr);
    for (std::size_t k = 0; k < c.lines.size(); ++k)
      EXPECT_EQ(cellEdit(static_cast<int>(k), RowItemType::GSTAmt)->text(), c.gst[k]) << k;
    EXPECT_EQ(total(RowItemType::GSTAmt), c.totalGst);
    backToBase();
  }
}

}  // namespace
}  // namespace kv::app::documents
