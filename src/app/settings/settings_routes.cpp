/*
 * Gathers the settings screens behind one call: registerSettingsRoutes passes the same route table
 * to each screen's own register function in turn.
 */
#include "settings/settings_routes.h"

#include "settings/company_settings.h"
#include "settings/financial_settings.h"
#include "settings/party_settings.h"
#include "settings/series_settings.h"

namespace kv::app {

void registerSettingsRoutes(RouteTable& table) {
  registerCompanySettingsRoute(table);
  registerFinancialSettingsRoute(table);
  registerPartySettingsRoute(table);
  registerSeriesSettingsRoute(table);
}

}  // namespace kv::app
