#pragma once
// The sales invoice editor, built from the shared editor frame: the header tile with number,
// dates and due date, the party block, the line items card (items table, receipts, bank
// details, note, attachments and the document's figures) and the save bar. It proves the frame
// end to end: its save runs the checks in their order, sets the status and hands the assembled
// SalesInvoiceDetail to the document saver.
#include <functional>
#include <memory>
#include <optional>

#include <QWidget>

#include "data/result.h"
#include "data/transaction_detail.h"
#include "editor/common_journal_controller.h"
#include "editor/documents_controller.h"
#include "editor/line_items_controller.h"
#include "editor/settings_tiles.h"

class QVBoxLayout;

namespace kv::app::editor {

// Stores a whole document (the transaction engine's addTransaction). Runs on the database
// worker.
using DocumentSaver = std::function<data::Result<>(const data::TransactionDetail&)>;
// The process's saver; the transaction engine sets it. Without one a save fails with a message.
DocumentSaver& documentSaver();

// What the editor loads before it shows the form.
struct SalesInvoiceInitialData {
  std::vector<PartyDropDownModel> parties;
  std::vector<data::AccountDropDownModel> accounts;
  TxnNumber txnNumber;
  static SalesInvoiceInitialData load();  // runs queries
};

class AddSalesInvoiceScreen : public QWidget {
  Q_OBJECT
 public:
  // `registerController` puts the shared controllers on the route (by type); without it the
  // screen owns them.
  explicit AddSalesInvoiceScreen(QWidget* parent = nullptr);

  // Builds the form from loaded data (the load's result, or a test's).
  void build(SalesInvoiceInitialData data);

  CommonJournalController* header() const { return header_.get(); }
  CommonAddedItemSectionController* lines() const { return lines_.get(); }
  CommonDocumentController* attachments() const { return documents_.get(); }
  const DocumentSettings& settings() const { return settings_; }

  // The save action: checks, assembles, stores. Returns the message shown.
  QString save();
  // The document as it would be stored now (after a successful check).
  data::SalesInvoiceDetail assemble() const;

 signals:
  void saved(const QString& message);

 private:
  void rebuildBody();
  QWidget* headerTile();
  QWidget* partyBlock();
  QWidget* lineCard();
  QWidget* itemsTable();
  QWidget* bottomLeft();
  QWidget* bottomRight();
  void repriceFromLines();

  std::unique_ptr<CommonJournalController> header_;
  std::unique_ptr<CommonAddedItemSectionController> lines_;
  std::unique_ptr<CommonDocumentController> documents_;
  std::shared_ptr<std::vector<data::CommonLineItems>> lineList_;
  DocumentSettings settings_;
  QVBoxLayout* body_ = nullptr;
  QWidget* content_ = nullptr;
  QWidget* table_ = nullptr;
  QWidget* right_ = nullptr;
  QWidget* receipts_ = nullptr;
  bool saving_ = false;
};

}  // namespace kv::app::editor
