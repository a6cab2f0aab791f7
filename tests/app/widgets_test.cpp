#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCalendarWidget>
#include <QComboBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/calendar_clicks.h"
#include "editor/editor_widgets.h"
#include "shell/navigator.h"
#include "shell/screen_type.h"
#include "shell/snack_bar.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/drop_downs.h"
#include "widgets/input_fields.h"
#include "widgets/menus.h"
#include "widgets/search_drop_down.h"
#include "widgets/shimmer_loading.h"
#include "app/app_quiet.h"

namespace kv::app {
namespace {

// Each test picks its screen type; the process-wide one is put back after.
class Widgets : public ::testing::Test {
 protected:
  void SetUp() override { AppService::instance().setDeviceScreenType(DeviceScreenType::desktop); }
  void TearDown() override { AppService::instance().setDeviceScreenType(saved_); }
  static void focus(QWidget* w, bool in) {
    QFocusEvent e(in ? QEvent::FocusIn : QEvent::FocusOut);
    QCoreApplication::sendEvent(w, &e);
  }
  DeviceScreenType saved_ = AppService::deviceScreenType();
};

TEST_F(Widgets, InputFieldsShapeWhatIsTyped) {
  struct Case {
    const char* name;
    CommonInputTextFieldOptions options;
    const char* typed;
    const char* kept;
  };
  std::vector<Case> cases;
  // A number stops at what the books hold (10^12): the thirteenth digit of a larger one is refused.
  cases.push_back({"number stops at what the books hold", {.keyboardType = KeyboardType::number},
                   "12345678901234567890", "123456789012"});
  cases.push_back({"the largest number the books hold", {.keyboardType = KeyboardType::number},
                   "1000000000000.01", "1000000000000.0"});
  cases.push_back({"a negative one as far", {.keyboardType = KeyboardType::number}, "-99999999999999", "-999999999999"});
  cases.push_back({"a third decimal is refused", {.keyboardType = KeyboardType::number}, "12.345", "12.34"});
  cases.push_back({"a lone dot becomes 0.", {.keyboardType = KeyboardType::number}, ".5", "0.5"});
  cases.push_back({"digits only refuse the dot", {.isOnlyDigits = true, .keyboardType = KeyboardType::number}, "12.5", "125"});
  cases.push_back({"phone takes digits", {.keyboardType = KeyboardType::phone}, "98-76 54", "987654"});
  cases.push_back({"text refuses : and |", {}, "a:b|c,d", "abc,d"});
  cases.push_back({"desktop caps", {.isDesktopCaps = true}, "gstin:", "GSTIN"});
  cases.push_back({"own length", {.keyboardType = KeyboardType::number, .maxLength = 4}, "123456", "1234"});
  // A desktop keyboard types anything: an amount field keeps what can be a number.
  cases.push_back({"amount refuses letters", {.keyboardType = KeyboardType::number}, "1a2-b3", "123"});
  cases.push_back({"amount takes a leading minus", {.keyboardType = KeyboardType::number}, "-4.5x", "-4.5"});
  cases.push_back({"amount takes one dot", {.keyboardType = KeyboardType::number}, "1.2.3", "1.23"});
  cases.push_back({"digits only refuse letters and minus", {.isOnlyDigits = true, .keyboardType = KeyboardType::number},
                   "-1e2", "12"});
  for (auto& c : cases) {
    std::vector<QString> changes;
    c.options.onChanged = [&](const QString& t) { changes.push_back(t); };
    CommonInputTextField field(c.options);
    QTest::keyClicks(field.lineEdit(), QString::fromLatin1(c.typed));
    EXPECT_EQ(field.text().toStdString(), c.kept) << c.name;
    ASSERT_FALSE(changes.empty()) << c.name;
    EXPECT_EQ(changes.back().toStdString(), c.kept) << c.name;  // callers see the kept text
  }

  // A field of several lines keeps its line breaks and shapes its text the same way.
  CommonInputTextField notes({.labelText = "Notes", .maxLength = 12, .maxLines = 3});
  ASSERT_EQ(notes.lineEdit(), nullptr);
  QTest::keyClicks(notes.textEdit(), "a:b");
  QTest::keyClick(notes.textEdit(), Qt::Key_Return);
  QTest::keyClicks(notes.textEdit(), "c|d 123456789");
  EXPECT_EQ(notes.text(), "ab\ncd 123456");  // 12 characters at most

  // The text part of a field with a drop-down also refuses ",".
  TextFormFieldWithDropdown withDropdown("Unit", {}, std::nullopt, "Qty", "", {}, "Qty");
  QTest::keyClicks(withDropdown.lineEdit(), "a,b:c|d");
  EXPECT_EQ(withDropdown.lineEdit()->text(), "abcd");
}

TEST_F(Widgets, HiddenTextAndFocus) {
  CommonInputTextField secret({.initialValue = "1234", .changeOnFocus = true});
  EXPECT_TRUE(secret.textHidden());
  focus(secret.lineEdit(), true);
  EXPECT_FALSE(secret.textHidden());
  EXPECT_TRUE(secret.focused());
  focus(secret.lineEdit(), false);
  EXPECT_TRUE(secret.textHidden());

  // With a focus callback the field's own focus never changes: the text stays hidden.
  std::vector<bool> reported;
  CommonInputTextField told({.changeOnFocus = true, .onFocusChange = [&](bool f) { reported.push_back(f); }});
  focus(told.lineEdit(), true);
  EXPECT_EQ(reported, std::vector<bool>{true});
  EXPECT_FALSE(told.focused());
  EXPECT_TRUE(told.textHidden());

  CommonInputTextField obscured({.obscureText = true});
  EXPECT_TRUE(obscured.textHidden());
  CommonInputTextField plain({});
  EXPECT_FALSE(plain.textHidden());

  QLineEdit* controller = new QLineEdit;
  CustomTextFormField password("", "Password", controller, {.changeOnFocus = true});
  EXPECT_TRUE(password.textHidden());
  focus(controller, true);
  EXPECT_FALSE(password.textHidden());
}

TEST_F(Widgets, FieldWidthFollowsTheScreenType) {
  CommonInputTextField field({.labelText = "Name"});
  EXPECT_EQ(field.maximumWidth(), 200);
  EXPECT_EQ(field.layout()->contentsMargins(), QMargins());
  AppService::instance().setDeviceScreenType(DeviceScreenType::tablet);
  EXPECT_EQ(field.maximumWidth(), QWIDGETSIZE_MAX);
  EXPECT_EQ(field.layout()->contentsMargins(), QMargins(16, 12, 16, 12));
  AppService::instance().setDeviceScreenType(DeviceScreenType::largeScreenDesktop);
  EXPECT_EQ(field.maximumWidth(), 200);

  CustomPrimaryButton button({.text = "Save"});
  EXPECT_EQ(button.maximumWidth(), 200);
  AppService::instance().setDeviceScreenType(DeviceScreenType::mobile);
  EXPECT_EQ(button.maximumWidth(), QWIDGETSIZE_MAX);
}

TEST_F(Widgets, DateFieldShowsThePickedDateAndACancelChangesNothing) {
  QWidget window;
  window.resize(960, 640);
  std::vector<std::optional<QDate>> reported;
  auto* field = new CommonDateField("Invoice date", QDate(2024, 3, 5),
                                    [&](std::optional<QDate> d) { reported.push_back(d); }, &window);
  window.show();
  EXPECT_EQ(field->shownText(), "05/03/2024");
  EXPECT_EQ(field->floatingLabel()->text(), "Date");

  auto pick = [&](const char* button, QDate held) {
    DialogOverlay* picker = field->openPicker();
    auto* calendar = picker->findChild<QCalendarWidget*>();
    EXPECT_EQ(calendar->selectedDate(), held);  // the calendar opens on the field's own date
    EXPECT_EQ(calendar->minimumDate(), QDate(2015, 8, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate(2045, 8, 1));
    calendar->setSelectedDate(QDate(2025, 1, 31));
    for (auto* b : picker->findChildren<QPushButton*>())
      if (b->text() == button) QTest::mouseClick(b, Qt::LeftButton);
  };
  pick("OK", QDate(2024, 3, 5));
  EXPECT_EQ(field->shownText(), "31/01/2025");
  pick("Cancel", QDate(2025, 1, 31));  // the form still holds 31/01/2025, and the field says so
  EXPECT_EQ(field->shownText(), "31/01/2025");
  EXPECT_EQ(field->pickedDate(), QDate(2025, 1, 31));
  EXPECT_EQ(reported, (std::vector<std::optional<QDate>>{QDate(2025, 1, 31)}));
}

TEST_F(Widgets, DatePickerTurnsToAMonthYearsBackInTwoChoices) {
  QWidget window;
  window.resize(960, 640);
  window.show();
  std::optional<QDate> reported;
  DialogOverlay* picker = showAppDatePicker(&window, QDate(2026, 12, 14), [&](std::optional<QDate> d) { reported = d; });
  auto* calendar = picker->findChild<QCalendarWidget*>();
  auto* month = picker->findChild<QComboBox*>("monthChoice");
  auto* year = picker->findChild<QComboBox*>("yearChoice");
  ASSERT_TRUE(calendar && month && year);
  EXPECT_EQ(month->currentText(), "December");
  EXPECT_EQ(year->currentText(), "2026");
  EXPECT_EQ(year->itemText(0), "2015");  // the calendar's own range
  EXPECT_EQ(year->itemText(year->count() - 1), "2045");

  // Year, then month: the calendar shows March 2024.
  year->setCurrentIndex(year->findText("2024"));
  emit year->activated(year->currentIndex());
  month->setCurrentIndex(month->findText("March"));
  emit month->activated(month->currentIndex());
  EXPECT_EQ(calendar->yearShown(), 2024);
  EXPECT_EQ(calendar->monthShown(), 3);

  // Turning the calendar's page moves the choices with it.
  calendar->showNextMonth();
  EXPECT_EQ(month->currentText(), "April");
  calendar->setCurrentPage(2023, 12);
  calendar->showNextMonth();
  EXPECT_EQ(month->currentText(), "January");
  EXPECT_EQ(year->currentText(), "2024");
  emit calendar->activated(QDate(2024, 1, 9));
  EXPECT_EQ(reported, QDate(2024, 1, 9));
}

// The lists' one date-range picker, with the options each list takes: how a second day before
// the first counts, when "Save" is offered and how the days are written.
TEST_F(Widgets, DateRangePickerTakesTheDaysAsEachListAsks) {
  QWidget window;
  window.resize(1000, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const DateRangePickerOptions journal{.earlierDaySwaps = true,
                                       .saveNeedsLastDay = true,
                                       .dateFormat = "dd MMM yyyy",
                                       .startHint = QStringLiteral("Start Date"),
                                       .endHint = QStringLiteral("End Date"),
                                       .boxHeight = 500,
                                       .boxEverywhere = true};
  const DateRangePickerOptions listing{.dateFormat = "dd/MM/yyyy"};
  using Days = std::optional<std::pair<int, int>>;
  struct Case {
    const char* what;
    DateRangePickerOptions options;
    std::vector<int> days;  // of March 2026, tapped in order
    QString shown;
    bool saveEnabled;
    bool cancel;
    Days result;
  } cases[] = {
      {"nothing picked", {}, {}, "Start date – End date", false, true, std::nullopt},
      {"one day is a range of one day", {}, {12}, "Mar 12 – End date", true, false, Days{{12, 12}}},
      {"two days", {}, {12, 15}, "Mar 12 – Mar 15", true, false, Days{{12, 15}}},
      {"an earlier second day starts again", {}, {15, 12}, "Mar 12 – End date", true, false, Days{{12, 12}}},
      {"a third day starts again", listing, {12, 15, 18}, "18/03/2026 – End date", true, false, Days{{18, 18}}},
      {"cancelled", listing, {12, 15}, "12/03/2026 – 15/03/2026", true, true, std::nullopt},
      {"the journal waits for the last day", journal, {12}, "12 Mar 2026 – End Date", false, true, std::nullopt},
      {"the journal swaps an earlier second day", journal, {15, 12}, "12 Mar 2026 – 15 Mar 2026", true, false,
       Days{{12, 15}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool answered = false;
    std::optional<DateRange> got;
    DialogOverlay* picker = showDateRangePicker(
        &window,
        [&](std::optional<DateRange> range) {
          answered = true;
          got = range;
        },
        c.options);
    ASSERT_NE(picker, nullptr);
    auto* box = picker->findChild<QWidget*>(QStringLiteral("dateRangePicker"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->size(), QSize(400, c.options.boxHeight));
    auto* calendar = picker->findChild<QCalendarWidget*>(QStringLiteral("dateRangeCalendar"));
    for (int day : c.days) ASSERT_TRUE(kv::test::clickCalendarDay(calendar, QDate(2026, 3, day)));
    EXPECT_EQ(picker->findChild<QLabel*>(QStringLiteral("dateRangeText"))->text(), c.shown);
    auto* save = picker->findChild<QPushButton*>(QStringLiteral("dateRangeSave"));
    EXPECT_EQ(save->isEnabled(), c.saveEnabled);
    QPushButton* cancel = nullptr;
    for (auto* button : picker->findChildren<QPushButton*>())
      if (button->text() == QLatin1String("Cancel")) cancel = button;
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(c.cancel ? cancel : save, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 30000));
    if (c.result) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, DateRange(QDate(2026, 3, c.result->first), QDate(2026, 3, c.result->second)));
    } else {
      EXPECT_FALSE(got);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(Widgets, DropdownFieldReportsTheEntryValue) {
  std::vector<QString> chosen;
  data::InventoryUnit kg{.uuid = "u-kg", .name = "Kilogram", .gstCode = "KGS"};
  TextFormFieldWithDropdown tax("Price type", [&](const QString& v) { chosen.push_back(v); }, std::nullopt, "Price", "",
                                {data::TaxType::withTax, data::TaxType::withOutTax}, "Price");
  TextFormFieldWithDropdown kind("Discount", [&](const QString& v) { chosen.push_back(v); }, QString("Flat"), "", "",
                                 {data::FlatPercentageOptions::flat, data::FlatPercentageOptions::percentage}, "Disc");
  TextFormFieldWithDropdown unit("Unit", [&](const QString& v) { chosen.push_back(v); }, QString("u-kg"), "", "",
                                 {kg, QString("Box")}, "Qty");
  EXPECT_EQ(tax.dropDown()->currentIndex(), -1);  // the hint shows while nothing is chosen
  EXPECT_EQ(kind.dropDown()->currentText(), "Flat");
  EXPECT_EQ(unit.dropDown()->currentText(), "Kilogram");
  EXPECT_EQ(unit.dropDown()->itemText(1), "Box");
  for (auto* field : {&tax, &kind, &unit}) emit field->dropDown()->activated(field == &kind ? 1 : 0);
  EXPECT_EQ(chosen, (std::vector<QString>{"With Tax", "Percentage(%)", "u-kg"}));
  EXPECT_EQ(tax.size(), QSize(410, 48));

  TextFormFieldWithDropdown noDrop("", {}, std::nullopt, "", "", {}, "", {.showDropDown = false});
  EXPECT_EQ(noDrop.dropDown(), nullptr);
}

// A filled field with a drop-down keeps its words: the label stays above the value (the hint
// goes once a value shows) and the drop-down is wide enough for its longest entry, at the
// desktop's fixed 410 and in a phone's row.
TEST_F(Widgets, DropdownFieldKeepsItsLabelAndWholeEntries) {
  struct Case {
    const char* name;
    DeviceScreenType type;
    std::vector<DropdownItem> items;
    const char* chosen;
    const char* label;
    const char* value;
  } cases[] = {
      {"payment's unadjusted amount", DeviceScreenType::desktop, {QString("Account"), QString("Advance")}, "Account",
       "Unadjusted Amount", "1,250.00"},
      {"line's price", DeviceScreenType::mobile, {data::TaxType::withTax, data::TaxType::withOutTax}, "Without Tax",
       "Price/Unit", "99.50"},
      {"line's discount", DeviceScreenType::mobile,
       {data::FlatPercentageOptions::flat, data::FlatPercentageOptions::percentage}, "Percentage(%)", "Discount", "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppService::instance().setDeviceScreenType(c.type);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new TextFormFieldWithDropdown(QStringLiteral("Type"), {}, QString::fromLatin1(c.chosen),
                                                QString::fromLatin1(c.label), QString::fromLatin1(c.value), c.items,
                                                QString::fromLatin1(c.label));
    layout->addWidget(field);
    window.resize(390, 120);
    window.show();
    layout->activate();
    QCoreApplication::processEvents();
    QComboBox* combo = field->dropDown();
    ASSERT_TRUE(combo);
    const QFontMetrics metrics(combo->font());
    for (int i = 0; i < combo->count(); ++i)
      EXPECT_GE(combo->width(), metrics.horizontalAdvance(combo->itemText(i)) + 20) << combo->itemText(i).toStdString();
    auto* label = field->findChild<QLabel*>(QStringLiteral("fieldLabel"));
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), QString::fromLatin1(c.label));
    EXPECT_GE(label->width(), label->sizeHint().width());
    EXPECT_GE(label->height(), label->sizeHint().height());
    // Emptied, the hint says it instead.
    field->lineEdit()->clear();
    EXPECT_FALSE(label->isVisible());
  }
}

// A drop-down narrower than what its list says (the primary type's "The one type ticked is the
// primary type" under a 220-wide field) opens a list as wide as its longest row and as tall as
// its rows.
TEST_F(Widgets, ADropDownsListShowsItsLongestRowWhole) {
  QWidget window;
  window.resize(960, 640);
  auto* layout = new QVBoxLayout(&window);
  layout->setAlignment(Qt::AlignTop);
  const QString notice = QStringLiteral("The one type ticked is the primary type");
  struct Case {
    QStringList items;
    QString longest;
  };
  const Case cases[] = {{{}, notice}, {{"Goa", "Dadra and Nagar Haveli and Daman and Diu"}, "Dadra and Nagar Haveli and Daman and Diu"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.longest.toStdString());
    auto* drop = new CustomDropDown({.hintText = "Select Primary Type", .items = c.items, .emptyText = notice});
    drop->setFixedWidth(220);
    layout->addWidget(drop);
    window.show();
    QCoreApplication::processEvents();
    QTest::mouseClick(drop, Qt::LeftButton);
    QCoreApplication::processEvents();
    QListWidget* menu = drop->openMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->isVisible());
    int widest = 0;
    for (int i = 0; i < menu->count(); ++i)
      if (!menu->item(i)->isHidden()) widest = std::max(widest, menu->fontMetrics().horizontalAdvance(menu->item(i)->text()));
    EXPECT_EQ(widest, menu->fontMetrics().horizontalAdvance(c.longest));
    // The row's text and its padding (16 each side) inside the list's frame.
    EXPECT_GE(menu->viewport()->width(), widest + 2 * 16);
    // Every row whole: no row cut by the list's height either.
    EXPECT_FALSE(menu->verticalScrollBar()->isVisible());
    menu->close();
    delete drop;
  }
}

// A button's menu at the window's right and bottom edges shows inside the window, not past it
// (the download menu of a card in the corner, a row's menu on the last row).
TEST_F(Widgets, AButtonsMenuStaysInsideTheWindow) {
  QWidget window;
  window.resize(600, 400);
  window.show();
  for (const QPoint corner : {QPoint(568, 10), QPoint(568, 368), QPoint(10, 368)}) {
    SCOPED_TRACE(corner.x() * 1000 + corner.y());
    auto* button = new QToolButton(&window);
    button->setFixedSize(32, 32);
    button->move(corner);
    button->show();
    QMenu* menu = anchoredMenu(button);
    for (const char* entry : {"Download PNG image of the card", "Download JPEG image", "Download PDF"}) menu->addAction(entry);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    QTimer::singleShot(0, menu, [&] {
      QCoreApplication::processEvents();  // the menu placed as it shows
      const QRect area(window.mapToGlobal(QPoint(0, 0)), window.size());
      EXPECT_TRUE(area.contains(menu->geometry())) << menu->geometry().x() << "," << menu->geometry().y();
      menu->close();
    });
    button->showMenu();
    delete button;
    delete menu;
  }
}

TEST_F(Widgets, CustomDropDownShowsHintThenTheParentsChoice) {
  QWidget window;
  QString stored;
  auto* layout = new QVBoxLayout(&window);
  auto make = [&] {
    return new CustomDropDown({.value = stored,
                               .hintText = "State",
                               .onChanged = [&](const QString& v) { stored = v; },
                               .items = {"Goa", "Kerala"},
                               .isFloatingLabel = true});
  };
  CustomDropDown* drop = make();
  layout->addWidget(drop);
  window.show();
  EXPECT_TRUE(drop->hintShown());
  EXPECT_EQ(drop->shownText(), "State");
  EXPECT_EQ(drop->arrowColor(), AppColors::borderGrey);
  EXPECT_FALSE(drop->floatingLabelShown());

  QListWidget* menu = drop->openMenu();
  EXPECT_TRUE(drop->isOpen());
  EXPECT_EQ(drop->box()->borderColor(), AppColors::accentBlue);
  EXPECT_LE(menu->height(), 200);
  emit menu->itemClicked(menu->item(1));
  EXPECT_EQ(stored, "Kerala");
  EXPECT_FALSE(drop->isOpen());

  // The parent rebuilds the drop-down with the chosen value.
  delete drop;
  drop = make();
  layout->addWidget(drop);
  EXPECT_EQ(drop->shownText(), "Kerala");
  EXPECT_EQ(drop->arrowColor(), AppColors::iconGrey);
  EXPECT_TRUE(drop->floatingLabelShown());
  // The label is whole and sits above the value, not over it.
  window.layout()->activate();
  QCoreApplication::processEvents();
  auto* label = drop->findChild<QLabel*>("dropDownLabel");
  auto* value = drop->findChild<QLabel*>("dropDownText");
  EXPECT_LE(label->geometry().bottom(), value->geometry().top());
  EXPECT_GE(label->width(), label->sizeHint().width());
}

// A drop-down's list opens below its field, or above it when the window has no room below,
// and when neither side holds it the list gets shorter: it stays inside the window and never
// covers the field it belongs to. Each kind of drop-down, near the top and the bottom of a
// 960×640 window and in a window too short for a whole list.
TEST_F(Widgets, DropDownListsOpenBesideTheirFieldInsideTheWindow) {
  QStringList twelve;
  for (int i = 1; i <= 12; ++i) twelve << QStringLiteral("Entry %1").arg(i);
  struct Kind {
    const char* name;
    std::function<QWidget*()> make;
    std::function<QWidget*(QWidget*)> open;  // the popup window
  };
  const Kind kinds[] = {
      {"custom", [&] { return new CustomDropDown({.hintText = "Style", .items = twelve}); },
       [](QWidget* d) -> QWidget* { return static_cast<CustomDropDown*>(d)->openMenu(); }},
      {"common search", [&] { return new CommonSearchDropDown({.label = "Parent", .items = twelve, .search = true}); },
       [](QWidget* d) -> QWidget* { return static_cast<CommonSearchDropDown*>(d)->openList()->window(); }},
      {"editor search",
       [&] { return editor::searchDropDown({.label = "State", .items = twelve, .search = true}, true); },
       [](QWidget* d) -> QWidget* { return static_cast<CommonSearchDropDown*>(d)->openList()->window(); }},
  };
  struct Place {
    const char* name;
    QSize window;
    int fieldTop;
    bool below;
  } places[] = {{"near the top", {960, 640}, 40, true},
                {"near the bottom", {960, 640}, 560, false},
                {"short window, upper half", {960, 240}, 60, true},
                {"short window, lower half", {960, 240}, 140, false}};
  for (const Kind& kind : kinds)
    for (const Place& place : places) {
      SCOPED_TRACE(std::string(kind.name) + ", " + place.name);
      QWidget window;
      window.resize(place.window);
      QWidget* drop = kind.make();
      drop->setParent(&window);
      drop->setGeometry(100, place.fieldTop, 300, std::max(48, drop->sizeHint().height()));
      window.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
      QWidget* popup = kind.open(drop);
      ASSERT_TRUE(popup);
      QCoreApplication::processEvents();
      const QRect area(window.mapToGlobal(QPoint(0, 0)), window.size());
      const QRect field(drop->mapToGlobal(QPoint(0, 0)), drop->size());
      const QRect list = popup->geometry();
      EXPECT_TRUE(area.contains(list)) << "list " << list.y() << "+" << list.height() << " in window " << area.y()
                                       << "+" << area.height();
      EXPECT_FALSE(list.intersects(field)) << "list " << list.y() << "+" << list.height() << ", field " << field.y() << "+"
                                           << field.height();
      EXPECT_EQ(list.top() >= field.bottom(), place.below);
      popup->close();
    }
}

// The searchable drop-down every form picks from: the search keeps the entries holding the typed
// text in any case; an add entry is drawn in light blue, reports its position 0 and never
// becomes the shown choice; it survives a search only where it is always offered.
TEST_F(Widgets, SearchDropDownSearchesAndKeepsItsAddEntryApart) {
  const QStringList items{"+ Add Account", "Cash in Hand", "HDFC Current", "hdfc savings", "Petty cash"};
  struct Case {
    const char* name;
    bool addEntry;
    bool alwaysOffered;
    QString typed;
    QStringList shown;
  } cases[] = {
      {"no add entry", false, false, "HDFC", {"HDFC Current", "hdfc savings"}},
      {"add entry searched like the others", true, false, "cash", {"Cash in Hand", "Petty cash"}},
      {"add entry always offered", true, true, "cash", {"+ Add Account", "Cash in Hand", "Petty cash"}},
      {"always offered, nothing matches", true, true, "zzz", {"+ Add Account"}},
      {"the add entry's own text", true, false, "add", {"+ Add Account"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    std::vector<int> reported;
    auto* drop = new CommonSearchDropDown({.label = "Pay From*",
                                           .items = items,
                                           .onChanged = [&](int i) { reported.push_back(i); },
                                           .search = true,
                                           .searchHint = "Search",
                                           .addEntry = c.addEntry,
                                           .addEntryAlwaysOffered = c.alwaysOffered});
    layout->addWidget(drop);
    window.show();
    QTest::mouseClick(drop->findChild<QPushButton*>(), Qt::LeftButton);
    QListWidget* list = drop->findChild<QListWidget*>("searchDropDownList");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->item(0)->foreground().color() == QColor(0x54, 0xA3, 0xD2), c.addEntry);
    QTest::keyClicks(drop->searchField(), c.typed);
    EXPECT_EQ(drop->shownEntries(), c.shown);
    // The last shown row is chosen: its position in the whole list is reported.
    drop->chooseRow(static_cast<int>(c.shown.size()) - 1);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], items.indexOf(c.shown.last()));
    EXPECT_EQ(drop->shownText(), reported[0] == 0 && c.addEntry ? QString("Pay From*") : c.shown.last());
    EXPECT_EQ(drop->captionShown(), !(reported[0] == 0 && c.addEntry));
  }
}

// A rate's figure typed into a searchable list marks that rate, which Enter takes, also where
// the figure is part of other rates ("5" is in 0.25 % and 1.5 %); a name typed whole marks it.
TEST_F(Widgets, SearchDropDownMarksTheRowTypedWholeForEnter) {
  const QStringList rates{"GST 0%", "GST 0.1%", "GST 0.25%", "GST 1.5%", "GST 3%", "GST 5%", "GST 12%", "GST 18%", "GST 28%"};
  const QStringList accounts{"Petty Cash", "Cash in Hand", "Cash"};
  struct Case {
    QStringList items;
    QString typed;
    QString taken;
  } cases[] = {
      {rates, "5", "GST 5%"},       {rates, "1.5", "GST 1.5%"}, {rates, "0", "GST 0%"},
      {rates, "gst 3", "GST 3%"},   {rates, "28%", "GST 28%"},  {rates, "2", "GST 0.25%"},  // no rate is 2 %: the first
      {accounts, "cash", "Cash"},   {accounts, "cash i", "Cash in Hand"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    std::vector<int> reported;
    auto* drop = new CommonSearchDropDown(
        {.label = "GST Rates", .items = c.items, .onChanged = [&](int i) { reported.push_back(i); }, .search = true});
    layout->addWidget(drop);
    window.show();
    QTest::mouseClick(drop->findChild<QPushButton*>(), Qt::LeftButton);
    QListWidget* list = drop->findChild<QListWidget*>("searchDropDownList");
    ASSERT_TRUE(list);
    QTest::keyClicks(drop->searchField(), c.typed);
    kv::test::settleQuiet();
    ASSERT_TRUE(list->currentItem());
    EXPECT_TRUE(list->currentItem()->isSelected()) << "the current row is not drawn as current";
    EXPECT_EQ(list->currentItem()->text(), c.taken);
    QTest::keyClick(drop->searchField(), Qt::Key_Return);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(c.items[reported[0]], c.taken);
  }
}

// Where the label goes once something is chosen, and the room a desktop field keeps for it.
TEST_F(Widgets, SearchDropDownCaptionsAndLooks) {
  using Caption = CommonSearchDropDownOptions::Caption;
  const QStringList items{"Goa", "Kerala"};
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  window.resize(600, 600);
  window.show();
  struct Case {
    Caption caption;
    bool keepRoom;
    const char* visibleCaption;  // the object name of the caption shown once chosen, or none
  } cases[] = {{Caption::inside, false, "searchDropDownCaption"},
               {Caption::above, false, "searchDropDownLabel"},
               {Caption::above, true, "searchDropDownLabel"},
               {Caption::none, false, nullptr},
               {Caption::none, true, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.caption) << (c.keepRoom ? " keeping room" : ""));
    auto* drop = new CommonSearchDropDown(
        {.label = "State", .items = items, .caption = c.caption, .keepCaptionRoom = c.keepRoom, .width = 200});
    layout->addWidget(drop);
    layout->activate();
    const int emptyHeight = drop->sizeHint().height();
    EXPECT_FALSE(drop->captionShown());
    EXPECT_EQ(drop->shownText(), "State");
    drop->setSelected(1);
    layout->activate();
    EXPECT_EQ(drop->shownText(), "Kerala");
    EXPECT_EQ(drop->captionShown(), c.visibleCaption != nullptr);
    if (c.visibleCaption) {
      auto* caption = drop->findChild<QLabel*>(c.visibleCaption);
      ASSERT_TRUE(caption);
      EXPECT_TRUE(caption->isVisibleTo(drop));
      EXPECT_EQ(caption->text(), "State");
    }
    // A field that keeps the caption's room does not grow when a value comes.
    if (c.keepRoom || c.caption != Caption::above) EXPECT_EQ(drop->sizeHint().height(), emptyHeight);
    else EXPECT_GT(drop->sizeHint().height(), emptyHeight);
    EXPECT_EQ(drop->findChild<BoxContainer*>()->width(), 200);
    delete drop;
  }
}

// A disabled drop-down shows its value but opens nothing, by a click or by its own call.
TEST_F(Widgets, DisabledSearchDropDownDoesNotOpen) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  int calls = 0;
  auto* drop = new CommonSearchDropDown(
      {.label = "Ledger *", .items = {"Rent", "Travel"}, .selected = 0, .onChanged = [&](int) { ++calls; },
       .search = true, .enabled = false});
  layout->addWidget(drop);
  window.show();
  QTest::mouseClick(drop->findChild<QPushButton*>(), Qt::LeftButton);
  EXPECT_EQ(drop->findChild<QListWidget*>(), nullptr);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(drop->openList(), nullptr);
  drop->chooseRow(1);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(drop->shownText(), "Rent");
}

TEST_F(Widgets, TextFieldLabelFloatsOverATextSetByTheProgram) {
  auto* edit = new QLineEdit;
  CustomTextFormField field("Enter name", "Name", edit);
  EXPECT_TRUE(field.floatingLabel()->isHidden());
  edit->setText("Asha Traders");  // a loaded value
  EXPECT_FALSE(field.floatingLabel()->isHidden());
  edit->clear();  // a cleared form
  EXPECT_TRUE(field.floatingLabel()->isHidden());
}

TEST_F(Widgets, NumericTextFieldsRefuseWhatANumericKeyboardCannotType) {
  struct Case {
    KeyboardType keyboard;
    const char* typed;
    const char* kept;
  } cases[] = {{KeyboardType::number, "1a2-b3", "123"},
               {KeyboardType::number, "-7.25e", "-7.25"},
               {KeyboardType::number, "1234567890123456", "1234567890123456"},  // an account number is no amount
               {KeyboardType::phone, "98x76-5", "98765"},
               {KeyboardType::text, "1a2-b3", "1a2-b3"}};
  for (const Case& c : cases) {
    auto* edit = new QLineEdit;
    CustomTextFormField field("", "Amount", edit, {.keyboardType = c.keyboard});
    QTest::keyClicks(edit, QString::fromLatin1(c.typed));
    EXPECT_EQ(edit->text().toStdString(), c.kept) << c.typed;
  }
}

// Typed key by key into the focused field of a shown window: a refused key is named and dropped
// alone, the keys after it are taken ("12a3.4.5" is 123.45, not 12), and a comma typed after a
// digit of an amount's whole part is digit grouping, taken without a word. Only where the digits
// after a refused key would make another number (500.4 in whole numbers, -500 where no negative
// is taken) are they refused with it. Phone numbers and PINs drop their separators alone.
TEST_F(Widgets, ATypedKeyANumberFieldRefusesIsDroppedAlone) {
  enum class Kind { amount, wholeAmount, positiveAmount, phone, pin };
  struct Case {
    Kind kind;
    const char* typed;
    const char* kept;
    std::vector<QString> said;
  } cases[] = {
      {Kind::amount, "12a3.4.5", "123.45", {"\"12a\" is not a number", "\"123.4.\" is not a number"}},
      {Kind::amount, "5 000", "5000", {"\"5 \" is not a number"}},
      {Kind::amount, "1,234.56", "1234.56", {}},
      {Kind::amount, "1,00,000", "100000", {}},
      {Kind::amount, "7,500", "7500", {}},
      {Kind::amount, "-4,500.5", "-4500.5", {}},
      // No grouping: a comma before any digit or among the decimals.
      {Kind::amount, ",5", "5", {"\",\" is not a number"}},
      {Kind::amount, "12.3,4", "12.34", {"\"12.3,\" is not a number"}},
      // Refused keys in a row are one message.
      {Kind::amount, "12.3456", "12.34", {"\"12.345\" has more than 2 decimal places"}},
      {Kind::amount, "1x2y3", "123", {"\"1x\" is not a number", "\"12y\" is not a number"}},
      {Kind::wholeAmount, "1,500.4", "1500", {"\"1500.\" is not a whole number"}},
      {Kind::wholeAmount, "7,500", "7500", {}},
      {Kind::positiveAmount, "-500", "", {"This field takes no negative number"}},
      {Kind::positiveAmount, "5-00", "500", {"\"5-\" is not a number"}},
      {Kind::phone, "98-76 54", "987654", {"\"98-\" is not a whole number", "\"9876 \" is not a whole number"}},
      {Kind::pin, "411,019", "411019", {"\"411,\" is not a whole number"}},
      {Kind::pin, "41.1019", "411019", {"\"41.\" is not a whole number"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QLineEdit* edit = nullptr;
    switch (c.kind) {
      case Kind::amount: {
        auto* f = new CommonInputTextField({.labelText = "Amount", .keyboardType = KeyboardType::number});
        layout->addWidget(f);
        edit = f->lineEdit();
        break;
      }
      case Kind::wholeAmount:
      case Kind::positiveAmount:
        edit = new QLineEdit;
        layout->addWidget(edit);
        makeNumberField(edit, {.decimals = c.kind == Kind::wholeAmount ? 0 : 2, .negative = false,
                               .largest = kBooksLimit});
        break;
      case Kind::phone:
      case Kind::pin: {
        auto* f = new CommonInputTextField({.labelText = "Number",
                                            .isOnlyDigits = c.kind == Kind::pin,
                                            .keyboardType = c.kind == Kind::pin ? KeyboardType::number
                                                                                : KeyboardType::phone});
        layout->addWidget(f);
        edit = f->lineEdit();
        break;
      }
    }
    window.show();
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 30000));
    std::vector<QString> said;
    const auto previous = setSnackBarObserver([&](const QString& t, SnackBarTypes, int) { said.push_back(t); });
    for (const char ch : std::string(c.typed)) QTest::keyClick(window.windowHandle(), ch);
    setSnackBarObserver(previous);
    EXPECT_EQ(edit->text().toStdString(), c.kept);
    EXPECT_EQ(said, c.said);
  }
}

// Pasted with Ctrl+V into the focused field of a shown window: a text that is no number of the
// field's kind is refused whole (the field keeps its text) and named in an error message; it is
// never cut down to the digits it holds.
TEST_F(Widgets, NumberFieldsRefuseAPasteThatIsNoNumberWhole) {
  struct Field {
    const char* name;
    std::function<QLineEdit*(QVBoxLayout*)> make;
    bool bounded = true;  // stops at what the books hold
  };
  const Field fields[] = {
      {"amount", [](QVBoxLayout* l) {
         auto* f = new CommonInputTextField({.labelText = "Opening Balance", .keyboardType = KeyboardType::number});
         l->addWidget(f);
         return static_cast<QLineEdit*>(f->lineEdit());
       }},
      {"amount with a unit", [](QVBoxLayout* l) {
         auto* f = new TextFormFieldWithDropdown("Unit", {}, std::nullopt, "Qty", "", {}, "Qty",
                                                 {.textInputType = KeyboardType::number});
         l->addWidget(f);
         return static_cast<QLineEdit*>(f->lineEdit());
       }},
      {"caller's amount", [](QVBoxLayout* l) {
         auto* edit = new QLineEdit;
         l->addWidget(new CustomTextFormField("", "Amount", edit, {.keyboardType = KeyboardType::number}));
         return edit;
       }, false},
  };
  struct Paste {
    const char* before;
    const char* pasted;
    const char* kept;
    const char* message;  // "" when the paste is taken
    bool overAll = false;  // pasted over the whole text, selected with Ctrl+A
  } pastes[] = {
      {"", "1e5", "", "\"1e5\" is not a number"},
      {"7", "12abc", "7", "\"12abc\" is not a number"},
      {"", "１２", "", "\"１２\" is not a number"},
      {"", "-1e5x12.345678", "", "\"-1e5x12.345678\" is not a number"},
      {"", "1a2-b3.4.5", "", "\"1a2-b3.4.5\" is not a number"},
      {"", "12.345", "", "\"12.345\" has more than 2 decimal places"},
      // Too long for a field without a bound; beyond the bound, and said so, for an amount field.
      {"", "12345678901234567", "", "This field takes at most 16 characters"},
      {"1", "250.50", "1250.50", ""},
      {"", " 1680\t", "1680", ""},  // blanks around a copied number are not part of it
      // Over a selection, the message names all that was pasted, even where the paste begins or
      // ends with the digits it replaced.
      {"123456.7", "1,23,456.78", "123456.7", "\"1,23,456.78\" is not a number", true},
      {"12345", "123456.789", "12345", "\"123456.789\" has more than 2 decimal places", true},
      {"99", "250.5", "250.5", "", true},
  };
  for (const Field& f : fields) {
    for (const Paste& p : pastes) {
      SCOPED_TRACE(std::string(f.name) + " <- " + p.pasted);
      QWidget window;
      auto* layout = new QVBoxLayout(&window);
      QLineEdit* edit = f.make(layout);
      window.show();
      QApplication::setActiveWindow(&window);
      edit->setFocus();
      QTest::keyClicks(edit, QString::fromUtf8(p.before));
      std::vector<QString> said;
      const auto previous = setSnackBarObserver([&](const QString& t, SnackBarTypes, int) { said.push_back(t); });
      if (p.overAll) QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
      QApplication::clipboard()->setText(QString::fromUtf8(p.pasted));
      QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
      setSnackBarObserver(previous);
      EXPECT_EQ(edit->text().toStdString(), p.kept);
      const QString message = f.bounded && std::string(p.pasted) == "12345678901234567"
                                  ? QStringLiteral("\"12345678901234567\" is larger than the books can hold (at most "
                                                   "10,00,00,00,00,000)")
                                  : QString::fromUtf8(p.message);
      if (*p.message) EXPECT_EQ(said, std::vector<QString>{message});
      else EXPECT_TRUE(said.empty());
    }
  }
  // A digits field (a PIN, an account number) refuses a point or a blank as well.
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* pin = new CommonInputTextField({.labelText = "PIN", .isOnlyDigits = true, .keyboardType = KeyboardType::number,
                                        .maxLength = 6});
  layout->addWidget(pin);
  window.show();
  QApplication::setActiveWindow(&window);
  pin->lineEdit()->setFocus();
  std::vector<QString> said;
  const auto previous = setSnackBarObserver([&](const QString& t, SnackBarTypes, int) { said.push_back(t); });
  for (const char* pasted : {"41.1019", "411 019", "4110190"}) {
    QApplication::clipboard()->setText(QString::fromUtf8(pasted));
    QTest::keyClick(pin->lineEdit(), Qt::Key_V, Qt::ControlModifier);
  }
  QApplication::clipboard()->setText(QStringLiteral("411019"));
  QTest::keyClick(pin->lineEdit(), Qt::Key_V, Qt::ControlModifier);
  setSnackBarObserver(previous);
  EXPECT_EQ(pin->text(), "411019");
  EXPECT_EQ(said, (std::vector<QString>{"\"41.1019\" is not a whole number", "\"411 019\" is not a whole number",
                                        "This field takes at most 6 characters"}));
}

// An amount the books cannot hold, pasted into an amount field, is refused whole and named; at
// most 10^12 is taken. A field of some other number (an account number) takes more digits.
TEST_F(Widgets, AnAmountFieldRefusesAPasteBeyondWhatTheBooksHold) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* amount = new CommonInputTextField({.labelText = "Opening Balance", .keyboardType = KeyboardType::number});
  auto* unit = new TextFormFieldWithDropdown("Unit", {}, std::nullopt, "Qty", "", {}, "Qty",
                                             {.textInputType = KeyboardType::number});
  auto* account = new QLineEdit;
  layout->addWidget(amount);
  layout->addWidget(unit);
  layout->addWidget(new CustomTextFormField("", "Account Number", account, {.keyboardType = KeyboardType::number}));
  window.show();
  QApplication::setActiveWindow(&window);
  std::vector<QString> said;
  const auto previous = setSnackBarObserver([&](const QString& t, SnackBarTypes, int) { said.push_back(t); });
  const auto paste = [](QLineEdit* edit, const char* text) {
    edit->setFocus();
    QApplication::clipboard()->setText(QString::fromLatin1(text));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  };
  for (QLineEdit* edit : {static_cast<QLineEdit*>(amount->lineEdit()), static_cast<QLineEdit*>(unit->lineEdit())}) {
    paste(edit, "9999999999999999");
    EXPECT_EQ(edit->text(), "");
    paste(edit, "1000000000000");
    EXPECT_EQ(edit->text(), "1000000000000");
  }
  paste(account, "9999999999999999");
  setSnackBarObserver(previous);
  EXPECT_EQ(account->text(), "9999999999999999");
  const QString tooLarge = "\"9999999999999999\" is larger than the books can hold (at most 10,00,00,00,00,000)";
  EXPECT_EQ(said, (std::vector<QString>{tooLarge, tooLarge}));
}

TEST_F(Widgets, ShimmerKeepsTheLayoutAndOnlyChangesColours) {
  auto* child = new QLabel("Loading rows");
  child->setStyleSheet("background: #202020; color: white;");
  ShimmerLoading shimmer(false, child);
  shimmer.resize(200, 40);
  shimmer.show();
  const QRect before = child->geometry();
  EXPECT_EQ(child->graphicsEffect(), nullptr);  // not loading: the child as it is
  const QImage plain = shimmer.grab().toImage();

  shimmer.setLoading(true);
  ASSERT_NE(child->graphicsEffect(), nullptr);
  EXPECT_EQ(child->geometry(), before);
  const QImage shimmering = shimmer.grab().toImage();
  EXPECT_NE(plain, shimmering);
  // The child's dark fill becomes one of the light shimmer colours.
  const QColor c = shimmering.pixelColor(shimmering.width() / 2, shimmering.height() / 2);
  EXPECT_GT(c.lightness(), 200);

  shimmer.setLoading(false);
  EXPECT_EQ(shimmer.grab().toImage(), plain);
  const double v = shimmer.animationValue();
  EXPECT_GE(v, -0.5);
  EXPECT_LE(v, 1.5);
}

TEST_F(Widgets, BackButtonAndAppBar) {
  RouteTable table;
  for (const char* r : {"/a", "/b"}) table.add(r, [](const QVariant&, RouteContext&) { return new QWidget; });
  table.add("/bar", [](const QVariant&, RouteContext&) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new CustomAppBar({}));
    return page;
  });
  Navigator nav(table);
  nav.push("/a");
  nav.push("/bar");
  auto* bar = nav.currentWidget()->findChild<CustomAppBar*>();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->title(), "");
  EXPECT_EQ(bar->moreButton(), nullptr);
  QTest::mouseClick(bar->findChild<AppBackButton*>(), Qt::LeftButton);
  EXPECT_EQ(nav.currentRoute(), "/a");  // no callback: back one route

  int backs = 0, mores = 0;
  CustomAppBar withMore({.title = "Settings", .showMore = true, .onMore = [&] { ++mores; }, .onBack = [&] { ++backs; }});
  QTest::mouseClick(withMore.findChild<AppBackButton*>(), Qt::LeftButton);
  QTest::mouseClick(withMore.moreButton(), Qt::LeftButton);
  EXPECT_EQ(withMore.title(), "Settings");
  EXPECT_EQ(backs, 1);
  EXPECT_EQ(mores, 1);
  EXPECT_EQ(nav.currentRoute(), "/a");
}

