/*
 * Runs the editors of all document kinds through one flow, with a table row for each kind and
 * small subclasses for what differs. onInit() reads the settings, then the document on the
 * database worker, and build() makes the header, lines, address and attachment controllers and
 * wires them together. save() checks these parts in a fixed order, assembles one record and hands
 * it to the worker. A save that takes goods out of stock leaves save() for a stock check and
 * enters it again once that is answered, so checkingStock_, pending_ and cleared_ decide how far a
 * call gets.
 */
#include "documents/document_editor.h"

#include <algorithm>
#include <array>

#include "shell/ardeno_app.h"
#include "data/balances.h"
#include "data/drop_downs.h"
#include "data/gst_states.h"
#include "shell/database_worker.h"
#include "editor/items_table.h"
#include "editor/shown_texts.h"
#include "ledger/transaction_dao.h"
#include "ledger/transaction_service.h"
#include "shell/metadata_bloc.h"
#include "shell/user_text.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace kv::app::documents {

using data::TxnType;

namespace {

// Built once on first use and kept for the whole run, so pointers from DocumentKind::find() stay
// valid. The rows are filled by position: a new or moved field in DocumentKind shifts the values,
// and neighbouring true/false values can change places without a compile error.
const std::array<DocumentKind, 11>& kinds() {
  static const std::array<DocumentKind, 11> all = [] {
    std::array<DocumentKind, 11> k;
    // Invoices, notes and expenses take receipts (payments) and follow their balance.
    k[0] = {"INV", TxnType::saleInvoice, QStringLiteral("Sales Invoice"), QStringLiteral("Invoice no."),
            true, true, ReceiptRule::refuseZero, false, true, true, true, "Please add items to sale"};
    k[1] = {"SOR", TxnType::saleOrder, QStringLiteral("Sales Order"), QStringLiteral("Order no."),
            false, false, ReceiptRule::none, false, true, false, false, "Please add items to Sale"};
    k[2] = {"SQU", TxnType::saleQuotation, QStringLiteral("Quote"), QStringLiteral("Quote no."),
            false, false, ReceiptRule::none, false, false, false, false, "Please add items to Sale"};
    k[3] = {"SDC", TxnType::saleDelivery, QStringLiteral("Delivery Challan"), QStringLiteral("Challan no."),
            false, false, ReceiptRule::none, false, false, false, false, "Please add items to sale"};
    k[4] = {"SCN", TxnType::saleCreditNote, QStringLiteral("Credit Note"), QStringLiteral("CN no."),
            true, false, ReceiptRule::refuseZero, false, true, true, true, "Please add items to sale"};
    k[5] = {"SDN", TxnType::saleDebitNote, QStringLiteral("Debit Note"), QStringLiteral("DN no."),
            true, false, ReceiptRule::refuseZero, false, true, true, true, "Please add items to sale"};
    k[6] = {"EXP", TxnType::expense, QStringLiteral("Add Expense"), QStringLiteral("Expense no."),
            true, true, ReceiptRule::dropZero, true, true, true, false, "Please add expenses"};
    k[7] = {"PBL", TxnType::purchaseInvoice, QStringLiteral("Add Purchase Invoice"), QStringLiteral("Purchase no."),
            true, true, ReceiptRule::refuseZero, true, true, true, true, "Please add items to purchase"};
    k[8] = {"POR", TxnType::purchaseOrder, QStringLiteral("Purchase Order"), QStringLiteral("Order no."),
            false, false, ReceiptRule::none, true, true, false, false, "Please add items to purchase"};
    k[9] = {"PCN", TxnType::purchaseCreditNote, QStringLiteral("Credit Note"), QStringLiteral("CN no."),
            true, false, ReceiptRule::refuseZero, true, true, true, true, "Please add items to Purchase"};
    k[10] = {"PDN", TxnType::purchaseDebitNote, QStringLiteral("Debit Note"), QStringLiteral("DN no."),
             true, false, ReceiptRule::refuseZero, true, true, true, true, "Please add items to Purchase"};
    return k;
  }();
  return all;
}

// Looks the bloc up in the root scope once and keeps it in the controller. Without a root scope
// the result is null, and a later call tries again.
MetaDataBloc* metaDataOf(editor::EditorController& c) {
  if (!c.metaDataBloc)
    if (AppScope* scope = rootScope()) c.metaDataBloc = scope->find<MetaDataBloc>();
  return c.metaDataBloc;
}

// The result is a reference, so the empty case needs a vector that outlives the call; a temporary
// would dangle.
const std::vector<data::GlobalData>& globalDataOf(editor::EditorController& c) {
  static const std::vector<data::GlobalData> none;
  MetaDataBloc* meta = metaDataOf(c);
  return meta ? meta->globalData : none;
}

// Gives null both for a new document, which has nothing stored, and for a record of another type.
// The pointer is borrowed from the stored record and must not outlive it.
template <class Detail>
const Detail* storedAs(const std::shared_ptr<data::TransactionDetail>& stored) {
  return dynamic_cast<const Detail*>(stored.get());
}

}  // namespace

bool DocumentKind::isSales() const { return data::isSaleType(type); }
bool DocumentKind::isNote() const {
  return moduleCode == "SCN" || moduleCode == "SDN" || moduleCode == "PCN" || moduleCode == "PDN";
}

