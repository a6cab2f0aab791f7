// The chart of accounts: its two state holders against a business database, the pickers'
// searches, the account and group editors, the chart screen and the settings page as a user
// meets them. With KV_SCREENSHOT_DIR set, the screens are also written there as PNG.
#include <gtest/gtest.h>

#include <QTest>

#include "accounts/account_editors.h"
#include "accounts/account_pickers.h"
#include "accounts/chart_of_accounts_screen.h"
#include "accounts/coa_settings.h"
#include "home/dashboard_bloc.h"
#include "home/dashboard_cards.h"
#include "platform/clock.h"
#include "platform/uuid.h"
#include "app/accounts/accounts_fixture.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/theme.h"
#include "widgets/input_fields.h"

namespace kv::app::accounts {
namespace {

using test::kAssetType;
using test::kCashAndBank;
using test::kCurrentAssets;
using test::kExpenseType;
using test::settle;
using test::shoot;

// A row without a name gives an empty string instead of being skipped, so the result keeps the
// length and order of the rows and can be compared with a literal list.
std::vector<std::string> accountNames(const std::vector<AccountDetail>& rows) {
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r.account.name.value_or(""));
  return names;
}
std::vector<std::string> groupNames(const std::vector<GroupDetail>& rows) {
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r.group.name.value_or(""));
  return names;
}
// Gives the bloc's current state as an S, or null when it is in another kind of state, so a null
// check doubles as a check of the kind. The shared pointer keeps that state readable after the
// bloc has moved on to the next one.
template <typename S>
std::shared_ptr<const S> stateAs(const BlocBase& bloc) {
  return std::dynamic_pointer_cast<const S>(bloc.state());
}

// Builds the record in memory only; nothing is stored. Without a parent, parent_group_uuid stays
// empty and the group stands for a top-level one.
db::Chart_of_accounts_group group(const std::string& uuid, const std::string& name, std::optional<std::string> parent = {}) {
  db::Chart_of_accounts_group g;
  g.uuid = uuid;
  g.name = name;
  g.parent_group_uuid = std::move(parent);
  return g;
}
// The uuid is derived from the name, "Bank" giving "Bank-uuid", so types made here need different
// names to stay distinct.
data::COAType coaType(const std::string& name, const std::string& master) {
  return data::COAType{name + "-uuid", name, master};
}

// Tests of the state holders and the form controllers send their events to these two blocs
// directly, while tests of whole screens go through the app's navigator. Each test gets a fresh
// pair, because gtest builds a new fixture object per test.
class ChartOfAccounts : public test::AccountsFixture {
 protected:
  // The types are handed in with the event, and the rows are there only after settle() has let the
  // read finish. A failed ASSERT in here leaves this helper only; the calling test goes on with
  // the failure recorded.
  void fetchChart() {
    chart.add<coa::FetchAccounts>(metaData.coaTypes);
    settle();
    ASSERT_TRUE(chart.is<coa::FetchedState>());
  }
  ChartOfAccountBloc chart;
  AddAccountBloc addAccount;
};

TEST_F(ChartOfAccounts, ChartFiltersByTypeChipAndNameAlwaysFromTheWholeList) {
  addLedger("Office Rent", "R-77", kExpenseType);
  addLedger("Rent Deposit", "D-1", kAssetType);
  fetchChart();
  // The counts are taken from the bloc before any filter is sent, since the builder's own rows are
  // in the list beside the two ledgers added above.
  const size_t allAccounts = chart.accounts().size();
  const size_t allGroups = chart.groups().size();

  struct Case {
    std::string type, search;
    std::vector<std::string> accounts;  // empty: checked by count below
    std::optional<size_t> accountCount;
  };
  // Both conditions must hold. "Expense" with "RENT" keeps Office Rent, while Rent Deposit matches
  // the search but is of an asset type. The order matters too: all cases go to the same bloc, so
  // filtering the previous result instead of the whole list would leave the last case short.
  const std::vector<Case> cases = {
      {"Expense", "RENT", {"Office Rent"}, {}},      // chip label inside "Expenses", search in any case
      {"sets", "rent", {"Rent Deposit"}, {}},        // any position of the type name
      {"", "R-77", {}, 0u},                          // the ledger code is not searched
      {"Liability", "office", {}, 0u},
      {"", "", {}, allAccounts},                     // every row, also after narrower filters
  };
  for (const auto& c : cases) {
    chart.add<coa::FilterList>(c.type, c.search);
    // Read without settle(): the test relies on FilterList being answered from the held rows
    // before add() returns.
    auto state = stateAs<coa::FetchedState>(chart);
    ASSERT_TRUE(state) << c.type << "/" << c.search;
    // A given count takes the place of the name comparison, so a case that expects no rows states
    // 0 rather than leaving its list empty.
    if (c.accountCount)
      EXPECT_EQ(state->accounts.size(), *c.accountCount) << c.type << "/" << c.search;
    else
      EXPECT_EQ(accountNames(state->accounts), c.accounts) << c.type << "/" << c.search;
  }
  // The type filter applies to the groups as well, and the comparison fixes their order, not just
  // which ones are left.
  chart.add<coa::FilterList>("Revenue", "");
  EXPECT_EQ(groupNames(stateAs<coa::FetchedState>(chart)->groups),
            (std::vector<std::string>{"Sales Accounts", "Indirect Incomes"}));
  chart.add<coa::FilterList>("", "");
  EXPECT_EQ(stateAs<coa::FetchedState>(chart)->groups.size(), allGroups);
  // accounts() is the held list and not the filtered one in the state; it must have its first size
  // after all the filters.
  EXPECT_EQ(chart.accounts().size(), allAccounts);
}

