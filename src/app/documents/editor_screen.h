#pragma once
// The document editor screens: the app bar with the type's title (and the Credit/Cash switch of
// invoices and notes off the phone), and the phone or desktop body assembled from the editor's
// shared views and the type's own section. One screen class serves the eleven types; the
// screen owns its controller.
#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "documents/document_editor.h"

namespace kv::app {
class RouteTable;
}

namespace kv::app::documents {

class DocumentEditorScreen : public QWidget {
  Q_OBJECT
 public:
  // Takes the controller (made by makeDocumentEditor) and starts its loading.
  explicit DocumentEditorScreen(std::unique_ptr<DocumentEditorController> controller, QWidget* parent = nullptr);
  ~DocumentEditorScreen() override;
  DocumentEditorController* controller() const { return controller_.get(); }
  // The document differs from what the editor showed once it had loaded.
  bool hasChanges() const;

 private:
  // The question before a save that takes stock below zero: "Save Anyway" or "Go Back".
  void askStockBelowZero(const QString& message);
  void rebuild(bool handFocusOver = false);
  QWidget* appBar();
  QWidget* body();
  QWidget* desktopBody();
  QWidget* mobileBody();
  QWidget* saveBar();

  std::unique_ptr<DocumentEditorController> controller_;
  std::shared_ptr<bool> cardOpen_;
  QWidget* content_ = nullptr;
  std::string opened_;  // the record as the loaded editor first showed it
  std::string openedParty_;  // the party name then
};

// The type's own section: the desktop arrangement or the phone one (none for "PBL" on
// desktops, whose fields are in the header tile, and for "EXP").
QWidget* typeSection(DocumentEditorController& controller, bool desktop);

// Opens the editor of a module code: by its named route where it has one, else by pushing the
// screen; `closed` runs when the editor's route is gone, however it closed, with what it closed
// with: after a save, a map of the document's "txnUuid" (empty for a new one) and "txnNumber".
void openDocumentEditor(QWidget* context, const std::string& moduleCode, std::optional<std::string> uuid,
                        std::function<void(const QVariant& result)> closed = {});

// The named routes of the editors: "/add-sale-order-screen", "/add-sales-quotations-screen",
// "/add-sales-delivery-challan-screen", "/add-sales-credit-debit-note" and
// "/add-purchase-credit-debit-note".
void registerDocumentRoutes(RouteTable& table);

}  // namespace kv::app::documents
