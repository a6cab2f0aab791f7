/*
 * Exercises the controllers behind a document's line editor, its attachments and a vendor's bank
 * section, against rows written to the fixture's database. A line test builds a controller for a
 * module code such as INV, PBL or EXP, picks or types an item, and reads the result from the
 * controller's line, the text returned by saveItem or the saved signal. The attachment tests work
 * on real files in temporary folders, because copying, moving and clean-up are what they check.
 * Loading and clean-up go through the event loop, so results are read after settle or a bounded
 * wait. The bank section is tested as a plain object with no fixture.
 */
#include "editor/line_item_editor_controller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/editor/editor_fixture.h"
#include "data/statements.h"
#include "editor/documents_controller.h"
#include "editor/line_item_screen.h"
#include "platform/paths.h"
#include "shell/startup.h"

namespace kv::app::editor {
namespace {

// The attachment tests use this fixture as well, for its database: whether a copied file outlives
// its controller depends on the document_details rows.
class LineEditorTest : public test::EditorFixture {
 protected:
  // The base SetUp must run first, since the rows below carry the business uuid it provides. Pen's
  // two sides differ on purpose: sales has price 50, an account and no tax type, purchase has
  // price 30 and "ITAX" with no account. A line filled from the wrong side therefore shows at
  // once.
  void SetUp() override {
    test::EditorFixture::SetUp();
    auto insert = [](const char* table, const Json& row) { data::executeMultipleWrites({data::getInsertQuery(table, row)}); };
    const std::string b = db_.businessUuid;
    insert("inventory", {{"uuid", "i1"}, {"name", "Pen"}, {"barcode", "AB12"}, {"sales_details_uuid", "s1"},
                         {"purchase_details_uuid", "p1"}, {"gst_details_uuid", "g1"}, {"is_product", 1},
                         {"business_uuid", b}, {"active", 1}, {"is_deleted", 0}});
    // A service with no detail rows at all, so picking it brings no price, rate or account.
    insert("inventory", {{"uuid", "i2"}, {"name", "Repair"}, {"is_product", 0}, {"business_uuid", b},
                         {"active", 1}, {"is_deleted", 0}});
    insert("inventory_sales_purchase_details", {{"uuid", "s1"}, {"unit_price", 50.0}, {"account_uuid", "acc-s"}});
    insert("inventory_sales_purchase_details", {{"uuid", "p1"}, {"unit_price", 30.0}, {"tax_type", "ITAX"}});
    insert("inventory_gst_details", {{"uuid", "g1"}, {"rate", 18.0}, {"cess", 1.0}, {"cess_type", "FLAT"}});
    insert("txn_expense_types", {{"uuid", "t1"}, {"expense", "Travel"}, {"account_uuid", "l1"}, {"business_uuid", b},
                                 {"is_deleted", 0}, {"active", 1}});
    // Taxi hangs under Travel through parent_uuid and shares its ledger l1, while Rent stands
    // alone on l2. The tests use this to tell a child, its parent and an unrelated type apart.
    insert("txn_expense_types", {{"uuid", "t2"}, {"expense", "Taxi"}, {"parent_uuid", "t1"}, {"account_uuid", "l1"},
                                 {"business_uuid", b}, {"is_deleted", 0}, {"active", 1}});
    insert("txn_expense_types", {{"uuid", "t3"}, {"expense", "Rent"}, {"account_uuid", "l2"}, {"business_uuid", b},
                                 {"is_deleted", 0}, {"active", 1}});
  }
  // Returns a controller that has finished loading: onInit needs metaDataBloc already set, and
  // settle lets the items and expense types arrive before the caller looks for them. Messages are
  // connected last, so anything shown during loading is not recorded.
  std::unique_ptr<CommonLineItemsController> make(std::string module, std::optional<data::CommonLineItems> line = {},
                                                  bool isGst = true) {
    auto c = std::make_unique<CommonLineItemsController>(std::move(line), module, isGst);
    c->metaDataBloc = &metaData;
    c->onInit();
    test::settle();
    QObject::connect(c.get(), &EditorController::messageShown, c.get(),
                     [this](const QString& t, SnackBarTypes) { messages.push_back(t.toStdString()); });
    return c;
  }
  // The reference points into the controller's own list, so it must be used before that list is
  // loaded again. A missing name throws, which fails the test instead of handing back a dangling
  // or empty item.
  const data::ItemDropDownModel& item(CommonLineItemsController& c, const char* name) {
    for (const auto& i : c.items)
      if (i.name == name) return i;
    throw std::runtime_error("no item");
  }
  // Shared by the controllers of one test and never emptied here, so only the last entry says
  // something about the latest action.
  std::vector<std::string> messages;
};

TEST_F(LineEditorTest, PickingAnItemFillsTheLineFromItsSide) {
  auto c = make("INV");
  EXPECT_FALSE(c->commonLineItemDetail.qty);
  EXPECT_DOUBLE_EQ(c->totalAmount(), 0);
  EXPECT_TRUE(c->showTaxType);  // the delivered INV settings
  c->pickItem(item(*c, "Pen"));
  const auto& l = c->commonLineItemDetail;
  EXPECT_EQ(l.qty, 1);
  EXPECT_EQ(l.unit_price, 50);
  EXPECT_EQ(l.account_uuid, "acc-s");
  EXPECT_EQ(l.tax_type, data::TaxType::withOutTax);  // none on the item: the business's "ETAX"
  EXPECT_EQ(l.gst_rate, 18);
  ASSERT_TRUE(c->selectedGstRate());
  EXPECT_FALSE(l.cess);  // the cess field is off in the delivered settings
  // One unit at 50 plus 18 % tax of 9 gives 59. The item's flat cess of 1 would make it 60 if it
  // were counted while the cess field is off.
  EXPECT_DOUBLE_EQ(c->totalAmount(), 59);

  auto p = make("PBL");
  p->pickItem(item(*p, "Pen"));
  EXPECT_EQ(p->commonLineItemDetail.unit_price, 30);
  // The purchase side names its own tax type, "ITAX", so the business's default is not used as it
  // was for the sale above.
  EXPECT_EQ(p->commonLineItemDetail.tax_type, data::TaxType::withTax);

  // Without GST the tax data of an item is dropped and a line saves without a price type.
  auto n = make("EXP", std::nullopt, false);
  EXPECT_FALSE(n->showTaxType);
  n->changeExpenseItemType(data::ProductSpendType::Service);
  n->pickItem(item(*n, "Repair"));
  n->commonLineItemDetail.unit_price = 5;
  EXPECT_EQ(n->saveItem(-1), "");
}

TEST_F(LineEditorTest, SuggestionsBarcodeAndKindsOfValueFields) {
  auto c = make("INV");
  // Pen, Repair and the leading "+ Add Item" entry. A search without a match drops that entry too,
  // so the list is then really empty.
  EXPECT_EQ(c->filterItemsList("").size(), 3u);
  EXPECT_EQ(c->filterItemsList("").front().name, "+ Add Item");
  EXPECT_TRUE(c->filterItemsList("zzz").empty());
  EXPECT_EQ(make("EXP")->items.size(), 1u);  // services only on an expense

  // The stored barcode is "AB12": the match ignores case. A code that matches nothing selects no
  // item but stays on the line as typed.
  c->editBarcode("ab12", true);
  ASSERT_TRUE(c->selectedItem());
  EXPECT_EQ(c->itemNameController(), "Pen");
  auto d = make("INV");
  d->editBarcode("nothing", true);
  EXPECT_FALSE(d->selectedItem());
  EXPECT_EQ(d->commonLineItemDetail.barcode, "nothing");

  struct Case {
    QString text;
    data::FlatPercentageOptions kind;
  };
  // The kind follows from the text: 150 is too much for a percentage and counts as a flat amount,
  // 15 is taken as a percentage, and text that is no number falls back to flat. Discount and cess
  // share the rule. The cases run on one controller, so "x" also shows the kind changing back
  // after a percentage.
  for (const Case& k : std::vector<Case>{{"150", data::FlatPercentageOptions::flat},
                                         {"15", data::FlatPercentageOptions::percentage},
                                         {"", data::FlatPercentageOptions::percentage},
                                         {"x", data::FlatPercentageOptions::flat}}) {
    c->editDiscountValue(k.text);
    EXPECT_EQ(c->commonLineItemDetail.discount_type, k.kind) << k.text.toStdString();
    c->editCessValue(k.text);
    EXPECT_EQ(c->commonLineItemDetail.cess_type, k.kind) << k.text.toStdString();
  }
}

TEST_F(LineEditorTest, SaveRulesAndBindingTheTypedName) {
  struct Case {
    std::string module;
    data::ProductSpendType kind;
    std::string typed;
    std::optional<double> qty, price;
    std::string message;
  };
  using K = data::ProductSpendType;
  // No case sets a price type, so the first three show that name, quantity and price are checked
  // before it. On an expense the message for an empty name depends on the kind of line. The last
  // case has quantity 0 and still gets as far as the price type: a service on an expense is not
  // held to the quantity rule.
  const std::vector<Case> cases = {
      {"INV", K::Expense, "", 1, 5, "Please enter item name"},
      {"INV", K::Expense, "Pen", 0, 5, "Quantity cannot be empty"},
      {"INV", K::Expense, "Pen", 1, std::nullopt, "Price cannot be empty"},
      {"INV", K::Expense, "Pen", 1, 5, "Please select a price type"},
      {"EXP", K::Expense, "", 1, 5, "Please select an expense type"},
      {"EXP", K::Account, "", 1, 5, "Please select a ledger"},
      {"EXP", K::Service, "", 1, 5, "Please select a service"},
      {"EXP", K::Service, "Cleaning", 0, 5, "Please select a price type"},
  };
  for (const auto& k : cases) {
    auto c = make(k.module);
    // The kind is set before the fields because changing it resets the line, including its
    // quantity; done later, it would overwrite the values of the case.
    if (k.module == "EXP") c->changeExpenseItemType(k.kind);
    c->itemNameController.set(k.typed);
    c->commonLineItemDetail.qty = k.qty;
    c->commonLineItemDetail.unit_price = k.price;
    EXPECT_EQ(c->saveItem(-1), k.message) << k.module << " " << k.typed;
  }
  // A refusal is both returned by saveItem and shown as a message.
  EXPECT_EQ(messages.back(), "Please select a price type");

  // " pEN " typed without picking binds the item's identity and account only.
  auto c = make("INV");
  // Filled by the saved signal. Sender and receiver live in the same thread, so the slot has run
  // by the time saveItem returns and no settle is needed. The index given to saveItem comes
  // through unchanged.
  std::optional<data::CommonLineItems> result;
  QObject::connect(c.get(), &CommonLineItemsController::saved, c.get(),
                   [&](const data::CommonLineItems& l, int index) {
                     result = l;
                     EXPECT_EQ(index, 2);
                   });
  c->itemNameController.set(" pEN ");
  c->commonLineItemDetail.qty = 1;
  c->commonLineItemDetail.unit_price = 9;
  c->commonLineItemDetail.tax_type = data::TaxType::withTax;
  ASSERT_EQ(c->saveItem(2), "");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->inventory_uuid, "i1");
  EXPECT_EQ(result->account_uuid, "acc-s");
  // Only the blanks around the name are removed; the typed case is kept although the item is
  // stored as "Pen". The typed price of 9 likewise stays in place of the item's 50.
  EXPECT_EQ(result->item_name, "pEN");
  EXPECT_EQ(result->unit_price, 9);

