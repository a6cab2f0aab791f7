/*
 * Draws the entry page for a manual journal and the dialog that adds, changes or removes one of
 * its debit or credit lines. The entered values live in the shared controller: widgets write to
 * its observable fields, and a change of date, lines or settings comes back as a redraw of what
 * stands beside and below the number tile. A new journal has to wait for the database worker to
 * suggest a number before it can be saved. Saving runs in the controller, whose journalSaved
 * signal closes the page. Destroying the page clears the controller's form fields, so a journal to
 * be edited must be loaded before the page is built.
 */
#include "accounts/journal_form.h"
#include "shell/amounts.h"

#include <algorithm>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "accounts/journal_screens.h"
#include "shell/ardeno_app.h"
#include "shell/formats.h"
#include "ledger/numbering.h"
#include "platform/log.h"
#include "shell/metadata_bloc.h"
#include "shell/navigator.h"
#include "shell/route_arguments.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/snack_bar.h"
#include "shell/theme.h"
#include "shell/user_text.h"
#include "widgets/chrome.h"
#include "widgets/popup_list.h"
#include "widgets/form_keys.h"
#include "widgets/input_fields.h"
#include "widgets/menus.h"
#include "widgets/search_drop_down.h"

namespace kv::app::accounts {

namespace {

// A line without an amount shows the bare rupee sign, which keeps it distinct from a line of zero.
QString amountShown(const std::optional<double>& amount) { return amount ? rupees(*amount) : QStringLiteral("₹"); }

// A widget that runs `onTap` when clicked, and by Enter, Space, Alt+Down or F4 as a Tab stop (the
// journal's date and time, its lines, the auto-reversing date).
class Tappable : public QFrame {
 public:
  // An empty `onTap` is allowed: the journal number's tile passes one, and both the key handler
  // and the mouse handler test for it before calling.
  explicit Tappable(std::function<void()> onTap, QWidget* parent = nullptr) : QFrame(parent), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    openOnKeys(this, [this] {
      if (onTap_) onTap_();
    });
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The tap counts on release and only inside the frame, so a press can be called off by
    // dragging the pointer away before letting go.
    if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

// The keys of a line row beyond those that open its slip: the Menu key and Shift+F10 open the
// line's actions ("Edit", the slip; "Delete", the slip's own delete), its first entry current;
// Delete opens them with "Delete" current, so that Enter deletes the line and Esc keeps it.
class LineKeys : public QObject {
 public:
  // The row is the parent as well as the watched widget, so these keys are deleted with their row
  // and need no owner of their own.
  LineKeys(QWidget* row, std::function<void()> edit, std::function<void()> remove)
      : QObject(row), row_(row), edit_(std::move(edit)), remove_(std::move(remove)) {
    row->installEventFilter(this);
  }

