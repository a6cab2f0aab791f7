/*
 * Builds the header blocks of a document editor around one CommonJournalController: number, date
 * and time, the credit or cash choice, the party with its details, and the due date. Each block
 * reads the journal when it is built, and its handlers write back through the plain header pointer
 * they captured, so the header has to be alive whenever one of them runs. The phone row and the
 * due date box sit in Rebuilders that follow the header, so its updates make them read the journal
 * again, while the place of supply listens to selectedState alone. The desktop tile and the credit
 * switch are built once from the values they find. Phone and desktop share the party code and
 * differ in a flag that picks the look.
 */
#include "editor/header_views.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ledger/numbering.h"
#include "editor/editor_widgets.h"
#include "editor/lookups.h"
#include "editor/suggest_field.h"
#include "shell/regions.h"
#include "shell/formats.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/input_fields.h"
#include "widgets/popup_list.h"
#include "shell/qs.h"

namespace kv::app::editor {

namespace {

// Turns an emptied field into "no value", so that the journal can tell it from a text; anything
// else, a single blank included, is kept as typed.
std::optional<std::string> textOrNone(const QString& t) {
  return t.isEmpty() ? std::nullopt : std::optional<std::string>(t.toStdString());
}

// One box of the phone row: icon, grey caption, blue value.
QWidget* pickerBox(const QString& icon, const QString& caption, const QString& value, std::function<void()> onTap) {
  auto* b = new QPushButton;
  b->setObjectName(caption);
  b->setCursor(Qt::PointingHandCursor);
  b->setMinimumHeight(52);
  setRole(b, StyleRole::card, QStringLiteral("border-color: %1;").arg(cssColor(AppColors::softBlue)));
  auto* h = new QHBoxLayout(b);
  h->setContentsMargins(8, 4, 8, 4);
  auto* i = new QLabel;
  // BoxRow::fitIcons() finds the icon by this name; with another name the icon would stay visible
  // while the box's minimum shrinks.
  i->setObjectName(QStringLiteral("boxIcon"));
  i->setPixmap(svgPixmap(iconPath(icon), QSize(18, 18), argb(AppColors::accentBlue)));
  h->addWidget(i);
  auto* v = new QVBoxLayout;
  v->setSpacing(0);
  v->addWidget(textLabel(caption, AppText::caption.in(AppColors::grey300)));
  auto* valueLabel = textLabel(value, AppText::link);
  valueLabel->setObjectName(QStringLiteral("value"));
  v->addWidget(valueLabel);
  h->addLayout(v, 1);
  // A button's size hint knows nothing of its layout: the box is at least as wide as its
  // caption and value, so that a row of three on a phone shrinks the others, not the date.
  const int withIcon = h->minimumSize().width();
  // Both widths are measured once, while the icon is still shown, and kept as properties for
  // BoxRow to read. With an icon 18 wide and a layout spacing of 6, a box that needs 120 with its
  // icon needs 120 - 18 - 6 = 96 without it.
  b->setProperty("widthWithIcon", withIcon);
  b->setProperty("widthWithoutIcon", withIcon - i->sizeHint().width() - h->spacing());
  b->setMinimumWidth(withIcon);
  QObject::connect(b, &QPushButton::clicked, b, [onTap = std::move(onTap)] { onTap(); });
  return b;
}

// The row of boxes: where they do not all fit with their icons (three on a narrow phone), the
// icons give way, so that every number, date and time stays whole.
class BoxRow : public QWidget {
 public:
  // The least the row takes is the boxes without their icons (its layout does not impose the
  // boxes' present minimum, which holds the icons).
  QSize minimumSizeHint() const override {
    // The height still comes from the layout; only the width is worked out here. Without a layout
    // both are 0.
    return {widthOf("widthWithoutIcon"), layout() ? layout()->minimumSize().height() : 0};
  }
  // Switches all boxes together, so the row never mixes boxes with and without icons. Each minimum
  // width changes along with its icon, or the box would go on claiming the icon's room.
  void fitIcons() {
    // The test uses the stored widths and not the boxes' present minimums, so the answer for a
    // given width is the same whether the icons are shown or hidden now. Three boxes of 120 need
    // 408 in the phone row: at 360 wide the icons go, at 408 they come back.
    const bool room = width() >= widthOf("widthWithIcon");
    for (QPushButton* box : boxes()) {
      box->setMinimumWidth(box->property(room ? "widthWithIcon" : "widthWithoutIcon").toInt());
      if (QWidget* icon = box->findChild<QLabel*>(QStringLiteral("boxIcon"))) icon->setVisible(room);
    }
  }

