// Every kind of pop-up the screens use, driven as a person does: opened by a real click (or keys),
// closed by Esc and by a click beside it, never empty, never outliving its field, never keeping
// the window from closing; and every picker worked by the keyboard alone.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include "editor/editor_widgets.h"
#include "editor/suggest_field.h"
#include "login/create_business_screen.h"
#include "shell/database_worker.h"
#include "shell/my_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "widgets/chrome.h"
#include "widgets/drop_downs.h"
#include "widgets/input_fields.h"
#include "widgets/menus.h"
#include "widgets/popup_list.h"
#include "widgets/search_drop_down.h"

#include "app/popup_reads.h"
#include "app/app_quiet.h"

namespace kv::app {
namespace {

void settlePopups() { kv::test::settleQuiet(); }

using test::popupOver;
using test::rowsOf;

// A key as the keyboard sends it: through the window system to the window that has the focus,
// which hands it to an open pop-up first.
void pressKeyIn(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* focus = QApplication::focusWidget();
  QWidget* popup = QApplication::activePopupWidget();
  QWindow* window = popup ? popup->window()->windowHandle() : focus ? focus->window()->windowHandle() : nullptr;
  ASSERT_TRUE(window);
  QTest::keyClick(window, static_cast<Qt::Key>(key), modifiers);
  QCoreApplication::processEvents();
}

void typeIn(const QString& text) {
  for (const QChar c : text) {
    QWidget* popup = QApplication::activePopupWidget();
    QWidget* focus = QApplication::focusWidget();
    QWindow* window = popup ? popup->window()->windowHandle() : focus->window()->windowHandle();
    QTest::keyClick(window, c.toLatin1());
  }
  QCoreApplication::processEvents();
}

// A click as the mouse makes it: through the window system at that spot of `w`'s window, so that
// an open pop-up sees a click beside it.
void clickOn(QWidget* w, QPoint at) {
  QWidget* window = w->window();
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, w->mapTo(window, at));
  QCoreApplication::processEvents();
}

// One kind of pop-up: how to make its field (with entries or none) and what a click on it hits.
struct PopupKind {
  const char* name;
  bool canBeEmpty;
  std::function<QWidget*(QWidget* parent, bool empty)> make;
  std::function<QWidget*(QWidget* field)> clickTarget;
};

const QStringList kPopupStates{QStringLiteral("Goa"), QStringLiteral("Kerala"), QStringLiteral("Karnataka")};

std::vector<PopupKind> popupKinds() {
  return {
      {"shared drop-down", true,
       [](QWidget* parent, bool empty) -> QWidget* {
         return new CustomDropDown({.hintText = "State", .items = empty ? QStringList() : kPopupStates}, parent);
       },
       [](QWidget* f) -> QWidget* { return f->findChild<QPushButton*>(QStringLiteral("dropDownButton")); }},
      {"searchable picker", true,
       [](QWidget* parent, bool empty) -> QWidget* {
         return new CommonSearchDropDown({.label = "State", .items = empty ? QStringList() : kPopupStates, .search = true},
                                         parent);
       },
       [](QWidget* f) -> QWidget* { return f->findChild<QPushButton*>(); }},
      {"business type picker", true,
       [](QWidget* parent, bool empty) -> QWidget* {
         std::vector<QString> names;
         if (!empty) names.assign(kPopupStates.begin(), kPopupStates.end());
         return new login::BusinessIndustryDropDown(names, std::nullopt, "Organisation Type", {}, parent);
       },
       [](QWidget* f) -> QWidget* { return f->findChild<QPushButton*>(); }},
      {"drop-down beside a text field", true,
       [](QWidget* parent, bool empty) -> QWidget* {
         std::vector<DropdownItem> items;
         if (!empty) items = {QStringLiteral("Flat"), QStringLiteral("Percentage(%)")};
         return new TextFormFieldWithDropdown("Select Type", {}, std::nullopt, "Discount", {}, items, "Discount", {},
                                              parent);
       },
       [](QWidget* f) -> QWidget* { return f->findChild<QComboBox*>(); }},
      {"date picker", false,
       [](QWidget* parent, bool) -> QWidget* { return new CommonDateField("Date", QDate(2024, 3, 5), {}, parent); },
       [](QWidget* f) -> QWidget* { return f->findChild<QLineEdit*>(); }},
      {"menu", false,
       [](QWidget* parent, bool) -> QWidget* {
         auto* button = new QPushButton(QStringLiteral("⋮"), parent);
         QObject::connect(button, &QPushButton::clicked, button, [button] {
           QMenu* menu = anchoredMenu(button);
           menu->addAction(QStringLiteral("Edit"));
           menu->addAction(QStringLiteral("Delete"));
           menu->popup(button->mapToGlobal(QPoint(0, button->height())));
         });
         return button;
       },
       [](QWidget* f) -> QWidget* { return f; }},
      {"sheet", false,
       [](QWidget* parent, bool) -> QWidget* {
         auto* button = new QPushButton(QStringLiteral("Change"), parent);
         QObject::connect(button, &QPushButton::clicked, button,
                          [button] { editor::commonBottomSheet(button, QStringLiteral("7"), QStringLiteral("Days"),
                                                                    [](std::optional<QString>) {});
                          });
         return button;
       },
       [](QWidget* f) -> QWidget* { return f; }},
      {"suggestions", true,
       [](QWidget* parent, bool empty) -> QWidget* {
         auto* field = new editor::SuggestField(
             [empty](const QString&) -> editor::SuggestField::Lookup {
               return [empty] {
                 std::vector<editor::SuggestField::Row> rows;
                 if (!empty)
                   for (const QString& s : kPopupStates) rows.push_back({s});
                 return rows;
               };
             },
             {}, {QStringLiteral("State"), 200, {}}, parent);
         if (empty) field->setText(QStringLiteral("zz"));
         return field;
       },
       [](QWidget* f) -> QWidget* { return f; }},
  };
}

class Popups : public ::testing::Test {
 protected:
  void SetUp() override { AppService::instance().setDeviceScreenType(DeviceScreenType::desktop); }
  void TearDown() override {
    while (QWidget* p = QApplication::activePopupWidget()) p->close();
    AppService::instance().setDeviceScreenType(saved_);
  }
  // A 960×640 window with the field near its top left and a plain spot to click beside.
  QWidget* place(QWidget& window, const PopupKind& kind, bool empty) {
    window.resize(960, 640);
    QWidget* field = kind.make(&window, empty);
    field->setGeometry(40, 40, 300, std::max(48, field->sizeHint().height()));
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window, 30000));
    return field;
  }
  void open(const PopupKind& kind, QWidget* field) {
    QWidget* target = kind.clickTarget(field);
    ASSERT_TRUE(target) << kind.name;
    clickOn(target, QPoint(10, target->height() / 2));
    settlePopups();
  }
  DeviceScreenType saved_ = AppService::deviceScreenType();
};