// An unknown code gives null. The subclass constructors below dereference the result at once, so
// the codes they pass must keep their rows in kinds().
const DocumentKind* DocumentKind::find(const std::string& moduleCode) {
  for (const auto& k : kinds())
    if (k.moduleCode == moduleCode) return &k;
  return nullptr;
}

// ---- Type sections ----------------------------------------------------------------------------

void GlobalDataChoice::load(const std::vector<data::GlobalData>& globalData, const std::string& module,
                            const std::optional<std::string>& storedCode) {
  // Starts afresh on each call, so loading twice does not double the options. The first option
  // with the stored code is chosen; a code that is not among them leaves nothing chosen.
  options.clear();
  for (const auto& g : globalData)
    if (g.module == module) options.push_back(g);
  std::optional<data::GlobalData> found;
  for (const auto& o : options)
    if (storedCode && o.code == storedCode) {
      found = o;
      break;
    }
  chosen.set(found);
}

// The index counts within the filtered options, not within all global data. With three options 0
// to 2 are taken, while -1 or 3 returns nothing and leaves the earlier choice as it was.
std::optional<std::string> GlobalDataChoice::choose(int index) {
  if (index < 0 || index >= static_cast<int>(options.size())) return std::nullopt;
  chosen.set(options[index]);
  return options[index].code;
}

SaleInvoiceSectionController::SaleInvoiceSectionController(std::optional<data::SaleInvoice> stored, QObject* parent)
    : Controller(parent), saleInvoice(stored.value_or(data::SaleInvoice{})) {}

SaleOrderSectionController::SaleOrderSectionController(std::optional<data::SaleOrder> stored, QObject* parent)
    : Controller(parent), saleOrder(stored.value_or(data::SaleOrder{})) {}

// Loading only marks the option that fits the stored code. The order's own conversion_type is not
// touched, so a code that is no longer offered is still there when the order is saved again.
void SaleOrderSectionController::onInit(const std::vector<data::GlobalData>& globalData) {
  conversionTypes.load(globalData, "conversion_type", saleOrder.conversion_type);
  update();
}

// An index out of range yields no code, and the order then keeps the one it had. The view is
// updated either way.
void SaleOrderSectionController::chooseConversionType(int index) {
  if (auto code = conversionTypes.choose(index)) saleOrder.conversion_type = code;
  update();
}

QuotationSectionController::QuotationSectionController(std::optional<data::SalesQuotation> stored, QObject* parent)
    : Controller(parent), salesQuotation(stored.value_or(data::SalesQuotation{})) {}

ChallanTypeController::ChallanTypeController(std::optional<data::DeliveryChallan> stored, QObject* parent)
    : Controller(parent), deliveryChallan(stored.value_or(data::DeliveryChallan{})) {}

void ChallanTypeController::onInit(const std::vector<data::GlobalData>& globalData) {
  challanTypes.load(globalData, "challan_type", deliveryChallan.challan_type);
  update();
}

void ChallanTypeController::chooseChallanType(int index) {
  if (auto code = challanTypes.choose(index)) deliveryChallan.challan_type = code;
  update();
}

// A new note starts as one with items. For a stored note without the flag, isWithItem shows false
// while the record's own field stays empty. The record's field is the one that goes into the saved
// note.
NoteSectionController::NoteSectionController(std::optional<data::NoteFields> stored, QObject* parent)
    : Controller(parent) {
  if (stored) {
    debitCreditNote = *stored;
    isWithItem.set(debitCreditNote.is_with_item.value_or(false));
  } else {
    debitCreditNote.is_with_item = true;
  }
}

// Sets the record's field and the observable together: the first is saved and decides whether the
// note takes stock out, the second is what listeners follow.
void NoteSectionController::chooseWithItem(bool withItem) {
  debitCreditNote.is_with_item = withItem;
  isWithItem.set(withItem);
  update();
}

PurchaseInvoiceSectionController::PurchaseInvoiceSectionController(std::optional<data::PurchaseInvoice> stored,
                                                                   QObject* parent)
    : Controller(parent), purchaseInvoice(stored.value_or(data::PurchaseInvoice{})) {}

PurchaseOrderSectionController::PurchaseOrderSectionController(std::optional<data::PurchaseOrder> stored,
                                                               QObject* parent)
    : Controller(parent), purchaseOrder(stored.value_or(data::PurchaseOrder{})) {}

void PurchaseOrderSectionController::onInit(const std::vector<data::GlobalData>& globalData) {
  conversionTypes.load(globalData, "conversion_type", purchaseOrder.conversion_type);
  update();
}

void PurchaseOrderSectionController::chooseConversionType(int index) {
  if (auto code = conversionTypes.choose(index)) purchaseOrder.conversion_type = code;
  update();
}

// ---- The shared flow --------------------------------------------------------------------------

DocumentEditorController::DocumentEditorController(const DocumentKind& k, std::optional<std::string> id,
                                                   QObject* parent)
    : EditorController(parent), kind(k), uuid(std::move(id)) {}

DocumentEditorController::~DocumentEditorController() = default;