  // Builds the menu afresh for each key press. The chosen action is only noted when it is
  // triggered and runs from a zero timer afterwards, so `edit_` and `remove_` are free to redraw
  // the form and discard the row the menu was opened on.
  QMenu* openMenu(bool chooseDelete) {
    QMenu* menu = anchoredMenu(row_);
    menu->setObjectName(QStringLiteral("journalLineMenu"));
    deleteWhenClosed(menu);
    menu->setStyleSheet(QStringLiteral("QMenu { background: white; border: 1px solid %1; }"
                                       "QMenu::item { padding: 12px 100px 12px 16px; color: %2; }"
                                       "QMenu::item:selected { background: %3; }")
                            .arg(cssColor(AppColors::borderGrey), cssColor(AppColors::textColor), cssColor(AppColors::hoverBlue)));
    QAction* edit = menu->addAction(QStringLiteral("Edit"));
    QAction* remove = menu->addAction(QStringLiteral("Delete"));
    remove->setProperty("danger", true);
    // The timer below has the application as its context, not the row, so it fires even if the row
    // has gone by then. This guarded pointer is what tells it that the keys no longer exist.
    QPointer<LineKeys> self(this);
    QObject::connect(menu, &QMenu::triggered, row_, [self, edit, remove](QAction* chosen) {
      // Run once the menu has closed (the row goes with the form's rebuild).
      QTimer::singleShot(0, qApp, [self, toEdit = chosen == edit, toRemove = chosen == remove] {
        if (!self) return;
        // A copy runs: the row, and these keys with it, go with the rebuild the action brings.
        const std::function<void()> run = toEdit ? self->edit_ : toRemove ? self->remove_ : std::function<void()>();
        if (run) run();
      });
    });
    menu->ensurePolished();
    // popup() returns without waiting for a choice, unlike exec(), so the current entry can be set
    // on the open menu and the menu handed back to the caller.
    menu->popup(row_->mapToGlobal(QPoint(16, row_->height())));
    menu->setActiveAction(chooseDelete ? remove : edit);
    return menu;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != row_ || event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* k = static_cast<QKeyEvent*>(event);
    // The keypad flag is dropped first, so that Delete on the numeric keypad counts as plain
    // Delete. Other modifiers still matter: Shift+Delete or Ctrl+Delete is passed on untouched.
    const auto mods = k->modifiers() & ~Qt::KeypadModifier;
    const bool menuKey = (k->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
                         (k->key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
    const bool deleteKey = k->key() == Qt::Key_Delete && mods == Qt::NoModifier;
    if (!menuKey && !deleteKey) return QObject::eventFilter(watched, event);
    openMenu(deleteKey);
    // The key is consumed here, so the row and its parents do not act on it a second time.
    return true;
  }

 private:
  QWidget* row_;
  std::function<void()> edit_;
  std::function<void()> remove_;
};

// A bordered header tile: an icon and a caption over its content.
QFrame* tile(const QString& iconName, const QString& caption, QWidget* content, std::function<void()> onTap) {
  // Made without a parent; the layout the caller adds it to takes it over.
  auto* frame = new Tappable(std::move(onTap));
  frame->setObjectName(QStringLiteral("journalTile"));
  setRole(frame, StyleRole::card);
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(12, 8, 12, 8);
  auto* mark = new QLabel(frame);
  mark->setPixmap(svgPixmap(iconPath(iconName), QSize(22, 22), argb(AppColors::accentBlue)));
  row->addWidget(mark);
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  column->addWidget(textLabel(caption, AppText::caption.in(AppColors::grey300), frame));
  // The tile owns its content from here on. Removing a date or time tile in rebuild() therefore
  // deletes its label too, while the number field lives on because its tile is never removed.
  content->setParent(frame);
  column->addWidget(content);
  row->addLayout(column, 1);
  return frame;
}

}  // namespace

// ---- JournalLineEditor ----

JournalLineEditor::JournalLineEditor(JournalController& controller, DebitCreditType type,
                                     std::optional<JournalAccountEntryModel> entry, std::optional<int> entryIndex,
                                     bool showDescription)
    : controller_(controller),
      type_(type),
      working_(entry.value_or(JournalAccountEntryModel{})),
      index_(entryIndex),
      showDescription_(showDescription) {}

// Returns the controller's own list by reference, so save() and cancelOrDelete() change the shared
// entries and not a copy of them.
Rx<RxList<JournalAccountEntryModel>>& JournalLineEditor::entries() const {
  return type_ == DebitCreditType::debit ? controller_.debitEntries : controller_.creditEntries;
}

// Takes the first account whose name is equal to `name`. When none matches, the account chosen
// before stays in place.
void JournalLineEditor::chooseAccountByName(const QString& name) {
  const std::string wanted = name.toStdString();
  for (const auto& a : controller_.accounts())
    if (a.name == wanted) {
      working_.account = a;
      return;
    }
}

// Returns the text of the first check that fails, the account before the amount, or none on
// success. A refusal leaves both the working entry and the controller's list as they were, so the
// dialog can stay open and try again.
std::optional<QString> JournalLineEditor::save(const QString& description, const QString& amountText) {
  if (!working_.account) return QStringLiteral("Please select a account.");
  const std::optional<double> amount = editor::readNumber(amountText);
  if (!amount) return QStringLiteral("Please enter a valid amount.");
  std::optional<data::COAType> type;
  // Looks up the account's type by uuid. Two empty optionals compare equal, so `t.uuid` is tested
  // first to keep a type without a uuid from matching on emptiness alone.
  for (const auto& t : controller_.accountTypes())
    if (t.uuid && t.uuid == working_.account->account_type_uuid) {
      type = t;
      break;
    }
  // copyWith keeps the old value for whatever it is not given. A hidden description is therefore
  // passed as an empty string and not as none: a line saved earlier with "Rent" loses that text if
  // it is updated while descriptions are turned off. For the same reason a missing type needs the
  // reset that follows, or the type of the previously chosen account would remain.
  working_ = working_.copyWith(working_.account, type, amount,
                               showDescription_ ? description.toStdString() : std::string());
  if (!type) working_.accountType.reset();  // the ledger's type is not among the known ones
  // An index inside the list replaces that line; no index, or one past the end, appends. With two
  // lines, index 1 overwrites the second, while index 2 adds a third.
  entries().modify([this](RxList<JournalAccountEntryModel>& list) {
    if (index_ && *index_ >= 0 && *index_ < static_cast<int>(list.size()))
      list[*index_] = working_;
    else
      list.push_back(working_);
  });
  return std::nullopt;
}

// One method serves both labels of the dialog's second button. A new line has no index, so
// cancelling changes nothing; an existing line is erased, unless its index no longer lies inside
// the list.
void JournalLineEditor::cancelOrDelete() {
  if (!index_) return;
  entries().modify([this](RxList<JournalAccountEntryModel>& list) {
    if (*index_ >= 0 && *index_ < static_cast<int>(list.size())) list.erase(list.begin() + *index_);
  });
}

DialogOverlay* addTransaction(QWidget* context, JournalController* controller, DebitCreditType type,
                              std::optional<JournalAccountEntryModel> entry, std::optional<int> entryIndex) {
  // The editor is shared by the callbacks of the dropdown and the two buttons, which run after
  // this function has returned. It lives until the last of them is destroyed.
  auto editor = std::make_shared<JournalLineEditor>(*controller, type, std::move(entry), entryIndex,
                                                    controller->accountDescriptionEnabled());
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("journalLineDialog"));
  content->setMinimumWidth(440);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 12);
  column->setSpacing(14);
  column->addWidget(
      textLabel(type == DebitCreditType::debit ? QStringLiteral("Debit") : QStringLiteral("Credit"), AppText::title.sized(18)));

