// The transaction listing's controller against a real business (load, filter, void, delete,
// the settings drawer) and what its views show for a row (columns, due texts, row menu).
#include "app/documents/documents_fixture.h"
#include "documents/transaction_listing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTableView>

#include "app/calendar_clicks.h"
#include "cashbank/voucher_form_bloc.h"
#include "cashbank/voucher_form_controller.h"
#include "documents/listing_model.h"
#include "documents/listing_views.h"
#include "shell/formats.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "support/wait_until.h"

namespace kv::app::documents {
namespace {

using test::DocumentsTest;

class ListingTest : public DocumentsTest {
 protected:
  // Saves an invoice of 100 for the party, dated `date`; its uuid.
  std::string invoice(const std::string& partyName, const std::string& number, QDateTime date) {
    auto e = open("INV");
    e->header->partyNameController.set(partyName);
    e->header->journal.txn_number = number;
    e->header->journal.txn_date = date.toMSecsSinceEpoch();
    setLine(*e, line("Steel Bottle", 1, 100));
    EXPECT_EQ(saveAndSettle(*e), "Sales Invoice saved successfully");
    return *db::Txn_common_journal().select().txn_number().equals(number).toSingle()->txn_uuid;
  }
  std::unique_ptr<TransactionListingController> listing(const std::string& moduleCode) {
    auto c = std::make_unique<TransactionListingController>(moduleCode);
    c->metaData = &metaData;
    QObject::connect(c.get(), &TransactionListingController::messageShown, c.get(),
                     [this](const QString& t, SnackBarTypes) { messages.push_back(t.toStdString()); });
    c->onInit();
    test::settle();
    return c;
  }
  static std::vector<std::string> numbers(const TransactionListingController& c) {
    std::vector<std::string> out;
    for (std::uint32_t at : c.filteredTransactions()) out.push_back(c.transactions()[at].txn_number.value_or(""));
    return out;
  }
};

TEST_F(ListingTest, AModuleWithoutDocumentsHasNothingToFilter) {
  auto c = listing("SQU");
  EXPECT_FALSE(c->isLoading);
  EXPECT_FALSE(c->hasTransactions);
  EXPECT_TRUE(c->filters.empty());
  EXPECT_TRUE(c->filteredTransactions().empty());
  EXPECT_FALSE(c->isSettingsLoading());  // the drawer's controller is made once the master data is in
  EXPECT_EQ(c->settingsController->title, "Sale Quotation Settings");
}

TEST_F(ListingTest, SearchDateRangeAndFiltersNarrowTheRows) {
  const QDate d(2024, 3, 5);
  invoice("Acme Traders", "INV-1", QDateTime(d, QTime(0, 0)));  // exactly the start of the range
  invoice("Bacon Stores", "inv-2", QDateTime(d.addDays(1), QTime(12, 0)));
  const std::string third = invoice("Zeta", "INV-3", QDateTime(d.addDays(2), QTime(9, 0)));
  auto c = listing("INV");
  ASSERT_TRUE(c->hasTransactions);
  EXPECT_EQ(numbers(*c), (std::vector<std::string>{"INV-3", "inv-2", "INV-1"}));  // newest first

  struct Case {
    QString search;
    std::vector<std::string> expected;
  };
  for (const Case& s : {Case{"ACME", {"INV-1"}}, Case{"inv-", {"INV-3", "inv-2", "INV-1"}}, Case{"zeta", {"INV-3"}},
                        Case{"nothing", {}}}) {
    c->searchText = s.search;
    c->filterTransactionList();
    EXPECT_EQ(numbers(*c), s.expected) << s.search.toStdString();
  }
  c->searchText.clear();
  // Whole days, the first day's 00:00 included.
  c->setDateRange(d, d.addDays(1));
  EXPECT_EQ(numbers(*c), (std::vector<std::string>{"inv-2", "INV-1"}));
  c->startDate.reset();
  c->endDate.reset();

  // Filter names combine as a union, and stay chosen across reloads.
  c->voidTransaction(third);
  test::settle();
  EXPECT_EQ(messages.back(), "Transaction voided successfully");
  EXPECT_EQ(c->filters, (std::vector<std::string>{"Approved", "Partially Paid", "Paid", "Void"}));
  c->selectedFilters = {"Void"};
  c->filterTransactionList();
  EXPECT_EQ(numbers(*c), (std::vector<std::string>{"INV-3"}));
  c->selectedFilters = {"Void", "Approved"};
  c->filterTransactionList();
  EXPECT_EQ(numbers(*c).size(), 3u);
  c->selectedFilters = {"Paid"};
  c->loadDate();
  test::settle();
  EXPECT_TRUE(c->filteredTransactions().empty());

  // Only a voided document is deleted from the menu; it leaves the listing.
  c->deleteTransaction(third);
  test::settle();
  EXPECT_EQ(messages.back(), "Transaction deleted successfully");
  EXPECT_EQ(c->transactions().size(), 2u);
}

// The row menu as a user opens it: a click on the desktop Action cell or on a card's menu icon
// opens the row's entries; "Void" voids that row's document and its menu then offers "Delete",
// which takes it out of the listing.
TEST_F(ListingTest, RowMenusOpenFromTheirCellAndIconAndAct) {
  invoice("Acme Traders", "INV-1", QDateTime(QDate(2024, 3, 5), QTime(9, 0)));
  invoice("Bacon Stores", "INV-2", QDateTime(QDate(2024, 3, 6), QTime(9, 0)));
  for (DeviceScreenType device : {DeviceScreenType::desktop, DeviceScreenType::mobile}) {
    const bool desktop = device == DeviceScreenType::desktop;
    SCOPED_TRACE(desktop ? "table" : "cards");
    AppService::instance().setDeviceScreenType(device);
    auto c = listing("INV");
    TransactionListingScreen screen(c.get());
    screen.resize(desktop ? QSize(1280, 800) : QSize(390, 844));
    screen.show();
    test::settle();
    auto menuOf = [&](int row) -> QMenu* {
      QAbstractItemView* view = nullptr;
      QPoint at;
      if (desktop) {
        auto* table = screen.findChild<TransactionTableView*>("transactionTable");
        if (table) {
          const QModelIndex cell = table->model()->index(row, table->rows()->columnOf(DesktopTransactionRowType::Action));
          table->scrollTo(cell);
          at = table->visualRect(cell).center();
        }
        view = table;
      } else {
        auto* cards = screen.findChild<CardGridView*>("transactionCards");
        if (cards) at = cards->partRect(row, "cardMenu").center();
        view = cards;
      }
      if (!view) return nullptr;
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
      return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    };
    auto entries = [](QMenu* menu) {
      std::vector<QString> out;
      for (QAction* a : menu->actions()) out.push_back(a->text());
      return out;
    };
    auto trigger = [](QMenu* menu, const QString& text) {
      for (QAction* a : menu->actions())
        if (a->text() == text) {
          menu->close();
          a->trigger();
          return;
        }
      ADD_FAILURE() << "no " << text.toStdString();
    };
    if (desktop) {
      // A click on the status chip gives its text to select and copy; a click elsewhere puts it away.
      auto* table = screen.findChild<TransactionTableView*>("transactionTable");
      const QModelIndex status = table->model()->index(0, table->rows()->columnOf(DesktopTransactionRowType::Status));
      table->scrollTo(status);
      QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(status).center());
      QPointer<QLabel> chip = table->viewport()->findChild<QLabel*>("statusChip");
      ASSERT_NE(chip, nullptr);
      EXPECT_TRUE(chip->isVisible());
      EXPECT_EQ(chip->text(), "Approved");
      EXPECT_TRUE(chip->textInteractionFlags() & Qt::TextSelectableByMouse);
      const QModelIndex number = table->model()->index(1, 0);
      table->scrollTo(number);
      QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(number).center());
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_TRUE(!chip || !chip->isVisible());
    }
    QMenu* menu = menuOf(0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(entries(menu), rowMenuEntries("INV", "Approved"));
    if (!desktop) {
      // A card's other places open nothing.
      menu->close();
      auto* cards = screen.findChild<QAbstractItemView*>("transactionCards");
      QTest::mouseClick(cards->viewport(), Qt::LeftButton, {}, cards->visualRect(cards->model()->index(0, 0)).center());
      EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
      menu = menuOf(0);
      ASSERT_NE(menu, nullptr);
    }
    trigger(menu, "Void");
    test::settle();
    ASSERT_EQ(messages.back(), "Transaction voided successfully");
    EXPECT_EQ(c->filteredRow(0).txn_status, "Void");
    menu = menuOf(0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(entries(menu), std::vector<QString>{"Delete"});
    trigger(menu, "Delete");
    test::settle();
    ASSERT_EQ(messages.back(), "Transaction deleted successfully");
    EXPECT_EQ(numbers(*c), std::vector<std::string>{"INV-1"});
    auto* view = screen.findChild<QAbstractItemView*>(desktop ? "transactionTable" : "transactionCards");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->model()->rowCount(), 1);
    // The next device's listing starts from the other invoice again.
    invoice("Bacon Stores", desktop ? "INV-3" : "INV-4", QDateTime(QDate(2024, 3, 7), QTime(9, 0)));
  }
  AppService::instance().setDeviceScreenType(DeviceScreenType::unidentified);
}

TEST_F(ListingTest, APickedDayHoldsItsFirstAndLastMillisecond) {
  const QDate d(2026, 4, 2);
  struct Case {
    std::string number;
    QDateTime at;
    bool kept;
  };
  const Case cases[] = {{"BEFORE", QDateTime(d.addDays(-1), QTime(23, 59, 59, 999)), false},
                        {"FIRST", QDateTime(d, QTime(0, 0)), true},
                        {"LATE", QDateTime(d, QTime(23, 59, 30)), true},
                        {"LAST", QDateTime(d, QTime(23, 59, 59, 999)), true},
                        {"AFTER", QDateTime(d.addDays(1), QTime(0, 0)), false}};
  for (const Case& k : cases) invoice("Acme Traders", k.number, k.at);
  auto c = listing("INV");
  c->setDateRange(d, d);
  for (const Case& k : cases) {
    const auto shown = numbers(*c);
    EXPECT_EQ(std::find(shown.begin(), shown.end(), k.number) != shown.end(), k.kept) << k.number;
  }
}

// The calendar button opens the shared date-range picker as the listing takes it: the days written
// "dd/MM/yyyy", one saved day a range of that day.
TEST_F(ListingTest, TheCalendarButtonPicksTheRangeInTheSharedPicker) {
  AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
  invoice("Acme Traders", "INV-1", QDateTime(QDate(2026, 4, 12), QTime(9, 0)));
  invoice("Acme Traders", "INV-2", QDateTime(QDate(2026, 4, 13), QTime(9, 0)));
  auto c = listing("INV");
  TransactionListingScreen screen(c.get());
  screen.resize(1280, 800);
  screen.show();
  test::settle();
  // The box's outline: grey, and blue once a range is chosen.
  auto outline = [&screen] {
    for (auto* box : screen.findChildren<QWidget*>(QStringLiteral("dateFilter")))
      if (box->isVisible()) return box->grab().toImage().pixelColor(box->width() / 2, 0);
    return QColor();
  };
  EXPECT_EQ(outline(), argb(AppColors::borderGrey));
  auto* button = screen.findChild<QAbstractButton*>(QStringLiteral("dateRangeButton"));
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  auto* picker = screen.window()->findChild<QWidget*>(QStringLiteral("dateRangePicker"));
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(kv::test::clickCalendarDay(picker->findChild<QCalendarWidget*>(QStringLiteral("dateRangeCalendar")),
                                         QDate(2026, 4, 12)));
  EXPECT_EQ(picker->findChild<QLabel*>(QStringLiteral("dateRangeText"))->text(), QStringLiteral("12/04/2026 – End date"));
  QTest::mouseClick(picker->findChild<QAbstractButton*>(QStringLiteral("dateRangeSave")), Qt::LeftButton);
  test::settle();
  ASSERT_TRUE(c->startDate && c->endDate);
  EXPECT_EQ(*c->startDate, QDateTime(QDate(2026, 4, 12), QTime(0, 0)));
  EXPECT_EQ(c->endDate->date(), QDate(2026, 4, 12));
  EXPECT_EQ(numbers(*c), std::vector<std::string>{"INV-1"});
  EXPECT_EQ(outline(), argb(AppColors::accentBlue));
}

// A receipt dated after today has not paid anything yet: the invoice listing shows the due as on
// now and a status that agrees with it, read from the drawn table.
TEST_F(ListingTest, AnInvoicePaidOnlyByALaterReceiptIsListedAsNotYetPaid) {
  const QDateTime morning(QDate::currentDate().addDays(-1), QTime(9, 0));
  // Receipts against invoices settle the oldest first.
  invoice("Meera Stores", "INV-PAID", morning);
  invoice("Meera Stores", "INV-PART", morning.addSecs(60));
  const std::string later = invoice("Meera Stores", "INV-LATER", morning.addSecs(120));
  const auto stored = db::Txn_common_journal().select().txn_uuid().equals(later).toSingleOrDefault();
  const double total = stored.txn_amount.value_or(0);
  ASSERT_GT(total, 40);
  struct Receipt {
    QDate day;
    double amount;
  } receipts[] = {{QDate::currentDate(), total + 40}, {QDate::currentDate().addDays(1), 2 * total - 40}};
  for (const Receipt& r : receipts) {
    cashbank::ReceiptFormBloc bloc;
    cashbank::VoucherFormController c(&bloc, &metaData,
                                      {.kindCode = "RAB", .partyUuid = QString::fromStdString(*stored.party_uuid)});
    QObject::connect(&bloc, &BlocBase::stateChanged, &c, [&c](const StatePtr& s) {
      if (auto* f = dynamic_cast<const cashbank::voucherform::FetchedState*>(s.get())) c.onFetched(*f);
    });
    c.start();
    test::settle();
    ASSERT_FALSE(bloc.lists()->cashBankAccounts.empty());
    c.chooseAccount(bloc.lists()->cashBankAccounts.front());
    c.pickDate(r.day);
    test::settle();
    c.setAmountText(QString::number(r.amount, 'f', 2));
    test::settle();
    auto saved = c.save();
    ASSERT_TRUE(std::holds_alternative<cashbank::TxnReceiptPaymentDetail>(saved)) << std::get<QString>(saved).toStdString();
    bloc.add<cashbank::voucherform::GenerateReceipt>(std::get<cashbank::TxnReceiptPaymentDetail>(saved));
    ASSERT_TRUE(kv::test::waitUntil([&] { test::settle(); return bloc.is<cashbank::voucherform::SavedState>(); }));
  }
  // The book stores every invoice as settled...
  for (const char* number : {"INV-PAID", "INV-PART", "INV-LATER"})
    EXPECT_EQ(db::Txn_common_journal().select().txn_number().equals(number).toSingleOrDefault().txn_status, "TRPD")
        << number;

  // ...and the listing says what is paid as on now.
  AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
  auto c = listing("INV");
  TransactionListingScreen screen(c.get());
  screen.resize(1280, 800);
  screen.show();
  auto* table = screen.findChild<QTableView*>("transactionTable");
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(kv::test::waitUntil([&] { test::settle(); return table->model()->rowCount() == 3; }));
  using C = DesktopTransactionRowType;
  const auto& columns = DesktopTransactionRowTypes::currentList()();
  const auto column = [&](C k) { return static_cast<int>(std::find(columns.begin(), columns.end(), k) - columns.begin()); };
  const auto amount = [](double v) { return QLocale(QLocale::English, QLocale::India).toString(v, 'f', 2); };
  struct Shown {
    const char* number;
    const char* status;
    QString due;
  } shown[] = {{"INV-PAID", "Paid", amount(0)},
               {"INV-PART", "Partially Paid", amount(total - 40)},
               {"INV-LATER", "Approved", amount(total)}};
  for (const Shown& expected : shown) {
    SCOPED_TRACE(expected.number);
    int row = -1;
    for (int r = 0; r < table->model()->rowCount(); ++r)
      if (table->model()->index(r, column(C::Number)).data().toString() == expected.number) row = r;
    ASSERT_GE(row, 0);
    EXPECT_EQ(table->model()->index(row, column(C::Status)).data(TransactionRowsModel::StatusRole).toString(),
              expected.status);
    EXPECT_EQ(table->model()->index(row, column(C::DueAmount)).data().toString(), expected.due);
    // What is not paid yet is counted in days like any due; a paid invoice shows none.
    EXPECT_EQ(table->model()->index(row, column(C::DueDays)).data().toString().isEmpty(),
              std::string(expected.status) == "Paid");
  }
  AppService::instance().setDeviceScreenType(DeviceScreenType::unidentified);
}

TEST_F(ListingTest, ExpenseFiltersByGst) {
  for (bool gst : {true, false}) {
    auto e = open("EXP");
    static_cast<AddExpenseController&>(*e).switchGst(gst);
    e->header->partyNameController.set("Power Company");
    setLine(*e, line("Electricity", 1, 100));
    ASSERT_EQ(saveAndSettle(*e), "Expense saved successfully");
  }
  auto c = listing("EXP");
  EXPECT_EQ(c->filters, (std::vector<std::string>{"Approved", "Partially Paid", "Paid", "GST", "Non-GST", "Void"}));
  struct Case {
    std::vector<std::string> chosen;
    size_t rows;
  };
  for (const Case& f : {Case{{"GST"}, 1}, Case{{"Non-GST"}, 1}, Case{{"GST", "Non-GST"}, 2}, Case{{"Void"}, 0}}) {
    c->selectedFilters = f.chosen;
    c->filterTransactionList();
    EXPECT_EQ(c->filteredTransactions().size(), f.rows);
  }
}

TEST_F(ListingTest, TheDrawerStoresTheSettingsOnlyOnceTheyAreLoaded) {
  std::vector<Json> stored;
  SettingsBloc settingsBloc([&](const Json& map) {
    stored.push_back(map);
    return data::Result<>();
  });
  TransactionListingController early("INV");
  early.metaData = &metaData;
  early.settingsBloc = &settingsBloc;
  early.onDrawerClosed();  // before the drawer's controller exists
  test::settle();
  EXPECT_TRUE(stored.empty());

  auto c = listing("INV");
  c->settingsBloc = &settingsBloc;
  auto& general = *c->settingsController->tempData()->mainSettings.front();
  const bool phone = general.toggle("searchPhone");
  general.toggleTile("searchPhone").isEnabled.set(!phone);
  c->onDrawerClosed();
  test::settle();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(editor::DocumentSettings::read(metaData, "INV").searchPhone, !phone);  // editors opened now see it
}

TEST(ListingTexts, DueLinesOfPhoneCards) {
  const std::int64_t due = QDateTime(QDate(2024, 3, 5), QTime(0, 0)).toMSecsSinceEpoch();
  struct Case {
    int days;
    std::string module;
    QString text;
  };
  for (const Case& c : {Case{3, "SOR", "• Expire on 3 days"}, Case{0, "SOR", "• Expire today"},
                        Case{-1, "SOR", "• Overdue by 1 day"}, Case{-2, "INV", "• Overdue by 2 days"},
                        Case{0, "POR", "• Valid till today"}, Case{4, "POR", "• Valid till 05/03/2024"},
                        Case{4, "INV", "• Due on 05/03/2024"}, Case{0, "PBL", "• Due today"}})
    EXPECT_EQ(TransactionListingController::getOverDueText(c.days, due, c.module), c.text) << c.days << c.module;
}

TEST(ListingTexts, DueTextsCountWholeDaysFromToday) {
  // Late in the evening, so that a count in hours from now would differ from a count of dates.
  const QDateTime now(QDate(2026, 12, 14), QTime(22, 30));
  const QDate today = now.date();
  const auto at = [](QDate d, QTime t = QTime(0, 0)) { return QDateTime(d, t).toMSecsSinceEpoch(); };
  struct Case {
    std::int64_t due;
    std::string status;
    std::optional<int> cardDays;
    QString desktop;
  };
  for (const Case& c : {Case{at(today.addDays(-3)), "Approved", -3, "Overdue by 3 days"},
                        Case{at(today.addDays(-1), QTime(23, 59)), "Partially Paid", -1, "Overdue by 1 days"},
                        Case{at(today), "Approved", 0, "Due in 0 days"},
                        Case{at(today, QTime(23, 59, 59, 999)), "Expired", 0, "Due in 0 days"},
                        Case{at(today.addDays(1)), "Approved", 1, "Due in 1 days"},
                        Case{at(today.addDays(9)), "Approved", 9, "Due in 9 days"},
                        Case{at(today.addDays(10)), "Approved", 10, ""},
                        Case{at(today.addDays(-3)), "Paid", std::nullopt, ""},
                        Case{at(today.addDays(-3)), "Void", std::nullopt, ""},
                        Case{at(today.addDays(1)), "Void", std::nullopt, ""}}) {
    CommonDisplayItems row;
    row.txn_date = at(today.addDays(-40));  // the document's own date plays no part
    row.due_date = c.due;
    row.txn_status = c.status;
    EXPECT_EQ(cardDays(row, today), c.cardDays) << c.due << c.status;
    EXPECT_EQ(desktopDueText(row, now).text, c.desktop) << c.due << c.status;
  }
  CommonDisplayItems undated;
  EXPECT_TRUE(desktopDueText(undated, now).text.isEmpty());
  EXPECT_EQ(cardDays(undated, today), std::nullopt);
}

// The due line of each phone card and the due cell of each desktop row, as the screen shows them
// for documents dated long ago and due three days ago, today, tomorrow, and one voided.
TEST(ListingScreen, CardsAndCellsCountDueDaysFromToday) {
  const QDate today = QDate::currentDate();
  const auto row = [&](const char* number, int dueIn, const char* status) {
    CommonDisplayItems r;
    r.txn_number = number;
    r.txn_date = QDateTime(today.addDays(-40), QTime(9, 0)).toMSecsSinceEpoch();
    r.due_date = QDateTime(today.addDays(dueIn), QTime(0, 0)).toMSecsSinceEpoch();
    r.txn_status = status;
    r.total_amount = 100;
    r.balance_due = 100;
    return r;
  };
  struct Case {
    std::string module;
    CommonDisplayItems row;
    QString card;  // "" for no due line
    QString cell;
  };
  const std::vector<Case> cases{
      {"INV", row("INV-OLD", -3, "Approved"), "• Overdue by 3 days", "Overdue by 3 days"},
      {"INV", row("INV-NOW", 0, "Partially Paid"), "• Due today", "Due in 0 days"},
      {"INV", row("INV-NEXT", 1, "Approved"),
       "• Due on " + formatDate(QDateTime(today.addDays(1), QTime(0, 0)), dateFormat), "Due in 1 days"},
      {"INV", row("INV-VOID", -3, "Void"), "", ""},
      {"POR", row("PO-NOW", 0, "Approved"), "• Valid till today", "Due in 0 days"},
      {"SOR", row("SO-NEXT", 1, "Approved"), "• Expire on 1 days", "Due in 1 days"},
      {"SOR", row("SO-VOID", 1, "Void"), "", ""},
  };
  for (DeviceScreenType device : {DeviceScreenType::mobile, DeviceScreenType::desktop}) {
    AppService::instance().setDeviceScreenType(device);
    for (const Case& k : cases) {
      TransactionListingController c(k.module);
      c.isLoading = false;
      c.hasTransactions = true;
      c.setTransactions({k.row});
      TransactionListingScreen screen(&c);
      const std::string what = *k.row.txn_number + (device == DeviceScreenType::mobile ? " card" : " cell");
      if (device == DeviceScreenType::mobile) {
        auto* cards = screen.findChild<CardGridView*>("transactionCards");
        ASSERT_NE(cards, nullptr) << what;
        ASSERT_EQ(cards->model()->rowCount(), 1) << what;
        // The card the list draws for the row.
        const auto card = cards->cards()->card(cards->model()->index(0, 0), QSize(360, 200));
        ASSERT_NE(card, nullptr) << what;
        auto* due = card->findChild<QLabel*>("dueLine");
        EXPECT_EQ(due ? due->text() : QString(), k.card) << what;
      } else {
        auto* table = screen.findChild<QTableView*>("transactionTable");
        ASSERT_NE(table, nullptr) << what;
        const auto& columns = DesktopTransactionRowTypes::currentList()();
        const auto at = std::find_if(columns.begin(), columns.end(), [](DesktopTransactionRowType t) {
          return t == DesktopTransactionRowType::DueDays || t == DesktopTransactionRowType::ExpireOn;
        });
        ASSERT_NE(at, columns.end()) << what;
        ASSERT_EQ(table->model()->rowCount(), 1) << what;
        EXPECT_EQ(table->model()->index(0, static_cast<int>(at - columns.begin())).data().toString(), k.cell) << what;
      }
    }
  }
  AppService::instance().setDeviceScreenType(DeviceScreenType::unidentified);
}

// The listing's amounts stand right-aligned; a long overdue wording
// shows whole in its column (or the column gives way), and a receipt's bill list says the same
// words for the same document.
TEST(ListingScreen, AmountsStandRightAndDueWordsShowWholeAndAgreeWithTheBillList) {
  AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
  const QDate today = QDate::currentDate();
  CommonDisplayItems r;
  r.txn_uuid = "u1";
  r.txn_number = "INV-0981";
  r.party_name = "Acme Traders";
  r.txn_date = QDateTime(today.addDays(-1000), QTime(9, 0)).toMSecsSinceEpoch();
  r.due_date = QDateTime(today.addDays(-981), QTime(9, 0)).toMSecsSinceEpoch();
  r.txn_status = "Partially Paid";
  r.total_amount = 123456.5;
  r.balance_due = 23456.5;
  TransactionListingController c("INV");
  c.isLoading = false;
  c.hasTransactions = true;
  c.setTransactions({r});
  using C = DesktopTransactionRowType;
  for (const int width : {720, 1040, 1680}) {
    SCOPED_TRACE(width);
    TransactionListingScreen screen(&c);
    screen.resize(width, 600);
    screen.show();
    test::settle();
    auto* table = screen.findChild<QTableView*>("transactionTable");
    ASSERT_NE(table, nullptr);
    const auto& columns = DesktopTransactionRowTypes::currentList()();
    for (size_t k = 0; k < columns.size(); ++k) {
      const int col = static_cast<int>(k);
      const QModelIndex cell = table->model()->index(0, col);
      const bool amount = columns[k] == C::InvoiceAmount || columns[k] == C::ReceivedAmount || columns[k] == C::DueAmount;
      const auto align = Qt::Alignment(cell.data(Qt::TextAlignmentRole).toInt());
      EXPECT_EQ(bool(align & Qt::AlignRight), amount) << DesktopTransactionRowTypes::title(columns[k]).toStdString();
      if (columns[k] == C::DueDays && !table->isColumnHidden(col)) {
        const QString text = cell.data().toString();
        EXPECT_EQ(text, "Overdue by 981 days");
        // What the cell needs to show it (its text and padding) within the column.
        EXPECT_LE(table->sizeHintForIndex(cell).width(), table->columnWidth(col));
      }
    }
  }
  // The receipt's bill list: the same document, the same words.
  db::Txn_common_journal bill;
  bill.txn_date = r.txn_date;
  bill.due_date = r.due_date;
  EXPECT_EQ(cashbank::dueBy(bill).text, "Overdue by 981 days");
  EXPECT_TRUE(cashbank::dueBy(bill).overdue);
  bill.due_date = QDateTime(today.addDays(3), QTime(0, 0)).toMSecsSinceEpoch();
  EXPECT_EQ(cashbank::dueBy(bill).text, "Due in 3 days");
  AppService::instance().setDeviceScreenType(DeviceScreenType::unidentified);
}

// A listing longer than a page of the database worker's: after its first screenful the rest comes
// a page at a time, and a read another screen sends meanwhile is answered between the pages, not
// after the whole listing. The table ends with every document, newest first.
TEST_F(ListingTest, ALongListingComesInPagesAndOtherReadsGoBetweenThem) {
  constexpr int kDocuments = 1100;
  const QDateTime first(QDate(2024, 4, 1), QTime(10, 0));
  std::vector<data::SqlStatement> rows;
  for (int i = 0; i < kDocuments; ++i)
    rows.push_back(data::getInsertQuery(
        "txn_common_journal",
        Json{{"txn_uuid", "bulk-" + std::to_string(i)}, {"txn_number", "B-" + std::to_string(i)},
             {"txn_date", first.addSecs(3600LL * i).toMSecsSinceEpoch()}, {"module_type", "INV"},
             {"txn_status", "TRAP"}, {"is_deleted", 0}, {"party_uuid", "walk-in"}, {"txn_amount", 10.0 + i},
             {"balance_due", 0.0}, {"business_uuid", db_.businessUuid}}));
  data::executeMultipleWrites(rows);

  AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
  TransactionListingController c("INV");
  c.metaData = &metaData;
  TransactionListingScreen screen(&c);
  screen.resize(1280, 800);
  screen.show();
  c.onInit();
  DatabaseWorker::instance().drain();
  QCoreApplication::processEvents();  // the first screenful is in
  auto* table = screen.findChild<QTableView*>("transactionTable");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->model()->rowCount(), kDocuments);
  EXPECT_EQ(table->model()->index(0, 0).data().toString(), "B-1099");
  ASSERT_LT(c.transactions().size(), static_cast<std::size_t>(kDocuments));

