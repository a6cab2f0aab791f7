// The keyboard's part in the shared widgets, by key presses through the window: lists walked row by
// row and opened by Enter, their menus by the Menu key, Shift+F10 and Delete; a radio group as one
// Tab stop; a choice handing the focus on; dialogs keeping the focus; a date typed into the date
// picker; error bars that stay to be read and put the focus on the field they name.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include "app/real_input.h"
#include "shell/focus_order.h"
#include "shell/keyboard.h"
#include "shell/navigator.h"
#include "shell/regions.h"
#include "shell/screen_type.h"
#include "shell/snack_bar.h"
#include "shell/theme.h"
#include "widgets/card_grid_view.h"
#include "widgets/chrome.h"
#include "widgets/drop_downs.h"
#include "widgets/input_fields.h"
#include "widgets/item_views.h"
#include "widgets/row_keys.h"
#include "app/app_quiet.h"

namespace kv::app {
namespace {

using test::press;

class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    installKeyboardConventions(*qApp);
    AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
  }
  void TearDown() override {
    while (QApplication::activePopupWidget()) QApplication::activePopupWidget()->close();
    AppService::instance().setDeviceScreenType(saved_);
  }
  static void settle() { kv::test::settleQuiet(); }
  DeviceScreenType saved_ = AppService::deviceScreenType();
};

// Rows of names; "Draft" rows have no "Delete" in their menu.
struct Named {
  QString name;
  bool draft = false;
};
class NamesModel : public RowTableModel<Named> {
 public:
  explicit NamesModel(QObject* parent) : RowTableModel({QStringLiteral("Name"), QStringLiteral("Action")}, parent) {}
  QVariant data(const QModelIndex& index, int role) const override {
    if (!holds(index) || role != Qt::DisplayRole || index.column() != 0) return {};
    return row(index.row()).name;
  }
};

// A listing table as the listings make it: a search field above it, a menu column, rows opened by
// a click on the row.
struct Listing {
  QWidget window;
  QLineEdit* search = new QLineEdit(&window);
  QTableView* table = new QTableView(&window);
  NamesModel* model = new NamesModel(table);
  std::vector<int> opened;
  QStringList chosen;

  explicit Listing(int rows) {
    auto* v = new QVBoxLayout(&window);
    v->addWidget(search);
    v->addWidget(table);
    std::vector<Named> names;
    for (int i = 0; i < rows; ++i) names.push_back({QStringLiteral("Party %1").arg(i), i % 2 == 1});
    model->setRows(std::move(names));
    table->setModel(model);
    setUpListingTable(table, 40);
    table->setItemDelegateForColumn(1, new RowMenuDelegate(
                                           [this](QMenu* menu, const QModelIndex& index) {
                                             const Named& row = model->row(index.row());
                                             for (const QString& entry : row.draft ? QStringList{"Edit"}
                                                                                   : QStringList{"Edit", "Delete"})
                                               QObject::connect(menu->addAction(entry), &QAction::triggered, menu,
                                                                [this, entry, row] { chosen << entry + " " + row.name; });
                                           },
                                           table));
    QObject::connect(table, &QTableView::clicked, table, [this](const QModelIndex& index) {
      if (index.column() == 0) opened.push_back(index.row());
    });
    window.resize(420, 300);
  }
};

