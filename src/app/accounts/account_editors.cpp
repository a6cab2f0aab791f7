/*
 * Lets the user create or edit a ledger account or an account group. A screen hands what is typed
 * and picked to its controller; the controller checks it, builds a database record and sends that
 * to AddAccountBloc as an event. The bloc answers with states, which the controller uses to load
 * choices and the stored record, and the screen uses to switch between form, progress, error and
 * empty pages. Derived screens create their own fields first and call buildForm() last, because
 * that starts the controller and fills the fields.
 */
#include "accounts/account_editors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "accounts/account_pickers.h"
#include "shell/ardeno_app.h"
#include "db/value.h"
#include "editor/editor_support.h"
#include "editor/settings_views.h"
#include "shell/formats.h"
#include "shell/metadata_bloc.h"
#include "shell/navigator.h"
#include "shell/route_arguments.h"
#include "shell/snack_bar.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/form_keys.h"
#include "widgets/input_fields.h"
#include "widgets/popup_list.h"

namespace kv::app::accounts {

namespace {
// Flattens two levels of absence into one: no group chosen and a group without a uuid both give
// nullopt, so the record's column stays unset.
std::optional<std::string> presentUuid(const std::optional<db::Chart_of_accounts_group>& g) {
  return g ? g->uuid : std::nullopt;
}

// A bordered box 52 high showing a value (or a grey hint) and an icon at its right end. It is a
// Tab stop: Enter, Space, Alt+Down or F4 open its picker, as a tap does.
class SelectorBox : public QFrame {
 public:
  SelectorBox(const QString& icon, std::function<void()> onTap, QWidget* parent)
      : QFrame(parent), text_(new QLabel(this)), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("selectorBox"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    openOnKeys(this, [this] {
      if (onTap_) onTap_();
    });
    // A minimum rather than a fixed height, because the label wraps: a long group name makes the
    // box taller instead of being cut off.
    setMinimumHeight(52);
    setRole(this, StyleRole::card);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 12, 6);
    text_->setWordWrap(true);
    text_->setFont(appFont(15));
    row->addWidget(text_, 1);
    auto* mark = new QLabel(this);
    mark->setPixmap(svgPixmap(iconPath(icon), QSize(22, 22), argb(AppColors::grey300), devicePixelRatioF()));
    row->addWidget(mark);
  }
  // An empty value counts as nothing chosen and gives way to the grey hint. This overload hides
  // QWidget::show(), so a call without arguments through a SelectorBox pointer does not compile.
  void show(const QString& value, const QString& hint) {
    text_->setText(value.isEmpty() ? hint : value);
    setTextColor(text_, value.isEmpty() ? AppColors::hintGrey : AppColors::textColor);
  }

 protected:
  // Acts on release, and only when the pointer is still inside the box, so a press can be
  // cancelled by dragging off it before letting go.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }

 private:
  QLabel* text_;
  std::function<void()> onTap_;
};
}  // namespace

// ---- AccountEditorController ----

AccountEditorController::AccountEditorController(AddAccountBloc& addAccount, ChartOfAccountBloc& chart,
                                                 MetaDataBloc& metaData, QString uuid, QObject* parent)
    : Controller(parent), addAccount_(addAccount), chart_(chart), metaData_(metaData), uuid_(std::move(uuid)) {
  stateListener(addAccount_, this, [this](const StatePtr& state) {
    if (auto* fetched = dynamic_cast<const add_account::FetchedState*>(state.get())) onFetched(*fetched);
  });
}

// A bloc that already holds a FetchedState is read directly, because the listener from the
// constructor only hears of later states. Otherwise the types are requested and the answer arrives
// through that listener.
void AccountEditorController::start() {
  if (auto state = std::dynamic_pointer_cast<const add_account::FetchedState>(addAccount_.state()))
    onFetched(*state);
  else
    addAccount_.add<add_account::FetchTypes>(metaData_.coaTypes);
}

// Runs for each FetchedState, also those that follow a change of type. The stored record is loaded
// only the first time: loading it again would overwrite what the user has typed or picked since.
void AccountEditorController::onFetched(const add_account::FetchedState& state) {
  sections_ = state.groups;
  if (editMode() && !loadedOnce_) {
    loadedOnce_ = true;
    load(state);
  }
  update();
}