  std::optional<std::size_t> inWhenAnswered;
  DatabaseWorker::instance().run<int>(
      &c, [] { return 0; }, [&](int) { inWhenAnswered = c.transactions().size(); });
  test::settle();
  ASSERT_TRUE(inWhenAnswered.has_value());
  EXPECT_LT(*inWhenAnswered, static_cast<std::size_t>(kDocuments));
  ASSERT_EQ(c.transactions().size(), static_cast<std::size_t>(kDocuments));
  table = screen.findChild<QTableView*>("transactionTable");
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->model()->rowCount(), kDocuments);
  for (const int row : {0, 49, 50, 999, 1000, kDocuments - 1})
    EXPECT_EQ(table->model()->index(row, 0).data().toString(), QString("B-%1").arg(kDocuments - 1 - row)) << row;
  AppService::instance().setDeviceScreenType(DeviceScreenType::unidentified);
}

// Rows of a listing without a database: "N0", "N1", ... with uuids "u0", "u1", ...
std::vector<CommonDisplayItems> someRows(int n) {
  std::vector<CommonDisplayItems> out;
  for (int i = 0; i < n; ++i) {
    CommonDisplayItems r;
    r.txn_uuid = "u" + std::to_string(i);
    r.txn_number = "N" + std::to_string(i);
    r.txn_date = QDateTime(QDate(2024, 3, 5), QTime(9, 0)).toMSecsSinceEpoch();
    r.txn_status = "Approved";
    r.party_name = "Acme Traders";
    r.total_amount = 100 + i;
    out.push_back(r);
  }
  return out;
}

