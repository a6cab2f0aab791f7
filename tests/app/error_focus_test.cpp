// A form's check that fails puts the focus on the field it speaks of, through the real window:
// the form is filled as a person fills it, Enter is pressed, and the error's field has the keyboard
// (scrolled into sight), so that the next key typed lands in it and nowhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/x_window.h"
#include "parties/parties_support.h"
#include "shell/ardeno_app.h"
#include "shell/focus_order.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/snack_bar.h"
#include "support/wait_until.h"

namespace kv::test {
namespace {

class ErrorFocus : public XWindowTest {
 public:
  QWidget* page() { return root().navigator().currentWidget(); }

  // The shown line edit of the page whose hint reads `hint`, or whose name (or a frame's round it,
  // two levels up) is `hint`.
  QLineEdit* field(const QString& hint) {
    for (QLineEdit* edit : page()->findChildren<QLineEdit*>()) {
      if (!edit->isVisible()) continue;
      if (edit->placeholderText() == hint) return edit;
      int level = 0;
      for (QWidget* w = edit; w && level < 3; w = w->parentWidget(), ++level)
        if (w->objectName() == hint) return edit;
    }
    return nullptr;
  }
  // The line edit above, else the button of the drop-down whose shown text reads `hint`.
  QWidget* fieldOrPicker(const QString& hint) {
    if (QLineEdit* edit = field(hint)) return edit;
    for (QWidget* box : page()->findChildren<QWidget*>(QStringLiteral("businessIndustryDropDown"))) {
      if (!box->isVisible()) continue;
      for (QLabel* label : box->findChildren<QLabel*>())
        if (label->isVisible() && label->text() == hint) return box->findChild<QPushButton*>();
    }
    return nullptr;
  }

  // What a person sees of the focused widget, for the messages.
  static std::string focused() {
    QWidget* f = QApplication::focusWidget();
    if (!f) return "nothing";
    QString said = QString::fromLatin1(f->metaObject()->className()) + QLatin1Char('#') + f->objectName();
    if (auto* edit = qobject_cast<QLineEdit*>(f)) said += QStringLiteral(" \"") + edit->placeholderText() + QLatin1Char('"');
    if (auto* button = qobject_cast<QAbstractButton*>(f)) said += QStringLiteral(" \"") + button->text() + QLatin1Char('"');
    return said.toStdString();
  }

  QString shownError() {
    auto* host = window().findChild<app::SnackBarHost*>(QString(), Qt::FindDirectChildrenOnly);
    return host && host->isVisible() && host->currentType() == app::SnackBarTypes::error ? host->currentText() : QString();
  }

  void typeAt(const QString& hint, const QString& text) {
    QLineEdit* edit = field(hint);
    ASSERT_TRUE(edit) << "no field " << hint.toStdString();
    typeInto(edit, text, 10);
    quiet();
  }