 private:
  // Direct children only: the boxes become children of the row when its layout takes them in, and
  // a button nested deeper would not carry the width properties.
  QList<QPushButton*> boxes() const { return findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly); }
  int widthOf(const char* boxWidth) const {
    if (!layout()) return 0;
    const QMargins m = layout()->contentsMargins();
    const auto all = boxes();
    // Margins, then one gap fewer than there are boxes, then the boxes. With margins of 16, a
    // spacing of 8 and three boxes of 120 that is 32 + 16 + 360 = 408. The max keeps an empty row
    // from subtracting a gap.
    int width = m.left() + m.right() + layout()->spacing() * std::max(0, static_cast<int>(all.size()) - 1);
    for (QPushButton* box : all) width += box->property(boxWidth).toInt();
    return width;
  }

 protected:
  // A new width is what decides about the icons, so the first layout pass and every later resize
  // go through here.
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    fitIcons();
  }
};

}  // namespace

// Maps a module code to the caption of its number field; the star is part of the text. A code not
// listed gives an empty caption, which the desktop tile would pass on as its field's label.
QString numberCaption(const std::string& m) {
  if (m == "INV") return QStringLiteral("Invoice Number *");
  if (m == "SOR") return QStringLiteral("Order No. *");
  if (m == "SQU") return QStringLiteral("Quote No. *");
  if (m == "SDC") return QStringLiteral("Challan No. *");
  if (m == "SCN" || m == "PCN") return QStringLiteral("CN No. *");
  if (m == "SDN") return QStringLiteral("DN Number *");
  if (m == "POR") return QStringLiteral("Order Number *");
  if (m == "PBL") return QStringLiteral("Purchase No. *");
  if (m == "PDN") return QStringLiteral("DN No. *");
  if (m == "EXP") return QStringLiteral("Expense");
  return {};
}

// The party's caption without a star, since partyTextAheadWidget() adds it to the label and the
// hint. An unlisted code gives an empty text here, whereas partyHeading() falls back to the
// customer heading.
QString partyCaption(const std::string& m) {
  if (m == "INV" || m == "SOR" || m == "SQU" || m == "SCN" || m == "SDN") return QStringLiteral("Customer Name");
  if (m == "SDC") return QStringLiteral("Consignee");
  if (m == "PBL" || m == "POR" || m == "PCN" || m == "PDN") return QStringLiteral("Vendor Name");
  if (m == "EXP") return QStringLiteral("Party Name");
  return {};
}

// The heading of the desktop party block names the party as its field does: a purchase is made
// from a vendor, not a customer.
QString partyHeading(const std::string& m) {
  if (m == "SDC") return QStringLiteral(" Consignee Info : ");
  if (m == "PBL" || m == "POR" || m == "PCN" || m == "PDN") return QStringLiteral(" Vendor Info : ");
  if (m == "EXP") return QStringLiteral(" Party Info : ");
  // Also the answer for a code that none of the tests above knows.
  return QStringLiteral(" Customer Info : ");
}

// ---- Phone number, date and time row ----------------------------------------------------------

namespace {
// The document's date, keeping its hour and minute; its time, keeping its day.
void pickHeaderDate(CommonJournalController* header, QDate date) {
  // Only hour and minute are carried over, so seconds fall to zero: a document of the 3rd at
  // 14:35:20 moved to the 7th becomes the 7th at 14:35:00.
  const QDateTime before = fromMillis(header->journal.txn_date);
  header->setTxnDate(toMillis(QDateTime(date, QTime(before.time().hour(), before.time().minute()))));
}

// The journal's date is read when the time is picked, not when the picker was opened, so a date
// changed in between is kept.
void pickHeaderTime(CommonJournalController* header, QTime time) {
  header->setTxnDate(toMillis(Time::setTime(fromMillis(header->journal.txn_date), time)));
}
}  // namespace