  QPointer<JournalController> c(controller);
  QPointer<QWidget> opener(context);
  QStringList names{QStringLiteral("+ Add")};
  int chosen = -1;
  for (const auto& a : controller->accounts()) {
    // "+ Add" already holds position 0, so the list's size before the name is appended is the
    // position this account will get: 1 for the first account, 2 for the second. Without a match,
    // -1 leaves nothing selected.
    if (editor->working().account && editor->working().account->uuid == a.uuid) chosen = static_cast<int>(names.size());
    names << QString::fromStdString(a.name.value_or(""));
  }
  auto* account = new CommonSearchDropDown(
      {.label = QStringLiteral("Account*"),
       .items = names,
       .selected = chosen,
       .onChanged =
           [editor, c, names, opener](int index) {
             // The editor keeps a plain reference to the controller, so the guarded pointer is
             // tested before the editor is used.
             if (!c) return;
             // Position 0 is the "+ Add" entry and not an account. It opens the account editor and
             // leaves the line's chosen account alone.
             if (index == 0) {
               // A new ledger is offered as soon as its editor returns.
               if (Navigator* navigator = opener ? Navigator::of(opener) : nullptr)
                 navigator->push(QString::fromLatin1(routes::addAccount), {}, [c](const QVariant&) {
                   if (c) c->getAccountsWithTypesList();
                 });
               return;
             }
             editor->chooseAccountByName(names[index]);
           },
       .search = true,
       .searchHint = QStringLiteral("Search Account"),
       .addEntry = true,
       .addEntryAlwaysOffered = true,
       .caption = CommonSearchDropDownOptions::Caption::none},
      content);
  account->setObjectName(QStringLiteral("lineAccount"));
  column->addWidget(account);

  // Stays null while descriptions are turned off; the save handler tests for that and sends an
  // empty text instead.
  CommonInputTextField* description = nullptr;
  if (editor->showDescription()) {
    description = new CommonInputTextField({.hintText = QStringLiteral("Description"),
                                            .initialValue = QString::fromStdString(editor->working().description.value_or("")),
                                            .labelText = QStringLiteral("Description"),
                                            .maxLength = 200},
                                           content);
    description->setObjectName(QStringLiteral("lineDescription"));
    column->addWidget(description);
  }
  const auto& amount = editor->working().amount;
  auto* amountField = new CommonInputTextField({.hintText = QStringLiteral("Amount* (₹)"),
                                                .initialValue = amount ? editor::plainDecimal(*amount) : QString(),
                                                .labelText = QStringLiteral("Amount* (₹)"),
                                                .keyboardType = KeyboardType::number,
                                                .maxLength = 16},
                                               content);
  amountField->setObjectName(QStringLiteral("lineAmount"));
  column->addWidget(amountField);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new TextButton(editor->editsExisting() ? QStringLiteral("Delete") : QStringLiteral("Cancel"), content);
  cancel->setObjectName(QStringLiteral("lineCancel"));
  auto* save = new TextButton(editor->editsExisting() ? QStringLiteral("Update") : QStringLiteral("Save"), content);
  save->setObjectName(QStringLiteral("lineSave"));
  buttons->addWidget(cancel);
  buttons->addWidget(save);
  column->addLayout(buttons);

