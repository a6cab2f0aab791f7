#pragma once
// The routes of start-up, sign-in, business creation, and backup and restore.
namespace kv::app {

class RouteTable;

void registerSignInRoutes(RouteTable& table);

}  // namespace kv::app
