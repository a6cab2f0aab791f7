/*
 * Draws the sales invoice form and hands the filled document to a saver on the database worker.
 * The constructor shows a waiting text and starts the load; the result goes to build(), which
 * creates the header, line and document controllers, wires them and draws the body. Edits go from
 * the widgets to the controllers, a change of the lines reprices the header, and the labels of the
 * totals follow. Changes of structure discard the widgets and draw them again from the
 * controllers' state. save() validates that state, copies it and sends it off, with saving_
 * barring a second run meanwhile.
 */
#include "editor/sales_invoice_screen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QToolButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include "amounts.h"
#include "ardeno_app.h"
#include "data/codes.h"
#include "database_worker.h"
#include "editor/items_table.h"
#include "editor/suggest_field.h"
#include "formats.h"
#include "ledger/numbering.h"
#include "metadata_bloc.h"
#include "navigator.h"
#include "routes.h"
#include "theme.h"
#include "widgets/chrome.h"
#include "widgets/input_fields.h"

namespace kv::app::editor {

// One saver for the whole program, returned by reference so that other code can set it. save()
// refuses to go on while it is unset, and the job it starts fetches the saver again, so it has to
// stay set until that job has run.
DocumentSaver& documentSaver() {
  static DocumentSaver saver;
  return saver;
}

// Runs inside the constructor's worker job, so it gathers plain data and touches no widget. The
// parties, the accounts and the invoice number come back together, which lets build() start with
// the three of them at hand.
SalesInvoiceInitialData SalesInvoiceInitialData::load() {
  SalesInvoiceInitialData d;
  d.parties = sources::partyDropDown();
  d.accounts = sources::accountDropDown();
  d.txnNumber = ledger::SeriesSettingService().generateTxnNumber("INV");
  return d;
}

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QLabel* text(const QString& t, int size, QFont::Weight weight, unsigned color, QWidget* parent = nullptr) {
  auto* l = new QLabel(t, parent);
  l->setFont(appFont(size, weight));
  l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
  return l;
}

// The white rounded card of the desktop editors.
QWidget* desktopCard(QWidget* child) {
  auto* card = new QFrame;
  // The name ties the style to this frame. A rule without the selector would pass the white
  // background and the rounding down to the widgets inside the card.
  card->setObjectName(QStringLiteral("desktopCard"));
  card->setStyleSheet(QStringLiteral("#desktopCard { background: white; border-radius: 10px; }"));
  auto* shadow = new QGraphicsDropShadowEffect(card);
  shadow->setColor(QColor(0, 0, 0, 31));
  shadow->setBlurRadius(5);
  shadow->setOffset(0, 1);
  card->setGraphicsEffect(shadow);
  auto* v = new QVBoxLayout(card);
  v->setContentsMargins(15, 15, 15, 15);
  v->addWidget(child);
  // The outer widget carries the margins, which leaves the shadow room to show around the frame.
  // The bottom margin is 0 because the next card brings its own 16 at the top; cards stacked in
  // the body are therefore 16 apart, not 32.
  auto* outer = new QWidget;
  auto* o = new QVBoxLayout(outer);
  o->setContentsMargins(16, 16, 16, 0);
  o->addWidget(card);
  return outer;
}

QString fieldStyle() {
  return QStringLiteral("QLineEdit, QComboBox { border: 1px solid #9A9A9A; border-radius: 8px; padding: 0 10px;"
                        " background: white; color: #242424; font-size: 14px; }"
                        " QLineEdit:focus, QComboBox:focus { border-color: #0076BC; }"
                        " QLineEdit:disabled { background: #F5F5F5; color: #9A9A9A; }");
}

// A labelled box of 200 × 48 (the desktop field size) around an editor.
QWidget* labelled(const QString& label, QWidget* editor, int width = 200) {
  auto* box = new QWidget;
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(11, 0, 0, 0);
  v->setSpacing(4);
  v->addWidget(text(label, 12, QFont::Medium, AppColors::grey300));
  // Size and style set here replace those the editor came with, so a caller that wants another
  // width passes it as the argument, as the note does with 300.
  editor->setFixedSize(width, 48);
  editor->setStyleSheet(fieldStyle());
  v->addWidget(editor);
  return box;
}

QLineEdit* lineEdit(const QString& initial, const QString& hint, int maxLength,
                    std::function<void(const QString&)> onChange) {
  auto* e = new QLineEdit;
  e->setText(initial);
  e->setPlaceholderText(hint);
  e->setMaxLength(maxLength);
  // textEdited is raised by the user's typing and not by setText(), so filling the box from code
  // does not call onChange. That keeps a value copied from a controller from being written
  // straight back to it.
  QObject::connect(e, &QLineEdit::textEdited, e, [onChange](const QString& t) { onChange(t); });
  return e;
}

QPushButton* dateBox(const QString& shown, bool placeholder, std::function<void()> onTap) {
  auto* b = new QPushButton(shown);
  b->setCursor(Qt::PointingHandCursor);
  b->setIcon(svgIcon(iconPath(QStringLiteral("calendar")), QSize(18, 18), argb(AppColors::hintGrey)));
  // The right-to-left direction is what places the calendar icon to the right of the text.
  b->setLayoutDirection(Qt::RightToLeft);
  b->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #E9E9E9; border-radius: 8px; text-align: left;"
                                  " padding: 0 10px; background: white; color: %1; font-size: 14px; }")
                       .arg(placeholder ? QStringLiteral("#9A9A9A") : QStringLiteral("#242424")));
  QObject::connect(b, &QPushButton::clicked, b, [onTap] { onTap(); });
  return b;
}

QWidget* row(std::initializer_list<QWidget*> parts) {
  auto* w = new QWidget;
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(15);
  // A null part is skipped, so callers can pass the fields that the settings switch off as
  // nullptr. Bottom alignment keeps the boxes on one line, and the stretch at the end holds them
  // to the left.
  for (QWidget* p : parts)
    if (p) h->addWidget(p, 0, Qt::AlignBottom);
  h->addStretch(1);
  return w;
}

// Counts from 1970 in UTC but yields local time. The date pickers turn the chosen day back with a
// local midnight, so a day that is picked is shown as that same day.
QDateTime fromMillis(std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms); }

}  // namespace