TEST_F(Keys, AListWalksItsRowsShowsTheCurrentOneAndOpensItByEnter) {
  Listing l(30);
  ASSERT_TRUE(test::showActive(&l.window));
  l.search->setFocus();
  press(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), l.table) << "the list takes no focus by Tab";
  // The current row starts on the first in sight, and is shown over the row in a readable tint.
  EXPECT_EQ(currentRow(l.table), 0);
  QWidget* mark = currentRowMark(l.table);
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->geometry().top(), l.table->rowViewportPosition(0));
  const QImage shown = l.table->viewport()->grab().toImage();
  const QColor inside = shown.pixelColor(mark->geometry().center().x(), mark->geometry().top() + 4);
  EXPECT_NE(inside, QColor(Qt::white)) << "the current row looks like any other";
  EXPECT_GT(inside.lightness(), 200) << "the current row's tint hides its text";

  struct Step {
    int key;
    int row;
  } steps[] = {{Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1}, {Qt::Key_End, 29},
               {Qt::Key_Down, 29}, {Qt::Key_Home, 0}, {Qt::Key_Up, 0},  {Qt::Key_PageDown, -1}};
  for (const Step& s : steps) {
    press(s.key);
    if (s.row >= 0) {
      EXPECT_EQ(currentRow(l.table), s.row) << QKeySequence(s.key).toString().toStdString();
    } else {
      EXPECT_GT(currentRow(l.table), 2) << "Page Down moves by the rows in sight";
    }
    // The current row is always in sight.
    const QRect row(0, l.table->rowViewportPosition(currentRow(l.table)), 10, l.table->rowHeight(currentRow(l.table)));
    EXPECT_TRUE(l.table->viewport()->rect().contains(row)) << QKeySequence(s.key).toString().toStdString();
  }
  press(Qt::Key_Home);
  press(Qt::Key_Down);
  press(Qt::Key_Return);
  EXPECT_EQ(l.opened, std::vector<int>{1});
  // A click on a row makes it the current one too.
  test::click(l.table->viewport(), QPoint(20, l.table->rowViewportPosition(3) + 5));
  EXPECT_EQ(currentRow(l.table), 3);
  // Tab leaves the list for the next widget, as from any other.
  press(Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), l.table);
  EXPECT_EQ(currentRowMark(l.table), nullptr) << "the mark stays on a list without the focus";
}

// The rows read anew (the list coming back from a document opened on it): the current row is the
// one that shows what it showed, wherever it stands now; gone, the row now in its place. (It was
// kept by its place alone, and lost when the rows came back through an empty list.)
TEST_F(Keys, AListsCurrentRowIsFoundAgainWhenItsRowsAreReadAnew) {
  const auto names = [](std::initializer_list<int> numbers) {
    std::vector<Named> rows;
    for (int n : numbers) rows.push_back({QStringLiteral("Party %1").arg(n)});
    return rows;
  };
  struct Case {
    const char* what;
    bool throughEmpty;  // the rows pass through an empty list (a loading view)
    std::vector<Named> after;
    QString current;
  };
  const Case cases[] = {
      {"the same rows, through an empty list", true, names({0, 1, 2, 3, 4, 5}), QStringLiteral("Party 3")},
      {"a row added above", false, names({9, 0, 1, 2, 3, 4, 5}), QStringLiteral("Party 3")},
      {"a row added above, through an empty list", true, names({9, 8, 0, 1, 2, 3, 4, 5}), QStringLiteral("Party 3")},
      {"rows in another order", false, names({5, 4, 3, 2, 1, 0}), QStringLiteral("Party 3")},
      {"the row gone", true, names({0, 1, 2, 4, 5}), QStringLiteral("Party 4")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Listing l(6);
    ASSERT_TRUE(test::showActive(&l.window));
    l.search->setFocus();
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), l.table);
    for (int i = 0; i < 3; ++i) press(Qt::Key_Down);
    ASSERT_EQ(currentRow(l.table), 3);
    if (c.throughEmpty) {
      l.model->setRows({});
      settle();
    }
    l.model->setRows(std::vector<Named>(c.after));
    settle();
    const int row = currentRow(l.table);
    ASSERT_GE(row, 0);
    EXPECT_EQ(l.model->row(row).name, c.current) << "the current row is row " << row;
    EXPECT_TRUE(currentRowMark(l.table)) << "the current row is not shown";
  }
}

