#include "login/login_screens.h"

#include <QDesktopServices>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QSvgWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "login/login_bloc.h"
#include "login/sign_in_widgets.h"
#include "shell/navigator.h"
#include "shell/screen_type.h"
#include "shell/session_key_store.h"
#include "shell/snack_bar.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/input_fields.h"

namespace kv::app::login {

namespace {

// An Enter typed this long after the code's last digit at most, before any other key, ends the
// code (which its sixth digit sent already).
constexpr quint64 kCodeEnterMs = 500;

bool isPlainEnter(const QKeyEvent* k) {
  return (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The time of the last key typed into the code's boxes, by the window system's clock.
class LastKeyAt : public QObject {
 public:
  using QObject::QObject;
  quint64 at = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) at = static_cast<QKeyEvent*>(event)->timestamp();
    return QObject::eventFilter(watched, event);
  }
};

// The Enter a person types right behind the code's sixth digit belongs to the code, not to the
// screen the sign-in opens meanwhile: read late, it pressed the restore screen's first choice
// and asked to bring the cloud's backup back. Such an Enter is taken wherever it comes; the
// first other key or click, or an Enter typed later, ends the watch.
class CodeEnter : public QObject {
 public:
  explicit CodeEnter(quint64 digitAt) : QObject(qApp), digitAt_(digitAt) {
    qApp->installEventFilter(this);
    QTimer::singleShot(5000, this, [this] { done(); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride) {
      const auto* k = static_cast<const QKeyEvent*>(event);
      const quint64 at = k->timestamp();
      if (isPlainEnter(k) && at >= digitAt_ && at - digitAt_ <= kCodeEnterMs) return true;
      if (type == QEvent::KeyPress) done();
    } else if (type == QEvent::MouseButtonPress) {
      done();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void done() {
    qApp->removeEventFilter(this);
    deleteLater();
  }
  quint64 digitAt_;
};

}  // namespace

namespace {

QLabel* text(const QString& value, int size, QFont::Weight weight, unsigned color, QWidget* parent) {
  auto* label = textLabel(value, size, weight, color, parent);
  label->setWordWrap(true);
  return label;
}

// "Kv Lumo" in large bold letters shaded from left to right in two blues.
class GradientTitle : public QWidget {
 public:
  GradientTitle(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    setFixedHeight(52);
    setObjectName(QStringLiteral("productName"));
    setAccessibleName(text_);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = appFont(40, QFont::Bold);
    QPainterPath path;
    path.addText(0, QFontMetrics(font).ascent(), font, text_);
    const QRectF bounds = path.boundingRect();
    QLinearGradient gradient(bounds.topLeft(), bounds.topRight());
    gradient.setColorAt(0, argb(0xFF0076BC));
    gradient.setColorAt(1, argb(0xFF35B6F0));
    painter.fillPath(path, gradient);
  }

 private:
  QString text_;
};

QString privacyPolicyAddress() { return qEnvironmentVariable("KV_PRIVACY_POLICY_URL"); }

// Shows the busy view while the holder is loading, the form otherwise.
void followLoading(LoginBloc& bloc, QWidget* page, QStackedLayout* stack, BusyView* busy) {
  stateListener(bloc, page, [stack, busy](const StatePtr& state) {
    if (auto* loading = dynamic_cast<const LoadingState*>(state.get())) {
      busy->setMessage(QString::fromStdString(loading->message));
      stack->setCurrentWidget(busy);
    } else {
      stack->setCurrentIndex(0);
    }
  });
}

}  // namespace

QString countdownClock(int seconds) {
  return QStringLiteral("%1 : %2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// ---- Splash -------------------------------------------------------------------------------------

SplashScreen::SplashScreen(LoginBloc& bloc, QWidget* parent) : QWidget(parent), bloc_(bloc) {
  setObjectName(QStringLiteral("splashScreen"));
  auto* column = new QVBoxLayout(this);
  column->addStretch(1);
  auto* icon = new QSvgWidget(iconPath(QStringLiteral("app_icon")), this);
  icon->setFixedSize(200, 200);
  column->addWidget(icon, 0, Qt::AlignHCenter);
  if (!isDesktop(AppService::deviceScreenType()) &&
      AppService::deviceScreenType() != DeviceScreenType::unidentified) {
    auto* progress = new QProgressBar(this);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(4);
    column->addSpacing(48);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(96, 0, 96, 0);
    row->addWidget(progress);
    column->addLayout(row);
    column->addSpacing(48);
  }
  column->addStretch(1);
}

void SplashScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (started_) return;
  started_ = true;
  // The start-up check begins at once: the splash stands only while the secret store answers and
  // the book is opened, never for a fixed time. The check reads the session key, so it waits for
  // the secret store as well.
  sessionKeyStore().load(this, [this] { bloc_.add<InitLogin>(); });
}

// ---- Login --------------------------------------------------------------------------------------

LoginScreen::LoginScreen(LoginBloc& bloc, QWidget* parent)
    : QWidget(parent), bloc_(bloc), mobile_(new QLineEdit), stack_(new QStackedLayout(this)), busy_(new BusyView(this)) {
  setObjectName(QStringLiteral("loginScreen"));
  auto* form = new QWidget(this);
  auto* page = new QVBoxLayout(form);
  page->setContentsMargins(0, 0, 0, 16);
  QVBoxLayout* column = nullptr;
  page->addWidget(centredColumn(form, &column));
  QWidget* host = column->parentWidget();
  column->addSpacing(80);
  auto* logo = new QSvgWidget(iconPath(QStringLiteral("app_icon")), host);
  logo->setFixedSize(72, 72);
  column->addWidget(logo);
  column->addSpacing(16);
  column->addWidget(text(QStringLiteral("Welcome to"), 18, QFont::Medium, AppColors::textColor, host));
  column->addWidget(new GradientTitle(QStringLiteral("Kv Lumo"), host));
  column->addWidget(text(QStringLiteral("Please enter your mobile number to process your Kv Lumo account"), 14,
                         QFont::Normal, AppColors::grey300, host));
  column->addSpacing(24);
  mobile_->setObjectName(QStringLiteral("mobileNumber"));
  // Digits only, at most ten (the field's phone keyboard).
  column->addWidget(new CustomTextFormField(QStringLiteral("Enter Phone Number"), QStringLiteral("Phone Number"), mobile_,
                                            CustomTextFormFieldOptions{.keyboardType = KeyboardType::phone, .maxLength = 10},
                                            host));
  connect(mobile_, &QLineEdit::returnPressed, this, &LoginScreen::submit);
  column->addSpacing(24);
  auto* go = new CustomPrimaryButton({.text = QStringLiteral("Continue"), .onTap = [this] { submit(); }}, host);
  go->setObjectName(QStringLiteral("continueButton"));
  // No alignment of its own, as Create Business's Submit: it spans the column on a phone's and a
  // tablet's layout and stands 200 wide in its middle on a desktop's.
  column->addWidget(go);
  column->addStretch(1);
  auto* footer = new QLabel(host);
  footer->setObjectName(QStringLiteral("termsFooter"));
  footer->setFont(appFont(12));
  footer->setWordWrap(true);
  footer->setAlignment(Qt::AlignCenter);
  footer->setTextFormat(Qt::RichText);
  footer->setText(QStringLiteral("<span style='color:%1'>By continuing, I agree to the "
                                 "<a href='terms' style='color:%2; text-decoration:none'>Terms of Services</a>"
                                 " and <span style='color:%2'>Privacy Policy</span></span>")
                      .arg(cssColor(AppColors::hintGrey), cssColor(AppColors::accentBlue)));
  connect(footer, &QLabel::linkActivated, this, [] {
    const QUrl url(privacyPolicyAddress());
    if (url.isValid() && !url.isEmpty()) QDesktopServices::openUrl(url);
  });
  column->addWidget(footer);
  stack_->addWidget(form);
  stack_->addWidget(busy_);
  followLoading(bloc_, this, stack_, busy_);
  // Every failure of the holder is told here, also while other screens are over this one.
  stateListener(bloc_, this, [](const StatePtr& state) {
    if (auto* error = dynamic_cast<const ErrorState*>(state.get()))
      showSnackBar(nullptr, QString::fromStdString(error->message), SnackBarTypes::error);
  });
}

void LoginScreen::submit() {
  const QString number = mobile_->text();
  if (number.isEmpty()) {
    showSnackBar(this, QStringLiteral("Please enter your mobile number"), SnackBarTypes::error);
    return;
  }
  if (number.size() != 10) {
    showSnackBar(this, QStringLiteral("Mobile number not valid"), SnackBarTypes::error);
    return;
  }
  bloc_.add<SendOtp>(number.toStdString());
}

// ---- One-time password --------------------------------------------------------------------------

OtpBoxes::OtpBoxes(QWidget* parent) : QLineEdit(parent), border_(AppColors::accentBlue) {
  setObjectName(QStringLiteral("otpBoxes"));
  // Six digits: a key that is no digit is left out and the digits typed after it still go in (a
  // code is read digit by digit, never as an amount whose later keys a refused one would change).
  setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), this));
  setInputMethodHints(Qt::ImhDigitsOnly);
  setFixedSize(350, 48);
  setFont(appFont(20, QFont::DemiBold));
  setFrame(false);
  setContextMenuPolicy(Qt::NoContextMenu);
}

void OtpBoxes::setBorderColor(unsigned color) {
  border_ = color;
  update();
}

void OtpBoxes::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), Qt::white);
  constexpr int kBox = 48;
  const int gap = (width() - 6 * kBox) / 5;
  const QString code = text();
  painter.setFont(font());
  for (int i = 0; i < 6; ++i) {
    const QRectF box(i * (kBox + gap) + 1, 1, kBox - 2, kBox - 2);
    const bool current = hasFocus() && i == std::min<int>(static_cast<int>(code.size()), 5);
    painter.setPen(QPen(argb(border_), current ? 3 : 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, 8, 8);
    if (i < code.size()) {
      painter.setPen(argb(AppColors::textColor));
      painter.drawText(box, Qt::AlignCenter, code.mid(i, 1));
    }
  }
}