  // Clicks the radio tile (or any button) that reads `text`.
  void clickButton(const QString& text) {
    QWidget* found = nullptr;
    for (QWidget* w : page()->findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      auto* button = qobject_cast<QAbstractButton*>(w);
      if ((button && button->text() == text) || w->accessibleName() == text) {
        found = w;
        break;
      }
    }
    ASSERT_TRUE(found) << "no " << text.toStdString();
    reveal(found);
    input().click(found);
    input().sync();
    quiet();
  }
};

// A table of forms and the field their check names. Each form is filled so that one check fails,
// with the focus left in another field; Enter brings the message, and the focus lands in the
// field the message speaks of, in sight; a "Z" typed next is in that field. ("Party Name is
// missing" put the focus on the Customer box, and the "Z" was lost; a sale's "Invalid GSTIN
// number" put it on the invoice's number at the top; "Item Name is mandatory" and a bank's "Bank
// Name cannot be empty" left it where it was; "Please select a vendor" put it in "Vendor Bill No".)
TEST_F(ErrorFocus, AFormsErrorPutsTheFocusInTheFieldItSpeaksOf) {
  struct Case {
    const char* what;
    const char* route;
    std::function<void(ErrorFocus&)> fill;  // leaves the focus in a field other than the failing one
    const char* message;
    const char* failing;  // the hint or name of the field that failed
    const char* next = "Z";  // what is typed next; none: Enter, which opens the failing picker's list
    bool typedLast = false;  // the failing field was typed last and keeps the focus
  };
  const Case cases[] = {
      {"a party without GSTIN and without a name", app::routes::addPartyScreen,
       [](ErrorFocus& t) {
         t.clickButton(QStringLiteral("No"));
         t.typeAt(QStringLiteral("Enter PAN*"), QStringLiteral("ABCDE1234F"));
       },
       "Party Name is missing", "Party Name*"},
      {"a party with a GSTIN too short", app::routes::addPartyScreen,
       [](ErrorFocus& t) {
         t.clickButton(QStringLiteral("Yes"));
         t.typeAt(QStringLiteral("Enter GSTIN*"), QStringLiteral("27ABCDE"));
         t.typeAt(QStringLiteral("Party Name*"), QStringLiteral("Asha Stores"));
       },
       "Invalid GSTIN", "Enter GSTIN*"},
      {"a party with a short mobile", app::routes::addPartyScreen,
       [](ErrorFocus& t) {
         t.clickButton(QStringLiteral("No"));
         t.typeAt(QStringLiteral("Enter PAN*"), QStringLiteral("ABCDE1234F"));
         t.typeAt(QStringLiteral("Party Name*"), QStringLiteral("Asha Stores"));
         t.typeAt(QStringLiteral("Party Code*"), QStringLiteral("AS01"));
         t.typeAt(QStringLiteral("Mobile Number"), QStringLiteral("98765"));
         t.typeAt(QStringLiteral("Email Id"), QStringLiteral("asha@example.com"));
       },
       "Invalid Mobile Number", "Mobile Number", "4"},
      {"a sale with a GSTIN that is none", app::partyLinks::addSaleInvoice,
       [](ErrorFocus& t) {
         t.typeAt(QStringLiteral("partyName"), QStringLiteral("Walk-in Buyer"));
         t.typeAt(QStringLiteral("GSTIN"), QStringLiteral("NOTE"));
       },
       "Invalid GSTIN number", "GSTIN", "Z", true},
      {"a sale with a GSTIN that is none and a phone typed after it", app::partyLinks::addSaleInvoice,
       [](ErrorFocus& t) {
         t.typeAt(QStringLiteral("partyName"), QStringLiteral("Walk-in Buyer"));
         t.typeAt(QStringLiteral("GSTIN"), QStringLiteral("NOTE"));
         t.typeAt(QStringLiteral("Phone Number"), QStringLiteral("9876543210"));
       },
       "Invalid GSTIN number", "GSTIN"},
      {"a purchase without a vendor", app::partyLinks::addPurchaseInvoice,
       [](ErrorFocus& t) { t.typeAt(QStringLiteral("Vendor Bill No"), QStringLiteral("VB-17")); },
       "Please select a vendor", "partyName"},
      {"a business without its organisation type", app::routes::createBusinessScreen,
       [](ErrorFocus& t) {
         t.clickButton(QStringLiteral("PAN"));
         t.typeAt(QStringLiteral("registrationNumber"), QStringLiteral("ABCDE1234F"));
         t.typeAt(QStringLiteral("businessName"), QStringLiteral("Asha Traders"));
       },
       "Please select a Organisation type", "Select Organisation Type*", nullptr},
      {"an item without a name", app::routes::addInventoryScreenNew,
       [](ErrorFocus& t) { t.typeAt(QStringLiteral("Item Code *"), QStringLiteral("P-77")); },
       "Item Name is mandatory", "Item Name *"},
      {"a bank account without a name", app::routes::bankForm,
       [](ErrorFocus& t) { t.typeAt(QStringLiteral("IFSC Code*"), QStringLiteral("SBIN0001234")); },
       "Bank Name cannot be empty", "Bank Name*"},
      {"a journal without a number", app::routes::journalForm,
       [](ErrorFocus& t) {
         QLineEdit* number = t.field(QStringLiteral("journalNumber"));
         ASSERT_TRUE(number);
         ASSERT_TRUE(t.clickInto(number));
         t.input().key(Qt::Key_A, Qt::ControlModifier);
         t.input().key(Qt::Key_Backspace);
         t.input().sync();
         t.typeAt(QStringLiteral("Narration"), QStringLiteral("Opening entries"));
       },
       "Please enter a number.", "journalNumber"},
  };
  ASSERT_TRUE(open(kLaptop.size));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    visit(root(), {QString::fromLatin1(c.route), {}});
    quiet();
    c.fill(*this);
    if (HasFatalFailure()) return;
    QWidget* failing = fieldOrPicker(QString::fromLatin1(c.failing));
    ASSERT_TRUE(failing) << "no field " << c.failing;
    if (c.typedLast) ASSERT_EQ(QApplication::focusWidget(), failing) << focused();
    else ASSERT_NE(QApplication::focusWidget(), failing) << "the focus is in the failing field already";
    auto textOf = [](QWidget* w) {
      auto* edit = qobject_cast<QLineEdit*>(w);
      return edit ? edit->text() : QString();
    };
    const QString before = textOf(failing);
    input().key(Qt::Key_Return);
    input().sync();
    ASSERT_TRUE(waitUntil([&] { return shownError() == QLatin1String(c.message); }))
        << "the bar says \"" << shownError().toStdString() << "\"";
    quiet();
    failing = fieldOrPicker(QString::fromLatin1(c.failing));  // the form may have been built again
    ASSERT_TRUE(failing);
    EXPECT_EQ(QApplication::focusWidget(), failing) << "the focus is on " << focused();
    EXPECT_TRUE(app::seenWhole(failing)) << "the field that failed is out of sight";
    if (c.next) {
      input().key(Qt::Key_End);
      input().type(QString::fromLatin1(c.next), 10);
      input().sync();
      quiet();
      EXPECT_EQ(textOf(failing), before + QString::fromLatin1(c.next)) << "the key went to " << focused();
    } else {
      input().key(Qt::Key_Return);
      input().sync();
      EXPECT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; })) << "Enter opened no list";
      input().key(Qt::Key_Escape);
      input().sync();
      quiet();
    }
    // Leaves the form without a question.
    visit(root(), {QString::fromLatin1(app::routes::dashboard), {}});
    quiet();
  }
}

