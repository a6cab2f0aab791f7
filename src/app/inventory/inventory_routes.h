#pragma once
// The routes of the inventory screens.
namespace kv::app {
class RouteTable;
}

namespace kv::app::inventory {

// "/inventory-screen", "/add-inventory-screen-new", "/product-details-screen", "/items-screen"
// and "/inventory-settings".
void registerInventoryRoutes(RouteTable& table);

}  // namespace kv::app::inventory