CustomDateTimeNumberPicker::CustomDateTimeNumberPicker(CommonJournalController* header, QString numberLabel,
                                                       bool showTime, QWidget* parent)
    : QWidget(parent), header_(header) {
  // The builder runs again for each rebuild, so everything it shows must be read from the journal
  // inside it; the caption and the time flag are copied in because the constructor's arguments are
  // gone by then.
  auto* rebuilder = new Rebuilder([this, numberLabel, showTime]() -> QWidget* {
    auto* w = new BoxRow;
    auto* h = new QHBoxLayout(w);
    // Otherwise the layout would force its own minimum, icons included, on the row; the row could
    // then never get narrow enough for fitIcons() to hide them.
    h->setSizeConstraint(QLayout::SetNoConstraint);
    h->setContentsMargins(16, 12, 16, 12);
    h->setSpacing(8);
    const auto& j = header_->journal;
    // The "0" is only what the box shows for a missing number; the sheet below opens with the
    // journal's own text, which is then empty.
    const QString number = qs(j.txn_number).isEmpty() ? QStringLiteral("0") : qs(j.txn_number);
    // What the sheets and pickers choose goes to the document's header: this row is built anew
    // with the page when the window changes its size class while one of them is open.
    CommonJournalController* header = header_;
    h->addWidget(pickerBox(QStringLiteral("document"), numberLabel, number, [this, header, numberLabel] {
      commonBottomSheet(this, qs(header->journal.txn_number), numberLabel, [header](std::optional<QString> text) {
        // No text means the sheet was closed without saving, so the number stays as it was.
        if (!text) return;
        header->journal.txn_number = text->toStdString();
        // The number is written straight into the journal, which tells nobody; this update makes
        // the followers, this row among them, show it.
        header->update();
      }, ledger::kLongestTxnNumber);
    }), 1);
    QWidget* date = pickerBox(QStringLiteral("calendar"), QStringLiteral("Date"),
                              formatDate(fromMillis(j.txn_date), dateFormat), [this, header] {
                                showAppDatePicker(this, fromMillis(header->journal.txn_date).date(),
                                                  [header](std::optional<QDate> d) {
                                  if (d) pickHeaderDate(header, *d);
                                });
                              });
    // A date typed on the box opens the calendar with its first digit, as on every date field.
    openOnDigits(date);
    h->addWidget(date, 1);
    if (showTime)
      h->addWidget(pickerBox(QStringLiteral("clock"), QStringLiteral("Time"),
                             formatDate(fromMillis(j.txn_date), timeFormat), [this, header] {
                               showAppTimePicker(this, QTime::currentTime(), [header](std::optional<QTime> t) {
                                 if (t) pickHeaderTime(header, *t);
                               });
                             }), 1);
    return w;
  });
  rebuilder->follow(header_);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(rebuilder);
}

// Takes the same way as a choice in the row's calendar, so the hour and minute survive here too.
void CustomDateTimeNumberPicker::pickDate(QDate date) { pickHeaderDate(header_, date); }

void CustomDateTimeNumberPicker::pickTime(QTime time) { pickHeaderTime(header_, time); }

// ---- Desktop header tile ----------------------------------------------------------------------

namespace {

// A desktop date field whose picker writes a date (at midnight) through `set`.
QWidget* desktopDateSetter(QWidget* context, const QString& label, std::optional<std::int64_t> millis,
                           std::function<void(std::int64_t)> set) {
  // Without a date the calendar opens on today, but the field still gets the empty `millis` and
  // shows its label in grey. Today is only a starting point and is stored only if the user picks
  // it.
  const QDate shown = millis ? fromMillis(*millis).date() : QDate::currentDate();
  return desktopDatePickerField(label, false, [context, set, shown] {
    showAppDatePicker(context, shown, [set](std::optional<QDate> d) {
      if (d) set(toMillis(QDateTime(*d, QTime(0, 0))));
    });
  }, millis);
}

}  // namespace