  // An expense service typed freely takes the "expenseAc" default ledger.
  auto e = make("EXP");
  e->changeExpenseItemType(K::Service);
  e->itemNameController.set("Cleaning");
  e->commonLineItemDetail.unit_price = 5;
  e->commonLineItemDetail.tax_type = data::TaxType::withTax;
  e->commonLineItemDetail.gst_rate_uuid = "r";
  ASSERT_EQ(e->saveItem(-1), "");
  EXPECT_EQ(e->commonLineItemDetail.inventory_uuid, "");
  // Without this check the comparison below would also pass if both the default ledger and the
  // line's account were empty.
  EXPECT_FALSE(e->defaultLedgerUuid.empty());
  EXPECT_EQ(e->commonLineItemDetail.account_uuid, e->defaultLedgerUuid);
}

TEST_F(LineEditorTest, ExpenseLinesKindsAndTypes) {
  auto c = make("EXP");
  EXPECT_EQ(c->expenseItemType(), data::ProductSpendType::Expense);
  EXPECT_EQ(c->commonLineItemDetail.expense_item_type, "Expense");
  // An expense line starts with one unit, whereas a new sales line has no quantity until an item
  // is picked.
  EXPECT_EQ(c->commonLineItemDetail.qty, 1);

  // The value is the parent's uuid and the position among its children: "t1:0" is the first child
  // of Travel, which is Taxi.
  c->pickExpenseTypeValue("t1:0");
  ASSERT_TRUE(c->selectedExpenseType());
  EXPECT_EQ(c->commonLineItemDetail.item_name, "Taxi");
  EXPECT_EQ(c->commonLineItemDetail.account_uuid, "l1");
  // Any number other than 1 would do: it makes the reset visible. Going to another kind and back
  // clears the chosen type and puts the quantity back to 1.
  c->commonLineItemDetail.qty = 4;
  c->changeExpenseItemType(data::ProductSpendType::Account);
  c->changeExpenseItemType(data::ProductSpendType::Expense);
  EXPECT_FALSE(c->selectedExpenseType());
  EXPECT_FALSE(c->commonLineItemDetail.expense_type_uuid);
  EXPECT_EQ(c->commonLineItemDetail.qty, 1);

  // A search matching only a child lists its parent with all children.
  c->filterExpenseList("tax");
  ASSERT_EQ(c->filteredExpenseTypes().size(), 1u);
  EXPECT_EQ(c->filteredExpenseTypes()[0].expense, "Travel");
  EXPECT_EQ(c->filteredExpenseTypes()[0].children.size(), 1u);

  // The add dialog: a child takes its parent's ledger, which cannot be changed.
  AddExpenseTypeState add(c->expenseTypes, {{"l1", "Travel Expenses"}, {"l2", "Rent"}});
  // "Primary" stands for no parent and takes the first place, so option 1 below is
  // expenseTypes[0], Travel.
  EXPECT_EQ(add.parentOptions[0].expense, "Primary");
  add.name = "   ";
  EXPECT_FALSE(add.validate());
  EXPECT_EQ(add.errorText, "Please enter expense name");
  // A name of blanks alone is refused, but a valid name comes back from validate with its outer
  // blanks untouched.
  add.name = " Metro ";
  EXPECT_FALSE(add.validate());
  EXPECT_EQ(add.errorText, "Please link account");
  add.chooseParent(1);
  EXPECT_FALSE(add.ledgerEditable());
  // Has no effect while a parent is chosen: the ledger stays l1, the parent's, even though l2 is
  // passed.
  add.chooseLedger({"l2", "Rent"});
  ASSERT_TRUE(add.selectedLedger);
  EXPECT_EQ(add.selectedLedger->uuid, "l1");
  auto type = add.validate();
  ASSERT_TRUE(type);
  EXPECT_EQ(type->expense, " Metro ");
  EXPECT_EQ(type->parentUuid, "t1");
  type->uuid = "t9";
  // The new type goes under its parent in the tree and is chosen on the line in one step. It also
  // ends the "tax" search from above: both top-level types, Travel and Rent, are listed again.
  c->takeAddedExpenseType(*type);
  EXPECT_EQ(c->commonLineItemDetail.expense_type_uuid, "t9");
  EXPECT_EQ(c->expenseTypes[0].children.size(), 2u);
  EXPECT_EQ(c->filteredExpenseTypes().size(), 2u);
}

// A new expense line is one unit at no price yet: its pricing section says so from the start, and
// follows the price typed.
TEST_F(LineEditorTest, ANewExpenseLineShowsItsOneUnitInItsSubTotal) {
  auto c = make("EXP");
  // The screen holds a plain pointer to the controller. It is declared after it and so destroyed
  // first, which keeps the pointer valid for the screen's whole life.
  CommonAddItemScreen screen(true, c.get(), -1, "EXP");
  screen.resize(480, 900);
  screen.show();
  test::settle();
  // Searches the screen anew on each call, so the test does not depend on the same label object
  // surviving an update. No match gives an empty text, which fails the comparison.
  auto subTotalLabel = [&]() -> QString {
    for (QLabel* l : screen.findChildren<QLabel*>())
      if (l->text().startsWith(QStringLiteral("Sub Total"))) return l->text();
    return {};
  };
  EXPECT_EQ(subTotalLabel(), "Sub Total (1.0x0.0)");
  QLineEdit* price = nullptr;
  // Several widgets may carry this name, so the loop goes on until one of them contains a line
  // edit. A lookup without a result sets the pointer back to null, which the assertion below
  // catches.
  for (QWidget* w : screen.findChildren<QWidget*>(QStringLiteral("price")))
    if ((price = w->findChild<QLineEdit*>())) break;
  ASSERT_NE(price, nullptr);
  price->setFocus();
  QTest::keyClicks(price, QStringLiteral("250"));
  test::settle();
  EXPECT_EQ(subTotalLabel(), "Sub Total (1.0x250.0)");
}

TEST_F(LineEditorTest, AttachmentsAreCopiesWithTheirSizeInBytes) {
  auto folder = kv::test::makeTempFolder();
  auto write = [&](const std::string& name, size_t bytes) {
    std::filesystem::create_directories((folder / name).parent_path());
    std::FILE* f = std::fopen((folder / name).c_str(), "wb");
    std::string block(bytes, 'x');
    std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
    return (folder / name).string();
  };
  // 4089446 / (1024 x 1024) is just under 3.9, shown as "3.90 MB": a megabyte here is 1048576
  // bytes.
  const std::string big = write("report.pdf", 4089446);  // 3.9 MB
  const std::string small = write("photo.jpg", 200 * 1024);
  // Same file name as the first, but another folder and another size: a second pick is recognised
  // by its name, not by its path or content.
  const std::string again = write("other/report.pdf", 10);
  const std::string bare = write("README", 10);
  const QString copies = QString::fromStdString((folder / "data").string());
  std::vector<std::string> kept;
  {
    // The inner scope matters: the copies that no row names are removed when the controller goes,
    // and the folder is examined after that.
    CommonDocumentController c(nullptr);
    c.folder = copies;
    c.addPickedFiles({big, small, again});
    ASSERT_EQ(c.documents->size(), 2u);  // the second report.pdf is skipped
    // A reference into the list, valid only until the list changes. Its last use has to stay
    // before removeFile(0) below.
    const auto& report = (*c.documents)[0];
    EXPECT_EQ(report.name, "report.pdf");
    EXPECT_EQ(report.size, 4089446);
    EXPECT_EQ(megabytesText(*report.size), "3.90 MB");
    EXPECT_EQ(report.mime_type, ".pdf");
    // The first file of an empty list gets the flag 1; later ones get 0.
    EXPECT_EQ(report.profile_flag, 1);
    EXPECT_EQ((*c.documents)[1].size, 200 * 1024);
    EXPECT_EQ((*c.documents)[1].profile_flag, 0);
    // The rows name copies in the data folder, so the originals may go.
    for (const auto& d : *c.documents) {
      const QString path = QString::fromStdString(d.abs_path.value_or(""));
      EXPECT_TRUE(path.startsWith(copies)) << path.toStdString();
      EXPECT_TRUE(path.endsWith(QString::fromStdString(d.mime_type.value_or("")))) << path.toStdString();
    }
    std::filesystem::remove(big);
    QFile copy(QString::fromStdString(*report.abs_path));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.size(), 4089446);

    c.removeFile(0);
    c.addPickedFiles({bare});
    EXPECT_EQ(c.documents->back().profile_flag, 0);  // the list still held a file
    EXPECT_EQ(c.documents->back().mime_type, "");
    // The photo is at the front now that the report is gone. Its path has to be noted before it
    // too leaves the list, because the check of the folder needs it.
    kept.push_back(*c.documents->front().abs_path);
    // A stored row names the photo's copy: it stays even once it is off the list.
    data::executeMultipleWrites({data::getInsertQuery(
        "document_details", {{"uuid", "d1"}, {"name", "photo.jpg"}, {"abs_path", kept.front()}})});
    c.removeFile(0);
  }
  test::settle();
  // With the controller the copies no row names went (the removed report, the README never
  // saved); the stored photo stays.
  int left = 0;
  // The loop alone would pass on an empty folder and the count alone on a wrong file; together
  // they prove that exactly the stored photo is left.
  for (const auto& entry : std::filesystem::directory_iterator(folder / "data")) {
    ++left;
    EXPECT_NE(std::find(kept.begin(), kept.end(), entry.path().string()), kept.end()) << entry.path();
  }
  EXPECT_EQ(left, 1);
  std::filesystem::remove_all(folder);
}