// Until build() runs there are no controllers, just the waiting text in the body's layout. save()
// tests header_ for this reason, and code added here must not reach for header_, lines_ or
// documents_.
AddSalesInvoiceScreen::AddSalesInvoiceScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("addSalesInvoiceScreen"));
  // A subclass of QWidget does not paint the background of its style sheet by itself; this
  // attribute makes it do so.
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("#addSalesInvoiceScreen { background: #F7F9FB; }"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  body_ = v;
  v->addWidget(text(QStringLiteral("Loading…"), 14, QFont::Normal, AppColors::hintGrey), 1, Qt::AlignCenter);
  // The job captures nothing of the screen. The members and widgets are touched in the two
  // callbacks that follow it, one for the loaded data and one for the error text.
  DatabaseWorker::instance().run<SalesInvoiceInitialData>(
      this, [] { return SalesInvoiceInitialData::load(); }, [this](SalesInvoiceInitialData d) { build(std::move(d)); },
      [this](const std::string& error) { showSnackBar(this, qs(error), SnackBarTypes::error); });
}

// The order matters: settings first, as the header takes one of them in its constructor, then each
// controller with its view and metadata set before onInit(), then the connections that redraw, and
// the first drawing last.
void AddSalesInvoiceScreen::build(SalesInvoiceInitialData data) {
  // Without a root scope, `meta` stays null and settings_ keeps the values it was created with;
  // the controllers are then given the null as well.
  MetaDataBloc* meta = rootScope() ? rootScope()->find<MetaDataBloc>() : nullptr;
  try {
    // If the read throws, the assignment does not take place, so settings_ stays as it was. The
    // message is shown and the screen is still built with those values.
    if (meta) settings_ = DocumentSettings::read(*meta, "INV");
  } catch (const SettingsFormatError& e) {
    showSnackBar(this, QString::fromUtf8(e.what()), SnackBarTypes::error);
  }
  // The column list is shared state, reached through a static call, and not a member of this
  // screen. itemsTable() takes its columns and their order from it, so it must be set before the
  // first drawing.
  RowItemTypes::currentList().set(RowItemTypes::filteredValues(false));
  // The accounts, the parties and the number are moved out of `data` here; read them from header_
  // afterwards, not from `data`.
  header_ = std::make_unique<CommonJournalController>(std::move(data.accounts), std::nullopt,
                                                      settings_.invoiceLvlDiscount, std::move(data.parties),
                                                      std::move(data.txnNumber), true);
  header_->view = this;
  header_->metaDataBloc = meta;
  header_->onInit();
  header_->journal.module_type = "INV";
  // The line controller is given the same vector that the screen keeps. itemsTable() draws from it
  // and assemble() copies it, so change its contents and do not put a new vector in lineList_
  // later, or the two may part.
  lineList_ = std::make_shared<std::vector<data::CommonLineItems>>();
  lines_ = std::make_unique<CommonAddedItemSectionController>(lineList_, "INV", false);
  lines_->view = this;
  lines_->metaDataBloc = meta;
  documents_ = std::make_unique<CommonDocumentController>(nullptr);
  documents_->view = this;
  // Connected before onInit(), so an update raised while the lines are being set up already
  // reprices the header. header_ exists by now, which repriceFromLines() needs.
  connect(lines_.get(), &Controller::updated, this, [this] { repriceFromLines(); });
  // The table is drawn again once its rows of cells are in step with the lines.
  lines_->cellControllers.listen(this, [this](const std::vector<CellRow>&) {
    // The zero timer puts the redraw off until control is back in the event loop, so the change
    // that raised this call has ended before the table reads the lines and cells.
    QTimer::singleShot(0, this, [this] { rebuildBody(); });
  });
  lines_->onInit();
  // Connected after both controllers are set up, so updates raised by the header during that time
  // do not draw a half-built screen. The call below makes the first drawing instead.
  connect(header_.get(), &Controller::updated, this, [this] { rebuildBody(); });
  connect(header_.get(), &CommonJournalController::receiptsChanged, this, [this] { rebuildBody(); });
  rebuildBody();
}

// The link from the lines to the header: the sums and the reverse charge flag go in, and the
// header works out its own figures from them. bottomRight() listens to those figures, so the
// labels change without a redraw.
void AddSalesInvoiceScreen::repriceFromLines() {
  if (!header_ || !lines_) return;
  header_->reprice(lines_->sums(), lines_->isReverseCharge());
}