TEST_F(Popups, EveryKindOpensByAClickAndClosesByEscAndByAClickBeside) {
  for (const PopupKind& kind : popupKinds()) {
    for (const bool empty : {false, true}) {
      if (empty && !kind.canBeEmpty) continue;
      SCOPED_TRACE(std::string(kind.name) + (empty ? ", nothing to offer" : ""));
      QWidget window;
      QWidget* field = place(window, kind, empty);

      const std::string name = kind.name;
      // A list with nothing in it may instead be a field that cannot be opened.
      if (empty && !kind.clickTarget(field)->isEnabled()) {
        open(kind, field);
        EXPECT_EQ(popupOver(&window), nullptr);
        continue;
      }
      open(kind, field);
      QWidget* shown = popupOver(&window);
      ASSERT_TRUE(shown);
      EXPECT_TRUE(shown->isVisible());
      // Never an empty box: rows to choose, or one saying there is nothing.
      EXPECT_GE(shown->height(), 30);
      if (name != "date picker" && name != "sheet") {
        const QStringList rows = rowsOf(shown);
        EXPECT_FALSE(rows.isEmpty());
        if (empty) {
          EXPECT_TRUE(rows == QStringList{nothingToChoose()} || rows == QStringList{QStringLiteral("No Items Found!")})
              << rows.join(", ").toStdString();
        }
      }
      pressKeyIn(Qt::Key_Escape);
      settlePopups();
      EXPECT_EQ(popupOver(&window), nullptr) << "Esc";

      open(kind, field);
      ASSERT_TRUE(popupOver(&window));
      clickOn(&window, QPoint(900, 600));
      settlePopups();
      EXPECT_EQ(popupOver(&window), nullptr) << "a click beside";
      // The field still works after either way of closing.
      open(kind, field);
      EXPECT_TRUE(popupOver(&window));
      pressKeyIn(Qt::Key_Escape);
      settlePopups();
    }
  }
}