TEST_F(Widgets, CheckBoxAndRadioTaps) {
  int taps = 0;
  std::unique_ptr<QWidget> check(customCheckBox(false, [&] { ++taps; }, "Print address"));
  check->resize(200, 50);
  QTest::mouseClick(check.get(), Qt::LeftButton, {}, QPoint(100, 25));  // on the label
  QTest::mouseClick(check.get(), Qt::LeftButton, {}, QPoint(10, 25));   // on the box
  EXPECT_EQ(taps, 2);
  EXPECT_EQ(check->height(), 50);

  std::vector<bool> changes;
  CustomRadioTile off(false, "Product", [&](bool v) { changes.push_back(v); });
  CustomRadioTile on(true, "Service", [&](bool v) { changes.push_back(v); });
  off.resize(200, 40);
  on.resize(200, 40);
  QTest::mouseClick(&off, Qt::LeftButton);
  QTest::mouseClick(&on, Qt::LeftButton);  // already selected: nothing
  EXPECT_EQ(changes, std::vector<bool>{true});
}

TEST_F(Widgets, SnackBarsQueueWithTheirColoursAndDurations) {
  QWidget window;
  window.resize(960, 640);
  window.show();
  auto* child = new QWidget(&window);
  showSnackBar(child, "Settings saved successfully", SnackBarTypes::success);
  showSnackBar(child, "Invalid GSTIN number", SnackBarTypes::error, 2);
  SnackBarHost* host = SnackBarHost::of(&window);
  EXPECT_EQ(host->currentText(), "Settings saved successfully");
  EXPECT_EQ(host->currentType(), SnackBarTypes::success);
  EXPECT_EQ(host->currentDurationSeconds(), 1);
  EXPECT_EQ(host->queued(), 1);  // waits behind the one shown
  // On a desktop it floats at the foot of the window, in the middle, and lets clicks through; a
  // phone's bar takes the whole width.
  EXPECT_EQ(host->geometry().bottom(), window.height() - 1 - 16);
  EXPECT_EQ(host->geometry().center().x(), window.rect().center().x());
  EXPECT_TRUE(host->testAttribute(Qt::WA_TransparentForMouseEvents));
  const QImage shown = host->grab().toImage();
  EXPECT_EQ(shown.pixelColor(shown.width() - 3, shown.height() / 2), argb(AppColors::successGreen));

  host->dismissCurrent();
  EXPECT_EQ(host->currentText(), "Invalid GSTIN number");
  EXPECT_EQ(host->currentDurationSeconds(), 4);  // an error stays at least four seconds, to be read
  const QImage error = host->grab().toImage();
  EXPECT_EQ(error.pixelColor(error.width() - 3, error.height() / 2), argb(AppColors::errorRed));
  host->dismissCurrent();
  EXPECT_EQ(host->currentText(), "");
  EXPECT_FALSE(host->isVisible());
  AppService::instance().setDeviceScreenType(DeviceScreenType::mobile);
  showSnackBar(child, "Invalid GSTIN number", SnackBarTypes::error);
  EXPECT_EQ(host->geometry(), QRect(0, window.height() - host->height(), window.width(), host->height()));
  host->dismissCurrent();

  // A long message stays as long as it takes to read it, but not for ever; a short one keeps the
  // time it was given.
  struct Reading {
    int characters;
    SnackBarTypes type;
    int asked;
    int seconds;
  } readings[] = {{27, SnackBarTypes::success, 1, 1},  {39, SnackBarTypes::success, 1, 1},
                  {120, SnackBarTypes::success, 1, 6}, {120, SnackBarTypes::success, 8, 8},
                  {120, SnackBarTypes::info, 1, 6},    {120, SnackBarTypes::error, 1, 6},
                  {2000, SnackBarTypes::success, 1, 10}};
  AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
  for (const auto& r : readings) {
    SCOPED_TRACE(r.characters);
    showSnackBar(child, QString(r.characters, QLatin1Char('x')), r.type, r.asked);
    EXPECT_EQ(host->currentDurationSeconds(), r.seconds);
    host->dismissCurrent();
  }

  struct Case {
    SnackBarTypes type;
    unsigned color;
    const char* text;
  } cases[] = {{SnackBarTypes::error, 0xFFEF4444, "SnackBarTypes.error"},
               {SnackBarTypes::success, 0xFF0BA700, "SnackBarTypes.success"},
               {SnackBarTypes::info, 0xFF0076BC, "SnackBarTypes.info"}};
  for (const auto& c : cases) {
    EXPECT_EQ(snackBarColor(c.type), c.color);
    EXPECT_EQ(toString(c.type), c.text);
  }
}

