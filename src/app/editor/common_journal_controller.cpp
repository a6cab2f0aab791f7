/*
 * Keeps one editable journal record in step with observable values for the views, and turns each
 * header edit (party, place of supply, discount, charge, round-off) into a new pricing pass. An
 * edit writes into `journal` and then calls repriceAgain, which replays the last lines through
 * reprice; that refreshes the balance due and the mirrors and emits priced. Receipt edits skip the
 * pricing and go straight to updateBalanceDue. The chosen party and place of supply carry enough
 * memory of where their values came from to be undone without losing what the user entered.
 * businessState has to be set before onInit, and keepStoredPricing comes after it but before any
 * edit.
 */
#include "editor/common_journal_controller.h"

#include "editor/lookups.h"
#include "editor/ranked_search.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>

#include "data/codes.h"
#include "data/errors.h"
#include "data/gst_states.h"
#include "data/posting_plan.h"
#include "data/validations.h"
#include "ledger/numbering.h"
#include "shell/database_worker.h"
#include "shell/party_settings_model.h"
#include "shell/metadata_bloc.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace kv::app::editor {

// The empty uuid is what marks this entry as no real account: chooseBankAccount and
// chooseReceiptAccount turn away an account without one.
data::AccountDropDownModel addAccountEntry() { return {"", "+ Add Account", ""}; }

// The journal defaults set here matter for a new document; onInit replaces the whole record when a
// stored one was given.
CommonJournalController::CommonJournalController(std::vector<data::AccountDropDownModel> accounts_,
                                                 std::optional<data::CommonJournal> stored, bool invoiceLvlDiscount,
                                                 PartyChoices parties_, TxnNumber number,
                                                 bool canEdit, QObject* parent)
    : EditorController(parent),
      storedJournal(std::move(stored)),
      txnNumber(std::move(number)),
      parties(std::move(parties_)),
      accounts(std::move(accounts_)),
      canEditBalance(canEdit),
      invoiceLevelDiscount(invoiceLvlDiscount) {
  // A new document: dated now, on credit, flat discount; the rest unset.
  journal.txn_date = platform::nowMillis();
  journal.is_cash = false;
  journal.is_reverse_charge = false;
  journal.txn_discount_type = data::FlatPercentageOptions::flat;
}

// Call it once: a second call would put a second "+ Add Account" entry into the list. A new
// document takes its place of supply from businessState here, so with that unset it starts without
// one.
void CommonJournalController::onInit() {
  if (MetaDataBloc* meta = metaData()) {
    states = meta->states;
    if (meta->financialSetting.roundOffType) roundOffType = upper(*meta->financialSetting.roundOffType);
  }
  accounts.insert(accounts.begin(), addAccountEntry());
  journal.txn_number = txnNumber.number;
  journal.base_txn_number = txnNumber.base_number;
  if (!storedJournal) {
    journal.is_cash = false;
    // Until a party says otherwise the supply is within the business's own state, shown as chosen.
    setPlaceOfSupply(ownStateRow());
  } else {
    // Replaces the whole record, including the number assigned just above, so a stored document
    // keeps its own number.
    journal = *storedJournal;
    // Rounded to whole rupees when it was saved so: a round-off that left a total in paise is what
    // the postings left over, not a rounding asked for.
    if (journal.round_off && data::roundToDecimalPlaces(*journal.round_off) != 0 &&
        data::roundToDecimalPlaces(journal.txn_amount.value_or(0), 0) == journal.txn_amount.value_or(0))
      isRoundOff.set(true);
    if (journal.other_charge && *journal.other_charge != 0) isOtherCharge.set(true);
    std::optional<PartyDropDownModel> party;
    if (journal.party_uuid) party = parties.byUuid(*journal.party_uuid);
    selectedParty.set(party);
    partyNameController.set(party ? party->name.value_or("") : "");
    std::optional<data::States> state;
    for (const auto& s : states)
      if (journal.place_of_supply && s.id == journal.place_of_supply) {
        state = s;
        break;
      }
    selectedState.set(state);
    std::optional<data::AccountDropDownModel> account;
    for (const auto& a : accounts)
      if (journal.bank_details_uuid && a.uuid == *journal.bank_details_uuid) {
        account = a;
        break;
      }
    selectedBankAccount.set(account);
    discountType.set(journal.txn_discount_type.value_or(data::FlatPercentageOptions::flat));
    // With the balance locked, the stored due is kept for calculateBalanceDue and the difference
    // counts as already paid: an amount of 1000 with 400 due gives 600 paid. Otherwise amountPaid
    // stays 0 and no due is locked.
    if (!canEditBalance) {
      lockedBalanceDue = journal.balance_due;
      amountPaid = journal.txn_amount.value_or(0.0) - journal.balance_due.value_or(0.0);
    }
  }
  update();
}