// Fails only when the settings bloc cannot be found, and then leaves the reason in loadError.
// Settings that are there but unreadable still count as success, with the defaults in their place.
bool DocumentEditorController::fetchSettings() {
  MetaDataBloc* meta = metaDataOf(*this);
  if (!meta) {
    platform::debugLog(std::string("Settings of ") + kind.moduleCode + " not read: the settings are not loaded");
    loadError = QStringLiteral("The %1 settings cannot be read").arg(moduleName(kind.moduleCode));
    return false;
  }
  // Settings that cannot be read are said once, naming the module, and the editor opens with the
  // settings the module came with; the stored text is left as it is.
  bool unreadable = false;
  settings = editor::DocumentSettings::readOrDefaults(*meta, kind.moduleCode, &unreadable);
  if (unreadable)
    if (auto message = editor::unreadableSettingsMessageOnce(*meta, kind.moduleCode)) showMessage(*message);
  return true;
}

// Calls done, when given, on every path, also after a failure, so the caller has to look at
// loadError or isLoaded. Without settings done runs before onInit() returns; otherwise it runs
// from the worker's answer. The list of item columns set here is shared between editors, not owned
// by this one.
void DocumentEditorController::onInit(std::function<void()> done) {
  // The columns of the desktop items table: purchases show ITC eligibility (a business without a
  // GSTIN claims none: the choice is not offered).
  if (kind.moduleCode != "EXP")
    editor::RowItemTypes::currentList().set(
        editor::RowItemTypes::filteredValues(!kind.isSales() && data::businessIsRegistered()));
  isLoading.set(true);
  if (!fetchSettings()) {
    isLoading.set(false);
    update();
    if (done) done();
    return;
  }
  using R = data::Result<std::shared_ptr<data::TransactionDetail>>;
  // The document and the parties its picker offers, read in one turn of the worker.
  struct Opened {
    R result;
    editor::PartyChoices parties;
    // The outer optional stays empty when the document could not be read and the state was
    // therefore never asked for. The inner one holds the answer, which may itself be empty.
    std::optional<std::optional<std::string>> businessState;
  };
  DatabaseWorker::instance().run<std::shared_ptr<Opened>>(
      this,
      [id = uuid, type = kind.type] {
        // For a new document id is empty, and the same call then brings the data a fresh editor
        // starts from.
        auto opened = std::make_shared<Opened>(
            Opened{ledger::TransactionService().getInitialTransactionData(id, type), editor::PartyChoices()});
        // When the document could not be read, the parties and the state are not read either;
        // build() stops at the failure and makes no header to use them.
        if (opened->result.isSuccess) {
          opened->parties = editor::PartyChoices::read();
          opened->businessState = ledger::businessState();
        }
        return opened;
      },
      [this, done](std::shared_ptr<Opened> opened) {
        // Both must be in place before build(), which hands them to the header it makes.
        parties = std::move(opened->parties);
        businessState = std::move(opened->businessState);
        build(std::move(opened->result));
        if (done) done();
      },
      [this, done](const std::string& error) {
        // An error of the worker is turned into a failed result, so that build() remains the one
        // place that sets loadError and ends the loading.
        build(R::internalFailure(error));
        if (done) done();
      });
}