// Draws the whole body afresh from the controllers and settings_. The widgets do not outlive the
// next call, so whatever has to last must be written to a controller or to the journal as it is
// typed, and pointers such as content_, table_ and right_ refer to the latest drawing.
void AddSalesInvoiceScreen::rebuildBody() {
  // takeAt() hands the layout item over, so it is deleted here. The widget goes through
  // deleteLater() because this method is often reached from a click on a button inside the body,
  // and deleting that button at once would destroy the sender while its signal is still being
  // handled.
  while (QLayoutItem* item = body_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  // Title bar: back, title, the credit/cash switch.
  auto* bar = new QWidget;
  bar->setAttribute(Qt::WA_StyledBackground, true);
  bar->setStyleSheet(QStringLiteral("background: white;"));
  auto* bh = new QHBoxLayout(bar);
  bh->setContentsMargins(8, 8, 16, 8);
  bh->addWidget(new AppBackButton({}, bar));
  bh->addWidget(text(QStringLiteral("Sales Invoice"), 16, QFont::Medium, AppColors::titleColor));
  bh->addStretch(1);
  for (bool cash : {false, true}) {
    auto* tab = new QPushButton(cash ? QStringLiteral("Cash") : QStringLiteral("Credit"));
    tab->setObjectName(cash ? QStringLiteral("cashTab") : QStringLiteral("creditTab"));
    tab->setFixedSize(131, 30);
    tab->setCursor(Qt::PointingHandCursor);
    // A journal without is_cash counts as credit, so a missing value lights the Credit half and
    // exactly one half is shown as chosen.
    const bool chosen = header_->journal.is_cash.value_or(false) == cash;
    const QString radius = cash ? QStringLiteral("border-top-right-radius: 8px; border-bottom-right-radius: 8px;")
                                : QStringLiteral("border-top-left-radius: 8px; border-bottom-left-radius: 8px;");
    tab->setStyleSheet(QStringLiteral("QPushButton { %1 border: 1px solid %2; color: %3; background: %4; }")
                           .arg(radius, chosen ? QStringLiteral("#0076BC") : QStringLiteral("#BBBBBB"),
                                chosen ? QStringLiteral("#0076BC") : QStringLiteral("#9A9A9A"),
                                chosen ? QStringLiteral("#E6F1F8") : QStringLiteral("white")));
    connect(tab, &QPushButton::clicked, this, [this, cash] { header_->changeCreditCashTab(cash); });
    bh->addWidget(tab);
  }
  // No gap, so the two buttons meet as one switch; for the same reason just their outer corners
  // are rounded.
  bh->setSpacing(0);
  body_->addWidget(bar);

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  content_ = new QWidget;
  content_->setObjectName(QStringLiteral("editorContent"));
  auto* cv = new QVBoxLayout(content_);
  cv->setContentsMargins(0, 0, 0, 16);
  cv->addWidget(desktopCard(headerTile()));
  cv->addWidget(desktopCard(partyBlock()));
  cv->addWidget(desktopCard(lineCard()));
  cv->addStretch(1);
  scroll->setWidget(content_);
  body_->addWidget(scroll, 1);

  // Save bar.
  auto* band = new QWidget;
  band->setAttribute(Qt::WA_StyledBackground, true);
  band->setStyleSheet(QStringLiteral("background: white;"));
  auto* sh = new QHBoxLayout(band);
  sh->setContentsMargins(16, 24, 16, 16);
  sh->addStretch(1);
  auto* saveButton = new QPushButton(QStringLiteral("Save"));
  saveButton->setObjectName(QStringLiteral("saveButton"));
  saveButton->setFixedSize(216, 42);
  saveButton->setCursor(Qt::PointingHandCursor);
  saveButton->setFont(appFont(16, QFont::Bold));
  saveButton->setStyleSheet(QStringLiteral("QPushButton { background: #0076BC; color: white; border-radius: 8px; }"));
  connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
  sh->addWidget(saveButton);
  body_->addWidget(band);
}

// The invoice number is written to the journal without an update, since the box already shows what
// was typed. The dates call header_->update(), because their buttons carry a text fixed when they
// were made and need a redraw to show a new day.
QWidget* AddSalesInvoiceScreen::headerTile() {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(15);
  v->addWidget(text(QStringLiteral(" Business Info : "), 16, QFont::DemiBold, AppColors::titleColor));
  auto& j = header_->journal;
  auto* number = lineEdit(qs(j.txn_number.value_or("")), QStringLiteral("Invoice Number *"), 16,
                          [this](const QString& t) { header_->journal.txn_number = t.toStdString(); });
  number->setObjectName(QStringLiteral("txnNumber"));
  auto* date = dateBox(formatDate(fromMillis(j.txn_date), dateFormat), false, [this] {
    showAppDatePicker(this, QDate::currentDate(), [this](std::optional<QDate> d) {
      if (!d) return;
      // The chosen day is stored as its local midnight in milliseconds, so a time of day held in
      // txn_date before is replaced by 00:00. A picker closed without a day returns above and
      // leaves the date as it was.
      header_->journal.txn_date = QDateTime(*d, QTime(0, 0)).toMSecsSinceEpoch();
      header_->update();
    });
  });
  // Stays null when the setting is off, and row() then leaves the field out. The button has an
  // empty handler: it shows the time part of txn_date and does not change it.
  QWidget* time = nullptr;
  if (settings_.timeOnTxn)
    time = labelled(QStringLiteral("Time"), dateBox(formatDate(fromMillis(j.txn_date), timeFormat), false, [] {}));
  // A missing due date shows the caption in place of a date. It may stay missing while the form is
  // filled in, as save() puts the invoice date there.
  auto* due = dateBox(j.due_date ? formatDate(fromMillis(*j.due_date), dateFormat) : QStringLiteral("Due On"),
                      !j.due_date, [this] {
                        showAppDatePicker(this, QDate::currentDate(), [this](std::optional<QDate> d) {
                          if (!d) return;
                          header_->journal.due_date = QDateTime(*d, QTime(0, 0)).toMSecsSinceEpoch();
                          header_->update();
                        });
                      });
  v->addWidget(row({labelled(QStringLiteral("Invoice Number *"), number), labelled(QStringLiteral("Date"), date), time,
                    labelled(QStringLiteral("Due On"), due)}));
  return w;
}

// The name box is drawn in every case; phone, GSTIN, PAN and place of supply start as null and are
// made when their setting is on. The values live in header_->journal, so a redraw fills the boxes
// again from there.
QWidget* AddSalesInvoiceScreen::partyBlock() {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(15);
  v->addWidget(text(QStringLiteral(" Customer Info : "), 16, QFont::DemiBold, AppColors::titleColor));
  auto* name = new SuggestField(
      [this](const QString& t) {
        std::vector<SuggestField::Row> rows;
        // A party named "Depot" with the code "C12" reads "Depot (C12)"; one without a code shows
        // its name alone.
        for (const auto& p : header_->filterPartyData(t.toStdString()))
          rows.push_back({qs(p.name.value_or("")) + (p.party_code ? QStringLiteral(" (%1)").arg(qs(*p.party_code)) : QString()),
                          !p.party_code});
        return rows;
      },
      [this](QLineEdit&, int index) {
        // The index counts into a list filtered anew here, from partyNameController, which the
        // last callback keeps in step with the typing. The filter must give the same order as it
        // did for the rows shown, or the index would pick another party; the range test covers a
        // list that has become shorter.
        const auto list = header_->filterPartyData(header_->partyNameController());
        if (index < 0 || index >= static_cast<int>(list.size())) return;
        // An entry without a uuid is not a stored party. Choosing it opens the form for a new one,
        // and the parties are read again when that form returns, so the new party can then be
        // found by name.
        if (!list[index].uuid) {
          if (Navigator* nav = Navigator::of(this))
            nav->push(QString::fromLatin1(routes::addPartyScreen), {}, [this](const QVariant&) { header_->reloadPartyData(); });
          return;
        }
        header_->chooseParty(list[index]);
      },
      {QStringLiteral("Enter Customer Name*"), 200,
       [this](const QString& t) { header_->partyNameController.set(t.toStdString()); }});
  name->setObjectName(QStringLiteral("partyName"));
  name->setText(qs(header_->partyNameController()));
  QWidget* phone = nullptr;
  if (settings_.searchPhone) {
    // An emptied box stores no value instead of an empty string. The validator admits digits
    // alone, and the limit is 10 characters.
    auto* e = lineEdit(qs(header_->journal.party_phone.value_or("")), QStringLiteral("Phone Number"), 10,
                       [this](const QString& t) {
                         header_->journal.party_phone = t.isEmpty() ? std::nullopt : std::optional(t.toStdString());
                       });
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    phone = labelled(QStringLiteral("Phone Number"), e);
  }
  QWidget* gstin = nullptr;
  if (settings_.gstin) {
    auto* e = lineEdit(qs(header_->journal.party_gstin.value_or("")), QStringLiteral("GSTIN"), 16, [this](const QString& t) {
      header_->journal.party_gstin = t.toUpper().toStdString();
    });
    // Shows capitals in the box, as the journal already gets them. setText() does not raise
    // textEdited, so this handler does not call itself.
    connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
      if (t != t.toUpper()) e->setText(t.toUpper());
    });
    gstin = labelled(QStringLiteral("GSTIN"), e);
  }
  QWidget* pan = nullptr;
  if (settings_.pan) {
    auto* e = lineEdit(qs(header_->journal.party_pan.value_or("")), QStringLiteral("Enter PAN"), 16,
                       [this](const QString& t) { header_->journal.party_pan = t.toUpper().toStdString(); });
    pan = labelled(QStringLiteral("PAN"), e);
  }
  QWidget* place = nullptr;
  if (settings_.placeOfSupply) {
    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("placeOfSupply"));
    combo->setPlaceholderText(QStringLiteral("Place of Supply"));
    for (const auto& s : header_->states) combo->addItem(qs(s.name.value_or("")));
    // One item is added for each state, so an item's position is also the state's position in
    // header_->states. If no state is selected the index stays -1 and the box shows its
    // placeholder.
    int current = -1;
    for (size_t k = 0; k < header_->states.size(); ++k)
      if (header_->selectedState() && header_->states[k].id == header_->selectedState()->id) current = static_cast<int>(k);
    combo->setCurrentIndex(current);
    // activated is raised by the user's choice and not by setCurrentIndex(), so the listener below
    // can move the box without coming back into chooseState().
    connect(combo, &QComboBox::activated, this, [this](int k) {
      if (k >= 0 && k < static_cast<int>(header_->states.size())) header_->chooseState(header_->states[k]);
    });
    // Keeps the box right when the state is set from somewhere other than this box. A state that
    // is not in the list, or none, gives -1 and brings the placeholder back.
    header_->selectedState.listen(combo, [this, combo](const std::optional<data::States>& s) {
      int at = -1;
      for (size_t k = 0; k < header_->states.size(); ++k)
        if (s && header_->states[k].id == s->id) at = static_cast<int>(k);
      combo->setCurrentIndex(at);
    });
    place = labelled(QStringLiteral("Place of Supply"), combo);
  }
  v->addWidget(row({labelled(QStringLiteral("Customer Name*"), name), phone, gstin, pan, place}));
  return w;
}