TEST_F(ChartOfAccounts, FailingReadsEndInAnErrorStateWithTheReason) {
  // An account whose type is not among the given types cannot be placed.
  std::vector<data::COAType> withoutExpenses;
  // Copies every type but the expense one and leaves metaData whole. No ledger is added in this
  // test, so the row that cannot be placed comes from the fixture's own data.
  for (const auto& t : metaData.coaTypes)
    if (t.uuid != kExpenseType) withoutExpenses.push_back(t);
  chart.add<coa::FetchAccounts>(withoutExpenses);
  // Checked before settle(): the loading state must be set as soon as the event is added, while
  // the error can come only once the read has run.
  EXPECT_TRUE(chart.is<coa::LoadingState>());
  settle();
  auto error = stateAs<coa::ErrorState>(chart);
  ASSERT_TRUE(error);
  // Only a fragment of the message is compared, so the part around it can change without breaking
  // the test.
  EXPECT_NE(error->message.find("is not known"), std::string::npos);

  // The same shortened list makes the second bloc fail too. Its error state is checked by kind
  // only.
  addAccount.add<add_account::FetchTypes>(withoutExpenses);
  settle();
  EXPECT_TRUE(addAccount.is<add_account::ErrorState>());
}

// Takes one bloc through its whole life: fetching, narrowing, a refused save and an accepted one.
// The steps build on each other, as the saves need the sections that the first fetch brought.
TEST_F(ChartOfAccounts, AddAccountBlocSectionsFiltersAndSaves) {
  addAccount.add<add_account::FetchTypes>(metaData.coaTypes);
  EXPECT_TRUE(addAccount.is<add_account::Fetching>());
  settle();
  auto fetched = stateAs<add_account::FetchedState>(addAccount);
  ASSERT_TRUE(fetched);
  std::vector<std::string> masters;
  for (const auto& s : fetched->types) masters.push_back(s.masterName);
  // The sections are compared in order, so this also fixes the sequence in which the master names
  // are laid out.
  EXPECT_EQ(masters, (std::vector<std::string>{"Assets", "Liabilities", "Equity", "Revenue", "Expenses"}));
  EXPECT_EQ(fetched->groups.size(), 5u);
  EXPECT_TRUE(std::any_of(fetched->subGroups.begin(), fetched->subGroups.end(),
                          [](const auto& g) { return g.uuid == kCashAndBank; }));

  // Narrowed to one type; the held sections stay whole.
  addAccount.add<add_account::FilterList>(metaData.coaTypes.front());
  // As with the chart, narrowing is answered at once and needs no settle(). Only the state shrinks
  // to one section; groups() still returns all five.
  auto narrowed = stateAs<add_account::FetchedState>(addAccount);
  ASSERT_EQ(narrowed->groups.size(), 1u);
  EXPECT_EQ(narrowed->groups[0].typeName, "Assets");
  EXPECT_EQ(addAccount.groups().size(), 5u);

  // A refused save brings every section back with the service's message.
  addLedger("Office Rent", "R-77", kExpenseType);
  // Name and code differ on purpose: the name is new and only the code R-77 is taken, so the
  // refusal can come from nothing but the code.
  db::Chart_of_account duplicate;
  duplicate.name = "Another Rent";
  duplicate.code = "R-77";
  duplicate.account_type_uuid = kExpenseType;
  addAccount.add<add_account::AddAccountToDB>(duplicate);
  // The saving state is visible only between add() and settle(); afterwards the outcome has
  // replaced it.
  EXPECT_TRUE(addAccount.is<add_account::Saving>());
  settle();
  auto refused = stateAs<add_account::FetchedState>(addAccount);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message, "Account with same ledger code already exists");
  EXPECT_EQ(refused->groups.size(), 5u);

  // Two saves sent at once: the second is ignored while the first runs.
  db::Chart_of_account first = duplicate;
  // Both codes are free, so a clash of codes cannot explain a missing row. R-78 being stored and
  // R-79 not shows that the second event was dropped while the first save was running.
  first.code = "R-78";
  db::Chart_of_account second = duplicate;
  second.code = "R-79";
  // There must be no settle() between these two lines, or the first save would be finished and the
  // second one accepted.
  addAccount.add<add_account::AddAccountToDB>(first);
  addAccount.add<add_account::AddAccountToDB>(second);
  settle();
  EXPECT_TRUE(addAccount.is<add_account::DataSaved>());
  EXPECT_EQ(db::Chart_of_account().select().code().equals("R-78").toCount(), 1);
  EXPECT_EQ(db::Chart_of_account().select().code().equals("R-79").toCount(), 0);
}

