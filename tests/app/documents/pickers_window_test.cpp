// The party and item pickers of a sales invoice in a book of thousands of parties and items, as a
// user meets them: a name or code typed by keys into the real fields, the answers read from the
// box drawn under the field, and the first answer chosen by keys only.
#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/app_window.h"
#include "app/documents/documents_fixture.h"
#include "app/popup_reads.h"
#include "documents/editor_screen.h"
#include "editor/suggest_field.h"
#include "parties/parties_support.h"
#include "shell/ardeno_app.h"
#include "shell/focus_order.h"
#include "shell/navigator.h"
#include "ledger/numbering.h"
#include "platform/clock.h"

namespace kv::app::documents {
namespace {

class PickersWindow : public test::DocumentsTest {
 protected:
  // Thousands of parties and items whose names hold the ones typed, the exact ones stored last.
  void fill() {
    const std::string business = db_.businessUuid;
    std::vector<db::Statement> rows;
    const auto party = [&](std::string uuid, std::string name, std::string code) {
      rows.push_back({"INSERT INTO party (uuid, name, party_code, active, is_deleted, business_uuid) VALUES (?, ?, ?, 1, 0, ?)",
                      {std::move(uuid), std::move(name), std::move(code), business}});
    };
    const auto item = [&](std::string uuid, std::string name, std::string code) {
      rows.push_back({"INSERT INTO inventory (uuid, name, code, is_product, active, is_deleted, business_uuid)"
                      " VALUES (?, ?, ?, 1, 1, 0, ?)",
                      {std::move(uuid), std::move(name), std::move(code), business}});
    };
    for (int i = 1; i <= 3000; ++i)
      party("p" + std::to_string(i), "Mehta Textiles " + std::to_string(i), "C" + std::to_string(i));
    party("exact-party", "Mehta Textiles", "MT");
    for (int i = 1; i <= 2000; ++i)
      item("i" + std::to_string(i), "Cotton Shirt " + std::to_string(i), "PB" + std::to_string(10000 + i));
    item("exact-item", "Cotton Shirt", "CS-0001");
    const auto done = db::RE_ZARIRAROdb().executeBatch(rows);
    ASSERT_TRUE(done.success) << done.error;
  }
  void TearDown() override {
    kv::test::closeAppWindow(app);
    test::DocumentsTest::TearDown();
  }
  QWidget* top() { return app->navigator().currentWidget(); }
  editor::SuggestField* field(const char* name) {
    for (auto* f : top()->findChildren<editor::SuggestField*>(QString::fromLatin1(name)))
      if (f->isVisibleTo(top())) return f;
    return nullptr;
  }
  // Clicks into the field, clears it, types the text key by key, and waits for the box's
  // answer to it.
  QStringList typeInto(editor::SuggestField* f, const QString& text) {
    QTest::mouseClick(f, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f->hasFocus(); }));
    QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(f, Qt::Key_Backspace);
    QTest::keyClicks(f, text);
    EXPECT_TRUE(QTest::qWaitFor([&] {
      test::settle();
      // The box's rows answer the text as typed (not an earlier answer, to its first keys).
      return f->text() == text && !f->loading() && !f->requestQueued() && f->boxOpen() && f->searched() == text;
    }));
    return f->shownRows();
  }
  // The book filled, a window of `size`, and a new sales invoice in it once it has loaded.
  DocumentEditorScreen* openSaleInvoice(QSize size) {
    fill();
    registerDocumentRoutes(ArdenoApp::routeTable());
    app = kv::test::openAppWindow(DeviceScreenType::desktop, size);
    app->navigator().push(QString::fromLatin1(partyLinks::addSaleInvoice), QVariantMap{});
    const bool loaded = QTest::qWaitFor([&] {
      test::settle();
      auto* screen = qobject_cast<DocumentEditorScreen*>(top());
      return screen && !screen->controller()->isLoading() && field("partyName");
    });
    return loaded ? qobject_cast<DocumentEditorScreen*>(top()) : nullptr;
  }
  // Invoices numbered "MT/…" from 1 in the display style given, their years as "FY22-23" (and
  // their months in `monthStyle` when given), as the series settings store them.
  static void numberInvoicesAs(const char* displayStyle, const char* monthStyle = nullptr) {
    db::Txn_series_setting series = db::Txn_series_setting::blank();
    series.module_type = "INV";
    series.display_style = displayStyle;
    series.prefix = "MT";
    series.suffix = "";
    series.start_number = 1;
    if (monthStyle) series.month_style = monthStyle;
    series.year_style = "FY22-23";
    ASSERT_TRUE(ledger::SeriesSettingService().saveSeriesSettings(series).isSuccess);
  }
  std::unique_ptr<ArdenoApp> app;
};