// An id without a record counts as not found, even if the read itself succeeded. The failed
// message is compared word for word, prefix included: if the text changes where it is raised, the
// user is told that the document could not be opened instead. After a failure header, lines and
// the other parts stay null, which is why save() tests header first.
void DocumentEditorController::build(data::Result<std::shared_ptr<data::TransactionDetail>> result) {
  if (!result.isSuccess || (uuid && !result.dataClass)) {
    if (!result.isSuccess) platform::debugLog("Document not opened: " + result.message);
    loadError = result.isSuccess || result.message == "Exception: The document was not found"
                    ? QStringLiteral("The document was not found")
                    : QStringLiteral("The %1 could not be opened").arg(moduleName(kind.moduleCode));
    isLoading.set(false);
    update();
    return;
  }
  // Each part of the result is optional, and one that is missing or of the wrong shape is passed
  // over. The accounts are appended to the member, so build() is meant to run once for each
  // editor.
  if (auto it = result.data.find("cash_bank_accounts"); it != result.data.end() && it->is_array())
    for (const Json& a : *it) accounts.push_back(data::AccountDropDownModel::fromMap(a));
  if (auto it = result.data.find("txn_number"); it != result.data.end()) txnNumber = editor::TxnNumber::fromMap(*it);
  std::optional<db::Txn_series_setting> series;
  if (auto it = result.data.find("txn_series"); it != result.data.end() && it->is_object())
    series = db::Txn_series_setting::fromMap(*it);
  std::optional<data::CommonJournal> storedJournal;
  if (uuid) {
    storedDocument = *result.dataClass;
    storedJournal = storedDocument->txnCommonJournal;
    // For the kinds that keep this flag, only a stored status of exactly TRAP leaves the balance
    // editable. A stored document without a status does not match and is locked.
    if (kind.keepsBalanceFlag) canEditBalance = storedJournal->txn_status == std::optional<std::string>("TRAP");
    // The document's own number takes the place of the suggested one, so that editing does not
    // renumber it.
    txnNumber = {storedJournal->txn_number.value_or(""), storedJournal->base_txn_number.value_or(0)};
  }
  MetaDataBloc* meta = metaDataOf(*this);
  // The shared controllers of the editor, made once.
  header = std::make_unique<editor::CommonJournalController>(accounts, storedJournal, settings.invoiceLvlDiscount,
                                                             parties, txnNumber,
                                                             kind.headerTakesFlag ? canEditBalance : true);
  header->view = view;
  header->numberSeries = series;
  header->metaDataBloc = meta;
  header->txnType = kind.type;
  header->businessState = businessState;
  // Connected before onInit(), so that a message raised while the header starts up is passed on
  // too. save() relies on this link: what the header says during its checks has already been
  // shown.
  connect(header.get(), &EditorController::messageShown, this, &EditorController::messageShown);
  if (storedDocument) header->receivedBefore = storedDocument->receivedBefore;
  header->onInit();
  if (storedDocument) header->keepStoredPricing(storedDocument->txnCommonLineItems);
  // The editor works on a copy of the stored lines, so storedDocument keeps them as they were
  // read. The documents further down are copied in the same way.
  auto lineList = std::make_shared<std::vector<data::CommonLineItems>>(
      storedDocument ? storedDocument->txnCommonLineItems : std::vector<data::CommonLineItems>{});
  lines = std::make_unique<editor::CommonAddedItemSectionController>(
      lineList, kind.moduleCode, storedJournal ? storedJournal->is_reverse_charge.value_or(false) : false);
  lines->view = view;
  lines->metaDataBloc = meta;
  connect(lines.get(), &EditorController::messageShown, this, &EditorController::messageShown);
  // Every change of the lines reprices the document.
  connect(lines.get(), &Controller::updated, header.get(),
          [this] { header->reprice(*lines->lineItems, lines->totalQty, lines->isReverseCharge()); });
  // Runs after the repricing is connected, so an update sent while the lines start up already
  // reaches the header's totals.
  lines->onInit();
  address = std::make_unique<editor::CommonAddressController>(storedJournal ? storedJournal->ship_add_uuid : std::nullopt);
  address->view = view;
  address->onInit();
  // The chosen party's own address does not ship to a party of another name.
  connect(header.get(), &editor::CommonJournalController::partyReleased, address.get(),
          [a = address.get()](const editor::PartyDropDownModel& party) {
            // The address is dropped only if it is the one the released party brought along. If
            // another address was chosen, or the party has none of its own, the choice stays.
            const auto& chosen = a->selectedAddress();
            if (!chosen || !party.address_uuid || chosen->uuid != party.address_uuid) return;
            a->selectedIndex.set(-1);
            a->selectedAddress.set(std::nullopt);
          });
  // An unregistered buyer is supplied where the goods are shipped.
  if (kind.isSales())
    address->selectedAddress.listen(header.get(), [h = header.get()](const std::optional<data::AddressDetail>& a) {
      // (The stored shipping address, read as the editor opens, changes nothing.)
      if (a && a->uuid != h->journal.ship_add_uuid) h->chooseShipTo(a->state);
    });
  documents = std::make_unique<editor::CommonDocumentController>(std::make_shared<std::vector<data::CommonDocumentDetail>>(
      storedDocument ? storedDocument->documents : std::vector<data::CommonDocumentDetail>{}));
  documents->view = view;
  // Other kinds have no bank section, so its users have to test the pointer as well as the flag.
  if (kind.vendorBank)
    bankSection = std::make_unique<editor::CommonPurchaseBankSectionController>(
        storedDocument ? storedDocument->bankDetails : std::nullopt);
  // Comes after the header is made because a type section may need it: the one for notes listens
  // to the header's chosen party.
  makeTypeSection();
  isLoading.set(false);
  isLoaded = true;
  update();
}

// Returns the first complaint in the order the fields are given, or an empty text when all pass. A
// missing value passes, and so does one of exactly the limit. Length is counted on the QString,
// not on the UTF-8 bytes, so an accented letter that takes two bytes counts as one.
std::string eInvoiceReferenceCheck(const std::optional<std::string>& ewayBill, const std::optional<std::string>& irn,
                                   const std::optional<std::string>& ack) {
  const auto tooLong = [](const std::optional<std::string>& text, int limit) {
    return text && QString::fromStdString(*text).size() > limit;
  };
  const auto message = [](const char* field, int limit) {
    return std::string(field) + " cannot be longer than " + std::to_string(limit) + " characters";
  };
  if (tooLong(ewayBill, kEwayBillLength)) return message("E-Way Bill No.", kEwayBillLength);
  if (tooLong(irn, kIrnLength)) return message("IRN Number", kIrnLength);
  if (tooLong(ack, kAckNumberLength)) return message("Ack. Number", kAckNumberLength);
  return {};
}

QString moduleName(const std::string& moduleCode) { return editor::moduleDisplayName(moduleCode); }

QString documentNotSaved() { return QStringLiteral("The document could not be saved. Please try again."); }

// A line is untouched while each field tested here is blank, zero or at its starting value. A
// quantity of 1 is such a value: a line with no name, quantity 1 and price 0 is left out of the
// save, but with quantity 2 it counts as touched and save() then refuses it for having no item
// name.
bool isUntouchedLine(const data::CommonLineItems& l) {
  const auto blank = [](const std::optional<std::string>& t) { return !t || t->empty(); };
  const auto none = [](const std::optional<double>& v) { return !v || *v == 0; };
  return blank(l.item_name) && blank(l.inventory_uuid) && blank(l.description) && blank(l.hsn_sac_code) &&
         (!l.qty || *l.qty == 1) && none(l.unit_price) && none(l.discount_value) && none(l.freight_unit_charge) &&
         none(l.delivery_unit_charge) && none(l.cess) && none(l.add_cess) && !l.unit_uuid && !l.gst_rate_uuid &&
         !l.gst_rate && !l.tax_type &&
         // the desktop table marks a line without a discount "Flat", as its selector shows it
         (!l.discount_type || (*l.discount_type == data::FlatPercentageOptions::flat && none(l.discount_value))) &&
         !l.cess_type && !l.itc_eligibility && !l.account_uuid &&
         blank(l.expense_type_uuid);
}

