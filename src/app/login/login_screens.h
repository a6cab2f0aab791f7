#pragma once
// The three screens from start-up to a verified sign-in: the splash screen ("/home-screen"),
// which starts the start-up check a second after it is first shown; the login screen ("/login"),
// which asks for the mobile number; and the one-time-password screen ("/otp-screen") with its
// six code boxes and the 35-second resend countdown.
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace kv::app {

class BusyView;
class RouteTable;

namespace login {

class LoginBloc;

class SplashScreen : public QWidget {
  Q_OBJECT
 public:
  explicit SplashScreen(LoginBloc& bloc, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  LoginBloc& bloc_;
  bool started_ = false;
};

class LoginScreen : public QWidget {
  Q_OBJECT
 public:
  explicit LoginScreen(LoginBloc& bloc, QWidget* parent = nullptr);

  QLineEdit* mobileField() const { return mobile_; }
  // "Continue": checks the number and sends the code request.
  void submit();

 private:
  LoginBloc& bloc_;
  QLineEdit* mobile_;
  QStackedLayout* stack_;
  BusyView* busy_;
};

// The six code boxes: digits only, shown as typed, drawn as six rounded boxes.
class OtpBoxes : public QLineEdit {
  Q_OBJECT
 public:
  explicit OtpBoxes(QWidget* parent = nullptr);
  void setBorderColor(unsigned color);
  unsigned borderColor() const { return border_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  unsigned border_;
};

class OTPScreen : public QWidget {
  Q_OBJECT
 public:
  explicit OTPScreen(LoginBloc& bloc, QWidget* parent = nullptr);
  ~OTPScreen() override;

  static constexpr int kResendSeconds = 35;

  OtpBoxes* codeBoxes() const { return boxes_; }
  bool timerRunning() const { return timer_.isActive(); }
  // What the countdown shows ("Resend OTP  00 : 35"), empty once the button shows.
  QString countdownText() const;
  QPushButton* resendButton() const { return resend_; }
  // One second of the countdown (the timer calls it).
  void tick();
  // "Resend OTP": asks for a new code and starts the countdown again.
  void resendOtp();

 private:
  void startCountdown();
  void refreshCountdown();

  LoginBloc& bloc_;
  OtpBoxes* boxes_;
  QLabel* countdown_;
  QPushButton* resend_;
  QStackedLayout* stack_;
  BusyView* busy_;
  QTimer timer_;
  int seconds_ = 0;
};

// Minutes and seconds, two digits each, joined by " : " (35 gives "00 : 35").
QString countdownClock(int seconds);

}  // namespace login
}  // namespace kv::app
