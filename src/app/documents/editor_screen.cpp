/*
 * Draws the page of a document editor over a DocumentEditorController and registers the ways to
 * open it. Views write straight into the records the controller's sections hold; a controller's
 * update() then makes the views following it anew, and the document controller's own signal
 * replaces the whole page. The page shows progress until the controller has loaded, then a desktop
 * or phone layout chosen by screen size and module code. Once loaded, the assembled record is kept
 * as text, and leaving asks about changes by comparing against it. The opening functions turn a
 * module code, with a uuid or a party, into a page on the navigator.
 */
#include "documents/editor_screen.h"

#include <memory>
#include <optional>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QPointer>
#include <QVBoxLayout>

#include "ledger/numbering.h"
#include "editor/address_views.h"
#include "editor/editor_widgets.h"
#include "editor/header_views.h"
#include "editor/line_views.h"
#include "editor/upload_file_section.h"
#include "data/gst_states.h"
#include "ledger/transaction_dao.h"
#include "shell/database_worker.h"
#include "shell/focus_order.h"
#include "shell/formats.h"
#include "shell/navigator.h"
#include "parties/parties_support.h"
#include "shell/route_arguments.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/form_keys.h"
#include "widgets/chrome.h"
#include "widgets/input_fields.h"
#include "widgets/popup_list.h"
#include "shell/qs.h"