// A list goes with its field: hiding the field (its page turns) or moving the window closes it.
TEST_F(Popups, AListClosesWithItsField) {
  for (const PopupKind& kind : popupKinds()) {
    const std::string name = kind.name;
    if (name == "date picker" || name == "sheet" || name == "menu") continue;  // they belong to the window
    SCOPED_TRACE(name);
    QWidget window;
    QWidget* field = place(window, kind, false);
    open(kind, field);
    ASSERT_TRUE(popupOver(&window));
    field->hide();
    settlePopups();
    EXPECT_EQ(popupOver(&window), nullptr);
  }
}

// The window closes with any pop-up open: the pop-up goes first, and the close question that
// opens answers its buttons.
TEST_F(Popups, TheWindowClosesWithAnyPopUpOpen) {
  for (const PopupKind& kind : popupKinds()) {
    for (const bool empty : {false, true}) {
      if (empty && !kind.canBeEmpty) continue;
      SCOPED_TRACE(std::string(kind.name) + (empty ? ", nothing to offer" : ""));
      MyApp window{nullptr};
      window.show();
      window.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 30000));
      // The start-up check runs as the window shows: the field is opened once it has led away
      // from the splash screen, as a user's would be.
      ASSERT_TRUE(QTest::qWaitFor(
          [&] { return window.root().navigator().currentRoute() != QLatin1String(routes::homeScreen); }));
      settlePopups();
      QWidget* field = kind.make(&window, empty);
      field->setGeometry(40, 120, 300, std::max(48, field->sizeHint().height()));
      field->show();
      field->raise();
      if (empty && !kind.clickTarget(field)->isEnabled()) continue;  // a field that cannot open
      open(kind, field);
      ASSERT_TRUE(popupOver(&window));
      window.close();
      settlePopups();
      ASSERT_FALSE(window.closeDialogs().isEmpty());
      EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
      QPushButton* yes = nullptr;
      for (auto* b : window.closeDialogs().back()->findChildren<QPushButton*>())
        if (b->text() == QLatin1String("Yes")) yes = b;
      ASSERT_TRUE(yes);
      clickOn(yes, yes->rect().center());
      settlePopups();
      EXPECT_FALSE(window.isVisible());
    }
  }
}