void CommonJournalController::setTxnDate(std::int64_t millis) {
  journal.txn_date = millis;
  // Only a number still equal to the suggestion is renewed, so one the user typed stays. Both
  // copies are updated together; if txnNumber were left behind, the next change of date would take
  // the renewed number for a typed one.
  if (!storedJournal && numberSeries && journal.txn_number == txnNumber.number) {
    try {
      txnNumber.number = ledger::SeriesSettingService::formatNumber(*numberSeries, txnNumber.base_number, millis);
      journal.txn_number = txnNumber.number;
    } catch (const std::exception& e) {
      // The series lacks a part it names: the number stays as suggested.
      platform::debugLog(std::string("Number not renewed: ") + e.what());
    }
  }
  update();
}

// Works in three steps whose order matters: let go of a renamed party, check the record, then bind
// the name to a party. Checking first would test the old party's phone, GSTIN and PAN under a new
// name. A failed check returns before the binding, so party_uuid is not touched by it.
bool CommonJournalController::validateJournal(bool showPhone, bool showGstin, bool showPan) {
  // A name retyped after a choice checks and saves without the chosen party's details.
  releaseRenamedParty();
  // A name of blanks only is no party (it would create a party without a name).
  const std::string typed = trim(partyNameController());
  std::string message;
  const std::string module = journal.module_type.value_or("");
  // The missing-number test comes first because the next branch dereferences the number. An
  // expense that passes both still goes through validateJournalData.
  if (module == "EXP" && (!journal.txn_number || journal.txn_number->empty())) {
    message = "Please enter Expense no";
  } else if (module == "EXP" && !data::validTxnNumber(*journal.txn_number)) {
    message = "Only / and - are allowed in expense no";
  } else {
    try {
      message = journal.validateJournalData(typed, showPhone, showGstin, showPan);
    } catch (const data::DataException& e) {
      message = e.what();
    } catch (const std::exception& e) {
      // A reader's or library's text stays in the debug log.
      platform::debugLog(std::string("Document not checked: ") + e.what());
      message = "The document could not be checked. Please try again.";
    }
  }
  if (!message.empty()) {
    showMessage(QString::fromStdString(message));
    return false;
  }
  const std::string key = loweredWords(typed);
  // The chosen party is preferred to a lookup by name, since two parties may share a name and the
  // lookup could answer with the other one.
  std::optional<PartyDropDownModel> bound;
  if (selectedParty() && loweredWords(trim(selectedParty()->name.value_or(""))) == key) {
    bound = selectedParty();
  } else {
    bound = parties.byLoweredName(key);
  }
  if (bound) {
    journal.party_uuid = bound->uuid;
  } else {
    // The uuid has to go, or a document stored for one party would be saved under a new name while
    // still pointing to the old party.
    journal.party_uuid.reset();
    journal.party_name = typed;
  }
  return true;
}

// Compares names without regard to case or surrounding blanks. A blank name matches nothing;
// otherwise it would match a state row that has no name.
std::optional<data::States> CommonJournalController::stateNamed(const std::string& name) const {
  const std::string wanted = upper(trim(name));
  if (wanted.empty()) return std::nullopt;
  for (const auto& s : states)
    if (upper(trim(s.name.value_or(""))) == wanted) return s;
  return std::nullopt;
}