// The chosen group belongs to the previous type, so it is cleared before the bloc is asked to
// filter. sections_ still holds the earlier list here and is replaced when the next FetchedState
// reaches onFetched(). Clearing the type sends no filter request.
void AccountEditorController::setType(std::optional<data::COAType> type) {
  type_ = std::move(type);
  clearDependentChoice();
  if (type_) addAccount_.add<add_account::FilterList>(*type_);
  update();
}

// Gives the message for the first missing field in the order type, name, ledger code, so the user
// sees one complaint at a time; nullopt means the three are filled in.
std::optional<QString> AccountEditorController::commonCheck() const {
  if (!type_) return QStringLiteral("Select Account Type");
  if (name.isEmpty()) return QStringLiteral("Name cannot be empty");
  if (code.isEmpty()) return QStringLiteral("Ledger Code cannot be empty");
  return std::nullopt;
}

// Searches the types section by section and returns a copy of the first match, or nullopt when the
// uuid belongs to no listed type.
std::optional<data::COAType> AccountEditorController::typeOf(const std::vector<SearchAccountType>& sections,
                                                             const std::optional<std::string>& uuid) {
  for (const auto& section : sections)
    for (const auto& t : section.types)
      if (sameUuid(t.uuid, uuid)) return t;
  return std::nullopt;
}

// Sections carry a type name and no uuid, so they are matched by name without regard to case: a
// type named "Assets" picks up a section named "ASSETS". The search goes through the bloc's own
// groups, not sections_, and without a type the result is empty.
std::vector<SearchAccountGroup> AccountEditorController::sectionsOfType(const std::optional<data::COAType>& type) const {
  std::vector<SearchAccountGroup> sections;
  if (!type) return sections;
  const QString name = QString::fromStdString(type->name.value_or(""));
  for (const auto& s : addAccount_.groups())
    if (QString::fromStdString(s.typeName).compare(name, Qt::CaseInsensitive) == 0) sections.push_back(s);
  return sections;
}

// ---- AddAccountController ----

void AddAccountController::chooseGroup(db::Chart_of_accounts_group group) {
  group_ = std::move(group);
  update();
}

// Called once, from onFetched(), after sections_ was set from the state; here sections_ is
// narrowed again to the stored account's type. If the chart has no account with this uuid, the
// form fields are left as they were.
void AddAccountController::load(const add_account::FetchedState& state) {
  for (const auto& a : chart_.accounts())
    if (a.account.uuid && QString::fromStdString(*a.account.uuid) == uuid_) editing_ = a;
  if (!editing_) return;
  const db::Chart_of_account& account = editing_->account;
  type_ = typeOf(state.types, account.account_type_uuid);
  sections_ = sectionsOfType(type_);
  // The first match wins, and the reset makes sure an earlier choice cannot block the search.
  // Top-level groups of the type are tried first, then the sub-groups, since an account may sit at
  // either level.
  group_.reset();
  for (const auto& section : sections_)
    for (const auto& g : section.groups)
      if (!group_ && sameUuid(g.uuid, account.account_group_uuid)) group_ = g;
  for (const auto& s : state.subGroups)
    if (!group_ && sameUuid(s.uuid, account.account_group_uuid)) group_ = s;
  name = QString::fromStdString(account.name.value_or(""));
  code = QString::fromStdString(account.code.value_or(""));
  // A missing balance becomes empty text, so the field shows its hint and not a zero the user
  // never entered.
  openingBalance = account.opening_balance ? editor::plainDecimal(*account.opening_balance) : QString();
  // Only a stored 1 switches these on; other values read as off.
  track = account.enable_tracking == 1;
  enablePayment = account.enable_payment == 1;
  // Stored as milliseconds since the epoch. Without a stored date the controller keeps the date it
  // already has.
  if (account.opening_balance_date) openingBalanceDate = QDateTime::fromMSecsSinceEpoch(*account.opening_balance_date);
}