TEST_F(Keys, TheRowMenuOpensByTheMenuKeyAndShiftF10AndDeleteOffersItsDelete) {
  Listing l(6);
  ASSERT_TRUE(test::showActive(&l.window));
  l.table->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Home);
  struct Case {
    const char* what;
    int key;
    Qt::KeyboardModifiers modifiers;
    int row;
    QString active;  // the entry the menu opens on ("" when no menu opens)
  } cases[] = {{"Menu key", Qt::Key_Menu, Qt::NoModifier, 0, "Edit"},
               {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier, 2, "Edit"},
               {"Delete", Qt::Key_Delete, Qt::NoModifier, 0, "Delete"},
               {"Delete on a row without it", Qt::Key_Delete, Qt::NoModifier, 1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setCurrentRow(l.table, c.row);
    press(c.key, c.modifiers);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (c.active.isEmpty()) {
      EXPECT_EQ(menu, nullptr);
      continue;
    }
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->activeAction());
    EXPECT_EQ(menu->activeAction()->text(), c.active);
    press(Qt::Key_Escape);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), l.table) << "Esc leaves the focus on the list";
  }
  // Delete, then Enter: the row's own delete runs; Esc after Delete keeps the row.
  setCurrentRow(l.table, 2);
  press(Qt::Key_Delete);
  press(Qt::Key_Return);
  EXPECT_EQ(l.chosen, QStringList{"Delete Party 2"});
}

TEST_F(Keys, CardsWalkByLinesAndOpenAsAClickOnTheCardOrItsMenu) {
  QWidget window;
  auto* model = new RowListModel<QString>([](const QString& s) { return s; }, &window);
  model->setRows({"A", "B", "C", "D", "E", "F", "G"});
  auto* cards = new CardGridView(
      model,
      [model](const QModelIndex& index) -> QWidget* {
        auto* card = new QFrame;
        auto* h = new QHBoxLayout(card);
        h->addWidget(new QLabel(model->at(index.row())));
        auto* menu = new QPushButton(QStringLiteral("⋮"));
        menu->setObjectName(QStringLiteral("cardMenu"));
        h->addWidget(menu);
        card->setFixedHeight(60);
        card->setMinimumWidth(120);
        return card;
      },
      {.desktop = 3, .shapeOf = {}, .linesOf = {}, .sampleCard = {}}, &window);
  auto* v = new QVBoxLayout(&window);
  v->addWidget(cards);
  window.resize(600, 400);
  std::vector<std::pair<int, QString>> clicks;
  QObject::connect(cards, &CardGridView::cardClicked, &window,
                   [&](int row, const QString& part, const QRect&) { clicks.emplace_back(row, part); });
  ASSERT_TRUE(test::showActive(&window));
  ASSERT_EQ(cards->columns(), 3);
  cards->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(currentRow(cards), 0);
  press(Qt::Key_Right);
  EXPECT_EQ(currentRow(cards), 1);
  press(Qt::Key_Down);  // the card below: a line is three cards
  EXPECT_EQ(currentRow(cards), 4);
  press(Qt::Key_End);
  EXPECT_EQ(currentRow(cards), 6);
  press(Qt::Key_Return);
  press(Qt::Key_Menu);
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0], std::make_pair(6, QString()));
  EXPECT_EQ(clicks[1], std::make_pair(6, QStringLiteral("cardMenu")));
}