// The outer optional is empty until the business's state has been supplied, the inner one when the
// business has none; both give no row.
std::optional<data::States> CommonJournalController::ownStateRow() const {
  if (!businessState || !*businessState) return std::nullopt;
  return stateNamed(**businessState);
}

// Keeps the shown state and the journal's id together. It does not price, so callers run
// repriceAgain afterwards where lines may already be priced.
void CommonJournalController::setPlaceOfSupply(const std::optional<data::States>& state) {
  placeMove_.reset();  // a place chosen another way is not given back
  selectedState.set(state);
  journal.place_of_supply = state ? state->id : std::nullopt;
}

bool CommonJournalController::isInterState() const {
  // A stored document keeps the tax type it was stored with while its place of supply is the one
  // it was stored with, whatever changed in the business's settings since.
  if (storedJournal && storedJournal->is_igst && journal.place_of_supply == storedJournal->place_of_supply)
    return *storedJournal->is_igst;
  // Without a place of supply, or before businessState is supplied, the document counts as
  // supplied within the state.
  if (!journal.place_of_supply || !businessState) return false;
  for (const auto& s : states)
    if (s.id == journal.place_of_supply) return s.name && data::isInterState(*businessState, *s.name);
  return false;
}

// Prices lastLines_ rather than the argument, so that repriceAgain can repeat the pass later. The
// order counts: the places are set before pricing, stored figures are put back after it, and the
// balance due is worked out from whichever figures remain before the views hear of them.
void CommonJournalController::reprice(const std::vector<data::CommonLineItems>& lines, double totalQty,
                                      bool isReverseCharge) {
  // repriceAgain passes lastLines_ itself, and the address test spares copying the list onto
  // itself.
  if (&lines != &lastLines_) lastLines_ = lines;
  lastQty_ = totalQty;
  lastReverseCharge_ = isReverseCharge;
  // Unchanged, a stored document keeps the figures it was stored with (raising the business's
  // places, or changing its round-off kind, reprices no stored document).
  const bool asStored = storedPricing_ && pricingOf(lastLines_, isReverseCharge) == *storedPricing_;
  journal.priced_places = asStored ? storedJournal->priced_places : std::nullopt;
  postedLines =
      journal.priceAsPosted(txnType, isRoundOff(), isReverseCharge, isInterState(), roundOffType, lastLines_, totalQty);
  // priceAsPosted has just written fresh figures into the journal; for an unchanged document the
  // stored ones go back over them before the balance due is taken.
  if (asStored) journal.keepPricedFiguresOf(*storedJournal);
  updateBalanceDue();
  refreshMirrors();
  emit priced();
}

// The snapshot combines the stored lines with the journal's current charge, discount, round-off
// switch and place of supply. Taken after an edit of any of these, it would record the edited
// value as the stored one. With no snapshot, reprice treats the document as changed and prices it
// afresh.
void CommonJournalController::keepStoredPricing(const std::vector<data::CommonLineItems>& storedLines) {
  storedPricing_.reset();
  if (!storedJournal || !storedJournal->priced_places) return;
  storedPricing_ = pricingOf(storedLines, storedJournal->is_reverse_charge.value_or(false));
}

// Collects the inputs that decide the price, for reprice to compare with the stored ones. Lines
// are kept in their order and compared by position, so swapping two different lines counts as a
// change.
CommonJournalController::Pricing CommonJournalController::pricingOf(const std::vector<data::CommonLineItems>& lines,
                                                                  bool reverseCharge) const {
  Pricing p;
  for (const auto& line : lines) {
    const data::PlanLine l = data::planLine(line);
    // A line worth nothing (the empty line the table keeps) prices nothing.
    if (l.taxable == 0 && l.total == 0 && l.freight == 0 && l.delivery == 0 && l.gst == 0 && l.cess == 0) continue;
    p.lines.push_back(l);
  }
  p.otherCharge = journal.other_charge.value_or(0);
  p.discountValue = journal.txn_discount_value.value_or(0);
  // The discount's kind counts only when there is a discount: switching from flat to percentage
  // with a value of 0 leaves the pricing equal to the stored one.
  p.percentage = p.discountValue != 0 && journal.txn_discount_type == data::FlatPercentageOptions::percentage;
  p.roundOff = isRoundOff();
  p.reverseCharge = reverseCharge;
  p.igst = isInterState();
  return p;
}