BusinessInfoTile::BusinessInfoTile(CommonJournalController* header, bool showTime, data::PurchaseInvoice* purchase,
                                   const std::string& moduleCode, QWidget* parent)
    : QWidget(parent) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(15);
  v->addWidget(textLabel(QStringLiteral(" Business Info : "), AppText::title));
  auto* flow = new FlowBox;
  const QString caption = numberCaption(moduleCode);
  // Each edit goes into the journal without an update(), so typing does not by itself set off a
  // rebuild of the views that follow the header.
  flow->add(desktopNumberField(caption, qs(header->journal.txn_number),
                               [header](const QString& t) { header->journal.txn_number = t.toStdString(); }));
  const auto& j = header->journal;
  flow->add(desktopDateSetter(this, QStringLiteral("Date"), j.txn_date, [header](std::int64_t ms) {
    header->setTxnDate(ms);
  }));
  if (showTime)
    flow->add(desktopDatePickerField(QStringLiteral("Time"), true, [this, header] {
      showAppTimePicker(this, QTime::currentTime(), [header](std::optional<QTime> t) {
        if (!t) return;
        header->setTxnDate(toMillis(Time::setTime(fromMillis(header->journal.txn_date), *t)));
      });
    }, j.txn_date));
  // The vendor's bill fields appear only when a purchase is given. Their handlers keep the bare
  // pointer, so the purchase must live as long as this tile can still be used.
  if (purchase) {
    flow->add(desktopTextField(QStringLiteral("Vendor Bill No"), QStringLiteral("Vendor Bill No"),
                               qs(purchase->vendor_bill_number), 16,
                               [purchase](const QString& t) { purchase->vendor_bill_number = t.toStdString(); }));
    flow->add(desktopDateSetter(this, QStringLiteral("Vendor Bill Date"), purchase->vendor_bill_date,
                                [header, purchase](std::int64_t ms) {
                                  purchase->vendor_bill_date = ms;
                                  // The date lives in the purchase, not in the journal, so the
                                  // header has to be told separately for its followers to take
                                  // notice.
                                  header->update();
                                }));
  }
  // The due date may be missing: the field then shows "Due On" in grey, and dismissing the picker
  // leaves it missing.
  flow->add(desktopDateSetter(this, QStringLiteral("Due On"), j.due_date, [header](std::int64_t ms) {
    header->journal.due_date = ms;
    header->update();
  }));
  v->addWidget(flow);
}

// ---- Credit / Cash ----------------------------------------------------------------------------