// Pickers chosen by keys alone: the field takes the focus by Tab; Enter, Space, Alt+Down or F4
// opens it (Tab never does); Up and Down move, typing searches, Enter chooses, Esc closes
// without choosing.
TEST_F(Popups, EveryPickerIsChosenByKeysAlone) {
  struct Case {
    const char* name;
    std::function<QWidget*(QWidget* parent, std::function<void(const QString&)> chosen)> make;
    std::vector<std::pair<int, QString>> keys;  // keys, or text to type (key 0)
    QString expected;
  };
  // A list opens with its first row shown as the current one: Down goes to the second.
  const auto downEnter = std::vector<std::pair<int, QString>>{{Qt::Key_Down, {}}, {Qt::Key_Return, {}}};
  const Case cases[] = {
      {"shared drop-down",
       [](QWidget* parent, auto chosen) -> QWidget* {
         return new CustomDropDown({.hintText = "State", .onChanged = chosen, .items = kPopupStates}, parent);
       },
       downEnter, "Kerala"},
      {"shared drop-down, typed initial",
       [](QWidget* parent, auto chosen) -> QWidget* {
         return new CustomDropDown({.hintText = "State", .onChanged = chosen, .items = kPopupStates}, parent);
       },
       {{0, "Kar"}, {Qt::Key_Return, {}}}, "Karnataka"},
      {"searchable picker",
       [](QWidget* parent, auto chosen) -> QWidget* {
         return new CommonSearchDropDown(
             {.label = "State", .items = kPopupStates, .onChanged = [chosen](int i) { chosen(kPopupStates[i]); }, .search = true},
             parent);
       },
       {{0, "ka"}, {Qt::Key_Down, {}}, {Qt::Key_Down, {}}, {Qt::Key_Return, {}}}, "Karnataka"},
      {"searchable picker, first match",
       [](QWidget* parent, auto chosen) -> QWidget* {
         return new CommonSearchDropDown(
             {.label = "State", .items = kPopupStates, .onChanged = [chosen](int i) { chosen(kPopupStates[i]); }, .search = true},
             parent);
       },
       {{0, "ker"}, {Qt::Key_Return, {}}}, "Kerala"},
      {"business type picker",
       [](QWidget* parent, auto chosen) -> QWidget* {
         return new login::BusinessIndustryDropDown(std::vector<QString>(kPopupStates.begin(), kPopupStates.end()), std::nullopt, "Type",
                                             [chosen](int i) { chosen(kPopupStates[i]); }, parent);
       },
       downEnter, "Kerala"},
      {"drop-down beside a text field",
       [](QWidget* parent, auto chosen) -> QWidget* {
         auto* f = new TextFormFieldWithDropdown("Select Type", chosen, std::nullopt, "Discount", {},
                                                 {QStringLiteral("Flat"), QStringLiteral("Percentage(%)")}, "Discount",
                                                 {}, parent);
         return f;
       },
       {{Qt::Key_Down, {}}, {Qt::Key_Down, {}}, {Qt::Key_Return, {}}}, "Percentage(%)"},
  };
  struct Opener {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
  };
  const Opener openers[] = {{"Enter", Qt::Key_Return, Qt::NoModifier},
                            {"Space", Qt::Key_Space, Qt::NoModifier},
                            {"Alt+Down", Qt::Key_Down, Qt::AltModifier},
                            {"F4", Qt::Key_F4, Qt::NoModifier}};
  for (const Case& c : cases) {
    for (const Opener& opener : openers) {
      SCOPED_TRACE(std::string(c.name) + ", opened by " + opener.name);
      QWidget window;
      window.resize(600, 400);
      auto* before = new QLineEdit(&window);
      before->setGeometry(40, 10, 200, 30);
      QString chosen;
      QWidget* field = c.make(&window, [&chosen](const QString& v) { chosen = v; });
      field->setGeometry(40, 60, 300, std::max(48, field->sizeHint().height()));
      auto* after = new QLineEdit(&window);
      after->setGeometry(40, 200, 200, 30);
      window.show();
      window.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 30000));
      before->setFocus();
      // Tab reaches the picker and opens nothing.
      pressKeyIn(Qt::Key_Tab);
      settlePopups();
      QWidget* focused = QApplication::focusWidget();
      // A text beside the list takes its own Tab first.
      for (int more = 0; more < 2 && qobject_cast<QLineEdit*>(focused) && field->isAncestorOf(focused); ++more) {
        pressKeyIn(Qt::Key_Tab);
        settlePopups();
        focused = QApplication::focusWidget();
      }
      ASSERT_TRUE(focused && field->isAncestorOf(focused)) << (focused ? focused->metaObject()->className() : "none");
      EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
      pressKeyIn(opener.key, opener.modifiers);
      settlePopups();
      ASSERT_TRUE(QApplication::activePopupWidget());
      for (const auto& [key, text] : c.keys) {
        if (key == 0) {
          typeIn(text);
        } else {
          pressKeyIn(key);
        }
        settlePopups();
      }
      EXPECT_EQ(chosen, c.expected);
      EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
      // The choice hands the focus to the next field; Shift+Tab comes back to the picker.
      EXPECT_EQ(QApplication::focusWidget(), after);
      if (QApplication::focusWidget() == after) pressKeyIn(Qt::Key_Backtab, Qt::ShiftModifier);
      settlePopups();
      // Esc closes an opened list and chooses nothing.
      chosen.clear();
      pressKeyIn(Qt::Key_F4);
      settlePopups();
      ASSERT_TRUE(QApplication::activePopupWidget());
      pressKeyIn(Qt::Key_Down);
      pressKeyIn(Qt::Key_Escape);
      settlePopups();
      EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
      EXPECT_TRUE(chosen.isEmpty());
    }
  }
}