// The tolerance grows with the amount above 1 and is fixed below it: at 100000 a difference up to
// 0.0001 is ignored, at 0.5 only one up to 0.000000001. Flags have to match exactly.
bool CommonJournalController::Pricing::operator==(const Pricing& o) const {
  // Figures worked out again from the same inputs may differ in the last bits of a double.
  const auto same = [](double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a)); };
  if (lines.size() != o.lines.size()) return false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const data::PlanLine& a = lines[i];
    const data::PlanLine& b = o.lines[i];
    if (!same(a.taxable, b.taxable) || !same(a.total, b.total) || !same(a.freight, b.freight) ||
        !same(a.delivery, b.delivery) || !same(a.gst, b.gst) || !same(a.cess, b.cess) || a.claimed != b.claimed ||
        a.inclusive != b.inclusive)
      return false;
  }
  return same(otherCharge, o.otherCharge) && same(discountValue, o.discountValue) && percentage == o.percentage &&
         roundOff == o.roundOff && reverseCharge == o.reverseCharge && igst == o.igst;
}

// Until reprice has been given lines, this prices an empty document with quantity 0.
void CommonJournalController::repriceAgain() { reprice(lastLines_, lastQty_, lastReverseCharge_); }

// Enough by itself after a receipt changes, since receipts alter what is due but not the price. It
// does not emit priced.
void CommonJournalController::updateBalanceDue() {
  journal.calculateBalanceDue(lockedBalanceDue, receipts);
  balanceDue.set(journal.balance_due.value_or(0.0));
}

void CommonJournalController::refreshMirrors() {
  txnDiscountAmount.set(journal.txn_discount_amount.value_or(0.0));
  txnAmount.set(journal.txn_amount.value_or(0.0));
  balanceDue.set(journal.balance_due.value_or(0.0));
}

// A document without a uuid has not been stored yet and shows receipts only when it is cash. A
// stored one shows them unless its status is "TRPD"; a missing status compares unequal, so the
// section shows.
bool CommonJournalController::showReceiptSection() const {
  if (!journal.txn_uuid) return journal.is_cash.value_or(false);
  return journal.txn_status != std::optional<std::string>("TRPD");
}

// Receipts entered under one tab do not carry over to the other: the list is emptied and the rows
// go back to a single one.
void CommonJournalController::changeCreditCashTab(bool isCash) {
  journal.is_cash = isCash;
  receipts.clear();
  tenderRowCount.set(1);
  updateBalanceDue();
  emit receiptsChanged();
  update();
}

// The chosen account's uuid is remembered before the list is emptied, and the account is looked up
// again among the fresh rows. If it is no longer there, the selection becomes empty.
void CommonJournalController::reloadCashAndBanks(std::function<void()> done) {
  const std::optional<std::string> chosen =
      selectedBankAccount() ? std::optional<std::string>(selectedBankAccount()->uuid) : std::nullopt;
  accounts.clear();
  DatabaseWorker::instance().run<std::vector<data::AccountDropDownModel>>(
      this, [] { return sources::accountDropDown(); },
      [this, chosen, done](std::vector<data::AccountDropDownModel> list) {
        accounts = std::move(list);
        std::optional<data::AccountDropDownModel> again;
        for (const auto& a : accounts)
          if (chosen && a.uuid == *chosen) {
            again = a;
            break;
          }
        selectedBankAccount.set(again);
        // The fresh list replaced the one onInit had prepared, so the entry is put in front again,
        // after the search for the chosen account.
        accounts.insert(accounts.begin(), addAccountEntry());
        update();
        if (done) done();
      },
      [](const std::string&) {});  // the list stays empty; nothing is reported
}

