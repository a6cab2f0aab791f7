#include "backup/backup_routes.h"

#include "backup/recovery_screen.h"
#include "backup/restore_backup_bloc.h"
#include "backup/restore_screen.h"
#include "shell/api_service.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"

namespace kv::app {

void registerBackupRoutes(RouteTable& table) {
  // A yes/no argument is the in-app flag; anything else means in-app.
  table.add(QString::fromLatin1(routes::backupRestore), [](const QVariant& arguments, RouteContext&) {
    const bool inApp = arguments.typeId() == QMetaType::Bool ? arguments.toBool() : true;
    return new backup::RestoreScreen(rootScope()->read<backup::RestoreBackupBloc>(), inApp);
  });
  // The argument says why (see RecoveryReason); none: the book is damaged.
  table.add(QString::fromLatin1(routes::databaseRecovery), [](const QVariant& arguments, RouteContext&) {
    return new backup::DatabaseRecoveryScreen(rootScope()->read<ApiService>(),
                                              backup::RecoveryReason::fromArgument(arguments));
  });
}

}  // namespace kv::app