// The radios of one row are one stop: Tab comes to the chosen one and goes on to the next field;
// the arrows choose the next radio (round at the ends), and the focus stays on the chosen one even
// when the form builds its radios anew for the choice.
TEST_F(Keys, ARadioGroupIsOneTabStopWithTheArrowsInsideIt) {
  // A page of the navigator, which walks it in reading order and keeps the focus on a widget the
  // page builds anew.
  QLineEdit* before = nullptr;
  QLineEdit* after = nullptr;
  QHBoxLayout* row = nullptr;
  QWidget* radios = nullptr;
  QWidget* page = nullptr;
  RouteTable routes;
  routes.add(QStringLiteral("/form"), [&](const QVariant&, RouteContext&) -> QWidget* {
    page = new QWidget;
    auto* v = new QVBoxLayout(page);
    before = new QLineEdit(page);
    v->addWidget(before);
    radios = new QWidget(page);
    row = new QHBoxLayout(radios);
    v->addWidget(radios);
    after = new QLineEdit(page);
    v->addWidget(after);
    v->addStretch();
    return page;
  });
  Navigator window(routes);
  window.push(QStringLiteral("/form"));
  QString chosen = QStringLiteral("GSTIN");
  std::function<void()> build;
  build = [&] {
    while (QLayoutItem* item = row->takeAt(0)) {
      if (item->widget()) item->widget()->deleteLater();
      delete item;
    }
    for (const char* label : {"GSTIN", "PAN", "None"}) {
      auto* radio = new CustomRadioTile(chosen == QLatin1String(label), QString::fromLatin1(label), [&, label](bool) {
        chosen = QString::fromLatin1(label);
        QMetaObject::invokeMethod(page, build, Qt::QueuedConnection);  // as a form built anew
      }, radios);
      radio->setObjectName(QStringLiteral("kind") + QString::fromLatin1(label));
      row->addWidget(radio);
    }
  };
  build();
  window.resize(400, 200);
  ASSERT_TRUE(test::showActive(&window));
  before->setFocus();
  press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "kindGSTIN");
  press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), after) << "Tab went to another radio of the group";
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  press(Qt::Key_Right);
  settle();
  EXPECT_EQ(chosen, "PAN");
  ASSERT_TRUE(QApplication::focusWidget());
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "kindPAN");
  press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), after) << "Tab after choosing PAN went to a radio, not the PAN field";
  after->setFocus();
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "kindPAN");
  press(Qt::Key_Left);
  press(Qt::Key_Left);  // round from the first to the last
  settle();
  EXPECT_EQ(chosen, "None");
}

// A choice from a form's list hands the focus to the next field; after the last field, to the
// dialog's "Save", never to its "Cancel" (Enter there would drop what was entered).
TEST_F(Keys, AChoiceHandsTheFocusToTheNextFieldOrTheDialogsSave) {
  QWidget window;
  window.resize(700, 500);
  ASSERT_TRUE(test::showActive(&window));
  auto* content = new QWidget;
  auto* v = new QVBoxLayout(content);
  auto* name = new CommonInputTextField({.hintText = QStringLiteral("Name"), .labelText = QStringLiteral("Name")}, content);
  v->addWidget(name);
  QString parent;
  auto* holder = new QWidget(content);
  auto* h = new QHBoxLayout(holder);
  std::function<void()> buildParent = [&] {
    while (QLayoutItem* item = h->takeAt(0)) {
      if (item->widget()) item->widget()->deleteLater();
      delete item;
    }
    h->addWidget(new CustomDropDown({.value = parent,
                                     .hintText = QStringLiteral("Parent"),
                                     .onChanged =
                                         [&](const QString& text) {
                                           parent = text;
                                           buildParent();  // the form shows the choice anew
                                         },
                                     .items = {QStringLiteral("Food"), QStringLiteral("Tools")}},
                                    holder));
  };
  buildParent();
  v->addWidget(holder);
  auto* buttons = new QHBoxLayout;
  auto* cancel = new TextButton(QStringLiteral("Cancel"), content);
  auto* save = new TextButton(QStringLiteral("Save"), content);
  buttons->addWidget(cancel);
  buttons->addWidget(save);
  v->addLayout(buttons);
  auto* dialog = new DialogOverlay(&window, content, false);
  dialog->setDefaultButton(save);
  dialog->open();
  settle();
  ASSERT_TRUE(name->isAncestorOf(QApplication::focusWidget()));
  press(Qt::Key_Tab);  // the parent's drop-down
  press(Qt::Key_Return);
  ASSERT_TRUE(QApplication::activePopupWidget());
  press(Qt::Key_Down);
  press(Qt::Key_Return);
  settle();
  EXPECT_EQ(parent, "Tools");
  EXPECT_EQ(QApplication::focusWidget(), save);
  dialog->dismiss();
}