OTPScreen::OTPScreen(LoginBloc& bloc, QWidget* parent)
    : QWidget(parent),
      bloc_(bloc),
      boxes_(new OtpBoxes),
      countdown_(new QLabel),
      resend_(new QPushButton(QStringLiteral("Resend OTP"))),
      stack_(new QStackedLayout),
      busy_(new BusyView) {
  setObjectName(QStringLiteral("otpScreen"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->addWidget(new CustomAppBar({.onBack = [this] {
                                      if (Navigator* n = Navigator::of(this)) n->pop();
                                    }},
                                   this));
  page->addLayout(stack_);
  auto* form = new QWidget(this);
  auto* formLayout = new QVBoxLayout(form);
  formLayout->setContentsMargins(0, 48, 0, 0);
  QVBoxLayout* column = nullptr;
  formLayout->addWidget(centredColumn(form, &column));
  formLayout->addStretch(1);
  QWidget* host = column->parentWidget();
  column->addWidget(text(QStringLiteral("Confirm your number"), 24, QFont::DemiBold, AppColors::titleColor, host));
  column->addSpacing(8);
  auto* sentTo = text(QStringLiteral("Enter the code we have sent by SMS  to +91 ") +
                          QString::fromStdString(bloc_.mobileNumber()),
                      14, QFont::Normal, AppColors::grey300, host);
  sentTo->setObjectName(QStringLiteral("sentTo"));
  column->addWidget(sentTo);
  column->addSpacing(24);
  boxes_->setParent(host);
  column->addWidget(boxes_);
  column->addSpacing(24);
  countdown_->setParent(host);
  countdown_->setObjectName(QStringLiteral("countdown"));
  setTextStyle(countdown_, AppText::hint);
  column->addWidget(countdown_, 0, Qt::AlignHCenter);
  resend_->setParent(host);
  resend_->setObjectName(QStringLiteral("resendOtp"));
  resend_->setCursor(Qt::PointingHandCursor);
  resend_->setFont(appFont(14, QFont::DemiBold));
  resend_->setFixedHeight(36);
  setRole(resend_, StyleRole::primaryButton, QStringLiteral("border-radius: 18px; padding: 0 20px;"));
  column->addWidget(resend_, 0, Qt::AlignHCenter);
  connect(resend_, &QPushButton::clicked, this, &OTPScreen::resendOtp);
  stack_->addWidget(form);
  stack_->addWidget(busy_);
  followLoading(bloc_, this, stack_, busy_);

  // Every change is looked at: six digits are sent at once. An Enter typed right behind the
  // sixth belongs to the code.
  auto* lastKey = new LastKeyAt(boxes_);
  boxes_->installEventFilter(lastKey);
  connect(boxes_, &QLineEdit::textChanged, this, [this, lastKey](const QString& code) {
    if (code.size() != 6) return;
    if (lastKey->at != 0) new CodeEnter(lastKey->at);
    bloc_.add<VerifyOtp>(code.toStdString());
  });
  stateListener(bloc_, this, [this](const StatePtr& state) {
    if (dynamic_cast<const ErrorState*>(state.get())) boxes_->setBorderColor(AppColors::errorRed);
    if (!dynamic_cast<const LoadingState*>(state.get())) boxes_->setFocus();
  });
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &OTPScreen::tick);
  startCountdown();
  boxes_->setFocus();
}

OTPScreen::~OTPScreen() { timer_.stop(); }

QString OTPScreen::countdownText() const { return seconds_ > 0 ? countdown_->text() : QString(); }

void OTPScreen::startCountdown() {
  seconds_ = kResendSeconds;
  timer_.start();
  refreshCountdown();
}

void OTPScreen::tick() {
  if (seconds_ > 0) {
    --seconds_;
  }
  if (seconds_ == 0) timer_.stop();
  refreshCountdown();
}

void OTPScreen::refreshCountdown() {
  countdown_->setText(QStringLiteral("Resend OTP  ") + countdownClock(seconds_));
  countdown_->setVisible(seconds_ > 0);
  resend_->setVisible(seconds_ == 0);
}

void OTPScreen::resendOtp() {
  bloc_.add<ReSendOtp>();
  startCountdown();
}

}  // namespace kv::app::login