// save() checks this list and assemble() builds it again for the record, so the lines that are
// stored are the lines that were checked. Before build() has run there are none.
std::vector<data::CommonLineItems> DocumentEditorController::linesToSave() const {
  std::vector<data::CommonLineItems> kept;
  if (!lines) return kept;
  for (const auto& l : *lines->lineItems)
    if (!isUntouchedLine(l)) kept.push_back(l);
  return kept;
}

// Shows the message and gives it back, so that a check in save() can end with a single return.
std::string DocumentEditorController::refuse(const std::string& message) {
  showMessage(QString::fromStdString(message));
  return message;
}

// Returns the text of a refusal. An empty text does not mean saved: the call may have been ignored
// because the editor is busy or a stock question is open, or the work may have gone to the worker.
// Success is told by the saved signal. As checkStock() calls this again from the top, everything
// here must bear being run twice.
std::string DocumentEditorController::save() {
  if (!header || isLoading() || checkingStock_ || pending_) return {};
  // This is the header's own journal, not a copy, so what is set here remains after a refusal.
  // That matters for the number: with a suggested base of 7 the first try makes it 8, and a second
  // try finds 8 instead of 7 and does not add another one.
  auto& j = header->journal;
  header->releaseRenamedParty();  // before the shipping address is read: it may go with the party
  const auto& chosenAddress = address->selectedAddress();
  j.ship_add_uuid = chosenAddress ? chosenAddress->uuid : std::nullopt;
  j.module_type = kind.moduleCode;
  if (kind.dueDateDefault && !j.due_date) j.due_date = j.txn_date;
  // The suggested number was kept: the series moves on by one (once: the base then differs).
  if (!j.txn_uuid && j.base_txn_number == header->txnNumber.base_number && j.txn_number == header->txnNumber.number)
    j.base_txn_number = j.base_txn_number.value_or(0) + 1;
  // Kinds that do not follow their balance get the same fixed status on each save.
  j.txn_status = kind.statusFromBalance ? header->statusFromBalanceDue() : "TRAP";

  QString headerMessage;
  // validateJournal() answers only yes or no and tells the reason through its signal, so a second
  // connection catches the text for the caller. It writes to a local variable and has to be cut
  // before this function returns.
  auto listening = connect(header.get(), &EditorController::messageShown, this,
                           [&headerMessage](const QString& text, SnackBarTypes) { headerMessage = text; });
  const bool headerPasses = header->validateJournal(settings.searchPhone, settings.gstin, settings.pan);
  disconnect(listening);
  // Returned without refuse(): the header's message has already gone out through the link made in
  // build(), and the user would see it twice.
  if (!headerPasses) return headerMessage.toStdString();
  if (const std::string m = typeChecks(); !m.empty()) return refuse(m);
  // A name typed in an item cell without choosing an item is said before anything else about
  // the lines: the line does not hold it.
  if (lines && editor::lineWithUntakenItemName(*lines)) return refuse(editor::untakenItemMessage().toStdString());
  // Lines the user never touched (the desktop's empty line, "+ Add New" left blank) stay out;
  // every line that goes must name its item.
  const auto list = linesToSave();
  if (list.empty()) return refuse(kind.linesMessage);
  for (const auto& l : list)
    if (l.item_name.value_or("").empty()) return refuse(kind.linesMessage);
  if (kind.receipts == ReceiptRule::refuseZero) {
    if (const std::string m = header->validateReceipts(settings.partialPayment); !m.empty()) return refuse(m);
  } else if (kind.receipts == ReceiptRule::dropZero) {
    // Under this rule only the balance is checked. A receipt that rounds to zero is no reason to
    // refuse, as assemble() leaves it out.
    if (const std::string m = j.validateBalanceDue(settings.partialPayment); !m.empty()) return refuse(m);
  }
  if (kind.vendorBank && bankSection) {
    if (const std::string m = bankSection->validate(settings.bankDetail); !m.empty()) return refuse(m);
  }

  // A snapshot that the worker shares. What the user edits while it is being stored changes the
  // header and the lines, not this record.
  const std::shared_ptr<const data::TransactionDetail> record = assemble();
  // What goes out of stock: a save that takes an item below zero asks first, once (it is not
  // refused). The check is on the worker; the save comes back here once it is answered.
  StockCheck going;
  // Holds the date and one entry for each line with a stock item, so an item on two lines appears
  // twice. Free goods leave the stock as well, but a negative free quantity counts as none:
  // quantity 10 with 2 free gives 12, with -2 free it gives 10.
  going.date = record->txnCommonJournal.txn_date;
  if (takesStockOut(*record))
    for (const auto& l : record->txnCommonLineItems)
      if (l.inventory_uuid)
        going.outgoing.emplace_back(*l.inventory_uuid, l.qty.value_or(0) + std::max(l.free_qty.value_or(0), 0.0));
  // Goes on only if exactly this check has been answered. If the quantity was 5 when the question
  // was put and is 6 now, the two differ and the stock is checked again. An empty cleared_ differs
  // from any check.
  if (!going.outgoing.empty() && going != cleared_) {
    checkStock(std::move(going));
    return {};
  }
  // An answer serves for one save. If storing fails and the user tries again, the stock is looked
  // at anew, since it may have changed.
  cleared_.reset();

  isLoading.set(true);
  update();
  DatabaseWorker::instance().run<data::Result<>>(
      this, [record] { return ledger::TransactionService().addTransaction(*record); },
      [this](data::Result<> result) {
        // isLoading stays true after a success, so a further save() returns at its first test and
        // the document is not stored twice. Only the failures below release it for another try.
        if (result.isSuccess) {
          showMessage(QString::fromStdString(result.message), SnackBarTypes::success);
          emit saved(QString::fromStdString(result.message));
          return;
        }
        isLoading.set(false);
        update();
        showMessage(editor::failureMessage(result, documentNotSaved()));
      },
      [this](const std::string& error) {
        isLoading.set(false);
        update();
        showMessage(workerFailure(error, documentNotSaved()));
      });
  return {};
}

