// What the party screens show for the inputs that cause it.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <tuple>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QTableView>

#include "data/party_services.h"
#include "db/records.h"
#include "parties/add_party_screen.h"
#include "parties/import_party_screen.h"
#include "parties/party_details_screen.h"
#include "parties/party_screen.h"
#include "parties_fixture.h"
#include "platform/clock.h"
#include "shell/theme.h"
#include "widgets/card_grid_view.h"

namespace kv::app {
namespace {

std::set<QString> placeholders(QWidget* root) {
  std::set<QString> out;
  for (auto* edit : root->findChildren<QLineEdit*>())
    if (!edit->placeholderText().isEmpty()) out.insert(edit->placeholderText());
  return out;
}

std::vector<QString> labelTexts(QWidget* root, const QString& objectName) {
  std::vector<QString> out;
  for (auto* l : root->findChildren<QLabel*>(objectName)) out.push_back(l->text());
  return out;
}

// The card the phone list draws for a row, laid out at a phone's width.
std::unique_ptr<QWidget> drawnCard(PartyScreen& screen, int row) {
  CardDelegate* cards = screen.cards()->cards();
  const QModelIndex index = screen.cards()->model()->index(row, 0);
  constexpr int kWidth = 390 - 32;
  return cards->card(index, QSize(kWidth, cards->heightFor(index, kWidth)));
}

// The texts of the labels named `objectName` in the drawn cards, row by row.
std::vector<QString> cardTexts(PartyScreen& screen, const QString& objectName) {
  std::vector<QString> out;
  for (int r = 0; r < screen.cards()->model()->rowCount(); ++r) {
    const auto card = drawnCard(screen, r);
    for (const QString& text : labelTexts(card.get(), objectName)) out.push_back(text);
  }
  return out;
}

class PartyViews : public PartiesFixture {
 protected:
  std::unique_ptr<AddPartyScreen> editor(AddPartyController& c, const QVariant& arguments = {}) {
    c.onInit(arguments);
    auto screen = std::make_unique<AddPartyScreen>(&c);
    settle();
    return screen;
  }
  void setSwitches(PartySettingsModel model) { metaData.moduleSetting("PARTY")->currentJson = model.toJson(); }
};

TEST_F(PartyViews, EditorShowsTheFieldsOfTheSwitchesOn) {
  setSwitches({});
  AddPartyController bare(&metaData);
  auto screen = editor(bare);
  EXPECT_EQ(screen->title(), "Add Party");
  EXPECT_EQ(screen->buttonText(), "Save");
  const std::set<QString> always = {"Party Name*", "Party Code*", "Mobile Number", "Alternate Number(Optional)",
                                    "Email Id", "Credit Limit", "Credit Days", "Opening Balance", "Date"};
  EXPECT_EQ(placeholders(screen.get()), always);
  EXPECT_EQ(screen->findChild<QWidget*>("groupField"), nullptr);
  EXPECT_EQ(screen->findChild<QWidget*>("gstinChoice"), nullptr);
  EXPECT_EQ(screen->findChild<QWidget*>("tdsRateDropDown"), nullptr);

  PartySettingsModel on;
  on.gstin = on.partyAddress = on.group = on.partyDiscount = on.tdsRate = true;
  setSwitches(on);
  AddPartyController full(&metaData);
  auto all = editor(full);
  std::set<QString> shown = placeholders(all.get());
  for (const char* hint : {"Enter PAN*", "Discount", "Enter Address", "Enter PIN Code"}) EXPECT_TRUE(shown.count(hint)) << hint;
  EXPECT_FALSE(shown.count("Enter GSTIN*"));
  EXPECT_NE(all->findChild<QWidget*>("groupField"), nullptr);
  EXPECT_NE(all->findChild<QWidget*>("tdsRateDropDown"), nullptr);
  EXPECT_EQ(all->findChild<QWidget*>("gstTypeDropDown"), nullptr);

  // "Yes" shows the GSTIN and the GST type and hides the PAN.
  full.setGstRegistered(true);
  settle();
  shown = placeholders(all.get());
  EXPECT_TRUE(shown.count("Enter GSTIN*"));
  EXPECT_FALSE(shown.count("Enter PAN*"));
  EXPECT_NE(all->findChild<QWidget*>("gstTypeDropDown"), nullptr);
}

// A PIN code typed into the editor's field shows its city and state beside it: the towns of the
// post-office directory as well as the cities, in the states of today.
TEST_F(PartyViews, APinCodeTypedShowsItsCityAndState) {
  PartySettingsModel on;
  on.partyAddress = true;
  setSwitches(on);
  AddPartyController c(&metaData);
  listen(c);
  auto screen = editor(c);
  screen->resize(1280, 800);
  screen->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
  QLineEdit* pin = nullptr;
  for (auto* edit : screen->findChildren<QLineEdit*>())
    if (edit->placeholderText() == "Enter PIN Code") pin = edit;
  ASSERT_NE(pin, nullptr);
  auto* shown = screen->findChild<QLabel*>("cityState");
  ASSERT_NE(shown, nullptr);
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"382330", "Ahmedabad,Gujarat"},
      {"334401", "Bikaner,Rajasthan"},
      {"505172", "Peddapalli,Telangana"},
      {"194101", "Leh,Ladakh"},
      {"396230", "Silvassa,Dadra and Nagar Haveli and Daman and Diu"},
      {"999999", ""},  // no such code: the field says so
  };
  for (const auto& [typed, place] : cases) {
    messages.clear();
    pin->setFocus();
    pin->selectAll();
    QTest::keyClick(pin, Qt::Key_Backspace);
    QTest::keyClicks(pin, typed);
    settle();
    EXPECT_EQ(pin->text(), typed);
    EXPECT_EQ(shown->text(), place) << typed;
    EXPECT_EQ(lastMessage(), *place ? "" : "Please Enter Valid PIN") << typed;
  }
}

