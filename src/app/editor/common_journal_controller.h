#pragma once
// CommonJournalController: the header of the document a sales, purchase or expense editor is
// composing. It holds the document record (CommonJournal), the parties and the cash, bank and
// liability accounts the pickers offer, the chosen party, place of supply and bank account,
// the receipts entered on the document with the multi-tender rows, the round-off, other-charge
// and multi-tender switches and the observable totals the footers show.
//
// It prices nothing itself: the lines come from the line items controller, and the
// document-level arithmetic is the record's own (priceAsPosted and calculateBalanceDue). Saving belongs to the document screens, which call validateJournal
// first and then read `journal` and `receipts`.
//
// Use: the document screen builds it once its initial data has loaded, registers it by type on
// its route and calls onInit once. Every view of the editor finds it by type.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/journal.h"
#include "data/line_item.h"
#include "data/metadata.h"
#include "data/posting_plan.h"
#include "editor/editor_support.h"
#include "editor/party_choices.h"

namespace kv::app::editor {

// The sums of the lines, as the line items controller keeps them.
struct LineSums {
  double totalAmount = 0, totalTax = 0, totalQty = 0, totalItcClaimed = 0, totalCess = 0, totalTaxable = 0,
         subTotal = 0, totalDiscount = 0;
};

class CommonJournalController : public EditorController {
  Q_OBJECT
 public:
  CommonJournalController(std::vector<data::AccountDropDownModel> accounts,
                          std::optional<data::CommonJournal> storedJournal, bool invoiceLevelDiscount,
                          PartyChoices parties, TxnNumber txnNumber, bool canEditBalance = true,
                          QObject* parent = nullptr);

  std::optional<data::CommonJournal> storedJournal;
  TxnNumber txnNumber;  // the suggested number (a new document) or the stored one
  // The module's series of a new document: its suggestion follows the document's date.
  std::optional<db::Txn_series_setting> numberSeries;
  PartyChoices parties;
  std::vector<data::AccountDropDownModel> accounts;  // led by "+ Add Account" after onInit
  bool canEditBalance = true;
  bool invoiceLevelDiscount = false;
  Rx<std::string> partyNameController;  // the typed party name; bound to a party at validation
  data::CommonJournal journal;          // the document being edited; views redraw on update()
  Rx<std::optional<data::States>> selectedState;
  Rx<std::optional<data::AccountDropDownModel>> selectedBankAccount;
  Rx<std::optional<PartyDropDownModel>> selectedParty;
  Rx<data::FlatPercentageOptions> discountType{data::FlatPercentageOptions::flat};
  std::vector<data::States> states;
  std::vector<data::TransactionReceiptModel> receipts;
  // A stored document: what was already received (paid) on it and where it went, one entry a
  // voucher; shown above the rows for new receipts, never saved again.
  std::vector<data::TransactionReceiptModel> receivedBefore;
  std::optional<double> lockedBalanceDue;
  double amountPaid = 0;
  // What the document has received in all: the amount paid before this edit and the receipts
  // entered now (the desktop card's "Recieved").
  double amountReceived() const;
  std::string roundOffType = "NORMAL";
  Rx<bool> isOtherCharge{false};
  Rx<bool> isMultiTender{false};
  Rx<bool> isRoundOff{false};
  Rx<double> txnDiscountAmount{0.0};
  Rx<double> txnAmount{0.0};
  Rx<double> balanceDue{0.0};
  Rx<int> tenderRowCount{1};
  // Each line's share of the figures as posted, after the last pricing pass (one per line given
  // to reprice, in its order): what its row shows, so the rows add up to the totals.
  std::vector<data::PostedLine> postedLines;

  void onInit();

  // The header check of every save (settings "searchPhone", "gstin", "pan"); shows the first
  // failing rule's message and answers false, else binds the party and answers true.
  // Dates the document (epoch milliseconds) and redraws. A new document still carrying the
  // suggested number takes the number of its new date (month, financial year).
  void setTxnDate(std::int64_t millis);
  bool validateJournal(bool showPhone, bool showGstin, bool showPan);

  // The kind of document priced (its postings' sides and tax roles), and the business's own state
  // as the engine reads it at a save (its GSTIN's, else its address's; none: neither), against
  // which the place of supply decides IGST.
  data::TxnType txnType = data::TxnType::saleInvoice;
  std::optional<std::optional<std::string>> businessState;
  // Supplied to another state: the chosen place of supply's state is not the business's.
  bool isInterState() const;

  // The document-level pricing pass with the lines (`totalQty`: the quantity of the lines that
  // count): the document is priced as it will be posted (CommonJournal::priceAsPosted).
  // A stored document keeps its stored figures, at the places they were made at, while what prices
  // it (see keepStoredPricing) is what is stored; anything else is priced at the business's places.
  void reprice(const std::vector<data::CommonLineItems>& lines, double totalQty, bool isReverseCharge);
  // A stored document's lines as stored, given once after onInit: what prices the document is its
  // lines' figures, the other charge, the document's discount, the round-off switch, reverse charge
  // and whether it goes to another state. None is kept when its figures were made at no places up to
  // the business's (data::placesMadeAt).
  void keepStoredPricing(const std::vector<data::CommonLineItems>& storedLines);
  // Runs the pass again with the last lines (after an edit of the document-level amounts or of the
  // place of supply).
  void repriceAgain();
  void updateBalanceDue();
  bool showReceiptSection() const;
  void changeCreditCashTab(bool isCash);

  // Reload the pickers' lists on the database worker (after an account or party was created
  // from a picker); `done` runs when the list is in place.
  void reloadCashAndBanks(std::function<void()> done = {});
  void reloadPartyData(std::function<void()> done = {});

