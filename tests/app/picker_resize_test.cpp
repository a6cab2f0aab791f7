// A calendar opened from a form's date field stays open while the window is resized into another
// size class, and the forms built anew for that size class (Add Party laid out afresh in the wide
// arrangement, a document's header as boxes on a phone and as a tile on a desktop) put new fields
// where the old ones stood. Through the real window on an X server, by keys only: the date typed
// into the calendar is taken by Enter after the resize as without it, shows in the date field of
// the form shown now, stays there through one more resize (it is the form's, not only the field's),
// and the focus goes on to the next field, where the next text typed lands (it opened the calendar
// again and went into it, the date field of the old arrangement having taken the choice).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "app/key_walk.h"
#include "app/x_window.h"
#include "data/party_services.h"
#include "db/database.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "support/wait_until.h"

namespace kv::test {
namespace {

class PickerResize : public KeyWalkTest {
 public:
  // The date picker open over the window, or none.
  QWidget* picker() { return shownChild(&window(), QStringLiteral("datePicker")); }
  // The page's visible text field with this hint, or none.
  QWidget* fieldWithHint(const QString& hint) {
    for (QLineEdit* edit : page()->findChildren<QLineEdit*>())
      if (edit->isVisible() && edit->placeholderText() == hint) return edit;
    for (QPlainTextEdit* edit : page()->findChildren<QPlainTextEdit*>())
      if (edit->isVisible() && edit->placeholderText() == hint) return edit;
    return nullptr;
  }
  // What a widget shows: its own text and that of the labels and line edits inside it.
  static QStringList textsShown(const QWidget* w) {
    QStringList out;
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) out << edit->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) out << button->text();
    for (const QLabel* label : w->findChildren<QLabel*>())
      if (label->isVisible()) out << label->text();
    for (const QLineEdit* edit : w->findChildren<QLineEdit*>())
      if (edit->isVisible()) out << edit->text();
    return out;
  }
  bool resizeAndSettle(const NamedSize& size) {
    QString why;
    const bool done = resizeTo(size, &why);
    EXPECT_TRUE(done) << size.name << ": " << why.toStdString();
    input().sync();
    quiet();
    return done;
  }
};

using Find = std::function<QWidget*(PickerResize&)>;

// The page's date field with the keyboard stop: Add Party's line, a document's "Date" box.
Find partyDate() {
  return [](PickerResize& t) { return shownChild(t.page(), QStringLiteral("dateFieldText")); };
}
Find documentDate() {
  return [](PickerResize& t) -> QWidget* {
    for (QAbstractButton* b : t.page()->findChildren<QAbstractButton*>(QStringLiteral("Date")))
      if (b->isVisible()) return b;
    return nullptr;
  };
}

// An item's opening stock date, in the "Set Stock Details" panel (opened by a click on its heading).
Find stockDate() {
  return [](PickerResize& t) { return shownChild(t.page(), QStringLiteral("openingDate")); };
}
void openStockPanel(PickerResize& t) {
  QWidget* heading = shownChild(t.page(), QStringLiteral("stockPanelHeader"));
  ASSERT_NE(heading, nullptr);
  t.reveal(heading);
  t.input().click(heading);
  t.input().sync();
  t.quiet();
}