// A long listing's views count every row from its first screenful on, so the scroll bar is
// proportional and one Ctrl+End on the focused view reaches the last row; the rows after the first
// screenful show empty until they come, and then the view keeps its place; a search that changes
// the first rows starts it again at the top. In both layouts.
TEST(ListingScreen, LongListingsCountEveryRowFromTheFirstScreenful) {
  constexpr int kRows = 120;
  const int firstScreen = static_cast<int>(ledger::kListingFirstScreen);
  for (DeviceScreenType device : {DeviceScreenType::desktop, DeviceScreenType::mobile}) {
    const bool desktop = device == DeviceScreenType::desktop;
    SCOPED_TRACE(desktop ? "table" : "cards");
    AppService::instance().setDeviceScreenType(device);
    TransactionListingController c("INV");
    c.isLoading = false;
    c.hasTransactions = true;
    const char* name = desktop ? "transactionTable" : "transactionCards";
    // The first screenful of 120 rows.
    c.setTransactions(someRows(firstScreen), kRows);
    TransactionListingScreen screen(&c);
    screen.resize(desktop ? QSize(1280, 800) : QSize(390, 844));
    screen.show();
    QApplication::setActiveWindow(&screen);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen, 30000));
    QPointer<QAbstractItemView> view = screen.findChild<QAbstractItemView*>(name);
    ASSERT_NE(view, nullptr);
    QAbstractItemModel* model = view->model();
    ASSERT_EQ(model->rowCount(), kRows);
    EXPECT_FALSE(model->canFetchMore({}));
    EXPECT_EQ(model->index(firstScreen - 1, 0).data().toString(), "N49");
    EXPECT_EQ(model->index(firstScreen, 0).data().toString(), "");  // still to come
    // Every row, the ones still to come too, stands at the first row's height.
    if (auto* table = qobject_cast<QTableView*>(view.data())) {
      EXPECT_GT(table->rowHeight(0), 0);
      EXPECT_EQ(table->rowHeight(kRows - 1), table->rowHeight(0));
    }
    // The scroll bar spans all 120 rows: a page is a small part of it.
    QScrollBar* bar = view->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 2 * bar->pageStep());

    // A click gives the view the keyboard; Ctrl+End goes to the last row, Ctrl+Home back.
    const QModelIndex firstCell = model->index(0, 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(firstCell).center());
    ASSERT_EQ(QApplication::focusWidget(), view.data());
    // (The last row comes into sight; a grid of cards may keep its margin below it.)
    const auto lastRowShown = [&] {
      return view->viewport()->rect().intersects(view->visualRect(model->index(kRows - 1, 0)));
    };
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(lastRowShown());
    EXPECT_GT(bar->value(), bar->maximum() - bar->pageStep());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    EXPECT_GT(bar->value(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    EXPECT_TRUE(lastRowShown());
    EXPECT_GT(bar->value(), bar->maximum() - bar->pageStep());

    // The rest comes in: the view keeps its place and the rows show.
    bar->setValue(bar->maximum() / 2);
    const int place = bar->value();
    ASSERT_GT(place, 0);
    c.setTransactions(someRows(kRows));
    QCoreApplication::processEvents();
    ASSERT_EQ(view, screen.findChild<QAbstractItemView*>(name));
    EXPECT_EQ(bar->value(), place);
    ASSERT_EQ(model->rowCount(), kRows);
    EXPECT_EQ(model->index(kRows - 1, 0).data().toString(), "N119");
    c.searchText = QStringLiteral("N11");
    c.filterTransactionList();
    QCoreApplication::processEvents();
    ASSERT_TRUE(view);
    EXPECT_EQ(model->rowCount(), 11);  // N11, N110 ... N119
    EXPECT_EQ(model->index(0, 0).data().toString(), "N11");
    EXPECT_EQ(bar->value(), 0);
  }
  AppService::instance().setDeviceScreenType(DeviceScreenType::unidentified);
}