TEST_F(PickersWindow, ANameOrCodeTypedIsAnsweredWithItsPartyOrItemFirstAndChosenByKeys) {
  auto* screen = openSaleInvoice(QSize(1280, 800));
  ASSERT_NE(screen, nullptr);

  // The party: the exact name first of three thousand that hold it, under the add entry, at
  // most a screenful of answers.
  auto* party = field("partyName");
  QStringList rows = typeInto(party, QStringLiteral("mehta TEXTILES"));
  ASSERT_GE(rows.size(), 3);
  EXPECT_EQ(rows[0], "+ Add Party");
  EXPECT_EQ(rows[1], "Mehta Textiles (MT)");
  EXPECT_EQ(rows[2], "Mehta Textiles 1 (C1)");
  EXPECT_LE(rows.size(), 51);
  // The first party, below the add entry, shows as current from the start; Down and Up move
  // from it, Up as far as the add entry and no further; Enter chooses the one shown.
  const auto marked = [&] { return kv::test::markedSuggestion(party->window()); };
  EXPECT_EQ(marked(), "Mehta Textiles (MT)");
  QTest::keyClick(party, Qt::Key_Down);
  EXPECT_EQ(marked(), "Mehta Textiles 1 (C1)");
  QTest::keyClick(party, Qt::Key_Up);
  EXPECT_EQ(marked(), "Mehta Textiles (MT)");
  QTest::keyClick(party, Qt::Key_Up);
  EXPECT_EQ(marked(), "+ Add Party");
  QTest::keyClick(party, Qt::Key_Up);
  EXPECT_EQ(marked(), "+ Add Party");
  QTest::keyClick(party, Qt::Key_Down);
  EXPECT_EQ(marked(), "Mehta Textiles (MT)");
  QTest::keyClick(party, Qt::Key_Return);
  test::settle();
  ASSERT_TRUE(screen->controller()->header->selectedParty());
  EXPECT_EQ(screen->controller()->header->selectedParty()->uuid, "exact-party");
  party = field("partyName");  // the header is drawn again for the party chosen
  ASSERT_NE(party, nullptr);
  EXPECT_EQ(party->text(), "Mehta Textiles");

  // A party's code finds it too.
  rows = typeInto(party, QStringLiteral("c2999"));
  ASSERT_GE(rows.size(), 2);
  EXPECT_EQ(rows[1], "Mehta Textiles 2999 (C2999)");
  // A code typed over it and Enter at once, before the box has answered the new text: the Enter
  // waits for that answer and takes its party, not the one the box still shows.
  QTest::keyClick(party, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(party, QStringLiteral("c2998"));
  QTest::keyClick(party, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    test::settle();
    const auto& chosen = screen->controller()->header->selectedParty();
    return chosen && chosen->uuid == "p2998";
  })) << (screen->controller()->header->selectedParty() ? *screen->controller()->header->selectedParty()->uuid : std::string());

  // The item of the first line, found by its code, then by its name typed in another case.
  auto* item = field("itemCell");
  ASSERT_NE(item, nullptr);
  rows = typeInto(item, QStringLiteral("cs-0001"));
  ASSERT_GE(rows.size(), 2);
  EXPECT_EQ(rows[0], "+ Add New Item");
  EXPECT_EQ(rows[1], "Cotton Shirt");
  rows = typeInto(item, QStringLiteral("COTTON SHIRT"));
  ASSERT_GE(rows.size(), 3);
  EXPECT_EQ(rows[0], "+ Add New Item");
  EXPECT_EQ(rows[1], "Cotton Shirt");
  EXPECT_EQ(rows[2], "Cotton Shirt 1");
  EXPECT_LE(rows.size(), 51);
  // The first item, below the add entry, is current; Enter alone chooses it.
  EXPECT_EQ(kv::test::markedSuggestion(item->window()), "Cotton Shirt");
  QTest::keyClick(item, Qt::Key_Return);
  test::settle();
  ASSERT_FALSE(screen->controller()->lines->lineItems->empty());
  EXPECT_EQ(screen->controller()->lines->lineItems->at(0).item_name, "Cotton Shirt");
}