  std::vector<PartyDropDownModel> filterPartyData(const std::string& text) const;
  // Chooses a party from the suggestions (the field's text becomes its name) and copies it in.
  void chooseParty(const PartyDropDownModel& party);
  void populatePartyData();
  // The typed name no longer names the chosen party (it was retyped after the choice): the party
  // is let go, and what the choice carried in goes with it: the phone, GSTIN, PAN, discount and
  // place of supply where they still hold the party's own values. What the user typed or picked
  // himself stays. A document of another name never takes the chosen party's details to a new
  // party. True when a party was let go.
  bool releaseRenamedParty();
  void chooseState(const data::States& state);
  // The GSTIN field's text: a GSTIN whose first two digits name a state makes that state the place
  // of supply (a registered recipient is supplied in its GSTIN's state). Emptied again (or no
  // longer naming a state), the place it moved goes back to where it was, unless another choice
  // has moved it since.
  void setPartyGstin(const std::string& text);
  // A shipping address of that state was chosen: an unregistered buyer (no GSTIN on the document)
  // is supplied there.
  void chooseShipTo(const std::optional<std::string>& stateName);
  // A note names a stored invoice: it is supplied where that invoice was (an m_states id).
  void takeOriginalPlace(std::int64_t stateId);
  // The note names no stored invoice (any more): the place its invoice gave goes back, unless
  // another choice has moved it since.
  void releaseOriginalPlace();
  // The business's own state among `states` (none while businessState names none of them).
  std::optional<data::States> ownStateRow() const;
  // The business account whose bank details the document shows (not "+ Add Account").
  void chooseBankAccount(const data::AccountDropDownModel& account);

  // Footer edits (document-level discount, charges and round-off); each runs the pass again.
  void setOtherChargeText(const QString& text);
  // The charge as the user typed it ("87", "1,234.5") while it still reads as the document's
  // charge: the box made again (the form laid out anew) shows it so, and the keys typed on join
  // it ("87" became "87.00", and the next digit a refused third decimal). None otherwise.
  std::optional<QString> otherChargeAsTyped() const;
  void setDiscountValueText(const QString& text);
  void chooseDiscountTitle(const QString& title);  // "Flat" or "Percentage(%)"
  // Refused with "Cannot edit balance once receipt is generated" while the balance is locked.
  bool setRoundOff(bool on, bool canEdit);

  // Receipt rows (row i edits receipt i).
  // The accounts row `index` offers: "+ Add Account" first; a row without a receipt leaves out
  // the accounts already used.
  std::vector<data::AccountDropDownModel> receiptRowChoices(int index) const;
  // A row's account was chosen (not "+ Add Account") with the row's amount text.
  void chooseReceiptAccount(int index, const data::AccountDropDownModel& account, const QString& amountText);
  void changeReceiptAmount(int index, const QString& amountText);
  // What the amount box of row `index` shows when it is made (again, as the form is laid out for
  // another size): the amount as the user typed it ("87", "1,234.5") while it still reads as the
  // row's amount, else the amount itself; empty while the row holds none.
  QString receiptAmountText(int index) const;
  // Whether the add action is offered: multi tender on and fewer rows than accounts.
  bool canOfferNewTenderRow() const;
  // Adds a row when every row holds a receipt; otherwise "Select a bank first to add another".
  bool addTenderRow();
  // The desktop card's delete on the last row.
  void deleteLastTenderRow();
  void setMultiTender(bool on);

  // The receipt checks of a save: "Please Enter Amount", then the balance-due rules.
  std::string validateReceipts(bool partialPayment) const;
  // "TRAP" when nothing is received against the amount, "TRPD" when the balance due is 0, else
  // "TRPP"; compared at the business's decimal places.
  std::string statusFromBalanceDue() const;

 signals:
  void receiptsChanged();
  // A chosen party was let go by releaseRenamedParty (before the views are redrawn).
  void partyReleased(const kv::app::editor::PartyDropDownModel& party);
  // After each pricing pass: the journal's figures may have changed.
  void priced();

 private:
  void refreshMirrors();
  std::optional<data::States> stateNamed(const std::string& name) const;
  void setPlaceOfSupply(const std::optional<data::States>& state);
  // Where the place of supply was before something typed moved it (a GSTIN's state, the invoice a
  // note names), while the place it moved to is the one shown: what moved it, taken back, gives
  // it back.
  enum class PlaceSource { gstin, invoice };
  struct PlaceMove {
    PlaceSource source;
    std::optional<data::States> before;
    std::optional<std::int64_t> to;
  };
  std::optional<PlaceMove> placeMove_;
  void movePlace(PlaceSource source, const data::States& to);
  void givePlaceBack(PlaceSource source);
  // What prices the document (the lines' figures the posting plan reads, and the header's own).
  struct Pricing {
    std::vector<data::PlanLine> lines;
    double otherCharge = 0, discountValue = 0;
    bool percentage = false, roundOff = false, reverseCharge = false, igst = false;
    bool operator==(const Pricing& other) const;
  };
  Pricing pricingOf(const std::vector<data::CommonLineItems>& lines, bool reverseCharge) const;
  std::optional<Pricing> storedPricing_;
  std::map<int, QString> receiptTyped_;  // the receipt amounts as typed, by row
  std::optional<QString> otherChargeTyped_;
  std::vector<data::CommonLineItems> lastLines_;
  double lastQty_ = 0;
  bool lastReverseCharge_ = false;
};

// The "+ Add Account" entry of the account pickers.
data::AccountDropDownModel addAccountEntry();

}  // namespace kv::app::editor