// The table follows the search box as a user types and deletes quickly: "Tablet" leaves the one
// invoice of its party, six BackSpaces bring back all three, "T" leaves the two whose party holds a
// t ("Tablet House", "Walkin Cust"). Read from the table's model after each key, without scrolling it.
TEST(ListingScreen, TheTableWidensAgainAsTheSearchTextIsDeleted) {
  AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
  TransactionListingController c("INV");
  c.isLoading = false;
  c.hasTransactions = true;
  std::vector<CommonDisplayItems> rows = someRows(3);
  rows[0].party_name = "Tablet House";  // the newest, first in the table
  rows[1].party_name = "Walkin Cust";
  rows[2].party_name = "Acme Co";
  c.setTransactions(rows);
  TransactionListingScreen screen(&c);
  screen.resize(1280, 800);
  screen.show();
  QCoreApplication::processEvents();
  QLineEdit* field = nullptr;
  for (auto* edit : screen.findChildren<QLineEdit*>("listingSearch"))
    if (edit->isVisible()) field = edit;
  ASSERT_NE(field, nullptr);
  // The numbers the visible table holds, once the window has had its turn.
  auto shown = [&] {
    QCoreApplication::processEvents();
    std::vector<QString> out;
    for (auto* table : screen.findChildren<QTableView*>("transactionTable"))
      if (table->isVisible())
        for (int r = 0; r < table->model()->rowCount(); ++r) out.push_back(table->model()->index(r, 0).data().toString());
    return out;
  };
  QTest::keyClicks(field, "Tablet");
  EXPECT_EQ(shown(), (std::vector<QString>{"N0"}));
  for (int i = 0; i < 6; ++i) QTest::keyClick(field, Qt::Key_Backspace);
  QCoreApplication::processEvents();
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(shown(), (std::vector<QString>{"N0", "N1", "N2"}));
  QTest::keyClicks(field, "T");
  EXPECT_EQ(shown(), (std::vector<QString>{"N0", "N1"}));
  AppService::instance().setDeviceScreenType(DeviceScreenType::unidentified);
}

