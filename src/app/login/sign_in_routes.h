#pragma once
// The routes of start-up, sign-in and business creation.
namespace kv::app {

class RouteTable;

void registerSignInRoutes(RouteTable& table);

}  // namespace kv::app
