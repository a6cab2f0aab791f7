/*
 * Builds two pages: the form on which a receipt or payment is entered, and the list of bills it
 * can be set against. The form's callbacks write into its controller, and the controller's updated
 * signal makes the form discard its content and build it again from the controller's values. The
 * bills page edits a copy of the documents that it shares with the form, which hands the copy to
 * the controller unless the page closed with "Cancel". Saving asks the controller for either a
 * message to show or a voucher to send to the bloc, and the states the bloc sends back choose the
 * pane on view.
 */
#include "cashbank/voucher_form.h"

#include <algorithm>

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QFocusEvent>
#include <QPainter>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "shell/amounts.h"
#include "shell/ardeno_app.h"
#include "cashbank/cashbank_widgets.h"
#include "data/codes.h"
#include "editor/editor_support.h"
#include "shell/formats.h"
#include "shell/metadata_bloc.h"
#include "print_preview.h"
#include "shell/route_arguments.h"
#include "shell/routes.h"
#include "shell/snack_bar.h"
#include "shell/theme.h"
#include "widgets/popup_list.h"
#include "widgets/form_keys.h"
#include "widgets/chrome.h"
#include "widgets/input_fields.h"

namespace kv::app::cashbank {

namespace {

// A tappable card with a caption over a value (number, date, time).
QWidget* headerCard(const QString& name, const QString& caption, const QString& value, std::function<void()> onTap) {
  auto* card = new QPushButton;
  card->setObjectName(name);
  card->setCursor(Qt::PointingHandCursor);
  setRole(card, StyleRole::card, QStringLiteral("border-color: %1;").arg(cssColor(AppColors::outlineBlue)));
  card->setMinimumHeight(56);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(12, 6, 12, 6);
  column->addWidget(textLabel(caption, AppText::caption.in(AppColors::grey300)));
  column->addWidget(textLabel(value, AppText::strong));
  // The card is also the connection's context, so the callback is dropped with the card. It is
  // called without a test, so a caller must pass a function that is set: an empty std::function
  // would throw here.
  QObject::connect(card, &QPushButton::clicked, card, [onTap = std::move(onTap)] { onTap(); });
  return card;
}

// Null parts are left out, which lets a caller pass an optional card as it is. The rest share the
// width equally: with no time card, the number and date cards take half each.
QWidget* row(std::initializer_list<QWidget*> parts, int spacing = 12) {
  auto* w = new QWidget;
  auto* layout = new QHBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget* p : parts)
    if (p) layout->addWidget(p, 1);
  return w;
}

// A column heading of the bills' tables: on the table heading's blue.
QLabel* billsHeading(const QString& text) {
  auto* heading = textWithPadding(text, 10, Qt::AlignCenter, 13, QFont::DemiBold);
  // Appended to the label's own sheet, because setStyleSheet replaces the whole text and would
  // drop any styling the label came with.
  heading->setStyleSheet(heading->styleSheet() + QStringLiteral("background: %1;").arg(cssColor(AppColors::paleBlue)));
  return heading;
}

QString amountOf(double value, int places) { return QString::fromStdString(data::doubleString(value, places)); }

// The bills' table as one list for the keyboard: it takes the focus (Tab, or Down from the
// search), Up and Down (Page Up and Down, Home and End) move its current bill, shown by a ring in
// the accent blue over a pale tint that keeps the row's texts readable, and Space ticks or
// unticks the current bill.
class BillRows : public QWidget {
 public:
  // rows counts the bills without the heading row. The current bill handed over from an earlier
  // table is clamped into the new one: current 7 with 3 rows becomes 2, and with no rows it
  // becomes -1, which place() and the Space key take as no current bill.
  BillRows(QGridLayout* grid, int rows, int current, std::function<void(int)> toggle)
      : grid_(grid), rows_(rows), current_(rows > 0 ? std::clamp(current, 0, rows - 1) : -1), toggle_(std::move(toggle)) {
    setObjectName(QStringLiteral("billRows"));
    setFocusPolicy(Qt::StrongFocus);
    // The mark is a child of the table but not a cell of its grid, so the layout leaves it alone
    // and place() can lay it over a row. Since it lies above the cells, it must let the mouse
    // through, or the current bill's checkbox and pay cell could not be clicked. Its painting is
    // done in eventFilter().
    mark_ = new QWidget(this);
    mark_->setObjectName(QStringLiteral("currentBillMark"));
    mark_->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark_->installEventFilter(this);
    mark_->hide();
  }
  int current() const { return current_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Keys from the keypad carry KeypadModifier, so it is masked out and they work like the
    // others. With another modifier held, or no bills, the event goes to QWidget, which ignores it
    // and so lets it travel on to the parent widgets.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (!plain || rows_ == 0) {
      QWidget::keyPressEvent(event);
      return;
    }
    switch (event->key()) {
      case Qt::Key_Up: moveTo(current_ - 1); return;
      case Qt::Key_Down: moveTo(current_ + 1); return;
      // A page is eight bills, whatever the height on screen. moveTo() clamps the target, so Page
      // Up from row 3 asks for -5 and lands on row 0.
      case Qt::Key_PageUp: moveTo(current_ - 8); return;
      case Qt::Key_PageDown: moveTo(current_ + 8); return;
      case Qt::Key_Home: moveTo(0); return;
      case Qt::Key_End: moveTo(rows_ - 1); return;
      case Qt::Key_Space:
        // The toggle leads to AddBill::rebuildTable(), so this widget may already have been
        // replaced when the call returns. It is still alive, since the old table is released with
        // deleteLater(), but nothing more should be done with it here.
        if (toggle_ && current_ >= 0) toggle_(current_);
        return;
      default: QWidget::keyPressEvent(event);
    }
  }
  void focusInEvent(QFocusEvent* event) override {
    QWidget::focusInEvent(event);
    place();
  }
  void focusOutEvent(QFocusEvent* event) override {
    QWidget::focusOutEvent(event);
    // This also runs when a pay cell inside the table takes the focus, so the ring shows only
    // while the arrow keys act on the list itself.
    mark_->hide();
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // The cells move with the size. A table that was given the focus before its layout ran also
    // gets its mark in the right place here.
    place();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == mark_ && event->type() == QEvent::Paint) {
      QPainter p(mark_);
      p.setRenderHint(QPainter::Antialiasing);
      QColor tint = argb(AppColors::accentBlue);
      tint.setAlpha(22);
      p.setPen(QPen(argb(AppColors::accentBlue), 2));
      p.setBrush(tint);
      // The pen is 2 wide and is drawn half on each side of the outline, so the rectangle is drawn
      // in by 1 to keep the ring from being cut off at the widget's edge. Returning true ends the
      // paint event here, so the mark's own handler does not run.
      p.drawRoundedRect(QRectF(mark_->rect()).adjusted(1, 1, -1, -1), 3, 3);
      return true;
    }
    return QWidget::eventFilter(watched, event);
  }

 private:
  void moveTo(int row) {
    // std::clamp needs its lower bound not to exceed the upper one, so there must be at least one
    // row. keyPressEvent() ensures this by turning back when rows_ is 0.
    current_ = std::clamp(row, 0, rows_ - 1);
    place();
    // The page round the table scrolls to the bill.
    for (QWidget* p = parentWidget(); p; p = p->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(p)) {
        // ensureVisible() takes a point in the scrolled widget and margins round it, so the bill
        // is given as its middle and half its size. For a row 30 high the vertical margin is 15 +
        // 8 = 23, which leaves 8 pixels free beyond the row. The loop stops at the nearest scroll
        // area.
        const QRect rect = mark_->geometry();
        const QPoint middle = mapTo(area->widget(), rect.center());
        area->ensureVisible(middle.x(), middle.y(), rect.width() / 2, rect.height() / 2 + 8);
        break;
      }
  }
  void place() {
    if (!hasFocus() || current_ < 0) {
      mark_->hide();
      return;
    }
    QRect rect;
    // Grid row 0 holds the headings, so bill 2 is grid row 3. Joining the rectangles of all the
    // columns makes the mark span the full width of the row.
    for (int c = 0; c < grid_->columnCount(); ++c) rect |= grid_->cellRect(current_ + 1, c);
    if (rect.isEmpty()) {
      mark_->hide();
      return;
    }
    mark_->setGeometry(rect);
    mark_->show();
    // Cells and mark are siblings, and the one raised last is drawn on top.
    mark_->raise();
  }

  // Passed in before it is set on this widget; rebuildTable() calls setLayout() straight
  // afterwards, and from then on this widget owns it.
  QGridLayout* grid_;
  int rows_;
  // Index among the shown bills, from 0 to rows_ - 1, or -1 when there are none.
  int current_;
  std::function<void(int)> toggle_;
  QWidget* mark_;
};

}  // namespace

