#pragma once
// The header views of the document editors: the phone number, date and time row with its
// one-text sheet, the desktop " Business Info : " tile, the "Credit"/"Cash" switch, the party
// block of both layouts with its place of supply, and the phone due-date field. All of them
// read and write the document held by the header controller.
#include <optional>
#include <string>

#include <QWidget>

#include "data/transaction_detail.h"
#include "editor/common_journal_controller.h"

namespace kv::app::editor {

// The desktop number field's label by module ("Invoice Number *", ...; "" for an unknown code).
QString numberCaption(const std::string& moduleCode);
// The party field's caption by module ("Customer Name", "Consignee", "Vendor Name", "Party Name").
QString partyCaption(const std::string& moduleCode);
// The desktop party block's heading by module (" Customer Info : ", " Vendor Info : ", ...).
QString partyHeading(const std::string& moduleCode);

// Number, date and time boxes of phones and tablets, redrawn with the header controller.
class CustomDateTimeNumberPicker : public QWidget {
  Q_OBJECT
 public:
  CustomDateTimeNumberPicker(CommonJournalController* header, QString numberLabel, bool showTime,
                             QWidget* parent = nullptr);
  // The pickers' effects (tests drive them without the dialogs).
  void pickDate(QDate date);  // keeps the hour and minute of the document
  void pickTime(QTime time);

 private:
  CommonJournalController* header_;
};

// The desktop header tile. With `purchaseInvoice` it also edits the vendor bill number and date.
class BusinessInfoTile : public QWidget {
  Q_OBJECT
 public:
  BusinessInfoTile(CommonJournalController* header, bool showTime, data::PurchaseInvoice* purchaseInvoice,
                   const std::string& moduleCode, QWidget* parent = nullptr);
};

// "Credit" and "Cash" tabs of a new document; a fixed chip for a stored one.
QWidget* creditDebitSwitch(CommonJournalController* header, bool storedDocument);

// The party block of phones and tablets: name with suggestions, phone, GSTIN, PAN, place of
// supply, each shown by its setting.
class PartyDetailsSection : public QWidget {
  Q_OBJECT
 public:
  PartyDetailsSection(CommonJournalController* header, const QString& caption, bool showGstin, bool showPan,
                      bool showPhone, bool showPlaceOfSupply, QWidget* parent = nullptr);
};

// The desktop party block (" Customer Info : ", " Vendor Info : ", ...): the fields in a wrapping row, then the document
// type's own section and the shipping address field (either may be null).
QWidget* desktopPartyDetailsSection(CommonJournalController* header, const std::string& moduleCode, bool showGstin,
                                    bool showPan, bool showPhone, bool showPlaceOfSupply, QWidget* typeSection,
                                    QWidget* addressField);

// The phone "Due on" field.
QWidget* commonPaymentTermDueDate(CommonJournalController* header);

// The party-name type-ahead field: `desktop` 200 × 52 with a grey outline; the suggestions are the
// header's filterPartyData; "+ Add Party" opens the party editor and reloads the parties.
QWidget* partyTextAheadWidget(CommonJournalController* header, const QString& caption, bool desktop);

}  // namespace kv::app::editor