QWidget* AddSalesInvoiceScreen::lineCard() {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(12);
  v->addWidget(text(QStringLiteral("Line Item Stock"), 16, QFont::DemiBold, AppColors::titleColor));
  v->addWidget(new CustomDivider);
  auto* currency = new QComboBox;
  currency->addItem(QStringLiteral("INR"));
  currency->setFixedSize(216, 50);
  currency->setStyleSheet(fieldStyle());
  QWidget* barcode = nullptr;
  if (settings_.barCode) barcode = labelled(QStringLiteral("Barcode"), lineEdit({}, QStringLiteral("Barcode"), 200, [](const QString&) {}));
  auto* top = new QWidget;
  auto* th = new QHBoxLayout(top);
  th->setContentsMargins(0, 0, 0, 0);
  if (barcode) th->addWidget(barcode);
  th->addStretch(1);
  th->addWidget(currency);
  v->addWidget(top);
  table_ = itemsTable();
  v->addWidget(table_);
  auto* bottom = new QWidget;
  auto* bh = new QHBoxLayout(bottom);
  bh->setContentsMargins(0, 0, 0, 0);
  bh->setSpacing(24);
  bh->addWidget(bottomLeft(), 4);
  // The totals have a fixed width of 322 and stand at the top, while bottomLeft() takes the
  // remaining width and may grow taller.
  right_ = bottomRight();
  right_->setFixedWidth(322);
  bh->addWidget(right_, 0, Qt::AlignTop);
  v->addWidget(bottom);
  return w;
}

