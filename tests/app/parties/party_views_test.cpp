// What the party screens show for the inputs that cause it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include "data/party_services.h"
#include "parties/add_party_screen.h"
#include "parties/import_party_screen.h"
#include "parties/party_screen.h"
#include "parties_fixture.h"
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

TEST_F(PartyViews, StoredPartyReadsUpdateAndShowsItsGstTypeWithTheSwitchOff) {
  setSwitches({});
  auto added = data::PartyServices::addParty({{"name", "Kiran Steel"}, {"party_code", "V1"}, {"vendor", 1},
                                              {"primary_type", "Vendor"}, {"gst_type", "Registered (Composite)"},
                                              {"gstin", "27AAAPL1234C1ZV"},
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
                                   {-0.25, "- ₹ 0.25", AppColors::errorRed}};
  for (const Case& k : cases) {
    PartyListingItem row = PartyListingItem::fromJson(
        Json{{"uuid", "p-1"}, {"name", "Meera"}, {"total_balance", k.balance}, {"active", 1}, {"primary_type", "Customer"}});
    c.partyList.set(PartyRxList<PartyListingItem>(std::vector<PartyListingItem>{row}));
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
  ASSERT_TRUE(screen.cards()->isVisibleTo(&screen));
  EXPECT_FALSE(screen.table()->isVisibleTo(&screen));
  const auto balances = cardTexts(screen, "cardBalance");
  ASSERT_EQ(balances.size(), 3u);
  EXPECT_EQ(balances[0], "₹ 1234.50");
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
  EXPECT_EQ(model->index(0, 3).data().toString(), "₹ 1234.50");  // the card's balance text
  EXPECT_EQ(model->index(0, 3).data(Qt::ToolTipRole).toString(), "₹ 1234.50");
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

TEST_F(PartyViews, ImportResultShowsTheThreeCounts) {
  ImportPartyResultController c({{"uploadedFileEntryCount", 7}, {"errorFileEntryCount", 2}, {"successFileEntryCount", 5}});
  ImportPartyResult screen(&c);
  EXPECT_EQ(labelTexts(&screen, "countText"), (std::vector<QString>{"7", "5", "2"}));
}

}  // namespace
}  // namespace kv::app