// ---- AddBill ----------------------------------------------------------------------------------

AddBill::AddBill(std::shared_ptr<Documents> documents, bool hidePay, bool selectable, int decimalPlaces, QWidget* parent)
    : QWidget(parent), documents_(std::move(documents)), hidePay_(hidePay), selectable_(selectable), decimalPlaces_(decimalPlaces) {
  // The page edits the entries of documents_ in place and hands nothing back on its own. How it
  // closes is the answer: a pop with "Cancel" tells the opener to disregard the edits, and a pop
  // without it tells the opener to read them from the shared list.
  setObjectName(QStringLiteral("addBill"));
  // A QWidget subclass does not paint a background from a style sheet unless this attribute is
  // set.
  setAttribute(Qt::WA_StyledBackground, true);
  setRole(this, StyleRole::page);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new CustomAppBar({.title = QStringLiteral("Receipt"), .onBack = [this] {
                                        if (Navigator* n = Navigator::of(this)) n->pop(QStringLiteral("Cancel"));
                                      }},
                                     this));
  auto* searchEdit = new QLineEdit(this);
  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(16, 8, 16, 8);
  searchRow->addWidget(
      new SearchBar([this](const QString& t) { search(t); }, AppColors::hintGrey, QStringLiteral("Search Invoices"), searchEdit));
  column->addLayout(searchRow);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* holder = new QWidget;
  tableHolder_ = new QVBoxLayout(holder);
  tableHolder_->setContentsMargins(16, 0, 16, 0);
  // The stretch stays last and takes up the spare height, so the table, which rebuildTable()
  // inserts at index 0, keeps to the top of the page.
  tableHolder_->addStretch(1);
  scroll->setWidget(holder);
  column->addWidget(scroll, 1);
  auto* cancel = outlinedButton(QStringLiteral("Cancel"), this);
  auto* saveButton = new CustomPrimaryButton({.text = QStringLiteral("Save")}, this);
  connect(cancel, &QPushButton::clicked, this, [this] {
    if (Navigator* n = Navigator::of(this)) n->pop(QStringLiteral("Cancel"));
  });
  connect(saveButton, &QPushButton::clicked, this, [this] {
    if (Navigator* n = Navigator::of(this)) n->pop();
  });
  column->addLayout(buttonRow({cancel, saveButton}));
  // Builds the first table. It has to come after tableHolder_ is set, because rebuildTable()
  // inserts into it.
  search(QString());
  // Down in the search goes on into the bills.
  searchEdit->installEventFilter(this);
  search_ = searchEdit;
  // The ticks and amounts as they stood on opening, in the order of documents_, for the changed
  // test below to compare against.
  for (const auto& entry : *documents_) opening_.emplace_back(entry.selected, entry.amount);
  // Enter saves as "Save" does; Esc leaves as "Cancel" does, asking first when bills were ticked,
  // unticked or given an amount here.
  setFormKeys(this, {.save = [this] {
                       if (Navigator* n = Navigator::of(this)) n->pop();
                     },
                     .changed = [this] {
                       // Values are compared, not actions. A bill opened as ticked with 50 and
                       // then unticked and ticked again ends as ticked with 0, because toggle()
                       // clears the amount, and so it counts as changed; typing 50 again makes it
                       // unchanged.
                       for (size_t i = 0; i < documents_->size() && i < opening_.size(); ++i)
                         if ((*documents_)[i].selected != opening_[i].first || (*documents_)[i].amount != opening_[i].second)
                           return true;
                       return false;
                     },
                     .leave = [this] {
                       if (Navigator* n = Navigator::of(this)) n->pop(QStringLiteral("Cancel"));
                     }});
}