TEST_F(PartyViews, StoredPartyReadsUpdateAndShowsItsGstTypeWithTheSwitchOff) {
  setSwitches({});
  auto added = data::PartyServices::addParty({{"name", "Kiran Steel"}, {"party_code", "V1"}, {"vendor", 1},
                                              {"primary_type", "Vendor"}, {"gst_type", "Registered (Composite)"},
                                              {"gstin", "27AAAPL1234C1ZE"},
                                              {"address_detail", data::AddressDetail().toMap()}});
  ASSERT_TRUE(added.isSuccess);
  AddPartyController c(&metaData);
  c.onInit(QVariantMap{{"uuid", QString::fromStdString(added.data["uuid"].get<std::string>())}});
  AddPartyScreen screen(&c);
  // Still loading: the title and button already read as an update.
  EXPECT_EQ(screen.title(), "Update Party");
  EXPECT_EQ(screen.buttonText(), "Update");
  settle();
  EXPECT_NE(screen.findChild<QWidget*>("gstTypeDropDown"), nullptr);
  EXPECT_TRUE(placeholders(&screen).count("Party Name*"));
  const auto names = screen.findChildren<QLineEdit*>();
  bool nameShown = false;
  for (auto* e : names) nameShown = nameShown || e->text() == "Kiran Steel";
  EXPECT_TRUE(nameShown);
}

TEST_F(PartyViews, ABalanceThatRoundsToZeroShowsAsZeroInTheColourOfNoDebt) {
  AppService::instance().setDeviceScreenType(DeviceScreenType::mobile);
  PartyController c(&metaData, &settings);
  PartyScreen screen(&c);
  struct Case {
    double balance;
    QString text;
    unsigned color;
  };
  const std::vector<Case> cases = {{0.30 - 0.10 - 0.20, "₹ 0.00", AppColors::successGreen},
                                   {-0.004, "₹ 0.00", AppColors::successGreen},
                                   {-0.25, "-₹ 0.25", AppColors::errorRed}};
  for (const Case& k : cases) {
    using F = data::PartyListingRows;
    F rows;
    std::array<std::optional<std::string_view>, F::kFields> fields;
    fields[F::uuid] = "p-1";
    fields[F::name] = "Meera";
    fields[F::primaryType] = "Customer";
    rows.add(fields, k.balance, 1);
    c.partyList.set(PartyRows(PartyListing::of(std::move(rows))));
    c.isLoaded.set(true);
    settle();
    ASSERT_TRUE(screen.cards()->isVisibleTo(&screen));
    ASSERT_EQ(screen.cards()->model()->rowCount(), 1);
    const auto card = drawnCard(screen, 0);
    ASSERT_TRUE(card);
    auto* label = card->findChild<QLabel*>("cardBalance");
    ASSERT_NE(label, nullptr) << k.balance;
    EXPECT_EQ(label->text(), k.text) << k.balance;
    EXPECT_TRUE(label->styleSheet().contains(cssColor(k.color), Qt::CaseInsensitive)) << k.balance << " "
                                                                                       << label->styleSheet().toStdString();
  }
}