// A picked file is read only when it is an ordinary file within the limit: a FIFO, a device, a
// folder and a link to a FIFO are refused at once (never opened for reading, which would hold the
// window), and so is a file over 50 MB; a link to an ordinary file is taken, its target copied;
// a file over 8 MB is copied off the window's thread and listed once its copy is made.
TEST_F(LineEditorTest, PickedAttachmentsAreOrdinaryFilesWithinTheLimitAndLargeOnesAreCopiedAside) {
  namespace fs = std::filesystem;
  const fs::path folder = kv::test::makeTempFolder();
  // Writes four bytes and then stretches the file to the wanted size, which avoids writing tens of
  // megabytes; the added part reads as zeros.
  const auto sized = [&](const std::string& name, std::int64_t bytes) {
    std::FILE* f = std::fopen((folder / name).c_str(), "wb");
    std::fputs("head", f);
    std::fclose(f);
    fs::resize_file(folder / name, static_cast<std::uintmax_t>(bytes));
    return (folder / name).string();
  };
  const std::string fifo = (folder / "pipe.pdf").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string real = sized("real.pdf", 1000);
  const std::string linked = (folder / "linked.pdf").string();
  fs::create_symlink(real, linked);
  const std::string linkedPipe = (folder / "linked-pipe.pdf").string();
  fs::create_symlink(fifo, linkedPipe);
  // One byte over the limit: 50 x 1048576 + 1 = 52428801.
  const std::string over = sized("scan.pdf", (std::int64_t{50} << 20) + 1);
  const std::string large = sized("large.pdf", std::int64_t{20} << 20);

  CommonDocumentController c(nullptr);
  c.folder = QString::fromStdString((folder / "data").string());
  std::vector<std::string> shown;
  QObject::connect(&c, &EditorController::messageShown, &c,
                   [&](const QString& text, SnackBarTypes) { shown.push_back(text.toStdString()); });
  // One refused file does not stop the rest: each gets its own message, in the order picked. A
  // link is reported under its own name, not its target's. /dev/zero never ends, so reading it to
  // its end would not return.
  c.addPickedFiles({fifo, linkedPipe, "/dev/zero", folder.string(), over});
  EXPECT_TRUE(c.documents->empty());
  EXPECT_EQ(shown, (std::vector<std::string>{"The file pipe.pdf cannot be used: it is not an ordinary file",
                                             "The file linked-pipe.pdf cannot be used: it is not an ordinary file",
                                             "The file zero cannot be used: it is not an ordinary file",
                                             "The file " + folder.filename().string() +
                                                 " cannot be used: it is not an ordinary file",
                                             "The file scan.pdf is larger than 50 MB and cannot be used"}));
  // Holds whether the folder was never made or is merely empty: either way nothing was copied.
  EXPECT_FALSE(fs::exists(folder / "data") && !fs::is_empty(folder / "data"));

  c.addPickedFiles({linked});
  ASSERT_EQ(c.documents->size(), 1u);
  // The name comes from the link, the size and content from the file it points to.
  EXPECT_EQ(c.documents->front().name, "linked.pdf");
  EXPECT_EQ(c.documents->front().size, 1000);
  EXPECT_FALSE(fs::is_symlink(*c.documents->front().abs_path));
  EXPECT_EQ(fs::file_size(*c.documents->front().abs_path), 1000u);
  c.documents->clear();

  // The large file is picked first yet listed last, because the list follows the completion of the
  // copies and not the order of the pick.
  c.addPickedFiles({large, real});
  ASSERT_EQ(c.documents->size(), 1u);  // the small one at once, the large one once copied
  EXPECT_EQ(c.documents->front().name, "real.pdf");
  // Runs the event loop while waiting, so the finished copy can be added to the list; it gives up
  // after 30 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return c.documents->size() == 2; }, 30000));
  const auto& copied = c.documents->back();
  EXPECT_EQ(copied.name, "large.pdf");
  EXPECT_EQ(copied.size, std::int64_t{20} << 20);
  EXPECT_EQ(fs::file_size(*copied.abs_path), std::uintmax_t{20} << 20);
  fs::remove_all(folder);
}