// The suggestions of a typed field: the first suggestion (past an add entry above them) is the
// current row, Down and Up move from it, Enter chooses it; the box shows six rows at least at the field's width and Esc closes it.
TEST_F(Popups, SuggestionsAreChosenByKeysAndShowSixRowsAtTheFieldsWidth) {
  QWidget window;
  window.resize(960, 640);
  std::vector<int> chosen;
  QStringList names{QStringLiteral("+ Add Party")};
  for (int i = 1; i <= 9; ++i) names << QStringLiteral("Bangalore Traders %1").arg(i);
  auto* field = new editor::SuggestField(
      [names](const QString& t) -> editor::SuggestField::Lookup {
        return [names, t] {
          std::vector<editor::SuggestField::Row> rows;
          for (int i = 0; i < names.size(); ++i)
            if (i == 0 || names[i].contains(t, Qt::CaseInsensitive)) rows.push_back({names[i], i == 0, i == 0});
          return rows;
        };
      },
      [&chosen](QLineEdit&, int index) { chosen.push_back(index); }, {QStringLiteral("Party"), 200, {}}, &window);
  // Low in the window: the box opens above the field where the room below is short.
  for (const int top : {60, 540}) {
    SCOPED_TRACE(top);
    chosen.clear();
    field->clear();
    field->setGeometry(40, top, 320, 40);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 30000));
    clickOn(field, QPoint(10, 10));
    typeIn(QStringLiteral("Bang"));
    settlePopups();
    auto* box = window.findChild<QListWidget*>(QStringLiteral("suggestionsBox"));
    ASSERT_TRUE(box && box->isVisible());
    EXPECT_EQ(field->shownRows().size(), 10) << field->shownRows().join(", ").toStdString();
    EXPECT_EQ(box->width(), field->width());
    EXPECT_GE(box->height(), 6 * 36);
    EXPECT_TRUE(window.rect().contains(box->geometry()));
    EXPECT_FALSE(box->geometry().intersects(field->geometry()));
    EXPECT_FALSE(box->horizontalScrollBar()->isVisible());
    // Once the box answers the text typed, its first suggestion (below the add entry) is the
    // current row; Down and Up move from it, Up no further than the add entry; Enter chooses the
    // current one.
    ASSERT_TRUE(QTest::qWaitFor([&] {
      settlePopups();
      return !field->loading() && !field->requestQueued() && box->currentItem() &&
             box->currentItem()->text() == QStringLiteral("Bangalore Traders 1");
    }));
    pressKeyIn(Qt::Key_Down);
    EXPECT_EQ(box->currentItem()->text(), QStringLiteral("Bangalore Traders 2"));
    pressKeyIn(Qt::Key_Up);
    pressKeyIn(Qt::Key_Up);
    pressKeyIn(Qt::Key_Up);
    EXPECT_EQ(box->currentItem()->text(), QStringLiteral("+ Add Party"));
    pressKeyIn(Qt::Key_Down);
    EXPECT_EQ(box->currentItem()->text(), QStringLiteral("Bangalore Traders 1"));
    pressKeyIn(Qt::Key_Return);
    settlePopups();
    EXPECT_EQ(chosen, std::vector<int>{1});
    EXPECT_FALSE(box->isVisible());
    // An Enter typed at once after more keys, before the box has answered them, waits for that
    // answer: it takes the row marked for the text typed (the one suggestion, Traders 7, at 1),
    // not the row moved to in the answer still shown (Traders 3).
    chosen.clear();
    field->setFocus();
    field->clear();
    typeIn(QStringLiteral("Bang"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
      settlePopups();
      return !field->loading() && !field->requestQueued() && box->isVisible() && field->shownRows().size() == 10;
    }));
    pressKeyIn(Qt::Key_Down);
    pressKeyIn(Qt::Key_Down);
    ASSERT_EQ(box->currentItem()->text(), QStringLiteral("Bangalore Traders 3"));
    typeIn(QStringLiteral("alore Traders 7"));
    pressKeyIn(Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] {
      settlePopups();
      return !chosen.empty();
    }));
    EXPECT_EQ(chosen, std::vector<int>{1});
    chosen = {1};
    // Esc closes the box the typing opened, and nothing is chosen.
    field->setFocus();
    typeIn(QStringLiteral("B"));
    settlePopups();
    EXPECT_TRUE(box->isVisible());
    pressKeyIn(Qt::Key_Escape);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(chosen, std::vector<int>{1});
  }
}