TEST_F(PartyViews, ListShowsCardsWithBalancesOrTheTableOrTheEmptyState) {
  PartyController empty(&metaData, &settings);
  PartyScreen emptyScreen(&empty);
  empty.onInit();
  settle();
  bool message = false;
  for (auto* l : emptyScreen.findChildren<QLabel*>())
    message = message || l->text() == "No item to show.\nPlease add an item with ( + ) Button";
  EXPECT_TRUE(message);

  for (const auto& [name, code, balance] : std::vector<std::tuple<const char*, const char*, double>>{
           {"Meera", "C1", 1234.5}, {"Ravi", "C2", 0}, {"Asha", "C3", 0}}) {
    auto r = data::PartyServices::addParty({{"name", name}, {"party_code", code}, {"customer", 1}, {"primary_type", "Customer"},
                                            {"opening_balance", balance}, {"address_detail", data::AddressDetail().toMap()}});
    ASSERT_TRUE(r.isSuccess);
  }
  AppService::instance().setDeviceScreenType(DeviceScreenType::mobile);
  PartyController c(&metaData, &settings);
  PartyScreen screen(&c);
  c.onInit();
  settle();
  // The cards in sight are drawn, which asks for their balances.
  screen.resize(390, 800);
  screen.show();
  settle();
  ASSERT_TRUE(screen.cards()->isVisibleTo(&screen));
  EXPECT_FALSE(screen.table()->isVisibleTo(&screen));
  const auto balances = cardTexts(screen, "cardBalance");
  ASSERT_EQ(balances.size(), 3u);
  EXPECT_EQ(balances[0], "₹ 1,234.50");
  EXPECT_EQ(balances[1], "₹ 0.00");
  EXPECT_TRUE(cardTexts(screen, "cardMobile").empty());  // no mobile numbers, no mobile lines
  const auto first = drawnCard(screen, 0);
  const auto tags = first->findChildren<QLabel*>("typeTag");
  ASSERT_FALSE(tags.empty());
  EXPECT_EQ(tags[0]->property("fill").toUInt(), 0xFFE6F1F8u);

  // An inactive party's tag is grey.
  const auto& row = c.partyList()[1];
  c.popupButtonAction("Inactive", *row.ledger_uuid, *row.name, *row.uuid);
  settle();
  bool grey = false;
  for (int r = 0; r < screen.cards()->model()->rowCount(); ++r) {
    const auto card = drawnCard(screen, r);
    for (auto* tag : card->findChildren<QLabel*>("typeTag")) grey = grey || tag->property("fill").toUInt() == 0xFFBBBBBBu;
    // Its card is drawn grey inside the same outline; an active party's, white.
    const bool active = c.partyList()[static_cast<size_t>(r)].isActive();
    const QImage drawn = card->grab().toImage();
    const int middle = drawn.height() / 2;
    EXPECT_EQ(drawn.pixelColor(drawn.width() - 3, middle), argb(active ? AppColors::white : AppColors::borderGrey)) << r;
    EXPECT_EQ(drawn.pixelColor(drawn.width() - 1, middle), argb(AppColors::borderGrey)) << r;
  }
  EXPECT_TRUE(grey);

  // On desktop: the table, its header and rows alternating from white; the inactive party's
  // texts in grey.
  AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
  settle();
  QTableView* table = screen.table();
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(table->isVisibleTo(&screen));
  EXPECT_FALSE(screen.cards()->isVisibleTo(&screen));
  const QAbstractItemModel* model = table->model();
  EXPECT_EQ(model->columnCount(), 5);
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Primary Type");
  EXPECT_EQ(model->index(0, 3).data().toString(), "₹ 1,234.50");  // the card's balance text
  EXPECT_EQ(model->index(0, 3).data(Qt::ToolTipRole).toString(), "₹ 1,234.50");
  EXPECT_EQ(model->index(0, 3).data(Qt::ForegroundRole).value<QColor>(), argb(AppColors::successGreen));
  EXPECT_EQ(model->rowCount(), 3);
  for (int r = 0; r < 3; ++r) {
    const QColor fill = model->index(r, 0).data(Qt::BackgroundRole).value<QColor>();
    EXPECT_EQ(fill.alpha(), r % 2 == 0 ? 0xFF : 0x66) << r;
  }
  const int inactive = [&] {
    for (int r = 0; r < model->rowCount(); ++r)
      if (!c.partyList()[static_cast<size_t>(r)].isActive()) return r;
    return -1;
  }();
  ASSERT_GE(inactive, 0);
  EXPECT_EQ(model->index(inactive, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0xFF9A9A9Au));
}

