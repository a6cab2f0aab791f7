#pragma once
// A selected business with its master data loaded into a metadata store, as the party screens
// find them after sign-in, and the messages the controllers show.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <QCoreApplication>

#include "data/settings_services.h"
#include "data/statements.h"
#include "shell/database_worker.h"
#include "shell/metadata_bloc.h"
#include "parties/parties_support.h"
#include "shell/screen_type.h"
#include "support/business_session.h"
#include "app/app_quiet.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace kv::app {

// Runs the database worker's jobs and the deliveries they post until nothing is left.
// Until the application is quiet (app_quiet.h).
inline void settle() { kv::test::settleQuiet(); }

struct Message {
  QString text;
  SnackBarTypes type;
};

class PartiesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
    metaData.add<FetchMetaData>();
    settle();
    ASSERT_TRUE(metaData.is<FetchedMetaDataState>());
  }
  void TearDown() override {
    settle();
    AppService::instance().setDeviceScreenType(savedType_);
  }

  // Collects what the controller shows.
  void listen(PartiesController& controller) {
    QObject::connect(&controller, &PartiesController::messageShown, &controller,
                     [this](const QString& text, SnackBarTypes type) { messages.push_back({text, type}); });
  }
  QString lastMessage() const { return messages.empty() ? QString() : messages.back().text; }

  void insert(const char* table, const Json& row) { data::executeMultipleWrites({data::getInsertQuery(table, row)}); }

  test::BusinessSession db_;
  MetaDataBloc metaData;
  SettingsBloc settings{[](const Json& map) { return data::SettingsDao::saveSettings(map); }};
  std::vector<Message> messages;

 private:
  DeviceScreenType savedType_ = AppService::deviceScreenType();
};

}  // namespace kv::app
