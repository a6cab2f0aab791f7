#pragma once
// The routes of backup and restore: "/backup-restore" and "/database-recovery".
namespace kv::app {

class RouteTable;

void registerBackupRoutes(RouteTable& table);

}  // namespace kv::app