// A list longer than a screen reads the balances of the rows in sight, not every balance first:
// the rows in sight show their ledger's balance as plain SQL adds it up, a row a screen away is
// not read until it comes into sight (Ctrl+End, by keys), and a search's rows show theirs.
TEST_F(PartyViews, TheListShowsTheBalancesOfTheRowsInSightAndReadsTheOthersAsTheyComeIntoSight) {
  constexpr int kParties = 300;
  for (int i = 0; i < kParties; ++i) {
    const QString n = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
    auto r = data::PartyServices::addParty({{"name", ("Party " + n).toStdString()}, {"party_code", ("P" + n).toStdString()},
                                            {"customer", 1}, {"primary_type", "Customer"},
                                            {"opening_balance", i * 37.25 - 4000}, {"address_detail", data::AddressDetail().toMap()}});
    ASSERT_TRUE(r.isSuccess) << i;
  }
  // A posting of a live document moves one party's balance; one of a deleted document does not.
  const auto ledgerOf = [](const std::string& name) {
    return asText(db::RE_ZARIRAROdb().queryScalar("SELECT ledger_uuid FROM party WHERE name = ?", {Json(name)})).value_or("");
  };
  for (const auto& [txn, deleted, debit] : {std::tuple{"live", 0, 500.5}, std::tuple{"gone", 1, 900.0}}) {
    insert("txn_common_journal", {{"txn_uuid", txn}, {"module_type", "INV"}, {"is_deleted", deleted},
                                  {"business_uuid", db_.businessUuid}, {"txn_date", platform::nowMillis() - 1000}});
    insert("txn_account_postings", {{"txn_uuid", txn}, {"account_uuid", ledgerOf("Party 002")}, {"master_account_code", "ASST"},
                                    {"txn_date", platform::nowMillis() - 1000}, {"debit_amount", debit}, {"credit_amount", 0.0}});
  }
  // The balance plain SQL gives a party's ledger: its opening and its live postings, debits less
  // credits (a customer's ledger is an asset).
  const auto plain = [](const std::string& ledger) {
    return asReal(db::RE_ZARIRAROdb().queryScalar(
                      "SELECT COALESCE(a.opening_balance, 0) + COALESCE((SELECT SUM(p.debit_amount - p.credit_amount) FROM "
                      "txn_account_postings AS p JOIN txn_common_journal AS j ON j.txn_uuid = p.txn_uuid AND j.is_deleted = 0"
                      " WHERE p.account_uuid = a.uuid), 0) FROM chart_of_accounts AS a WHERE a.uuid = ?",
                      {Json(ledger)}))
        .value_or(-1e18);
  };
  // What a balance cell shows, as a number ("-₹ 1,234.50" is -1234.5).
  const auto shownAmount = [](QString text) {
    const bool negative = text.startsWith(QLatin1Char('-'));
    text.remove(QRegularExpression(QStringLiteral("[^0-9.]")));
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? (negative ? -value : value) : std::nan("");
  };

  PartyController c(&metaData, &settings);
  PartyScreen screen(&c);
  screen.resize(1280, 800);
  screen.show();
  c.onInit();
  settle();
  QTableView* table = screen.table();
  ASSERT_TRUE(table->isVisible());
  const QAbstractItemModel* model = table->model();
  ASSERT_EQ(model->rowCount(), kParties);
  const auto checkInSight = [&](const char* when) {
    const int first = table->rowAt(0);
    int last = table->rowAt(table->viewport()->height() - 1);
    if (last < 0) last = model->rowCount() - 1;
    ASSERT_GE(first, 0) << when;
    ASSERT_GT(last, first) << when;
    for (int r = first; r <= last; ++r) {
      const PartyListingItem row = c.partyList()[static_cast<size_t>(r)];
      const QString text = model->index(r, 3).data().toString();
      EXPECT_NEAR(shownAmount(text), plain(*row.ledger_uuid), 0.005) << when << " row " << r << " " << text.toStdString();
    }
  };
  checkInSight("first screen");
  EXPECT_NEAR(shownAmount(model->index(2, 3).data().toString()), 2 * 37.25 - 4000 + 500.5, 0.005);
  // A row far below was never read.
  EXPECT_FALSE(c.partyList()[kParties - 1].total_balance.has_value());

  table->setFocus();
  QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
  settle();
  EXPECT_GT(table->rowAt(0), 200);
  checkInSight("last screen");
  EXPECT_TRUE(c.partyList()[kParties - 1].total_balance.has_value());

  QLineEdit* search = nullptr;
  for (auto* e : screen.findChildren<QLineEdit*>())
    if (e->placeholderText().startsWith(QStringLiteral("Search"))) search = e;
  ASSERT_NE(search, nullptr);
  search->setFocus();
  QTest::keyClicks(search, QStringLiteral("party 15"));
  settle();
  ASSERT_EQ(model->rowCount(), 10);  // Party 150 to Party 159
  checkInSight("search");
}

TEST_F(PartyViews, ImportResultShowsTheThreeCounts) {
  ImportPartyResultController c({{"uploadedFileEntryCount", 7}, {"errorFileEntryCount", 2}, {"successFileEntryCount", 5}});
  ImportPartyResult screen(&c);
  EXPECT_EQ(labelTexts(&screen, "countText"), (std::vector<QString>{"7", "5", "2"}));
}

// ---- details ------------------------------------------------------------------------------------

class PartyDetailsView : public PartiesFixture {
 protected:
  // A party with `count` documents: numbers "N-1"…, a sales invoice every third, receipts else.
  std::string partyWithDocuments(int count) {
    const std::string n = std::to_string(++parties_);
    auto added = data::PartyServices::addParty({{"name", "Meera Stores " + n}, {"party_code", "C" + n}, {"customer", 1},
                                                {"primary_type", "Customer"},
                                                {"address_detail", data::AddressDetail().toMap()}});
    EXPECT_TRUE(added.isSuccess);
    const std::string party = added.data.value("uuid", "");
    std::vector<data::SqlStatement> writes;
    for (int i = 1; i <= count; ++i)
      writes.push_back(data::getInsertQuery(
          "txn_common_journal",
          {{"txn_uuid", n + "-d" + std::to_string(i)}, {"txn_number", "N-" + std::to_string(i)},
           {"module_type", i % 3 == 1 ? "INV" : "RCP"}, {"txn_status", "TRAP"}, {"is_deleted", 0},
           {"party_uuid", party}, {"txn_amount", 100.5 * i}, {"balance_due", 20.25 * i},
           {"txn_date", 1'780'000'000'000LL + i * 86'400'000LL}, {"business_uuid", db_.businessUuid}}));
    data::executeMultipleWrites(writes);
    return party;
  }
  // The details page of the party, shown at `size` as the route shows it.
  std::unique_ptr<PartyDetails> open(const std::string& party, QSize size = {960, 640}) {
    controller = std::make_unique<PartyDetailsController>();
    auto page = std::make_unique<PartyDetails>(
        controller.get(), QVariantMap{{"partyName", "Meera Stores"}, {"primaryType", "Customer"},
                                      {"uuid", QString::fromStdString(party)}, {"is_active", "1"}});
    page->resize(size);
    page->show();
    settle();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    return page;
  }
  std::unique_ptr<PartyDetailsController> controller;
  int parties_ = 0;
};