QWidget* creditDebitSwitch(CommonJournalController* header, bool stored) {
  auto* w = new QWidget;
  w->setObjectName(QStringLiteral("creditDebitSwitch"));
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(0);
  // A document that has not recorded the choice counts as credit.
  const bool isCash = header->journal.is_cash.value_or(false);
  // A stored document gets a plain label instead of the two tabs. It has no click handler, so the
  // choice can be read here but not changed.
  if (stored) {
    auto* chip = new QLabel(isCash ? QStringLiteral("Cash") : QStringLiteral("Credit"));
    chip->setObjectName(QStringLiteral("creditCashChip"));
    chip->setAlignment(Qt::AlignCenter);
    chip->setFixedSize(100, 30);
    chip->setStyleSheet(QStringLiteral("QLabel { border: 1px solid %1; border-radius: 8px; background: %2; color: %1; }")
                            .arg(cssColor(AppColors::accentBlue), cssColor(AppColors::lightBlue)));
    h->addWidget(chip);
    return w;
  }
  // False comes first, which puts Credit on the left; each tab rounds only its outer corners, so
  // the pair looks like one control.
  for (bool cash : {false, true}) {
    auto* tab = new QPushButton(cash ? QStringLiteral("Cash") : QStringLiteral("Credit"));
    tab->setObjectName(cash ? QStringLiteral("cashTab") : QStringLiteral("creditTab"));
    tab->setFixedSize(131, 30);
    tab->setCursor(Qt::PointingHandCursor);
    // The colours are settled while the tabs are built. A click only tells the header, so the
    // highlight moves when the caller builds the switch again.
    const bool chosen = isCash == cash;
    const QString radius = cash ? QStringLiteral("border-top-right-radius: 8px; border-bottom-right-radius: 8px;")
                                : QStringLiteral("border-top-left-radius: 8px; border-bottom-left-radius: 8px;");
    tab->setStyleSheet(QStringLiteral("QPushButton { %1 border: 1px solid %2; color: %3; background: %4; }")
                           .arg(radius, cssColor(chosen ? AppColors::accentBlue : AppColors::iconGrey),
                                cssColor(chosen ? AppColors::accentBlue : AppColors::hintGrey),
                                cssColor(chosen ? AppColors::lightBlue : AppColors::white)));
    // With the header as the connection's context, Qt drops the connection when the header is
    // destroyed, and a late click does not reach a dead pointer.
    QObject::connect(tab, &QPushButton::clicked, header, [header, cash] { header->changeCreditCashTab(cash); });
    h->addWidget(tab);
  }
  return w;
}

// ---- Party block ------------------------------------------------------------------------------

QWidget* partyTextAheadWidget(CommonJournalController* header, const QString& caption, bool desktop) {
  // The field works in two steps that have to agree: the lookup turns the typed text into rows,
  // and the choice handler gets back only a row's index and has to find the party for it again.
  auto* name = new SuggestField(
      [header](const QString& t) -> SuggestField::Lookup {
        // The search carries its own `parties` and key and does not touch the header when it runs.
        return [parties = header->parties, key = t.toStdString()] {
          std::vector<SuggestField::Row> rows;
          // A party with a code is shown as "Sunrise Stores (S07)", one without a code by its name
          // alone. The last flag marks an entry without a uuid, which the choice handler treats as
          // the way to add a party.
          for (const auto& p : filterParties(parties, key))
            rows.push_back({qs(p.name) + (p.party_code ? QStringLiteral(" (%1)").arg(qs(p.party_code)) : QString()),
                            !p.party_code, !p.uuid});
          return rows;
        };
      },
      [header](QLineEdit& field, int index) {
        // The index counts the rows found for the searched text, so the list is filtered by that
        // text and not by what the field holds now. The cast relies on the field being the
        // SuggestField created here.
        const auto list = header->filterPartyData(static_cast<SuggestField&>(field).searched().toStdString());
        // An index outside the list filtered just now is ignored, and the field and the party stay
        // as they are.
        if (index < 0 || index >= static_cast<int>(list.size())) return;
        // No uuid means the row stands for no saved party: it opens the add screen, and the
        // parties are loaded again on return so that a new one can be found. Nothing is chosen,
        // and the typed text stays.
        if (!list[index].uuid) {
          if (Navigator* nav = Navigator::of(&field))
            nav->push(QString::fromLatin1(routes::addPartyScreen), {},
                      [header](const QVariant&) { header->reloadPartyData(); });
          return;
        }
        field.setText(qs(list[index].name));
        header->chooseParty(list[index]);
        // The form shows the party's details now; the focus goes on to the next field.
        focusAfterChoice(&field);
      },
      {QStringLiteral("Enter ") + caption + QStringLiteral("*"), 200,
       [header](const QString& t) { header->partyNameController.set(t.toStdString()); }});
  name->setObjectName(QStringLiteral("partyName"));
  // The checks' messages about the party are this field's, whatever other field's label shares a
  // word with them ("Please select a vendor" is not about "Vendor Bill No").
  name->setProperty("kvErrors", QStringList{QStringLiteral("select a customer"), QStringLiteral("select a vendor"),
                                            QStringLiteral("select a consignee"), QStringLiteral("select a party")});
  name->setText(QString::fromStdString(header->partyNameController()));
  // Leaving the field with another name than the chosen party's lets that party go: the form
  // shows at once what will be saved for the name.
  QObject::connect(name, &SuggestField::leftWithoutChoice, header, [header] { header->releaseRenamedParty(); });
  if (desktop) return labelled(caption + QStringLiteral("*"), name, 200, 48);  // as high as the fields beside it
  // From here on it is the phone's form: a small label directly above a field 52 high, with the
  // block's own side margins of 16.
  setRole(name, StyleRole::textField);
  name->setFixedHeight(52);
  auto* box = column({textLabel(caption + QStringLiteral("*"), AppText::label.sized(12)), name}, 4);
  box->layout()->setContentsMargins(16, 8, 16, 8);
  return box;
}

