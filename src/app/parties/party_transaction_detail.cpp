/*
 * Builds a scrolling sale form from section widgets that read one shared controller, and fills
 * that controller from a saved record. Choices made on the form go back into the controller's Rx
 * values, and widgets listening to those values update. readDocument() has the database worker run
 * the queries, copies the result into the controller and emits documentRead, upon which the form
 * drops its scrolled content and builds it again. Several values are plain strings without
 * listeners, so they must be set before that signal.
 */
#include "parties/party_transaction_detail.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "db/records.h"
#include "parties/party_views.h"
#include "shell/amounts.h"
#include "shell/database_worker.h"
#include "shell/formats.h"
#include "platform/log.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/input_fields.h"

namespace kv::app {

namespace {

QWidget* greyBar() {
  auto* bar = new QFrame;
  bar->setFixedHeight(8);
  bar->setStyleSheet(QStringLiteral("background: #F2F2F2;"));
  return bar;
}

// A captioned box whose label follows an Rx value. A tap runs onTap, which changes the Rx, and the
// listener then updates the label. An empty onTap, as the invoice number has, makes the box
// display only.
class TapBox : public QFrame {
 public:
  TapBox(const QString& caption, const QString& icon, Rx<QString>& value, std::function<void()> onTap)
      : onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("tapBox"));
    setCursor(Qt::PointingHandCursor);
    setRole(this, StyleRole::card);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    auto* top = new QHBoxLayout;
    auto* picture = new QLabel;
    picture->setPixmap(svgPixmap(iconPath(icon), QSize(16, 16), argb(AppColors::grey300)));
    top->addWidget(picture);
    top->addWidget(textLabel(caption, AppText::caption), 1);
    column->addLayout(top);
    auto* text = textLabel(value(), AppText::strong);
    text->setObjectName(caption);
    column->addWidget(text);
    value.listen(text, [text](const QString& t) { text->setText(t); });
  }

 protected:
  void mouseReleaseEvent(QMouseEvent*) override {
    if (onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
};
}  // namespace

QString PartyTransactionDetailController::pickedDateText(QDate date) {
  return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

QString PartyTransactionDetailController::pickedTimeText(QTime time) {
  // The remainder is 0 at midnight and noon, which a 12-hour clock shows as 12: 00:05 gives "12:5
  // AM" and 15:30 gives "3:30    PM".
  const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
  return QStringLiteral("%1:%2").arg(hour).arg(time.minute()) +
         (time.hour() < 12 ? QStringLiteral("    AM") : QStringLiteral("    PM"));
}

// Reads `value` once, while building; later changes of the controller do not move the combo. The
// user's choice leaves through onChanged, which may be empty.
QComboBox* customDropDown(const QString& hint, const QString& value, const QStringList& items,
                          std::function<void(const QString&)> onChanged, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QStringLiteral("customDropDown"));
  combo->setFixedHeight(48);  // as high as the text fields beside and below it
  combo->setPlaceholderText(hint);
  combo->addItems(items);
  // Index -1 shows the hint. A value missing from `items` gives -1 too, so a caller whose value
  // comes from elsewhere must add it to the list first, as secondSection() does with the state of
  // supply.
  combo->setCurrentIndex(value.isEmpty() ? -1 : static_cast<int>(items.indexOf(value)));
  // The outline turns blue once a value is chosen.
  auto outline = [combo](bool chosen) {
    combo->setStyleSheet(QStringLiteral("QComboBox { border: 1px solid %1; border-radius: 8px; padding: 0 16px; font-size: 14px; }")
                             .arg(cssColor(chosen ? AppColors::accentBlue : AppColors::borderGrey)));
  };
  outline(!value.isEmpty());
  // activated fires when the user picks an entry, not when code sets the index, so building the
  // form never calls onChanged.
  QObject::connect(combo, &QComboBox::activated, combo, [combo, outline, onChanged = std::move(onChanged)](int index) {
    outline(true);
    if (onChanged) onChanged(combo->itemText(index));
  });
  return combo;
}

// The controller is borrowed, not owned. The sections read it while content() runs below and their
// callbacks use it later, so it must outlive the form.
PartyTransactionDetail::PartyTransactionDetail(PartyTransactionDetailController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("partyTransactionDetail"));
  controller_->view = this;
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  // The share and menu icons of this form do nothing; the back arrow leaves it.
  page->addWidget(new CustomAppBar({.title = QStringLiteral("Sale"), .showMore = true, .onMore = [] {}}));
  scroll_ = new QScrollArea;
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidget(content());
  page->addWidget(scroll_, 1);
  // The saved document's values come: the form is drawn again with them.
  connect(controller_, &PartyTransactionDetailController::documentRead, this, [this] {
    // takeWidget() hands the old content back; left in place, setWidget() would delete it at once.
    // deleteLater() lets a handler still running in one of its widgets return first.
    if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
    scroll_->setWidget(content());
  });
  auto* footer = new QWidget;
  auto* footerRow = new QHBoxLayout(footer);
  footerRow->setContentsMargins(16, 8, 16, 12);
  footerRow->addWidget(new CustomPrimaryButton({.text = QStringLiteral("Edit"), .onTap = [] {}}));
  page->addWidget(footer);
}

