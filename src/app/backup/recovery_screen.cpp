#include "backup/recovery_screen.h"

#include <chrono>
#include <map>

#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shell/api_service.h"
#include "backup/restore_backup_bloc.h"
#include "shell/ardeno_app.h"
#include "shell/database_file.h"
#include "shell/database_worker.h"
#include <sqlite3.h>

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

std::vector<EarlierCopy> soundEarlierCopies(const std::optional<kv::db::BookOwner>& owner) {
  // The checks a replacement makes, so that no copy is offered that would then be refused: a
  // copy that is itself damaged, no business book, or another user's is passed over. (Damaged
  // books put aside are kept apart and not listed at all.)
  // A book signed out of and put aside (no user row left in it) is offered to the user whose
  // business it holds.
  std::vector<EarlierCopy> out;
  for (const kv::db::KeptCopy& copy : kv::db::keptCopies(kv::db::databasePath())) {
    if (!kv::db::databaseFileFault(copy.file).empty()) continue;
    if (!(owner && signedOutBookOf(copy.file, *owner))) {
      if (!kv::db::businessBookProblem(copy.file).empty()) continue;
      if (owner && !kv::db::bookOwnerProblem(copy.file, *owner).empty()) continue;
    }
    out.push_back({copy.file, copy.businessName, copy.savedAt});
  }
  return out;
}

bool signedOutBookOf(const fs::path& file, const kv::db::BookOwner& owner) {
  const auto store = kv::platform::keyValueStore();
  const std::string business = store ? store->getString(login::keys::defaultBusiness).value_or("") : std::string();
  if (owner.mobile.empty() || owner.userUuid.empty() || business.empty()) return false;
  const auto id = kv::db::readBookIdentity(file);
  return id && id->userUuid.empty() && id->businessUuid == business;
}

fs::path adoptedCopyOf(const fs::path& file, const kv::db::BookOwner& owner) {
  const auto store = kv::platform::keyValueStore();
  const std::string business = store ? store->getString(login::keys::defaultBusiness).value_or("") : std::string();
  if (!signedOutBookOf(file, owner)) throw std::runtime_error("This earlier book is not yours");
  // Beside the book, written new: the copy read whole (its log too) into one file, then the
  // user's row added to it. The copy itself stays as it is.
  const fs::path adopted = kv::db::databasePath().parent_path() / (file.filename().string() + ".adopted.part");
  kv::db::removeSideFiles(adopted);
  std::error_code ec;
  fs::remove(adopted, ec);
  // Closes a connection of one step; a step that failed takes the half-made copy away with it.
  auto closeChecked = [&adopted](sqlite3* db, int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
      kv::platform::debugLog(std::string("An earlier book was not made the user's: ") + sqlite3_errmsg(db));
      sqlite3_close(db);
      std::error_code removing;
      fs::remove(adopted, removing);
      throw std::runtime_error("The earlier book could not be opened for you");
    }
    sqlite3_close(db);
  };
  sqlite3* db = nullptr;
  const std::string uri = "file:" + file.string() + "?mode=ro";
  int rc = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db, "VACUUM INTO ?", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_text(st, 1, adopted.c_str(), -1, SQLITE_TRANSIENT);
      rc = sqlite3_step(st);
    }
    sqlite3_finalize(st);
  }
  closeChecked(db, rc);
  db = nullptr;
  rc = sqlite3_open_v2(adopted.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db,
                            "INSERT INTO users (uuid, mobile, default_business, setup_flag, active) VALUES (?, ?, ?, 1, 1)",
                            -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_text(st, 1, owner.userUuid.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, owner.mobile.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 3, business.c_str(), -1, SQLITE_TRANSIENT);
      rc = sqlite3_step(st);
    }
    sqlite3_finalize(st);
  }
  closeChecked(db, rc);
  return adopted;
}

QVariant RecoveryReason::toArgument() const {
  QVariantMap map;
  map.insert(QStringLiteral("kind"), kind == Kind::outOfDate     ? QStringLiteral("outOfDate")
                                     : kind == Kind::cannotWrite ? QStringLiteral("cannotWrite")
                                                                 : QStringLiteral("damaged"));
  map.insert(QStringLiteral("reason"), reason);
  return map;
}

