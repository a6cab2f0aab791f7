#include "backup/recovery_screen.h"

#include <chrono>
#include <fstream>
#include <iterator>

#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/api_service.h"
#include "backup/restore_backup_bloc.h"
#include "shell/ardeno_app.h"
#include "shell/database_file.h"
#include "shell/database_worker.h"
#include "db/database.h"
#include "db/file_fault.h"
#include "shell/formats.h"
#include "login/login_bloc.h"
#include "shell/navigator.h"
#include "platform/key_value_store.h"
#include "shell/routes.h"
#include "shell/session_key_store.h"
#include "shell/theme.h"

namespace kv::app::backup {

namespace fs = std::filesystem;

std::optional<fs::path> soundEarlierCopy() {
  // Newest first: a copy that is itself damaged (the book a recovery put aside, say) is passed
  // over for the next older one.
  for (const fs::path& copy : kv::db::previousCopies(kv::db::databasePath()))
    if (kv::db::databaseFileFault(copy).empty()) return copy;
  return std::nullopt;
}

namespace {

QPushButton* choice(const QString& text, const char* name, bool primary, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setCursor(Qt::PointingHandCursor);
  button->setMinimumHeight(44);
  button->setFont(appFont(15, QFont::DemiBold));
  // Grey while the books are being restored.
  const QString blue = cssColor(AppColors::accentBlue);
  const QString grey = cssColor(AppColors::hintGrey);
  button->setStyleSheet(primary ? QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                                 "border-radius: 6px; padding: 8px 16px; }"
                                                 "QPushButton:disabled { background: %2; }")
                                      .arg(blue, grey)
                                : QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid "
                                                 "%1; border-radius: 6px; padding: 8px 16px; }"
                                                 "QPushButton:disabled { color: %2; border-color: %2; }")
                                      .arg(blue, grey));
  return button;
}

bool signedIn() {
  return kv::platform::keyValueStore()->getString(login::keys::phoneNumber).has_value() &&
         sessionKeyStore().sessionKey().has_value();
}

}  // namespace

DatabaseRecoveryScreen::DatabaseRecoveryScreen(ApiService& api, QWidget* parent) : QWidget(parent), api_(api) {
  setObjectName(QStringLiteral("databaseRecovery"));
  setAutoFillBackground(true);
  auto* outer = new QHBoxLayout(this);
  auto* column = new QVBoxLayout;
  column->setSpacing(14);
  outer->addStretch(1);
  outer->addLayout(column, 4);
  outer->addStretch(1);

  column->addStretch(1);
  auto* title = new QLabel(QStringLiteral("Your books cannot be opened"), this);
  title->setObjectName(QStringLiteral("recoveryTitle"));
  title->setFont(appFont(22, QFont::Bold));
  title->setWordWrap(true);
  column->addWidget(title);
  auto* text = new QLabel(QStringLiteral("The file that holds your books on this computer is damaged, so Kv Lumo cannot "
                                         "open it. Nothing has been deleted. Choose how to go on:"),
                          this);
  text->setObjectName(QStringLiteral("recoveryText"));
  text->setFont(appFont(15));
  text->setWordWrap(true);
  column->addWidget(text);
  column->addSpacing(8);

  previous_ = choice(QStringLiteral("Open the previous copy"), "recoveryPrevious", true, this);
  previous_->hide();  // until the copy has passed its check
  column->addWidget(previous_);
  cloud_ = choice(signedIn() ? QStringLiteral("Restore the cloud backup")
                             : QStringLiteral("Sign in to restore the cloud backup"),
                  "recoveryCloud", false, this);
  column->addWidget(cloud_);
  file_ = choice(QStringLiteral("Restore a backup file…"), "recoveryFile", false, this);
  column->addWidget(file_);
  quit_ = choice(QStringLiteral("Quit"), "recoveryQuit", false, this);
  column->addWidget(quit_);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("recoveryStatus"));
  status_->setWordWrap(true);
  status_->setFont(appFont(14));
  column->addWidget(status_);
  column->addStretch(2);

  connect(previous_, &QPushButton::clicked, this, [this] {
    if (previousCopy_) restoreFromFile(*previousCopy_);
  });
  connect(cloud_, &QPushButton::clicked, this, [this] {
    if (signedIn()) {
      restoreFromCloud();
    } else if (Navigator* n = Navigator::of(this)) {
      // After the one-time password a known user lands on the restore screen.
      n->replaceAll(QString::fromLatin1(routes::login));
    }
  });
  connect(file_, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Restore a backup file"));
    if (!file.isEmpty()) restoreFromFile(file.toStdString());
  });
  connect(quit_, &QPushButton::clicked, this, [] { QCoreApplication::quit(); });

  DatabaseWorker::instance().run<std::optional<fs::path>>(
      this, [] { return soundEarlierCopy(); },
      [this](std::optional<fs::path> copy) {
        previousCopy_ = copy;
        if (!copy) return;
        std::error_code ec;
        const auto written = fs::last_write_time(*copy, ec);
        if (!ec) {
          const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::file_clock::to_sys(written).time_since_epoch());
          previous_->setText(QStringLiteral("Open the previous copy (saved %1)")
                                 .arg(formatDateMillis(since.count(), dateAndTimeFormat)));
        }
        previous_->show();
      },
      {});
}

QString DatabaseRecoveryScreen::statusText() const { return status_->text(); }

void DatabaseRecoveryScreen::busy(const QString& text) {
  setTextColor(status_, AppColors::accentBlue);
  status_->setText(text);
  for (QPushButton* b : {previous_, cloud_, file_}) b->setEnabled(false);
}

void DatabaseRecoveryScreen::failed(const std::string& why) {
  setTextColor(status_, AppColors::errorRed);
  status_->setText(QStringLiteral("The books were not restored: ") + QString::fromStdString(why));
  for (QPushButton* b : {previous_, cloud_, file_}) b->setEnabled(true);
}

void DatabaseRecoveryScreen::restoreFrom(std::string bytes) {
  busy(QStringLiteral("Restoring database..."));
  installDatabaseBytes(
      std::move(bytes), this,
      [this] {
        // The start-up check again, now on the restored book.
        if (Navigator* n = Navigator::of(this)) n->replaceAll(QString::fromLatin1(routes::homeScreen));
      },
      [this](const std::string& why) { failed(why); });
}

void DatabaseRecoveryScreen::restoreFromFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    failed("Database file not found...");
    return;
  }
  restoreFrom(std::string((std::istreambuf_iterator<char>(in)), {}));
}

void DatabaseRecoveryScreen::restoreFromCloud() {
  busy(QStringLiteral("Restoring database..."));
  const std::string phone = kv::platform::keyValueStore()->getString(login::keys::phoneNumber).value_or("");
  restoreCloudBackup(
      api_, phone, this,
      [this] {
        // The start-up check again, now on the restored book.
        if (Navigator* n = Navigator::of(this)) n->replaceAll(QString::fromLatin1(routes::homeScreen));
      },
      [this](const std::string& why) { failed(why); });
}

}  // namespace kv::app::backup
