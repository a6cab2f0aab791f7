#pragma once
// Small controllers at the foot of the document editors: the attached files of a document
// (CommonDocumentController) and the vendor's bank details of purchase documents and expenses
// (CommonPurchaseBankSectionController).
#include <memory>
#include <string>
#include <vector>

#include "data/transaction_detail.h"
#include "editor/editor_support.h"

namespace kv::app::editor {

// Works on the host screen's own list of attachments: the host sees every change.
class CommonDocumentController : public EditorController {
  Q_OBJECT
 public:
  using Documents = std::shared_ptr<std::vector<data::CommonDocumentDetail>>;
  explicit CommonDocumentController(Documents documents, bool onlyImage = false, QObject* parent = nullptr);

  Documents documents;
  bool onlyImage = false;

  // Opens the platform's file picker (several files; images only when onlyImage) and adds
  // the picked files.
  void pickFile();
  // Adds picked files in order: a file whose name is already listed is skipped; the first
  // file of an empty list is the profile file.
  void addPickedFiles(const std::vector<std::string>& paths);
  // The file's size in MB (bytes / 1,048,576).
  static double getFileSize(const std::string& path);
  void removeFile(int index);
};

class CommonPurchaseBankSectionController : public EditorController {
  Q_OBJECT
 public:
  explicit CommonPurchaseBankSectionController(std::optional<data::GlobalDetails> bankDetails,
                                               QObject* parent = nullptr);

  data::GlobalDetails bankDetails;
  bool isSwitchOn = false;  // on when the details were stored with the document

  // Sets the switch and empties the form (the uuid stays).
  void onSwitchChanged(bool value);
  // Field edits: IFSC in capitals, the account number as its digits (cleared: none).
  void editField(const std::string& key, const QString& text);
  // The save check: only when the setting and the switch are both on.
  std::string validate(bool bankDetailSetting) const;
};

}  // namespace kv::app::editor