// Makes one row for each line and a last row for the add button and the totals. A cell's editor is
// chosen by column type: a suggest field, a plain box, or a box with a selector beside it. The
// edits go through one ItemsTableLogic to the line at row r.
QWidget* AddSalesInvoiceScreen::itemsTable() {
  const auto& columns = RowItemTypes::currentList()();
  const int lineCount = static_cast<int>(lineList_->size());
  auto* table = new QTableWidget(lineCount + 1, static_cast<int>(columns.size()));
  table->setObjectName(QStringLiteral("itemsTable"));
  table->verticalHeader()->hide();
  table->setSelectionMode(QAbstractItemView::NoSelection);
  table->setStyleSheet(QStringLiteral("QTableWidget { gridline-color: #0076BC; border: 1px solid #0076BC; }"
                                      " QHeaderView::section { background: #E3F2FD; border: 1px solid #0076BC;"
                                      " padding: 6px; font-weight: 600; color: #242424; }"
                                      " QLineEdit { border: none; background: transparent; padding: 0 6px; }"
                                      " QComboBox { border: none; background: transparent; }"));
  QStringList headers;
  for (RowItemType c : columns) headers << RowItemTypes::toString(c);
  table->setHorizontalHeaderLabels(headers);
  // The height follows the number of lines, so the page scrolls and not the table: 3 lines give 40
  // * 3 + 100 = 220.
  table->setFixedHeight(40 * lineCount + 100);
  // The loops below index the cells by row and column, so they must match the lines. If the two
  // differ in number, a table with headers alone is returned; the listener set in build() draws
  // again when the cells change.
  if (lines_->cellControllers().size() != lineList_->size() || columns.empty()) return table;
  // Held by shared_ptr and copied into the handlers below, so it lives on after this method
  // returns, for as long as one of the handlers does.
  auto logic = std::make_shared<ItemsTableLogic>(*lines_, "INV", settings_.salesAc, [this] { lines_->updatePrices(); });
  // Fills the last row with fresh labels. It is called once at the end and again after each typed
  // edit; setCellWidget() removes the label that was in the cell, so they do not pile up. The
  // columns are captured as a copy and stay as drawn even if the shared list is set again.
  auto addTotals = [table, logic, columns, lineCount] {
    for (size_t c = 0; c < columns.size(); ++c) {
      // The serial number has no total. When that column comes first, its cell in this row holds
      // the add button, which a label would replace.
      if (columns[c] == RowItemType::SerialNo) continue;
      auto* cell = new QLabel(logic->totalText(columns[c]));
      cell->setContentsMargins(6, 0, 6, 0);
      cell->setStyleSheet(QStringLiteral("background: #E3F2FD; color: #242424;"));
      table->setCellWidget(lineCount, static_cast<int>(c), cell);
    }
  };
  for (int r = 0; r < lineCount; ++r) {
    const CellRow& cells = lines_->cellControllers()[r];
    for (size_t c = 0; c < columns.size(); ++c) {
      const RowItemType type = columns[c];
      QWidget* editor = nullptr;
      // These columns are shown but not typed in. Their boxes also refuse the focus, so the Tab
      // key passes over them to the next cell that can be edited.
      const bool readOnly = type == RowItemType::SerialNo || type == RowItemType::Taxable ||
                            type == RowItemType::GSTAmt || type == RowItemType::GrossAmt;
      if (type == RowItemType::Item || type == RowItemType::Unit || type == RowItemType::GSTRate ||
          type == RowItemType::ITCEligibility) {
        auto* field = new SuggestField(
            [this, logic, type](const QString& t) {
              std::vector<SuggestField::Row> rows;
              // Items and units are narrowed by the typed text, while the GST rates are offered in
              // full whatever is typed. With no rates loaded the list stays empty.
              if (type == RowItemType::Item)
                for (const auto& d : logic->itemSuggestions(t)) rows.push_back({qs(d.item.name.value_or(""))});
              else if (type == RowItemType::Unit)
                for (const auto& u : logic->unitSuggestions(t)) rows.push_back({qs(u.name.value_or(""))});
              else if (type == RowItemType::GSTRate && lines_->gstRates)
                for (const auto& g : *lines_->gstRates) rows.push_back({qs(g.name.value_or(""))});
              return rows;
            },
            [this, logic, type, r](QLineEdit& f, int index) {
              // The index refers to the rows offered last, so the same suggestions are worked out
              // again from the field's text. For the GST rate it points straight into the full
              // list, matching the unfiltered rows above.
              if (type == RowItemType::Item) {
                auto list = logic->itemSuggestions(f.text());
                if (index < static_cast<int>(list.size())) logic->chooseItem(r, list[index]);
              } else if (type == RowItemType::Unit) {
                auto list = logic->unitSuggestions(f.text());
                if (index < static_cast<int>(list.size())) logic->chooseUnit(r, list[index]);
              } else if (type == RowItemType::GSTRate && lines_->gstRates) {
                if (index < static_cast<int>(lines_->gstRates->size())) logic->chooseGstRate(r, (*lines_->gstRates)[index]);
              }
              // The redraw waits for the event loop, so it starts after this callback of the field
              // has returned, and the cells then show the values that came with the choice.
              QTimer::singleShot(0, this, [this] { rebuildBody(); });
            },
            {type == RowItemType::Item ? QStringLiteral("Item Name") : type == RowItemType::Unit ? QStringLiteral("Unit Type")
                                                                                                 : QStringLiteral("GST Rate")});
        field->setText(cells[c]->value());
        if (type == RowItemType::Item) field->setMinimumWidth(200);
        editor = field;
      } else {
        auto* e = new QLineEdit(cells[c]->value());
        e->setReadOnly(readOnly);
        if (readOnly) e->setFocusPolicy(Qt::NoFocus);
        e->setPlaceholderText(type == RowItemType::Description || type == RowItemType::HSNSAC ? QString() : QStringLiteral("0.00"));
        if (type == RowItemType::Description) e->setMinimumWidth(200);
        // Brings a value changed by the logic into the box, for example an amount worked out from
        // another cell. The box with the focus is left alone, so the text is not rewritten under
        // the user's cursor.
        cells[c]->listen(e, [e](const QString& t) {
          if (e->text() != t && !e->hasFocus()) e->setText(t);
        });
        // The row number is fixed in the handler, which holds as long as the rows keep their
        // places; a change in the number of lines needs the redraw that makes new handlers.
        // Description and HSN/SAC go in as text, the other columns as numbers, and the totals row
        // is filled again after either.
        connect(e, &QLineEdit::textEdited, this, [this, logic, type, r, addTotals](const QString& t) {
          if (type == RowItemType::Description || type == RowItemType::HSNSAC) logic->editText(r, type, t);
          else logic->editNumber(r, type, t);
          addTotals();
        });
        editor = e;
        if (type == RowItemType::PriceUnit || type == RowItemType::Discount || type == RowItemType::Cess) {
          auto* box = new QWidget;
          auto* h = new QHBoxLayout(box);
          h->setContentsMargins(0, 0, 0, 0);
          h->setSpacing(0);
          h->addWidget(e, 1);
          auto* sel = new QComboBox;
          sel->setFixedWidth(150);
          const auto& line = (*lineList_)[r];
          if (type == RowItemType::PriceUnit) {
            sel->setPlaceholderText(QStringLiteral("Select Type"));
            sel->addItems({QStringLiteral("With Tax"), QStringLiteral("Without Tax")});
            // The positions carry the meaning: 0 is with tax, 1 is without, and -1, for a line
            // with no type yet, shows the placeholder. The handler below maps them back in the
            // same way, so the order of the two items must not change alone.
            sel->setCurrentIndex(line.tax_type ? (*line.tax_type == data::TaxType::withTax ? 0 : 1) : -1);
            connect(sel, &QComboBox::activated, this, [logic, r](int k) {
              logic->chooseTaxType(r, k == 0 ? data::TaxType::withTax : data::TaxType::withOutTax);
            });
          } else {
            sel->addItems({QStringLiteral("Flat"), QStringLiteral("Percentage(%)")});
            const auto& kind = type == RowItemType::Discount ? line.discount_type : line.cess_type;
            if (type == RowItemType::Cess) sel->setPlaceholderText(QStringLiteral("Select Type"));
            // A missing kind is treated differently in the two columns: a discount shows Flat,
            // while a cess shows "Select Type" until one is chosen.
            sel->setCurrentIndex(kind ? (*kind == data::FlatPercentageOptions::flat ? 0 : 1)
                                      : type == RowItemType::Discount ? 0 : -1);
            connect(sel, &QComboBox::activated, this, [logic, r, type](int k) {
              auto kindChosen = k == 0 ? data::FlatPercentageOptions::flat : data::FlatPercentageOptions::percentage;
              if (type == RowItemType::Discount) logic->chooseDiscountType(r, kindChosen);
              else logic->chooseCessType(r, kindChosen);
            });
          }
          h->addWidget(sel);
          editor = box;
        }
      }
      table->setCellWidget(r, static_cast<int>(c), editor);
    }
  }
  auto* addNew = new QPushButton(QStringLiteral("+ Add New"));
  addNew->setObjectName(QStringLiteral("addNewLine"));
  addNew->setFlat(true);
  addNew->setStyleSheet(QStringLiteral("QPushButton { color: #0076BC; background: #E3F2FD; border: none; }"));
  connect(addNew, &QPushButton::clicked, this, [this] {
    // The position equals the present number of lines, so the empty line goes to the end: with 2
    // lines it is inserted at 2 and becomes the third.
    lines_->insertItem(emptyLine(), static_cast<int>(lineList_->size()));
    QTimer::singleShot(0, this, [this] { rebuildBody(); });
  });
  table->setCellWidget(lineCount, 0, addNew);
  addTotals();
  table->resizeColumnsToContents();
  // Runs after the cells are filled, so that their contents count in the measured widths. Columns
  // below 110 are widened, 80 becoming 110, and wider ones keep their size.
  for (int c = 0; c < table->columnCount(); ++c) table->setColumnWidth(c, std::max(table->columnWidth(c), 110));
  return table;
}

