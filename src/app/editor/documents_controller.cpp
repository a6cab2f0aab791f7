/*
 * Copies files the user picks into a private folder, lists the copies on a document, and keeps the
 * bank details form of a purchase. A picked path is opened under a size limit, given a uuid
 * target, copied, and then listed as a row naming the copy. Small files are copied on the calling
 * thread; larger ones go to the global thread pool and return by a queued call. Copies made or
 * taken off the list gather in candidates_, and a database job started by the destructor deletes
 * those without a stored row. A save must therefore store its rows before the controller goes.
 */
#include "editor/documents_controller.h"

#include <filesystem>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QStandardPaths>
#include <QUuid>

#include "shell/database_worker.h"
#include "shell/startup.h"
#include "db/records.h"
#include "platform/files.h"
#include "platform/log.h"

namespace kv::app::editor {

QString attachmentsFolder() { return QString::fromStdString(kv::app::attachmentsFolder().string()); }

namespace {

// Where the copy of a picked file goes: a new uuid name keeping its extension; empty when the
// folder cannot be made.
QString copyTarget(const QString& picked, const QString& folder) {
  const QString into = folder.isEmpty() ? attachmentsFolder() : folder;
  // The copies are the owner's only, the folder too from the moment it is made.
  try {
    platform::makePrivateFolder(into.toStdString());
  } catch (const std::filesystem::filesystem_error& e) {
    platform::debugLog("Could not make the folder " + into.toStdString() + ": " + e.what());
    return {};
  }
  const QString name = QFileInfo(picked).fileName();
  // The suffix runs from the last dot of the file name, dot included: "scan.tar.gz" gives ".gz"
  // and "README" gives nothing. A dot in a folder name does not count, since the path was cut off
  // above.
  const QString suffix = name.contains(QLatin1Char('.')) ? name.mid(name.lastIndexOf(QLatin1Char('.'))) : QString();
  return QDir(into).absoluteFilePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + suffix);
}

std::optional<StoredFileCopy> copyOpened(PickedFile& file, const QString& target) {
  // An empty target means copyTarget() could not make the folder, so no copy is tried.
  if (target.isEmpty() || !file.copyTo(target)) {
    platform::debugLog("Could not copy a picked file");
    return std::nullopt;
  }
  return StoredFileCopy{target, file.size()};
}

QString notRead(const QString& name) { return QStringLiteral("The file %1 could not be read").arg(name); }

}  // namespace

std::optional<StoredFileCopy> copyPickedFile(const QString& picked, const QString& folder, std::int64_t limit,
                                             QString* why) {
  PickedFile file = PickedFile::open(picked, limit);
  if (!file.isOpen()) {
    if (why) *why = file.refusal();
    return std::nullopt;
  }
  // The target is worked out after the file has opened, so a refused file does not make the
  // folder.
  auto copy = copyOpened(file, copyTarget(picked, folder));
  if (!copy && why) *why = notRead(QFileInfo(picked).fileName());
  return copy;
}

bool isFileReferenced(const std::string& path) {
  // The path is compared as the text it is stored as. The logo query is spared when a document row
  // already matches.
  if (db::Document_detail().select().abs_path().equals(path).toCount() > 0) return true;
  return db::User_busines().select().logo().equals(path).toCount() > 0;
}

void removeUnreferencedCopies(std::vector<std::string> paths, const QString& folder) {
  if (paths.empty()) return;
  // The closing slash makes the prefix test stop at the folder's own name: without it a file in
  // "attachments2" would pass as one in "attachments".
  const QString root = QDir(folder.isEmpty() ? attachmentsFolder() : folder).absolutePath() + QLatin1Char('/');
  // The job owns the paths and the root, so it needs nothing of the caller, which may be a
  // controller in its destructor.
  DatabaseWorker::instance().run<int>(
      nullptr,
      [paths = std::move(paths), root] {
        int removed = 0;
        for (const auto& p : paths) {
          const QString file = QFileInfo(QString::fromStdString(p)).absoluteFilePath();
          // The prefix test comes first, which spares the queries for a path outside the folder.
          if (!file.startsWith(root) || isFileReferenced(p)) continue;
          if (QFile::remove(file)) ++removed;
        }
        return removed;
      },
      {});
}

QString megabytesText(std::int64_t bytes) {
  // A megabyte is 1024 * 1024 bytes here: 1572864 gives "1.50 MB", and 1000 gives "0.00 MB".
  return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 2) + QStringLiteral(" MB");
}

CommonDocumentController::CommonDocumentController(Documents docs, bool images, QObject* parent)
    : EditorController(parent),
      documents(docs ? std::move(docs) : std::make_shared<std::vector<data::CommonDocumentDetail>>()),
      onlyImage(images) {}

CommonDocumentController::~CommonDocumentController() { removeUnreferenced(); }

void CommonDocumentController::removeUnreferenced() {
  // The stored rows decide: a save has written its rows before this runs on the worker.
  removeUnreferencedCopies(std::move(candidates_), folder);
  // The move leaves the list in an unspecified state; clearing it lets the controller gather
  // candidates and call this again.
  candidates_.clear();
}

void CommonDocumentController::pickFile() {
  const QString filter = onlyImage ? QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp)") : QString();
  const QStringList files = QFileDialog::getOpenFileNames(view, QString(), QString(), filter);
  if (files.isEmpty()) return;
  std::vector<std::string> paths;
  for (const QString& f : files) paths.push_back(f.toStdString());
  addPickedFiles(paths);
}