namespace kv::app::documents {

using namespace kv::app::editor;

namespace {

// A text field of a type section: at most `maxLength` characters (16 unless given), each change
// stored at once.
QWidget* sectionText(const QString& label, const std::optional<std::string>& value,
                     std::function<void(const std::string&)> store, bool desktop, int maxLength = 16) {
  // The builders hand over a QString and the records keep std::string, so the conversion to UTF-8
  // happens here, once for both layouts. The field keeps this closure, so whatever `store` refers
  // to has to live as long as the field.
  auto write = [store = std::move(store)](const QString& t) { store(t.toStdString()); };
  QWidget* field = desktop ? desktopTextField(label, label, qs(value), maxLength, write)
                           : phoneTextField(label, label, qs(value), maxLength, write);
  // The caption doubles as the object name. Two fields of one page with the same caption would
  // share a name, which is why the note's original date gets another one below.
  field->setObjectName(label);
  return field;
}

// The e-invoice references take more than their length, so that a pasted text too long is not
// cut unseen: the save refuses it with a message (eInvoiceReferenceCheck).
constexpr int kReferenceInputLength = 200;

// A date box of a type section: the label until a date is set; the picker writes the date.
QWidget* sectionDate(const QString& label, const std::optional<std::int64_t>& value,
                     std::function<void(std::int64_t)> store, Controller* redraw, bool desktop) {
  // Dates are held as milliseconds and formatted only for display. With no value the box shows its
  // caption, and it is built anew by the redraw rather than changed in place.
  auto* box = dateBox(value ? formatDate(fromMillis(*value), dateFormat) : label, !value, {});
  box->setObjectName(label);
  box->setFixedHeight(desktop ? 48 : 52);
  if (desktop) box->setFixedWidth(200);
  // The calendar opens on the field's own date (today when it has none), so that Enter on it
  // keeps what is stored; a digit typed on the field opens it and goes on into its date line.
  const QDate shown = value ? fromMillis(*value).date() : QDate::currentDate();
  // The closures hold copies of everything they use, since the calendar answers after this
  // function has returned. The box is the context of the connection, so a box replaced by a redraw
  // takes its connection with it.
  QObject::connect(box, &QPushButton::clicked, box, [box, store, redraw, shown] {
    showAppDatePicker(box, shown, [store, redraw](std::optional<QDate> d) {
      if (!d) return;
      // The day picked is stored as its midnight in local time, so a time of day held in the old
      // value is not carried over. An answer without a date leaves the record as it was.
      store(toMillis(QDateTime(*d, QTime(0, 0))));
      // Redrawing comes after storing, because the new box reads its text from the record; in the
      // other order it would show the previous date. A null `redraw` stores without redrawing.
      if (redraw) redraw->update();
    });
  });
  openOnDigits(box);
  return box;
}

// A picker over a global code list.
QWidget* choicePicker(const QString& label, GlobalDataChoice& choice, std::function<void(int)> choose, bool desktop) {
  // The position in `options` is the common key: names are listed in that order, and the index the
  // picker reports goes unchanged to `choose`. Options must therefore be neither sorted nor
  // filtered here.
  QStringList names;
  int chosen = -1;
  for (size_t k = 0; k < choice.options.size(); ++k) {
    names << qs(choice.options[k].name);
    // The match is by code, not by name. With codes A, B, C and B chosen, `chosen` becomes 1; with
    // nothing chosen, or a code no option has, it stays -1 and no entry is selected.
    if (choice.chosen() && choice.chosen()->code == choice.options[k].code) chosen = static_cast<int>(k);
  }
  return editor::searchDropDown({.label = label, .items = names, .selected = chosen, .onChanged = std::move(choose),
                                 .search = true, .searchHint = QStringLiteral("Search")},
                                desktop);
}

// Lays a section's parts out: a wrapping row on desktops, a padded column on phones.
QWidget* arrange(std::vector<QWidget*> parts, bool desktop) {
  if (desktop) {
    auto* flow = new FlowBox(11, 15, 11);
    for (QWidget* p : parts) flow->add(p);
    return flow;
  }
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(16, 8, 16, 8);
  v->setSpacing(12);
  // Sections pass null for a part whose setting is off, and the column leaves it out.
  for (QWidget* p : parts)
    if (p) v->addWidget(p);
  return w;
}

// The acknowledgement pair: on phones one row of the number and the date.
std::vector<QWidget*> ackParts(std::optional<std::string>& number, std::optional<std::int64_t>& date, bool showNumber,
                               bool showDate, Controller* redraw, bool desktop) {
  // `number` and `date` refer to the record's own fields and the closures write through them
  // later, so callers must pass fields of the section's record and not of a local copy.
  QWidget* n = showNumber ? sectionText(QStringLiteral("Ack. Number"), number,
                                        [&number](const std::string& t) { number = t; }, desktop, kReferenceInputLength)
                          : nullptr;
  QWidget* d = showDate ? sectionDate(QStringLiteral("Ack. Date"), date, [&date](std::int64_t ms) { date = ms; }, redraw,
                                      desktop)
                        : nullptr;
  // On phones the pair comes back as a single row: number and date share it in equal parts, and
  // one alone fills it. With neither shown the answer is two nulls, so that no empty row takes up
  // space.
  if (desktop || (!n && !d)) return {n, d};
  auto* row = new QWidget;
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  if (n) h->addWidget(n, 1);
  if (d) h->addWidget(d, 1);
  return {row};
}

// The e-invoice references of sales invoices and notes, each by its setting: e-way bill number,
// IRN number and the acknowledgement pair.
template <class Record>
void appendEInvoiceParts(std::vector<QWidget*>& parts, Record& r, const editor::DocumentSettings& s, Controller* redraw,
                         bool desktop) {
  // Record is any type with these e-way bill, IRN and acknowledgement fields; sales invoices and
  // notes both use it. `r` must be the section's own record, because the closures keep writing to
  // it after this call.
  if (s.eWayBill)
    parts.push_back(sectionText(QStringLiteral("E-Way Bill No."), r.eway_bill_number,
                                [&r](const std::string& t) { r.eway_bill_number = t; }, desktop, kReferenceInputLength));
  if (s.irnNumber)
    parts.push_back(sectionText(QStringLiteral("IRN Number"), r.irn_number,
                                [&r](const std::string& t) { r.irn_number = t; }, desktop, kReferenceInputLength));
  for (QWidget* p : ackParts(r.ack_number, r.ack_date, s.ackNumber, s.ackDate, redraw, desktop)) parts.push_back(p);
}

// The radio buttons share one parent, so Qt lets only one of them be checked at a time. They
// listen to `clicked`, which setChecked does not emit, so drawing the current choice never calls
// chooseWithItem.
QWidget* withItemChoice(NoteSectionController* section) {
  auto* w = new QWidget;
  w->setObjectName(QStringLiteral("withItemChoice"));
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(16, 4, 16, 4);
  for (bool with : {true, false}) {
    auto* r = new QRadioButton(with ? QStringLiteral("With Item") : QStringLiteral("Without Item"));
    r->setChecked(section->isWithItem() == with);
    QObject::connect(r, &QRadioButton::clicked, section, [section, with] { section->chooseWithItem(with); });
    h->addWidget(r);
  }
  h->addStretch(1);
  return w;
}

// Built like the note's choice, but the state belongs to the expense controller itself, not to a
// section, and a change affects the whole page.
QWidget* gstRadioButton(AddExpenseController* expense) {
  auto* w = new QWidget;
  w->setObjectName(QStringLiteral("gstChoice"));
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(16, 4, 16, 4);
  for (bool gst : {true, false}) {
    auto* r = new QRadioButton(gst ? QStringLiteral("With GST") : QStringLiteral("Without GST"));
    r->setChecked(expense->isGst == gst);
    // The switch draws the page anew: it waits until the key or click that chose it is handled,
    // so that the arrow's own move of the focus is over and the new page takes the focus over.
    QObject::connect(r, &QRadioButton::clicked, expense, [expense, gst, r = QPointer<QRadioButton>(r)] {
      QTimer::singleShot(0, expense, [expense, gst, r] {
        // Compared when the timer fires, not when the button was clicked. Clicking the choice
        // already in force does nothing; this matters because a switch is declared to empty the
        // lines.
        if (expense->isGst != gst) expense->switchGst(gst);
        if (r) r->setChecked(expense->isGst == gst);
      });
    });
    h->addWidget(r);
  }
  h->addStretch(1);
  return w;
}

// The phone tiles of a purchase invoice's vendor bill.
QWidget* vendorBillNumberDate(DocumentEditorController& c, PurchaseInvoiceSectionController* section) {
  // The tiles are built from the record on every redraw and hold no state of their own. Both edits
  // below follow the same path: write the record, then update the section, which builds the tiles
  // again.
  auto* r = new Rebuilder([&c, section]() -> QWidget* {
    auto& p = section->purchaseInvoice;
    auto tile = [](const QString& caption, const QString& value) {
      auto* b = new QPushButton;
      b->setObjectName(caption);
      b->setMinimumHeight(52);
      setRole(b, StyleRole::card, QStringLiteral("border-color: %1;").arg(cssColor(AppColors::softBlue)));
      auto* v = new QVBoxLayout(b);
      v->setContentsMargins(10, 4, 10, 4);
      v->addWidget(textLabel(caption, AppText::caption.in(AppColors::grey300)));
      v->addWidget(textLabel(value, AppText::link));
      return b;
    };
    // A number never entered and one cleared to empty text both show "00". That is display only;
    // the record keeps what it had.
    auto* number = tile(QStringLiteral("Vendor Bill No."),
                        p.vendor_bill_number && !p.vendor_bill_number->empty() ? qs(p.vendor_bill_number)
                                                                               : QStringLiteral("00"));
    auto* date = tile(QStringLiteral("Vendor Bill Date."),
                      p.vendor_bill_date ? formatDate(fromMillis(*p.vendor_bill_date), dateFormat)
                                         : QStringLiteral("Select Date"));
    QObject::connect(number, &QPushButton::clicked, section, [number, section] {
      commonBottomSheet(number, qs(section->purchaseInvoice.vendor_bill_number), QStringLiteral("Vendor Bill No"),
                        [section](std::optional<QString> text) {
                          // No answer leaves the number alone, while an emptied text is an answer:
                          // it is stored as empty text and the tile falls back to "00".
                          if (!text) return;
                          section->purchaseInvoice.vendor_bill_number = text->toStdString();
                          section->update();
                        });
    });
    // Worked out at each build, so after a date has been picked and the section redrawn, the next
    // calendar opens on that date.
    const QDate shown = p.vendor_bill_date ? fromMillis(*p.vendor_bill_date).date() : QDate::currentDate();
    openOnDigits(date);
    QObject::connect(date, &QPushButton::clicked, section, [date, section, shown] {
      showAppDatePicker(date, shown, [section](std::optional<QDate> d) {
        if (!d) return;
        section->purchaseInvoice.vendor_bill_date = toMillis(QDateTime(*d, QTime(0, 0)));
        section->update();
      });
    });
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(16, 4, 16, 4);
    h->addWidget(number, 1);
    h->addWidget(date, 1);
    Q_UNUSED(c);
    return w;
  });
  // Without this the two edits would reach the record but the tiles would go on showing the old
  // values.
  r->follow(section);
  return r;
}

// Sales invoices and sales notes take the sales account from the settings, purchase invoices and
// purchase notes the purchase account. Every other code gets an empty text, meaning no default.
std::string defaultAccountOf(const DocumentEditorController& c) {
  const std::string& m = c.kind.moduleCode;
  if (m == "INV" || m == "SCN" || m == "SDN") return c.settings.salesAc;
  if (m == "PBL" || m == "PCN" || m == "PDN") return c.settings.purchaseAc;
  return {};
}

// The text "NA" stands in both for no chosen party and for a party without an address uuid. The
// answer depends on the header's current party, so the views using it are rebuilt when the header
// changes.
std::string partyAddressOf(const DocumentEditorController& c) {
  const auto& party = c.header->selectedParty();
  return party && party->address_uuid ? *party->address_uuid : "NA";
}

}  // namespace

// Callable only once the editor has loaded, since the sections are made then. The result is null
// for a type without a section here, such as an expense, so callers have to allow for that.
// Otherwise the section's view follows its own controller and redraws without the rest of the
// page.
QWidget* typeSection(DocumentEditorController& c, bool desktop) {
  const auto& s = c.settings;
  Controller* redraw = nullptr;
  std::function<QWidget*()> build;
  // The controller classes tested here are siblings, none derived from another, so at most one
  // cast succeeds and their order does not matter.
  if (auto* inv = dynamic_cast<AddSaleInvoiceController*>(&c)) {
    auto* sec = inv->section.get();
    redraw = sec;
    // The settings are captured by value and the section as a plain pointer: the builder runs
    // again at each redraw, long after typeSection has returned. The section stays owned by its
    // document controller, which the screen keeps until its views are gone.
    build = [sec, s, desktop]() -> QWidget* {
      auto& r = sec->saleInvoice;
      std::vector<QWidget*> parts;
      appendEInvoiceParts(parts, r, s, sec, desktop);
      return arrange(parts, desktop);
    };
  } else if (auto* order = dynamic_cast<AddSalesOrderController*>(&c)) {
    auto* sec = order->section.get();
    redraw = sec;
    build = [sec, s, desktop]() -> QWidget* {
      auto& r = sec->saleOrder;
      return arrange({s.expireOn ? sectionDate(QStringLiteral("Expire on*"), r.expriy_date,
                                               [&r](std::int64_t ms) { r.expriy_date = ms; }, sec, desktop)
                                 : nullptr,
                      choicePicker(QStringLiteral("Conversion type*"), sec->conversionTypes,
                                   [sec](int k) { sec->chooseConversionType(k); }, desktop)},
                     desktop);
    };
  } else if (auto* quote = dynamic_cast<AddSalesQuotationController*>(&c)) {
    auto* sec = quote->section.get();
    redraw = sec;
    build = [sec, s, desktop]() -> QWidget* {
      // Here the builder answers null, not typeSection, so the caller still gets a Rebuilder, one
      // with nothing to show.
      if (!s.expireOn) return nullptr;
      auto& r = sec->salesQuotation;
      return arrange({sectionDate(QStringLiteral("Expire on *"), r.expriy_date,
                                  [&r](std::int64_t ms) { r.expriy_date = ms; }, sec, desktop)},
                     desktop);
    };
  } else if (auto* challan = dynamic_cast<AddSalesDeliveryChallanController*>(&c)) {
    auto* sec = challan->section.get();
    redraw = sec;
    build = [sec, desktop]() -> QWidget* {
      return arrange({choicePicker(QStringLiteral("Challan type *"), sec->challanTypes,
                                   [sec](int k) { sec->chooseChallanType(k); }, desktop)},
                     desktop);
    };
  } else if (auto* note = dynamic_cast<NoteEditorController*>(&c)) {
    auto* sec = note->section.get();
    redraw = sec;
    build = [sec, s, desktop, note]() -> QWidget* {
      auto& r = sec->debitCreditNote;
      auto* original = new QWidget;
      auto* oh = new QHBoxLayout(original);
      oh->setContentsMargins(0, 0, 0, 0);
      oh->addWidget(sectionText(QStringLiteral("Org. Inv No."), r.orginal_inv_number,
                                [&r, note](const std::string& t) {
                                  // The number is written before the lookup starts, because
                                  // takeOriginalPlaceOfSupply takes no argument and has to find it
                                  // in the record.
                                  r.orginal_inv_number = t;
                                  note->takeOriginalPlaceOfSupply();
                                },
                                desktop, ledger::kLongestTxnNumber));
      QWidget* originalDate = sectionDate(QStringLiteral("Date"), r.original_inv_date,
                                          [&r](std::int64_t ms) { r.original_inv_date = ms; }, sec, desktop);
      originalDate->setObjectName(QStringLiteral("orgInvDate"));  // the document's own "Date" is another
      oh->addWidget(originalDate);
      // The invoice's number is shown whole, as long as a busy series makes it.
      if (desktop) {
        if (auto* edit = original->findChild<QLineEdit*>()) edit->setFixedWidth(editor::txnNumberFieldWidth());
        // On desktops sectionDate fixes its box at a width of 200, so the pair gets the number
        // field's width plus that 200, with 22 left over.
        original->setFixedWidth(editor::txnNumberFieldWidth() + 222);
      }
      std::vector<QWidget*> parts{original};
      appendEInvoiceParts(parts, r, s, sec, desktop);
      return arrange(parts, desktop);
    };
  } else if (auto* por = dynamic_cast<AddPurchaseOrderController*>(&c)) {
    auto* sec = por->section.get();
    redraw = sec;
    build = [sec, s, desktop]() -> QWidget* {
      auto& r = sec->purchaseOrder;
      return arrange({choicePicker(QStringLiteral("Conversion type*"), sec->conversionTypes,
                                   [sec](int k) { sec->chooseConversionType(k); }, desktop),
                      s.validTill ? sectionDate(QStringLiteral("Valid Till *"), r.valid_till,
                                                [&r](std::int64_t ms) { r.valid_till = ms; }, sec, desktop)
                                  : nullptr,
                      sectionDate(QStringLiteral("Delivery Date *"), r.delivery_date,
                                  [&r](std::int64_t ms) { r.delivery_date = ms; }, sec, desktop)},
                     desktop);
    };
  } else if (auto* pbl = dynamic_cast<AddPurchaseInvoiceController*>(&c)) {
    if (desktop) return nullptr;  // the desktop header tile holds the vendor bill fields
    return vendorBillNumberDate(c, pbl->section.get());
  }
  // Reached without a builder for a type none of the branches names. Each branch that sets `build`
  // also sets `redraw`, so below this point the view always has a controller to follow.
  if (!build) return nullptr;
  auto* r = new Rebuilder(build);
  r->follow(redraw);
  return r;
}

// ---- The screen -------------------------------------------------------------------------------

DocumentEditorScreen::DocumentEditorScreen(std::unique_ptr<DocumentEditorController> controller, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)), cardOpen_(std::make_shared<bool>(true)) {
  // The style rule below finds the widget by this name, so the two have to change together.
  setObjectName(QStringLiteral("documentEditorScreen"));
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("#documentEditorScreen { background: #F7F9FB; }"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  controller_->view = this;
  // Any update of the document controller replaces the whole page. The header, lines and sections
  // have signals of their own and redraw smaller parts, which is why ordinary edits do not come
  // through here.
  connect(controller_.get(), &Controller::updated, this, [this] { rebuild(/*handFocusOver=*/true); });
  connect(controller_.get(), &DocumentEditorController::saved, this, [this](const QString&) {
    // The list below shows the document saved as its current row.
    QVariantMap saved{{QStringLiteral("txnUuid"), QString::fromStdString(controller_->uuid.value_or(""))}};
    // The number is added only when there is a header to read it from. The map goes to whoever
    // opened the editor as the page's result, with an empty uuid if the controller has none.
    if (controller_->header)
      saved.insert(QStringLiteral("txnNumber"), QString::fromStdString(controller_->header->journal.txn_number.value_or("")));
    if (Navigator* nav = Navigator::of(this)) nav->pop(saved);
  });
  connect(controller_.get(), &DocumentEditorController::stockGoesBelowZero, this,
          [this](const QString& message) { askStockBelowZero(message); });
  connect(&AppService::instance(), &AppService::deviceScreenTypeChanged, this, [this] { rebuild(); });
  // The first page is drawn before loading starts. The controller is not loaded yet, so this shows
  // the progress view, and the signals connected above bring the real page once onInit has its
  // data.
  rebuild();
  controller_->onInit();
  // Enter saves; Esc and the back button leave, asking first when the document has changed.
  setFormKeys(this, {.save = [this] {
                       // Enter can arrive while the progress page is showing, when the header and
                       // lines a save works on do not exist yet.
                       if (controller_->isLoaded) controller_->save();
                     },
                     .changed = [this] { return hasChanges(); }});
}

void DocumentEditorScreen::askStockBelowZero(const QString& message) {
  QWidget* window = this->window();
  if (!window) return controller_->goBack();
  // Esc or a click beside the question goes back as "Go Back" does; Enter saves.
  const Question question = twoChoiceQuestion(
      window, {.title = message,
               .titleName = QStringLiteral("stockBelowZeroText"),
               .titleWraps = true,
               .text = QStringLiteral("Save it anyway, or go back and change it."),
               .back = QStringLiteral("Go Back"),
               .backName = QStringLiteral("stockGoBack"),
               .go = QStringLiteral("Save Anyway"),
               .goName = QStringLiteral("stockSaveAnyway"),
               .dialogName = QStringLiteral("stockBelowZeroDialog")});
  DialogOverlay* dialog = question.dialog;
  TextButton* back = question.back;
  TextButton* anyway = question.go;
  dialog->setDefaultButton(anyway);
  // The dialog belongs to the window, not to this screen, so it may still be there when the screen
  // and its controller are gone. The button's connection has the dialog as its context and would
  // still fire; the guarded pointer then turns null.
  QPointer<DocumentEditorController> controller(controller_.get());
  connect(dialog, &DialogOverlay::dismissed, this, [controller] {
    if (controller) controller->goBack();
  });
  // The button only dismisses. goBack is called from `dismissed` alone, so the button, Esc and a
  // click beside the question share one path.
  connect(back, &QPushButton::clicked, dialog, &DialogOverlay::dismiss);
  connect(anyway, &QPushButton::clicked, dialog, [dialog, controller] {
    // The answer is given before the dialog is dismissed. Dismissing leads to goBack through the
    // connection above, so in the other order the question would be withdrawn before it was
    // answered.
    if (controller) controller->saveAnyway();
    dialog->dismiss();
  });
  dialog->open();
  anyway->setFocus(Qt::OtherFocusReason);
}

bool DocumentEditorScreen::hasChanges() const {
  // Until the first loaded page has been drawn there is no starting text to compare with, so a
  // progress or error page can be left without a question. Afterwards the whole record is compared
  // as text: an edit undone to exactly the same record counts as no change.
  if (!controller_->isLoaded || opened_.empty() || !controller_->header || !controller_->lines ||
      !controller_->documents)
    return false;
  // A party name typed but not chosen from the list is in no document yet: it counts too.
  return controller_->assemble()->toMap().dump() != opened_ || controller_->header->partyNameController() != openedParty_;
}

// A QWidget deletes its children in its base destructor, after the members of this class are gone.
// Left to that, the page would outlive controller_ and hold pointers to destroyed sections.
DocumentEditorScreen::~DocumentEditorScreen() {
  // The views go before the controllers they show.
  delete content_;
}

// Builds app bar and body from scratch in the controller's present state. It runs at construction,
// on each update of the document controller and when the screen type changes; only the update
// hands the focus over.
void DocumentEditorScreen::rebuild(bool handFocusOver) {
  // Laid out again (another size of window), the page stays where it was read: the same share of
  // its length above the view, not back at its top.
  std::optional<double> readTo;
  // Drawn again for a change of the document, the field or choice with the keyboard (a radio just
  // chosen by an arrow) hands it to its counterpart in the new page: the focus is never dropped.
  // (Across a size class the navigator's focus memory finds the field in the new layout.)
  const FocusHandover focus(handFocusOver ? content_ : nullptr);
  if (content_) {
    // A page that fits its view has a maximum of 0, so it has no share to compute and the test
    // also prevents a division by zero.
    if (auto* old = content_->findChild<QScrollArea*>(QStringLiteral("editorScroll"));
        old && old->verticalScrollBar()->maximum() > 0)
      readTo = double(old->verticalScrollBar()->value()) / old->verticalScrollBar()->maximum();
    // The old page is hidden and deleted later, not at once: a rebuild can be started by a signal
    // from a button on that very page, which must survive until its handler has returned.
    layout()->removeWidget(content_);
    content_->hide();
    content_->deleteLater();
  }
  content_ = column({appBar(), body()});
  // Index 1 is the body: it takes all the spare height and the app bar keeps its own.
  qobject_cast<QVBoxLayout*>(content_->layout())->setStretch(1, 1);
  layout()->addWidget(content_);
  // The new page is shown first, so that the field taking over the focus is already visible.
  if (focus.held()) {
    content_->show();
    focus.restore(content_);
  }
  if (auto* scroll = content_->findChild<QScrollArea*>(QStringLiteral("editorScroll")); scroll && readTo && *readTo > 0) {
    QScrollBar* bar = scroll->verticalScrollBar();
    // The page's length comes with its layout; until the user scrolls, each new length keeps the
    // place.
    auto* keep = new QObject(bar);
    // Tells the bar's own moves from the user's: it is true only while the handler below sets the
    // value. `keep` is the context of both connections, so deleting it ends both together.
    auto placing = std::make_shared<bool>(false);
    connect(bar, &QScrollBar::rangeChanged, keep, [bar, placing, share = *readTo](int, int max) {
      *placing = true;
      // The share is applied to the new length and rounded. Read at 300 of 1200 the share is 0.25;
      // if the new page reaches 800, the bar goes to 200.
      bar->setValue(static_cast<int>(share * max + 0.5));
      *placing = false;
    });
    // Moved by anything else (the user, a field brought into view): the place is the user's.
    connect(bar, &QScrollBar::valueChanged, keep, [keep, placing](int) {
      // Deleted later because this handler is itself running on behalf of `keep`.
      if (!*placing) keep->deleteLater();
    });
  }
  // Taken once, at the first drawing after a successful load, and never renewed by later rebuilds,
  // so changes are measured from the document as opened. It comes after the page is built, so
  // anything the building writes into the record belongs to the starting state.
  if (opened_.empty() && controller_->isLoaded && controller_->loadError.isEmpty() && controller_->header &&
      controller_->lines && controller_->documents) {
    opened_ = controller_->assemble()->toMap().dump();
    openedParty_ = controller_->header->partyNameController();
  }
}

QWidget* DocumentEditorScreen::appBar() {
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("editorAppBar"));
  bar->setAttribute(Qt::WA_StyledBackground, true);
  setRole(bar, StyleRole::page);
  auto* h = new QHBoxLayout(bar);
  h->setContentsMargins(8, 8, 0, 8);
  h->addWidget(new AppBackButton());
  // A stored document is edited, not added: "Add Purchase Invoice" becomes "Edit Purchase Invoice".
  QString heading = controller_->kind.title;
  // Only the three letters of "Add" are replaced and the space after them stays. A title that does
  // not start with "Add " is left as it is, even for a stored document.
  if (controller_->uuid && heading.startsWith(QStringLiteral("Add "))) heading.replace(0, 3, QStringLiteral("Edit"));
  auto* title = textLabel(heading, AppText::title.weighted(QFont::Medium));
  title->setObjectName(QStringLiteral("editorTitle"));
  h->addWidget(title);
  h->addStretch(1);
  auto& c = *controller_;
  const DeviceScreenType type = AppService::deviceScreenType();
  // The switch needs the header, which exists only after loading. On phones it is left out here
  // and mobileBody draws it; both places test the same conditions, so change them together or the
  // switch appears twice or not at all.
  if (c.kind.appBarSwitch && c.isLoaded && type != DeviceScreenType::mobile) {
    auto* header = c.header.get();
    const bool stored = c.uuid.has_value();
    auto* sw = new Rebuilder([header, stored] { return creditDebitSwitch(header, stored); });
    sw->follow(header);
    h->addWidget(sw);
  }
  h->addSpacing(type == DeviceScreenType::largeScreenDesktop ? 25 : type == DeviceScreenType::desktop ? 15 : 8);
  return bar;
}

