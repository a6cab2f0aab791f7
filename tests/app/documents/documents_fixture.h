#pragma once
// A signed-in user with a complete business selected (local cloud store in a temporary folder,
// a fixed device), its master data in a MetaDataBloc, and the helpers the document tests share:
// opening an editor, a priced line, the messages an editor shows, a stored document.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDateTime>

#include "data/session.h"
#include "data/statements.h"
#include "shell/database_worker.h"
#include "db/database.h"
#include "documents/document_editor.h"
#include "editor/line_items_controller.h"
#include "editor/settings_tiles.h"
#include "shell/screen_type.h"
#include "shell/metadata_bloc.h"
#include "platform/cloud_store.h"
#include "platform/device.h"
#include "support/business_database.h"
#include "support/temp_database.h"
#include "app/app_quiet.h"

namespace kv::app::documents::test {

// Runs everything sent to the database worker and delivers the results.
// Until the application is quiet (app_quiet.h).
inline void settle() { kv::test::settleQuiet(); }

class DocumentsTest : public ::testing::Test {
 public:
  // A line of `qty` × `price` at the GST rate, priced.
  static data::CommonLineItems line(const std::string& name, double qty, double price, double gstRate = 0) {
    data::CommonLineItems l = editor::emptyLine();
    l.item_name = name;
    l.qty = qty;
    l.unit_price = price;
    l.tax_type = data::TaxType::withOutTax;
    l.gst_rate = gstRate;
    l.calculatePrice();
    return l;
  }

  // The module's default ledger of free-text lines, as the line editor takes it.
  static std::string defaultLedger(const MetaDataBloc& meta, const std::string& moduleCode) {
    const auto tiles = editor::readModuleTiles(meta, moduleCode);
    const auto* accounts = editor::firstHeader(tiles, editor::headers::accountSetting);
    const std::string key = StringFunc::isSalesType(moduleCode) ? "salesAc" : moduleCode == "EXP" ? "expenseAc" : "purchaseAc";
    return accounts && accounts->has(key) ? accounts->dropDown(key) : std::string();
  }

  // Makes one priced line the editor's only line (in place of the desktop's empty line); a line
  // without an account takes the module's default ledger.
  static void setLine(DocumentEditorController& e, data::CommonLineItems l) {
    if (!l.account_uuid && e.metaDataBloc) l.account_uuid = defaultLedger(*e.metaDataBloc, e.kind.moduleCode);
    auto& list = *e.lines->lineItems;
    if (list.size() > 1) list.erase(list.begin() + 1, list.end());
    e.lines->addItem(l, list.empty() ? -1 : 0);
  }

 protected:
  void SetUp() override {
    data::resetSession();
    previousDevice_ = platform::setDeviceIdentifierSource([] { return std::optional<std::string>("device-1"); });
    cloudFolder_ = kv::test::makeTempFolder("kv-cloud-");
    previousFactory_ = data::setCloudStoreFactory([this](const data::CloudOptions&) {
      return std::make_shared<platform::LocalCloudDocumentStore>(cloudFolder_);
    });
    data::setUserDetail(db_.mobile);
    metaData.add<FetchMetaData>();
    settle();
    ASSERT_TRUE(metaData.is<FetchedMetaDataState>());
  }
  void TearDown() override {
    DatabaseWorker::instance().drain();
    data::setCloudStoreFactory(previousFactory_);
    platform::setDeviceIdentifierSource(previousDevice_);
    db::DatabaseModel::closeAll();
    data::resetSession();
    std::filesystem::remove_all(cloudFolder_);
  }

  // A loaded editor of the module (a stored document with a uuid); its messages are kept.
  std::unique_ptr<DocumentEditorController> open(const std::string& moduleCode,
                                                 std::optional<std::string> uuid = std::nullopt) {
    auto editor = makeDocumentEditor(moduleCode, std::move(uuid));
    editor->metaDataBloc = &metaData;
    QObject::connect(editor.get(), &editor::EditorController::messageShown, editor.get(),
                     [this](const QString& text, SnackBarTypes) { messages.push_back(text.toStdString()); });
    // A save that takes stock below zero asks first (its window test answers it both ways); the
    // editors' other checks are tested here with the answer "Save Anyway".
    auto* raw = editor.get();
    QObject::connect(raw, &DocumentEditorController::stockGoesBelowZero, raw, [this, raw](const QString& text) {
      stockQuestions.push_back(text.toStdString());
      raw->saveAnyway();
    });
    editor->onInit();
    settle();
    return editor;
  }

  // Saves and waits for the engine; the last message shown.
  std::string saveAndSettle(DocumentEditorController& e) {
    messages.clear();
    e.save();
    settle();
    return messages.empty() ? std::string() : messages.back();
  }

  // The stored header of the only document of the module.
  db::Txn_common_journal storedHeader(const std::string& moduleCode) const {
    auto rows = db::Txn_common_journal().select().module_type().equals(moduleCode).toList();
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? db::Txn_common_journal() : rows.front();
  }

  kv::test::BusinessDatabase db_;
  MetaDataBloc metaData;
  std::vector<std::string> messages;
  std::vector<std::string> stockQuestions;  // the questions editors asked before a save

 private:
  platform::DeviceIdentifierSource previousDevice_;
  data::CloudStoreFactory previousFactory_;
  std::filesystem::path cloudFolder_;
};

}  // namespace kv::app::documents::test