// Builds the whole scrolled form from the controller's present values, in the constructor and
// again after each documentRead. The result has no parent until scroll_ takes it over.
QWidget* PartyTransactionDetail::content() {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(firstSection());
  column->addWidget(greyBar());
  column->addWidget(secondSection());
  column->addWidget(greyBar());
  auto* charge = textLabel(QStringLiteral("+ Add Other Charge"), AppText::link);
  charge->setContentsMargins(16, 12, 16, 12);
  column->addWidget(charge);
  column->addWidget(greyBar());
  column->addWidget(fourthSection());
  column->addWidget(greyBar());
  column->addWidget(fifthSection());
  column->addWidget(greyBar());
  auto* shipping = textLabel(QStringLiteral("+ Add Shipping Address"), AppText::link);
  shipping->setContentsMargins(16, 12, 16, 12);
  column->addWidget(shipping);
  column->addWidget(greyBar());
  column->addWidget(seventhSection());
  auto* upload = new QWidget;
  auto* uploadRow = new QHBoxLayout(upload);
  uploadRow->setContentsMargins(16, 12, 16, 12);
  auto* icon = new QLabel;
  icon->setPixmap(svgPixmap(iconPath(QStringLiteral("upload_image")), QSize(22, 22), argb(AppColors::grey300)));
  uploadRow->addWidget(icon);
  uploadRow->addWidget(textLabel(QStringLiteral("Upload File"), AppText::body.weighted(QFont::Medium)), 1);
  column->addWidget(upload);
  column->addStretch(1);
  return content;
}

// The first lambda makes the queries and touches nothing of the controller, the second applies the
// result to it, and the third logs a failed read and leaves the form as it was. The uuid is copied
// into the first, so the caller's string need not live on.
void PartyTransactionDetailController::readDocument(const QString& uuid) {
  struct Read {
    db::Txn_common_journal document;
    std::string partyName, state;
  };
  DatabaseWorker::instance().run<Read>(
      this,
      [uuid = uuid.toStdString()] {
        Read read;
        read.document = db::Txn_common_journal().select().txn_uuid().equals(uuid).toSingleOrDefault();
        // The record holds ids, not names. A missing id, or a row without a name, leaves the text
        // empty.
        if (const auto& party = read.document.party_uuid)
          read.partyName = db::Party().select().uuid().equals(*party).toSingleOrDefault().name.value_or("");
        if (const auto& place = read.document.place_of_supply)
          read.state = db::M_state().select().id().equals(*place).toSingleOrDefault().name.value_or("");
        return read;
      },
      [this](Read read) {
        const db::Txn_common_journal& d = read.document;
        if (!d.txn_uuid) return;  // no such document: the form stays as it was
        invoiceNumber.set(QString::fromStdString(d.txn_number.value_or("")));
        // Without a date the form keeps the date and time it already shows. With one, the
        // milliseconds since 1970 become local time, and both texts come from that same moment.
        if (d.txn_date) {
          const QDateTime at = QDateTime::fromMSecsSinceEpoch(*d.txn_date);
          date.set(formatDate(at, dateFormat));
          time.set(at.time().toString(QStringLiteral("h:mm AP")));
        }
        // An unset is_cash counts as 0, thus Credit. These texts must equal the choices in
        // secondSection() letter for letter, or neither radio is marked.
        transactionType.set(d.is_cash.value_or(0) != 0 ? QStringLiteral("Cash") : QStringLiteral("Credit"));
        // This name, the PAN and the three amounts below are plain strings: they reach the widgets
        // through the redraw that documentRead starts.
        customerName = QString::fromStdString(read.partyName);
        pan = QString::fromStdString(d.party_pan.value_or(""));
        phoneText.set(QString::fromStdString(d.party_phone.value_or("")));
        stateOfSupply.set(QString::fromStdString(read.state));
        noteText.set(QString::fromStdString(d.notes.value_or("")));
        // Missing amounts count as 0. The received part is worked out: 1000 with 400 still due
        // gives 600 received, and the box is ticked because 600 is not 0.
        const double amount = d.txn_amount.value_or(0), due = d.balance_due.value_or(0);
        totalAmount = rupees(amount);
        receivedAmount = rupees(amount - due);
        balanceDue = rupees(due);
        received.set(amount - due != 0);
        // Set before the signal, because fourthSection() chooses the document's amounts over its
        // fixed texts by this flag.
        documentShown = true;
        emit documentRead();
      },
      [](const std::string& error) { kv::platform::debugLog("The document of the detail was not read: " + error); });
}