// With the data folder given ($KV_DATA_DIR), a picked file is copied beside the book (its folder
// made 0700), and a file
// an older version left in the per-user folder is moved there when the book is opened.
TEST_F(LineEditorTest, FilesLiveInTheDataFolderWithTheBook) {
  namespace fs = std::filesystem;
  const fs::path dataFolder = kv::test::makeTempFolder("kv-data-");
  // A setting for the whole process, which is why it is put back to empty at the end: later tests
  // would otherwise use a folder that has been removed.
  platform::setApplicationDataFolder(dataFolder);
  // Lies next to the data folder, not in it, so a path under "attachments" can only be that of a
  // copy.
  const fs::path picked = dataFolder.parent_path() / (dataFolder.filename().string() + "-picked.pdf");
  const fs::path former = formerAttachmentsFolder() / "older.png";
  for (const fs::path& file : {picked, former}) {
    fs::create_directories(file.parent_path());
    std::FILE* f = std::fopen(file.c_str(), "wb");
    std::fputs("bytes", f);
    std::fclose(f);
  }
  {
    // No folder is set on this controller, so it uses its default place, the one under test.
    CommonDocumentController c(nullptr);
    c.addPickedFiles({picked.string()});
    ASSERT_EQ(c.documents->size(), 1u);
    EXPECT_EQ(fs::path(*c.documents->front().abs_path).parent_path(), dataFolder / "attachments");
    // Made by the pick, the folder of the copies is the owner's only at once (not at the next start).
    EXPECT_EQ(fs::status(dataFolder / "attachments").permissions() & fs::perms::all, fs::perms::owner_all);
    // The row keeps the copy from being removed along with the controller at the end of this
    // scope.
    data::executeMultipleWrites({data::getInsertQuery(
        "document_details", {{"uuid", "kept"}, {"name", "picked.pdf"}, {"abs_path", *c.documents->front().abs_path}})});
  }
  data::executeMultipleWrites({data::getInsertQuery(
      "document_details", {{"uuid", "older"}, {"name", "older.png"}, {"abs_path", former.string()}})});
  metaData.add<FetchMetaData>();  // the book opened at the dashboard
  test::settle();
  // Read again from the database, because the move has to change the stored path as well as the
  // file. If the row were missing, the empty default would fail the next check.
  const auto moved = db::Document_detail().select().uuid().equals("older").toSingleOrDefault().abs_path.value_or("");
  EXPECT_EQ(fs::path(moved).parent_path(), dataFolder / "attachments");
  EXPECT_TRUE(fs::exists(moved));
  EXPECT_FALSE(fs::exists(former));
  platform::setApplicationDataFolder({});
  fs::remove(picked);
  fs::remove_all(dataFolder);
}