  auto* dialog = new DialogOverlay(context->window(), content, true);
  dialog->setObjectName(QStringLiteral("journalLine"));
  dialog->setDefaultButton(save);
  // A refused entry leaves the dialog open with what was typed still in its fields; only an
  // accepted one dismisses it.
  QObject::connect(save, &QPushButton::clicked, dialog, [dialog, editor, description, amountField] {
    const auto refusal = editor->save(description ? description->text() : QString(), amountField->text());
    if (refusal) {
      showSnackBar(dialog, *refusal, SnackBarTypes::error);
      return;
    }
    dialog->dismiss();
  });
  QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog, editor] {
    editor->cancelOrDelete();
    dialog->dismiss();
  });
  dialog->open();
  return dialog;
}

// ---- JournalForm ----

JournalForm::JournalForm(JournalController* controller, std::optional<TxnNumber> txnNumber, QWidget* parent)
    : QWidget(parent), controller_(controller), txnNumber_(std::move(txnNumber)), content_(new QWidget) {
  ensureAccountsResources();
  setObjectName(QStringLiteral("journalForm"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new CustomAppBar({.title = title()}, this));
  column->addWidget(new CustomDivider(this));
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* holder = new QWidget;
  auto* centred = new QHBoxLayout(holder);
  centred->setContentsMargins(16, 16, 16, 16);
  // `content_` was made without a parent in the initialiser list and is given to the scroll area's
  // holder here. The width limit keeps the fields readable in a wide window.
  content_->setParent(holder);
  content_->setMaximumWidth(760);
  centred->addWidget(content_, 1);
  scroll->setWidget(holder);
  column->addWidget(scroll, 1);

  auto* layout = new QVBoxLayout(content_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  // Typing goes straight to the controller. followDate() later compares that text with the
  // suggested number to see whether the user has changed it.
  number_ = new CommonInputTextField(
      {.hintText = QStringLiteral("00"), .horizontalPadding = 0, .maxLength = ledger::kLongestTxnNumber,
       .onChanged = [this](const QString& text) {
         if (controller_) controller_->journalNumberText.set(text);
       }});
  number_->setObjectName(QStringLiteral("journalNumber"));
  // The number fills its tile beside the tile's mark, and the narration its line.
  number_->setProperty("desktopWidth", -1);
  number_->applyScreenType();
  if (txnNumber_) number_->lineEdit()->setTextKeepingFormat(QString::fromStdString(txnNumber_->number));
  auto* tiles = new QHBoxLayout;
  tiles->setSpacing(12);
  // This tile must stay first in its row, and the row first in the content's layout: rebuild()
  // finds the row by position 0 and removes every tile after the first.
  tiles->addWidget(tile(QStringLiteral("journal"), QStringLiteral("Journal No.*"), number_, {}), 2);
  layout->addLayout(tiles);
  dynamic_ = new QVBoxLayout;
  dynamic_->setSpacing(16);
  layout->addLayout(dynamic_);
  layout->addStretch(1);

  // The date tiles sit in the tile row; they and everything below are drawn again on changes.
  saveButton_ = new QPushButton(controller_->isEdit() ? QStringLiteral("Save") : QStringLiteral("Add Journal"), this);
  saveButton_->setObjectName(QStringLiteral("journalSave"));
  saveButton_->setFixedHeight(48);
  saveButton_->setCursor(Qt::PointingHandCursor);
  saveButton_->setFont(appFont(16, QFont::Bold));
  saveButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; }"
                                            "QPushButton:disabled { background: %2; }")
                                 .arg(cssColor(AppColors::accentBlue), cssColor(AppColors::hintGrey)));
  // An edited journal brings its number along and can be saved at once. A new one has to wait for
  // the suggestion read further down.
  saveButton_->setEnabled(txnNumber_.has_value());
  connect(saveButton_, &QPushButton::clicked, this, &JournalForm::save);
  column->addWidget(saveButton_);

  auto redraw = [this] { rebuild(); };
  // The number is renewed before the redraw. followDate() writes to the number field itself, which
  // is not among the widgets drawn again.
  controller_->journalDate.listen(this, [this, redraw](const QDateTime&) {
    followDate();
    redraw();
  });
  controller_->autoReversingDate.listen(this, [redraw](const auto&) { redraw(); });
  controller_->debitEntries.listen(this, [redraw](const auto&) { redraw(); });
  controller_->creditEntries.listen(this, [redraw](const auto&) { redraw(); });
  controller_->timeOnTxnEnabled.listen(this, [redraw](bool) { redraw(); });
  controller_->autoReverseDateEnabled.listen(this, [redraw](bool) { redraw(); });
  // The page closes only on the controller's word that the journal was stored, so a failed check
  // or save leaves it open with its values.
  connect(controller_, &JournalController::journalSaved, this, [this] {
    if (Navigator* navigator = Navigator::of(this)) navigator->pop();
  });
  rebuild();
  // Taken once the form is filled, as the state hasChanges() compares with. The journal number is
  // not part of it, so a suggestion that arrives later does not count as a change.
  opened_ = entered();
  setFormKeys(this, {.save = [this] { save(); }, .changed = [this] { return hasChanges(); }});

  if (!txnNumber_) {
    using Suggested = std::pair<TxnNumber, db::Txn_series_setting>;
    // The number and its series settings are read in one job, so followDate() has both or neither.
    // The job's function captures nothing and touches no widget; the results are put into the form
    // by the callback after it.
    DatabaseWorker::instance().run<Suggested>(
        this,
        [] {
          return Suggested{ledger::SeriesSettingService().generateTxnNumber("MJL"),
                           ledger::SeriesSettingsDao().getSettingsByModuleType("MJL")};
        },
        [this](Suggested next) {
          txnNumber_ = next.first;
          series_ = std::move(next.second);
          const QString text = QString::fromStdString(next.first.number);
          // The controller's text has to equal the suggested number before followDate() is called
          // below, since a difference is taken as a number typed by the user.
          if (controller_) controller_->journalNumberText.set(text);
          number_->lineEdit()->setTextKeepingFormat(text);
          saveButton_->setEnabled(true);
          followDate();  // for the date the journal has by now
        },
        [this](const std::string& error) {
          // `txnNumber_` stays empty and the save button disabled, so nothing can be saved without
          // a number.
          showSnackBar(this, workerFailure(error, QStringLiteral("The journal number could not be made")),
                       SnackBarTypes::error);
        });
  }
}