// The search field as a user types in it: each keystroke leaves exactly the rows whose number or
// party holds the text (any case), within the chosen days and filters; longer texts narrow the
// rows left, a shorter one, another range or filter looks at all rows again, and rows read
// afterwards are searched as they come.
TEST(ListingScreen, TheSearchFieldLeavesTheMatchingRowsAtEachKeystroke) {
  const std::vector<std::string> parties{"Acme Traders", "Bacon Stores", "ACME North", "Zeta Agencies", "Cab Co",
                                         "ÉCOLE Zürich", "Ärzte Ñandú"};
  const QDate first(2024, 3, 1);
  auto rows = [&](int n) {
    std::vector<CommonDisplayItems> out;
    for (int i = 0; i < n; ++i) {
      CommonDisplayItems r;
      r.txn_uuid = "u" + std::to_string(i);
      r.txn_number = (i % 3 == 0 ? "inv-" : "INV-") + std::to_string(i);
      r.txn_date = QDateTime(first.addDays(i % 10), QTime(9, 0)).toMSecsSinceEpoch();
      r.txn_status = i % 4 == 0 ? "Void" : "Approved";
      if (i % 7 != 0) r.party_name = parties[static_cast<size_t>(i) % parties.size()];
      out.push_back(r);
    }
    return out;
  };
  // The rows that should be shown, worked out over all rows.
  auto expected = [](const TransactionListingController& c) {
    std::vector<QString> out;
    const QString text = c.searchText.toLower();
    for (const auto& r : c.transactions()) {
      const QString number = QString::fromStdString(r.txn_number.value_or("")).toLower();
      const QString party = QString::fromStdString(r.party_name.value_or("")).toLower();
      if (!number.contains(text) && !party.contains(text)) continue;
      if (c.startDate && !(*r.txn_date >= c.startDate->toMSecsSinceEpoch() && *r.txn_date <= c.endDate->toMSecsSinceEpoch()))
        continue;
      if (!c.selectedFilters.empty() &&
          std::find(c.selectedFilters.begin(), c.selectedFilters.end(), *r.txn_status) == c.selectedFilters.end())
        continue;
      out.push_back(QString::fromStdString(*r.txn_number));
    }
    return out;
  };
  AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
  TransactionListingController c("INV");
  c.isLoading = false;
  c.setTransactions(rows(static_cast<int>(ledger::kListingFirstScreen)));
  TransactionListingScreen screen(&c);
  screen.resize(1280, 800);
  screen.show();
  QCoreApplication::processEvents();
  // The search field shown (the controls are made again when the days or filters change).
  auto field = [&]() -> QLineEdit* {
    for (auto* edit : screen.findChildren<QLineEdit*>("listingSearch"))
      if (edit->isVisible()) return edit;
    ADD_FAILURE() << "no search field";
    return nullptr;
  };
  // The numbers the table shows.
  auto shown = [&] {
    std::vector<QString> out;
    QTableView* table = nullptr;
    for (auto* t : screen.findChildren<QTableView*>("transactionTable"))
      if (t->isVisible()) table = t;
    if (!table) return out;
    QAbstractItemModel* model = table->model();
    for (int r = 0; r < model->rowCount(); ++r) out.push_back(model->index(r, 0).data().toString());
    return out;
  };
  struct Step {
    const char* what;
    std::function<void()> act;
  };
  const std::vector<Step> steps{
      {"a", [&] { QTest::keyClicks(field(), "a"); }},
      {"ac", [&] { QTest::keyClicks(field(), "c"); }},
      {"acm", [&] { QTest::keyClicks(field(), "m"); }},
      {"back to ac", [&] { QTest::keyClick(field(), Qt::Key_Backspace); }},
      {"a few days", [&] { c.setDateRange(first.addDays(2), first.addDays(5)); }},
      {"acme", [&] { QTest::keyClicks(field(), "ME"); }},
      {"void only", [&] {
         c.selectedFilters = {"Void"};
         c.filterTransactionList();
       }},
      {"all days", [&] {
         c.startDate.reset();
         c.endDate.reset();
         c.filterTransactionList();
       }},
      {"inv-1", [&] {
         field()->selectAll();
         QTest::keyClicks(field(), "Inv-1");
       }},
      {"the rest read", [&] { c.setTransactions(rows(120)); }},
      {"inv-11", [&] { QTest::keyClicks(field(), "1"); }},
      {"any status", [&] {
         c.selectedFilters.clear();
         c.filterTransactionList();
       }},
      {"nothing", [&] { QTest::keyClicks(field(), "zz"); }},
      {"letters beyond ASCII", [&] {
         c.searchText = QString::fromUtf8("ÉCOLE ZÜ");
         c.filterTransactionList();
       }},
      {"more of them", [&] {
         c.searchText = QString::fromUtf8("äRZTE ñ");
         c.filterTransactionList();
       }},
      {"cleared", [&] {
         field()->selectAll();
         QTest::keyClick(field(), Qt::Key_Delete);
       }},
  };
  for (const Step& step : steps) {
    step.act();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), expected(c)) << step.what << " (searching \"" << c.searchText.toStdString() << "\")";
  }
  EXPECT_EQ(shown().size(), 120u);
  AppService::instance().setDeviceScreenType(DeviceScreenType::unidentified);
}