// Works on sections built in memory, so it needs neither the fixture nor a database.
TEST(AccountPickers, TypeSearchKeepsMatchingTypesOrAWholeSectionByItsMasterName) {
  const std::vector<SearchAccountType> sections = {
      {"Assets", {coaType("Fixed Assets", "Assets"), coaType("Bank", "Assets")}},
      {"Liabilities", {coaType("Loans", "Liabilities"), coaType("Duties", "Liabilities")}}};
  struct Case {
    std::string text;
    std::vector<std::string> shown;  // "master:type,type"
  };
  // "ass" occurs both in the master name "Assets" and in the type "Fixed Assets". Because a type
  // matches, only that type is kept and Bank goes. "liabilities" is in neither Loans nor Duties,
  // so the master name decides and the section stays whole.
  const std::vector<Case> cases = {
      {"", {"Assets:Fixed Assets,Bank", "Liabilities:Loans,Duties"}},
      {"BANK", {"Assets:Bank"}},
      {"liabilities", {"Liabilities:Loans,Duties"}},  // by master name: the whole section
      {"ass", {"Assets:Fixed Assets"}},               // a type name matches first
      {"zzz", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> shown;
    for (const auto& s : filterTypeSections(sections, c.text)) {
      std::string line = s.masterName + ":";
      // Flattens a section into one string, such as "Assets:Fixed Assets,Bank", so that a failure
      // prints the whole layout. The comma goes before every type but the first.
      for (size_t i = 0; i < s.types.size(); ++i) line += (i ? "," : "") + s.types[i].name.value_or("");
      shown.push_back(line);
    }
    EXPECT_EQ(shown, c.shown) << c.text;
  }
}

TEST(AccountPickers, GroupSearchFindsParentsThroughTheirSubGroups) {
  const std::vector<SearchAccountGroup> sections = {
      {"Assets", {group("g1", "Current Assets"), group("g2", "Fixed Assets")}},
      {"Liability", {group("g3", "Current Liabilities")}}};
  // Sub-groups arrive as a flat list and hang on their parents by uuid alone: g1 has two, g3 has
  // one and g2 has none.
  const std::vector<db::Chart_of_accounts_group> subs = {group("s1", "Cash and Bank", "g1"),
                                                         group("s2", "Customers", "g1"), group("s3", "Vendors", "g3")};
  struct Case {
    std::string text;
    bool showSubGroups;
    std::vector<std::string> shown;  // "type:group[sub|sub],group"
  };
  // "CASH" is not in "Current Assets", but s1 below it matches, so the parent stays with that one
  // child. With sub-groups off the same text finds nothing. "liability" is not a part of "Current
  // Liabilities" either, so that row is found through the section's type name.
  const std::vector<Case> cases = {
      {"", true, {"Assets:Current Assets[Cash and Bank|Customers],Fixed Assets", "Liability:Current Liabilities[Vendors]"}},
      {"CASH", true, {"Assets:Current Assets[Cash and Bank]"}},  // the parent with only the matching sub-group
      {"cash", false, {}},
      {"liab", true, {"Liability:Current Liabilities"}},  // no sub-group matches: none is laid out
      {"liability", false, {"Liability:Current Liabilities"}},
      {"zzz", true, {}},
  };
  for (const auto& c : cases) {
    const GroupPickerView view = filterGroupSections(sections, subs, c.showSubGroups, c.text);
    std::vector<std::string> shown;
    for (const auto& s : view.sections) {
      std::string line = s.typeName + ":";
      for (size_t i = 0; i < s.groups.size(); ++i) {
        line += (i ? "," : "") + s.groups[i].name.value_or("");
        // The children are looked up in the view's sub-groups and not in the full list. With the
        // full list, "CASH" would also print Customers, which the search had removed.
        const auto children = subGroupsOf(s.groups[i], view.subGroups);
        // Parents without children get no brackets, which keeps "nothing laid out" apart from an
        // empty list in the expected strings.
        if (c.showSubGroups && !children.empty()) {
          line += "[";
          for (size_t k = 0; k < children.size(); ++k) line += (k ? "|" : "") + children[k].name.value_or("");
          line += "]";
        }
      }
      shown.push_back(line);
    }
    EXPECT_EQ(shown, c.shown) << c.text << " " << c.showSubGroups;
  }
}

TEST(AccountPickers, GroupPickerOffersParentsAndSubGroupsAndSaysWhyItIsEmpty) {
  // Declared before the picker because the callback writes to it by reference, so it has to
  // outlive the widget.
  std::vector<std::string> chosen;
  SearchableGroupDropDown picker(QStringLiteral("Parent Groups"), {{"Assets", {group("g1", "Current Assets")}}},
                                 {group("s1", "Cash and Bank", "g1")}, true,
                                 [&](const db::Chart_of_accounts_group& g) { chosen.push_back(*g.uuid); });
  // The rows are listed top to bottom: the section's name, the parent, then its sub-group.
  EXPECT_EQ(picker.shownTexts(), (QStringList{"Assets", "Current Assets", "Cash and Bank"}));
  EXPECT_TRUE(picker.tapRow(QStringLiteral("Current Assets")));  // a parent with sub-groups can be chosen
  EXPECT_TRUE(picker.tapRow(QStringLiteral("Cash and Bank")));
  EXPECT_EQ(chosen, (std::vector<std::string>{"g1", "s1"}));

  // The two empty pickers differ in their cause. This one was given no groups at all, while the
  // type picker below holds Bank and is emptied by a search that matches nothing, so each shows
  // its own text.
  SearchableGroupDropDown empty(QStringLiteral("Parent Group"), {}, {}, false, {});
  EXPECT_TRUE(empty.shownTexts().contains(QStringLiteral("No Groups Added")));
  SearchableTypeDropDown types({{"Assets", {coaType("Bank", "Assets")}}}, {});
  QTest::keyClicks(types.searchField(), QStringLiteral("zz"));
  EXPECT_TRUE(types.shownTexts().contains(QStringLiteral("No item found")));
}

TEST_F(ChartOfAccounts, AccountEditorChecksBuildsAndSavesANewLedger) {
  // The two times enclose the construction of the controller. The opening date of a new ledger is
  // expected to be the moment the form was made, and since that cannot be known exactly it is
  // checked against this range further down.
  const QDateTime before = QDateTime::currentDateTime();
  // An empty uuid makes this the form for a new ledger; a ledger's uuid makes it an editor, as in
  // the next test.
  AddAccountController form(addAccount, chart, metaData, QString());
  const QDateTime after = QDateTime::currentDateTime();
  form.start();
  settle();
  ASSERT_TRUE(addAccount.is<add_account::FetchedState>());

  struct Check {
    bool type;
    QString name, code, message;
  };
  // The order of the rows matters. A chosen type stays on the form, so the row without one must
  // come first. It has both name and code filled in, which leaves the type as the only thing to
  // complain about.
  const std::vector<Check> checks = {
      {false, "Rent", "R-1", "Select Account Type"},
      {true, "", "", "Name cannot be empty"},
      {true, "  ", "", "Ledger Code cannot be empty"},  // a name of blanks passes
  };
  for (const auto& c : checks) {
    if (c.type) form.chooseType(metaData.coaTypes.front());
    form.name = c.name;
    form.code = c.code;
    // save() returns the reason for a refusal and nothing when the form was accepted. An
    // unexpected acceptance turns into an empty string here and fails the comparison.
    EXPECT_EQ(form.save().value_or(QString()), c.message);
  }

  form.chooseType(metaData.coaTypes.front());  // Assets
  // An asset group is set first so that the change to an expense type has something to clear;
  // otherwise the ledger could be stored under a group of another type.
  form.chooseGroup(group(kCashAndBank, "Cash and Bank", kCurrentAssets));
  ASSERT_TRUE(form.group());
  const auto expenses = std::find_if(metaData.coaTypes.begin(), metaData.coaTypes.end(),
                                     [](const auto& t) { return t.uuid == kExpenseType; });
  form.chooseType(*expenses);
  EXPECT_FALSE(form.group());  // a new type clears the group
  // The groups on offer follow the chosen type too, leaving one section.
  ASSERT_EQ(form.groupSections().size(), 1u);
  EXPECT_EQ(form.groupSections()[0].typeName, "Expenses");

  form.name = QStringLiteral("Office Rent");
  form.code = QStringLiteral(" R-9");
  form.openingBalance = QStringLiteral("12abc");
  // record() shows what would be stored without storing it, so the conversions can be checked
  // before the save.
  db::Chart_of_account record = form.record();
  EXPECT_FALSE(record.opening_balance);  // not a number: no opening balance
  EXPECT_EQ(record.code, " R-9");        // the code is not trimmed
  EXPECT_GE(*record.opening_balance_date, before.toMSecsSinceEpoch());
  EXPECT_LE(*record.opening_balance_date, after.toMSecsSinceEpoch());
  EXPECT_EQ(record.active, 1);
  EXPECT_EQ(record.is_system, 0);

  form.openingBalance = QStringLiteral("1500.5");
  form.track = true;
  // No value means no refusal, so false is the good outcome here. The write itself is still under
  // way, and its result shows in the bloc's state after settle().
  EXPECT_FALSE(form.save());
  settle();
  EXPECT_TRUE(addAccount.is<add_account::DataSaved>());
  // Looked up with the leading blank, since the code is stored as typed.
  auto stored = db::Chart_of_account().select().code().equals(" R-9").toSingle();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->opening_balance, 1500.5);
  EXPECT_EQ(stored->enable_tracking, 1);
  EXPECT_EQ(stored->account_type_uuid, kExpenseType);
  EXPECT_EQ(stored->business_uuid, db_.businessUuid);
  // The test sets neither the uuid, the audit uuid nor the business, so all three must have been
  // filled in on the way to the table.
  EXPECT_TRUE(stored->uuid && stored->audit_uuid);
}

