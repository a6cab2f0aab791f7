/*
 * Fills a sample book, signs its user in and opens the program's screens over it, so that checks
 * and pictures can walk through the routes. SampleBook saves its documents first and writes the
 * login values last; it has to exist before signedInApp or signedInWindow, which wait for the
 * dashboard that a signed-in user reaches. everyRoute then pairs the names in the route table with
 * arguments taken from the book, and visit opens one such pair from the dashboard. The route
 * table, the key-value store and the device screen type are shared by the whole process, so one
 * call's settings are still there for the next.
 */
#include "layout/route_sweep.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <stdexcept>

#include "shell/ardeno_app.h"
#include "shell/database_worker.h"
#include "data/session.h"
#include "db/records.h"
#include "documents/editor_screen.h"
#include "documents/listing_views.h"
#include "ledger/transaction_service.h"
#include "login/login_bloc.h"
#include "platform/clock.h"
#include "platform/key_value_store.h"
#include "shell/routes.h"
#include "shell/my_app.h"
#include "shell/screen_type.h"
#include "shell/session_key_store.h"
#include "support/business_session.h"
#include "support/book_generator.h"
#include "support/document_generator.h"
#include "support/wait_until.h"
#include "app/app_quiet.h"

namespace kv::test {

// With a positive `generated` the book comes from generateBook and its identifiers are looked up
// in the database afterwards; with zero or less, 27 documents are built here and the identifiers
// come from the generator. Both ways end in signIn, which needs the documents already saved.
SampleBook::SampleBook(int generated) : session_(std::make_unique<BusinessSession>()) {
  // The user is taken up as signing in does, so that the documents below are saved; a save that
  // fails stops the book, rather than leaving every list of the pictures and checks empty.
  data::setUserDetail(session_->mobile);
  if (generated > 0) {
    const std::int64_t now = platform::nowMillis();
    const std::int64_t day = 24LL * 3600 * 1000;
    // The dates run from 360 days ago to yesterday, counted from the present moment, so they
    // differ from run to run.
    generateBook({generated, 21, now - 360 * day, now - day});
    const auto parties = db::Party().select().is_deleted().equals(0).toList();
    // The first party of each type wins. The customer's name is taken along with its identifier,
    // since the party details route is given both and they must belong together.
    for (const auto& party : parties) {
      if (party.primary_type == "Customer" && customerUuid.empty()) {
        customerUuid = party.uuid.value_or("");
        customerName = party.name.value_or("");
      }
      if (party.primary_type == "Vendor" && vendorUuid.empty()) vendorUuid = party.uuid.value_or("");
    }
    productUuid = db::Inventory().select().is_product().equals(1).toSingleOrDefault().uuid.value_or("");
    signIn();
    return;
  }
  DocumentGenerator generator(21);
  generator.prepare(6, 8, 2);
  const ledger::TransactionService service;
  const std::int64_t now = platform::nowMillis();
  const std::int64_t day = 24LL * 3600 * 1000;
  const data::TxnType kinds[] = {data::TxnType::saleInvoice,    data::TxnType::purchaseInvoice, data::TxnType::expense,
                                 data::TxnType::saleOrder,      data::TxnType::saleQuotation,   data::TxnType::saleCreditNote,
                                 data::TxnType::purchaseOrder,  data::TxnType::saleInvoice,     data::TxnType::saleDelivery};
  for (int i = 0; i < 27; ++i) {
    // Nine entries over 27 turns give three rounds; saleInvoice stands twice in the list, so six
    // of the documents are sale invoices.
    const data::TxnType type = kinds[i % std::size(kinds)];
    // Each document is dated 11 days before the previous one: i = 0 gives 1 day ago, i = 26 gives
    // 26 * 11 + 1 = 287 days ago.
    const auto saved = service.addTransaction(*buildDocument(generator.next(type, now - (i * 11 + 1) * day)));
    if (!saved.isSuccess) throw std::runtime_error("the sample book could not save a document: " + saved.message);
  }
  customerUuid = generator.customers().front();
  vendorUuid = generator.vendors().front();
  productUuid = generator.products().front();
  customerName = db::Party().select().uuid().equals(customerUuid).toSingleOrDefault().name.value_or("");
  signIn();
}

void SampleBook::signIn() {
  // Looked up only now because the documents have to be in the journal first; it stays empty if
  // the book holds no undeleted "INV" entry.
  saleUuid = db::Txn_common_journal()
                 .select()
                 .module_type()
                 .equals("INV")
                 .and_()
                 .is_deleted()
                 .equals(0)
                 .toSingleOrDefault()
                 .txn_uuid.value_or("");
  // The start-up check finds a signed-in user with a current database.
  platform::setKeyValueStore({});
  auto store = platform::keyValueStore();
  store->setString(app::login::keys::phoneNumber, session_->mobile);
  store->setString(app::login::keys::userUUID, session_->userUuid);
  store->setString(app::login::keys::dbVersion, app::login::kCurrentDbVersion);
  store->setString(app::login::keys::setupFlag, "1");
  app::setSessionKeyStore(std::make_shared<app::SessionKeyStore>(app::SessionKeyStore::Mode::memoryOnly));
}

// The body of a destructor runs before the members are destroyed, so the worker is drained while
// session_ still exists.
SampleBook::~SampleBook() { app::DatabaseWorker::instance().drain(); }

std::vector<RouteVisit> everyRoute(const SampleBook& book) {
  namespace r = app::routes;
  // Routes whose page needs to be told what to show; a route in neither this map nor `lists` is
  // visited with a null QVariant.
  const std::map<QString, QVariant> arguments = {
      {QString::fromLatin1(r::partyDetailsScreen),
       QVariantMap{{QStringLiteral("partyName"), QString::fromStdString(book.customerName)},
                   {QStringLiteral("primaryType"), QStringLiteral("Customer")},
                   {QStringLiteral("uuid"), QString::fromStdString(book.customerUuid)},
                   {QStringLiteral("is_active"), QStringLiteral("1")}}},
      {QString::fromLatin1(r::productDetailsScreen), QString::fromStdString(book.productUuid)},
      {QString::fromLatin1(r::partyTransactionDetailScreen), QString::fromStdString(book.saleUuid)},
      {QString::fromLatin1(r::commonAddItem), QVariantMap{{QStringLiteral("moduleCode"), QStringLiteral("INV")}}},
      {QString::fromLatin1(r::addSalesCreditDebitNote), QVariantMap{{QStringLiteral("moduleCode"), QStringLiteral("SCN")}}},
      {QString::fromLatin1(r::addPurchaseCreditDebitNote),
       QVariantMap{{QStringLiteral("moduleCode"), QStringLiteral("PCN")}}},
      {QString::fromLatin1(r::backupRestore), true},
  };
  // The routes that show one of several lists, each list once.
  const std::map<QString, QStringList> lists = {
      {QString::fromLatin1(r::transactionListingScreen),
       {"INV", "SQU", "SOR", "SDC", "SCN", "SDN", "PBL", "POR", "PDN", "PCN", "EXP"}},
      {QString::fromLatin1(r::paymentAndReceipt), {"PMT", "RCP"}},
      {QString::fromLatin1(r::reports), {"balance_sheet", "profit_loss", "trail_balance"}},
  };
  std::vector<RouteVisit> visits;
  // The table holds the document and listing routes only once registerProgramRoutes has run, so
  // open the app before asking for the visits.
  for (const QString& name : app::ArdenoApp::routeTable().names()) {
    if (auto list = lists.find(name); list != lists.end()) {
      for (const QString& argument : list->second) visits.push_back({name, argument});
      continue;
    }
    auto it = arguments.find(name);
    visits.push_back({name, it == arguments.end() ? QVariant() : it->second});
  }
  return visits;
}

void registerProgramRoutes() {
  // A static local is initialised once per process, so opening several windows doesn't register
  // the same routes again.
  static const bool registered = [] {
    app::documents::registerDocumentRoutes(app::ArdenoApp::routeTable());
    app::documents::registerListingRoutes(app::ArdenoApp::routeTable());
    return true;
  }();
  (void)registered;
}

void settle() { settleQuiet(); }

// Returns null when the dashboard isn't reached, so callers must test the result before using it.
std::unique_ptr<app::ArdenoApp> signedInApp(QSize size) {
  registerProgramRoutes();
  // Set before the app is built, so that its widgets find the screen type of this size from the
  // start.
  app::AppService::instance().setDeviceScreenType(app::deviceScreenTypeFromSize(size));
  auto root = std::make_unique<app::ArdenoApp>(nullptr);
  root->resize(size);
  root->show();
  waitUntil([&] { return root->navigator().currentRoute() == QLatin1String(app::routes::dashboard); });
  // The route itself is read again after the wait, so a wait that ended without the dashboard is
  // told apart from one that reached it.
  if (root->navigator().currentRoute() != QLatin1String(app::routes::dashboard)) return nullptr;
  settle();
  return root;
}

std::unique_ptr<app::MyApp> signedInWindow(QSize size) {
  registerProgramRoutes();
  app::AppService::instance().setDeviceScreenType(app::deviceScreenTypeFromSize(size));
  auto window = std::make_unique<app::MyApp>(nullptr);
  window->resize(size);
  window->show();
  // The reference belongs to the window's root and is valid only as long as `window` lives.
  app::Navigator& navigator = window->root().navigator();
  waitUntil([&] { return navigator.currentRoute() == QLatin1String(app::routes::dashboard); });
  if (navigator.currentRoute() != QLatin1String(app::routes::dashboard)) return nullptr;
  settle();
  return window;
}

// Going back to the dashboard first keeps the pages of earlier visits from piling up, and a single
// pop from the new page leads to the dashboard.
void visit(app::ArdenoApp& root, const RouteVisit& v) {
  app::Navigator& navigator = root.navigator();
  const QString dashboard = QString::fromLatin1(app::routes::dashboard);
  while (navigator.currentRoute() != dashboard && navigator.canPop()) navigator.pop();
  // Reached when nothing is left to pop and the bottom page is another route.
  if (navigator.currentRoute() != dashboard) navigator.replaceAll(dashboard);
  settle();
  // The dashboard is already on show here; pushing it would stack a second one.
  if (v.route != dashboard) navigator.push(v.route, v.argument);
  settle();  // the page's slide included
}

}  // namespace kv::test