// A dialog keeps the focus: a widget behind it that takes the focus (a page handing it on as a
// field is hidden) gives it back to the dialog's field that had it; a page opened over the
// dialog's page puts the dialog aside, and the dialog comes back with its focus when that page
// goes; F6 brings the focus back into it.
TEST_F(Keys, ADialogKeepsTheFocusUntilItCloses) {
  QWidget window;
  auto* v = new QVBoxLayout(&window);
  auto* behind = new QLineEdit(&window);
  behind->setObjectName(QStringLiteral("behind"));
  v->addWidget(behind);
  window.resize(700, 500);
  ASSERT_TRUE(test::showActive(&window));
  behind->setFocus();
  auto* content = new QWidget;
  auto* c = new QVBoxLayout(content);
  auto* first = new QLineEdit(content);
  auto* second = new QLineEdit(content);
  c->addWidget(first);
  c->addWidget(second);
  auto* dialog = new DialogOverlay(&window, content, true);
  dialog->open();
  settle();
  EXPECT_EQ(QApplication::focusWidget(), first);
  press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), second);
  press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), first) << "Tab left the dialog";
  press(Qt::Key_Tab);
  behind->setFocus();  // a widget behind the barrier takes the focus
  settle();
  EXPECT_EQ(QApplication::focusWidget(), second) << "the focus stayed behind the dialog";
  press(Qt::Key_Escape);
  settle();
  EXPECT_EQ(QApplication::focusWidget(), behind) << "the focus did not come back to what opened the dialog";
}

// An error stays long enough to be read (at least four seconds, and then until the next key or
// click), and puts the focus on the field it names.
TEST_F(Keys, AnErrorStaysToBeReadAndFocusesTheFieldItNames) {
  QWidget window;
  auto* v = new QVBoxLayout(&window);
  auto* phone = new CommonInputTextField({.hintText = QStringLiteral("Phone Number"), .labelText = QStringLiteral("Phone Number")}, &window);
  auto* name = new CommonInputTextField({.hintText = QStringLiteral("Enter Party Name*"), .labelText = QStringLiteral("Party Name*")}, &window);
  auto* pin = new CommonInputTextField({.hintText = QStringLiteral("PIN Code"), .labelText = QStringLiteral("PIN Code")}, &window);
  auto* type = new CustomDropDown({.hintText = QStringLiteral("Select Organisation Type*"), .items = {QStringLiteral("Proprietorship")}}, &window);
  auto* search = new QLineEdit(&window);
  search->setPlaceholderText(QStringLiteral("Search by Name"));
  for (QWidget* w : std::initializer_list<QWidget*>{search, phone, name, pin, type}) v->addWidget(w);
  window.resize(500, 500);
  ASSERT_TRUE(test::showActive(&window));
  struct Case {
    const char* message;
    QWidget* field;  // none: the focus stays
  } cases[] = {{"Please enter party name", name->lineEdit()},
               {"Please Enter Valid PIN Code", pin->lineEdit()},
               {"Please enter your mobile number", phone->lineEdit()},
               {"Please select a Organisation type", type->findChild<QPushButton*>()},
               {"The document could not be saved. Please try again.", nullptr},
               {"Backup completed", nullptr}};
  SnackBarHost* host = SnackBarHost::of(&window);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    search->setFocus();
    showSnackBar(search, QString::fromLatin1(c.message), SnackBarTypes::error);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), c.field ? c.field : search);
    while (!host->currentText().isEmpty()) host->dismissCurrent();
  }
  // However short a time the caller asked for, the error outlives it and waits for an action.
  showSnackBar(&window, QStringLiteral("Invalid GSTIN number"), SnackBarTypes::error, 1);
  EXPECT_EQ(host->currentDurationSeconds(), kErrorSeconds);
  host->shownLongEnough();  // what its timer runs
  EXPECT_EQ(host->currentText(), "Invalid GSTIN number") << "the error went before the user did anything";
  press(Qt::Key_A);
  EXPECT_EQ(host->currentText(), "") << "the error stays after the next key";
  // The next key or click ends it long before its time (it stayed four seconds and then waited
  // for one more); the key being handled as it came does not.
  for (const bool click : {false, true}) {
    showSnackBar(&window, QStringLiteral("Invalid GSTIN number"), SnackBarTypes::error);
    settle();
    ASSERT_EQ(host->currentText(), "Invalid GSTIN number");
    if (click) QTest::mouseClick(search, Qt::LeftButton);
    else press(Qt::Key_B);
    EXPECT_EQ(host->currentText(), "") << (click ? "a click" : "a key");
  }
  // A message goes after its own time, and a new message makes way for itself.
  showSnackBar(&window, QStringLiteral("Party saved"), SnackBarTypes::success, 1);
  host->shownLongEnough();
  EXPECT_EQ(host->currentText(), "");
  showSnackBar(&window, QStringLiteral("Please enter party name"), SnackBarTypes::error);
  host->shownLongEnough();
  showSnackBar(&window, QStringLiteral("Party saved"), SnackBarTypes::success);
  EXPECT_EQ(host->currentText(), "Party saved");
  host->dismissCurrent();
}