// Asks the worker whether the goods are there. If so, the check is noted as cleared and save()
// runs again from the start; if not, it waits in pending_ for the user's answer. When the check
// itself fails, nothing is saved and the user is told so.
void DocumentEditorController::checkStock(StockCheck going) {
  checkingStock_ = true;
  DatabaseWorker::instance().run<std::string>(
      this,
      [outgoing = going.outgoing, date = going.date, replacing = uuid] {
        return data::shortfallMessage(data::stockShortfalls(outgoing, date, platform::nowMillis(), replacing));
      },
      [this, going](const std::string& shortfall) {
        // Has to be reset before save() is called below, which would otherwise return at its first
        // test.
        checkingStock_ = false;
        if (shortfall.empty()) {
          cleared_ = going;
          save();
          return;
        }
        // The question holds what was checked: "Save Anyway" saves it unless it changed meanwhile.
        pending_ = going;
        // Sent last, with pending_ already set: a handler may answer at once, and saveAnyway()
        // does nothing without it.
        emit stockGoesBelowZero(QString::fromStdString(shortfall));
      },
      [this](const std::string& error) {
        checkingStock_ = false;
        showMessage(workerFailure(error, documentNotSaved()));
      });
}

// Turns the open question into a cleared check and saves again. The reset is needed because an
// optional that was moved from still counts as filled, and save() would take the question to be
// open. Without an open question the call has no effect.
void DocumentEditorController::saveAnyway() {
  if (!pending_) return;
  cleared_ = std::move(pending_);
  pending_.reset();
  save();
}

// Closes the question without clearing the check. Until this or saveAnyway() is called, save()
// returns at once; afterwards the next save asks again.
void DocumentEditorController::goBack() { pending_.reset(); }

// Two of the four types let through here are notes, and a note moves goods only if it is marked as
// one with items. Its flag is read from the detail map, where it may be a boolean or the number 1;
// if the map or the key is missing, no stock is checked.
bool DocumentEditorController::takesStockOut(const data::TransactionDetail& record) const {
  using data::TxnType;
  const TxnType t = kind.type;
  if (t != TxnType::saleInvoice && t != TxnType::saleDelivery && t != TxnType::saleDebitNote &&
      t != TxnType::purchaseDebitNote)
    return false;
  if (!kind.isNote()) return true;
  const auto detail = record.detailMap();
  if (!detail || !detail->contains("is_with_item")) return false;
  const Json& with = (*detail)["is_with_item"];
  return with == true || with == 1;
}

// makeRecord() of the subclass supplies a record of the right type with its own fields filled, and
// the parts common to all kinds are added here. It needs the controllers made by build(), so it
// may run only behind the first test of save().
std::shared_ptr<data::TransactionDetail> DocumentEditorController::assemble() const {
  auto record = makeRecord();
  record->txnCommonJournal = header->journal;
  record->txnCommonLineItems = linesToSave();
  record->documents = *documents->documents;
  if (kind.receipts != ReceiptRule::none)
    for (const auto& r : header->receipts)
      if (data::roundToDecimalPlaces(r.amount) != 0) record->receipts.push_back(r);
  if (kind.vendorBank && bankSection) record->bankDetails = bankSection->bankDetails;
  return record;
}

// ---- The types --------------------------------------------------------------------------------

AddSaleInvoiceController::AddSaleInvoiceController(std::optional<std::string> id, QObject* parent)
    : DocumentEditorController(*DocumentKind::find("INV"), std::move(id), parent) {}

// The section gets a copy of the stored fields, or empty ones for a new document. The other kinds
// with a section follow the same pattern: makeTypeSection() fills it, the view edits it, and
// makeRecord() copies it into the new record.
void AddSaleInvoiceController::makeTypeSection() {
  const auto* stored = storedAs<data::SalesInvoiceDetail>(storedDocument);
  section = std::make_unique<SaleInvoiceSectionController>(stored ? std::optional(stored->typeDetail) : std::nullopt);
}

std::string AddSaleInvoiceController::typeChecks() const {
  const auto& r = section->saleInvoice;
  return eInvoiceReferenceCheck(r.eway_bill_number, r.irn_number, r.ack_number);
}

std::shared_ptr<data::TransactionDetail> AddSaleInvoiceController::makeRecord() const {
  auto r = std::make_shared<data::SalesInvoiceDetail>();
  r->typeDetail = section->saleInvoice;
  return r;
}