// A bar stands over the pages beside the menu, as low as it can where it covers none of the
// buttons and fields there (over the title bar when a form runs from its foot to the window's);
// a dialog's bar covers none of the dialog's.
TEST_F(Widgets, AnErrorBarCoversNoButtonOrField) {
  struct Case {
    const char* name;
    std::vector<QRect> controls;  // in the pages' coordinates, which are 720×640
  } cases[] = {
      {"nothing", {}},
      {"a full-width Pay Now at the foot", {QRect(20, 576, 680, 48)}},
      {"Cancel and Save at the foot's right, a field in the middle", {QRect(300, 590, 180, 40), QRect(500, 590, 200, 40), QRect(120, 520, 480, 48)}},
      {"fields filling the lower half", {QRect(16, 320, 688, 48), QRect(16, 380, 688, 48), QRect(16, 440, 688, 48), QRect(16, 500, 688, 48), QRect(16, 576, 688, 48)}},
      // A scrolled form under its title bar: a column of fields from the title's foot to the window's.
      {"a form's column from under its title to the foot", {QRect(132, 58, 456, 48), QRect(132, 118, 456, 48), QRect(132, 178, 456, 48), QRect(132, 238, 456, 48), QRect(132, 298, 456, 48), QRect(132, 358, 456, 48), QRect(132, 418, 456, 48), QRect(132, 478, 456, 48), QRect(132, 538, 456, 48), QRect(132, 598, 456, 42)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RouteTable table;
    QWidget window;
    window.resize(960, 640);
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* menu = new QWidget(&window);
    menu->setFixedWidth(240);
    row->addWidget(menu);
    auto* nav = new Navigator(table, &window);
    row->addWidget(nav, 1);
    std::vector<QWidget*> controls;
    nav->pushPage(QStringLiteral("form"), [&](const QVariant&, RouteContext&) {
      auto* page = new QWidget;
      for (const QRect& r : c.controls) {
        auto* b = new QPushButton(QStringLiteral("Control"), page);
        b->setGeometry(r);
        controls.push_back(b);
      }
      return page;
    });
    window.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(nav->geometry(), QRect(240, 0, 720, 640));
    showSnackBar(nav->currentWidget(), "Please Enter Amount", SnackBarTypes::error);
    SnackBarHost* host = SnackBarHost::of(&window);
    const QRect bar = host->geometry();
    EXPECT_TRUE(nav->geometry().contains(bar)) << bar.x() << "," << bar.y() << " " << bar.width() << "×" << bar.height();
    for (QWidget* control : controls)
      EXPECT_FALSE(bar.intersects(QRect(control->mapTo(&window, QPoint(0, 0)), control->size())))
          << control->x() << "," << control->y();
    host->dismissCurrent();
  }

  // Over a dialog, the bar keeps off the dialog's buttons.
  QWidget window;
  window.resize(960, 640);
  window.show();
  auto* content = new QWidget;
  content->setFixedSize(420, 600);
  auto* column = new QVBoxLayout(content);
  column->addStretch(1);
  auto* save = new QPushButton(QStringLiteral("Save"), content);
  column->addWidget(save);
  auto* dialog = new DialogOverlay(&window, content, true);
  dialog->open();
  QCoreApplication::processEvents();
  showSnackBar(dialog, "Please select account", SnackBarTypes::error);
  SnackBarHost* host = SnackBarHost::of(&window);
  EXPECT_FALSE(host->geometry().intersects(QRect(save->mapTo(&window, QPoint(0, 0)), save->size())));
  EXPECT_TRUE(window.rect().contains(host->geometry()));
  host->dismissCurrent();
}

TEST_F(Widgets, AClosedScreensWaitingMessagesAreDroppedAndTheWindowsStay) {
  RouteTable table;
  QWidget window;
  window.resize(960, 640);
  auto* layout = new QVBoxLayout(&window);
  auto* nav = new Navigator(table, &window);
  layout->addWidget(nav);
  window.show();
  QWidget* field = nullptr;
  nav->pushPage(QStringLiteral("list"), [](const QVariant&, RouteContext&) { return new QWidget; });
  nav->pushPage(QStringLiteral("form"), [&field](const QVariant&, RouteContext&) {
    auto* page = new QWidget;
    field = new QLineEdit(new QWidget(page));  // deep inside the form
    return page;
  });
  ASSERT_NE(field, nullptr);
  SnackBarHost* host = SnackBarHost::of(&window);
  showSnackBar(field, "Please enter amount", SnackBarTypes::error);
  showSnackBar(field, "Please select payment account", SnackBarTypes::error);
  showSnackBar(nav->currentWidget(), "Please enter contra number", SnackBarTypes::error);
  showSnackBar(&window, "Backup completed", SnackBarTypes::success);
  EXPECT_EQ(host->currentText(), "Please enter amount");
  EXPECT_EQ(host->queued(), 3);

  nav->pop();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The bar on show runs its time; the form's waiting messages went with it, the window's stays.
  EXPECT_EQ(host->currentText(), "Please enter amount");
  EXPECT_EQ(host->queued(), 1);
  host->dismissCurrent();
  EXPECT_EQ(host->currentText(), "Backup completed");
  host->dismissCurrent();

  // A message of a screen that stays open waits for its turn as before.
  QWidget* list = nav->currentWidget();
  showSnackBar(list, "Transaction voided successfully", SnackBarTypes::success);
  showSnackBar(list, "Transaction deleted successfully", SnackBarTypes::success);
  host->dismissCurrent();
  EXPECT_EQ(host->currentText(), "Transaction deleted successfully");
}

TEST_F(Widgets, EmptyStateShowsItsMessage) {
  EmptyState empty(120, 100, "No parties yet");
  auto* message = empty.findChild<QLabel*>("emptyStateMessage");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->text(), "No parties yet");
}

TEST(Theme, MulishIsShippedAndIconsRender) {
  EXPECT_TRUE(loadFonts());
  EXPECT_EQ(QFontInfo(appFont(16)).family(), "Mulish");
  for (const char* icon : {"calendar", "back_icon", "empty_state", "search", "more_vert", "add", "error_outline",
                           "check_circle_outline", "info_outline", "arrow_drop_down", "check", "app_icon"}) {
    const QImage image = svgPixmap(iconPath(icon), QSize(24, 24), Qt::black).toImage();
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; ++y)
      for (int x = 0; x < image.width() && !drawn; ++x) drawn = image.pixelColor(x, y).alpha() > 0;
    EXPECT_TRUE(drawn) << icon;
  }
}

}  // namespace
}  // namespace kv::app
