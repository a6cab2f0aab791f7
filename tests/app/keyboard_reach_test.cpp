// Screens that a keyboard user must be able to finish, through the real window: every key goes
// through the X server, no mouse event is sent, and what the screen shows is read back.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>

#include "app/x_window.h"
#include "ledger/numbering.h"
#include "shell/ardeno_app.h"
#include "shell/keyboard.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "support/wait_until.h"

namespace kv::test {
namespace {

class KeyboardReach : public XWindowTest {
 public:
  QWidget* page() { return root().navigator().currentWidget(); }

  void key(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int times = 1) {
    for (int i = 0; i < times; ++i) input().key(qtKey, modifiers);
    input().sync();
    settle(150);
  }
  void type(const QString& text) {
    input().type(text, 15);
    input().sync();
    settle(150);
  }

  // The focus widget described for the messages.
  static std::string focused() {
    QWidget* w = QApplication::focusWidget();
    if (!w) return "(nothing)";
    QString out = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty()) out += QLatin1Char('#') + w->objectName();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) out += QStringLiteral(" \"%1\"").arg(b->text());
    if (auto* e = qobject_cast<QLineEdit*>(w)) out += QStringLiteral(" \"%1\" = %2").arg(e->placeholderText(), e->text());
    if (QWidget* p = w->parentWidget()) out += QStringLiteral(" in ") + QString::fromLatin1(p->metaObject()->className()) + QLatin1Char('#') + p->objectName();
    return out.toStdString();
  }

  // The focus is on the widget named `name` (its object name, a button's text or a field's hint),
  // or inside one so named.
  static bool focusIs(const QString& name) {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
      if (w->objectName() == name) return true;
      if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->text() == name) return true;
      if (auto* e = qobject_cast<QLineEdit*>(w); e && e->placeholderText() == name) return true;
    }
    return false;
  }

  // Tab (or Shift+Tab) until the focus is on `name`, at most `times` keys.
  bool tabTo(const QString& name, int times = 12, bool back = false) {
    for (int i = 0; i < times && !focusIs(name); ++i) key(back ? Qt::Key_Backtab : Qt::Key_Tab);
    return focusIs(name);
  }

  // The ring the keyboard's focus wears is drawn round the focus widget on the screen.
  static bool ringShown(QString* why) {
    QWidget* f = QApplication::focusWidget();
    if (!f) return false;
    if (!app::focusRingOf(f)) {
      if (why) *why = QStringLiteral("no ring");
      return false;
    }
    return focusRingSeenWhole(f, why);
  }

  // The date picker open over the window, or null.
  QWidget* datePicker() { return shownChild(&window(), QStringLiteral("datePicker")); }
};

// Financial Settings' start dates are Tab stops: Enter (and F4) opens the calendar, a date typed
// and taken by Enter is shown in the field, and Tab goes on from it to the next date. They were
// reached by the mouse alone, so the book's start and the year's could not be changed by keys.
TEST_F(KeyboardReach, FinancialSettingsStartDatesOpenTheCalendarByKeys) {
  ASSERT_TRUE(open(kLaptop.size));
  visit(root(), {QString::fromLatin1(app::routes::financialSettings), {}});
  settle(600);
  struct Case {
    const char* field;
    int openKey;
    const char* typed;
    const char* shown;
  };
  const Case cases[] = {
      {"Book Start Date", Qt::Key_Return, "01042024", "01/04/2024"},
      {"FY Start Date", Qt::Key_F4, "01042025", "01/04/2025"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const QString name = QString::fromLatin1(c.field);
    ASSERT_TRUE(tabTo(name, 16)) << "never reached by Tab; the focus is on " << focused();
    QString why;
    EXPECT_TRUE(ringShown(&why)) << why.toStdString();
    key(c.openKey);
    ASSERT_TRUE(waitUntil([this] { return datePicker() != nullptr; }, 3000)) << "no calendar; " << focused();
    type(QString::fromLatin1(c.typed));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return datePicker() == nullptr; }, 3000)) << "the calendar stays";
    settle(300);
    QWidget* field = shownChild(page(), name);
    ASSERT_TRUE(field);
    auto* text = field->findChild<QLabel*>(QStringLiteral("dateText"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), QString::fromLatin1(c.shown));
    EXPECT_TRUE(screenShowsWidget(field, &why)) << why.toStdString();
    // The keyboard is kept on the field (the screen is built anew round the date).
    EXPECT_TRUE(focusIs(name)) << "after the date the focus is on " << focused();
  }
  // Esc in the calendar changes nothing.
  ASSERT_TRUE(tabTo(QStringLiteral("Book Start Date"), 16, true)) << focused();
  key(Qt::Key_Space);
  ASSERT_TRUE(waitUntil([this] { return datePicker() != nullptr; }, 3000));
  type(QStringLiteral("15052026"));
  key(Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([this] { return datePicker() == nullptr; }, 3000));
  settle(200);
  EXPECT_EQ(shownChild(page(), QStringLiteral("Book Start Date"))->findChild<QLabel*>(QStringLiteral("dateText"))->text(),
            QStringLiteral("01/04/2024"));
  EXPECT_TRUE(focusIs(QStringLiteral("Book Start Date"))) << focused();
}

