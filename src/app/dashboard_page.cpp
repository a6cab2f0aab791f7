/*
 * Builds the dashboard as two stacked layers, the page itself and a busy view, and lets the states
 * of the login bloc decide which one shows. A confirmed Logout goes through logout() to the bloc
 * as an event, and the answer comes back as a state: a message to wait with, a failed backup to
 * ask about, or a signed-out user who is sent to the login route. The constructor also has the
 * database worker take up the signed-in user, so the business name is filled in after the page is
 * built.
 */
#include "dashboard_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "connectivity.h"
#include "data/session.h"
#include "database_worker.h"
#include "login/login_bloc.h"
#include "login/sign_in_widgets.h"
#include "navigator.h"
#include "platform/key_value_store.h"
#include "platform/log.h"
#include "routes.h"
#include "snack_bar.h"
#include "theme.h"
#include "widgets/chrome.h"

namespace kv::app {

DashboardPage::DashboardPage(login::LoginBloc& bloc, QWidget* parent)
    : QWidget(parent), bloc_(bloc), name_(new QLabel) {
  setObjectName(QStringLiteral("dashboardPage"));
  // The content must be added first: the state listener returns to it by index 0.
  auto* stack = new QStackedLayout(this);
  auto* content = new QWidget(this);
  auto* busy = new BusyView(this);
  stack->addWidget(content);
  stack->addWidget(busy);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(32, 32, 32, 32);
  name_->setObjectName(QStringLiteral("businessName"));
  name_->setFont(appFont(28, QFont::Bold));
  name_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(AppColors::titleColor)));
  column->addWidget(name_);
  column->addStretch(1);
  auto* actions = new QHBoxLayout;
  name_->setParent(content);
  // Qt reads a single & in a button's text as a shortcut mark, so it is doubled to show one.
  auto* backup = new TextButton(QStringLiteral("Backup && Restore"), content);
  backup->setObjectName(QStringLiteral("backupRestoreButton"));
  auto* leave = new TextButton(QStringLiteral("Logout"), content);
  leave->setObjectName(QStringLiteral("logoutButton"));
  actions->addWidget(backup);
  actions->addStretch(1);
  actions->addWidget(leave);
  column->addLayout(actions);
  connect(backup, &QPushButton::clicked, this, [this] {
    if (Navigator* n = Navigator::of(this)) n->push(QString::fromLatin1(routes::backupRestore));
  });
  connect(leave, &QPushButton::clicked, this, [this] {
    showQuestion(this, QStringLiteral("Logout"), QStringLiteral("Are you sure you want to logout?"), QStringLiteral("No"),
                 QStringLiteral("Yes"), [this] { logout(); });
  });

  // Any state but loading uncovers the page first, so that a question about a failed backup is
  // asked over the content and not over the busy view.
  stateListener(bloc_, this, [this, stack, busy](const StatePtr& state) {
    if (auto* loading = dynamic_cast<const login::LoadingState*>(state.get())) {
      busy->setMessage(QString::fromStdString(loading->message));
      stack->setCurrentWidget(busy);
      return;
    }
    stack->setCurrentIndex(0);
    if (auto* failed = dynamic_cast<const login::LogoutBackupFailedState*>(state.get())) {
      showQuestion(this, QStringLiteral("Backup not uploaded"),
                   QStringLiteral("The backup could not be uploaded: ") + QString::fromStdString(failed->message) +
                       QStringLiteral("\n\nIf you log out now, the changes since the last backup stay only on this "
                                      "computer. Log out anyway?"),
                   QStringLiteral("Cancel"), QStringLiteral("Log out"),
                   [this] { bloc_.add<login::OnLogout>(false); });
    } else if (dynamic_cast<const login::UnAuthenticatedState*>(state.get())) {
      if (Navigator* n = Navigator::of(this)) n->replaceAll(QString::fromLatin1(routes::login));
    }
  });

  // Take up the signed-in user, then show the business.
  const std::string mobile =
      kv::platform::keyValueStore()->getString(login::keys::phoneNumber).value_or("");
  // The name is read in the same job, after setUserDetail(), so it belongs to the user just taken
  // up. The job holds its own copy of the number. If it fails, the label shows whatever business
  // the session holds, or stays blank.
  DatabaseWorker::instance().run<std::string>(
      this,
      [mobile] {
        kv::data::setUserDetail(mobile);
        return kv::data::selectedBusiness().business_name.value_or("");
      },
      [this](std::string name) { name_->setText(QString::fromStdString(name)); },
      [this](const std::string& why) {
        kv::platform::debugLog("The signed-in user was not taken up: " + why);
        name_->setText(QString::fromStdString(kv::data::selectedBusiness().business_name.value_or("")));
      });
  // Only a stored true starts the listener.
  if (kv::platform::keyValueStore()->getBool(login::keys::isSyncOn) == true)
    InternetConnectivityChecker::instance().initNetworkListener();
}

QString DashboardPage::businessName() const { return name_->text(); }

void DashboardPage::logout() { bloc_.add<login::OnLogout>(); }

}  // namespace kv::app