void CommonDocumentController::addPickedFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    const QFileInfo info(QString::fromStdString(path));
    const std::string name = info.fileName().toStdString();
    const QString suffix = info.fileName().contains(QLatin1Char('.'))
                               ? info.fileName().mid(info.fileName().lastIndexOf(QLatin1Char('.')))
                               : QString();
    bool listed = false;
    // Names are compared, not paths: with a/bill.pdf listed, b/bill.pdf is passed over.
    for (const auto& d : *documents) listed = listed || d.name == name;
    if (listed) continue;
    // Looked at (without waiting) before anything is read: a file not taken is said at once.
    PickedFile file = PickedFile::open(QString::fromStdString(path), kAttachmentBytesLimit);
    if (!file.isOpen()) {
      showMessage(file.refusal());
      continue;
    }
    const QString target = copyTarget(QString::fromStdString(path), folder);
    // The limit itself still counts as small: a file of exactly 8388608 bytes is copied here, one
    // byte more goes to the pool.
    if (file.size() <= kCopyAsideBytes) {
      if (const auto copy = copyOpened(file, target)) {
        addCopy(name, suffix, *copy);
      } else {
        showMessage(notRead(info.fileName()));
      }
      continue;
    }
    // A large file is copied off the window's thread and listed once its copy is made; a copy
    // finished after the controller went is removed.
    QPointer<CommonDocumentController> self(this);
    // Shared ownership keeps the opened file alive for the pool job after this turn of the loop
    // has ended.
    auto opened = std::make_shared<PickedFile>(std::move(file));
    QThreadPool::globalInstance()->start([opened, target, self, name, suffix, shown = info.fileName()] {
      const auto copy = copyOpened(*opened, target);
      // The application object is the receiver, so the call arrives on its thread even when the
      // controller is gone. The controller is tested and used there, not on the pool thread.
      QMetaObject::invokeMethod(
          qApp,
          [copy, target, self, name, suffix, shown] {
            if (!self) {
              // This copy never reached candidates_, so no later clean-up would find it.
              if (copy) QFile::remove(target);
              return;
            }
            if (!copy) return self->showMessage(notRead(shown));
            self->addCopy(name, suffix, *copy);
            // The update at the end of addPickedFiles() ran before this row existed, and addCopy()
            // sends none itself.
            self->update();
          },
          Qt::QueuedConnection);
    });
  }
  update();
}

void CommonDocumentController::addCopy(const std::string& name, const QString& suffix, const StoredFileCopy& copy) {
  // Noted at once, before any save: if the row is stored, the clean-up finds it and leaves the
  // copy.
  candidates_.push_back(copy.path.toStdString());
  data::CommonDocumentDetail d;
  d.name = name;
  d.size = copy.bytes;
  d.abs_path = copy.path.toStdString();
  d.mime_type = suffix.toStdString();
  // Read before the push below, while the list is still empty for a first file.
  d.profile_flag = documents->empty() ? 1 : 0;
  documents->push_back(std::move(d));
}

void CommonDocumentController::removeFile(int index) {
  if (index < 0 || index >= static_cast<int>(documents->size())) return;
  // The path is taken before the erase, which destroys the row it lives in. The file itself stays
  // until the clean-up, so leaving without a save keeps a stored attachment.
  if (const auto& path = (*documents)[index].abs_path) candidates_.push_back(*path);
  documents->erase(documents->begin() + index);
  update();
}

CommonPurchaseBankSectionController::CommonPurchaseBankSectionController(std::optional<data::GlobalDetails> details,
                                                                         QObject* parent)
    : EditorController(parent), bankDetails(details.value_or(data::GlobalDetails{})) {
  isSwitchOn = bankDetails.uuid && !bankDetails.uuid->empty();
}

// Both directions empty the form, so switching off and on again does not bring the old entries
// back.
void CommonPurchaseBankSectionController::onSwitchChanged(bool value) {
  isSwitchOn = value;
  bankDetails.bank_name.reset();
  bankDetails.account_holder_name.reset();
  bankDetails.account_number.reset();
  bankDetails.ifsc_code.reset();
  bankDetails.branch_name.reset();
  bankDetails.branch_address.reset();
  bankDetails.upi_id.reset();
  update();
}

// An unknown key changes nothing. No update() is sent, so typing does not set off a rebuild in a
// view that follows this controller.
void CommonPurchaseBankSectionController::editField(const std::string& key, const QString& text) {
  const std::string value = text.toStdString();
  if (key == "bank_name") bankDetails.bank_name = value;
  else if (key == "account_holder_name") bankDetails.account_holder_name = value;
  else if (key == "branch_name") bankDetails.branch_name = value;
  else if (key == "upi_id") bankDetails.upi_id = value;
  else if (key == "ifsc_code") bankDetails.ifsc_code = text.toUpper().toStdString();
  else if (key == "account_number") {
    // Anything but digits is dropped: "1234-567 8" is kept as "12345678", and a text without
    // digits resets the number to none.
    QString digits;
    for (QChar c : text)
      if (c.isDigit()) digits += c;
    bankDetails.account_number = digits.isEmpty() ? std::nullopt : std::optional<std::string>(digits.toStdString());
  }
}

std::string CommonPurchaseBankSectionController::validate(bool bankDetailSetting) const {
  return bankDetails.validateBankDetails(bankDetailSetting && isSwitchOn);
}

}  // namespace kv::app::editor
