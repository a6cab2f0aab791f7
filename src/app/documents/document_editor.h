#pragma once
// The controllers of the eleven sales, purchase and expense document editors. They share one
// flow: load the initial data and the module's settings, make the editor's shared controllers
// once loaded (header, lines, shipping address, attachments, the vendor bank section of
// purchases and expenses, the type's own section), and save: set the header's module code,
// number base, status and due date, run the checks in their order, assemble the type's
// TransactionDetail and hand it to the transaction engine.
//
// What differs between the types is held by DocumentKind (one row per module code) and by the
// type controllers' own section and checks.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/transaction_detail.h"
#include "editor/address_controller.h"
#include "editor/common_journal_controller.h"
#include "editor/party_choices.h"
#include "editor/documents_controller.h"
#include "editor/line_items_controller.h"
#include "editor/settings_tiles.h"

namespace kv::app::documents {

// How a type treats the receipts (payments) entered on it at save.
enum class ReceiptRule {
  none,        // orders, quotations, challans: no receipts
  refuseZero,  // "Please Enter Amount" for a row of 0, then the balance-due rules
  dropZero,    // expenses: rows of 0 are left out; the balance-due rules still apply
};

struct DocumentKind {
  std::string moduleCode;
  data::TxnType type;
  QString title;        // the app bar's
  QString numberLabel;  // the phone number row's caption
  bool statusFromBalance = true;  // else always "TRAP"
  bool dueDateDefault = false;    // an empty due date becomes the document date
  ReceiptRule receipts = ReceiptRule::none;
  bool vendorBank = false;        // the vendor's bank details travel with the document
  bool keepsBalanceFlag = true;   // a stored document not "TRAP" is locked
  bool headerTakesFlag = false;   // the header's canEditBalance follows the flag
  bool appBarSwitch = false;      // Credit/Cash in the app bar (every type but the phone)
  std::string linesMessage;  // no line to save, or a line without an item
  bool isSales() const;
  bool isNote() const;

  // The kind of a module code; none for a code that names no document editor.
  static const DocumentKind* find(const std::string& moduleCode);
};

// The type section's record with a picker over one module of the global code list
// (conversion types, challan types).
struct GlobalDataChoice {
  std::vector<data::GlobalData> options;
  Rx<std::optional<data::GlobalData>> chosen;
  // The options of `module`, in stored order; chooses the first whose code is `storedCode`.
  void load(const std::vector<data::GlobalData>& globalData, const std::string& module,
            const std::optional<std::string>& storedCode);
  // Chooses option `index`; its code.
  std::optional<std::string> choose(int index);
};

class SaleInvoiceSectionController : public Controller {
  Q_OBJECT
 public:
  explicit SaleInvoiceSectionController(std::optional<data::SaleInvoice> stored, QObject* parent = nullptr);
  data::SaleInvoice saleInvoice;
};

class SaleOrderSectionController : public Controller {
  Q_OBJECT
 public:
  explicit SaleOrderSectionController(std::optional<data::SaleOrder> stored, QObject* parent = nullptr);
  data::SaleOrder saleOrder;
  GlobalDataChoice conversionTypes;
  void onInit(const std::vector<data::GlobalData>& globalData);
  void chooseConversionType(int index);
};

class QuotationSectionController : public Controller {
  Q_OBJECT
 public:
  explicit QuotationSectionController(std::optional<data::SalesQuotation> stored, QObject* parent = nullptr);
  data::SalesQuotation salesQuotation;
};

class ChallanTypeController : public Controller {
  Q_OBJECT
 public:
  explicit ChallanTypeController(std::optional<data::DeliveryChallan> stored, QObject* parent = nullptr);
  data::DeliveryChallan deliveryChallan;
  GlobalDataChoice challanTypes;
  void onInit(const std::vector<data::GlobalData>& globalData);
  void chooseChallanType(int index);
};

// The fields of a credit or debit note and its with-item choice (sales and purchase alike).
class NoteSectionController : public Controller {
  Q_OBJECT
 public:
  explicit NoteSectionController(std::optional<data::NoteFields> stored, QObject* parent = nullptr);
  data::NoteFields debitCreditNote;
  Rx<bool> isWithItem{true};
  void chooseWithItem(bool withItem);
};
using CreditDebitNoteController = NoteSectionController;
using PurchaseCreditDebitNoteSectionController = NoteSectionController;

class PurchaseInvoiceSectionController : public Controller {
  Q_OBJECT
 public:
  explicit PurchaseInvoiceSectionController(std::optional<data::PurchaseInvoice> stored, QObject* parent = nullptr);
  data::PurchaseInvoice purchaseInvoice;
};

class PurchaseOrderSectionController : public Controller {
  Q_OBJECT
 public:
  explicit PurchaseOrderSectionController(std::optional<data::PurchaseOrder> stored, QObject* parent = nullptr);
  data::PurchaseOrder purchaseOrder;
  GlobalDataChoice conversionTypes;
  void onInit(const std::vector<data::GlobalData>& globalData);
  void chooseConversionType(int index);
};

// The flow every editor follows.
class DocumentEditorController : public editor::EditorController {
  Q_OBJECT
 public:
  DocumentEditorController(const DocumentKind& kind, std::optional<std::string> uuid, QObject* parent = nullptr);
  ~DocumentEditorController() override;