// Series Setting's document chips are one Tab stop, as a radio group: Tab reaches the chosen chip,
// Right chooses the next document (its own series is shown in the form), Left goes back, and Tab
// and Shift+Tab leave the row for the form and the tab bar. Only the first document's series could
// be set by keys before.
TEST_F(KeyboardReach, SeriesSettingsDocumentChipsAreOneStopWithArrows) {
  {
    db::Txn_series_setting row = db::Txn_series_setting::blank();
    row.prefix = "CN";
    row.suffix = "";
    row.start_number = 1;
    row.display_style = "Prefix/Number/Suffix/Month/Year";
    row.module_type = "SCN";
    const auto saved = ledger::SeriesSettingService().saveSeriesSettings(row);
    ASSERT_TRUE(saved.isSuccess) << saved.message;
  }
  ASSERT_TRUE(open(kLaptop.size));
  visit(root(), {QString::fromLatin1(app::routes::seriesSettings), {}});
  settle(800);
  auto prefix = [this]() -> QString {
    QWidget* holder = shownChild(page(), QStringLiteral("Prefix"));
    auto* edit = holder ? holder->findChild<QLineEdit*>() : nullptr;
    if (!edit)
      for (QLineEdit* e : page()->findChildren<QLineEdit*>())
        if (e->isVisible() && e->placeholderText() == QLatin1String("Enter Prefix")) edit = e;
    return edit ? edit->text() : QStringLiteral("(no prefix field)");
  };
  auto chipFocused = [] {
    QWidget* f = QApplication::focusWidget();
    return f && f->parentWidget() && f->parentWidget()->objectName() == QLatin1String("documentChips") ? f->objectName()
                                                                                                         : QString();
  };
  // From the tab bar, Tab lands on the chosen chip (the sales invoice).
  ASSERT_TRUE(tabTo(QStringLiteral("seriesTabs"), 16)) << focused();
  key(Qt::Key_Tab);
  ASSERT_EQ(chipFocused(), QStringLiteral("Invoice")) << focused();
  QString why;
  EXPECT_TRUE(ringShown(&why)) << why.toStdString();
  EXPECT_EQ(prefix(), QString());
  // Right: the credit note, its series shown; the focus on its chip.
  key(Qt::Key_Right);
  ASSERT_TRUE(waitUntil([&] { return prefix() == QLatin1String("CN"); }, 5000)) << prefix().toStdString();
  settle(200);
  EXPECT_EQ(chipFocused(), QStringLiteral("Credit Note")) << focused();
  EXPECT_TRUE(ringShown(&why)) << why.toStdString();
  // Tab leaves the row for the form; Shift+Tab comes back to the chosen chip, again to the tabs.
  key(Qt::Key_Tab);
  EXPECT_TRUE(focusIs(QStringLiteral("Enter Prefix"))) << focused();
  key(Qt::Key_Backtab);
  EXPECT_EQ(chipFocused(), QStringLiteral("Credit Note")) << focused();
  key(Qt::Key_Backtab);
  EXPECT_TRUE(focusIs(QStringLiteral("seriesTabs"))) << focused();
  // Left (round from the first chip to the last and back): the invoice again, no series.
  key(Qt::Key_Tab);
  key(Qt::Key_Left);
  settle(300);
  EXPECT_EQ(chipFocused(), QStringLiteral("Invoice")) << focused();
  ASSERT_TRUE(waitUntil([&] { return prefix().isEmpty(); }, 5000)) << prefix().toStdString();
  key(Qt::Key_Left);
  settle(300);
  EXPECT_EQ(chipFocused(), QStringLiteral("Delivery Challan")) << focused();
  // The same across a resize through every size class: the chosen chip keeps the keyboard.
  for (const NamedSize& size : kEverySizeClass) {
    SCOPED_TRACE(size.name);
    ASSERT_TRUE(resizeTo(size, &why)) << why.toStdString();
    settle(300);
    EXPECT_EQ(chipFocused(), QStringLiteral("Delivery Challan")) << focused();
  }
  key(Qt::Key_Right);
  settle(300);
  EXPECT_EQ(chipFocused(), QStringLiteral("Invoice")) << focused();
}

}  // namespace
}  // namespace kv::test