// Refreshes the chosen party by uuid, so a changed name or GSTIN reaches selectedParty; the
// journal's copied details are not rewritten here. When the read fails, the list stays empty,
// selectedParty keeps its old row and `done` does not run.
void CommonJournalController::reloadPartyData(std::function<void()> done) {
  const std::optional<std::string> chosen = selectedParty() ? selectedParty()->uuid : std::nullopt;
  parties.clear();
  DatabaseWorker::instance().run<PartyChoices>(
      this, [] { return PartyChoices::read(); },
      [this, chosen, done](PartyChoices list) {
        parties = std::move(list);
        std::optional<PartyDropDownModel> again;
        if (chosen) again = parties.byUuid(*chosen);
        selectedParty.set(again);
        update();
        if (done) done();
      },
      [](const std::string&) {});
}

std::vector<PartyDropDownModel> CommonJournalController::filterPartyData(const std::string& text) const {
  return filterParties(parties, text);
}

std::vector<PartyDropDownModel> filterParties(const PartyChoices& parties, const std::string& text) {
  std::vector<PartyDropDownModel> found = parties.matching(QString::fromStdString(text), kShownChoices);
  // The limit applies to the parties found, so the list can hold one entry more than
  // kShownChoices. Without a match it stays empty and does not offer the add entry either.
  if (!found.empty()) found.insert(found.begin(), PartyDropDownModel::addParty());
  return found;
}

// The name field is set to the party's name because releaseRenamedParty compares the two;
// selectedParty comes before populatePartyData, which copies from it.
void CommonJournalController::chooseParty(const PartyDropDownModel& party) {
  partyNameController.set(party.name.value_or(""));
  selectedParty.set(party);
  populatePartyData();
}

namespace {
// Whether parties carry a discount of their own in this book (the party setting "Party Discount").
bool partyDiscountsOn(const MetaDataBloc* meta) {
  if (!meta) return false;
  try {
    return readPartySettings(*meta).partyDiscount;
  } catch (const std::exception&) {
    return false;  // no party settings held: no party discounts
  }
}
}  // namespace

void CommonJournalController::populatePartyData() {
  if (!selectedParty()) return;
  const PartyDropDownModel& party = *selectedParty();
  // Copied even when the party has none, so that nothing of an earlier party remains. The GSTIN is
  // assigned directly, not through setPartyGstin, because the place of supply is settled once
  // further down.
  journal.party_phone = party.mobile;
  journal.party_pan = party.pan;
  journal.party_gstin = party.gstin;
  // The party's own discount replaces the document's; a discount typed for this document stays
  // when the party brings none.
  if (invoiceLevelDiscount && party.discount_value && *party.discount_value != 0 && partyDiscountsOn(metaData())) {
    // For example, a party discount of 5 percent takes the place of a flat 100 typed earlier; both
    // value and kind are replaced, as 5 read with the old kind would mean a flat 5.
    journal.txn_discount_value = party.discount_value;
    journal.txn_discount_type =
        party.discount_type ? data::getFlatPercentEnumValue(*party.discount_type) : std::nullopt;
    discountType.set(journal.txn_discount_type.value_or(data::FlatPercentageOptions::flat));
  }
  // The party's state (its GSTIN's when it has one); a party of no known state is supplied within
  // the business's own.
  std::optional<data::States> state;
  if (party.place_of_supply) state = stateNamed(*party.place_of_supply);
  if (!state) state = ownStateRow();
  setPlaceOfSupply(state);
  repriceAgain();
  update();
}