// The focus in the first line's item cell of a chosen party's invoice, the window made smaller
// across a size class: the line table, made anew a turn later in its new room, has the focus in
// the cell again (it was nowhere, and what was typed went nowhere). The page then scrolled to its
// top, the cell below its fold: what is typed next brings the cell into sight with its list of
// answers, and Enter chooses from it (keys typed out of sight closed the list at every key).
TEST_F(PickersWindow, AnItemTypedIntoACellOutOfSightIsSeenAndChosenByKeys) {
  auto* screen = openSaleInvoice(QSize(1920, 1080));
  ASSERT_NE(screen, nullptr);
  auto* party = field("partyName");
  typeInto(party, QStringLiteral("Mehta Textiles"));
  QTest::keyClick(party, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    test::settle();
    return screen->controller()->header->selectedParty().has_value();
  }));
  auto* item = field("itemCell");
  ASSERT_NE(item, nullptr);
  QTest::mouseClick(item, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return item->hasFocus(); }));

  app->resize(960, 640);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    test::settle();
    item = field("itemCell");
    return item && item->hasFocus();
  })) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() + " " + QApplication::focusWidget()->metaObject()->className() : "none");
  auto* page = top()->findChild<QScrollArea*>(QStringLiteral("editorScroll"));
  ASSERT_NE(page, nullptr);
  page->verticalScrollBar()->setValue(0);
  ASSERT_FALSE(seenWhole(item)) << "the cell is in sight at the page's top";
  QTest::keyClicks(item, QStringLiteral("Cotton Shirt"));
  ASSERT_TRUE(QTest::qWaitFor([&] {
    test::settle();
    return item->text() == "Cotton Shirt" && !item->loading() && !item->requestQueued() && item->boxOpen() &&
           item->searched() == "Cotton Shirt";
  }));
  EXPECT_TRUE(seenWhole(item));
  const QStringList rows = item->shownRows();
  ASSERT_GE(rows.size(), 2);
  EXPECT_EQ(rows[1], "Cotton Shirt");
  QTest::keyClick(item, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    test::settle();
    return !screen->controller()->lines->lineItems->empty() &&
           screen->controller()->lines->lineItems->at(0).inventory_uuid == "exact-item";
  }));
}