// Builds the row from the form for both adding and updating. Columns the form does not show get
// the defaults of an ordinary account first, and are then taken from the stored account when one
// is being edited.
db::Chart_of_account AddAccountController::record() const {
  db::Chart_of_account account;
  account.name = name.toStdString();
  account.code = code.toStdString();
  account.opening_balance = parseRealText(openingBalance.toStdString());
  account.opening_balance_date = openingBalanceDate.toMSecsSinceEpoch();
  account.account_type_uuid = type_ ? type_->uuid : std::nullopt;
  account.account_group_uuid = presentUuid(group_);
  account.active = 1;
  account.enable_payment = enablePayment ? 1 : 0;
  account.enable_tracking = track ? 1 : 0;
  account.is_bank = 0;
  account.is_party = 0;
  account.is_system = 0;
  // Carries over the identity of the row and the flags the form cannot change. Without this,
  // saving a renamed bank account would write is_bank as 0 and turn it into an ordinary one.
  if (editing_) {
    const db::Chart_of_account& stored = editing_->account;
    account.uuid = stored.uuid;
    account.id = stored.id;
    account.is_deleted = stored.is_deleted;
    account.business_uuid = stored.business_uuid;
    account.is_bank = stored.is_bank;
    account.is_party = stored.is_party;
    account.is_system = stored.is_system;
    account.audit_uuid = stored.audit_uuid;
  }
  return account;
}

// The returned text is a refusal to show to the user. nullopt means only that the event was handed
// to the bloc; whether the account was stored is learned later from the bloc's states, which the
// screen handles in showState().
std::optional<QString> AddAccountController::save() {
  if (auto refusal = commonCheck()) return refusal;
  if (editing_)
    addAccount_.add<add_account::UpdateAccount>(record());
  else
    addAccount_.add<add_account::AddAccountToDB>(record());
  return std::nullopt;
}

// ---- AddGroupController ----

void AddGroupController::load(const add_account::FetchedState& state) {
  for (const auto& g : chart_.groups())
    if (g.group.uuid && QString::fromStdString(*g.group.uuid) == uuid_) editing_ = g;
  if (!editing_) return;
  const db::Chart_of_accounts_group& group = editing_->group;
  type_ = typeOf(state.types, group.coa_type_uuid);
  sections_ = sectionsOfType(type_);
  parent_.reset();
  // Looks through the bloc's groups of whatever type, not just the narrowed sections_, and keeps
  // the first match. A top-level group finds its parent here only if one is recorded.
  for (const auto& section : addAccount_.groups())
    for (const auto& g : section.groups)
      if (!parent_ && sameUuid(g.uuid, group.parent_group_uuid)) parent_ = g;
  // One sub-group naming this group as its parent is enough. save() uses the flag to refuse a
  // parent, which would otherwise create a third level.
  for (const auto& s : state.subGroups)
    if (sameUuid(s.parent_group_uuid, group.uuid)) hasSubGroups_ = true;
  name = QString::fromStdString(group.name.value_or(""));
  code = QString::fromStdString(group.code.value_or(""));
}

std::vector<SearchAccountGroup> AddGroupController::parentChoices() const {
  std::vector<SearchAccountGroup> choices;
  // Each section is copied by value, so taking the edited group out of the choices leaves
  // sections_ intact. The group is left out because it could otherwise be made its own parent. A
  // section stays in the list even if that empties it.
  for (auto section : sections_) {
    if (editing_) std::erase_if(section.groups, [&](const auto& g) { return sameUuid(g.uuid, editing_->group.uuid); });
    choices.push_back(std::move(section));
  }
  return choices;
}

// With no parent chosen parent_group_uuid stays unset, which places the group at the top level.
// When editing, the identity, the audit uuid and the system flag come from the stored group, as
// the form does not show them.
db::Chart_of_accounts_group AddGroupController::record() const {
  db::Chart_of_accounts_group group;
  group.active = 1;
  group.is_bin = 0;
  group.parent_group_uuid = presentUuid(parent_);
  group.name = name.toStdString();
  group.code = code.toStdString();
  group.coa_type_uuid = type_ ? type_->uuid : std::nullopt;
  group.is_deleted = 0;
  group.is_system = 0;
  if (editing_) {
    group.audit_uuid = editing_->group.audit_uuid;
    group.id = editing_->group.id;
    group.uuid = editing_->group.uuid;
    group.is_system = editing_->group.is_system;
  }
  return group;
}

// Works as the account's save() does, with one more check. hasSubGroups_ is found while loading a
// stored group, so the check concerns editing.
std::optional<QString> AddGroupController::save() {
  if (auto refusal = commonCheck()) return refusal;
  // The chart has two levels: a group with sub-groups stays at the top.
  if (hasSubGroups_ && parent_) return QStringLiteral("A group that has sub-groups cannot be placed under another group");
  if (editing_)
    addAccount_.add<add_account::UpdateGroup>(record());
  else
    addAccount_.add<add_account::AddAccountGroupToDB>(record());
  return std::nullopt;
}