// Formats the same base number again for the journal's present date. An edited journal keeps its
// number, and so does a typed one: if the suggestion was "MJL-3" and the field now reads "A-7", a
// change of date leaves "A-7" alone.
void JournalForm::followDate() {
  // A new journal still carrying the suggested number takes the number of its date.
  if (closing_ || !controller_ || controller_->isEdit() || !txnNumber_ || !series_.id ||
      controller_->journalNumberText().toStdString() != txnNumber_->number)
    return;
  // The assignment happens only after formatNumber has returned, so a throw leaves the old number
  // whole in the form and in the controller.
  try {
    txnNumber_->number = ledger::SeriesSettingService::formatNumber(series_, txnNumber_->base_number,
                                                                    controller_->journalDate().toMSecsSinceEpoch());
  } catch (const std::exception& e) {
    platform::debugLog(std::string("Number not renewed: ") + e.what());
    return;
  }
  const QString text = QString::fromStdString(txnNumber_->number);
  // Field, controller and `txnNumber_` end up with the same text, so the next change of date still
  // finds the suggestion untouched and can renew it again.
  controller_->journalNumberText.set(text);
  number_->lineEdit()->setTextKeepingFormat(text);
}

JournalForm::~JournalForm() {
  // The next form starts empty; the clearing notifies this form's own observers, which must not
  // draw a form that is going away.
  closing_ = true;
  if (controller_) controller_->clearForm();
}

// Read once while the form is built, as is the save button's text, so the controller's isEdit must
// be set before then.
QString JournalForm::title() const {
  return controller_ && controller_->isEdit() ? QStringLiteral("Edit Journal") : QStringLiteral("Create Journal");
}

QString JournalForm::saveText() const { return saveButton_->text(); }

// The form keys call this as well as the button, so the number is tested here too and not only
// through the button's enabled state.
void JournalForm::save() {
  if (controller_ && txnNumber_) controller_->addJournal(*txnNumber_);
}

DialogOverlay* JournalForm::pickDate() {
  const QDate shown = controller_ ? controller_->journalDate().date() : QDate::currentDate();
  // An empty answer keeps the date. A chosen day is stored as its midnight, and setting it brings
  // the date listener's renewal of the number and redraw.
  return showAppDatePicker(this, shown, [c = controller_](std::optional<QDate> day) {
    if (c && day) c->journalDate.set(QDateTime(*day, QTime(0, 0)));
  });
}

DialogOverlay* JournalForm::pickTime() {
  // The journal's date is read when the time is chosen and not when the picker opens, so the time
  // is applied to the date that holds at that moment.
  return showAppTimePicker(this, QTime::currentTime(), [c = controller_](std::optional<QTime> time) {
    if (c && time) c->journalDate.set(Time::setTime(c->journalDate(), *time));
  });
}