TEST_F(ChartOfAccounts, AccountEditorLoadsALedgerOnceAndUpdatesItInPlace) {
  const std::string indirectExpenses = "d1ed2800-efba-11ee-9a11-4b564c554d4f";
  const std::string uuid = addLedger("Office Rent", "R-77", kExpenseType, 1500, indirectExpenses);
  fetchChart();
  // Kept for its row id. The same id after the save shows that the row was updated and not removed
  // and inserted again.
  const auto storedBefore = db::Chart_of_account().select().uuid().equals(uuid).toSingle();

  // The form gets only the uuid, so everything checked below was loaded by the controller and not
  // passed in.
  AddAccountController form(addAccount, chart, metaData, QString::fromStdString(uuid));
  form.start();
  settle();
  ASSERT_TRUE(form.editing());
  EXPECT_EQ(form.type()->uuid, kExpenseType);
  EXPECT_EQ(form.name, QStringLiteral("Office Rent"));
  // The stored number 1500 comes back as text with one decimal.
  EXPECT_EQ(form.openingBalance, QStringLiteral("1500.0"));
  ASSERT_TRUE(form.group());
  EXPECT_EQ(form.group()->uuid, indirectExpenses);
  ASSERT_EQ(form.groupSections().size(), 1u);  // the sections of the ledger's type

  form.name = QStringLiteral("Shop Rent");
  // Sends the bloc through another fetch while the form has an unsaved edit. If the form filled
  // its fields from every fetched state, "Shop Rent" would turn back into "Office Rent".
  addAccount.add<add_account::FetchTypes>(metaData.coaTypes);  // a later state keeps what was typed
  settle();
  EXPECT_EQ(form.name, QStringLiteral("Shop Rent"));
  // The ledger keeps its own code R-77, so this also shows that the check for taken codes does not
  // count the edited row itself.
  EXPECT_FALSE(form.save());
  settle();
  EXPECT_TRUE(addAccount.is<add_account::DataSaved>());
  const auto stored = db::Chart_of_account().select().uuid().equals(uuid).toSingle();
  EXPECT_EQ(stored->name, "Shop Rent");
  EXPECT_EQ(stored->id, storedBefore->id);
  EXPECT_EQ(stored->opening_balance, 1500.0);
  EXPECT_EQ(stored->active, 1);
  EXPECT_EQ(db::Chart_of_account().select().code().equals("R-77").toCount(), 1);
}