// A new invoice's suggested number names its own date's month and financial year: typed into the
// real date field, 25/03/2026 at the clock of 15/02/2027 gives FY25-26, and the date typed back
// gives FY26-27 again. A number the user typed stays whatever the date; saved, the document keeps
// the number shown and moves the series on by one.
TEST_F(PickersWindow, ANewInvoicesNumberFollowsTheDateTypedIntoItsDateField) {
  platform::LocalDateTime noon{2027, 2, 15, 12, 0, 0, 0, 0};
  platform::ScopedClock clock(std::make_shared<platform::ManualClock>(platform::fromLocalDateTime(noon) * 1000));
  ASSERT_NO_FATAL_FAILURE(numberInvoicesAs("Prefix/Number/Month/Year", "M01"));

  registerDocumentRoutes(ArdenoApp::routeTable());
  app = kv::test::openAppWindow(DeviceScreenType::desktop, QSize(1280, 800));
  app->navigator().push(QString::fromLatin1(partyLinks::addSaleInvoice), QVariantMap{});
  DocumentEditorScreen* screen = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    test::settle();
    screen = qobject_cast<DocumentEditorScreen*>(top());
    return screen && !screen->controller()->isLoading() && field("partyName");
  }));
  const auto shownNumber = [&]() -> QString {
    for (auto* e : top()->findChildren<QLineEdit*>(QStringLiteral("Invoice Number *")))
      if (e->isVisibleTo(top())) return e->text();
    return QStringLiteral("(no number field)");
  };
  // The date typed by keys on the date box: its digits open the calendar, Enter takes them.
  const auto typeDate = [&](const QString& digits) {
    QPushButton* box = nullptr;
    for (auto* b : top()->findChildren<QPushButton*>(QStringLiteral("Date")))
      if (b->isVisibleTo(top())) box = b;
    ASSERT_NE(box, nullptr);
    box->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }));
    QTest::keyClick(box, digits.at(0).toLatin1());
    QLineEdit* typed = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
      typed = nullptr;
      for (auto* line : top()->window()->findChildren<QLineEdit*>(QStringLiteral("datePickerTyped")))
        if (line->isVisible()) typed = line;
      return typed != nullptr;
    }));
    // The first digit went to the calendar's line; the rest are typed on it.
    QTest::keyClicks(typed, typed->text().isEmpty() ? digits : digits.mid(1));
    QTest::keyClick(typed, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] {
      test::settle();
      for (auto* line : top()->window()->findChildren<QLineEdit*>(QStringLiteral("datePickerTyped")))
        if (line->isVisible()) return false;
      return true;
    }));
  };

  EXPECT_EQ(shownNumber(), "MT/1/M02/FY26-27");
  typeDate(QStringLiteral("25032026"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownNumber() == "MT/1/M03/FY25-26"; })) << shownNumber().toStdString();
  typeDate(QStringLiteral("15022027"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownNumber() == "MT/1/M02/FY26-27"; })) << shownNumber().toStdString();
  typeDate(QStringLiteral("01042026"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownNumber() == "MT/1/M04/FY26-27"; })) << shownNumber().toStdString();
  typeDate(QStringLiteral("31032026"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownNumber() == "MT/1/M03/FY25-26"; })) << shownNumber().toStdString();

  // Saved under the number shown, the series moves on by one.
  DocumentEditorController& editor = *screen->controller();
  QObject::connect(&editor, &editor::EditorController::messageShown, &editor,
                   [this](const QString& text, SnackBarTypes) { messages.push_back(text.toStdString()); });
  editor.header->partyNameController.set("Acme Traders");
  setLine(editor, line("Steel Bottle", 2, 100));
  ASSERT_EQ(saveAndSettle(editor), "Sales Invoice saved successfully");
  const auto stored = storedHeader("INV");
  EXPECT_EQ(stored.txn_number, "MT/1/M03/FY25-26");
  EXPECT_EQ(stored.base_txn_number, 1);
  EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(stored.txn_date.value_or(0)).date(), QDate(2026, 3, 31));
}

// A number the user typed is the user's: a changed date leaves it.
TEST_F(PickersWindow, ATypedNumberStaysWhenTheDateChanges) {
  platform::LocalDateTime noon{2027, 2, 15, 12, 0, 0, 0, 0};
  platform::ScopedClock clock(std::make_shared<platform::ManualClock>(platform::fromLocalDateTime(noon) * 1000));
  ASSERT_NO_FATAL_FAILURE(numberInvoicesAs("Prefix/Number/Year"));
  auto editor = open("INV");
  ASSERT_TRUE(editor->header);
  EXPECT_EQ(editor->header->journal.txn_number, "MT/1/FY26-27");
  editor->header->journal.txn_number = "OWN/7";
  platform::LocalDateTime march{2026, 3, 25, 12, 0, 0, 0, 0};
  editor->header->setTxnDate(platform::fromLocalDateTime(march));
  EXPECT_EQ(editor->header->journal.txn_number, "OWN/7");
  // A stored document keeps its number whatever date it is given.
  editor->header->journal.txn_number = "MT/1/FY26-27";
  editor->header->partyNameController.set("Acme Traders");
  setLine(*editor, line("Steel Bottle", 2, 100));
  ASSERT_EQ(saveAndSettle(*editor), "Sales Invoice saved successfully");
  auto again = open("INV", storedHeader("INV").txn_uuid);
  ASSERT_TRUE(again->header);
  again->header->setTxnDate(platform::fromLocalDateTime(noon));
  EXPECT_EQ(again->header->journal.txn_number, "MT/1/FY26-27");
}

}  // namespace
}  // namespace kv::app::documents
