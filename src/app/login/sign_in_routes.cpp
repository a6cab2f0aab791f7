/*
 * Fills the route table with one factory per page of start-up, sign-in and business creation; a
 * factory looks up the LoginBloc only when it runs, so registering the routes needs no bloc yet.
 */
#include "login/sign_in_routes.h"

#include "shell/ardeno_app.h"
#include "login/create_business_screen.h"
#include "login/login_bloc.h"
#include "login/login_screens.h"
#include "shell/navigator.h"
#include "shell/routes.h"

namespace kv::app {

namespace {
// The root scope is dereferenced unchecked, so it must exist before one of these factories runs.
login::LoginBloc& loginBloc() { return rootScope()->read<login::LoginBloc>(); }
}  // namespace

void registerSignInRoutes(RouteTable& table) {
  table.add(QString::fromLatin1(routes::homeScreen),
            [](const QVariant&, RouteContext&) { return new login::SplashScreen(loginBloc()); });
  table.add(QString::fromLatin1(routes::login),
            [](const QVariant&, RouteContext&) { return new login::LoginScreen(loginBloc()); });
  table.add(QString::fromLatin1(routes::otpScreen),
            [](const QVariant&, RouteContext&) { return new login::OTPScreen(loginBloc()); });
  table.add(QString::fromLatin1(routes::createBusinessScreen),
            [](const QVariant&, RouteContext&) { return new login::CreateBusinessScreen(loginBloc()); });
}

}  // namespace kv::app