RecoveryReason RecoveryReason::fromArgument(const QVariant& argument) {
  RecoveryReason why;
  if (argument.typeId() != QMetaType::QVariantMap) return why;
  const QVariantMap map = argument.toMap();
  const QString kind = map.value(QStringLiteral("kind")).toString();
  if (kind == QLatin1String("outOfDate")) why.kind = Kind::outOfDate;
  if (kind == QLatin1String("cannotWrite")) why.kind = Kind::cannotWrite;
  why.reason = map.value(QStringLiteral("reason")).toString();
  return why;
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

DatabaseRecoveryScreen::DatabaseRecoveryScreen(ApiService& api, const RecoveryReason& why, QWidget* parent)
    : QWidget(parent), api_(api) {
  setObjectName(QStringLiteral("databaseRecovery"));
  setAutoFillBackground(true);
  // However many copies are offered, the screen scrolls within the window.
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* page = new QWidget(scroll);
  auto* whole = new QVBoxLayout(this);
  whole->setContentsMargins(0, 0, 0, 0);
  whole->addWidget(scroll);
  auto* outer = new QHBoxLayout(page);
  auto* column = new QVBoxLayout;
  column->setSpacing(14);
  outer->addStretch(1);
  outer->addLayout(column, 4);
  outer->addStretch(1);

  column->addStretch(1);
  const bool cannotWrite = why.kind == RecoveryReason::Kind::cannotWrite;
  auto* title = new QLabel(cannotWrite ? QStringLiteral("Your books cannot be written")
                                       : QStringLiteral("Your books cannot be opened"),
                           this);
  title->setObjectName(QStringLiteral("recoveryTitle"));
  title->setFont(appFont(22, QFont::Bold));
  title->setWordWrap(true);
  column->addWidget(title);
  QString said;
  switch (why.kind) {
    case RecoveryReason::Kind::damaged:
      said = QStringLiteral("The file that holds your books on this computer is damaged, so Kv Lumo cannot open it. "
                            "Nothing has been deleted. Choose how to go on:");
      break;
    case RecoveryReason::Kind::outOfDate:
      said = why.reason + QStringLiteral(" Nothing has been changed or deleted. Choose how to go on:");
      break;
    case RecoveryReason::Kind::cannotWrite:
      // A sound book: nothing takes its place.
      said = why.reason + QStringLiteral(" Your books are not damaged and nothing has been changed.");
      break;
  }
  auto* text = new QLabel(said, this);
  text->setObjectName(QStringLiteral("recoveryText"));
  text->setFont(appFont(15));
  text->setWordWrap(true);
  column->addWidget(text);
  column->addSpacing(8);

  // The copies that pass their checks, once checked.
  copies_ = new QVBoxLayout;
  copies_->setSpacing(14);
  column->addLayout(copies_);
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
  scroll->setWidget(page);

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
  if (cannotWrite) {
    // Only the ways that leave the book as it is.
    retry_ = choice(QStringLiteral("Try again"), "recoveryRetry", true, this);
    column->insertWidget(column->indexOf(cloud_), retry_);
    connect(retry_, &QPushButton::clicked, this, [this] {
      if (Navigator* n = Navigator::of(this)) n->replaceAll(QString::fromLatin1(routes::homeScreen));
    });
    for (QPushButton* b : {cloud_, file_}) b->hide();
    copiesListed_ = true;
    return;
  }

  // Read off the user-interface thread: each copy is checked whole. Whose book each one is
  // stands on its button (with nobody signed in, any user's book may be offered).
  DatabaseWorker::instance().run<std::vector<EarlierCopy>>(
      this, [owner = signedInOwner()] { return soundEarlierCopies(owner); },
      [this](std::vector<EarlierCopy> copies) {
        const auto label = [](const EarlierCopy& copy, const char* format) {
          const QString business =
              copy.businessName.empty() ? QStringLiteral("your business") : QString::fromStdString(copy.businessName);
          return QStringLiteral("Open the copy of %1 saved %2").arg(business, formatDateMillis(copy.savedAt, format));
        };
        // Copies put aside within the same minute (restores one after another) are told apart
        // by their seconds.
        std::map<QString, int> sameLabel;
        for (const EarlierCopy& copy : copies) ++sameLabel[label(copy, dateAndTimeFormat)];
        for (const EarlierCopy& copy : copies) {
          const QString minute = label(copy, dateAndTimeFormat);
          auto* button = choice(sameLabel[minute] > 1 ? label(copy, dateAndSecondsFormat) : minute, "recoveryCopy",
                                copyButtons_.empty(), this);
          copies_->addWidget(button);
          button->show();
          copyButtons_.push_back(button);
          connect(button, &QPushButton::clicked, this, [this, file = copy.file] { restoreFromFile(file); });
        }
        copiesListed_ = true;
      },
      [this](const std::string&) { copiesListed_ = true; });
}

QString DatabaseRecoveryScreen::statusText() const { return status_->text(); }

void DatabaseRecoveryScreen::busy(const QString& text) {
  setTextColor(status_, AppColors::accentBlue);
  status_->setText(text);
  for (QPushButton* b : copyButtons_) b->setEnabled(false);
  for (QPushButton* b : {cloud_, file_}) b->setEnabled(false);
}

void DatabaseRecoveryScreen::failed(const std::string& why) {
  setTextColor(status_, AppColors::errorRed);
  status_->setText(QStringLiteral("The books were not restored: ") + QString::fromStdString(why));
  for (QPushButton* b : copyButtons_) b->setEnabled(true);
  for (QPushButton* b : {cloud_, file_}) b->setEnabled(true);
}

void DatabaseRecoveryScreen::restoreFromFile(const fs::path& file) {
  busy(QStringLiteral("Restoring database..."));
  auto install = [this](const fs::path& from, std::function<void()> after) {
    // Read on the database worker, and only when it is an ordinary file: a FIFO or a device at
    // the name would hold the reading for ever.
    installDatabaseFile(
        QString::fromStdString(from.string()), this,
        [this, after] {
          if (after) after();
          // The start-up check again, now on the restored book.
          if (Navigator* n = Navigator::of(this)) n->replaceAll(QString::fromLatin1(routes::homeScreen));
        },
        [this, after](const std::string& why) {
          if (after) after();
          failed(why);
        });
  };
  // An earlier book signed out of is made the user's in a new file first (the copy stays).
  const auto owner = signedInOwner();
  if (!owner) {
    install(file, {});
    return;
  }
  DatabaseWorker::instance().run<std::string>(
      this,
      [file, owner] { return signedOutBookOf(file, *owner) ? adoptedCopyOf(file, *owner).string() : std::string(); },
      [file, install](std::string adopted) {
        if (adopted.empty()) {
          install(file, {});
          return;
        }
        install(adopted, [adopted] {
          std::error_code ec;
          fs::remove(adopted, ec);
        });
      },
      [this](const std::string& why) { failed(why); });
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
