#include "editor/documents_controller.h"

#include <filesystem>

#include <QFileDialog>
#include <QFileInfo>

namespace kv::app::editor {

CommonDocumentController::CommonDocumentController(Documents docs, bool images, QObject* parent)
    : EditorController(parent),
      documents(docs ? std::move(docs) : std::make_shared<std::vector<data::CommonDocumentDetail>>()),
      onlyImage(images) {}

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
    data::CommonDocumentDetail d;
    d.name = name;
    d.size = static_cast<std::int64_t>(getFileSize(path));
    d.abs_path = path;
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
