// The master data read while the dashboard first loads stays loaded whatever the window does
// meanwhile. Through the real window on an X server: the window's frame is dragged across a size
// class and back while the dashboard is still loading (the book busy with other work), and the
// first screen opened afterwards that waits for the master data, the chart of accounts, shows its
// accounts. (Every layout pass made while the dashboard was loading marked the master data as not
// loaded, after it had come: the chart then stayed empty until the user went back to the
// dashboard.)
#include <gtest/gtest.h>

#include <future>
#include <typeinfo>

#include <QAbstractItemModel>
#include <QTableView>

#include "app/x_window.h"
#include "shell/ardeno_app.h"
#include "shell/database_worker.h"
#include "shell/metadata_bloc.h"
#include "shell/navigator.h"
#include "shell/screen_type.h"
#include "support/wait_until.h"

namespace kv::test {
namespace {

class FirstLoad : public XWindowTest, public ::testing::WithParamInterface<NamedSize> {
 public:
  QWidget* page() { return root().navigator().currentWidget(); }
  // The accounts the chart shows, by name.
  QStringList chartNames() {
    auto* table = qobject_cast<QTableView*>(page() ? shownChild(page(), QStringLiteral("ledgerTable")) : nullptr);
    QStringList names;
    if (!table || !table->model()) return names;
    for (int r = 0; r < table->model()->rowCount(); ++r) names << table->model()->index(r, 0).data().toString();
    return names;
  }
};

// Lets the book's other work go on when the case ends, however it ends.
struct HeldBook {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool let = false;
  void letGo() {
    if (!let) release.set_value();
    let = true;
  }
  ~HeldBook() { letGo(); }
};

TEST_P(FirstLoad, AResizeWhileTheDashboardLoadsKeepsTheMasterDataLoaded) {
  const NamedSize across = GetParam();
  registerProgramRoutes();
  app::AppService::instance().setDeviceScreenType(app::deviceScreenTypeFromSize(kLaptop.size));
  window_ = std::make_unique<app::MyApp>(nullptr);
  app::MetaDataBloc& meta = root().scope().read<app::MetaDataBloc>();
  // The moment the master data has come, the book is busy with other work sent before the
  // dashboard's figures (as a large book's or a synchronisation's): the dashboard goes on loading.
  HeldBook book;
  bool busy = false;
  QObject context;
  app::stateListener(meta, &context, [&](const app::StatePtr& state) {
    if (busy || !state || typeid(*state) != typeid(app::FetchedMetaDataState)) return;
    busy = true;
    app::DatabaseWorker::instance().run<bool>(
        &context, [released = book.released] {
          released.wait();
          return true;
        },
        [](bool) {});
  });
  window_->resize(kLaptop.size);
  window_->show();
  ASSERT_TRUE(activate(window_.get()));
  ASSERT_TRUE(waitUntil([&] { return busy && route() == QLatin1String(app::routes::dashboard); }));
  ASSERT_FALSE(root().dashboardFetched());

  // The frame dragged to another size class and back, the dashboard still loading.
  ASSERT_TRUE(input().resize(window_.get(), across.size));
  ASSERT_TRUE(input().resize(window_.get(), kLaptop.size));
  ASSERT_FALSE(root().dashboardFetched());
  book.letGo();
  ASSERT_TRUE(waitUntil([&] { return root().sidePanelShown(); })) << "no menu beside the dashboard";
  quiet();

  ASSERT_TRUE(clickMenu(QStringLiteral("Chart Of Accounts")));
  ASSERT_TRUE(waitUntil([&] { return chartNames().contains(QStringLiteral("Cash in Hand")); }))
      << "the chart shows " << chartNames().join(QStringLiteral(", ")).toStdString();
  EXPECT_TRUE(meta.is<app::FetchedMetaDataState>());
}

INSTANTIATE_TEST_SUITE_P(Sizes, FirstLoad, ::testing::Values(kFullHd, kSquare, kTall),
                         [](const ::testing::TestParamInfo<NamedSize>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == 'x') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace kv::test