QWidget* DocumentEditorScreen::body() {
  auto& c = *controller_;
  // The error is tested before the loading flags, because a failed load may leave isLoaded false
  // and the progress view would then hide the message for good.
  if (!c.loadError.isEmpty()) {
    auto* message = textLabel(c.loadError, AppText::error);
    message->setObjectName(QStringLiteral("loadError"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    auto* w = column({message});
    w->layout()->setContentsMargins(32, 32, 32, 32);
    return w;
  }
  if (c.isLoading() || !c.isLoaded) {
    return editor::centredProgress();
  }
  // An expense uses the phone layout at every size, so desktopBody never has to deal with one.
  const bool desktop = isDesktop(AppService::deviceScreenType()) && c.kind.moduleCode != "EXP";
  QWidget* inner = desktop ? desktopBody() : mobileBody();
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("editorScroll"));
  scroll->setWidgetResizable(true);
  // The page's width stays what the window gives it: a page growing past the window's height
  // (a line added) does not narrow it, so nothing on it moves under the pointer.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(inner);
  return scroll;
}

// The refusal text save() answers is ignored here, since save() is declared to show it itself. A
// document with a uuid is updated, one without is saved as new.
QWidget* DocumentEditorScreen::saveBar() {
  auto* c = controller_.get();
  return new BottomSectionCustomWidget(c->uuid ? QStringLiteral("Update") : QStringLiteral("Save"), [c] { c->save(); },
                                       c->kind.moduleCode == "EXP");
}

QWidget* DocumentEditorScreen::desktopBody() {
  auto* c = controller_.get();
  auto* header = c->header.get();
  const auto& s = c->settings;
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 16);
  v->setSpacing(0);
  // The settings are captured by value because the card is built again on each change of the
  // header. The type section and the address inside it are made anew too and lose nothing, as
  // their values live in the controllers.
  auto* first = new Rebuilder([c, header, s]() -> QWidget* {
    auto* box = new QWidget;
    auto* bv = new QVBoxLayout(box);
    bv->setContentsMargins(0, 0, 0, 0);
    if (auto* note = dynamic_cast<NoteEditorController*>(c)) {
      auto* choice = withItemChoice(note->section.get());
      choice->setFixedWidth(500);
      bv->addWidget(choice, 0, Qt::AlignHCenter);
    }
    auto* pbl = dynamic_cast<AddPurchaseInvoiceController*>(c);
    // Only a purchase invoice passes its record here, to have the vendor bill fields in this tile;
    // the other types pass null.
    bv->addWidget(new BusinessInfoTile(header, s.timeOnTxn, pbl ? &pbl->section->purchaseInvoice : nullptr,
                                       c->kind.moduleCode));
    bv->addWidget(desktopDivideLine());
    bv->addWidget(desktopPartyDetailsSection(header, c->kind.moduleCode, s.gstin, s.pan, s.searchPhone, s.placeOfSupply,
                                             typeSection(*c, true),
                                             commonAddressSection(c->address.get(), partyAddressOf(*c), s.address)));
    return desktopCard(box);
  });
  first->follow(header);
  v->addWidget(first);
  // The line card is made once: its parts that follow the header redraw themselves, and the
  // table of lines is never torn down under the user's hands.
  auto* second = [this, c, s]() -> QWidget* {
    // These options are fixed when the card is made. A change to canEditBalance or to the settings
    // reaches the card only through a rebuild of the whole page.
    LineStockItemOptions o;
    o.defaultAccountUuid = defaultAccountOf(*c);
    o.canEditBalance = c->canEditBalance;
    o.moduleCode = c->kind.moduleCode;
    // False for a new document, and for a stored one whose reverse charge was never set.
    o.storedReverseCharge = c->storedDocument && c->storedDocument->txnCommonJournal.is_reverse_charge.value_or(false);
    o.showAdditionalCharge = s.addCharge;
    o.showBankDetails = s.bankDetail;
    o.showBarcode = s.barCode;
    o.showDiscount = s.invoiceLvlDiscount;
    o.showReceipt = c->kind.receipts != ReceiptRule::none;
    o.showReverseCharge = s.reverseCharge;
    o.showItcClaimed = !c->kind.isSales() && s.itcEligibilty;
    // Asked only for purchases and expenses: input credit is ruled out there when the business is
    // not registered. For sales both input credit options stay false.
    o.noInputCredit = !c->kind.isSales() && !data::businessIsRegistered();
    o.showMultiTender = s.multitendor;
    // The screen holds the same flag, so it outlasts this card and is there for the one a later
    // rebuild makes.
    o.expanded = cardOpen_;
    return desktopCard(column({lineStockItem(c->header.get(), c->lines.get(), c->documents.get(), c->bankSection.get(), o),
                               saveBar()}));
  }();
  v->addWidget(second);
  v->addStretch(1);
  return w;
}

