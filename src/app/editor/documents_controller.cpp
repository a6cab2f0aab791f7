#include "editor/documents_controller.h"

#include <filesystem>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include "shell/database_worker.h"
#include "shell/startup.h"
#include "db/records.h"
#include "platform/log.h"

namespace kv::app::editor {

QString attachmentsFolder() { return QString::fromStdString(kv::app::attachmentsFolder().string()); }

std::optional<StoredFileCopy> copyPickedFile(const QString& picked, const QString& folder) {
  const QFileInfo source(picked);
  if (!source.isFile() || !source.isReadable()) return std::nullopt;
  const QString into = folder.isEmpty() ? attachmentsFolder() : folder;
  if (!QDir().mkpath(into)) {
    platform::debugLog("Could not make the folder " + into.toStdString());
    return std::nullopt;
  }
  const QString suffix = source.fileName().contains(QLatin1Char('.'))
                             ? source.fileName().mid(source.fileName().lastIndexOf(QLatin1Char('.')))
                             : QString();
  const QString target = QDir(into).absoluteFilePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + suffix);
  if (!QFile::copy(picked, target)) {
    platform::debugLog("Could not copy a picked file");
    return std::nullopt;
  }
  QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);  // the owner's only
  return StoredFileCopy{target, QFileInfo(target).size()};
}

bool isFileReferenced(const std::string& path) {
  if (db::Document_detail().select().abs_path().equals(path).toCount() > 0) return true;
  return db::User_busines().select().logo().equals(path).toCount() > 0;
}

void removeUnreferencedCopies(std::vector<std::string> paths, const QString& folder) {
  if (paths.empty()) return;
  const QString root = QDir(folder.isEmpty() ? attachmentsFolder() : folder).absolutePath() + QLatin1Char('/');
  DatabaseWorker::instance().run<int>(
      nullptr,
      [paths = std::move(paths), root] {
        int removed = 0;
        for (const auto& p : paths) {
          const QString file = QFileInfo(QString::fromStdString(p)).absoluteFilePath();
          if (!file.startsWith(root) || isFileReferenced(p)) continue;
          if (QFile::remove(file)) ++removed;
        }
        return removed;
      },
      {});
}

QString megabytesText(std::int64_t bytes) {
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
    for (const auto& d : *documents) listed = listed || d.name == name;
    if (listed) continue;
    const auto copy = copyPickedFile(QString::fromStdString(path), folder);
    if (!copy) {
      showMessage(QStringLiteral("The file %1 could not be read").arg(info.fileName()));
      continue;
    }
    candidates_.push_back(copy->path.toStdString());
    data::CommonDocumentDetail d;
    d.name = name;
    d.size = copy->bytes;
    d.abs_path = copy->path.toStdString();
    d.mime_type = suffix.toStdString();
    d.profile_flag = documents->empty() ? 1 : 0;
    documents->push_back(std::move(d));
  }
  update();
}

double CommonDocumentController::getFileSize(const std::string& path) {
  std::error_code error;
  const auto bytes = std::filesystem::file_size(path, error);
  return error ? 0.0 : static_cast<double>(bytes) / 1048576.0;
}

void CommonDocumentController::removeFile(int index) {
  if (index < 0 || index >= static_cast<int>(documents->size())) return;
  if (const auto& path = (*documents)[index].abs_path) candidates_.push_back(*path);
  documents->erase(documents->begin() + index);
  update();
}

CommonPurchaseBankSectionController::CommonPurchaseBankSectionController(std::optional<data::GlobalDetails> details,
                                                                         QObject* parent)
    : EditorController(parent), bankDetails(details.value_or(data::GlobalDetails{})) {
  isSwitchOn = bankDetails.uuid && !bankDetails.uuid->empty();
}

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

void CommonPurchaseBankSectionController::editField(const std::string& key, const QString& text) {
  const std::string value = text.toStdString();
  if (key == "bank_name") bankDetails.bank_name = value;
  else if (key == "account_holder_name") bankDetails.account_holder_name = value;
  else if (key == "branch_name") bankDetails.branch_name = value;
  else if (key == "upi_id") bankDetails.upi_id = value;
  else if (key == "ifsc_code") bankDetails.ifsc_code = text.toUpper().toStdString();
  else if (key == "account_number") {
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