// The texts of the card the list draws for `row`.
std::map<QString, QString> drawnTexts(CardGridView* list, int row) {
  const QRect place = list->partRect(row);
  const auto card = list->cards()->card(list->model()->index(row, 0), place.size());
  std::map<QString, QString> out;
  for (auto* label : card->findChildren<QLabel*>())
    if (!label->objectName().isEmpty()) out[label->objectName()] = label->text();
  return out;
}

TEST_F(PartyDetailsView, TheDocumentsAreCardsOverAModelWithNoWidgetPerRow) {
  // The page holds as many widgets for 3 documents as for 400: the cards are drawn, not kept.
  std::map<int, qsizetype> widgets;
  for (const int count : {3, 400}) {
    auto page = open(partyWithDocuments(count));
    CardGridView* list = page->list();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->model()->rowCount(), count);
    EXPECT_TRUE(page->findChildren<QWidget*>(QStringLiteral("transactionRow")).isEmpty());
    widgets[count] = page->findChildren<QWidget*>().size();
    // Each card shows its own document, newest first (the documents are a day apart); one not
    // read yet is read once it is wanted.
    for (const int row : {0, count / 2, count - 1}) {
      const int i = count - row;
      list->model()->index(row, 0).data();
      settle();
      const std::map<QString, QString> texts = drawnTexts(list, row);
      EXPECT_EQ(texts.at("transactionNumber"), QStringLiteral("Txn No.: N-%1").arg(i)) << row;
      EXPECT_EQ(texts.at("transactionTitle"), QString(i % 3 == 1 ? "Sales Invoice" : "Receipt")) << row;
      EXPECT_EQ(QString(texts.at("transactionTotal")).remove(QLatin1Char(',')).toDouble(), 100.5 * i) << row;
      EXPECT_EQ(QString(texts.at("transactionBalance")).remove(QLatin1Char(',')).toDouble(), 20.25 * i) << row;
      EXPECT_FALSE(texts.at("transactionDate").isEmpty()) << row;
    }
  }
  EXPECT_EQ(widgets[3], widgets[400]);
}

TEST_F(PartyDetailsView, ThePageScrollsTheCardsWithTheHeaderAboveThem) {
  for (const QSize size : {QSize(960, 640), QSize(390, 844)}) {
    AppService::instance().setDeviceScreenType(size.width() < 600 ? DeviceScreenType::mobile : DeviceScreenType::desktop);
    auto page = open(partyWithDocuments(40), size);
    CardGridView* list = page->list();
    auto* scroll = page->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    // The list is as tall as its cards and scrolls nothing itself; the page does.
    const QRect last = list->partRect(39);
    EXPECT_EQ(list->height(), last.bottom() + 1) << size.width();
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 0) << size.width();
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << size.width();
    // A turn of the wheel over the cards scrolls the page.
    const QPoint over = list->viewport()->mapTo(scroll->viewport(), list->partRect(0).center());
    ASSERT_TRUE(scroll->viewport()->rect().contains(over));
    QWheelEvent wheel(list->partRect(0).center(), list->viewport()->mapToGlobal(list->partRect(0).center()), {},
                      QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &wheel);
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0) << size.width();
    // At the page's end the last card is in sight, above the room for the round "+".
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    const QRect lastShown(list->viewport()->mapTo(scroll->viewport(), last.topLeft()), last.size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(lastShown)) << size.width();
    EXPECT_GE(scroll->viewport()->height() - lastShown.bottom() - 1, 96) << size.width();
    // The cards take the page's width less its margins.
    EXPECT_EQ(last.width(), scroll->viewport()->width() - 32) << size.width();
  }
}

TEST_F(PartyDetailsView, ASearchNarrowsTheCardsAndTheListShrinksWithThem) {
  auto page = open(partyWithDocuments(30));
  CardGridView* list = page->list();
  const int tall = list->height();
  auto* search = page->findChild<QLineEdit*>(QStringLiteral("transactionSearch"));
  ASSERT_TRUE(search);
  QTest::keyClicks(search, "N-2");  // N-2 and N-20 … N-29
  settle();
  ASSERT_EQ(list->model()->rowCount(), 11);
  for (int row = 0; row < 11; ++row) EXPECT_TRUE(drawnTexts(list, row).at("transactionNumber").contains("N-2")) << row;
  EXPECT_EQ(list->height(), list->partRect(10).bottom() + 1);
  EXPECT_LT(list->height(), tall);
  // A press on a card puts the search away, as one anywhere else on the page does.
  search->setFocus();
  ASSERT_TRUE(search->hasFocus());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->partRect(0).center());
  EXPECT_FALSE(search->hasFocus());
  for (int i = 0; i < 3; ++i) QTest::keyClick(search, Qt::Key_Backspace);
  settle();
  EXPECT_EQ(list->model()->rowCount(), 30);
  EXPECT_EQ(list->height(), tall);
}

