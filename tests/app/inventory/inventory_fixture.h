#pragma once
// The inventory screens' tests: a business made by the server's builder, selected in the data
// layer, with its master data in a MetaDataBloc, and helpers that store items and categories
// the way the inventory service does.
#include <string>
#include <vector>

#include "app/editor/editor_fixture.h"
#include "data/inventory_records.h"
#include "data/inventory_service.h"
#include "data/statements.h"
#include "db/records.h"
#include "inventory/inventory_settings_map.h"
#include "platform/log.h"

namespace kv::app::inventory::test {

// Runs what was sent to the database worker, delivers the results and deletes the views that
// were replaced meanwhile.
// Until the application is quiet (app_quiet.h).
inline void settle() { editor::test::settle(); }

class InventoryFixture : public editor::test::EditorFixture {
 protected:
  platform::CapturedLog log;
  // The "INVT" current map held by the store (the object every reader sees).
  Json& invt() { return *inventorySettingsMap(metaData); }

  static data::InventoryDetail item(const std::string& name, const std::string& code, bool product = true) {
    data::InventoryDetail d;
    d.name = name;
    d.code = code;
    d.is_product = product;
    return d;
  }

  // Stores the item and returns its uuid.
  static std::string save(const data::InventoryDetail& d) {
    auto r = data::InventoryService::addInventory(d);
    EXPECT_TRUE(r.isSuccess) << r.message;
    return db::Inventory().select().code().equals(d.code.value_or("")).and_().is_deleted().equals(0).toSingleOrDefault()
        .uuid.value_or("");
  }

  static std::string category(const std::string& name, const std::optional<std::string>& parent = std::nullopt) {
    data::InventoryCategory c;
    c.name = name;
    c.parent_uuid = parent;
    auto r = data::InventoryService::addInventoryCategory(c);
    EXPECT_TRUE(r.isSuccess) << r.message;
    return r.data.value("uuid", std::string());
  }

  // A document of the business with a line of the item and its stock going out.
  void useOnDocument(const std::string& item, const std::string& txn, double outQty = 1) {
    data::executeMultipleWrites(
        {data::getInsertQuery("txn_common_journal", {{"txn_uuid", txn}, {"txn_status", "TRAP"}, {"is_deleted", 0},
                                                     {"module_type", "INV"}, {"business_uuid", db_.businessUuid}}),
         data::getInsertQuery("txn_common_line_items", {{"uuid", "line-" + txn}, {"txn_uuid", txn}, {"inventory_uuid", item}}),
         data::getInsertQuery("txn_stock_movements", {{"txn_uuid", txn}, {"inventory_uuid", item}, {"adj_type", "DECR"},
                                                      {"qty", outQty}, {"total_value", outQty * 10},
                                                      {"date", 1'712'000'000'000}, {"business_uuid", db_.businessUuid}})});
  }
};

}  // namespace kv::app::inventory::test