QWidget* PartyTransactionDetail::firstSection() {
  auto* w = new QWidget;
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(10);
  row->addWidget(new TapBox(QStringLiteral("Invoice no."), QStringLiteral("document-text"), controller_->invoiceNumber, {}));
  row->addWidget(new TapBox(QStringLiteral("Date"), QStringLiteral("calendar"), controller_->date, [this] {
    showAppDatePicker(this, QDate::currentDate(), [this](std::optional<QDate> d) {
      // An empty result means that no date was picked, and the shown one stays. A picked date
      // reaches the box through its listener.
      if (d) controller_->date.set(PartyTransactionDetailController::pickedDateText(*d));
    });
  }));
  row->addWidget(new TapBox(QStringLiteral("Time"), QStringLiteral("clock"), controller_->time, [this] {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 12);
    auto* edit = new QTimeEdit(QTime::currentTime());
    edit->setDisplayFormat(QStringLiteral("hh:mm AP"));
    column->addWidget(edit);
    auto* ok = new TextButton(QStringLiteral("OK"));
    column->addWidget(ok, 0, Qt::AlignRight);
    auto* overlay = new DialogOverlay(window(), content, true);
    // With the overlay as context, the connection ends with it. The time is read before dismiss(),
    // while the edit inside the overlay still exists. Closing the overlay without OK sets no time.
    connect(ok, &QPushButton::clicked, overlay, [this, edit, overlay] {
      const QString text = PartyTransactionDetailController::pickedTimeText(edit->time());
      controller_->time.set(text);
      kv::platform::debugLog(text.toStdString());
      overlay->dismiss();
    });
    overlay->open();
  }));
  return w;
}

