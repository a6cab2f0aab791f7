/*
 * Gathers the routes of the inventory pages behind one call, which hands the same table to four
 * registering functions in turn.
 */
#include "inventory/inventory_routes.h"

#include "inventory/inventory_screen.h"
#include "inventory/inventory_settings.h"
#include "inventory/item_details.h"
#include "inventory/item_editor.h"

namespace kv::app::inventory {

void registerInventoryRoutes(RouteTable& table) {
  registerInventoryScreenRoute(table);
  registerItemEditorRoute(table);
  registerItemDetailsRoutes(table);
  registerInventorySettingsRoute(table);
}

}  // namespace kv::app::inventory
