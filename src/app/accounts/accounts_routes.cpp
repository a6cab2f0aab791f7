/*
 * Ties the accounts route names to the static page functions that build their screens, and hands
 * the two chart of accounts blocs to the application scope, where ChartOfAccountScreen::page looks
 * one of them up.
 */
#include "accounts/accounts_routes.h"

#include "accounts/account_editors.h"
#include "accounts/chart_of_accounts_screen.h"
#include "accounts/coa_settings.h"
#include "accounts/journal_form.h"
#include "accounts/journal_screens.h"
#include "shell/app_scope.h"
#include "shell/navigator.h"
#include "shell/routes.h"

namespace kv::app::accounts {

void registerAccountsRoutes(RouteTable& table) {
  table.add(QString::fromLatin1(routes::chartOfAccounts), &ChartOfAccountScreen::page);
  table.add(QString::fromLatin1(routes::addAccount), &AddAccount::page);
  table.add(QString::fromLatin1(routes::addGroup), &AddAccountGroup::page);
  table.add(QString::fromLatin1(routes::coaSettings), &COASettings::page);
  // This route alone passes the third argument; the other five leave add to its default.
  table.add(QString::fromLatin1(routes::journal), &Journal::page, /*slides=*/true);
  table.add(QString::fromLatin1(routes::journalForm), &JournalForm::page);
}

void provideAccountsStateHolders(AppScope& scope) {
  scope.provide<ChartOfAccountBloc>();
  scope.provide<AddAccountBloc>();
}

}  // namespace kv::app::accounts