QWidget* DocumentEditorScreen::mobileBody() {
  auto* c = controller_.get();
  auto* header = c->header.get();
  const auto& s = c->settings;
  const std::string& m = c->kind.moduleCode;
  auto* w = new QWidget;
  w->setObjectName(QStringLiteral("mobileBody"));
  w->setAttribute(Qt::WA_StyledBackground, true);
  setRole(w, StyleRole::page);
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  // Everything in this block is drawn again whenever the header changes. The lines, discounts,
  // notes and attachments are added outside it, so choosing a party does not rebuild them.
  auto* top = new Rebuilder([c, header, s, m]() -> QWidget* {
    auto* box = new QWidget;
    auto* bv = new QVBoxLayout(box);
    bv->setContentsMargins(0, 0, 0, 0);
    bv->setSpacing(0);
    // The challan's phone row always shows the time.
    bv->addWidget(new CustomDateTimeNumberPicker(header, c->kind.numberLabel, m == "SDC" ? true : s.timeOnTxn));
    // The vendor bill tiles belong directly under the number row, so a purchase invoice's section
    // is placed here and skipped where the other types get theirs further down.
    if (m == "PBL") bv->addWidget(typeSection(*c, false));
    bv->addWidget(commonGapWidget());
    // One Credit/Cash switch: off the phone it is in the app bar.
    const bool inAppBar = c->kind.appBarSwitch && AppService::deviceScreenType() != DeviceScreenType::mobile;
    if (c->kind.receipts != ReceiptRule::none && !inAppBar) {
      auto* tabs = column({creditDebitSwitch(header, c->uuid.has_value())});
      tabs->layout()->setContentsMargins(16, 12, 16, 4);
      tabs->layout()->setAlignment(Qt::AlignLeft);
      bv->addWidget(tabs);
    }
    if (auto* expense = dynamic_cast<AddExpenseController*>(c)) bv->addWidget(gstRadioButton(expense));
    if (auto* note = dynamic_cast<NoteEditorController*>(c)) bv->addWidget(withItemChoice(note->section.get()));
    bv->addWidget(new PartyDetailsSection(header, partyCaption(m), s.gstin, s.pan, s.searchPhone, s.placeOfSupply));
    if (m == "INV" || m == "PBL") bv->addWidget(commonPaymentTermDueDate(header));
    return box;
  });
  top->follow(header);
  v->addWidget(top);
  if (m != "PBL")
    if (QWidget* section = typeSection(*c, false)) v->addWidget(section);
  v->addWidget(commonGapWidget());
  // Read once, outside any Rebuilder. A change between with and without GST therefore shows in the
  // lines only when the whole page is drawn again.
  const bool isGst = dynamic_cast<AddExpenseController*>(c) ? static_cast<AddExpenseController*>(c)->isGst : true;
  const bool storedReverse = c->storedDocument && c->storedDocument->txnCommonJournal.is_reverse_charge.value_or(false);
  v->addWidget(commonAddedItemSection(c->lines.get(), c->canEditBalance, storedReverse, s.reverseCharge, isGst, header));
  v->addWidget(commonTransactionLevelDiscountSection(
      header, c->lines.get(),
      {.showOtherCharge = s.addCharge, .showDiscount = s.invoiceLvlDiscount,
       .showReceipt = c->kind.receipts != ReceiptRule::none, .canEditBalance = c->canEditBalance,
       .showItcClaimed = !c->kind.isSales() && s.itcEligibilty, .showMultiTender = s.multitendor,
       .noInputCredit = !c->kind.isSales() && !data::businessIsRegistered()}));
  if (s.address) {
    v->addWidget(commonGapWidget());
    // The address depends on the party chosen in the header, so it follows the header in a
    // Rebuilder of its own and the sections around it stay untouched.
    auto* address = new Rebuilder([c, s]() -> QWidget* {
      return commonAddressSection(c->address.get(), partyAddressOf(*c), s.address);
    });
    address->follow(header);
    v->addWidget(address);
  }
  v->addWidget(commonGapWidget());
  v->addWidget(commonNotesSection(header));
  // Sales take their bank details from the header. The other types use the separate bank section,
  // which is made only for kinds with vendor bank details and is null otherwise.
  if (c->kind.isSales()) {
    v->addWidget(commonGapWidget());
    if (QWidget* bank = bankDetailWidget(header, s.bankDetail)) v->addWidget(bank);
  } else if (s.bankDetail && c->bankSection) {
    v->addWidget(commonGapWidget());
    v->addWidget(commonPurchaseBankSectionWidget(c->bankSection.get()));
  }
  v->addWidget(commonGapWidget());
  v->addWidget(commonUploadFileSection(c->documents.get()));
  v->addWidget(commonGapWidget());
  v->addWidget(saveBar());
  v->addStretch(1);
  return w;
}