// The calendar of the date picker answers the keys at once: arrows move by a day or a week,
// Page Up and Page Down by a month, Enter takes the day; Esc closes it without one.
TEST_F(Popups, TheCalendarMovesByArrowKeysAndPages) {
  QWidget window;
  window.resize(960, 640);
  std::optional<QDate> shown;
  auto* field = new CommonDateField("Date", QDate(2024, 3, 5), [&shown](std::optional<QDate> d) { shown = d; }, &window);
  field->setGeometry(40, 40, 300, 48);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 30000));
  clickOn(field->findChild<QLineEdit*>(), QPoint(10, 10));
  settlePopups();
  auto* calendar = window.findChild<QCalendarWidget*>(QStringLiteral("datePickerCalendar"));
  ASSERT_TRUE(calendar);
  struct Step {
    int key;
    std::function<QDate(QDate)> move;
  } steps[] = {{Qt::Key_Right, [](QDate d) { return d.addDays(1); }},
               {Qt::Key_Down, [](QDate d) { return d.addDays(7); }},
               {Qt::Key_Left, [](QDate d) { return d.addDays(-1); }},
               {Qt::Key_Up, [](QDate d) { return d.addDays(-7); }},
               {Qt::Key_PageDown, [](QDate d) { return d.addMonths(1); }},
               {Qt::Key_PageUp, [](QDate d) { return d.addMonths(-1); }},
               {Qt::Key_PageDown, [](QDate d) { return d.addMonths(1); }}};
  QDate expected = calendar->selectedDate();
  for (const Step& s : steps) {
    expected = s.move(expected);
    pressKeyIn(s.key);
    EXPECT_EQ(calendar->selectedDate(), expected) << s.key;
  }
  pressKeyIn(Qt::Key_Return);
  settlePopups();
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(field->shownText(), expected.toString("dd/MM/yyyy"));
  EXPECT_EQ(popupOver(&window), nullptr);
  // Esc closes it without a day.
  shown.reset();
  clickOn(field->findChild<QLineEdit*>(), QPoint(10, 10));
  settlePopups();
  ASSERT_TRUE(popupOver(&window));
  pressKeyIn(Qt::Key_Right);
  pressKeyIn(Qt::Key_Escape);
  settlePopups();
  EXPECT_EQ(popupOver(&window), nullptr);
  EXPECT_FALSE(shown.has_value());
}

}  // namespace
}  // namespace kv::app