bool AddBill::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_ && event->type() == QEvent::KeyPress && table_ && !shown_.empty()) {
    auto* k = static_cast<QKeyEvent*>(event);
    // Down with Shift, Ctrl or Alt stays with the search field, and so does a plain Down when no
    // bill is listed, as there would be nothing to move to. Giving the table the focus makes it
    // show the ring on its current bill.
    if (k->key() == Qt::Key_Down && (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      table_->setFocus(Qt::TabFocusReason);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QWidget* AddBill::page(const QVariant&, RouteContext&) {
  // Opened by its route, the page has no voucher behind it and starts with an empty list. The form
  // does not come through here: openBills() pushes the page with its own copy of the bills.
  return new AddBill(std::make_shared<Documents>(), false, true, businessDecimalLimit());
}

void AddBill::search(const QString& text) {
  searchText_ = text;
  // shown_ maps table rows to indexes in documents_, and the row numbers passed to toggle() and
  // editAmount() go through it. With the numbers A1, A2 and B2, searching "2" gives shown_ = {1,
  // 2}, so a tick on row 0 changes document 1. A bill without a number is matched as an empty
  // text. Filtering leaves the ticks and amounts of hidden bills as they are.
  shown_.clear();
  for (size_t i = 0; i < documents_->size(); ++i)
    if (QString::fromStdString((*documents_)[i].txnCommonJournal.txn_number.value_or("")).contains(text, Qt::CaseInsensitive))
      shown_.push_back(i);
  rebuildTable();
}

void AddBill::toggle(size_t shownRow) {
  if (!selectable_ || shownRow >= shown_.size()) return;
  auto& entry = (*documents_)[shown_[shownRow]];
  entry.selected = !entry.selected;
  // Cleared in both directions: a newly ticked bill starts without an amount, and an unticked one
  // does not keep a figure that the page no longer stands for.
  entry.amount = 0;
  rebuildTable();
}

void AddBill::editAmount(size_t shownRow, const QString& text) {
  if (shownRow >= shown_.size()) return;
  // When the text cannot be read as an amount, the last one read stays. The table is not rebuilt
  // here, since that would replace the cell while the user is typing in it.
  if (auto amount = payCellAmount(text)) (*documents_)[shown_[shownRow]].amount = *amount;
}

void AddBill::rebuildTable() {
  // The list keeps its current bill and the keyboard across the rebuild (a tick, a search).
  QWidget* focused = QApplication::focusWidget();
  // Read before the old table is touched. A pay cell inside the table counts too, though
  // afterwards the focus goes to the new table as a whole and not to the same cell.
  const bool hadFocus = table_ && focused && (focused == table_ || table_->isAncestorOf(focused));
  // The cast holds because table_ is set in this method alone, and to a BillRows.
  const int current = table_ ? static_cast<BillRows*>(table_)->current() : 0;
  QWidget* old = table_;
  if (old) tableHolder_->removeWidget(old);
  auto* grid = new QGridLayout;
  table_ = new BillRows(grid, static_cast<int>(shown_.size()), current, [this](int row) { toggle(static_cast<size_t>(row)); });
  table_->setLayout(grid);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(0);
  grid->setVerticalSpacing(0);
  const int columns = hidePay_ ? 4 : 5;
  QStringList headers{QStringLiteral("Select"), QStringLiteral("Invoice No."), QStringLiteral("Due by"),
                      QStringLiteral("Outstanding")};
  if (!hidePay_) headers << QStringLiteral("Pay");
  for (int c = 0; c < columns; ++c) {
    grid->addWidget(billsHeading(headers[c]), 0, c);
    grid->setColumnStretch(c, 1);
  }
  for (size_t r = 0; r < shown_.size(); ++r) {
    const auto& entry = (*documents_)[shown_[r]];
    const int gridRow = static_cast<int>(r) + 1;
    // The captured r is a row of shown_. It stays right because search(), which refills shown_,
    // also builds a new table with new callbacks.
    auto* box = new CustomCheckbox(entry.selected, [this, r](bool) { toggle(r); }, QString());
    box->setObjectName(QStringLiteral("select%1").arg(r));
    // Without focus of their own the checkboxes are not tab stops, and a click on one leaves the
    // keyboard where it was. Space on the table does the ticking instead.
    box->setFocusPolicy(Qt::NoFocus);
    grid->addWidget(box, gridRow, 0, Qt::AlignCenter);
    grid->addWidget(textWithPadding(QString::fromStdString(entry.txnCommonJournal.txn_number.value_or(""))), gridRow, 1);
    const DueBy due = dueBy(entry.txnCommonJournal);
    grid->addWidget(textWithPadding(due.text, 8, Qt::AlignCenter, 12, 400, due.overdue ? AppColors::errorRed : AppColors::grey300),
                    gridRow, 2);
    grid->addWidget(textWithPadding(groupedAmount(entry.txnCommonJournal.balance_due.value_or(0.0), decimalPlaces_)), gridRow, 3);
    if (!hidePay_) {
      auto* cell = new TableEditText(payCellText(entry.amount, decimalPlaces_), [this, r](const QString& t) { editAmount(r, t); }, decimalPlaces_);
      cell->setObjectName(QStringLiteral("pay%1").arg(r));
      grid->addWidget(cell, gridRow, 4);
    }
  }
  tableHolder_->insertWidget(0, table_);
  // Done before the old table is hidden, because Qt moves the focus on by itself when the widget
  // holding it is hidden.
  if (hadFocus) table_->setFocus(Qt::OtherFocusReason);
  // The call may have come from a checkbox or a key press inside the old table, so it cannot be
  // deleted at once. Hiding it keeps it from showing beside the new one until the event loop
  // deletes it.
  if (old) {
    old->hide();
    old->deleteLater();
  }
}

// ---- VoucherForm ------------------------------------------------------------------------------

VoucherForm::VoucherForm(VoucherFormBloc* bloc, MetaDataBloc* metaData, VoucherOpening opening, QWidget* parent)
    : QWidget(parent), controller_(new VoucherFormController(bloc, metaData, std::move(opening), this)) {
  initCashBankResources();
  auto* column = pageColumn(this, QStringLiteral("voucherForm"), new CustomAppBar({.title = controller_->title()}, this));
  QWidget* body = addBody(column);
  stack_ = new QStackedLayout(body);
  loading_ = busyPane(body);
  error_ = errorPane(body);
  nothing_ = new QWidget(body);
  for (QWidget* w : {loading_, static_cast<QWidget*>(error_), nothing_}) stack_->addWidget(w);
  stack_->setCurrentWidget(nothing_);

  // While the loading, error or empty pane is on view, an update does not build the form, as that
  // would bring it to the front. The next FetchedState rebuilds it from the controller anyway.
  connect(controller_, &Controller::updated, this, [this] {
    if (content_ && stack_->currentWidget() == content_) rebuild();
  });
  // The listener is in place before start(), so a state that start() brings about is not missed.
  if (bloc) stateListener(*bloc, this, [this](const StatePtr& s) { onState(s); });
  controller_->start();
  // opened_ is unset until the first fetch, so before then the form counts as unchanged.
  setFormKeys(this, {.save = [this] { save(); },
                     .changed = [this] { return opened_ && controller_->entered() != *opened_; }});
}

namespace {
QWidget* makeForm(VoucherModule module, VoucherOpening opening) {
  AppScope* scope = rootScope();
  VoucherFormBloc* bloc = nullptr;
  // The two form blocs are different types, so both are cast to their common base to give the
  // conditional one type. Without a root scope the form is still built, with null blocs.
  if (scope)
    bloc = module == VoucherModule::receipt ? static_cast<VoucherFormBloc*>(scope->find<ReceiptFormBloc>())
                                            : static_cast<VoucherFormBloc*>(scope->find<PaymentFormBloc>());
  return new VoucherForm(bloc, scope ? scope->find<MetaDataBloc>() : nullptr, std::move(opening));
}
}  // namespace

QWidget* VoucherForm::page(VoucherModule module, const QVariant& arguments, RouteContext&) {
  const QVariantMap map = mapArgument(arguments);
  VoucherOpening opening;
  // An argument that is absent from the route leaves its field an empty string.
  opening.cashBankUuid = textEntry(map, QStringLiteral("cashBankUuid")).value_or(QString());
  opening.kindCode = textEntry(map, QStringLiteral("moduleSubType")).value_or(QString());
  opening.partyUuid = textEntry(map, QStringLiteral("partyUuid")).value_or(QString());
  return makeForm(module, std::move(opening));
}

PageFactory VoucherForm::pageFor(VoucherModule module, VoucherOpening opening) {
  // The route's arguments are ignored in favour of the captured opening. Each call passes on a
  // copy of it, so the factory can build the page more than once.
  return [module, opening](const QVariant&, RouteContext&) { return makeForm(module, opening); };
}

// The error pane keeps its last text when another pane takes over, so the text is given out only
// while that pane is on view.
QString VoucherForm::errorText() const { return stack_->currentWidget() == error_ ? error_->text() : QString(); }

void VoucherForm::show(const QString& text, bool isError) {
  showSnackBar(this, text, isError ? SnackBarTypes::error : SnackBarTypes::success);
  emit messageShown(text, isError);
}

void VoucherForm::onState(const StatePtr& state) {
  using namespace voucherform;
  if (dynamic_cast<const LoadingState*>(state.get())) {
    stack_->setCurrentWidget(loading_);
  } else if (auto* fetched = dynamic_cast<const FetchedState*>(state.get())) {
    // The controller must take in the fetched data first, because buildForm() reads what it shows
    // from there.
    controller_->onFetched(*fetched);
    rebuild();
    // Set once, after the first fetch has filled the form, so values filled in by then do not
    // count as the user's changes. A later fetch, such as after adding an account or a party, must
    // not move this mark, or what was typed before it would no longer count as a change.
    if (!opened_) opened_ = controller_->entered();  // the form as it first stood
    if (!fetched->message.isEmpty()) show(fetched->message, true);
  } else if (auto* error = dynamic_cast<const ErrorState*>(state.get())) {
    error_->setText(error->message);
    stack_->setCurrentWidget(error_);
  } else if (dynamic_cast<const SavedState*>(state.get())) {
    show(controller_->savedMessage(), false);
    // The list below shows the voucher saved as its current card.
    if (Navigator* n = Navigator::of(this)) n->pop(QVariantMap{{QStringLiteral("txnNumber"), controller_->numberText}});
  } else {
    stack_->setCurrentWidget(nothing_);
  }
}

void VoucherForm::rebuild() {
  // Keep the keyboard where it was: the field with the focus is found again by name.
  const KeptFocus focus = keptFocus(content_);
  // A rebuild often starts in a callback of a widget inside content_, such as a picker, so the old
  // content is taken out of the stack now and deleted later, once that callback has returned.
  if (content_) {
    stack_->removeWidget(content_);
    content_->deleteLater();
  }
  content_ = buildForm();
  stack_->addWidget(content_);
  stack_->setCurrentWidget(content_);
  restoreFocus(content_, focus);
}

QWidget* VoucherForm::buildForm() {
  VoucherFormController& c = *controller_;
  const FormBody body = formBody();
  QVBoxLayout* form = body.fields;

  // 1. Number, date and time.
  auto* numberCard = headerCard(QStringLiteral("numberCard"), c.numberCaption(), c.numberText, [this] {
    // The line edit belongs to the form and not to content_, so a rebuild while the sheet is open
    // does not delete it. Each keystroke goes into numberText, but the card shows the new number
    // only after the sheet closes, when update() rebuilds the form.
    auto* number = new QLineEdit(controller_->numberText, this);
    number->hide();
    connect(number, &QLineEdit::textChanged, this, [this](const QString& t) { controller_->numberText = t; });
    customBottomSheet(this, number, moduleCode(controller_->module()), [this, number] {
      number->deleteLater();
      controller_->update();
    });
  });
  auto* dateCard = headerCard(QStringLiteral("dateCard"), QStringLiteral("Date"), formatDate(c.date, dateFormat), [this] {
    showAppDatePicker(this, controller_->date.date(), [this](std::optional<QDate> d) {
      if (d) controller_->pickDate(*d);
    });
  });
  // A date typed on the card opens the calendar with its first digit, as on every date field.
  openOnDigits(dateCard);
  QWidget* timeCard = nullptr;
  if (c.settings.timeOnTxn)
    timeCard = headerCard(QStringLiteral("timeCard"), QStringLiteral("Time"), formatDate(c.date, timeFormat), [this] {
      showAppTimePicker(this, QTime::currentTime(), [this](std::optional<QTime> t) {
        if (t) controller_->pickTime(*t);
      });
    });
  form->addWidget(row({numberCard, dateCard, timeCard}));

  // 2. The money account.
  voucherform::Lists fallback;
  // Without lists from the controller the pickers are still built, with nothing in them to choose.
  voucherform::Lists* lists = c.lists() ? c.lists() : &fallback;
  auto* accountPicker = banksDropDown(c.accountLabel(), lists->cashBankAccounts,
                                      [this](const db::Cash_bank_account& a) {
                                        // When chooseAccount() answers false, the dialog for a new
                                        // account opens instead; once it reports back, the lists
                                        // are fetched again.
                                        if (!controller_->chooseAccount(a)) openAddAccountDialog();
                                      },
                                      c.account ? c.account->uuid : std::nullopt);
  accountPicker->setObjectName(QStringLiteral("accountPicker"));
  form->addWidget(accountPicker);

  // 3. The kind.
  if (c.isEdit) {
    auto* typeEdit = new QLineEdit(QString::fromStdString(c.kind ? c.kind->name.value_or("") : ""));
    form->addWidget(new CustomTextFormField(QStringLiteral("Type"), QStringLiteral("Type"), typeEdit, {.enabled = false}));
  } else {
    auto* kindPicker = globalDataDropDown(QStringLiteral("Type*"), c.kinds,
                                          [this](const data::GlobalData& k) { controller_->chooseKind(k); }, c.kind);
    kindPicker->setObjectName(QStringLiteral("kindPicker"));
    form->addWidget(kindPicker);
  }

  // 4.-6. By kind.
  const VoucherKind kind = c.currentKind();
  // Until a kind is chosen nothing more than the save button follows. After that, "other" shows
  // the ledger picker and the amount; an advance shows the party picker and the block of
  // buildAdvance(); againstBills shows the party picker and the amount, and adds the Auto and
  // Manual choice and the bills only once a party is set.
  if (c.kind) {
    if (kind == VoucherKind::other) {
      auto* ledgerPicker = chartOfAccountDropdown(lists->ledgers,
                                                  [this](const db::Chart_of_account& l) { controller_->chooseLedger(l); },
                                                  c.ledger ? c.ledger->uuid : std::nullopt);
      ledgerPicker->setObjectName(QStringLiteral("ledgerPicker"));
      form->addWidget(ledgerPicker);
    } else {
      auto* partyPicker = partyDropDown(
          c.partyLabel(), lists->parties,
          [this](const editor::PartyDropDownModel& p) { controller_->chooseParty({p.uuid, p.name}); },
          [this] {
            if (Navigator* n = Navigator::of(this))
              n->push(QString::fromLatin1(routes::addPartyScreen), {}, [this](const QVariant&) {
                // Fetches the lists again whatever the party page returned, so that a party just
                // added can be picked. The bloc is asked for at that moment and tested, rather
                // than kept from when the form was built.
                if (controller_->bloc()) controller_->bloc()->add<voucherform::FetchBanksAndPartyChartOfAccount>();
              });
          },
          c.party ? c.party->uuid : std::nullopt, c.party ? QString::fromStdString(c.party->name.value_or("")) : QString());
      partyPicker->setObjectName(QStringLiteral("partyPicker"));
      form->addWidget(partyPicker);
    }
    if (kind != VoucherKind::advance) {
      auto* amount = numberField({.initialValue = c.amountText,
                                  .labelText = QStringLiteral("Amount(₹)*"),
                                  .maxLength = 16,
                                  .onChanged = [this](const QString& t) { controller_->setAmountText(t); }},
                                 QStringLiteral("amountField"));
      form->addWidget(amount);
      if (kind == VoucherKind::againstBills && c.party) {
        auto* modes = new QWidget;
        auto* modeRow = new QHBoxLayout(modes);
        modeRow->setContentsMargins(0, 0, 0, 0);
        std::vector<CustomRadioTile*> radios;
        if (c.showAuto)
          radios.push_back(new CustomRadioTile(c.isAuto, QStringLiteral("Auto"), [this](bool) { controller_->chooseAuto(); }));
        if (c.showManual)
          radios.push_back(
              new CustomRadioTile(!c.isAuto, QStringLiteral("Manual"), [this](bool) { controller_->chooseManual(); }));
        // They say how the amount goes to the bills: a figure typed on them is the amount's.
        for (CustomRadioTile* radio : radios) {
          radio->passTypingTo(amount->lineEdit());
          modeRow->addWidget(radio);
        }
        modeRow->addStretch(1);
        form->addWidget(modes);
      }
    } else {
      form->addWidget(buildAdvance());
    }
    if (kind == VoucherKind::againstBills && c.party) form->addWidget(buildBills());
  }
  form->addStretch(1);

  auto* saveButton = new CustomPrimaryButton({.text = c.saveButtonText()});
  saveButton->setObjectName(QStringLiteral("saveButton"));
  connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
  body.outer->addLayout(buttonRow({saveButton}));
  return body.page;
}

QWidget* VoucherForm::buildAdvance() {
  VoucherFormController& c = *controller_;
  auto* block = new QWidget;
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  if (c.settings.gstAdvance) {
    auto* gst = customSwitch(QStringLiteral("GST"), c.isGst, [this](bool on) {
      // Switching changes which rows belong in this block, so update() follows at once to have the
      // form rebuilt.
      controller_->setGst(on);
      controller_->update();
    });
    gst->setObjectName(QStringLiteral("gstSwitch"));
    auto* reverse = customSwitch(QStringLiteral("Reverse Charge"), c.isReverseCharge, [this](bool on) {
      controller_->setReverseCharge(on);
      controller_->update();
    });
    reverse->setObjectName(QStringLiteral("reverseSwitch"));
    column->addWidget(gst);
    column->addWidget(reverse);
    column->addWidget(new CustomDivider);
  }
  auto* place = stateDropdown(c.states, [this](const data::States& s) {
    controller_->choosePlaceOfSupply(s);
    controller_->update();
  }, c.placeOfSupply ? c.placeOfSupply->stateCode : std::nullopt);
  place->setObjectName(QStringLiteral("placePicker"));
  column->addWidget(place);
  auto* advance = numberField({.initialValue = c.advanceAmountText,
                               .labelText = QStringLiteral("Amount (₹)*"),
                               .onChanged = [this](const QString& t) { controller_->setAdvanceAmountText(t); }},
                              QStringLiteral("advanceField"));
  column->addWidget(advance);
  // The rate depends on GST being on, and the GST amount also on reverse charge being off: with
  // both switches on, the rate picker is there but no GST amount. The amount is disabled because
  // it comes from the controller and is not typed.
  if (c.isGst) {
    auto* rates = gstRatesDropDown(c.gstRates, [this](const data::GstRate& r) { controller_->chooseGstRate(r); },
                                   c.gstRate ? c.gstRate->uuid : std::nullopt);
    rates->setObjectName(QStringLiteral("ratePicker"));
    column->addWidget(rates);
    if (!c.isReverseCharge) {
      auto* gstAmount = numberField(
          {.initialValue = c.gstAmountText, .labelText = QStringLiteral("GST Amount"), .enabled = false},
          QStringLiteral("gstAmountField"));
      column->addWidget(gstAmount);
    }
  }
  return block;
}

QWidget* VoucherForm::buildBills() {
  VoucherFormController& c = *controller_;
  const int places = businessDecimalLimit();
  auto* block = new QWidget;
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);

  // The bill range: shown only.
  auto* range = new QWidget;
  auto* rangeRow = new QHBoxLayout(range);
  rangeRow->setContentsMargins(0, 0, 0, 0);
  rangeRow->addWidget(textLabel(formatDate(QDateTime(c.periodFrom, QTime()), dateFormat), AppText::body.sized(13)));
  auto* arrow = new QLabel;
  arrow->setPixmap(svgPixmap(cashBankIcon(QStringLiteral("ic_date_arrow")), QSize(16, 16), argb(AppColors::grey300)));
  rangeRow->addWidget(arrow);
  rangeRow->addWidget(textLabel(formatDate(QDateTime(c.periodTo, QTime()), dateFormat), AppText::body.sized(13)));
  rangeRow->addStretch(1);
  rangeRow->addWidget(new CustomIcon(
      [this] {
        showAppDatePicker(this, controller_->periodFrom, [this](std::optional<QDate> from) {
          if (!from) return;
          // The end date is asked for after the start and begins no earlier than it: with a start
          // of 10 May and an old end of 30 April, the second calendar opens on 10 May. Neither
          // date is stored until both are picked, so dismissing either calendar leaves the range
          // as it was.
          showAppDatePicker(this, std::max(*from, controller_->periodTo), [this, from](std::optional<QDate> to) {
            if (!to) return;
            controller_->periodFrom = *from;
            // Keeps the end from falling before the start: a start of 10 May with 5 May picked as
            // the end gives 10 May to 10 May.
            controller_->periodTo = std::max(*from, *to);
            controller_->update();
          });
        });
      },
      iconPath(QStringLiteral("calendar")), 20, 20));
  column->addWidget(range);

  if (c.isAuto)
    column->addWidget(customSwitch(QStringLiteral("Adjust All"), c.isAdjustAll, [this](bool on) { controller_->setAdjustAll(on); }));

  Documents* docs = c.documents();
  // With everything adjusted automatically a count and totals stand in for the rows, and "View
  // all" opens the full list. Otherwise the ticked bills are listed with a pay cell each.
  if (c.isAuto && c.isAdjustAll) {
    auto* summary = new QFrame;
    summary->setObjectName(QStringLiteral("billSummary"));
    setRole(summary, StyleRole::card);
    auto* grid = new QGridLayout(summary);
    grid->addWidget(textLabel(QString::number(c.selectedCount()) + c.selectedSuffix(), AppText::strong), 0, 0);
    auto* viewAll = new QPushButton(QStringLiteral("View all  ›"));
    viewAll->setObjectName(QStringLiteral("viewAll"));
    viewAll->setFlat(true);
    viewAll->setCursor(Qt::PointingHandCursor);
    setRole(viewAll, StyleRole::linkButton);
    connect(viewAll, &QPushButton::clicked, this, [this] { openBills(false); });
    grid->addWidget(viewAll, 0, 1, Qt::AlignRight);
    grid->addWidget(textLabel(QStringLiteral("Total Outstanding"), AppText::caption.in(AppColors::grey300)), 1, 0);
    grid->addWidget(textLabel(QStringLiteral("Adjusted Amount"), AppText::caption.in(AppColors::grey300)), 1, 1, Qt::AlignRight);
    grid->addWidget(textLabel(rupees(c.totalOutstanding(), places), AppText::strong), 2, 0);
    grid->addWidget(textLabel(rupees(c.unadjustedAmount(), places), AppText::strong), 2, 1, Qt::AlignRight);
    column->addWidget(summary);
  } else {
    auto* table = new QWidget;
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    const QStringList headers{c.numberHeader(), QStringLiteral("Due by"), QStringLiteral("Outstanding"), QStringLiteral("Pay")};
    for (int i = 0; i < headers.size(); ++i) {
      grid->addWidget(billsHeading(headers[i]), 0, i);
      grid->setColumnStretch(i, 1);
    }
    int gridRow = 1;
    // i is the index in the documents and gridRow the place on screen; they part as soon as an
    // unticked bill is skipped. With bills 0 and 3 ticked, bill 3 sits in grid row 2, yet its
    // edits must reach the controller as 3. Without documents the table has its headings alone.
    for (size_t i = 0; docs && i < docs->size(); ++i) {
      const auto& d = (*docs)[i];
      if (!d.selected) continue;
      grid->addWidget(textWithPadding(QString::fromStdString(d.txnCommonJournal.txn_number.value_or(""))), gridRow, 0);
      const DueBy due = dueBy(d.txnCommonJournal);
      grid->addWidget(textWithPadding(due.text, 8, Qt::AlignCenter, 12, 400, due.overdue ? AppColors::errorRed : AppColors::grey300),
                      gridRow, 1);
      grid->addWidget(textWithPadding(groupedAmount(d.txnCommonJournal.balance_due.value_or(0.0), places)), gridRow, 2);
      auto* cell = new TableEditText(c.payCellShown(i, places), [this, i](const QString& t) { controller_->editPayCell(i, t); }, places);
      // Named by document index and not by grid row, so restoreFocus() finds the same bill's cell
      // after a rebuild even when the bills above it have changed.
      cell->lineEdit()->setObjectName(QStringLiteral("pay%1").arg(i));
      grid->addWidget(cell, gridRow, 3);
      ++gridRow;
    }
    column->addWidget(table);
  }
  if (!c.isAuto) {
    auto* more = new CustomPrimaryButton({.text = QStringLiteral("Add More"),
                                          .fillColor = AppColors::white,
                                          .borderColor = AppColors::accentBlue,
                                          .textColor = AppColors::accentBlue,
                                          .height = 40});
    more->setObjectName(QStringLiteral("addMore"));
    connect(more, &QPushButton::clicked, this, [this] { openBills(true); });
    column->addWidget(more, 0, Qt::AlignLeft);
  }
  auto* unadjusted = new TextFormFieldWithDropdown(
      QStringLiteral("Account"), [](const QString&) {}, QStringLiteral("Account"), QStringLiteral("Unadjusted Amount"),
      amountOf(c.unadjustedAmount(), places), {QStringLiteral("Account"), QStringLiteral("Advance")},
      QStringLiteral("Unadjusted Amount"), {.enabled = false, .textInputType = KeyboardType::number});
  unadjusted->lineEdit()->setObjectName(QStringLiteral("unadjustedField"));
  column->addWidget(unadjusted);
  return block;
}

void VoucherForm::openBills(bool addMore) {
  Documents* docs = controller_->documents();
  if (!docs) return;
  // The page works on this copy, so leaving with "Cancel" needs no undoing: the controller's own
  // documents were not touched. The page factory and the result callback share the one copy, which
  // is how the edits get back here.
  auto copy = std::make_shared<Documents>(*docs);
  Navigator* nav = Navigator::of(this);
  if (!nav) return;
  const int places = businessDecimalLimit();
  QPointer<VoucherForm> self(this);
  nav->pushPage(
      QString::fromLatin1(routes::addBill),
      [copy, addMore, places](const QVariant&, RouteContext&) -> QWidget* {
        // One flag sets both modes. From "Add More" the bills can be ticked and the Pay column is
        // hidden; from "View all" the ticks are fixed and the Pay column is shown.
        return new AddBill(copy, /*hidePay=*/addMore, /*selectable=*/addMore, places);
      },
      [self, copy, addMore](const QVariant& result) {
        // The form may be gone by the time the page closes, hence the QPointer. Any result other
        // than "Cancel" counts as saved.
        if (!self || result.toString() == QLatin1String("Cancel")) return;
        if (addMore) self->controller_->addMoreReturned(*copy);
        else self->controller_->viewAllReturned(*copy);
      });
}

void VoucherForm::openAddAccountDialog() {
  // The dialog's callback can outlive the form, and the controller goes with the form as its
  // child, so it is held by a QPointer and tested first. The fetch ends in onState(), where the
  // rebuilt picker gets the new lists.
  QPointer<VoucherFormController> controller = controller_;
  showAddAccountDialog(this, [controller] {
    if (controller && controller->bloc()) controller->bloc()->add<voucherform::FetchBanksAndPartyChartOfAccount>();
  });
}

void VoucherForm::save() {
  // Reached from the button and from the form's save key. The controller answers with a text when
  // the voucher cannot be sent, and then nothing goes to the bloc and the form stays as it is.
  // Otherwise it answers with the voucher itself.
  auto outcome = controller_->save();
  if (auto* message = std::get_if<QString>(&outcome)) {
    show(*message, true);
    return;
  }
  VoucherFormBloc* bloc = controller_->bloc();
  if (!bloc) return;
  auto detail = std::get<TxnReceiptPaymentDetail>(std::move(outcome));
  // The event has to suit the kind of bloc, so the bloc's own module decides it. This only sends
  // the request; the outcome arrives in onState(), where SavedState closes the page.
  if (bloc->module() == VoucherModule::receipt) bloc->add<voucherform::GenerateReceipt>(std::move(detail));
  else bloc->add<voucherform::GeneratePayment>(std::move(detail));
}

}  // namespace kv::app::cashbank
