// Pictures of the party screens as the application shows them, at a desktop and a phone size:
// kv_parties_shots OUTPUT_FOLDER. The screens run on a business made by the builder, with a few
// parties and documents.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include "parties/party_details_screen.h"
#include "parties/party_screen.h"
#include "parties/import_party.h"
#include "parties/party_views.h"
#include "parties/workbook.h"

#include "shell/ardeno_app.h"
#include "data/party_services.h"
#include "data/statements.h"
#include "shell/database_worker.h"
#include "shell/metadata_bloc.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "support/business_session.h"
#include "shell/theme.h"
#include "app/app_quiet.h"

using namespace kv;

namespace {
// Until the application is quiet (app_quiet.h), the page's sliding transition ended too.
void settle() { kv::test::settleQuiet(); }

// Settling first keeps a half-finished page transition or pending load out of the picture. The
// image format follows the suffix of the path, here PNG.
void shot(QWidget& window, const QString& path) {
  settle();
  window.grab().save(path);
}

// Stores one party through the same service the application uses and returns its uuid, or an empty
// string when the reply carries none. A null gstin leaves that key out of the map altogether.
std::string addParty(const char* name, const char* role, const char* code, const char* mobile, double opening,
                     const char* gstin = nullptr) {
  Json map = {{"name", name}, {"party_code", code}, {"primary_type", role}, {"mobile", mobile},
              {"opening_balance", opening}, {"address_detail", data::AddressDetail().toMap()}};
  // The role also sets a flag of its own: "Customer" sets customer, "Vendor" sets vendor, and
  // whatever else is passed counts as agent. The conversion to std::string makes == compare the
  // text and not the pointers.
  map[std::string(role) == "Customer" ? "customer" : std::string(role) == "Vendor" ? "vendor" : "agent"] = 1;
  if (gstin) map["gstin"] = gstin;
  return data::PartyServices::addParty(map).data.value("uuid", "");
}
}  // namespace

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  app::initResources();
  app::applyTheme(qt);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("party-shots");
  // Saving a picture does not create folders, so the whole path is made first; one that already
  // exists is fine.
  QDir().mkpath(out);

  // Declared before the root widget, so it is destroyed after it and the screens never outlive
  // their business.
  test::BusinessSession db;
  // This uuid is kept because the documents, the edit page and the details pages below all refer
  // to this party.
  const std::string meera = addParty("Meera Stores", "Customer", "C00001", "9820012345", 1234.5);
  addParty("Kiran Steel Traders", "Vendor", "V00001", "", 2500, "27AAAPL1234C1ZE");
  addParty("Ravi Agencies", "Agent", "A00001", "9000000001", 0);
  const std::string asha = addParty("Asha Enterprises", "Customer", "C00002", "9811111111", -250.5);
  data::PartyServices::activeInactiveParty(true, "", "Asha Enterprises", asha);
  // Each document's balance due is half its amount, so INV/2024/012 of 11800 has 5900 due. All
  // three belong to Meera Stores.
  for (const auto& [uuid, number, module, amount] : std::vector<std::tuple<const char*, const char*, const char*, double>>{
           {"d1", "INV/2024/012", "INV", 11800}, {"d2", "RCP-0004", "RCP", 5000}, {"d3", "INV/2024/015", "INV", 2360}})
    data::executeMultipleWrites({data::getInsertQuery(
        "txn_common_journal", {{"txn_uuid", uuid}, {"txn_number", number}, {"module_type", module},
                               {"txn_status", "TRAP"}, {"party_uuid", meera}, {"txn_amount", amount},
                               {"balance_due", amount / 2}, {"txn_date", 1718000000000LL},
                               {"business_uuid", db.businessUuid}})});

  app::ArdenoApp root{nullptr};
  root.scope().read<app::MetaDataBloc>().add<app::FetchMetaData>();
  root.resize(1280, 800);
  root.show();
  settle();
  // This setting is shared by the whole application and holds until the phone part changes it, so
  // it must be set before the first page is pushed.
  app::AppService::instance().setDeviceScreenType(app::DeviceScreenType::desktop);
  app::Navigator& nav = root.navigator();

  // The list stays at the bottom of the stack while the add, edit, import and details pages come
  // and go above it; each push below needs its pop.
  nav.push(QString::fromLatin1(app::routes::partyScreen));
  shot(root, out + "/party-list-desktop.png");
  if (auto* list = root.findChild<app::PartyScreen*>()) {
    app::EdgeSheet* drawer = list->openSettingsDrawer();
    shot(root, out + "/party-settings-drawer-desktop.png");
    drawer->dismiss();
  }
  nav.push(QString::fromLatin1(app::routes::addPartyScreen));
  shot(root, out + "/add-party-desktop.png");
  nav.pop();
  // With a uuid the same route opens the stored party for updating; without one, as above, it is a
  // blank form.
  nav.push(QString::fromLatin1(app::routes::addPartyScreen), QVariantMap{{"uuid", QString::fromStdString(meera)}});
  shot(root, out + "/edit-party-desktop.png");
  nav.pop();
  nav.push(QString::fromLatin1(app::routes::importPartyScreen));
  shot(root, out + "/import-party-desktop.png");
  {
    // A long list under way: the bar and the counts of rows read and parties saved, taken while
    // the store runs (the database worker is never waited for here: the import keeps it busy).
    const QString list = out + "/import-under-way.xlsx";
    {
      // The inner scope ends the writer's life before the import opens the same file.
      app::WorkbookWriter writer(list);
      writer.addRow({{"Party Name*"}, {"Mobile No"}, {"Party Type*"}, {"Address"}, {"Pin Code"}, {"Balance"}, {"GSTIN"}});
      // 20000 rows leave the import well short of its end when the picture is taken at 5000
      // stored. Each row has six cells for seven headings, so GSTIN is left out.
      for (int i = 1; i <= 20000; ++i)
        writer.addRow({{QStringLiteral("Imported Party %1").arg(i)}, {}, {"Customer"}, {}, {"382330"}, {"100"}});
      writer.finish();
    }
    auto* importing = nav.registry().find<app::ImportPartyController>();
    if (importing) {
      importing->importFile(list);
      QElapsedTimer waited;
      // Both waits count from here: the picture is taken after 60 seconds at the latest, and the
      // second loop gives up at 120 seconds in total, not 120 more.
      waited.start();
      // Handling events in slices of up to 20 ms lets the progress reach the screen while the loop
      // waits.
      while (importing->isBusy() && importing->progress().stored < 5000 && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      // Grabbed directly, since shot() would settle first and miss the import in progress.
      root.grab().save(out + "/import-progress-desktop.png");
      while (importing->isBusy() && waited.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      settle();
      nav.pop();  // the list's own result screen
    }
    QFile::remove(list);
    settle();
  }
  // These counts are sample figures (9 saved and 3 in error make 12), not the outcome of the
  // import above.
  nav.push(QString::fromLatin1(app::routes::importPartyResultScreen),
           QVariantMap{{"uploadedFileEntryCount", 12}, {"errorFileEntryCount", 3}, {"successFileEntryCount", 9}});
  shot(root, out + "/import-result-desktop.png");
  nav.pop();
  // The first pop leaves the result page, this one the import page, which brings the list back on
  // top.
  nav.pop();
  nav.push(QString::fromLatin1(app::routes::partyDetailsScreen),
           QVariantMap{{"partyName", "Meera Stores"}, {"primaryType", "Customer"}, {"phoneNumber", "9820012345"},
                       {"imageUrl", ""}, {"uuid", QString::fromStdString(meera)}, {"is_active", "1"}});
  shot(root, out + "/party-details-desktop.png");
  nav.pop();
  // Takes the desktop list off too, so the phone pictures start from a newly pushed one.
  nav.pop();

  root.resize(400, 800);
  settle();
  app::AppService::instance().setDeviceScreenType(app::DeviceScreenType::mobile);
  // The size given here must match the window's size set above.
  app::SizeConfig::init(400, 800);
  nav.push(QString::fromLatin1(app::routes::partyScreen));
  shot(root, out + "/party-list-phone.png");
  nav.push(QString::fromLatin1(app::routes::addPartyScreen));
  shot(root, out + "/add-party-phone.png");
  nav.pop();
  nav.push(QString::fromLatin1(app::routes::partyDetailsScreen),
           QVariantMap{{"partyName", "Meera Stores"}, {"primaryType", "Customer"}, {"phoneNumber", "9820012345"},
                       {"imageUrl", ""}, {"uuid", QString::fromStdString(meera)}, {"is_active", "1"}});
  shot(root, out + "/party-details-phone.png");
  if (auto* details = root.findChild<app::PartyDetails*>()) {
    app::EdgeSheet* sheet = details->bottomSheet2();
    shot(root, out + "/new-transaction-sheet-phone.png");
    // Each sheet is dismissed before the next opens, so that no picture shows two.
    sheet->dismiss();
    sheet = details->filterBottomSheet();
    shot(root, out + "/filter-sheet-phone.png");
    sheet->dismiss();
  }
  nav.pop();
  nav.push(QString::fromLatin1(app::routes::partyTransactionDetailScreen));
  shot(root, out + "/party-transaction-detail-phone.png");
  settle();
  return 0;
}