// ---- Opening the editors ----------------------------------------------------------------------

namespace {

// The screen takes ownership of the controller, so closing the page ends both. A code without an
// editor still gives a page, never null, so callers can show the result in either case.
QWidget* editorPage(const std::string& moduleCode, std::optional<std::string> uuid) {
  auto controller = makeDocumentEditor(moduleCode, std::move(uuid));
  if (controller) return new DocumentEditorScreen(std::move(controller));
  // A module code that names no document type: say so and offer the way back.
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  v->addWidget(new CustomAppBar({.title = QString()}));
  auto* message = textLabel(QStringLiteral("There is no document type \"%1\"").arg(QString::fromStdString(moduleCode)),
                            AppText::error);
  message->setObjectName(QStringLiteral("loadError"));
  v->addWidget(message, 1, Qt::AlignCenter);
  return page;
}

// Routes carry text, so an empty text has to mean "no uuid", which opens a new document.
std::optional<std::string> uuidOf(const QString& text) {
  return text.isEmpty() ? std::nullopt : std::optional<std::string>(text.toStdString());
}

// The codes listed here are opened as pages pushed by name. Null sends openDocumentEditor on to
// the registered routes, which take their uuid as an argument.
const char* screenName(const std::string& moduleCode) {
  if (moduleCode == "INV") return "AddSaleInvoiceScreen";
  if (moduleCode == "EXP") return "AddExpenseScreen";
  if (moduleCode == "PBL") return "AddPurchaseInvoiceScreen";
  if (moduleCode == "POR") return "AddPurchaseOrderScreen";
  return nullptr;
}

}  // namespace