// Stacks the reverse charge box, the receipts, the bank detail with the note, and the attachments.
// The parts that depend on a setting or on the header's state are decided here at drawing time, so
// a change of one shows after the next redraw.
QWidget* AddSalesInvoiceScreen::bottomLeft() {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(16);
  // Shown as well when the flag is already on with the setting off, so that it can still be seen
  // and switched.
  if (settings_.reverseCharge || lines_->isReverseCharge()) {
    auto* rc = new QCheckBox(QStringLiteral("Reverse Charge"));
    rc->setChecked(lines_->isReverseCharge());
    // The controller may refuse the change, and the box, which has already flipped, is then set
    // back to the controller's value. It listens to clicked because setChecked() does not raise
    // that signal; with toggled the correction would call this handler again.
    connect(rc, &QCheckBox::clicked, this, [this, rc] {
      if (!lines_->toggleReverseCharge(header_->canEditBalance)) rc->setChecked(lines_->isReverseCharge());
    });
    v->addWidget(rc);
  }
  if (header_->showReceiptSection()) {
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("receiptsBox"));
    box->setStyleSheet(QStringLiteral("#receiptsBox { border: 1px solid #E9E9E9; border-radius: 8px; }"));
    auto* bv = new QVBoxLayout(box);
    auto* title = new QWidget;
    auto* th = new QHBoxLayout(title);
    th->setContentsMargins(0, 0, 0, 0);
    th->addWidget(text(QStringLiteral("Receipt"), 15, QFont::DemiBold, AppColors::titleColor));
    th->addStretch(1);
    if (settings_.multitendor) {
      auto* mt = new QCheckBox(QStringLiteral("Multi Tender"));
      // Set before the connection is made, since setChecked() raises toggled and would otherwise
      // start another redraw from inside this one.
      mt->setChecked(header_->isMultiTender());
      connect(mt, &QCheckBox::toggled, this, [this](bool on) {
        header_->setMultiTender(on);
        rebuildBody();
      });
      th->addWidget(mt);
    }
    bv->addWidget(title);
    for (int i = 0; i < header_->tenderRowCount(); ++i) {
      auto* r = new QWidget;
      auto* rh = new QHBoxLayout(r);
      rh->setContentsMargins(0, 0, 0, 0);
      rh->setSpacing(25);
      auto* account = new QComboBox;
      account->setPlaceholderText(QStringLiteral("Select bank"));
      account->setFixedSize(200, 48);
      account->setStyleSheet(fieldStyle());
      const auto choices = header_->receiptRowChoices(i);
      // The rows may outnumber the receipts. A row past the end of the list has no account yet, so
      // it shows the placeholder and its amount stays disabled until an account is chosen.
      const bool holds = i < static_cast<int>(header_->receipts.size());
      for (size_t k = 0; k < choices.size(); ++k) {
        account->addItem(qs(choices[k].name));
        if (k == 0) account->setItemData(0, argb(AppColors::accentBlue), Qt::ForegroundRole);
        if (holds && choices[k].uuid == header_->receipts[i].account.uuid) account->setCurrentIndex(static_cast<int>(k));
      }
      if (!holds) account->setCurrentIndex(-1);
      auto* amount = new QLineEdit(holds ? qs(doubleString(header_->receipts[i].amount)) : QString());
      amount->setPlaceholderText(QStringLiteral("₹ 0.00"));
      amount->setAlignment(Qt::AlignRight);
      amount->setFixedSize(160, 48);
      amount->setStyleSheet(fieldStyle());
      amount->setEnabled(holds);
      // The choices are captured as a copy, so k still means the entry that was shown even if the
      // header's lists change after the drawing.
      connect(account, &QComboBox::activated, this, [this, i, choices, amount](int k) {
        if (k < 0 || k >= static_cast<int>(choices.size())) return;
        // An entry with an empty uuid is no account: it opens the bank form and loads the accounts
        // again on return, leaving the receipt as it is.
        if (choices[k].uuid.empty()) {
          if (Navigator* nav = Navigator::of(this))
            nav->push(QString::fromLatin1(routes::bankForm), {}, [this](const QVariant&) { header_->reloadCashAndBanks(); });
          return;
        }
        header_->chooseReceiptAccount(i, choices[k], amount->text());
      });
      connect(amount, &QLineEdit::textEdited, this, [this, i](const QString& t) { header_->changeReceiptAmount(i, t); });
      rh->addWidget(account);
      rh->addWidget(amount);
      // The buttons stand in the last row, as adding and deleting work at the end of the list.
      // Deleting is offered from two rows up, so the first row cannot be removed here.
      if (i == header_->tenderRowCount() - 1) {
        if (header_->canOfferNewTenderRow()) {
          auto* add = new QToolButton;
          add->setText(QStringLiteral("+"));
          add->setStyleSheet(QStringLiteral("color: #0076BC; font-size: 20px; border: none;"));
          connect(add, &QToolButton::clicked, this, [this] {
            // Redraws if a row was really added; a refusal leaves the widgets, and the cursor in
            // them, alone.
            if (header_->addTenderRow()) rebuildBody();
          });
          rh->addWidget(add);
        }
        if (header_->tenderRowCount() >= 2) {
          auto* del = new QToolButton;
          del->setText(QStringLiteral("✕"));
          del->setStyleSheet(QStringLiteral("color: #EF4444; font-size: 16px; border: none;"));
          connect(del, &QToolButton::clicked, this, [this] { header_->deleteLastTenderRow(); });
          rh->addWidget(del);
        }
      }
      rh->addStretch(1);
      bv->addWidget(r);
    }
    v->addWidget(box);
  }
  // Bank detail and the note.
  auto* bank = new QWidget;
  auto* bkh = new QHBoxLayout(bank);
  bkh->setContentsMargins(0, 0, 0, 0);
  bkh->setSpacing(settings_.bankDetail ? 25 : 12);
  if (settings_.bankDetail) {
    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("bankDetail"));
    combo->setPlaceholderText(QStringLiteral("Bank Detail"));
    for (const auto& a : header_->accounts) combo->addItem(qs(a.name));
    combo->setItemData(0, argb(AppColors::accentBlue), Qt::ForegroundRole);
    int at = -1;
    for (size_t k = 0; k < header_->accounts.size(); ++k)
      if (header_->selectedBankAccount() && header_->accounts[k].uuid == header_->selectedBankAccount()->uuid) at = static_cast<int>(k);
    combo->setCurrentIndex(at);
    connect(combo, &QComboBox::activated, this, [this](int k) {
      // One item was added for each account, so k is the position in header_->accounts, and at()
      // throws should it lie outside. The account is copied, so it does not depend on the list
      // staying unchanged in the calls below.
      const auto account = header_->accounts.at(k);
      if (account.uuid.empty()) {
        if (Navigator* nav = Navigator::of(this))
          nav->push(QString::fromLatin1(routes::bankForm), {}, [this](const QVariant&) { header_->reloadCashAndBanks(); });
        return;
      }
      header_->chooseBankAccount(account);
    });
    bkh->addWidget(labelled(QStringLiteral("Bank Detail"), combo));
  }
  auto* note = lineEdit(qs(header_->journal.notes.value_or("")), QStringLiteral("Add Note"), 300,
                        [this](const QString& t) { header_->journal.notes = t.toStdString(); });
  note->setObjectName(QStringLiteral("note"));
  bkh->addWidget(labelled(QStringLiteral("Add Note"), note, 300));
  bkh->addStretch(1);
  v->addWidget(bank);
  // Attachments.
  auto* upload = new QPushButton(QStringLiteral("  Upload Files"));
  upload->setObjectName(QStringLiteral("uploadFiles"));
  upload->setFixedHeight(96);
  upload->setCursor(Qt::PointingHandCursor);
  upload->setStyleSheet(QStringLiteral("QPushButton { border: 1px dashed #0076BC; border-radius: 8px; color: #0076BC;"
                                       " background: white; font-size: 14px; }"));
  connect(upload, &QPushButton::clicked, this, [this] {
    documents_->pickFile();
    rebuildBody();
  });
  v->addWidget(upload);
  if (!documents_->documents->empty()) {
    v->addWidget(text(QStringLiteral("✓ File Selected"), 13, QFont::Medium, AppColors::successGreen));
    for (size_t k = 0; k < documents_->documents->size(); ++k) {
      const auto& d = (*documents_->documents)[k];
      auto* card = new QFrame;
      card->setStyleSheet(QStringLiteral("QFrame { border: 1px solid #E6F1F8; border-radius: 8px; background: white; }"));
      auto* ch = new QHBoxLayout(card);
      auto* names = new QVBoxLayout;
      names->addWidget(text(qs(d.name.value_or("")), 13, QFont::Medium, AppColors::textColor));
      names->addWidget(text(QString::number(d.size.value_or(0)) + QStringLiteral(" MB"), 12, QFont::Normal, AppColors::hintGrey));
      ch->addLayout(names, 1);
      auto* close = new QToolButton;
      close->setText(QStringLiteral("✕"));
      // k is the file's position when the card was drawn. Removing a file moves the later ones up,
      // so of three files, dropping 0 turns the old 1 into 0; the redraw gives the cards their new
      // positions.
      connect(close, &QToolButton::clicked, this, [this, k] {
        documents_->removeFile(static_cast<int>(k));
        rebuildBody();
      });
      ch->addWidget(close);
      v->addWidget(card);
    }
  }
  return w;
}

