// A message bar covers nothing a person clicks. Through the real window: the bar is shown over a
// screen, and the pointer is moved over every part of it, as a person's would; wherever the
// screen then shows another cursor than over a bare page (the hand over a button, a radio, a
// clickable frame or card; the text cursor over a field), or a click would give a widget the
// keyboard, the bar hides something that can be clicked. (The bar lets clicks through to what it
// covers, so the pointer finds what lies under it.)
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "app/app_quiet.h"
#include "app/x_window.h"
#include "data/validations.h"
#include "shell/ardeno_app.h"
#include "shell/my_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/session_key_store.h"
#include "shell/snack_bar.h"
#include "shell/theme.h"
#include "support/wait_until.h"
#include "widgets/input_fields.h"
#include "widgets/search_drop_down.h"

namespace kv::test {
namespace {

class ErrorBar : public XWindowTest {
 public:
  app::SnackBarHost* bar() { return window().findChild<app::SnackBarHost*>(); }

  // The cursor over a bare part of the page: its title bar, clear of its buttons.
  unsigned long bareCursor() {
    QWidget* page = root().navigator().currentWidget();
    input().moveTo(page->mapToGlobal(QPoint(page->width() / 2, 8)));
    input().sync();
    return input().cursorShown();
  }

  // What the shown bar hides that can be clicked: the points of a grid over it where the pointer
  // turns or a click would take the keyboard, each with what stands there.
  QStringList whatTheBarHides() {
    QStringList found;
    const unsigned long bare = bareCursor();
    const QRect area(bar()->mapToGlobal(QPoint(0, 0)), bar()->size());
    for (int y = area.top() + 4; y < area.bottom(); y += 12)
      for (int x = area.left() + 4; x < area.right(); x += 16) {
        const QPoint at(x, y);
        input().moveTo(at);
        // Until the program has handled the move and set its cursor, however long a loaded machine takes.
        input().sync();
        QWidget* under = QApplication::widgetAt(at);
        bool focusable = false;
        for (QWidget* w = under; w && !w->isWindow(); w = w->parentWidget())
          if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) focusable = true;
        if (input().cursorShown() == bare && !focusable) continue;
        QString what = under ? QString::fromLatin1(under->metaObject()->className()) : QStringLiteral("?");
        if (under && !under->objectName().isEmpty()) what += QLatin1Char('#') + under->objectName();
        if (!found.contains(what)) found << what;
      }
    return found;
  }