namespace {

// Phone, GSTIN and PAN: full-width fields on phones, 200 wide on desktops.
QWidget* partyField(CommonJournalController* header, const QString& label, const QString& hint,
                    std::optional<std::string> data::CommonJournal::*field, int maxLength, bool caps, bool phone,
                    bool desktop) {
  // One handler serves phone, GSTIN and PAN: the member pointer says which journal field it
  // writes, and `phone` decides both that the field takes digits only and how an emptied text is
  // stored. Clearing the phone stores no value; clearing the PAN stores "".
  auto store = [header, field, phone, caps](const QString& t) {
    // Capitals are made here as well, so what is stored does not depend on how the field passes on
    // its text: "abcde1234f" is kept as "ABCDE1234F".
    const QString text = caps ? t.toUpper() : t;
    // The GSTIN also tells the recipient's state.
    if (field == &data::CommonJournal::party_gstin) return header->setPartyGstin(text.toStdString());
    // An empty phone is no phone; GSTIN and PAN keep the empty text.
    header->journal.*field = phone ? textOrNone(text) : std::optional<std::string>(text.toStdString());
  };
  const QString initial = qs(header->journal.*field);
  return desktop ? desktopTextField(label, hint, initial, maxLength, store, caps, phone)
                 : phoneTextField(label, hint, initial, maxLength, store, caps, phone);
}

QWidget* placeOfSupplyField(CommonJournalController* header, bool desktop) {
  auto* r = new Rebuilder([header, desktop]() -> QWidget* {
    QStringList names;
    // Stays -1, meaning no selection, when the header has no state or its state is not in the
    // list.
    int chosen = -1;
    for (size_t k = 0; k < header->states.size(); ++k) {
      names << qs(header->states[k].name);
      // States are matched by id, so the selected state need not be the same object as the one in
      // the list.
      if (header->selectedState() && header->states[k].id == header->selectedState()->id) chosen = static_cast<int>(k);
    }
    // The drop-down reports a position in `names`, which is used directly as a position in
    // header->states. That holds because the names were added in the same order without leaving
    // any out, and for as long as the states stay unchanged.
    auto* d = searchDropDown({.label = QStringLiteral("Place of Supply"), .items = names, .selected = chosen,
                              .onChanged = [header](int k) { header->chooseState(header->states.at(k)); },
                              .search = true, .searchHint = QStringLiteral("Search state")},
                             desktop);
    d->setObjectName(QStringLiteral("placeOfSupply"));
    if (desktop) return d;
    auto* box = column({d});
    box->layout()->setContentsMargins(16, 8, 16, 8);
    return box;
  });
  // The state can change without this drop-down being touched, so the field listens for it. It
  // calls rebuild() and not rebuildNow(), because the change may come from the drop-down's own
  // handler, which has to return before its widget is replaced.
  header->selectedState.listen(r, [r](const std::optional<data::States>&) { r->rebuild(); });
  return r;
}

}  // namespace