// The header shows the party's balance as on now, the figure the parties' listing shows: a
// posting dated tomorrow is not in it yet.
TEST_F(PartyDetailsView, TheHeaderShowsThePartysBalanceAsOnNow) {
  auto added = data::PartyServices::addParty({{"name", "Kiran Steel"}, {"party_code", "V9"}, {"vendor", 1},
                                              {"primary_type", "Vendor"}, {"opening_balance", 1250.5},
                                              {"address_detail", data::AddressDetail().toMap()}});
  ASSERT_TRUE(added.isSuccess) << added.message;
  const std::string party = added.data.value("uuid", "");
  const auto ledger = *db::Party().select().uuid().equals(party).toSingle()->ledger_uuid;
  const std::int64_t now = platform::nowMillis();
  for (const auto& [date, debit, credit] : {std::tuple{now - 3'600'000, 0.0, 49.5}, std::tuple{now + 86'400'000, 5000.0, 0.0}})
    insert("txn_account_postings", {{"account_uuid", ledger}, {"master_account_code", "LBTS"}, {"txn_date", date},
                                    {"debit_amount", debit}, {"credit_amount", credit}});
  auto page = open(party);
  auto* balance = page->findChild<QLabel*>(QStringLiteral("partyBalance"));
  ASSERT_TRUE(balance);
  EXPECT_TRUE(balance->isVisible());
  EXPECT_EQ(balance->text().replace(QChar(0x00A0), QLatin1Char(' ')), QStringLiteral("Balance ₹ 1,300.00"));
  // The listing says the same.
  const auto listing = data::PartyServices::getPartyListing();
  for (const Json& row : listing.data["data"])
    if (row["uuid"] == party) { EXPECT_DOUBLE_EQ(row["total_balance"].get<double>(), 1300.0); }
}

TEST_F(PartyDetailsView, TheDocumentsStandNewestDayFirstAndByNumberWithinADay) {
  const std::string party = partyWithDocuments(0);
  const auto at = [](int y, int m, int d, int h) {
    return platform::fromLocalDateTime({.year = y, .month = m, .day = d, .hour = h});
  };
  // Written in an order of their own: the page does not show the order the rows were stored in.
  struct Doc {
    const char* number;
    std::int64_t base;
    std::optional<std::int64_t> date;
  };
  const std::vector<Doc> docs{{"INV-4", 4, at(2025, 9, 25, 18)}, {"INV-1", 1, at(2024, 8, 4, 11)},
                              {"X-9", 9, std::nullopt},          {"INV-3", 3, at(2026, 6, 23, 10)},
                              {"INV-6", 6, at(2025, 9, 25, 8)},  {"INV-2", 2, at(2024, 8, 4, 23)}};
  std::vector<data::SqlStatement> writes;
  for (const Doc& d : docs)
    writes.push_back(data::getInsertQuery(
        "txn_common_journal",
        {{"txn_uuid", std::string("o-") + d.number}, {"txn_number", d.number}, {"base_txn_number", d.base},
         {"module_type", "INV"}, {"txn_status", "TRAP"}, {"is_deleted", 0}, {"party_uuid", party},
         {"txn_amount", 10}, {"txn_date", d.date ? Json(*d.date) : Json()}, {"business_uuid", db_.businessUuid}}));
  data::executeMultipleWrites(writes);

  auto page = open(party);
  CardGridView* list = page->list();
  const auto shown = [&] {
    std::vector<QString> numbers;
    for (int row = 0; row < list->model()->rowCount(); ++row)
      numbers.push_back(drawnTexts(list, row).at("transactionNumber"));
    return numbers;
  };
  const std::vector<QString> newestFirst{"Txn No.: INV-3", "Txn No.: INV-6", "Txn No.: INV-4",
                                         "Txn No.: INV-2", "Txn No.: INV-1", "Txn No.: X-9"};
  EXPECT_EQ(shown(), newestFirst);
  // A search keeps the order.
  auto* search = page->findChild<QLineEdit*>(QStringLiteral("transactionSearch"));
  ASSERT_TRUE(search);
  QTest::keyClicks(search, "INV");
  settle();
  EXPECT_EQ(shown(), std::vector<QString>(newestFirst.begin(), newestFirst.end() - 1));
}