DialogOverlay* JournalForm::pickAutoReversingDate() {
  const QDate shown = controller_ && controller_->autoReversingDate() ? controller_->autoReversingDate()->date()
                                                                      : QDate::currentDate();
  return showAppDatePicker(this, shown, [c = controller_](std::optional<QDate> day) {
    // Unlike the journal's own date, this one is optional, and an empty answer clears it.
    if (c) c->autoReversingDate.set(day ? std::optional(QDateTime(*day, QTime(0, 0))) : std::nullopt);
  });
}

QWidget* JournalForm::section(const QString& title, DebitCreditType type) {
  auto* box = new QFrame;
  box->setObjectName(QStringLiteral("journalSection"));
  setRole(box, StyleRole::card);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 8, 0, 8);
  column->setSpacing(0);
  auto* heading = textLabel(title, AppText::title, box);
  heading->setContentsMargins(16, 4, 16, 8);
  column->addWidget(heading);
  // Heading and lines come from the same function with the same stretches of 3, 3 and 2, which
  // keeps their columns in line although they sit in separate widgets.
  auto cells = [box](const QString& a, const QString& b, const QString& c, bool header) {
    auto* row = new QWidget(box);
    row->setObjectName(header ? QStringLiteral("sectionHeader") : QStringLiteral("sectionLine"));
    row->setAttribute(Qt::WA_StyledBackground, true);
    if (header) setRole(row, StyleRole::band);
    else row->setStyleSheet(QStringLiteral("#sectionLine { border-bottom: 1px solid %1; }").arg(cssColor(AppColors::borderGrey)));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(16, 8, 16, 8);
    const int size = header ? 13 : 14;
    const auto weight = header ? QFont::DemiBold : QFont::Normal;
    h->addWidget(textLabel(a, size, weight, AppColors::textColor, row), 3);
    h->addWidget(textLabel(b, size, weight, AppColors::grey300, row), 3);
    auto* amount = textLabel(c, size, weight, AppColors::textColor, row);
    amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    h->addWidget(amount, 2);
    return row;
  };
  column->addWidget(cells(QStringLiteral("Account"), QStringLiteral("Description"), QStringLiteral("Amount"), true));
  auto* lines = new QWidget(box);
  auto* lineColumn = new QVBoxLayout(lines);
  lineColumn->setContentsMargins(0, 0, 0, 0);
  lineColumn->setSpacing(0);
  const auto& entries = type == DebitCreditType::debit ? controller_->debitEntries() : controller_->creditEntries();
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    const auto& e = entries[i];
    auto* row = cells(e.account ? QString::fromStdString(e.account->name.value_or("")) : QString(),
                      QString::fromStdString(e.description.value_or("")), amountShown(e.amount), false);
    // The lambda holds a copy of the entry and its position. Both stay right because every change
    // of either list draws the sections again with new rows and positions.
    auto* tap = new Tappable([this, type, e, i] { addTransaction(this, controller_, type, e, i); }, lines);
    const QString side = type == DebitCreditType::debit ? QStringLiteral("debit") : QStringLiteral("credit");
    tap->setObjectName(QStringLiteral("%1Line%2").arg(side).arg(i));
    new LineKeys(
        tap, [this, type, e, i] { addTransaction(this, controller_, type, e, i); },
        [this, type, e, i, side] {
          if (!controller_) return;
          JournalLineEditor(*controller_, type, e, i, controller_->accountDescriptionEnabled()).cancelOrDelete();
          // The keyboard stays in the section: on the line that took the deleted one's place, else
          // the one before it, else the section's "Add More".
          QTimer::singleShot(0, this, [this, type, i, side] {
            const int count = static_cast<int>(
                (type == DebitCreditType::debit ? controller_->debitEntries() : controller_->creditEntries()).size());
            // (The rows before the rebuild are gone from sight, not yet deleted.)
            const auto shown = [this](const QString& name) -> QWidget* {
              for (QWidget* w : findChildren<QWidget*>(name))
                if (w->isVisible()) return w;
              return nullptr;
            };
            QWidget* next = count > 0 ? shown(QStringLiteral("%1Line%2").arg(side).arg(std::min(i, count - 1))) : nullptr;
            if (!next) next = shown(type == DebitCreditType::debit ? QStringLiteral("addDebit") : QStringLiteral("addCredit"));
            if (next) next->setFocus(Qt::OtherFocusReason);
          });
        });
    auto* tapRow = new QVBoxLayout(tap);
    tapRow->setContentsMargins(0, 0, 0, 0);
    row->setParent(tap);
    // Clicks pass through the labels to the tappable frame around them, so the whole line answers
    // as one target.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    tapRow->addWidget(row);
    lineColumn->addWidget(tap);
  }
  auto* scroll = new QScrollArea(box);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(lines);
  scroll->setMaximumHeight(150);
  // Allows 40 pixels a line up to the maximum: two lines ask for 80, three for 120, and four would
  // need 160 but get 150 and scroll. An empty side asks for no height.
  scroll->setMinimumHeight(std::min(150, static_cast<int>(entries.size()) * 40));
  column->addWidget(scroll);
  auto* more = new QPushButton(QStringLiteral("Add More"), box);
  more->setObjectName(type == DebitCreditType::debit ? QStringLiteral("addDebit") : QStringLiteral("addCredit"));
  more->setIcon(svgIcon(iconPath(QStringLiteral("add")), QSize(18, 18), argb(AppColors::accentBlue)));
  more->setCursor(Qt::PointingHandCursor);
  more->setFlat(true);
  more->setFont(appFont(14, QFont::DemiBold));
  setRole(more, StyleRole::linkButton, QStringLiteral("padding: 8px 16px;"));
  // Without an entry and an index the dialog starts blank and its save appends a line.
  connect(more, &QPushButton::clicked, this, [this, type] { addTransaction(this, controller_, type); });
  column->addWidget(more, 0, Qt::AlignLeft);
  return box;
}

