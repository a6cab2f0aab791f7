// Writes screenshots of the inventory screens over a small book, at desktop and phone sizes, to
// look at them as a user would:   xvfb-run build/tests/kv_inventory_shots /tmp/inventory-shots
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QThread>
#include <QTimer>

#include <iostream>

#include "shell/ardeno_app.h"
#include "data/inventory_service.h"
#include "data/session.h"
#include "data/statements.h"
#include "shell/database_worker.h"
#include "db/database.h"
#include "db/records.h"
#include "shell/metadata_bloc.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "support/business_database.h"
#include "shell/theme.h"
#include "app/app_quiet.h"

using namespace kv;

namespace {

// Until the application is quiet (app_quiet.h), the pages' sliding transitions ended too.
void settle() { kv::test::settleQuiet(); }

// Makes a stand-alone picture for an item's documents: a diagonal blend of two colours with the
// name across it. The name is also the file name, so a second call with the same name and folder
// replaces the first picture.
QString picture(const QString& folder, const QString& name, QColor a, QColor b) {
  QImage image(800, 500, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient g(0, 0, 800, 500);
  g.setColorAt(0, a);
  g.setColorAt(1, b);
  p.fillRect(image.rect(), g);
  p.setPen(Qt::white);
  p.setFont(QFont(QStringLiteral("DejaVu Sans"), 48, QFont::Bold));
  p.drawText(image.rect(), Qt::AlignCenter, name);
  const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
  image.save(path);
  return path;
}

// Adds the item and looks its uuid up again by code. The code therefore has to be set, as it is
// dereferenced without a check, and no other item may share it. An item that cannot be found gives
// an empty string.
std::string stock(data::InventoryDetail d) {
  data::InventoryService::addInventory(d);
  return db::Inventory().select().code().equals(*d.code).toSingleOrDefault().uuid.value_or("");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  app::initResources();
  app::applyTheme(application);
  // The folder is the first argument, or inventory-shots under the working directory. mkpath()
  // also makes missing parents and accepts a folder that is already there.
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("inventory-shots");
  QDir().mkpath(folder);

  // The order matters from here on: the book makes the business, the session is filled from that
  // business's rows, and the inventory is added after both.
  test::BusinessDatabase book;
  data::SessionValues s = data::SessionValues::initial();
  s.selectedBusiness = db::User_busines().select().business_uuid().equals(book.businessUuid).toSingleOrDefault();
  s.financialSettings = db::Setting_financial().select().business_uuid().equals(book.businessUuid).toSingleOrDefault();
  data::replaceSession(s);

  // A small book: categories, products with stock, services, one inactive item.
  auto addCategory = [](const std::string& name, std::optional<std::string> parent = std::nullopt) {
    // Gives back the uuid of the new category, so that it can serve as the parent of the next one.
    // Without a parent the category is a top-level one.
    data::InventoryCategory c;
    c.name = name;
    c.parent_uuid = parent;
    return data::InventoryService::addInventoryCategory(c).data.value("uuid", std::string());
  };
  const std::string grocery = addCategory("Grocery");
  const std::string rice = addCategory("Rice", grocery);
  addCategory("Pulses", grocery);
  const std::string hardware = addCategory("Hardware");
  addCategory("Fasteners", hardware);
  addCategory("Services");
  // Nothing here adds units, so the book has to bring at least one: at(0) throws on an empty
  // result. The items below all use this first unit.
  const auto units = db::RE_ZARIRAROdb().queryRows("SELECT uuid FROM inventory_units LIMIT 3", {});
  const std::string unit = kv::asText(units.at(0)["uuid"]).value_or("");
  // An empty barcode or category, and a purchase price or quantity of 0, mean "not set": the loop
  // then leaves the field of the item alone instead of storing a blank or a zero.
  struct Spec {
    const char* name;
    const char* code;
    const char* barcode;
    bool product;
    double sale, purchase, qty, gst;
    std::string category;
  };
  const std::vector<Spec> specs = {
      {"Basmati Rice 5 kg", "P00001", "8901234500011", true, 640, 560, 40, 5, rice},
      {"Sona Masoori Rice 10 kg", "P00002", "8901234500028", true, 780, 700, 25, 5, rice},
      {"Toor Dal 1 kg", "P00003", "", true, 165, 140, 60, 5, grocery},
      {"Hex Bolt M8", "P00004", "HB-M8", true, 12, 8.5, 500, 18, hardware},
      {"Wall Paint 4 L", "P00005", "", true, 1450, 1210, 0, 18, hardware},
      {"Delivery", "S00001", "", false, 150, 0, 0, 18, ""},
      {"Installation", "S00002", "", false, 900, 0, 0, 18, ""},
  };
  // Kept for the editor and details pictures and for the two movements below, which take 5 and 10
  // out of the opening 40 and so leave 25.
  std::string basmati;
  for (const auto& spec : specs) {
    data::InventoryDetail d;
    d.name = spec.name;
    d.code = spec.code;
    // Looks at the first character, so an empty text leaves the barcode unset.
    if (*spec.barcode) d.barcode = spec.barcode;
    d.is_product = spec.product;
    d.primary_unit_uuid = unit;
    d.sales_details.unit_price = spec.sale;
    d.sales_details.tax_type = data::TaxType::withOutTax;
    if (spec.purchase > 0) d.purchase_details.unit_price = spec.purchase;
    d.gst_details.rate = spec.gst;
    if (!spec.category.empty()) d.category_uuid = spec.category;
    // Quantity, price and date of the opening stock are set together or not at all. Wall Paint,
    // with quantity 0, gets none and shows how an item without stock looks.
    if (spec.qty > 0) {
      d.stock_details.opening_balance = spec.qty;
      d.stock_details.unit_price = spec.purchase;
      d.stock_details.opening_date = 1'735'689'600'000;
    }
    // Building this list also writes the two pictures to the folder, as picture() returns the path
    // that the document entry carries.
    if (std::string(spec.code) == "P00001") {
      d.documents = {{"front.png", 1, ".png", picture(folder, "Basmati", QColor(0xC0, 0x8A, 0x3E), QColor(0x7A, 0x4E, 0x1E)).toStdString(), 1},
                     {"back.png", 1, ".png", picture(folder, "Back", QColor(0x3E, 0x8A, 0xC0), QColor(0x1E, 0x4E, 0x7A)).toStdString(), 0}};
    }
    const std::string uuid = stock(d);
    if (std::string(spec.code) == "P00001") basmati = uuid;
    // Despite the order of the words in the method's name, true makes the item inactive.
    if (std::string(spec.code) == "P00005") data::InventoryService::activeInactiveInventory(true, uuid);
  }
  // Some basmati went out on two invoices.
  for (int i = 1; i <= 2; ++i)
    data::executeMultipleWrites({data::getInsertQuery(
        "txn_stock_movements", {{"txn_uuid", "inv-" + std::to_string(i)}, {"inventory_uuid", basmati},
                                {"adj_type", "DECR"}, {"qty", 5.0 * i}, {"total_value", 640.0 * 5 * i},
                                {"date", 1'738'368'000'000 + i * 86'400'000LL}, {"business_uuid", book.businessUuid},
                                {"module_type", "INV"}})});

  // The application is made once the rows are written, so that what it reads holds the whole book.
  app::ArdenoApp root{nullptr};
  auto& metaData = root.scope().read<app::MetaDataBloc>();
  // The metadata arrives through the bloc later, so settle() has to follow before the first screen
  // is opened.
  metaData.add<app::FetchMetaData>();
  settle();
  app::Navigator& nav = root.navigator();

  // Saves the whole application window, not the single page, and prints the path of the picture.
  auto shot = [&](const QString& name) {
    settle();  // page transitions slide on phone sizes
    root.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    std::cout << (folder + QLatin1Char('/') + name + QStringLiteral(".png")).toStdString() << '\n';
  };
  // The window is already shown when the second size comes, so then the resize alone does the
  // work. settle() lets the layout adapt before a page is opened in it.
  auto sized = [&](int w, int h) {
    root.resize(w, h);
    root.show();
    settle();
  };
  auto tab = [&](int i) {
    // Without the tab bar nothing happens, and the picture that follows shows whatever is open.
    if (auto* bar = root.findChild<QTabBar*>(QStringLiteral("inventoryTabs"))) bar->setCurrentIndex(i);
  };

  // Eight pictures per size, sixteen in all; the label in front of the file name keeps the two
  // sets apart.
  for (const auto& [label, w, h] : std::vector<std::tuple<QString, int, int>>{{"desktop", 1280, 800}, {"phone", 390, 800}}) {
    sized(w, h);
    nav.replaceAll(QString::fromLatin1(app::routes::inventoryScreen));
    shot(label + QStringLiteral("-inventory-products"));
    tab(1);
    shot(label + QStringLiteral("-inventory-services"));
    tab(2);
    shot(label + QStringLiteral("-inventory-categories"));
    tab(3);
    shot(label + QStringLiteral("-inventory-units"));
    // Each page pushed from here on is popped after its picture, so the next one opens over the
    // inventory screen again. An empty map asks the editor for a new item.
    nav.push(QString::fromLatin1(app::routes::addInventoryScreenNew), QVariantMap{});
    shot(label + QStringLiteral("-item-editor-new"));
    nav.pop();
    // The same route with a uuid in its map opens the stored item for editing.
    nav.push(QString::fromLatin1(app::routes::addInventoryScreenNew),
             QVariantMap{{QStringLiteral("uuid"), QString::fromStdString(basmati)}});
    shot(label + QStringLiteral("-item-editor-edit"));
    nav.pop();
    // This route takes the bare uuid as its argument, not a map as the editor does.
    nav.push(QString::fromLatin1(app::routes::productDetailsScreen), QString::fromStdString(basmati));
    shot(label + QStringLiteral("-item-details"));
    nav.pop();
    nav.push(QString::fromLatin1(app::routes::inventorySettings));
    // The page has to be built before its headers can be found by name.
    settle();
    for (auto* header : root.findChildren<QPushButton*>(QStringLiteral("sectionHeader"))) header->click();
    shot(label + QStringLiteral("-inventory-settings"));
    nav.pop();
    // Off the inventory route before it is opened again, so the next screen makes its own controller.
    nav.replaceAll(QString::fromLatin1(app::routes::itemsScreen));
    settle();
  }
  root.hide();
  // The worker's queued work has to end before the databases it uses are closed, so drain() stays
  // ahead of closeAll().
  app::DatabaseWorker::instance().drain();
  db::DatabaseModel::closeAll();
  return 0;
}
