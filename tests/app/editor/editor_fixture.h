#pragma once
// A business database made by the server's builder, selected as the data layer's business,
// with its master data loaded into a MetaDataBloc through the database worker.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "data/session.h"
#include "shell/database_worker.h"
#include "db/database.h"
#include "db/records.h"
#include "shell/metadata_bloc.h"
#include "support/business_database.h"
#include "app/app_quiet.h"

namespace kv::app::editor::test {

// Runs everything sent to the database worker and delivers the results.
// Until the application is quiet (app_quiet.h).
inline void settle() { kv::test::settleQuiet(); }

class EditorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    data::resetSession();
    data::SessionValues s = data::SessionValues::initial();
    s.selectedBusiness = db::User_busines().select().business_uuid().equals(db_.businessUuid).toSingleOrDefault();
    s.financialSettings = db::Setting_financial().select().business_uuid().equals(db_.businessUuid).toSingleOrDefault();
    data::replaceSession(s);
    metaData.add<FetchMetaData>();
    settle();
    ASSERT_TRUE(metaData.is<FetchedMetaDataState>());
  }
  void TearDown() override {
    DatabaseWorker::instance().drain();
    db::DatabaseModel::closeAll();
    data::resetSession();
  }
  kv::test::BusinessDatabase db_;
  MetaDataBloc metaData;
};

}  // namespace kv::app::editor::test