// Three controllers share one bloc here, each for its own case: a new group under a parent, an
// existing parent being moved, and a code that is already taken.
TEST_F(ChartOfAccounts, GroupEditorKeepsTheChartAtTwoLevels) {
  fetchChart();
  // A new group under "Current Assets".
  AddGroupController form(addAccount, chart, metaData, QString());
  form.start();
  settle();
  form.chooseType(metaData.coaTypes.front());
  form.chooseParent(group(kCurrentAssets, "Current Assets"));
  form.name = QStringLiteral("Deposits");
  form.code = QStringLiteral("1150");
  EXPECT_FALSE(form.save());
  settle();
  EXPECT_TRUE(addAccount.is<add_account::DataSaved>());
  const auto stored = db::Chart_of_accounts_group().select().code().equals("1150").toSingle();
  ASSERT_TRUE(stored && stored->uuid);
  EXPECT_EQ(stored->parent_group_uuid, kCurrentAssets);
  EXPECT_EQ(stored->is_system, 0);
  // The chart still holds the list read before the save, so it has to be fetched again before the
  // new group and the name of its parent can show.
  fetchChart();
  EXPECT_TRUE(std::any_of(chart.groups().begin(), chart.groups().end(),
                          [](const auto& g) { return g.group.name == "Deposits" && g.parentName == "Current Assets"; }));

  // "Current Assets" has sub-groups: it is not offered as its own parent and cannot go under another.
  AddGroupController edit(addAccount, chart, metaData, QString::fromLatin1(kCurrentAssets));
  edit.start();
  settle();
  ASSERT_TRUE(edit.editing());
  for (const auto& section : edit.parentChoices())
    for (const auto& g : section.groups) EXPECT_NE(g.uuid, kCurrentAssets);
  // Fixed Assets would be a valid parent for a group without children. Under it, Current Assets
  // would take along its own sub-groups, such as Cash and Bank, to a third level.
  edit.chooseParent(group("cac61a00-efba-11ee-9a11-4b564c554d4f", "Fixed Assets"));
  // This refusal is returned by save() itself, so no settle() is needed and nothing is sent to the
  // table.
  EXPECT_EQ(edit.save().value_or(QString()),
            QStringLiteral("A group that has sub-groups cannot be placed under another group"));

  // The group code is unique across the file.
  AddGroupController copy(addAccount, chart, metaData, QString());
  copy.start();
  copy.chooseType(metaData.coaTypes.front());
  copy.name = QStringLiteral("Deposits again");
  copy.code = QStringLiteral("1150");
  // Nothing is returned this time, as the form alone finds no fault. The clash with 1150 comes up
  // only during the save and arrives as the message of the next state.
  EXPECT_FALSE(copy.save());
  settle();
  EXPECT_EQ(stateAs<add_account::FetchedState>(addAccount)->message, "Group with same ledger code already exists");
}

// The boxes that open a picker (type, group, date) are outlined and white like the text fields
// beside them, whatever name the screen gives them.
TEST_F(ChartOfAccounts, EditorsDrawTheirChoiceBoxesOutlined) {
  Navigator& navigator = app->navigator();
  const std::pair<const char*, std::vector<const char*>> screens[] = {
      {routes::addAccount, {"typeField", "groupField", "dateField"}},
      {routes::addGroup, {"typeField", "parentField"}},
  };
  // The boxes are found by object name, so renaming one in a screen breaks this test.
  for (const auto& [route, boxes] : screens) {
    navigator.push(QString::fromLatin1(route));
    settle();
    QWidget* screen = navigator.currentWidget();
    ASSERT_TRUE(screen) << route;
    for (const char* name : boxes) {
      auto* box = screen->findChild<QWidget*>(QString::fromLatin1(name));
      ASSERT_TRUE(box) << route << " " << name;
      // Takes the box as it is really painted, so a style rule that fails to reach it shows up
      // here.
      const QImage image = box->grab().toImage();
      // Sampled at half height to stay clear of the corners and of the top and bottom lines. The
      // first and last pixels of that row must be the outline, and the fifth already the white
      // inside.
      const int middle = image.height() / 2;
      EXPECT_EQ(image.pixelColor(0, middle), argb(AppColors::borderGrey)) << route << " " << name;
      EXPECT_EQ(image.pixelColor(image.width() - 1, middle), argb(AppColors::borderGrey)) << route << " " << name;
      EXPECT_EQ(image.pixelColor(4, middle), QColor(Qt::white)) << route << " " << name;
    }
    // Each screen is closed before the next is opened, so the navigator is back where it started
    // for the next route.
    navigator.pop();
    settle();
  }
}