  const DocumentKind& kind;
  std::optional<std::string> uuid;
  std::shared_ptr<data::TransactionDetail> storedDocument;
  editor::PartyChoices parties;
  std::optional<std::optional<std::string>> businessState;  // read with the document (see CommonJournalController)
  std::vector<data::AccountDropDownModel> accounts;
  editor::TxnNumber txnNumber;
  Rx<bool> isLoading{true};
  bool isLoaded = false;
  bool canEditBalance = true;
  editor::DocumentSettings settings;
  // Why the editor could not open (its data or its settings could not be read); empty otherwise.
  QString loadError;

  // The shared controllers, made once the data has loaded.
  std::unique_ptr<editor::CommonJournalController> header;
  std::unique_ptr<editor::CommonAddedItemSectionController> lines;
  std::unique_ptr<editor::CommonAddressController> address;
  std::unique_ptr<editor::CommonDocumentController> documents;
  std::unique_ptr<editor::CommonPurchaseBankSectionController> bankSection;  // vendor bank kinds only

  // Loading: the column list, the settings, then the initial data on the database worker;
  // `done` runs once the editor is loaded (or could not be).
  void onInit(std::function<void()> done = {});
  // Reads the module's settings; false (with loadError set) when they cannot be read.
  bool fetchSettings();
  // The save: its checks in order, then the engine. Answers the first refusal's message (also
  // shown), or the empty text once the document went to the engine.
  std::string save();
  // The lines a save takes: every line but those the user never touched.
  std::vector<data::CommonLineItems> linesToSave() const;
  // The record the save hands to the engine, as it would be assembled now.
  std::shared_ptr<data::TransactionDetail> assemble() const;
  // The record takes stock out: a sale, a challan, or a debit note made with items.
  bool takesStockOut(const data::TransactionDetail& record) const;
  // The answers to the question a save asks when it takes stock below zero: the save goes on as
  // asked, or the editor stays as it is with nothing stored.
  void saveAnyway();
  void goBack();

 signals:
  // The engine stored the document; the screen shows the message and closes.
  void saved(const QString& message);
  // A save would take stock below zero: `message` names each item ("Stock of Widget (16 in
  // stock, 20 going out) goes below zero."); nothing is stored until saveAnyway().
  void stockGoesBelowZero(const QString& message);

 protected:
  // The type section's controller, made with the stored document (when editing).
  virtual void makeTypeSection() {}
  // The type's own checks after the header check (empty when they pass).
  virtual std::string typeChecks() const { return {}; }
  // A new record of the type with its detail row.
  virtual std::shared_ptr<data::TransactionDetail> makeRecord() const = 0;

 private:
  void build(data::Result<std::shared_ptr<data::TransactionDetail>> result);
  std::string refuse(const std::string& message);

  // What a save takes out of stock (item uuid and quantity, free units included) on its date.
  struct StockCheck {
    std::vector<std::pair<std::string, double>> outgoing;
    std::int64_t date = 0;
    bool operator==(const StockCheck&) const = default;
  };
  void checkStock(StockCheck going);
  bool checkingStock_ = false;           // the stock is being read for a save
  std::optional<StockCheck> pending_;    // the question is open about this
  std::optional<StockCheck> cleared_;    // checked, or answered "Save Anyway": the save goes on
};

class AddSaleInvoiceController : public DocumentEditorController {
  Q_OBJECT
 public:
  explicit AddSaleInvoiceController(std::optional<std::string> uuid, QObject* parent = nullptr);
  std::unique_ptr<SaleInvoiceSectionController> section;

 protected:
  void makeTypeSection() override;
  std::string typeChecks() const override;
  std::shared_ptr<data::TransactionDetail> makeRecord() const override;
};

class AddSalesOrderController : public DocumentEditorController {
  Q_OBJECT
 public:
  explicit AddSalesOrderController(std::optional<std::string> uuid, QObject* parent = nullptr);
  std::unique_ptr<SaleOrderSectionController> section;