TEST(ListingTexts, RowMenuAndColumnsByModule) {
  const std::vector<QString> sales{"Print", "Print Thermal(2mm)", "Print Thermal(3mm)", "Edit", "Void"};
  EXPECT_EQ(rowMenuEntries("SDC", "Approved"), sales);
  EXPECT_EQ(rowMenuEntries("POR", "Expired"), (std::vector<QString>{"Edit", "Void"}));
  EXPECT_EQ(rowMenuEntries("INV", "Void"), (std::vector<QString>{"Delete"}));

  using C = DesktopTransactionRowType;
  struct Case {
    std::string module;
    std::vector<C> columns;
  };
  for (const Case& c : {
           Case{"INV", {C::Number, C::Date, C::Customer, C::InvoiceAmount, C::ReceivedAmount, C::DueAmount, C::DueDays,
                        C::SalesType, C::Status, C::Action}},
           Case{"PCN", {C::Number, C::Date, C::Vendor, C::InvoiceAmount, C::Settled, C::Balance, C::PurchaseInvInfo,
                        C::SalesType, C::Status, C::Action}},
           Case{"SDC", {C::Number, C::Date, C::Consignee, C::InvoiceAmount, C::ChallanType, C::SalesType, C::Status,
                        C::Action}},
           Case{"POR", {C::Number, C::Date, C::Vendor, C::InvoiceAmount, C::ExpireOn, C::SalesType, C::Status, C::Action}},
           Case{"EXP", {}}})
    EXPECT_EQ(DesktopTransactionRowTypes::forModule(c.module), c.columns) << c.module;

  CommonDisplayItems row;
  row.total_amount = 1234.5;
  row.balance_due = 234.5;
  // Grouped the Indian way, as every amount on screen.
  EXPECT_EQ(DesktopTransactionRowTypes::cellText(C::ReceivedAmount, row, QDateTime()), "1,000.00");
  EXPECT_EQ(DesktopTransactionRowTypes::cellText(C::InvoiceAmount, row, QDateTime()), "1,234.50");
  row.total_amount = 12345678.9;
  EXPECT_EQ(DesktopTransactionRowTypes::cellText(C::InvoiceAmount, row, QDateTime()), "1,23,45,678.90");
  row.total_amount.reset();
  EXPECT_EQ(DesktopTransactionRowTypes::cellText(C::InvoiceAmount, row, QDateTime()), "0.00");
}

}  // namespace
}  // namespace kv::app::documents