AddSalesOrderController::AddSalesOrderController(std::optional<std::string> id, QObject* parent)
    : DocumentEditorController(*DocumentKind::find("SOR"), std::move(id), parent) {}

void AddSalesOrderController::makeTypeSection() {
  const auto* stored = storedAs<data::SaleOrderDetail>(storedDocument);
  section = std::make_unique<SaleOrderSectionController>(stored ? std::optional(stored->typeDetail) : std::nullopt);
  section->onInit(globalDataOf(*this));
}

// The expiry date is asked for only if the settings say so, the conversion type in every case.
std::string AddSalesOrderController::typeChecks() const {
  if (settings.expireOn && !section->saleOrder.expriy_date) return "Please select a expiry date";
  if (!section->saleOrder.conversion_type) return "Please select a conversion type";
  return {};
}

std::shared_ptr<data::TransactionDetail> AddSalesOrderController::makeRecord() const {
  auto r = std::make_shared<data::SaleOrderDetail>();
  r->typeDetail = section->saleOrder;
  return r;
}

AddSalesQuotationController::AddSalesQuotationController(std::optional<std::string> id, QObject* parent)
    : DocumentEditorController(*DocumentKind::find("SQU"), std::move(id), parent) {}

// The column list belongs to no single editor, so closing a quotation empties it for whoever reads
// it next. Editors other than the one for expenses set it again in their onInit().
AddSalesQuotationController::~AddSalesQuotationController() { editor::RowItemTypes::currentList().set({}); }

void AddSalesQuotationController::makeTypeSection() {
  const auto* stored = storedAs<data::SalesQuotationDetail>(storedDocument);
  section = std::make_unique<QuotationSectionController>(stored ? std::optional(stored->typeDetail) : std::nullopt);
}

std::string AddSalesQuotationController::typeChecks() const {
  if (settings.expireOn && !section->salesQuotation.expriy_date) return "Please select a expriy date";
  return {};
}

std::shared_ptr<data::TransactionDetail> AddSalesQuotationController::makeRecord() const {
  auto r = std::make_shared<data::SalesQuotationDetail>();
  r->typeDetail = section->salesQuotation;
  return r;
}

AddSalesDeliveryChallanController::AddSalesDeliveryChallanController(std::optional<std::string> id, QObject* parent)
    : DocumentEditorController(*DocumentKind::find("SDC"), std::move(id), parent) {}

void AddSalesDeliveryChallanController::makeTypeSection() {
  const auto* stored = storedAs<data::DeliveryChallanDetail>(storedDocument);
  section = std::make_unique<ChallanTypeController>(stored ? std::optional(stored->typeDetail) : std::nullopt);
  section->onInit(globalDataOf(*this));
}

std::string AddSalesDeliveryChallanController::typeChecks() const {
  if (!section->deliveryChallan.challan_type) return "Please select a Challan Type";
  return {};
}

std::shared_ptr<data::TransactionDetail> AddSalesDeliveryChallanController::makeRecord() const {
  auto r = std::make_shared<data::DeliveryChallanDetail>();
  r->typeDetail = section->deliveryChallan;
  return r;
}

NoteEditorController::NoteEditorController(const DocumentKind& k, std::optional<std::string> id, QObject* parent)
    : DocumentEditorController(k, std::move(id), parent) {}

// Sale and purchase notes are stored as different records that carry the same NoteFields, so one
// section serves all four kinds. For a new note neither cast succeeds and the section starts with
// its own defaults.
void NoteEditorController::makeTypeSection() {
  std::optional<data::NoteFields> stored;
  if (const auto* s = storedAs<data::SaleDebitCreditNoteModel>(storedDocument)) stored = s->typeDetail;
  if (const auto* p = storedAs<data::PurchaseDebitCreditNoteModel>(storedDocument)) stored = p->typeDetail;
  section = std::make_unique<NoteSectionController>(stored);
  // A party chosen after the invoice's number was typed finds that invoice too.
  header->selectedParty.listen(this, [this](const std::optional<editor::PartyDropDownModel>& party) {
    if (party) takeOriginalPlaceOfSupply();
  });
}

// Looks up the invoice that the note names and lets the header take over its place of supply.
// Without a saved party nothing changes; with a party but no number, a place taken earlier is
// released. The lookup runs on the worker, so the place changes only after this call has returned.
void NoteEditorController::takeOriginalPlaceOfSupply() {
  if (!header || !section) return;
  const auto& party = header->selectedParty();
  const std::string number = section->debitCreditNote.orginal_inv_number.value_or("");
  if (!party || !party->uuid) return;
  editor::CommonJournalController* h = header.get();
  if (number.empty()) return h->releaseOriginalPlace();
  // Type, number and party go along as copies, since the user may go on typing while the worker
  // reads. The header is the receiver because the answers touch nothing else.
  DatabaseWorker::instance().run<std::optional<std::int64_t>>(
      h, [type = kind.type, number, uuid = *party->uuid] { return ledger::originalPlaceOfSupply(type, number, uuid); },
      [h](std::optional<std::int64_t> place) {
        if (place) h->takeOriginalPlace(*place);
        else h->releaseOriginalPlace();  // a number naming no invoice of the party's
      },
      [](const std::string&) {});  // no invoice read: the place stays as chosen
}

std::string NoteEditorController::typeChecks() const {
  const auto& r = section->debitCreditNote;
  return eInvoiceReferenceCheck(r.eway_bill_number, r.irn_number, r.ack_number);
}

