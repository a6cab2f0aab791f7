#pragma once
// Opens the application's routes the way a signed-in user reaches them, over a small sample
// book made by the document generator: the root view at a given size, signed in through the
// start-up check, the dashboard loaded and the main menu beside the screens on desktop types.
// Used by the screenshot sweep and the layout tests.
#include <memory>
#include <string>
#include <vector>

#include <QSize>
#include <QString>
#include <QVariant>

namespace kv::app {
class ArdenoApp;
class MyApp;
}

namespace kv::test {

class BusinessSession;

// One route with the argument a user's way to it hands over.
struct RouteVisit {
  QString route;
  QVariant argument;
};

// A business with parties, items and a few dozen documents of several kinds, selected in the
// session, and a key-value store saying its user signed in. With `generated` documents the book
// is the generated book of that many documents over the last year instead: documents of every
// kind, receipts, payments, contra entries and journals, so that every listing has rows.
class SampleBook {
 public:
  explicit SampleBook(int generated = 0);
  ~SampleBook();
  std::string customerUuid, customerName, vendorUuid, productUuid;
  std::string saleUuid;  // a saved sale invoice

 private:
  void signIn();
  std::unique_ptr<BusinessSession> session_;
};

// Every registered route (the program's own routes included) with its argument; the routes
// that serve several lists (the document listings, payments and receipts, the statements)
// once per list.
std::vector<RouteVisit> everyRoute(const SampleBook& book);

// Registers the routes of the libraries above the shell, as the program does (once).
void registerProgramRoutes();

// Waits until the application is quiet (app_quiet.h): the database worker's jobs, the posted
// work, the page transitions and the short timers all done. A test fails saying what was still
// busy when that did not come within a generous deadline.
void settle();

// The root view at `size`, its screen type set from the size, shown, signed in and on the
// dashboard. Null when the dashboard did not come.
std::unique_ptr<app::ArdenoApp> signedInApp(QSize size);

// The same inside the program's main window, which asks before it closes.
std::unique_ptr<app::MyApp> signedInWindow(QSize size);

// Brings the stack back to the dashboard and opens the route above it.
void visit(app::ArdenoApp& root, const RouteVisit& visit);

}  // namespace kv::test