// The radios, the drop-downs and the phone field write to the controller as they change. Name,
// PAN, the PO fields and the E-Way Bill number have no onChanged: their text lives in the field,
// and a redraw starts them afresh.
QWidget* PartyTransactionDetail::secondSection() {
  auto* w = new QWidget;
  auto* column = new QVBoxLayout(w);
  column->setContentsMargins(0, 8, 0, 8);
  auto* typeRow = new QHBoxLayout;
  typeRow->setContentsMargins(16, 0, 16, 0);
  typeRow->addWidget(textLabel(QStringLiteral("Transaction Type"), AppText::strong));
  auto* radios = new QWidget;
  auto* radioRow = new QHBoxLayout(radios);
  radioRow->setContentsMargins(0, 0, 0, 0);
  // A tile gets its marked state when it is made, so a change of type replaces both tiles instead
  // of updating them.
  auto fillRadios = [this, radioRow] {
    while (QLayoutItem* item = radioRow->takeAt(0)) {
      // takeAt() gives up the layout item but not its widget, so both need disposing of. The
      // widget goes by deleteLater() because the refill can start inside the callback of the very
      // tile being removed.
      if (item->widget()) item->widget()->deleteLater();
      delete item;
    }
    for (const QString& choice : {QStringLiteral("Credit"), QStringLiteral("Cash")})
      radioRow->addWidget(new CustomRadioTile(controller_->transactionType() == choice, choice,
                                              [this, choice](bool) { controller_->transactionType.set(choice); }));
  };
  fillRadios();
  controller_->transactionType.listen(radios, [fillRadios](const QString&) { fillRadios(); });
  typeRow->addWidget(radios);
  typeRow->addStretch(1);
  column->addLayout(typeRow);
  auto* due = new QHBoxLayout;
  due->setContentsMargins(16, 4, 16, 4);
  due->addWidget(customDropDown(QStringLiteral("Due On Receipt"), controller_->dueOnReceipt(), controller_->partyTypes,
                                [this](const QString& t) { controller_->dueOnReceipt.set(t); }));
  due->addWidget(customDropDown(QStringLiteral("Due On"), controller_->dueOn(), controller_->partyTypes,
                                [this](const QString& t) { controller_->dueOn.set(t); }));
  column->addLayout(due);
  // On a desktop window the fields fill their line inside the form's margins, as the drop-downs
  // above them do (they stood 200 wide at the very left edge); on a phone they are full width
  // with margins of their own.
  const bool desktop = isDesktop(AppService::deviceScreenType());
  auto filling = [](CommonInputTextField* field) {
    field->setProperty("desktopWidth", -1);
    field->applyScreenType();
    return field;
  };
  auto line = [desktop](QBoxLayout* l) {
    l->setContentsMargins(desktop ? 16 : 0, desktop ? 4 : 0, desktop ? 16 : 0, desktop ? 4 : 0);
    l->setSpacing(10);
    return l;
  };
  auto* names = line(new QHBoxLayout);
  names->addWidget(filling(new CommonInputTextField({.hintText = QStringLiteral("Customer Name"), .initialValue = controller_->customerName, .labelText = QStringLiteral("Name")})));
  names->addWidget(filling(new CommonInputTextField(
      {.hintText = QStringLiteral("PAN"), .initialValue = controller_->pan, .labelText = QStringLiteral("PAN"), .maxLength = 16})));
  if (!desktop) names->setDirection(QBoxLayout::TopToBottom);
  column->addLayout(names);
  auto* phone = line(new QHBoxLayout);
  phone->addWidget(filling(new CommonInputTextField({.hintText = QStringLiteral("Phone Number"),
                                              .initialValue = controller_->phoneText(),
                                              .labelText = QStringLiteral("Phone Number"),
                                              .imagePathOfSuffixIcon = iconPath(QStringLiteral("contacts")),
                                              .keyboardType = KeyboardType::phone,
                                              .onChanged = [this](const QString& t) { controller_->phoneText.set(t); }})));
  column->addLayout(phone);
  auto* state = new QHBoxLayout;
  state->setContentsMargins(16, 4, 16, 4);
  // A saved document's state of supply is offered with the choices.
  QStringList states = controller_->partyTypes;
  // Without the extra entry the drop-down would not find the saved state and would show its hint.
  // A saved "Kerala" gives Kerala, Customer, Vendor, Employee, Agent; a state already listed is
  // not added twice.
  if (!controller_->stateOfSupply().isEmpty() && !states.contains(controller_->stateOfSupply()))
    states.prepend(controller_->stateOfSupply());
  state->addWidget(customDropDown(QStringLiteral("Select State Of Supply"), controller_->stateOfSupply(), states,
                                  [this](const QString& t) { controller_->stateOfSupply.set(t); }));
  column->addLayout(state);
  auto* po = line(new QHBoxLayout);
  auto* poDate = filling(new CommonInputTextField({.hintText = QStringLiteral("PO Date"), .labelText = QStringLiteral("PO Date"),
                                           .imagePathOfSuffixIcon = iconPath(QStringLiteral("calendar"))}));
  // The suffix button may be null, hence the test. The picked date goes straight into the line
  // edit, not to the controller.
  if (QToolButton* calendar = poDate->suffixButton())
    connect(calendar, &QToolButton::clicked, poDate, [this, poDate] {
      showAppDatePicker(this, QDate::currentDate(), [poDate](std::optional<QDate> d) {
        if (d && poDate->lineEdit()) poDate->lineEdit()->setText(PartyTransactionDetailController::pickedDateText(*d));
      });
    });
  po->addWidget(poDate);
  po->addWidget(filling(new CommonInputTextField({.hintText = QStringLiteral("PO Number"), .labelText = QStringLiteral("PO Number")})));
  column->addLayout(po);
  auto* bill = line(new QHBoxLayout);
  bill->addWidget(filling(
      new CommonInputTextField({.hintText = QStringLiteral("E-Way Bill No."), .labelText = QStringLiteral("E-Way Bill No.")})));
  column->addLayout(bill);
  return w;
}