// Lays out the framed figures once and keeps pointers to the labels that change. From then on
// refresh() sets their texts, so repricing by itself needs no new widgets here.
QWidget* AddSalesInvoiceScreen::bottomRight() {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(11);
  // Adds one framed row to the column. The name serves as both object name and style selector,
  // which keeps the border on the frame and off the label and value inside it, so each row needs a
  // name of its own.
  auto figure = [v](const QString& label, QWidget* value, const QString& name) {
    auto* box = new QFrame;
    box->setObjectName(name);
    box->setStyleSheet(QStringLiteral("#%1 { border: 1px solid #E9E9E9; border-radius: 8px; }").arg(name));
    box->setFixedHeight(48);
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(12, 0, 12, 0);
    h->addWidget(text(label, 14, QFont::Medium, AppColors::textColor));
    h->addStretch(1);
    h->addWidget(value);
    v->addWidget(box);
  };
  auto amountLabel = [](double amount) { return text(amountText(amount), 14, QFont::DemiBold, AppColors::textColor); };
  auto* sub = amountLabel(lines_->subTotal);
  figure(QStringLiteral("Item Sub Total (INR)"), sub, QStringLiteral("figSubTotal"));
  if (settings_.addCharge) {
    auto* charge = new QLineEdit(header_->journal.other_charge ? plainDecimal(*header_->journal.other_charge) : QString());
    charge->setObjectName(QStringLiteral("additionalCharge"));
    charge->setPlaceholderText(QStringLiteral("0.00"));
    charge->setMaxLength(7);
    charge->setAlignment(Qt::AlignRight);
    charge->setFixedWidth(57);
    charge->setEnabled(header_->canEditBalance);
    connect(charge, &QLineEdit::textEdited, this, [this](const QString& t) { header_->setOtherChargeText(t); });
    figure(QStringLiteral("Additional Charge"), charge, QStringLiteral("figCharge"));
  }
  // Stays null when the tax is not shown, as discountAmount and `due` do for their rows; refresh()
  // tests the three before writing to them.
  QLabel* gst = nullptr;
  if (lines_->showTaxAmount()) {
    gst = amountLabel(lines_->totalTax);
    figure(QStringLiteral("GST"), gst, QStringLiteral("figGst"));
  }
  QLabel* discountAmount = nullptr;
  if (settings_.invoiceLvlDiscount) {
    auto* box = new QWidget;
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    auto* value = new QLineEdit(header_->journal.txn_discount_value ? plainDecimal(*header_->journal.txn_discount_value) : QString());
    value->setObjectName(QStringLiteral("discountValue"));
    value->setPlaceholderText(QStringLiteral("0.00"));
    value->setMaxLength(7);
    value->setFixedWidth(57);
    value->setEnabled(header_->canEditBalance);
    connect(value, &QLineEdit::textEdited, this, [this](const QString& t) { header_->setDiscountValueText(t); });
    auto* kind = new QComboBox;
    kind->setFixedWidth(80);
    // The item shows a short text and carries the full title as its data. The handler sends the
    // data, so chooseDiscountTitle() gets "Percentage(%)" and not "Perc".
    kind->addItem(QStringLiteral("Flat"), QStringLiteral("Flat"));
    kind->addItem(QStringLiteral("Perc"), QStringLiteral("Percentage(%)"));
    kind->setCurrentIndex(header_->discountType() == data::FlatPercentageOptions::flat ? 0 : 1);
    connect(kind, &QComboBox::activated, this, [this, kind](int k) { header_->chooseDiscountTitle(kind->itemData(k).toString()); });
    discountAmount = amountLabel(header_->txnDiscountAmount());
    h->addWidget(value);
    h->addWidget(kind);
    h->addWidget(discountAmount);
    figure(QStringLiteral("Txn. Lvl. Disc."), box, QStringLiteral("figDiscount"));
  }
  auto* roundBox = new QWidget;
  auto* rh = new QHBoxLayout(roundBox);
  rh->setContentsMargins(0, 0, 0, 0);
  auto* round = new QCheckBox;
  round->setChecked(header_->isRoundOff());
  auto* roundAmount = amountLabel(header_->journal.round_off.value_or(0));
  connect(round, &QCheckBox::clicked, this, [this, round](bool on) {
    // A refused change puts the box back to the header's value. As with the reverse charge,
    // clicked is used so that the correction does not call the handler again.
    if (!header_->setRoundOff(on, header_->canEditBalance)) round->setChecked(header_->isRoundOff());
  });
  rh->addWidget(round);
  rh->addWidget(roundAmount);
  figure(QStringLiteral("Round-Off"), roundBox, QStringLiteral("figRoundOff"));
  auto* grand = amountLabel(header_->txnAmount());
  grand->setObjectName(QStringLiteral("grandTotal"));
  figure(QStringLiteral("Grand Total"), grand, QStringLiteral("figGrandTotal"));
  QLabel* received = nullptr;
  QLabel* due = nullptr;
  if (header_->showReceiptSection()) {
    received = amountLabel(header_->amountPaid);
    figure(QStringLiteral("Recieved"), received, QStringLiteral("figReceived"));
    due = amountLabel(header_->balanceDue());
    due->setObjectName(QStringLiteral("balanceDue"));
    figure(QStringLiteral("Balance Due"), due, QStringLiteral("figBalanceDue"));
  }
  v->addStretch(1);
  // The figures follow the pricing pass.
  auto refresh = [this, sub, gst, discountAmount, roundAmount, grand, due] {
    sub->setText(amountText(lines_->subTotal));
    if (gst) gst->setText(amountText(lines_->totalTax));
    if (discountAmount) discountAmount->setText(amountText(header_->txnDiscountAmount()));
    roundAmount->setText(amountText(header_->journal.round_off.value_or(0)));
    grand->setText(amountText(header_->txnAmount()));
    if (due) due->setText(amountText(header_->balanceDue()));
  };
  header_->txnAmount.listen(w, [refresh](double) { refresh(); });
  header_->balanceDue.listen(w, [refresh](double) { refresh(); });
  header_->txnDiscountAmount.listen(w, [refresh](double) { refresh(); });
  // Covers the subtotal and the tax, which belong to the lines and not to the header. Qt calls
  // slots in the order they were connected, and build() connected repriceFromLines() first, so the
  // header is already repriced when this refresh reads it.
  connect(lines_.get(), &Controller::updated, w, refresh);
  return w;
}