// Each form with its date field reached by keys from a text field beside it, opened there by a
// digit typed on it, and the window resized while the calendar is open: from a size
// where the form has one arrangement into one where it is built in another. The wide and the tall
// arrangements both, and back.
TEST_F(PickerResize, ADateTypedInTheCalendarIsTakenAfterTheFormIsBuiltAnew) {
  struct Case {
    const char* what;
    const char* route;
    NamedSize start;
    std::vector<NamedSize> during;  // while the calendar is open
    const char* from;               // the hint of the text field the keys start in
    int towardDate;                 // Qt::Key_Tab or Qt::Key_Backtab
    Find date;
    bool digitsOpen;  // a digit typed on the field opens the calendar with it
    const char* next;  // the hint of the field the focus goes on to after the date (any field when none)
    std::function<void(PickerResize&)> prepare = {};
  };
  const NamedSize kTallPhone{"960x1300", {960, 1300}};
  const Case cases[] = {
      {"Add Party into the wide arrangement", app::routes::addPartyScreen, kLaptop, {kFullHd}, "Opening Balance",
       Qt::Key_Tab, partyDate(), true, "Enter Address"},
      {"Add Party from the smallest window into the wide one", app::routes::addPartyScreen, kMinimum,
       {kLaptop, kMinimum, kFullHd}, "Opening Balance", Qt::Key_Tab, partyDate(), true, "Enter Address"},
      {"Add Party from the wide arrangement back", app::routes::addPartyScreen, kFullHd, {kLaptop}, "Opening Balance",
       Qt::Key_Tab, partyDate(), true, "Enter Address"},
      {"Add Party into the tall arrangement", app::routes::addPartyScreen, kLaptop, {kTallPhone}, "Opening Balance",
       Qt::Key_Tab, partyDate(), true, nullptr},
      {"a sale invoice into the wide arrangement", app::partyLinks::addSaleInvoice, kLaptop, {kFullHd},
       "Invoice Number *", Qt::Key_Tab, documentDate(), true, nullptr},
      {"a sale invoice from a phone's boxes to a desktop's tile", app::partyLinks::addSaleInvoice, kTallPhone,
       {kLaptop}, "Enter Customer Name*", Qt::Key_Backtab, documentDate(), true, nullptr},
      {"an expense into the wide arrangement and the square one", app::partyLinks::addExpense, kLaptop,
       {kFullHd, kSquare}, "Enter Party Name*", Qt::Key_Tab, documentDate(), true, nullptr},
      {"an item's opening stock into the wide arrangement", app::routes::addInventoryScreenNew, kLaptop, {kFullHd},
       "Enter Price / Unit", Qt::Key_Tab, stockDate(), true, "Enter Item Location", openStockPanel},
      {"an item's opening stock into the tall arrangement", app::routes::addInventoryScreenNew, kLaptop,
       {kTallPhone}, "Enter Price / Unit", Qt::Key_Tab, stockDate(), true, "Enter Item Location", openStockPanel},
  };
  ASSERT_TRUE(open(kLaptop.size));
  int day = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++day;
    const QString dd = QStringLiteral("%1").arg(day, 2, 10, QLatin1Char('0'));
    const QString typed = dd + QStringLiteral("122026");
    const QString shown = dd + QStringLiteral("/12/2026");
    ASSERT_TRUE(resizeAndSettle(c.start));
    visit(root(), {QString::fromLatin1(c.route), {}});
    quiet();
    if (c.prepare) {
      c.prepare(*this);
      if (HasFatalFailure()) return;
    }
    QWidget* from = fieldWithHint(QString::fromLatin1(c.from));
    ASSERT_NE(from, nullptr) << "no field \"" << c.from << "\" on " << route().toStdString() << " among "
                             << [&] {
                                  QStringList hints;
                                  for (QLineEdit* e : page()->findChildren<QLineEdit*>())
                                    if (e->isVisible()) hints << e->placeholderText() + "#" + e->objectName();
                                  return hints.join('|').toStdString();
                                }();
    ASSERT_TRUE(clickInto(from));
    for (int i = 0; i < 12 && !(c.date(*this) && QApplication::focusWidget() == c.date(*this)); ++i) key(c.towardDate);
    ASSERT_NE(c.date(*this), nullptr);
    ASSERT_EQ(QApplication::focusWidget(), c.date(*this)) << "the keys reached " << focused().toStdString();
    if (c.digitsOpen) {
      type(typed);
    } else {
      key(Qt::Key_Return);
      ASSERT_TRUE(waitUntil([&] { return picker() != nullptr; })) << "Enter opened no calendar";
      type(typed);
    }
    ASSERT_TRUE(waitUntil([&] { return picker() != nullptr; })) << "no calendar opened; the keys are at " << focused().toStdString();
    auto* line = qobject_cast<QLineEdit*>(shownChild(picker(), QStringLiteral("datePickerTyped")));
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->text(), typed);

    for (const NamedSize& size : c.during) {
      SCOPED_TRACE(size.name);
      ASSERT_TRUE(resizeAndSettle(size));
      ASSERT_NE(picker(), nullptr) << "the calendar closed with the resize";
      EXPECT_EQ(line->text(), typed) << "the typed date changed with the resize";
      EXPECT_TRUE(picker()->isAncestorOf(QApplication::focusWidget()))
          << "the keyboard left the calendar for " << focused().toStdString();
    }
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return picker() == nullptr; })) << "Enter left the calendar open";
    quiet();
    QWidget* date = c.date(*this);
    ASSERT_NE(date, nullptr);
    EXPECT_TRUE(textsShown(date).contains(shown)) << "the date field shows " << textsShown(date).join('|').toStdString();
    QString why;
    EXPECT_TRUE(screenShowsWidget(date, &why)) << why.toStdString();

    // The focus went on from the date field: the next text typed lands in the field it went to and
    // opens no calendar.
    ASSERT_TRUE(waitUntil([&] {
      QWidget* now = QApplication::focusWidget();
      return now && now != c.date(*this) && (qobject_cast<QLineEdit*>(now) || qobject_cast<QPlainTextEdit*>(now));
    }, 3000)) << "the focus stayed at " << focused().toStdString();
    QWidget* next = QApplication::focusWidget();
    if (c.next) {
      EXPECT_EQ(next, fieldWithHint(QString::fromLatin1(c.next))) << focused().toStdString();
    }
    auto* nextLine = qobject_cast<QLineEdit*>(next);
    type(QStringLiteral("42"));
    EXPECT_EQ(picker(), nullptr) << "the text typed next opened the calendar";
    if (nextLine && !nextLine->isReadOnly()) {
      EXPECT_TRUE(nextLine->text().contains(QStringLiteral("42"))) << focused().toStdString();
    }

    // The date is the form's: laid out again at the size the case began with, it is still shown.
    ASSERT_TRUE(resizeAndSettle(c.start));
    ASSERT_TRUE(waitUntil([&] { return c.date(*this) && textsShown(c.date(*this)).contains(shown); }))
        << "after one more resize the date field shows "
        << (c.date(*this) ? textsShown(c.date(*this)).join('|').toStdString() : std::string("nothing"));
  }
}