TEST(VendorBank, SwitchEmptiesTheFormAndChecksOnlyWhenOn) {
  data::GlobalDetails stored;
  stored.uuid = "b1";
  stored.bank_name = "HDFC";
  CommonPurchaseBankSectionController c(stored);
  // Stored details with a bank name open the section with the switch on.
  EXPECT_TRUE(c.isSwitchOn);
  c.onSwitchChanged(false);
  EXPECT_FALSE(c.bankDetails.bank_name);
  // Switching off clears what was entered but keeps the uuid, so the details still refer to the
  // same stored record. Switching on again does not bring the old values back, as the missing bank
  // name below shows.
  EXPECT_EQ(c.bankDetails.uuid, "b1");
  EXPECT_EQ(c.validate(true), "");  // switch off: no rule applies
  c.onSwitchChanged(true);
  EXPECT_EQ(c.validate(true), "Please select bank name");
  // With false passed, the same empty form is accepted even though the switch is on.
  EXPECT_EQ(c.validate(false), "");
  c.editField("bank_name", "HDFC");
  c.editField("account_holder_name", "Asha");
  c.editField("account_number", "0012");
  c.editField("ifsc_code", "abcd0123456");
  EXPECT_EQ(c.bankDetails.ifsc_code, "ABCD0123456");
  // The number is kept as text, since its leading zeros count.
  EXPECT_EQ(c.bankDetails.account_number, "0012");
  EXPECT_EQ(c.validate(true), "");
  // An IFSC has a zero as its fifth character; here it is a 1.
  c.editField("ifsc_code", "ABCD1123456");
  EXPECT_EQ(c.validate(true), "Invalid IFSC Code");
  // The wrong IFSC is still in the form, so this message also shows that the account number is
  // checked first.
  c.editField("account_number", "");
  EXPECT_EQ(c.validate(true), "Please select account number");
}

}  // namespace
}  // namespace kv::app::editor