// Copies the journal, the lines, the documents and the receipts into one value. The job works on
// that copy, so edits made on screen while it runs do not reach the document being saved.
data::SalesInvoiceDetail AddSalesInvoiceScreen::assemble() const {
  data::SalesInvoiceDetail detail;
  detail.txnCommonJournal = header_->journal;
  detail.txnCommonLineItems = *lineList_;
  detail.documents = *documents_->documents;
  detail.receipts = header_->receipts;
  return detail;
}

// Returns the reason for a refusal: the message shown, or "header" when the journal does not pass.
// An empty text does not mean success: it also comes back when nothing is loaded or a save is
// running, and otherwise says that the job was started. Success is told by the saved signal.
QString AddSalesInvoiceScreen::save() {
  if (!header_ || saving_) return {};
  auto refuse = [this](const std::string& m) {
    header_->showMessage(qs(m));
    return qs(m);
  };
  auto& j = header_->journal;
  j.module_type = "INV";
  j.ship_add_uuid.reset();
  // The settings are passed on so that the check knows which of the optional fields are in use. No
  // message is shown from here on a failure, unlike the refusals below.
  if (!header_->validateJournal(settings_.searchPhone, settings_.gstin, settings_.pan))
    return QStringLiteral("header");
  if (const std::string m = header_->validateReceipts(settings_.partialPayment); !m.empty()) return refuse(m);
  // Filled in after the checks and written to the journal itself, so it stays there if the save is
  // refused or fails, and the form then shows the invoice date as the due date once redrawn.
  if (!j.due_date) j.due_date = j.txn_date;
  j.txn_status = header_->statusFromBalanceDue();
  if (!documentSaver()) return refuse("Saving documents is not available yet");
  // Set before the job starts and cleared in both callbacks. Without it a second click on Save
  // would send the same document again; a new way out of the job must clear it too, or Save would
  // stop responding.
  saving_ = true;
  const data::SalesInvoiceDetail detail = assemble();
  DatabaseWorker::instance().run<data::Result<>>(
      this, [detail] { return documentSaver()(detail); },
      [this](data::Result<> result) {
        saving_ = false;
        showSnackBar(this, qs(result.message), result.isSuccess ? SnackBarTypes::success : SnackBarTypes::error);
        if (result.isSuccess) {
          // Listeners hear of the save before the screen is popped. Keep the pop last, as the
          // screen may be on its way out after it. A result that is not a success stays on the
          // form, with its entries kept for another try.
          emit saved(qs(result.message));
          if (Navigator* nav = Navigator::of(this)) nav->pop();
        }
      },
      [this](const std::string& error) {
        saving_ = false;
        showSnackBar(this, qs(error), SnackBarTypes::error);
      });
  return {};
}

}  // namespace kv::app::editor