// A party's group sheet, opened by Enter on the group field and searched by typing, through a resize
// that builds Add Party anew: the sheet stays with what was typed, Enter takes the group into the
// group field shown now, and the keyboard goes on from it to the next field (not back to the group
// field of the old arrangement, nor nowhere).
TEST_F(PickerResize, APartysGroupChosenAfterTheFormIsBuiltAnewLandsInTheFieldShownNow) {
  for (const char* name : {"Retail", "Wholesale"}) {
    const auto added = data::PartyServices::addPartyGroup({{"name", name}, {"parent_uuid", nullptr}});
    ASSERT_TRUE(added.isSuccess) << added.message;
  }
  ASSERT_TRUE(db::RE_ZARIRAROdb()
                  .executeWrite({"UPDATE m_module_custom_setting SET current_json = json_set(current_json, '$.group', json('true')) "
                                 "WHERE module_code = 'PARTY'",
                                 {}})
                  .success);
  const auto sheet = [this] { return shownChild(&window(), QStringLiteral("groupPicker")); };
  const auto groupShown = [this]() -> QString {
    auto* text = qobject_cast<QLabel*>(shownChild(page(), QStringLiteral("groupFieldText")));
    return text ? text->text() : QStringLiteral("(no group field)");
  };
  const auto onGroupField = [this] {
    for (QWidget* w = QApplication::focusWidget(); w && w != page(); w = w->parentWidget())
      if (w->objectName() == QLatin1String("groupField")) return true;
    return false;
  };
  ASSERT_TRUE(open(kLaptop.size));
  const NamedSize kTallPhone{"960x1300", {960, 1300}};
  for (const auto& [start, into] : {std::pair{kLaptop, kFullHd}, std::pair{kLaptop, kTallPhone}}) {
    SCOPED_TRACE(into.name);
    ASSERT_TRUE(resizeAndSettle(start));
    visit(root(), {QString::fromLatin1(app::routes::addPartyScreen), {}});
    quiet();
    QWidget* email = fieldWithHint(QStringLiteral("Email Id"));
    ASSERT_NE(email, nullptr);
    ASSERT_TRUE(clickInto(email));
    for (int i = 0; i < 12 && !onGroupField(); ++i) key(Qt::Key_Tab);
    ASSERT_TRUE(onGroupField()) << "Tab reached " << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr; })) << "Enter opened no sheet; " << focused().toStdString();
    type(QStringLiteral("Whole"));
    ASSERT_TRUE(resizeAndSettle(into));
    ASSERT_NE(sheet(), nullptr) << "the sheet closed with the resize";
    auto* search = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(search, nullptr) << "the keyboard left the sheet for " << focused().toStdString();
    EXPECT_EQ(search->text(), QStringLiteral("Whole"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sheet() == nullptr; })) << "Enter took nothing";
    ASSERT_TRUE(waitUntil([&] { return groupShown() == QLatin1String("Wholesale"); })) << groupShown().toStdString();
    ASSERT_TRUE(waitUntil([&] {
      QWidget* now = QApplication::focusWidget();
      return now && page()->isAncestorOf(now) && !onGroupField() &&
             (qobject_cast<QLineEdit*>(now) || qobject_cast<QPlainTextEdit*>(now));
    }, 3000)) << "the keyboard did not go on: " << focused().toStdString();
    QWidget* next = QApplication::focusWidget();
    type(QStringLiteral("12"));
    EXPECT_EQ(sheet(), nullptr) << "the keys opened the sheet again";
    const QString held = qobject_cast<QLineEdit*>(next) ? qobject_cast<QLineEdit*>(next)->text()
                                                        : qobject_cast<QPlainTextEdit*>(next)->toPlainText();
    EXPECT_TRUE(held.contains(QStringLiteral("12"))) << focused().toStdString();
    ASSERT_TRUE(resizeAndSettle(start));
    EXPECT_TRUE(waitUntil([&] { return groupShown() == QLatin1String("Wholesale"); })) << groupShown().toStdString();
  }
}

