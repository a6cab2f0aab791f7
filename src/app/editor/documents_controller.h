#pragma once
// Small controllers at the foot of the document editors: the attached files of a document
// (CommonDocumentController) and the vendor's bank details of purchase documents and expenses
// (CommonPurchaseBankSectionController).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/transaction_detail.h"
#include "editor/editor_support.h"
#include "shell/picked_file.h"

namespace kv::app::editor {

// A file the user picked, copied into the application's data folder.
struct StoredFileCopy {
  QString path;            // the copy
  std::int64_t bytes = 0;  // its real size
};
// The folder the copies of picked files live in: "attachments" in the application's data folder
// ($KV_DATA_DIR when set), beside the book.
QString attachmentsFolder();
// Copies `picked` into `folder` (attachmentsFolder() when empty) under a new uuid name that keeps
// the file's extension, so that two files of the same name never meet and the original may go.
// Only an ordinary file of at most `limit` bytes is read (see shell/picked_file.h). None when the
// file is not taken or cannot be copied; `why` then says so plainly.
std::optional<StoredFileCopy> copyPickedFile(const QString& picked, const QString& folder = {},
                                             std::int64_t limit = kAttachmentBytesLimit, QString* why = nullptr);
// A picked file larger than this is copied off the window's thread.
inline constexpr std::int64_t kCopyAsideBytes = std::int64_t{8} << 20;
// Whether a stored row names the file: an attachment or picture row (document_details) or a
// business's logo. Runs a query.
bool isFileReferenced(const std::string& path);
// On the database worker: removes each copy that no stored row names any more. Only copies in
// `folder` (attachmentsFolder() when empty) are ever removed, never a file elsewhere.
void removeUnreferencedCopies(std::vector<std::string> paths, const QString& folder = {});

// Works on the host screen's own list of attachments: the host sees every change. A picked file
// is copied into the data folder (`folder`, attachmentsFolder() when empty) and the row names
// the copy with its size in bytes. Copies that no row names once the controller goes (a file
// removed from the list, or picked and never saved) are removed then.
class CommonDocumentController : public EditorController {
  Q_OBJECT
 public:
  using Documents = std::shared_ptr<std::vector<data::CommonDocumentDetail>>;
  explicit CommonDocumentController(Documents documents, bool onlyImage = false, QObject* parent = nullptr);
  ~CommonDocumentController() override;

  Documents documents;
  bool onlyImage = false;
  QString folder;  // where the copies go; attachmentsFolder() when empty

  // Opens the platform's file picker (several files; images only when onlyImage) and adds
  // the picked files.
  void pickFile();
  // Adds picked files in order: a file whose name is already listed is skipped, as is one that
  // cannot be read or is not taken (not an ordinary file, larger than kAttachmentBytesLimit: said
  // so at once); the first file of an empty list is the profile file. Each is copied: one larger
  // than kCopyAsideBytes off the window's thread, and added once its copy is made.
  void addPickedFiles(const std::vector<std::string>& paths);
  // Takes the file off the list; its copy goes when no row names it (see above).
  void removeFile(int index);
  // Every copy made or let go by this controller that no stored row names is removed (the
  // destructor calls this: by then a save has stored its rows).
  void removeUnreferenced();

 private:
  // Adds a made copy of the file `name` to the list.
  void addCopy(const std::string& name, const QString& suffix, const StoredFileCopy& copy);
  std::vector<std::string> candidates_;  // copies made here and copies taken off the list
};

// A size in bytes as the attachment cards show it, in MB with two decimals ("3.90 MB").
QString megabytesText(std::int64_t bytes);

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