void openDocumentEditor(QWidget* context, const std::string& moduleCode, std::optional<std::string> uuid,
                        std::function<void(const QVariant& result)> closed) {
  // Without a navigator above `context` nothing opens and `closed` is never called.
  Navigator* nav = Navigator::of(context);
  if (!nav) return;
  auto onClosed = [closed](const QVariant& result) {
    if (closed) closed(result);
  };
  const QString id = uuid ? QString::fromStdString(*uuid) : QString();
  // A new document travels as an invalid variant, not as empty text. The route builders pass what
  // they read from it through uuidOf.
  const QVariant text = uuid ? QVariant(id) : QVariant();
  if (const char* name = screenName(moduleCode)) {
    // Code and uuid are copied into the builder because the navigator calls it itself and may do
    // so after this function has returned.
    nav->pushPage(QString::fromLatin1(name),
                  [moduleCode, uuid](const QVariant&, RouteContext&) { return editorPage(moduleCode, uuid); }, onClosed);
  } else if (moduleCode == "SOR") {
    nav->push(QString::fromLatin1(routes::addSaleOrderScreen), text, onClosed);
  } else if (moduleCode == "SQU") {
    nav->push(QString::fromLatin1(routes::addSalesQuotationsScreen), text, onClosed);
  } else if (moduleCode == "SDC") {
    nav->push(QString::fromLatin1(routes::addSalesDeliveryChallanScreen), text, onClosed);
  } else {
    // Four note codes share two routes, so the code has to travel along with the uuid. A code
    // nobody knows ends up here as well: "XYZ" goes to the sales note route, where editorPage
    // finds no editor and shows its message.
    const QVariantMap map{{QStringLiteral("moduleCode"), QString::fromStdString(moduleCode)},
                          {QStringLiteral("uuid"), text}};
    const bool purchase = moduleCode == "PCN" || moduleCode == "PDN";
    nav->push(QString::fromLatin1(purchase ? routes::addPurchaseCreditDebitNote : routes::addSalesCreditDebitNote), map,
              onClosed);
  }
}