// Throws away the changing part of the form and builds it again from the controller, so a value
// that is not stored there would be lost. After the form has begun closing it does nothing.
void JournalForm::rebuild() {
  if (!controller_ || closing_) return;
  while (QLayoutItem* item = dynamic_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // A redraw can start inside a handler of one of these very widgets, such as a click on a
      // line, so they are hidden at once and deleted later, when control is back in the event
      // loop. The layout item is not a widget and can be deleted directly.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  // The date tiles join the number's row.
  auto* tiles = static_cast<QHBoxLayout*>(content_->layout()->itemAt(0)->layout());
  // The number tile at position 0 stays, so its text and cursor survive a redraw.
  while (tiles->count() > 1) {
    QLayoutItem* item = tiles->takeAt(1);
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  if (controller_->timeOnTxnEnabled())
    tiles->addWidget(tile(QStringLiteral("clock"), QStringLiteral("Time"),
                          textLabel(formatDate(controller_->journalDate(), timeFormat), 15, QFont::Medium, AppColors::textColor),
                          [this] { pickTime(); }),
                     1);
  QFrame* dateTile = tile(QStringLiteral("calendar"), QStringLiteral("Date"),
                          textLabel(controller_->dateText(), 15, QFont::Medium, AppColors::textColor), [this] { pickDate(); });
  dateTile->setObjectName(QStringLiteral("journalDate"));
  openOnDigits(dateTile);
  tiles->addWidget(dateTile, 1);

  if (controller_->autoReverseDateEnabled()) {
    auto* reversing = new CommonInputTextField({.hintText = QStringLiteral("Auto Reversing Date"),
                                                .initialValue = controller_->autoReversingDateText().value_or(QString()),
                                                .labelText = QStringLiteral("Auto Reversing Date"),
                                                .imagePathOfSuffixIcon = iconPath(QStringLiteral("calendar")),
                                                .suffixIconOnTap = [this] { pickAutoReversingDate(); }});
    reversing->setObjectName(QStringLiteral("autoReversingDate"));
    // The date is chosen with the picker and never typed. Clicks on the text pass through to the
    // frame around it, which opens the picker.
    reversing->lineEdit()->setReadOnly(true);
    auto* opener = new Tappable([this] { pickAutoReversingDate(); });
    auto* openerLayout = new QVBoxLayout(opener);
    openerLayout->setContentsMargins(0, 0, 0, 0);
    openerLayout->addWidget(reversing);
    reversing->lineEdit()->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The opener is the one stop: the field inside it only shows the date.
    reversing->lineEdit()->setFocusPolicy(Qt::NoFocus);
    if (QWidget* icon = reversing->suffixButton()) icon->setFocusPolicy(Qt::NoFocus);
    dynamic_->addWidget(opener);
  }
  // The field is new after each redraw and starts from the controller's text. This form does not
  // listen to the narration, so typing stores the text without a redraw that would replace the
  // field under the cursor.
  auto* narration = new CommonInputTextField({.hintText = QStringLiteral("Narration"),
                                              .initialValue = controller_->narration(),
                                              .labelText = QStringLiteral("Narration"),
                                              .maxLength = 200,
                                              .onChanged =
                                                  [c = controller_](const QString& text) {
                                                    if (c) c->narration.set(text);
                                                  }});
  narration->setObjectName(QStringLiteral("narration"));
  narration->setProperty("desktopWidth", -1);
  narration->applyScreenType();
  dynamic_->addWidget(narration);
  dynamic_->addWidget(section(QStringLiteral("Debit"), DebitCreditType::debit));
  dynamic_->addWidget(section(QStringLiteral("Credit"), DebitCreditType::credit));

  auto* totals = new QWidget;
  auto* t = new QHBoxLayout(totals);
  t->setContentsMargins(4, 0, 4, 0);
  t->addWidget(textLabel(QStringLiteral("Debit Total"), AppText::label));
  // The totals are read from the controller at each redraw; the listeners on both entry lists keep
  // them in step with the lines.
  auto* debit = textLabel(totalText(DebitCreditType::debit), 15, QFont::Bold, AppColors::titleColor);
  debit->setObjectName(QStringLiteral("debitTotal"));
  t->addWidget(debit);
  t->addStretch(1);
  t->addWidget(textLabel(QStringLiteral("Credit Total"), AppText::label));
  auto* credit = textLabel(totalText(DebitCreditType::credit), 15, QFont::Bold, AppColors::titleColor);
  credit->setObjectName(QStringLiteral("creditTotal"));
  t->addWidget(credit);
  dynamic_->addWidget(totals);
}

// Gives each line as "account | description | amount" in list order. Missing parts stay empty but
// the bars remain, so a line with only the account Cash reads "Cash |  | ₹".
QStringList JournalForm::lineTexts(DebitCreditType type) const {
  QStringList texts;
  if (!controller_) return texts;
  for (const auto& e : type == DebitCreditType::debit ? controller_->debitEntries() : controller_->creditEntries())
    texts << QString::fromStdString(e.account ? e.account->name.value_or("") : "") + QStringLiteral(" | ") +
                 QString::fromStdString(e.description.value_or("")) + QStringLiteral(" | ") + amountShown(e.amount);
  return texts;
}

QString JournalForm::totalText(DebitCreditType type) const {
  if (!controller_) return {};
  return rupees(type == DebitCreditType::debit ? controller_->totalDebit() : controller_->totalCredit());
}

// Packs a number into the route arguments that page() unpacks; the two must agree on the keys
// "number" and "base_number".
QVariant JournalForm::argument(const TxnNumber& number) {
  return QVariantMap{{QStringLiteral("number"), QString::fromStdString(number.number)},
                     {QStringLiteral("base_number"), QVariant::fromValue<qlonglong>(number.base_number)}};
}

QWidget* JournalForm::page(const QVariant& arguments, RouteContext& context) {
  // The journal listing's, when the form is opened over it: held for as long as the form stands.
  auto* controller = context.shareController<JournalController>();
  // Without a shared controller the form registers its own, and only then are the root scope and
  // its blocs needed.
  if (!controller) {
    AppScope& scope = *rootScope();
    controller = context.registerController(new JournalController(scope.read<MetaDataBloc>(), scope.read<SettingsBloc>()));
  }
  std::optional<TxnNumber> number;
  const QVariantMap map = mapArgument(arguments);
  // Without "number" the form counts as new and asks for a suggestion. A missing "base_number"
  // reads as 0.
  if (auto text = textEntry(map, QStringLiteral("number")))
    number = TxnNumber{text->toStdString(), map.value(QStringLiteral("base_number")).toLongLong()};
  return new JournalForm(controller, number);
}

// Flattens the entered values into one text, so that two states can be compared as strings. A "|"
// opens each side, so a line moved from debit to credit gives a different text. A line of account
// "u1" with no description and an amount of 500 becomes "u1::500.000000"; one without an amount
// ends after the second colon.
QString JournalForm::entered() const {
  if (!controller_) return {};
  QStringList parts{controller_->journalDate().toString(Qt::ISODate), controller_->narration(),
                    controller_->autoReversingDate() ? controller_->autoReversingDate()->toString(Qt::ISODate) : QString()};
  for (const auto* list : {&controller_->debitEntries(), &controller_->creditEntries()}) {
    parts << QStringLiteral("|");
    for (const auto& e : *list)
      parts << QString::fromStdString(e.account ? e.account->uuid.value_or("") : std::string()) +
                   QLatin1Char(':') + QString::fromStdString(e.description.value_or("")) + QLatin1Char(':') +
                   (e.amount ? QString::number(*e.amount, 'f', 6) : QString());
  }
  return parts.join(QChar(0x1F));
}

// Compares values and does not record edits, so a change that is typed and then undone counts as
// none.
bool JournalForm::hasChanges() const { return !closing_ && entered() != opened_; }

}  // namespace kv::app::accounts
