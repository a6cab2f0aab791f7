#include "settings/settings_routes.h"

#include "bank_details/add_bank_details.h"
#include "settings/party_settings.h"

namespace kv::app {

void registerSettingsRoutes(RouteTable& table) {
  registerPartySettingsRoute(table);
  registerBankDetailsRoutes(table);
}

}  // namespace kv::app
