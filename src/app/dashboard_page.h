#pragma once
// "/dashboard" until the home screen exists: the signed-in user is taken up (the data layer's
// session values) and the selected business's name is shown, with the way to backup and restore
// and to log out.
#include <QWidget>

class QLabel;

namespace kv::app {

namespace login {
class LoginBloc;
}

class DashboardPage : public QWidget {
  Q_OBJECT
 public:
  explicit DashboardPage(login::LoginBloc& bloc, QWidget* parent = nullptr);

  QString businessName() const;
  void logout();

 private:
  login::LoginBloc& bloc_;
  QLabel* name_;
};

}  // namespace kv::app