// A date is typed as well as picked: digits on the date field open the picker with them in its
// date line; digits on the calendar go to the line instead of moving the calendar; a date that is
// no date is said and the picker stays.
TEST_F(Keys, ADateIsTypedIntoThePickerAndNeverDropped) {
  QWidget window;
  auto* v = new QVBoxLayout(&window);
  std::optional<QDate> picked;
  auto* date = new CommonDateField(QStringLiteral("Date"), QDate(2026, 3, 5), [&](std::optional<QDate> d) { picked = d; }, &window);
  v->addWidget(date);
  window.resize(700, 600);
  ASSERT_TRUE(test::showActive(&window));
  auto* edit = date->findChild<QLineEdit*>(QStringLiteral("dateFieldText"));
  ASSERT_TRUE(edit);
  edit->setFocus();
  test::type(QStringLiteral("14/08/2026"));
  settle();
  auto* line = window.findChild<QLineEdit*>(QStringLiteral("datePickerTyped"));
  ASSERT_TRUE(line) << "the digits went nowhere";
  EXPECT_EQ(line->text(), "14/08/2026");
  auto* calendar = window.findChild<QCalendarWidget*>(QStringLiteral("datePickerCalendar"));
  EXPECT_EQ(calendar->selectedDate(), QDate(2026, 8, 14));
  press(Qt::Key_Return);
  settle();
  EXPECT_EQ(picked, QDate(2026, 8, 14));
  EXPECT_EQ(date->shownText(), "14/08/2026");

  // Space opens it on the calendar; the digits typed then go to the line, not to the calendar.
  edit->setFocus();
  press(Qt::Key_Space);
  settle();
  line = window.findChild<QLineEdit*>(QStringLiteral("datePickerTyped"));
  calendar = window.findChild<QCalendarWidget*>(QStringLiteral("datePickerCalendar"));
  ASSERT_TRUE(line && calendar);
  const QDate before = calendar->selectedDate();
  test::type(QStringLiteral("31/02/2026"));
  EXPECT_EQ(line->text(), "31/02/2026");
  EXPECT_EQ(calendar->selectedDate(), before) << "the calendar took the digits";
  press(Qt::Key_Return);
  settle();
  auto* wrong = window.findChild<QLabel*>(QStringLiteral("datePickerError"));
  ASSERT_TRUE(wrong && wrong->isVisible()) << "a date that is no date was taken silently";
  EXPECT_EQ(wrong->text(), "Enter the date as dd/mm/yyyy");
  EXPECT_EQ(picked, QDate(2026, 8, 14));
  press(Qt::Key_Escape);
  settle();
  EXPECT_EQ(picked, QDate(2026, 8, 14));
}

}  // namespace
}  // namespace kv::app