// The dialog that makes a new expense type says its error under its fields: "Please link account",
// and the focus goes to the account's list (it went to the parent's), which Enter then opens; an
// account chosen there, the error goes.
TEST_F(ErrorFocus, TheNewExpenseTypesMissingAccountTakesTheFocus) {
  ASSERT_TRUE(open(kLaptop.size));
  visit(root(), {QString::fromLatin1(app::partyLinks::addExpense), {}});
  quiet();
  QWidget* addItems = shownChild(page(), QStringLiteral("addItems"));
  ASSERT_TRUE(addItems);
  reveal(addItems);
  input().click(addItems);
  input().sync();
  ASSERT_TRUE(waitUntil([this] { return route() == QLatin1String(app::routes::commonAddItem); })) << route().toStdString();
  quiet();
  const auto focusText = [] {
    auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    return button ? button->text() : QString();
  };
  ASSERT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("expenseType")) << focused();
  input().key(Qt::Key_Return);
  input().sync();
  ASSERT_TRUE(waitUntil([this] { return shownChild(&window(), QStringLiteral("expenseTypeList")) != nullptr; }));
  for (int i = 0; i < 6 && focusText() != QLatin1String("+Add Expense Type"); ++i) {
    input().key(Qt::Key_Tab);
    input().sync();
  }
  ASSERT_EQ(focusText(), QStringLiteral("+Add Expense Type")) << focused();
  input().key(Qt::Key_Return);
  input().sync();
  ASSERT_TRUE(waitUntil([this] { return shownChild(&window(), QStringLiteral("addExpenseType")) != nullptr; }));
  quiet();
  QWidget* dialog = shownChild(&window(), QStringLiteral("addExpenseType"));
  auto* name = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_TRUE(name && name->placeholderText() == QLatin1String("Enter Expense Name")) << focused();
  input().type(QStringLiteral("Shop Rent"), 10);
  input().key(Qt::Key_Return);
  input().sync();
  ASSERT_TRUE(waitUntil([&] {
    auto* error = qobject_cast<QLabel*>(shownChild(dialog, QStringLiteral("expenseTypeError")));
    return error && error->text() == QLatin1String("Please link account");
  }));
  quiet();
  // The focus is in the frame that holds the label "Account *" and not the parent's.
  const auto inFrameOf = [](QWidget* w, const QString& label) {
    for (int level = 0; w && level < 4; w = w->parentWidget(), ++level) {
      QStringList texts;
      for (QLabel* l : w->findChildren<QLabel*>()) texts << l->text();
      if (texts.contains(QStringLiteral("Parent")) && texts.contains(QStringLiteral("Account *"))) return false;
      if (texts.contains(label)) return true;
    }
    return false;
  };
  QWidget* focus = QApplication::focusWidget();
  ASSERT_TRUE(focus && dialog->isAncestorOf(focus)) << "the focus left the dialog: " << focused();
  EXPECT_TRUE(inFrameOf(focus, QStringLiteral("Account *"))) << "the focus is on " << focused();
  input().key(Qt::Key_Return);
  input().sync();
  ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; })) << "Enter opened no list";
  // An account chosen, the error is said no more (it stayed under the chosen account).
  input().key(Qt::Key_Return);
  input().sync();
  ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
  quiet();
  EXPECT_EQ(shownChild(dialog, QStringLiteral("expenseTypeError")), nullptr);
}