namespace {

QWidget* newDocumentForParty(const std::string& moduleCode, const QString& partyUuid) {
  QWidget* page = editorPage(moduleCode, std::nullopt);
  // The cast gives null for the page of an unknown code, which has no controller to choose a party
  // in.
  auto* screen = qobject_cast<DocumentEditorScreen*>(page);
  if (!screen || partyUuid.isEmpty()) return page;
  DocumentEditorController* c = screen->controller();
  const std::string wanted = partyUuid.toStdString();
  // Answers whether the header was there, not whether the party was found. A uuid the parties do
  // not contain leaves the header without a chosen party, and no second attempt is made.
  auto choose = [c, wanted] {
    if (!c->header) return false;  // made just before loading ends
    if (const auto party = c->header->parties.byUuid(wanted)) c->header->chooseParty(*party);
    return true;
  };
  // Tried at once in case the header already exists; otherwise the choice waits for loading to
  // end. `done` keeps it to a single time, so that a later turn of isLoading cannot overwrite a
  // party the user has picked since.
  if (!choose()) {
    auto done = std::make_shared<bool>(false);
    c->isLoading.listen(screen, [choose, done](bool loading) {
      if (!loading && !*done) *done = choose();
    });
  }
  return page;
}

}  // namespace

void registerDocumentRoutes(RouteTable& table) {
  // New documents for a party (the party screens' "Sale", "Purchase" and "Expenses"): a map
  // with the party's "partyUuid", chosen in the header once the editor has loaded.
  const std::pair<const char*, const char*> forParty[] = {
      {partyLinks::addSaleInvoice, "INV"}, {partyLinks::addPurchaseInvoice, "PBL"}, {partyLinks::addExpense, "EXP"}};
  for (const auto& [route, module] : forParty) {
    // Copied into a string the builder can own, since the builder stays in the table long after
    // this loop has ended.
    const std::string code = module;
    table.add(
        QString::fromLatin1(route),
        [code](const QVariant& argument, RouteContext&) {
          // A missing "partyUuid" becomes empty text, and newDocumentForParty then opens an
          // ordinary new document with no party chosen.
          return newDocumentForParty(code, textEntry(mapArgument(argument), QStringLiteral("partyUuid")).value_or(QString()));
        },
        /*slides=*/true);
  }
  const std::pair<const char*, const char*> byUuid[] = {{routes::addSaleOrderScreen, "SOR"},
                                                        {routes::addSalesQuotationsScreen, "SQU"},
                                                        {routes::addSalesDeliveryChallanScreen, "SDC"}};
  for (const auto& [route, module] : byUuid) {
    const std::string code = module;
    table.add(
        QString::fromLatin1(route),
        [code](const QVariant& argument, RouteContext&) { return editorPage(code, uuidOf(textArgument(argument))); },
        /*slides=*/true);
  }
  // Both routes have the same builder, because the code comes from the map and not from the route.
  // Without a "moduleCode" entry the code is empty and the page reports an unknown document type.
  for (const char* route : {routes::addSalesCreditDebitNote, routes::addPurchaseCreditDebitNote}) {
    table.add(
        QString::fromLatin1(route),
        [](const QVariant& argument, RouteContext&) {
          const QVariantMap map = mapArgument(argument);
          return editorPage(textEntry(map, QStringLiteral("moduleCode")).value_or(QString()).toStdString(),
                            uuidOf(textEntry(map, QStringLiteral("uuid")).value_or(QString())));
        },
        /*slides=*/true);
  }
}

}  // namespace kv::app::documents