PartyDetailsSection::PartyDetailsSection(CommonJournalController* header, const QString& caption, bool showGstin,
                                         bool showPan, bool showPhone, bool showPlaceOfSupply, QWidget* parent)
    : QWidget(parent) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  v->addWidget(partyTextAheadWidget(header, caption, false));
  // The plain fields bring no margins, so this lines them up with the party name and the place of
  // supply, which set the same 16 at the sides themselves.
  auto padded = [](QWidget* w) {
    auto* c = column({w});
    c->layout()->setContentsMargins(16, 6, 16, 6);
    return c;
  };
  if (showPhone)
    v->addWidget(padded(partyField(header, QStringLiteral("Phone Number"), QStringLiteral("Phone Number"),
                                   &data::CommonJournal::party_phone, 10, false, true, false)));
  if (showGstin)
    v->addWidget(padded(partyField(header, QStringLiteral("GSTIN"), QStringLiteral("GSTIN"),
                                   &data::CommonJournal::party_gstin, 15, true, false, false)));
  if (showPan)
    v->addWidget(padded(partyField(header, QStringLiteral("PAN"), QStringLiteral("Enter PAN"),
                                   &data::CommonJournal::party_pan, 10, true, false, false)));
  if (showPlaceOfSupply) v->addWidget(placeOfSupplyField(header, false));
}

QWidget* desktopPartyDetailsSection(CommonJournalController* header, const std::string& moduleCode, bool showGstin,
                                    bool showPan, bool showPhone, bool showPlaceOfSupply, QWidget* typeSection,
                                    QWidget* addressField) {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(15);
  // The heading and the party's caption both come from the module code, unlike the phone section,
  // whose caption is handed in by the caller.
  v->addWidget(textLabel(partyHeading(moduleCode), AppText::title));
  auto* flow = new FlowBox;
  flow->add(partyTextAheadWidget(header, partyCaption(moduleCode), true));
  if (showPhone)
    flow->add(partyField(header, QStringLiteral("Phone Number"), QStringLiteral("Phone Number"),
                         &data::CommonJournal::party_phone, 10, false, true, true));
  if (showGstin)
    flow->add(partyField(header, QStringLiteral("GSTIN"), QStringLiteral("GSTIN"), &data::CommonJournal::party_gstin,
                         16, true, false, true));
  if (showPan)
    flow->add(partyField(header, QStringLiteral("PAN"), QStringLiteral("Enter PAN"), &data::CommonJournal::party_pan,
                         16, true, false, true));
  if (showPlaceOfSupply) flow->add(placeOfSupplyField(header, true));
  v->addWidget(flow);
  // Either block may be null and is then left out; one that is given becomes a child of this
  // widget through the layout and is deleted with it.
  if (typeSection) v->addWidget(typeSection);
  if (addressField) v->addWidget(addressField);
  return w;
}

// ---- Due date ---------------------------------------------------------------------------------

QWidget* commonPaymentTermDueDate(CommonJournalController* header) {
  auto* r = new Rebuilder([header]() -> QWidget* {
    const auto& due = header->journal.due_date;
    // No tap handler is passed, because the one connected below needs the box itself as the
    // picker's context, and the box exists only once this call returns. Without a due date the box
    // shows "Due on" in grey.
    auto* box = dateBox(due ? formatDate(fromMillis(*due), dateFormat) : QStringLiteral("Due on"), !due, {});
    box->setObjectName(QStringLiteral("dueOn"));
    box->setFixedHeight(52);
    // Opens on the date it shows, and on a digit typed on it, as every date field does.
    const QDate shown = due ? fromMillis(*due).date() : QDate::currentDate();
    openOnDigits(box);
    QObject::connect(box, &QPushButton::clicked, box, [box, header, shown] {
      showAppDatePicker(box, shown, [header](std::optional<QDate> d) {
        // Closing the calendar without a choice keeps the present due date, or keeps it missing.
        if (!d) return;
        // The day is stored as its midnight. The update that follows reaches this Rebuilder too,
        // which builds a new box with the chosen date both as its text and as the day the calendar
        // opens on next time.
        header->journal.due_date = toMillis(QDateTime(*d, QTime(0, 0)));
        header->update();
      });
    });
    auto* c = column({box});
    c->layout()->setContentsMargins(16, 8, 16, 8);
    return c;
  });
  r->follow(header);
  return r;
}

}  // namespace kv::app::editor