// A date field reached by Tab takes a date typed on it: the digits open its calendar with them
// in the calendar's date line, Enter takes the date, and the field shows it; no digit is lost
// at ten milliseconds a key. (The digits were dropped without a word on the item's opening stock
// date, the balance sheet's as-on date, the journal's date and the sale's date.) The date chosen
// is drawn in the text's colour, not in a hint's grey, and the keyboard goes on to the next field
// as after any choice (it stayed on the date field); the balance sheet's as-on date, the only
// field of its page, keeps it for the keys that scroll the statement.
TEST_F(ErrorFocus, ADateTypedOnADateFieldIsTaken) {
  struct Case {
    const char* what;
    std::function<void(ErrorFocus&)> go;  // opens the screen
    const char* field;                    // the date field's name
    bool movesOn = true;                  // the keyboard goes on to the next field
  };
  const Case cases[] = {
      {"the item's opening stock date",
       [](ErrorFocus& t) {
         visit(t.root(), {QString::fromLatin1(app::routes::addInventoryScreenNew), {}});
         t.quiet();
         QWidget* header = nullptr;
         for (QLabel* label : t.page()->findChildren<QLabel*>())
           if (label->isVisible() && label->text().startsWith(QLatin1String("Set Stock Details"))) header = label->parentWidget();
         ASSERT_TRUE(header);
         t.reveal(header);
         t.input().click(header);
         t.input().sync();
         t.quiet();
       },
       "openingDate"},
      {"the balance sheet's as-on date",
       [](ErrorFocus& t) {
         visit(t.root(), {QString::fromLatin1(app::routes::dashboard), {}});
         ASSERT_TRUE(t.clickMenu(QStringLiteral("Balance Sheet")));
         t.quiet();
       },
       "asOnDateField", false},
      {"the journal's date",
       [](ErrorFocus& t) {
         visit(t.root(), {QString::fromLatin1(app::routes::journalForm), {}});
         t.quiet();
       },
       "journalDate"},
      {"the sale's date",
       [](ErrorFocus& t) {
         visit(t.root(), {QString::fromLatin1(app::partyLinks::addSaleInvoice), {}});
         t.quiet();
       },
       "Date"},
  };
  ASSERT_TRUE(open(kLaptop.size));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.go(*this);
    if (HasFatalFailure()) return;
    const QString name = QString::fromLatin1(c.field);
    const auto target = [&] { return shownChild(page(), name); };
    ASSERT_TRUE(target()) << "no " << c.field;
    // By Tab from wherever the page put the focus.
    for (int i = 0; i < 60 && QApplication::focusWidget() != target(); ++i) {
      input().key(Qt::Key_Tab);
      input().sync();
    }
    ASSERT_EQ(QApplication::focusWidget(), target()) << "Tab never reached it; the focus is on " << focused();
    input().type(QStringLiteral("30112026"), 10);
    input().key(Qt::Key_Return);
    input().sync();
    quiet();
    EXPECT_FALSE(shownChild(&window(), QStringLiteral("datePicker"))) << "the calendar stayed open";
    ASSERT_TRUE(waitUntil([&] {
      QWidget* field = target();
      if (!field) return false;
      QString shown;
      if (auto* button = qobject_cast<QAbstractButton*>(field)) shown = button->text();
      for (QLabel* label : field->findChildren<QLabel*>()) shown += QLatin1Char(' ') + label->text();
      return shown.contains(QStringLiteral("30/11/2026"));
    })) << "the field does not show the typed date";
    if (c.movesOn) {
      EXPECT_TRUE(waitUntil([&] {
        QWidget* f = QApplication::focusWidget();
        return f && page()->isAncestorOf(f) && f != target() && !target()->isAncestorOf(f);
      })) << "the keyboard stayed on the date field or left the page: " << focused();
    } else {
      EXPECT_EQ(QApplication::focusWidget(), target()) << focused();
    }
    quiet();
    // What the screen shows of the date: its darkest grey dots are the text colour's, not the
    // hint grey's (the focus ring's blue is no grey).
    QWidget* field = target();
    ASSERT_TRUE(field);
    QWidget* text = field;
    for (QLabel* label : field->findChildren<QLabel*>())
      if (label->isVisible() && label->text().contains(QStringLiteral("30/11/2026"))) text = label;
    const QImage shown = input().screenImage(QRect(text->mapToGlobal(QPoint(0, 0)), text->size()));
    int darkest = 255;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width() * 2 / 3; ++x)
        if (const QColor dot = shown.pixelColor(x, y); dot.hslSaturation() < 40) darkest = std::min(darkest, dot.lightness());
    EXPECT_LT(darkest, 100) << "the date is drawn in a hint's grey (darkest dot " << darkest << ")";
  }
}

}  // namespace
}  // namespace kv::test