// A date typed on a form's date box, reached by keys: its first digit opens the calendar and the
// whole date goes into the calendar's date line (the receipt's and the payment's boxes dropped the
// digits; Enter opened the calendar, which then took the keys), and Enter takes it into the box.
TEST_F(PickerResize, ADateTypedOnADateBoxGoesIntoItsCalendar) {
  struct Case {
    const char* what;
    const char* route;
    const char* box;   // the date box's name
    const char* from;  // the hint of a text field to start in, or none: where the page puts the keys
    int towardDate;
  };
  const Case cases[] = {
      {"a receipt", app::routes::receiptForm, "dateCard", nullptr, Qt::Key_Backtab},
      {"a payment", app::routes::paymentAgainstBill, "dateCard", nullptr, Qt::Key_Backtab},
      {"an expense", app::partyLinks::addExpense, "Date", "Enter Party Name*", Qt::Key_Tab},
  };
  ASSERT_TRUE(open(kLaptop.size));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    visit(root(), {QString::fromLatin1(c.route), {}});
    quiet();
    const auto box = [&] { return shownChild(page(), QString::fromLatin1(c.box)); };
    ASSERT_NE(box(), nullptr);
    if (c.from) {
      QWidget* from = fieldWithHint(QString::fromLatin1(c.from));
      ASSERT_NE(from, nullptr);
      ASSERT_TRUE(clickInto(from));
    }
    for (int i = 0; i < 15 && QApplication::focusWidget() != box(); ++i) key(c.towardDate);
    ASSERT_EQ(QApplication::focusWidget(), box()) << "the keys reached " << focused().toStdString();
    type(QStringLiteral("05122026"));
    ASSERT_TRUE(waitUntil([&] { return picker() != nullptr; })) << "the digits opened no calendar";
    auto* line = qobject_cast<QLineEdit*>(shownChild(picker(), QStringLiteral("datePickerTyped")));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("05122026"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return picker() == nullptr; })) << "Enter left the calendar open";
    EXPECT_TRUE(waitUntil([&] { return box() && textsShown(box()).contains(QStringLiteral("05/12/2026")); }))
        << "the box shows " << (box() ? textsShown(box()).join('|').toStdString() : std::string("nothing"));
  }
}

}  // namespace
}  // namespace kv::test