// Total and balance are written once per build, while the received row refills itself when its
// tick changes. Until a document has been read, the amounts are fixed texts.
QWidget* PartyTransactionDetail::fourthSection() {
  auto* w = new QWidget;
  auto* column = new QVBoxLayout(w);
  column->setContentsMargins(16, 12, 16, 12);
  auto* total = new QHBoxLayout;
  total->addWidget(textLabel(QStringLiteral("Total Amount"), AppText::strong), 1);
  total->addWidget(textLabel(controller_->documentShown ? controller_->totalAmount : QStringLiteral("₹ 0.00"), AppText::strong));
  column->addLayout(total);
  auto* received = new QWidget;
  auto* receivedRow = new QHBoxLayout(received);
  receivedRow->setContentsMargins(0, 0, 0, 0);
  // Empties and rebuilds the row for the tick's present state. The old check box goes by
  // deleteLater(), since its own tap may have started this.
  auto fill = [this, receivedRow] {
    while (QLayoutItem* item = receivedRow->takeAt(0)) {
      if (item->widget()) item->widget()->deleteLater();
      delete item;
    }
    const bool on = controller_->received();
    // The tap flips the controller's value and the listener below refills the row. Unticking turns
    // the amount grey but leaves its text and the balance as they are.
    receivedRow->addWidget(customCheckBox(on, [this] { controller_->received.set(!controller_->received()); },
                                          QStringLiteral("Received Amount")),
                           1);
    receivedRow->addWidget(textLabel(controller_->documentShown ? controller_->receivedAmount : QStringLiteral("₹ 0.00"),
                                     AppText::strong.in(on ? AppColors::textColor : AppColors::hintGrey)));
  };
  fill();
  controller_->received.listen(received, [fill](bool) { fill(); });
  column->addWidget(received);
  auto* balance = new QLabel(QStringLiteral("Balance Due    ") +
                             (controller_->documentShown ? controller_->balanceDue : QStringLiteral("₹ 1200")));
  balance->setFont(appFont(14, QFont::Bold));
  balance->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 10px;")
                             .arg(cssColor(AppColors::successGreen), cssColor(AppColors::lightGreen)));
  column->addWidget(balance);
  return w;
}

QWidget* PartyTransactionDetail::fifthSection() {
  auto* w = new QWidget;
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(16, 8, 16, 8);
  row->addWidget(textLabel(QStringLiteral("Payment Type"), AppText::strong), 1);
  // paymentType starts as "Cash", an entry of paymentTypes, so a choice is shown from the start
  // and no hint is needed.
  auto* combo = customDropDown(QString(), controller_->paymentType(), controller_->paymentTypes,
                               [this](const QString& t) { controller_->paymentType.set(t); });
  combo->setFixedWidth(150);
  row->addWidget(combo);
  return w;
}

// Both the note's text and its focus go to the controller, so a redraw takes the note from there.
QWidget* PartyTransactionDetail::seventhSection() {
  auto* w = new QWidget;
  auto* column = new QVBoxLayout(w);
  column->setContentsMargins(16, 12, 16, 12);
  auto* note = new CommonInputTextField({.hintText = QStringLiteral("Add Note"),
                                         .initialValue = controller_->noteText(),
                                         .maxLength = 200,
                                         .maxLines = 4,
                                         .onChanged = [this](const QString& t) { controller_->noteText.set(t); },
                                         .onFocusChange = [this](bool f) { controller_->noteFocus.set(f); }});
  note->setProperty("desktopWidth", -1);  // across the form, as the fields above it
  note->applyScreenType();
  // Set after applyScreenType(), so this height is the one that stands.
  note->setFixedHeight(100);
  column->addWidget(note);
  return w;
}

}  // namespace kv::app
