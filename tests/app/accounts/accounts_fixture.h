#pragma once
// A business database selected in the session with its master data loaded (the editor tests'
// fixture), the messages shown meanwhile, and a running root view for screens that navigate.
#include <memory>
#include <string>
#include <vector>

#include "app/editor/editor_fixture.h"
#include "shell/ardeno_app.h"
#include "shell/routes.h"
#include "support/wait_until.h"
#include "data/statements.h"
#include "shell/screen_type.h"
#include "shell/snack_bar.h"

namespace kv::app::accounts::test {

using editor::test::settle;

// Saves a picture of the widget as NAME.png into the folder KV_SCREENSHOT_DIR names, when set.
inline void shoot(QWidget* w, const char* name) {
  const QByteArray dir = qgetenv("KV_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  w->grab().save(QString::fromUtf8(dir) + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png"));
}

// The fixed uuids of the builder's account types.
inline constexpr const char* kAssetType = "d95f20c6-29c2-11ed-9022-dea49a159dd4";
inline constexpr const char* kLiabilityType = "06506266-29c3-11ed-9022-dea49a159dd4";
inline constexpr const char* kExpenseType = "402882ca-29c3-11ed-9022-dea49a159dd4";
// Groups of the builder: "Current Assets" (top level) and its sub-group "Cash and Bank".
inline constexpr const char* kCurrentAssets = "c8fc5680-efba-11ee-9a11-4b564c554d4f";
inline constexpr const char* kCashAndBank = "55337ee2-29df-11ed-9022-dea49a159dd4";

class AccountsFixture : public editor::test::EditorFixture {
 protected:
  void SetUp() override {
    editor::test::EditorFixture::SetUp();
    previous_ = setSnackBarObserver([this](const QString& text, SnackBarTypes type, int) {
      messages.push_back({text.toStdString(), type});
    });
    AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
    app = std::make_unique<ArdenoApp>(nullptr);
    app->resize(1280, 800);
    app->scope().read<MetaDataBloc>().add<FetchMetaData>();
    settle();
  }
  void TearDown() override {
    app.reset();
    setSnackBarObserver(previous_);
    AppService::instance().setDeviceScreenType(DeviceScreenType::unidentified);
    editor::test::EditorFixture::TearDown();
  }

  // Shows the window as a user meets it: the start-up check runs as soon as it is shown, and a
  // screen is opened only once that check has led away from the splash screen (its own screen
  // would otherwise be replaced by where the check leads).
  void showApp() {
    app->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.get()));
    ASSERT_TRUE(kv::test::waitUntil(
        [this] { return app->navigator().currentRoute() != QLatin1String(routes::homeScreen); }));
    settle();
  }

  // Stores a ledger of the selected business; returns its uuid ("acc-" and the code).
  std::string addLedger(const std::string& name, const std::string& code, const char* type, double opening = 0,
                        std::optional<std::string> group = std::nullopt, int isParty = 0, int isSystem = 0) {
    const std::string uuid = "acc-" + code;
    data::executeMultipleWrites({data::getInsertQuery(
        "chart_of_accounts",
        {{"uuid", uuid}, {"name", name}, {"code", code}, {"account_type_uuid", type},
         {"account_group_uuid", group ? Json(*group) : Json()}, {"opening_balance", opening}, {"active", 1},
         {"is_deleted", 0}, {"is_party", isParty}, {"is_system", isSystem}, {"is_bank", 0},
         {"business_uuid", db_.businessUuid}})});
    return uuid;
  }

  std::vector<std::string> texts(SnackBarTypes type) const {
    std::vector<std::string> out;
    for (const auto& [t, k] : messages)
      if (k == type) out.push_back(t);
    return out;
  }

  std::vector<std::pair<std::string, SnackBarTypes>> messages;
  std::unique_ptr<ArdenoApp> app;

 private:
  SnackBarObserver previous_;
};

}  // namespace kv::app::accounts::test