// Takes back field by field what populatePartyData copied in, and only where the document still
// holds the party's value. If the party's phone was overtyped, for instance, the new phone stays
// while an untouched GSTIN goes.
bool CommonJournalController::releaseRenamedParty() {
  if (!selectedParty()) return false;
  // A copy, because selectedParty is emptied below while the party is still needed for the signal.
  const PartyDropDownModel party = *selectedParty();
  if (loweredWords(trim(party.name.value_or(""))) == loweredWords(trim(partyNameController()))) return false;
  // A field goes when it holds what the party has (the fields show GSTIN and PAN in capitals).
  const auto partys = [](const std::optional<std::string>& held, const std::optional<std::string>& own, bool caps) {
    if (!held || held->empty()) return true;  // nothing of the user's to keep
    return own && (caps ? upper(*held) == upper(*own) : *held == *own);
  };
  if (partys(journal.party_phone, party.mobile, false)) journal.party_phone.reset();
  if (partys(journal.party_gstin, party.gstin, true)) journal.party_gstin.reset();
  if (partys(journal.party_pan, party.pan, true)) journal.party_pan.reset();
  if (invoiceLevelDiscount) {
    const auto ownType = party.discount_type ? data::getFlatPercentEnumValue(*party.discount_type) : std::nullopt;
    // The last condition matters when neither side has a discount: two empty values compare equal,
    // and without it a document could have its discount kind set back although the party brought
    // none.
    if (journal.txn_discount_value == party.discount_value && journal.txn_discount_type == ownType &&
        party.discount_value) {
      journal.txn_discount_value.reset();
      journal.txn_discount_type = data::FlatPercentageOptions::flat;
      discountType.set(data::FlatPercentageOptions::flat);
    }
  }
  if (selectedState() && party.place_of_supply &&
      upper(selectedState()->name.value_or("")) == upper(*party.place_of_supply))
    setPlaceOfSupply(ownStateRow());
  // Emptied before the signal, so listeners that look at selectedParty already find no party.
  selectedParty.set(std::nullopt);
  emit partyReleased(party);
  repriceAgain();
  update();
  return true;
}

void CommonJournalController::setPartyGstin(const std::string& text) {
  journal.party_gstin = text;
  // A registered recipient is in the state its GSTIN names.
  const auto code = data::gstinStateCode(text);
  if (!code) return givePlaceBack(PlaceSource::gstin);
  // If no state row carries the code, the place of supply and any recorded move stay as they are.
  for (const auto& s : states) {
    if (s.gstinPrefix != code) continue;
    if (selectedState() && selectedState()->id == s.id) return;
    movePlace(PlaceSource::gstin, s);
    return;
  }
}

// Example: the place is A, a GSTIN of state B moves it to B, and a correction moves it to C. Both
// moves have the same source, so `before` stays A, and emptying the field returns to A rather than
// B. A move from the other source starts anew from the state then shown.
void CommonJournalController::movePlace(PlaceSource source, const data::States& to) {
  // Typed on (a GSTIN corrected, another invoice named), the first place is the one to give back.
  const std::optional<data::States> before =
      placeMove_ && placeMove_->source == source ? placeMove_->before : selectedState();
  // This call clears placeMove_, which is why `before` is read ahead of it and the new move is
  // recorded after it.
  setPlaceOfSupply(to);
  placeMove_ = PlaceMove{source, before, to.id};
  repriceAgain();
}

// Undoes a move only for the source that made it, and only while the state it moved to is still
// selected. `before` may be empty, in which case the place of supply is cleared again.
void CommonJournalController::givePlaceBack(PlaceSource source) {
  if (!placeMove_ || placeMove_->source != source) return;
  const PlaceMove move = *placeMove_;
  placeMove_.reset();
  if (!selectedState() || selectedState()->id != move.to) return;
  setPlaceOfSupply(move.before);
  repriceAgain();
}

void CommonJournalController::chooseShipTo(const std::optional<std::string>& stateName) {
  // Only an unregistered buyer is supplied where the goods are shipped; a registered one where
  // its GSTIN is.
  if (!stateName || (journal.party_gstin && !trim(*journal.party_gstin).empty())) return;
  const auto state = stateNamed(*stateName);
  if (!state || (selectedState() && selectedState()->id == state->id)) return;
  // Set directly and not through movePlace: the shipping state is a choice of its own, so emptying
  // a GSTIN or an invoice number later does not undo it.
  setPlaceOfSupply(state);
  repriceAgain();
}