std::shared_ptr<data::TransactionDetail> NoteEditorController::makeRecord() const {
  if (kind.isSales()) {
    auto r = std::make_shared<data::SaleDebitCreditNoteModel>(kind.type);
    // Assigns only the NoteFields part of the detail. Whatever else the sale or purchase type
    // holds stays as the constructor with the note's type made it.
    static_cast<data::NoteFields&>(r->typeDetail) = section->debitCreditNote;
    return r;
  }
  auto r = std::make_shared<data::PurchaseDebitCreditNoteModel>(kind.type);
  static_cast<data::NoteFields&>(r->typeDetail) = section->debitCreditNote;
  return r;
}

AddExpenseController::AddExpenseController(std::optional<std::string> id, QObject* parent)
    : DocumentEditorController(*DocumentKind::find("EXP"), std::move(id), parent) {}

// An expense has no section of its own: the GST choice is its only type field here. A new expense
// keeps the value isGst already has.
void AddExpenseController::makeTypeSection() {
  if (const auto* stored = storedAs<data::ExpenseModel>(storedDocument)) isGst = stored->typeDetail.is_gst_expense;
}

// Refused once the balance is locked, which build() decides from the stored status. Otherwise a
// switch discards every line entered so far, even if the choice is the same as before, and the
// prices are worked out again from the empty list. Before the lines exist only the choice is kept.
void AddExpenseController::switchGst(bool withGst) {
  if (!canEditBalance) {
    showMessage(QStringLiteral("Cannot change gst type once payment is maid"));
    return;
  }
  isGst = withGst;
  if (lines) {
    lines->lineItems->clear();
    lines->updatePrices();
  }
  update();
}

// The detail is written afresh from the journal's id and the present choice; nothing is carried
// over from the stored one.
std::shared_ptr<data::TransactionDetail> AddExpenseController::makeRecord() const {
  auto r = std::make_shared<data::ExpenseModel>();
  r->typeDetail.txn_uuid = header->journal.txn_uuid;
  r->typeDetail.is_gst_expense = isGst;
  return r;
}

AddPurchaseInvoiceController::AddPurchaseInvoiceController(std::optional<std::string> id, QObject* parent)
    : DocumentEditorController(*DocumentKind::find("PBL"), std::move(id), parent) {}

void AddPurchaseInvoiceController::makeTypeSection() {
  const auto* stored = storedAs<data::PurchaseInvoiceDetail>(storedDocument);
  section = std::make_unique<PurchaseInvoiceSectionController>(stored ? std::optional(stored->typeDetail) : std::nullopt);
}

std::shared_ptr<data::TransactionDetail> AddPurchaseInvoiceController::makeRecord() const {
  auto r = std::make_shared<data::PurchaseInvoiceDetail>();
  r->typeDetail = section->purchaseInvoice;
  return r;
}

AddPurchaseOrderController::AddPurchaseOrderController(std::optional<std::string> id, QObject* parent)
    : DocumentEditorController(*DocumentKind::find("POR"), std::move(id), parent) {}

void AddPurchaseOrderController::makeTypeSection() {
  const auto* stored = storedAs<data::PurchaseOrderDetail>(storedDocument);
  section = std::make_unique<PurchaseOrderSectionController>(stored ? std::optional(stored->typeDetail) : std::nullopt);
  section->onInit(globalDataOf(*this));
}

// The conversion type is always required, the two dates only if the settings ask for them. The
// first thing missing is the one reported.
std::string AddPurchaseOrderController::typeChecks() const {
  const auto& order = section->purchaseOrder;
  if (!order.conversion_type) return "Please select a conversion type";
  if (settings.validTill && !order.valid_till) return "Please select a valid till";
  if (settings.deliveryDate && !order.delivery_date) return "Please select a delivery date";
  return {};
}

std::shared_ptr<data::TransactionDetail> AddPurchaseOrderController::makeRecord() const {
  auto r = std::make_shared<data::PurchaseOrderDetail>();
  r->typeDetail = section->purchaseOrder;
  return r;
}

// An empty uuid opens a new document. The four notes share one class and are recognised through
// the table, while each other kind needs its own branch as well as its row: with only the row the
// result is null, as it is for an unknown code, so the caller has to test it.
std::unique_ptr<DocumentEditorController> makeDocumentEditor(const std::string& moduleCode,
                                                             std::optional<std::string> uuid) {
  if (moduleCode == "INV") return std::make_unique<AddSaleInvoiceController>(std::move(uuid));
  if (moduleCode == "SOR") return std::make_unique<AddSalesOrderController>(std::move(uuid));
  if (moduleCode == "SQU") return std::make_unique<AddSalesQuotationController>(std::move(uuid));
  if (moduleCode == "SDC") return std::make_unique<AddSalesDeliveryChallanController>(std::move(uuid));
  if (moduleCode == "EXP") return std::make_unique<AddExpenseController>(std::move(uuid));
  if (moduleCode == "PBL") return std::make_unique<AddPurchaseInvoiceController>(std::move(uuid));
  if (moduleCode == "POR") return std::make_unique<AddPurchaseOrderController>(std::move(uuid));
  if (const DocumentKind* kind = DocumentKind::find(moduleCode); kind && kind->isNote())
    return std::make_unique<NoteEditorController>(*kind, std::move(uuid));
  return nullptr;
}

}  // namespace kv::app::documents