TEST_F(ChartOfAccounts, AccountScreenSavesOrShowsTheRefusalAndKeepsTheForm) {
  addLedger("Office Rent", "R-77", kExpenseType);
  Navigator& navigator = app->navigator();
  navigator.push(QString::fromLatin1(routes::addAccount));
  settle();
  auto* screen = qobject_cast<AddAccount*>(navigator.currentWidget());
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->shownPage(), QStringLiteral("form"));
  shoot(screen, "add_account");

  screen->save();
  // The whole list is compared, which proves that one attempt gave exactly one message.
  EXPECT_EQ(texts(SnackBarTypes::error), (std::vector<std::string>{"Select Account Type"}));
  screen->controller()->chooseType(metaData.coaTypes.back());
  // Typed into the line edits and not set on the controller, so the path from field to form is
  // covered too.
  QTest::keyClicks(screen->nameField()->lineEdit(), QStringLiteral("Shop Rent"));
  QTest::keyClicks(screen->codeField()->lineEdit(), QStringLiteral("R-77"));
  screen->save();
  settle();
  // The messages pile up over the test, and the first refusal is still in the list; back() picks
  // the newest.
  EXPECT_EQ(texts(SnackBarTypes::error).back(), "Account with same ledger code already exists");
  EXPECT_EQ(screen->shownPage(), QStringLiteral("form"));
  EXPECT_EQ(screen->nameField()->text(), QStringLiteral("Shop Rent"));

  // Key clicks add to what is in the field, so without clearing it the code would become
  // "R-77R-80".
  screen->codeField()->lineEdit()->clear();
  QTest::keyClicks(screen->codeField()->lineEdit(), QStringLiteral("R-80"));
  screen->save();
  settle();
  // A single success message for two saves that reached the bloc: the refused one must not have
  // announced anything.
  EXPECT_EQ(texts(SnackBarTypes::success), (std::vector<std::string>{"Account Saved Successfully"}));
  EXPECT_NE(navigator.currentRoute(), QString::fromLatin1(routes::addAccount));
}

TEST_F(ChartOfAccounts, ChartScreenShowsBalancesFiltersAndOpensOnlyEditableRows) {
  addLedger("Office Rent", "R-77", kExpenseType, -1500);
  // Both flags are set so that either check would refuse this ledger; the message shown then tells
  // which one runs first.
  addLedger("Agent Ledger", "P-1", kAssetType, 0, std::nullopt, /*isParty=*/1, /*isSystem=*/1);
  Navigator& navigator = app->navigator();
  navigator.push(QString::fromLatin1(routes::chartOfAccounts));
  settle();
  auto* screen = qobject_cast<ChartOfAccountScreen*>(navigator.currentWidget());
  ASSERT_TRUE(screen);
  ASSERT_EQ(screen->shownPage(), QStringLiteral("tabs"));
  shoot(screen, "chart_of_accounts");

  const auto rows = screen->shownAccounts();
  const auto rent = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.account.name == "Office Rent"; });
  ASSERT_NE(rent, rows.end());
  // The table is addressed by row number, so this relies on the table listing its rows in the
  // order of shownAccounts().
  const int row = static_cast<int>(rent - rows.begin());
  EXPECT_EQ(screen->accountTable()->cellText(row, 2), QStringLiteral("-"));  // no group
  // A negative balance shows its minus, the red only in addition.
  EXPECT_EQ(screen->accountTable()->cellText(row, 4), QStringLiteral("-₹ 1,500.00"));
  EXPECT_EQ(screen->accountTable()->model()->index(row, 4).data(Qt::ForegroundRole).value<QColor>(), QColor(0xEF, 0x44, 0x44));

  // A chip, then the same chip again: the type filter goes, the search stays.
  screen->setSearchText(QStringLiteral("rent"));
  screen->tapChip(3);  // "Expense"
  EXPECT_EQ(accountNames(screen->shownAccounts()), (std::vector<std::string>{"Office Rent"}));
  screen->tapChip(3);
  // -1 stands for no chip selected.
  EXPECT_EQ(screen->selectedChip(), -1);
  EXPECT_EQ(accountNames(screen->shownAccounts()), (std::vector<std::string>{"Office Rent"}));
  screen->setSearchText(QStringLiteral("no such name"));
  EXPECT_EQ(screen->emptyMessage(0), QStringLiteral("No items found"));
  // The search has to go before the next step, because "no such name" hides every row and the
  // agent's ledger could not be found to tap.
  screen->setSearchText(QString());

  // Refusals: the party check comes before the system check.
  const auto agent = std::find_if(screen->shownAccounts().begin(), screen->shownAccounts().end(),
                                  [](const auto& r) { return r.account.name == "Agent Ledger"; });
  // tapAccount() takes the position among the rows shown now, not a place in the full list, so it
  // is worked out after the filter has changed.
  screen->tapAccount(static_cast<int>(agent - screen->shownAccounts().begin()));
  EXPECT_EQ(texts(SnackBarTypes::error).back(), "Account created from party cannot be edited");
  screen->tapGroup(0);  // the builder's groups are default groups
  EXPECT_EQ(texts(SnackBarTypes::error).back(), "Default groups cannot be edited");

  // An editable ledger opens its editor; on the way back the chart reloads, still filtered.
  screen->tapChip(3);
  const auto shown = screen->shownAccounts();
  const auto again = std::find_if(shown.begin(), shown.end(), [](const auto& r) { return r.account.name == "Office Rent"; });
  screen->tapAccount(static_cast<int>(again - shown.begin()));
  settle();
  ASSERT_EQ(navigator.currentRoute(), QString::fromLatin1(routes::addAccount));
  auto* editor = qobject_cast<AddAccount*>(navigator.currentWidget());
  EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Office Rent"));
  shoot(editor, "edit_account");
  navigator.pop();
  settle();
  for (const auto& r : screen->shownAccounts()) EXPECT_EQ(r.typeName, "Expenses");

  // With every ledger gone the accounts tab says how to add one.
  db::RE_ZARIRAROdb().executeWrite({"UPDATE chart_of_accounts SET is_deleted = 1", {}});
  // The chip is still on from before, so this tap switches it off. With a filter left on, an empty
  // tab would not prove that the chart has no ledgers.
  screen->tapChip(3);
  // The add screen is opened only to be closed again: coming back is what makes the chart read its
  // rows anew.
  screen->addNew(QStringLiteral("Add Group"));
  ASSERT_EQ(navigator.currentRoute(), QString::fromLatin1(routes::addGroup));
  navigator.pop();
  settle();
  EXPECT_EQ(screen->emptyMessage(0), QStringLiteral("No item to show.\nPlease add an item with ( + ) Button"));
}