// An id found in no state row changes nothing. When the state is already selected, no new move is
// recorded, so this call leaves nothing for releaseOriginalPlace to give back.
void CommonJournalController::takeOriginalPlace(std::int64_t stateId) {
  for (const auto& s : states) {
    if (s.id != stateId) continue;
    if (selectedState() && selectedState()->id == s.id) return;
    movePlace(PlaceSource::invoice, s);
    return;
  }
}

void CommonJournalController::releaseOriginalPlace() { givePlaceBack(PlaceSource::invoice); }

void CommonJournalController::chooseState(const data::States& state) {
  placeMove_.reset();  // the user's own choice stays
  selectedState.set(state);
  journal.place_of_supply = state.id;
  repriceAgain();  // within the state or to another: the tax bands differ
}

void CommonJournalController::chooseBankAccount(const data::AccountDropDownModel& account) {
  if (account.uuid.empty()) return;
  selectedBankAccount.set(account);
  journal.bank_details_uuid = account.uuid;
}

void CommonJournalController::setOtherChargeText(const QString& text) {
  journal.other_charge = readNumber(text);
  otherChargeTyped_ = text;
  repriceAgain();
}

std::optional<QString> CommonJournalController::otherChargeAsTyped() const {
  // The text is compared by the number it reads as, so "1,234.5" holds while the charge is 1234.5
  // and is dropped once the charge differs. Text that reads as no number still matches while the
  // document has no charge.
  if (!otherChargeTyped_ || readNumber(*otherChargeTyped_) != journal.other_charge) return std::nullopt;
  return otherChargeTyped_;
}

void CommonJournalController::setDiscountValueText(const QString& text) {
  journal.txn_discount_value = readNumber(text);
  repriceAgain();
}

// A title that names no kind leaves the journal without one while the picker shows flat; pricingOf
// likewise counts anything but percentage as not a percentage.
void CommonJournalController::chooseDiscountTitle(const QString& title) {
  auto kind = data::getFlatPercentEnumValue(title.toStdString());
  discountType.set(kind.value_or(data::FlatPercentageOptions::flat));
  journal.txn_discount_type = kind;
  repriceAgain();
}

// The refusal depends on the caller's `canEdit`, not on the canEditBalance member. A refused
// change leaves the switch as it was and prices nothing.
bool CommonJournalController::setRoundOff(bool on, bool canEdit) {
  if (!canEdit) {
    showMessage(QStringLiteral("Cannot edit balance once receipt is generated"));
    return false;
  }
  isRoundOff.set(on);
  repriceAgain();
  return true;
}

// A row that already has a receipt offers the full list, its own account included. For a new row
// "+ Add Account" survives the filter, because no receipt is ever entered here with an empty uuid.
std::vector<data::AccountDropDownModel> CommonJournalController::receiptRowChoices(int index) const {
  std::vector<data::AccountDropDownModel> choices = accounts;
  if (index >= static_cast<int>(receipts.size())) {
    std::erase_if(choices, [this](const data::AccountDropDownModel& a) {
      return std::any_of(receipts.begin(), receipts.end(),
                         [&](const data::TransactionReceiptModel& r) { return r.account.uuid == a.uuid; });
    });
  }
  return choices;
}

// Choosing again in an earlier row drops the rows after it: with three receipts, a new account in
// row 0 leaves one receipt and one row. An index at or past the end appends, and the row count
// stays, as the row is already shown.
void CommonJournalController::chooseReceiptAccount(int index, const data::AccountDropDownModel& account,
                                                   const QString& amountText) {
  if (account.uuid.empty() || index < 0) return;
  const double amount = readNumber(amountText).value_or(0.0);
  if (index >= static_cast<int>(receipts.size())) {
    receipts.push_back({account, amount});
    updateBalanceDue();
  } else {
    receipts[index] = {account, amount};
    receipts.resize(index + 1);
    updateBalanceDue();
    tenderRowCount.set(index + 1);
  }
  emit receiptsChanged();
}