 protected:
  void makeTypeSection() override;
  std::string typeChecks() const override;
  std::shared_ptr<data::TransactionDetail> makeRecord() const override;
};

class AddSalesQuotationController : public DocumentEditorController {
  Q_OBJECT
 public:
  explicit AddSalesQuotationController(std::optional<std::string> uuid, QObject* parent = nullptr);
  ~AddSalesQuotationController() override;  // onClose: the column list is emptied
  std::unique_ptr<QuotationSectionController> section;

 protected:
  void makeTypeSection() override;
  std::string typeChecks() const override;
  std::shared_ptr<data::TransactionDetail> makeRecord() const override;
};

class AddSalesDeliveryChallanController : public DocumentEditorController {
  Q_OBJECT
 public:
  explicit AddSalesDeliveryChallanController(std::optional<std::string> uuid, QObject* parent = nullptr);
  std::unique_ptr<ChallanTypeController> section;

 protected:
  void makeTypeSection() override;
  std::string typeChecks() const override;
  std::shared_ptr<data::TransactionDetail> makeRecord() const override;
};

// Sales ("SCN", "SDN") and purchase ("PCN", "PDN") credit and debit notes.
class NoteEditorController : public DocumentEditorController {
  Q_OBJECT
 public:
  NoteEditorController(const DocumentKind& kind, std::optional<std::string> uuid, QObject* parent = nullptr);
  std::unique_ptr<NoteSectionController> section;
  // The note is supplied where the invoice it names ("Org. Inv No.") was supplied: the invoice of
  // the chosen party with that number, looked up on the database worker (the latest lookup wins).
  // Runs when the number is typed and when a party is chosen, whichever comes first.
  void takeOriginalPlaceOfSupply();

 protected:
  void makeTypeSection() override;
  std::string typeChecks() const override;
  std::shared_ptr<data::TransactionDetail> makeRecord() const override;
};
using AddSalesDebitCreditNoteController = NoteEditorController;
using AddPurchaseDebitCreditNoteController = NoteEditorController;

class AddExpenseController : public DocumentEditorController {
  Q_OBJECT
 public:
  explicit AddExpenseController(std::optional<std::string> uuid, QObject* parent = nullptr);
  bool isGst = true;
  // Refused with "Cannot change gst type once payment is maid" while the balance is locked;
  // otherwise the lines are emptied.
  void switchGst(bool withGst);

 protected:
  void makeTypeSection() override;
  std::shared_ptr<data::TransactionDetail> makeRecord() const override;
};

class AddPurchaseInvoiceController : public DocumentEditorController {
  Q_OBJECT
 public:
  explicit AddPurchaseInvoiceController(std::optional<std::string> uuid, QObject* parent = nullptr);
  std::unique_ptr<PurchaseInvoiceSectionController> section;

 protected:
  void makeTypeSection() override;
  std::shared_ptr<data::TransactionDetail> makeRecord() const override;
};

class AddPurchaseOrderController : public DocumentEditorController {
  Q_OBJECT
 public:
  explicit AddPurchaseOrderController(std::optional<std::string> uuid, QObject* parent = nullptr);
  std::unique_ptr<PurchaseOrderSectionController> section;

 protected:
  void makeTypeSection() override;
  std::string typeChecks() const override;
  std::shared_ptr<data::TransactionDetail> makeRecord() const override;
};

// The e-invoice references of sales invoices and notes: a real IRN has 64 characters, an e-way
// bill number 12 digits and an acknowledgement number 15. A longer text is refused at save
// with a message naming the field (the fields never cut what was typed or pasted).
inline constexpr int kIrnLength = 64;
inline constexpr int kEwayBillLength = 12;
inline constexpr int kAckNumberLength = 15;
// The first reference longer than its field allows, as the save's message; empty when all fit.
std::string eInvoiceReferenceCheck(const std::optional<std::string>& ewayBill, const std::optional<std::string>& irn,
                                   const std::optional<std::string>& ack);

// A line nobody touched: no item, text, price, charge, tax choice or account, quantity 1 or unset.
bool isUntouchedLine(const data::CommonLineItems& line);
// The document's name in messages ("Sales Invoice", "Purchase Debit Note", …).
QString moduleName(const std::string& moduleCode);
// The message of a save that failed for an internal reason.
QString documentNotSaved();

// The editor controller of a module code; null for a code that names no document editor.
std::unique_ptr<DocumentEditorController> makeDocumentEditor(const std::string& moduleCode,
                                                             std::optional<std::string> uuid);

}  // namespace kv::app::documents