// How many of the pixels drawn in a cell of the table are of the colour, give or take the edges
// of the letters.
int pixelsOf(LedgerTable* table, int row, int column, const QColor& colour) {
  const QModelIndex index = table->model()->index(row, column);
  // Must come before the picture and the rectangle are taken, since both depend on the scroll
  // position.
  table->scrollTo(index);
  const QImage image = table->viewport()->grab().toImage();
  // The rectangle is in viewport coordinates, the same as those of the picture. It is cut to the
  // picture so that no pixel outside is read; a cell that is out of sight gives an empty rectangle
  // and a count of 0.
  const QRect cell = table->visualRect(index) & image.rect();
  int count = 0;
  for (int y = cell.top(); y <= cell.bottom(); ++y)
    for (int x = cell.left(); x <= cell.right(); ++x) {
      // The three channel differences are added up and up to 48 is let through; the comparison
      // then adds 0 or 1. A pixel of 229, 78, 78 is 30 away from the red 239, 68, 68 and counts,
      // while the green 11, 167, 0 is 395 away and does not.
      const QColor c = image.pixelColor(x, y);
      count += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                   std::abs(c.blue() - colour.blue()) <= 48;
    }
  return count;
}

// A cash account in credit (more paid out than came in) and a bank account in debit: the chart of
// accounts writes each balance without its sign, red when in credit and green when in debit, and
// the dashboard's cash-and-bank figures carry the same balances signed, both as the postings
// give them.
TEST_F(ChartOfAccounts, ChartAndDashboardShowTheCashAndBankBalancesOfThePostingsWithOneSign) {
  db::RE_ZARIRAROdb model;
  // The cash ledger comes with the builder's data. It is found by name within the selected
  // business, and its bank flag is already set.
  const auto cash = db::Chart_of_account()
                        .select()
                        .name()
                        .equals("Cash in Hand")
                        .and_()
                        .business_uuid()
                        .equals(db_.businessUuid)
                        .toSingle();
  ASSERT_TRUE(cash && cash->uuid && cash->is_bank == 1);
  const std::string bank = addLedger("Current Account", "B-1", kAssetType, 1000, kCashAndBank);
  // addLedger() stores every ledger with the flag at 0, so it is set afterwards to put this one
  // among the cash and bank accounts.
  model.executeWrite({"UPDATE chart_of_accounts SET is_bank = 1 WHERE uuid = ?", {bank}});
  const std::int64_t day = 24LL * 3600 * 1000, now = platform::nowMillis();
  // Cash: 1200 - 900 - 600 = -300. Bank: the opening 1000 + 250 - 100 = 1150. One ends below zero
  // and the other above, so both colours and both signs are covered.
  const struct {
    std::string account;
    double debit, credit;
  } postings[] = {{*cash->uuid, 1200, 0}, {*cash->uuid, 0, 900}, {*cash->uuid, 0, 600},
                  {bank, 250, 0},         {bank, 0, 100}};
  // Only posting rows are written, each under a transaction uuid of its own and dated three days
  // back.
  for (const auto& p : postings)
    data::executeMultipleWrites({data::getInsertQuery(
        "txn_account_postings", {{"txn_uuid", platform::uuidV1()}, {"account_uuid", p.account},
                                 {"master_account_code", "ASST"}, {"txn_date", now - 3 * day},
                                 {"debit_amount", p.debit}, {"credit_amount", p.credit}})});
  // An asset's balance from the postings: its opening plus what came in less what went out.
  const auto fromPostings = [&](const std::string& account) {
    // SUM over no rows gives NULL, hence the inner COALESCE; without it an account with no
    // postings would have no balance instead of its opening one. front() needs a row, so the uuid
    // must be that of a stored account.
    return asReal(model
                      .queryRows("SELECT COALESCE(a.opening_balance, 0) + COALESCE((SELECT SUM(p.debit_amount) - "
                                 "SUM(p.credit_amount) FROM txn_account_postings AS p WHERE p.account_uuid = a.uuid), 0)"
                                 " AS balance FROM chart_of_accounts AS a WHERE a.uuid = ?",
                                 {account})
                      .front()["balance"])
        .value_or(0);
  };
  // Checks the yardstick itself against the sums worked out by hand, before the screens are
  // measured with it.
  ASSERT_DOUBLE_EQ(fromPostings(*cash->uuid), -300);
  ASSERT_DOUBLE_EQ(fromPostings(bank), 1150);

  // Comes after the postings are stored, and before the route is pushed because the start-up check
  // would otherwise replace the chart.
  showApp();
  Navigator& navigator = app->navigator();
  navigator.push(QString::fromLatin1(routes::chartOfAccounts));
  settle();
  auto* screen = qobject_cast<ChartOfAccountScreen*>(navigator.currentWidget());
  ASSERT_TRUE(screen);
  // Taken from the app's scope, so the dashboard reads the same database as the chart screen does.
  auto& dashboard = app->scope().read<home::DashBoardBloc>();
  dashboard.add<home::FetchCashBankData>();  // the step of the cash and bank card and chart
  settle();
  const auto home = std::dynamic_pointer_cast<const home::FetchedDashBoardState>(dashboard.state())->homePageModel;
  // The bar chart is built on its own from the fetched figures instead of being looked up on the
  // dashboard, so it needs a size set by hand.
  home::CashBankBarChart bars;
  bars.resize(600, 320);
  bars.setData(home->cashBankAccounts, false);

  // The same amount is written in two ways: the table puts a blank after the currency sign, "-₹
  // 300.00", and the tip does not, "-₹300.00". The minus stands in front in both.
  const struct {
    std::string name, account, shown, tip;
    QColor ink;
  } cases[] = {{"Cash in Hand", *cash->uuid, "-₹ 300.00", "Cash in Hand\nAmount : -₹300.00", QColor(0xEF, 0x44, 0x44)},
               {"Current Account", bank, "₹ 1,150.00", "Current Account\nAmount : ₹1,150.00", QColor(0x0B, 0xA7, 0x00)}};
  for (const auto& c : cases) {
    // Adds the account's name to every failure in this round, since the checks below do not print
    // it.
    SCOPED_TRACE(c.name);
    // Read again from the postings, so the screens are compared with the table's contents and not
    // with a number written here.
    const double balance = fromPostings(c.account);
    const auto& rows = screen->shownAccounts();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.account.name == c.name; });
    ASSERT_NE(row, rows.end());
    EXPECT_NEAR(row->balance, balance, 1e-9);
    const int at = static_cast<int>(row - rows.begin());
    EXPECT_EQ(screen->accountTable()->cellText(at, 4), QString::fromStdString(c.shown));
    // The colour adds to the amount's sign, and it must reach the screen, not only the model.
    const QColor other = balance < 0 ? QColor(0x0B, 0xA7, 0x00) : QColor(0xEF, 0x44, 0x44);
    // Some pixels of the right colour and none of the other. The second check catches a cell that
    // is painted in both, which the first alone would let through.
    EXPECT_GT(pixelsOf(screen->accountTable(), at, 4, c.ink), 0);
    EXPECT_EQ(pixelsOf(screen->accountTable(), at, 4, other), 0);

    const auto bar = std::find_if(home->cashBankAccounts.begin(), home->cashBankAccounts.end(),
                                  [&](const auto& b) { return b.name == c.name; });
    ASSERT_NE(bar, home->cashBankAccounts.end());
    EXPECT_NEAR(bar->balance, balance, 1e-9);
    // The tip is opened by the bar's position, which relies on the bars standing in the order of
    // the accounts given to setData().
    bars.showTip(static_cast<int>(bar - home->cashBankAccounts.begin()));
    EXPECT_EQ(bars.tip()->text(), QString::fromStdString(c.tip));
  }
  // -300 + 1150 = 850. A further account with a balance of its own in the total would show up
  // here.
  EXPECT_NEAR(home->cashBankTotal, fromPostings(*cash->uuid) + fromPostings(bank), 1e-9);
}