// ---- AccountEditorScreen ----

AccountEditorScreen::AccountEditorScreen(AccountEditorController* controller, const QString& title,
                                         const QString& savingText, const QString& savedText, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      body_(new QStackedWidget(this)),
      progressText_(new QLabel(savingText)),
      errorText_(new QLabel),
      savingText_(savingText),
      savedText_(savedText) {
  setObjectName(QStringLiteral("accountEditor"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new CustomAppBar({.title = title, .showMore = true, .onMore = [] {}}, this));
  column->addWidget(new CustomDivider(this));
  column->addWidget(body_, 1);
  // Enter saves; Esc and the back arrow leave, asking first once something was typed or chosen.
  setFormKeys(this, {.save = [this] { save(); }, .changedOnceTyped = true});

  // Pages of the body: the form, a progress indicator (with the saving text while saving), an
  // error text, nothing.
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setObjectName(QStringLiteral("form"));
  auto* holder = new QWidget;
  auto* centred = new QHBoxLayout(holder);
  centred->setContentsMargins(16, 16, 16, 16);
  // Created empty here so that derived constructors can already place their selectors in it;
  // buildForm() gives it its layout.
  formContent_ = new QWidget(holder);
  // On a wide window the form stops growing and the two stretches share what is left. In a holder
  // 1000 wide, the margins leave 968, the form takes 560 and each side gets 204.
  formContent_->setMaximumWidth(560);
  centred->addStretch(0);
  centred->addWidget(formContent_, 1);
  centred->addStretch(0);
  scroll->setWidget(holder);
  // showState() selects pages by index, so the order of these addWidget calls matters: 0 is the
  // form, 1 progress, 2 the error text and 3 the empty page.
  body_->addWidget(scroll);

  auto* progress = new QWidget;
  progress->setObjectName(QStringLiteral("progress"));
  auto* pv = new QVBoxLayout(progress);
  pv->addStretch(1);
  auto* bar = new QProgressBar(progress);
  // An empty range makes Qt draw a moving busy bar, as there is no measurable progress to show.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedSize(160, 6);
  pv->addWidget(bar, 0, Qt::AlignHCenter);
  progressText_->setAlignment(Qt::AlignCenter);
  progressText_->setFont(appFont(14));
  // The label was created without a parent; adding it to this layout gives it one, and with it an
  // owner.
  pv->addWidget(progressText_);
  pv->addStretch(1);
  body_->addWidget(progress);

  errorText_->setObjectName(QStringLiteral("error"));
  errorText_->setAlignment(Qt::AlignCenter);
  errorText_->setWordWrap(true);
  setTextColor(errorText_, AppColors::errorRed);
  body_->addWidget(errorText_);
  auto* empty = new QWidget;
  empty->setObjectName(QStringLiteral("empty"));
  body_->addWidget(empty);

  auto* saveButton = new QPushButton(QStringLiteral("Save"), this);
  saveButton->setObjectName(QStringLiteral("saveButton"));
  saveButton->setFixedHeight(48);
  saveButton->setCursor(Qt::PointingHandCursor);
  saveButton->setFont(appFont(16, QFont::Bold));
  setRole(saveButton, StyleRole::primaryButton, QStringLiteral("border-radius: 0px;"));
  connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
  column->addWidget(saveButton);

  connect(controller_, &Controller::updated, this, [this] { refreshFields(); });
  // States arriving through the listener are fresh, so they may show messages and close the
  // screen; the state found when the form is built is passed as not fresh.
  stateListener(controller_->bloc(), this, [this](const StatePtr& state) { showState(state, true); });
}

QString AccountEditorScreen::shownPage() const { return body_->currentWidget()->objectName(); }

// The `fresh` flag separates what happens while the screen is open from what the bloc still held
// when it was built. A leftover DataSaved then only shows the empty page; treated as fresh, it
// would announce a save and close the new screen at once.
void AccountEditorScreen::showState(const StatePtr& state, bool fresh) {
  if (auto* fetched = dynamic_cast<const add_account::FetchedState*>(state.get())) {
    body_->setCurrentIndex(0);
    // A FetchedState can carry an error message. The form stays in front with the user's input,
    // and the message appears in a snack bar over it.
    if (fresh && !fetched->message.empty())
      showSnackBar(this, QString::fromStdString(fetched->message), SnackBarTypes::error);
  } else if (dynamic_cast<const add_account::Saving*>(state.get())) {
    progressText_->setText(savingText_);
    body_->setCurrentIndex(1);
  } else if (dynamic_cast<const add_account::Fetching*>(state.get())) {
    // The progress page is shared with saving, so its text is cleared here or a later fetch would
    // still show the saving text.
    progressText_->clear();
    body_->setCurrentIndex(1);
  } else if (auto* error = dynamic_cast<const add_account::ErrorState*>(state.get())) {
    errorText_->setText(QString::fromStdString(error->message));
    body_->setCurrentIndex(2);
  } else if (dynamic_cast<const add_account::DataSaved*>(state.get())) {
    body_->setCurrentIndex(3);
    if (fresh) {
      // The message is shown before the pop, while this screen is still the navigator's current
      // page. The navigator is checked because the screen may stand outside one.
      showSnackBar(this, savedText_, SnackBarTypes::success);
      if (Navigator* navigator = Navigator::of(this)) navigator->pop();
    }
  } else {
    body_->setCurrentIndex(3);
  }
}

// The box stores no value of its own. The `value` function is kept in refreshers_ and read again
// on each refreshFields(), so the box follows the controller; it stays blank until the first
// refresh.
QWidget* AccountEditorScreen::selector(const QString& hint, std::function<QString()> value, std::function<void()> onTap,
                                       const QString& icon) {
  auto* box = new SelectorBox(icon, std::move(onTap), formContent_);
  refreshers_.push_back([box, hint, value = std::move(value)] { box->show(value(), hint); });
  return box;
}

// Must be the last call in a derived constructor. It ends by refreshing, which reaches the derived
// refreshOwnFields(), and that needs the derived class's fields to exist. Either extra widget may
// be null and is then left out.
void AccountEditorScreen::buildForm(QWidget* betweenTypeAndName, QWidget* afterCode) {
  auto* column = new QVBoxLayout(formContent_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  auto* type = selector(
      QStringLiteral("Account Type *"),
      [this] { return controller_->type() ? QString::fromStdString(controller_->type()->name.value_or("")) : QString(); },
      [this] { openTypePicker(); });
  type->setObjectName(QStringLiteral("typeField"));
  column->addWidget(type);
  if (betweenTypeAndName) column->addWidget(betweenTypeAndName);
  // Typing writes straight into the controller without calling update(), so a keystroke does not
  // refresh the whole form.
  name_ = new CommonInputTextField(
      {.hintText = QStringLiteral("Enter Name"), .labelText = QStringLiteral("Name*"),
       .onChanged = [this](const QString& text) { controller_->name = text; }},
      formContent_);
  column->addWidget(name_);
  code_ = new CommonInputTextField(
      {.hintText = QStringLiteral("Enter Ledger Code"), .labelText = QStringLiteral("Ledger Code*"), .maxLength = 16,
       .onChanged = [this](const QString& text) { controller_->code = text; }},
      formContent_);
  column->addWidget(code_);
  if (afterCode) column->addWidget(afterCode);
  column->addStretch(1);
  // Started only now because a bloc that is already fetched makes the controller load and announce
  // its update during this call. The refresh after it covers the other case, where start() merely
  // sends a request.
  controller_->start();
  refreshFields();
  showState(controller_->bloc().state(), false);
}

void AccountEditorScreen::refreshFields() {
  for (auto& refresh : refreshers_) refresh();
  // Text is set only when it differs, so a refresh caused by another field does not disturb the
  // one being typed in. A field that has not been created yet is skipped.
  auto setText = [](CommonInputTextField* field, const QString& text) {
    if (field && field->text() != text) field->lineEdit()->setTextKeepingFormat(text);
  };
  setText(name_, controller_->name);
  setText(code_, controller_->code);
  refreshOwnFields();
}

// Does nothing unless the bloc is in a FetchedState, since the types to offer come from that
// state.
void AccountEditorScreen::openTypePicker() {
  auto state = std::dynamic_pointer_cast<const add_account::FetchedState>(controller_->bloc().state());
  if (!state) return;
  auto* picker = new SearchableTypeDropDown(state->types, [this](const data::COAType& type) {
    if (picker_) picker_->dismissAfterChoice();
    // The base controller is not asked to choose a type directly; the casts find out which editor
    // this is, and only the matching one acts.
    if (auto* account = dynamic_cast<AddAccountController*>(controller_)) account->chooseType(type);
    if (auto* group = dynamic_cast<AddGroupController*>(controller_)) group->chooseType(type);
  });
  picker_ = showPicker(this, picker);
}

// Takes the result of a controller's save() as it is: nullopt, meaning nothing was refused, shows
// nothing.
void AccountEditorScreen::refuse(const std::optional<QString>& message) {
  if (message) showSnackBar(this, *message, SnackBarTypes::error);
}

// ---- AddAccount ----

AddAccount::AddAccount(AddAccountController* controller, QWidget* parent)
    : AccountEditorScreen(controller, QStringLiteral("Create Account"), QStringLiteral("Saving Account details"),
                          QStringLiteral("Account Saved Successfully"), parent) {
  auto* group = selector(
      QStringLiteral("Parent Group"),
      [this] {
        // Written with `this->` because the constructor's parameter is also named controller and
        // hides the method.
        return this->controller()->group() ? QString::fromStdString(this->controller()->group()->name.value_or(""))
                                           : QString();
      },
      [this] { openGroupPicker(); });
  group->setObjectName(QStringLiteral("groupField"));

  auto* after = new QWidget(formContent_);
  auto* column = new QVBoxLayout(after);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  // The balance is kept as text while it is edited and turned into a number only in record(), so
  // half-typed input is not reformatted.
  opening_ = new CommonInputTextField({.hintText = QStringLiteral("Enter Opening Balance"),
                                       .labelText = QStringLiteral("Opening Balance"),
                                       .keyboardType = KeyboardType::number,
                                       .onChanged = [this](const QString& t) { this->controller()->openingBalance = t; }},
                                      after);
  column->addWidget(opening_);
  auto* date = selector(
      QString(), [this] { return formatDate(this->controller()->openingBalanceDate, dateFormat); },
      [this] {
        // The calendar opens on the date the field shows.
        const QDateTime stored = this->controller()->openingBalanceDate;
        const QDate shown = stored.isValid() ? stored.date() : QDate::currentDate();
        showAppDatePicker(this, shown, [self = QPointer<AddAccount>(this)](std::optional<QDate> day) {
          // The calendar answers later, when this screen may already be gone, hence the guarded
          // pointer. No day means nothing was picked, and the date stays as it was.
          if (!self || !day) return;
          // The day is kept as midnight local time, and record() turns that into milliseconds. The
          // assignment does not announce a change, so the fields are refreshed by hand afterwards.
          self->controller()->openingBalanceDate = QDateTime(*day, QTime(0, 0));
          self->refreshFields();
        });
      },
      QStringLiteral("calendar"));
  date->setObjectName(QStringLiteral("dateField"));
  column->addWidget(date);
  // Left empty here: refreshOwnFields() puts the check box in, because it makes a new box when the
  // tracking choice changes.
  trackRow_ = new QWidget(after);
  auto* trackLayout = new QHBoxLayout(trackRow_);
  trackLayout->setContentsMargins(0, 0, 0, 0);
  column->addWidget(trackRow_);
  column->addWidget(new CustomDivider(after));
  auto* payment = new QWidget(after);
  auto* paymentRow = new QHBoxLayout(payment);
  paymentRow->setContentsMargins(0, 0, 0, 0);
  auto* paymentLabel = new QLabel(QStringLiteral("Enable Payment"), payment);
  paymentLabel->setFont(appFont(16, QFont::Medium));
  paymentRow->addWidget(paymentLabel, 1);
  // Starts off whatever the account says; the refresh at the end of buildForm() sets it from the
  // controller.
  auto* sw = new editor::SwitchButton(false, payment);
  sw->setObjectName(QStringLiteral("enablePayment"));
  connect(sw, &QAbstractButton::toggled, this, [this](bool on) { this->controller()->enablePayment = on; });
  paymentSwitch_ = sw;
  paymentRow->addWidget(sw);
  column->addWidget(payment);
  buildForm(group, after);
}

void AddAccount::refreshOwnFields() {
  if (opening_ && opening_->text() != controller()->openingBalance)
    opening_->lineEdit()->setTextKeepingFormat(controller()->openingBalance);
  // customCheckBox() is given its state when it is made, so a new state is shown by making another
  // box. shownTrack_ remembers what the present box shows, which avoids a rebuild on refreshes
  // that concern other fields.
  if (trackRow_ && (!trackBox_ || shownTrack_ != controller()->track)) {
    if (trackBox_) delete trackBox_;
    shownTrack_ = controller()->track;
    trackBox_ = customCheckBox(
        controller()->track,
        [this] {
          controller()->track = !controller()->track;
          refreshFields();
        },
        QStringLiteral("Track"), trackRow_);
    trackBox_->setObjectName(QStringLiteral("track"));
    trackRow_->layout()->addWidget(trackBox_);
  }
  // setChecked() emits toggled, whose handler writes the same value back to the controller, so the
  // exchange ends there. The comparison spares that round trip when the switch already agrees.
  if (auto* sw = static_cast<QAbstractButton*>(paymentSwitch_); sw && sw->isChecked() != controller()->enablePayment)
    sw->setChecked(controller()->enablePayment);
}

// A type has to be chosen first, because the groups on offer depend on it; until then a tap does
// nothing. The sub-groups are handed over too, as an account may be placed in one.
void AddAccount::openGroupPicker() {
  auto state = std::dynamic_pointer_cast<const add_account::FetchedState>(controller()->bloc().state());
  if (!controller()->type() || !state) return;
  auto* picker = new SearchableGroupDropDown(QStringLiteral("Parent Groups"), controller()->groupSections(),
                                             state->subGroups, true, [this](const db::Chart_of_accounts_group& g) {
                                               if (picker_) picker_->dismissAfterChoice();
                                               controller()->chooseGroup(g);
                                             });
  picker_ = showPicker(this, picker);
}

void AddAccount::save() { refuse(controller()->save()); }

// The route's text argument becomes the controller's uuid, which load() looks up in the chart. The
// controller is registered with the route context and the screen only holds a pointer to it.
QWidget* AddAccount::page(const QVariant& arguments, RouteContext& context) {
  AppScope& scope = *rootScope();
  auto* controller = context.registerController(new AddAccountController(
      scope.read<AddAccountBloc>(), scope.read<ChartOfAccountBloc>(), scope.read<MetaDataBloc>(), textArgument(arguments)));
  return new AddAccount(controller);
}

// ---- AddAccountGroup ----

AddAccountGroup::AddAccountGroup(AddGroupController* controller, QWidget* parent)
    : AccountEditorScreen(controller, QStringLiteral("Create Group"), QStringLiteral("Saving Group Details"),
                          QStringLiteral("Group Added Successfully"), parent) {
  auto* parentField = selector(
      QStringLiteral("Parent Group"),
      [this] {
        const auto& p = this->controller()->parentGroup();
        return p ? QString::fromStdString(p->name.value_or("")) : QString();
      },
      [this] { openParentPicker(); });
  parentField->setObjectName(QStringLiteral("parentField"));
  buildForm(parentField, nullptr);
}

// Offers parentChoices() and not the raw sections, so a group being edited is missing from its own
// list of parents. Unlike the account's group picker, it does not check that a type was chosen.
void AddAccountGroup::openParentPicker() {
  auto state = std::dynamic_pointer_cast<const add_account::FetchedState>(controller()->bloc().state());
  if (!state) return;
  auto* picker = new SearchableGroupDropDown(QStringLiteral("Parent Group"), controller()->parentChoices(),
                                             state->subGroups, false, [this](const db::Chart_of_accounts_group& g) {
                                               if (picker_) picker_->dismissAfterChoice();
                                               controller()->chooseParent(g);
                                             });
  picker_ = showPicker(this, picker);
}

void AddAccountGroup::save() { refuse(controller()->save()); }

// Sets up the group editor in the same way as AddAccount::page(), with the argument naming a group
// and not an account.
QWidget* AddAccountGroup::page(const QVariant& arguments, RouteContext& context) {
  AppScope& scope = *rootScope();
  auto* controller = context.registerController(new AddGroupController(
      scope.read<AddAccountBloc>(), scope.read<ChartOfAccountBloc>(), scope.read<MetaDataBloc>(), textArgument(arguments)));
  return new AddAccountGroup(controller);
}

}  // namespace kv::app::accounts