  // The boxes of the fields the shown bar lies over: each field's frame as a person sees it (its
  // border and floating label, not only the line inside where the text cursor shows), named by
  // its hint.
  QStringList fieldBoxesUnderTheBar(QWidget* page) {
    QStringList found;
    const QRect area(bar()->mapToGlobal(QPoint(0, 0)), bar()->size());
    for (QLineEdit* edit : page->findChildren<QLineEdit*>()) {
      if (!edit->isVisible()) continue;
      const QWidget* box = edit;
      for (QWidget* at = edit->parentWidget(); at && at != page; at = at->parentWidget())
        if (qobject_cast<app::FieldFrame*>(at) || qobject_cast<app::CommonSearchDropDown*>(at)) {
          box = at;
          break;
        }
      QRect shown(box->mapToGlobal(QPoint(0, 0)), box->size());
      for (QWidget* at = box->parentWidget(); at && at != page; at = at->parentWidget())
        if (auto* scroll = qobject_cast<QAbstractScrollArea*>(at))
          shown &= QRect(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
      if (shown.intersects(area)) found << (edit->placeholderText().isEmpty() ? box->objectName() : edit->placeholderText());
    }
    return found;
  }

  // Waits until the page shown has what it loads: its spinner gone (the company settings' lists
  // asked of the server answered or failed, outside the program's own work) and the program
  // quiet after it (the form laid out without the spinner).
  void loaded() {
    EXPECT_TRUE(waitUntil([this] {
      QWidget* page = root().navigator().currentWidget();
      return page && !shownChild(page, QStringLiteral("loadingSpinner"));
    })) << "the page is still loading";
    quiet();
  }

  // The company settings on screen with the GSTIN chosen (its field shown): the page.
  QWidget* companySettingsWithGstin() {
    visit(root(), {QString::fromLatin1(app::routes::companySettings), {}});
    loaded();
    QWidget* page = root().navigator().currentWidget();
    if (QWidget* gstin = shownChild(page, QStringLiteral("GSTIN"))) {
      reveal(gstin);
      input().click(gstin);
      input().sync();
      quiet();
    }
    return page;
  }
  // The shown field of `page` whose hint is `hint`.
  static QLineEdit* byHint(QWidget* page, const char* hint) {
    for (QLineEdit* edit : page->findChildren<QLineEdit*>())
      if (edit->isVisible() && edit->placeholderText() == QLatin1String(hint)) return edit;
    return nullptr;
  }

  // Shows the message of a desktop without a keyring over the whole window, for longer than the
  // pointer's walk over it takes on a loaded machine (the walk must never reach the page behind a
  // bar that has gone).
  void showBar() {
    app::showSnackBar(app::rootContext(), QString::fromLatin1(app::kNoKeyringMessage), app::SnackBarTypes::info, 300);
    quiet();
  }
};

// The screens where a bar was seen over what a person must click: the GSTIN/PAN/None radios of the
// company settings, "Add Journal" of the journal form, the contra form's "Pay Now", at the window's
// minimum, a laptop and full HD.
TEST_F(ErrorBar, CoversNothingAPersonClicks) {
  struct Screen {
    const char* route;
  } screens[] = {{app::routes::companySettings}, {app::routes::journalForm}, {app::routes::contraForm}};
  for (const NamedSize& size : {kMinimum, kLaptop, kFullHd}) {
    SCOPED_TRACE(size.name);
    ASSERT_TRUE(open(size.size));
    for (const Screen& s : screens) {
      SCOPED_TRACE(s.route);
      visit(root(), {QString::fromLatin1(s.route), {}});
      loaded();
      showBar();
      ASSERT_TRUE(bar() && bar()->isVisible());
      const QStringList hidden = whatTheBarHides();
      ASSERT_TRUE(bar()->isVisible()) << "the bar went before the pointer had crossed it";
      EXPECT_TRUE(hidden.isEmpty()) << "the bar covers " << hidden.join(QStringLiteral(", ")).toStdString();
      bar()->dismissCurrent();
    }
    window_.reset();
    quiet();
  }
}


// The points of the screen in `area` (global) that show the error bar's red.
int redShown(const QRect& area) {
  const QImage shown = XInput::instance()->screenImage(area);
  const QColor red = app::argb(app::AppColors::errorRed);
  int count = 0;
  for (int y = 0; y < shown.height(); y += 2)
    for (int x = 0; x < shown.width(); x += 2) count += shown.pixelColor(x, y) == red ? 1 : 0;
  return count;
}

// An error stays until the person's next action: "Backup data to our cloud" on Backup & Restore
// with no server to take it. Seconds later the bar is still drawn (errors went after a second);
// the next click on the page ends it, and the next time the next key.
TEST_F(ErrorBar, AnErrorStaysDrawnUntilTheNextClickOrKey) {
  ASSERT_TRUE(open(kLaptop.size));
  ASSERT_TRUE(clickMenu(QStringLiteral("Backup & Restore")));
  ASSERT_EQ(route(), QLatin1String(app::routes::backupRestore));
  for (const bool byKey : {false, true}) {
    SCOPED_TRACE(byKey ? "a key" : "a click");
    QWidget* page = root().navigator().currentWidget();
    QWidget* row = nullptr;
    for (QWidget* w : page->findChildren<QWidget*>())
      if (w->isVisible() && w->accessibleName() == QLatin1String("Backup data to our cloud")) row = w;
    ASSERT_TRUE(row);
    input().click(row);
    input().sync();
    // The upload fails on its socket, outside the application's own work: waited for by what it shows.
    ASSERT_TRUE(waitUntil([&] { return bar() && bar()->isVisible() && bar()->currentType() == app::SnackBarTypes::error; }))
        << "no error was shown";
    quiet();
    const QString said = bar()->currentText();
    EXPECT_FALSE(said.isEmpty());
    // What is under test is a time: the error outlasts any bar's own time (a few seconds) and
    // stays until the next action. A person's pause, then whatever it set off is let through.
    pauseFor(6000);
    quiet();
    EXPECT_EQ(bar()->currentText(), said) << "the error went before the next action";
    auto* text = bar()->findChild<QLabel*>(QStringLiteral("snackBarText"));
    ASSERT_TRUE(text);
    QString why;
    EXPECT_TRUE(screenShowsWidget(text, &why)) << why.toStdString();
    const QRect where(bar()->mapToGlobal(QPoint(0, 0)), bar()->size());
    EXPECT_GT(redShown(where), 0) << "the screen does not show the bar";
    if (byKey) {
      input().key(Qt::Key_Down);
    } else {
      // A bare spot of the page: its title bar, clear of its buttons.
      input().click(page, QPoint(page->width() / 2, 8));
    }
    input().sync();
    quiet();
    EXPECT_FALSE(bar()->isVisible()) << "the error stayed after the next action";
    EXPECT_EQ(redShown(where), 0) << "the screen still shows the bar";
  }
}

// A form's own error over the company settings (an invalid GSTIN, then "Update" with the page
// scrolled to its foot), at the window's minimum and a laptop: the bar covers no field or button,
// nor any part of a field's box (it lay between License Number and Phone Number, over their
// borders and the phone's label, and a click there only ended the bar), and a click into a field
// beside it (the phone number) gives that field the keyboard, so that what is typed next lands
// there.
TEST_F(ErrorBar, AFormsErrorCoversNoFieldAndAClickBesideItTakesTheKeys) {
  for (const NamedSize& size : {kMinimum, kLaptop}) {
    SCOPED_TRACE(size.name);
    ASSERT_TRUE(open(size.size));
    QWidget* page = companySettingsWithGstin();
    const auto byHint = [page](const char* hint) { return ErrorBar::byHint(page, hint); };
    // A phone number of the business's, as the reviewer's page had.
    if (QLineEdit* phone = byHint("Phone Number")) {
      ASSERT_TRUE(clickInto(phone));
      input().key(Qt::Key_A, Qt::ControlModifier);
      input().type(QStringLiteral("9876501052"), 10);
      input().sync();
      quiet();
    }
    QLineEdit* taxId = byHint("Enter GSTIN");
    ASSERT_TRUE(taxId) << "no GSTIN field";
    ASSERT_TRUE(clickInto(taxId));
    input().key(Qt::Key_A, Qt::ControlModifier);
    input().type(QStringLiteral("27ABCDE"), 10);
    input().sync();
    quiet();
    auto* update = qobject_cast<QAbstractButton*>(shownChild(page, QStringLiteral("updateButton")));
    ASSERT_TRUE(update);
    // The page scrolled down by the wheel, as a person goes to "Update".
    for (QWidget* at = update; at; at = at->parentWidget())
      if (auto* scroll = qobject_cast<QScrollArea*>(at)) {
        input().moveTo(scroll->viewport()->mapToGlobal(QPoint(8, scroll->viewport()->height() / 2)));
        input().wheel(40);
        input().sync();
        quiet();
        break;
      }
    reveal(update);
    input().click(update);
    input().sync();
    ASSERT_TRUE(waitUntil([&] { return bar() && bar()->isVisible() && bar()->currentText() == "Invalid GSTIN"; }))
        << "no error was said";
    quiet();
    const QStringList boxes = fieldBoxesUnderTheBar(page);
    EXPECT_TRUE(boxes.isEmpty()) << "the bar lies over the box of " << boxes.join(QStringLiteral(", ")).toStdString();
    const QStringList hidden = whatTheBarHides();
    EXPECT_TRUE(hidden.isEmpty()) << "the bar covers " << hidden.join(QStringLiteral(", ")).toStdString();
    // The phone number, clicked where it shows (however near the bar), takes what is typed next.
    QLineEdit* phone = byHint("Phone Number");
    ASSERT_TRUE(phone);
    reveal(phone);
    input().click(phone);
    input().sync();
    quiet();
    EXPECT_EQ(QApplication::focusWidget(), phone) << "the click did not give the phone number the keyboard";
    input().key(Qt::Key_A, Qt::ControlModifier);
    input().type(QStringLiteral("9876500077"), 10);
    input().sync();
    quiet();
    EXPECT_EQ(phone->text(), QStringLiteral("9876500077"));
    QString why;
    EXPECT_TRUE(screenShowsWidget(phone, &why)) << why.toStdString();
    EXPECT_EQ(input().mappedChildWindows(&window()), 0) << "widgets were made native windows";
    window_.reset();
    quiet();
  }
}


// The company settings as a business that uses them fills them: every field holds something, the
// address three lines, so that the form runs from the title bar's foot to the window's. Each error
// the page meets there, at the window's minimum and a laptop: a form's own ("Invalid GSTIN",
// "Please select a Organisation type": the organisation types come from a server that does not
// answer), said by "Update" at the foot and by Enter in the field, each bringing its field into
// sight; and the session's end as a sync says it, over the whole window, wherever the page is
// scrolled to. The bar covers no field or button, and a click into the field standing nearest to
// it gives that field the keys typed next.
TEST_F(ErrorBar, OnAFilledPageNoErrorCoversAFieldAndTheNearestFieldTakesTheClick) {
  const std::string gstinStart = "27ABCDE1234F1Z";
  const QString goodGstin = QString::fromStdString(gstinStart + data::gstinCheckCharacter(gstinStart + "0"));
  QString badGstin = goodGstin;
  badGstin[14] = goodGstin[14] == QLatin1Char('1') ? QLatin1Char('2') : QLatin1Char('1');
  struct Error {
    const char* name;
    QString gstin;         // typed before "Update"; empty: the error is the window's own
    const char* said;
  } errors[] = {{"invalid GSTIN", badGstin, "Invalid GSTIN"},
                {"no organisation type", goodGstin, "Please select a Organisation type"},
                {"session ended", {}, "Your session has ended. Please sign in again."}};
  for (const NamedSize& size : {kMinimum, kLaptop}) {
    SCOPED_TRACE(size.name);
    ASSERT_TRUE(open(size.size));
    QWidget* page = companySettingsWithGstin();
    const auto byHint = [page](const char* hint) { return ErrorBar::byHint(page, hint); };
    const std::pair<const char*, QString> filled[] = {
        {"Enter Business Name*", QStringLiteral("Review Traders and Sons Private Limited")},
        {"Company Email", QStringLiteral("accounts@reviewtraders.example")},
        {"License Number", QStringLiteral("LIC-2026-000123")},
        {"Phone Number", QStringLiteral("9876500052")},
        {"Webiste", QStringLiteral("https://reviewtraders.example")},
        {"CIN", QStringLiteral("U12345MH2020PTC123456")},
        {"Area PIN*", QStringLiteral("400001")}};
    for (const auto& [hint, text] : filled) {
      QLineEdit* edit = byHint(hint);
      ASSERT_TRUE(edit) << hint;
      ASSERT_TRUE(clickInto(edit)) << hint;
      input().key(Qt::Key_A, Qt::ControlModifier);
      input().type(text, 5);
      input().sync();
      quiet();
      ASSERT_EQ(edit->text(), text);
    }
    auto* address = shownChild(page, QStringLiteral("Address*"));
    ASSERT_TRUE(address);
    ASSERT_TRUE(clickInto(address));
    input().key(Qt::Key_A, Qt::ControlModifier);
    input().type(QStringLiteral("Shop 12, Ground Floor, Market Road"), 5);
    input().key(Qt::Key_Return);
    input().type(QStringLiteral("Near the Old Bus Stand"), 5);
    input().key(Qt::Key_Return);
    input().type(QStringLiteral("Fort, Mumbai"), 5);
    input().sync();
    quiet();
    QScrollArea* scroller = nullptr;
    for (QWidget* at = byHint("CIN"); at && !scroller; at = at->parentWidget()) scroller = qobject_cast<QScrollArea*>(at);
    ASSERT_TRUE(scroller);
    QScrollBar* scrolled = scroller->verticalScrollBar();
    // The wheel over the form, as a person scrolls it.
    const auto wheel = [&](int notches) {
      input().moveTo(scroller->viewport()->mapToGlobal(QPoint(8, scroller->viewport()->height() / 2)));
      input().wheel(notches);
      input().sync();
      quiet();
    };
    const auto check = [&](const Error& error) {
      ASSERT_TRUE(waitUntil([&] { return bar() && bar()->isVisible() && bar()->currentText() == error.said; }))
          << "no error was said: " << (bar() ? bar()->currentText().toStdString() : std::string("no bar"));
      quiet();
      const QStringList hidden = whatTheBarHides();
      EXPECT_TRUE(hidden.isEmpty()) << "the bar covers " << hidden.join(QStringLiteral(", ")).toStdString()
                                    << " with the page scrolled to " << scrolled->value() << " of " << scrolled->maximum();
      const QStringList boxes = fieldBoxesUnderTheBar(page);
      EXPECT_TRUE(boxes.isEmpty()) << "the bar lies over the box of " << boxes.join(QStringLiteral(", ")).toStdString()
                                   << " with the page scrolled to " << scrolled->value() << " of " << scrolled->maximum();
      // The field standing nearest the bar, clicked where it shows while the bar is still there:
      // the click ends the bar and gives the field the keyboard; its text, cleared and typed again
      // by keys, is what the field holds and draws.
      const QRect barShown(bar()->mapToGlobal(QPoint(0, 0)), bar()->size());
      const QRect seen(scroller->viewport()->mapToGlobal(QPoint(0, 0)), scroller->viewport()->size());
      QLineEdit* nearest = nullptr;
      int nearestGap = 0;
      for (QLineEdit* edit : page->findChildren<QLineEdit*>()) {
        const QRect shown(edit->mapToGlobal(QPoint(0, 0)), edit->size());
        if (!edit->isVisible() || !seen.contains(shown)) continue;
        const int gap = std::max({shown.top() - barShown.bottom(), barShown.top() - shown.bottom(), 0}) +
                        std::max({shown.left() - barShown.right(), barShown.left() - shown.right(), 0});
        if (!nearest || gap < nearestGap) nearest = edit, nearestGap = gap;
      }
      ASSERT_TRUE(nearest) << "no field in sight";
      SCOPED_TRACE(nearest->placeholderText().toStdString());
      const QString held = nearest->text();
      ASSERT_TRUE(clickInto(nearest)) << "the click did not give the field the keyboard";
      quiet();
      EXPECT_FALSE(bar()->isVisible()) << "the click did not end the bar";
      input().key(Qt::Key_A, Qt::ControlModifier);
      input().sync();
      ASSERT_TRUE(waitUntil([&] { return nearest->selectedText() == nearest->text(); }));
      input().key(Qt::Key_Backspace);
      input().sync();
      ASSERT_TRUE(waitUntil([&] { return nearest->text().isEmpty(); })) << "the keys went elsewhere";
      input().type(held, 10);
      input().sync();
      quiet();
      EXPECT_EQ(nearest->text(), held);
      QString why;
      EXPECT_TRUE(screenShowsWidget(nearest, &why)) << why.toStdString();
    };
    for (const Error& error : errors) {
      SCOPED_TRACE(error.name);
      if (error.gstin.isEmpty()) {
        // Said wherever the page is scrolled to: from the top to the foot, two notches at a time.
        wheel(-40);
        for (int before = -1; scrolled->value() != before; wheel(2)) {
          before = scrolled->value();
          app::showSnackBar(app::rootContext(), QString::fromLatin1(error.said), app::SnackBarTypes::error);
          check(error);
          if (bar()->isVisible()) bar()->dismissCurrent();
          quiet();
        }
        continue;
      }
      // "Update" clicked at the foot of the page, and Enter in the field itself: the error brings
      // its field into sight first.
      for (const bool byEnter : {false, true}) {
        SCOPED_TRACE(byEnter ? "Enter in the field" : "Update at the foot");
        QLineEdit* taxId = byHint("Enter GSTIN");
        ASSERT_TRUE(taxId);
        // The click may reach the field after a key sent at once (the window manager hands it on
        // late, and the field has the keyboard already): the whole text is chosen once it came.
        ASSERT_TRUE(clickInto(taxId));
        quiet();
        input().key(Qt::Key_A, Qt::ControlModifier);
        input().sync();
        ASSERT_TRUE(waitUntil([&] { return taxId->selectedText() == taxId->text(); }));
        input().type(error.gstin, 10);
        input().sync();
        quiet();
        ASSERT_EQ(taxId->text(), error.gstin);
        if (byEnter) {
          input().key(Qt::Key_Return);
          input().sync();
        } else {
          wheel(40);
          auto* update = qobject_cast<QAbstractButton*>(shownChild(page, QStringLiteral("updateButton")));
          ASSERT_TRUE(update);
          input().click(update);
          input().sync();
        }
        check(error);
        if (bar()->isVisible()) bar()->dismissCurrent();
        quiet();
      }
    }
    window_.reset();
    quiet();
  }
}

}  // namespace
}  // namespace kv::test