// A row counts only once its account is chosen, so typing in a row without a receipt is ignored
// here; chooseReceiptAccount takes the text along with the account. Text that reads as no number
// becomes 0, which validateReceipts refuses.
void CommonJournalController::changeReceiptAmount(int index, const QString& amountText) {
  if (index < 0 || index >= static_cast<int>(receipts.size())) return;
  receipts[index].amount = readNumber(amountText).value_or(0.0);
  receiptTyped_[index] = amountText;
  updateBalanceDue();
}

QString CommonJournalController::receiptAmountText(int index) const {
  if (index < 0 || index >= static_cast<int>(receipts.size()) || receipts[index].amount == 0) return {};
  const double amount = receipts[index].amount;
  // Typed texts are kept by row number and outlive their receipts. If "87" was typed in a row that
  // now holds a receipt of 50, the numbers differ and the amount is shown instead of the old text.
  if (auto typed = receiptTyped_.find(index); typed != receiptTyped_.end() && readNumber(typed->second) == amount)
    return typed->second;
  return QString::fromStdString(data::doubleString(amount));
}

// With 600 paid before and new receipts of 150 and 50 this gives 800.
double CommonJournalController::amountReceived() const {
  double received = amountPaid;
  for (const auto& r : receipts) received += r.amount;
  return data::roundToDecimalPlaces(received);
}

bool CommonJournalController::canOfferNewTenderRow() const {
  return isMultiTender() && tenderRowCount() < static_cast<int>(accounts.size());
}

bool CommonJournalController::addTenderRow() {
  // Receipts fill the rows from the top, so equal counts mean that no row is still empty: two rows
  // with one receipt are refused.
  if (tenderRowCount() != static_cast<int>(receipts.size())) {
    showMessage(QStringLiteral("Select a bank first to add another"));
    return false;
  }
  tenderRowCount.set(tenderRowCount() + 1);
  return true;
}

// The first row cannot be deleted. A receipt goes only when the last row holds one: three rows
// with three receipts lose the third receipt, while three rows with two lose just the empty row.
void CommonJournalController::deleteLastTenderRow() {
  if (tenderRowCount() < 2) return;
  if (tenderRowCount() == static_cast<int>(receipts.size())) receipts.pop_back();
  tenderRowCount.set(tenderRowCount() - 1);
  updateBalanceDue();
  emit receiptsChanged();
}

// Switching off keeps the first receipt and drops the rest, so the balance due has to be worked
// out again. Switching on changes nothing but the flag.
void CommonJournalController::setMultiTender(bool on) {
  isMultiTender.set(on);
  if (on) return;
  tenderRowCount.set(1);
  if (receipts.size() > 1) receipts.resize(1);
  updateBalanceDue();
  emit receiptsChanged();
}

std::string CommonJournalController::validateReceipts(bool partialPayment) const {
  // Rounded before the test, so an amount too small for the decimal places in use counts as none:
  // at two places, 0.004 is refused like 0.
  for (const auto& r : receipts)
    if (data::roundToDecimalPlaces(r.amount) == 0) return "Please Enter Amount";
  return journal.validateBalanceDue(partialPayment);
}

// For an amount of 1000, a due of 1000 gives "TRAP", 400 gives "TRPP" and 0 gives "TRPD". The
// comparison with the amount comes first, so a document worth 0 with nothing due is "TRAP", not
// "TRPD".
std::string CommonJournalController::statusFromBalanceDue() const {
  const double due = data::roundToDecimalPlaces(journal.balance_due.value_or(0.0));
  const double amount = data::roundToDecimalPlaces(journal.txn_amount.value_or(0.0));
  if (due == amount) return "TRAP";
  if (due == 0) return "TRPD";
  return "TRPP";
}

}  // namespace kv::app::editor