// The numbers of the cards in sight on the page, by row, each read from the card as drawn.
std::map<int, QString> numbersInSight(QScrollArea* page, CardGridView* list) {
  const QRect sight(list->viewport()->mapFrom(page->viewport(), QPoint(0, 0)), page->viewport()->size());
  std::map<int, QString> out;
  for (int row = std::max(0, list->indexAt(QPoint(0, std::max(0, sight.top()))).row()); row < list->model()->rowCount(); ++row) {
    const QRect place = list->partRect(row);
    if (place.top() > sight.bottom()) break;
    if (place.intersects(sight)) out[row] = drawnTexts(list, row).at("transactionNumber");
  }
  return out;
}

// A party with more documents than a page: the list counts them all at once and shows its first
// screen in date order, newest first, then reads the rest a page at a time as it scrolls into
// sight; scrolling down with the wheel and Page Down shows every document once, in order, and one
// Ctrl+End shows the oldest last. A search or the kind filter narrows the whole list, not only
// what was read. The header's balance is the party's postings added up by hand.
TEST_F(PartyDetailsView, ALongListReadsItsFirstScreenThenTheRestAsItScrollsAndSearchesItWhole) {
  auto added = data::PartyServices::addParty({{"name", "Sagar Traders"}, {"party_code", "C77"}, {"customer", 1},
                                              {"primary_type", "Customer"}, {"opening_balance", 5000.25},
                                              {"address_detail", data::AddressDetail().toMap()}});
  ASSERT_TRUE(added.isSuccess) << added.message;
  const std::string party = added.data.value("uuid", "");
  partyWithDocuments(3);  // another party's N-1 … N-3 stay out
  const auto ledger = *db::Party().select().uuid().equals(party).toSingle()->ledger_uuid;
  constexpr int kCount = 250;
  constexpr std::int64_t kDay = 86'400'000;
  const std::int64_t now = platform::nowMillis();
  const std::int64_t start = now - 400 * kDay;
  // Stored in an order of their own: document i is dated (i * 97) mod 251 days after the start,
  // a day each; every fifth a sales invoice, the others receipts. One deleted, one voided.
  std::vector<data::SqlStatement> writes;
  for (int i = 1; i <= kCount + 1; ++i) {
    const std::int64_t date = start + static_cast<std::int64_t>(i * 97 % 251) * kDay + 11 * 3'600'000;
    const std::string uuid = "s-" + std::to_string(i);
    writes.push_back(data::getInsertQuery(
        "txn_common_journal",
        {{"txn_uuid", uuid}, {"txn_number", i > kCount ? "N-GONE" : "N-" + std::to_string(i)},
         {"module_type", i % 5 == 0 ? "INV" : "RCP"}, {"txn_status", i == 7 ? "TRVD" : "TRAP"},
         {"is_deleted", i > kCount ? 1 : 0}, {"party_uuid", party}, {"txn_amount", 10.5 * i},
         {"balance_due", 2.25 * i}, {"txn_date", date}, {"business_uuid", db_.businessUuid}}));
    if (i % 10 == 0)  // the invoices' and receipts' postings to the party's ledger
      writes.push_back(data::getInsertQuery(
          "txn_account_postings", {{"account_uuid", ledger}, {"master_account_code", "ASST"}, {"txn_uuid", uuid},
                                   {"txn_date", date}, {"debit_amount", i % 20 == 0 ? 10.5 * i : 0.0},
                                   {"credit_amount", i % 20 == 0 ? 0.0 : 4.75 * i}}));
  }
  // A posting dated next month is not in the balance as on now.
  writes.push_back(data::getInsertQuery("txn_account_postings", {{"account_uuid", ledger}, {"master_account_code", "ASST"},
                                                                  {"txn_date", now + 30 * kDay}, {"debit_amount", 999.0}}));
  data::executeMultipleWrites(writes);

  // What the page should show, by plain SQL: the party's live documents newest first (a day
  // apart, so by date alone), and its balance as on now.
  const auto expected = [&](const std::string& where) {
    std::vector<QString> out;
    for (const Json& row : db::RE_ZARIRAROdb().queryRows(
             "SELECT txn_number FROM txn_common_journal WHERE party_uuid = ? AND is_deleted = 0 " + where +
                 " ORDER BY txn_date DESC",
             {party}))
      out.push_back(QStringLiteral("Txn No.: ") + QString::fromStdString(asText(row["txn_number"]).value_or("")));
    return out;
  };
  const std::vector<QString> all = expected("");
  ASSERT_EQ(all.size(), static_cast<size_t>(kCount));
  const double balance =
      asReal(db::RE_ZARIRAROdb().queryScalar(
                 "SELECT COALESCE(a.opening_balance, 0) + (CASE WHEN t.master_code IN ('ASST', 'EXPNS') THEN 1 ELSE -1 END) *"
                 " (SELECT TOTAL(p.debit_amount - p.credit_amount) FROM txn_account_postings AS p"
                 " WHERE p.account_uuid = a.uuid AND p.txn_date <= ?) FROM chart_of_accounts AS a"
                 " JOIN chart_of_accounts_types AS t ON t.uuid = a.account_type_uuid WHERE a.uuid = ?",
                 {now, ledger}))
          .value();

  auto page = open(party, {960, 640});
  CardGridView* list = page->list();
  auto* scroll = page->findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);
  auto* shownBalance = page->findChild<QLabel*>(QStringLiteral("partyBalance"));
  ASSERT_TRUE(shownBalance);
  const QString figure = QString(shownBalance->text()).remove(QRegularExpression(QStringLiteral("[^0-9.-]")));
  EXPECT_NEAR(figure.toDouble(), balance, 0.005) << shownBalance->text().toStdString();

  // Counted whole from the start, only the first page read.
  ASSERT_EQ(list->model()->rowCount(), kCount);
  ASSERT_TRUE(page->documents());
  EXPECT_TRUE(page->documents()->inHand(0));
  EXPECT_FALSE(page->documents()->inHand(kCount - 1));
  const std::map<int, QString> first = numbersInSight(scroll, list);
  ASSERT_GE(first.size(), 3u);
  for (const auto& [row, number] : first) EXPECT_EQ(number, all[static_cast<size_t>(row)]) << row;

  // A click on a card gives the page the keyboard; the wheel, then Page Down to the end.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->partRect(0).center());
  ASSERT_EQ(QApplication::focusWidget(), scroll);
  std::map<int, QString> seen = first;
  const auto look = [&] {
    settle();
    for (const auto& [row, number] : numbersInSight(scroll, list)) seen[row] = number;
  };
  for (int turn = 0; turn < 3; ++turn) {
    const QPoint at = list->viewport()->mapFrom(scroll->viewport(), scroll->viewport()->rect().center());
    QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(list->viewport(), &wheel);
    look();
  }
  EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
  for (int presses = 0; scroll->verticalScrollBar()->value() < scroll->verticalScrollBar()->maximum(); ++presses) {
    ASSERT_LT(presses, 200);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    look();
  }
  ASSERT_EQ(seen.size(), static_cast<size_t>(kCount));
  for (const auto& [row, number] : seen) EXPECT_EQ(number, all[static_cast<size_t>(row)]) << row;
  EXPECT_EQ(std::set<QString>(all.begin(), all.end()).size(), all.size());

  // Back to the top, then one Ctrl+End: the oldest document is the last card, in sight.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::ControlModifier);
  settle();
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
  settle();
  std::map<int, QString> end = numbersInSight(scroll, list);
  ASSERT_FALSE(end.empty());
  EXPECT_EQ(end.rbegin()->first, kCount - 1);
  EXPECT_EQ(end.rbegin()->second, all.back());

  // A search narrows the whole list (N-1, N-10 … N-19, N-100 … N-199), wherever they stand.
  auto* search = page->findChild<QLineEdit*>(QStringLiteral("transactionSearch"));
  ASSERT_TRUE(search);
  QTest::mouseClick(search, Qt::LeftButton);
  QTest::keyClicks(search, "N-1");
  settle();
  const std::vector<QString> matching = expected("AND instr(txn_number, 'N-1') > 0");
  ASSERT_EQ(matching.size(), 111u);
  ASSERT_EQ(list->model()->rowCount(), 111);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->partRect(0).center());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
  settle();
  end = numbersInSight(scroll, list);
  ASSERT_FALSE(end.empty());
  for (const auto& [row, number] : end) EXPECT_EQ(number, matching[static_cast<size_t>(row)]) << row;
  EXPECT_EQ(end.rbegin()->first, 110);

  // The kind filter, with the search kept: the sales invoices among them (N-10, N-15, … N-195).
  page->filterBottomSheet();
  settle();
  QWidget* saleInvoice = nullptr;
  for (auto* box : page->window()->findChildren<QWidget*>(QStringLiteral("customCheckBox")))
    if (box->accessibleName() == QLatin1String("Sale Invoice") && box->isVisible()) saleInvoice = box;
  ASSERT_TRUE(saleInvoice);
  QTest::mouseClick(saleInvoice, Qt::LeftButton);
  settle();
  auto* apply = page->window()->findChild<QWidget*>(QStringLiteral("applyFilter"));
  ASSERT_TRUE(apply);
  QTest::mouseClick(apply, Qt::LeftButton);
  settle();
  const std::vector<QString> invoices = expected("AND module_type = 'INV' AND instr(txn_number, 'N-1') > 0");
  ASSERT_EQ(invoices.size(), 22u);
  ASSERT_EQ(list->model()->rowCount(), 22);
  scroll->verticalScrollBar()->setValue(0);
  std::map<int, QString> filtered;
  for (int presses = 0;; ++presses) {
    ASSERT_LT(presses, 50);
    settle();
    for (const auto& [row, number] : numbersInSight(scroll, list)) filtered[row] = number;
    if (scroll->verticalScrollBar()->value() == scroll->verticalScrollBar()->maximum()) break;
    scroll->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  }
  ASSERT_EQ(filtered.size(), invoices.size());
  for (const auto& [row, number] : filtered) EXPECT_EQ(number, invoices[static_cast<size_t>(row)]) << row;
}

}  // namespace
}  // namespace kv::app