TEST(CoaSettings, ChoicesAreSharedBetweenSectionsAndLiveAsLongAsThePage) {
  // Held by pointer so that the page can be replaced within the test.
  auto page = std::make_unique<COASettings>();
  EXPECT_TRUE(page->sales()->shownValues().isEmpty());  // both start collapsed
  page->sales()->toggle();
  page->purchase()->toggle();
  // Chosen in the sales section and then looked for in the purchase section, which shows that both
  // read one set of choices.
  EXPECT_TRUE(page->sales()->choose(QStringLiteral("Bad Sales"), 0, QStringLiteral("Three")));
  const QStringList purchase = page->purchase()->shownValues();
  EXPECT_TRUE(purchase.contains(QStringLiteral("Bad Sales=Three")));
  // Nested rows are listed with two leading blanks, which is all that tells them from an outer row
  // of the same name.
  EXPECT_TRUE(purchase.contains(QStringLiteral("  Bad Sales=One")));  // the nested row keeps its own value
  EXPECT_EQ(purchase.size(), 8);

  // The new page is built before the old one is destroyed. That its value is "One" again therefore
  // shows that the choices belong to the page and are not kept in anything shared between pages.
  page = std::make_unique<COASettings>();
  // A section lists nothing while collapsed, so it has to be opened before its values can be read.
  page->purchase()->toggle();
  EXPECT_TRUE(page->purchase()->shownValues().contains(QStringLiteral("Bad Sales=One")));
}

}  // namespace
}  // namespace kv::app::accounts
