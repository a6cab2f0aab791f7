/*
 * Draws the form for adding or editing a party and passes the user's input to an
 * AddPartyController. rebuild() makes the whole body anew from the controller's values, in a
 * desktop or a mobile arrangement, and the field builders below are shared by both. Text fields
 * write straight into the controller's party while they are typed in; choices go through
 * controller methods, whose observable values call for a new body on a later turn of the event
 * loop. A new body can therefore only show what the controller already holds. Groups are picked
 * and added in overlays that open above the form.
 */
#include "parties/add_party_screen.h"

#include <algorithm>
#include <vector>

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "shell/amounts.h"
#include "shell/formats.h"
#include "shell/navigator.h"
#include "parties/party_views.h"
#include "widgets/flow_layout.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/drop_downs.h"
#include "widgets/form_keys.h"
#include "widgets/input_fields.h"
#include "widgets/popup_list.h"
#include "widgets/search_drop_down.h"
#include "shell/qs.h"

namespace kv::app {

namespace {


// A number in its plain form with a fractional part (5000 gives "5000.0").
QString plainNumber(double value) {
  // The shortest text that reads back as the same double, so 0.1 stays "0.1". A result with an
  // exponent is left as it is, since ".0" after an exponent would no longer be a number.
  QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
  if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
  return text;
}

double numberOr0(const QString& text) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  return ok && std::isfinite(v) ? v : 0.0;
}

// The entry's text in the TDS list: a rate of 2 in section 194C gives "2.0 % (194C)". A missing
// rate is shown as 0.0.
QString tdsText(const data::TdsRate& rate) {
  return plainNumber(rate.rate.value_or(0)) + QStringLiteral(" % (") + qs(rate.section) + QStringLiteral(")");
}

// Stacks the widgets in the order given and skips null ones, so a caller can pass nullptr in the
// place of a field that is switched off. The layout makes the new widget the parent of the
// children.
QWidget* block(const std::vector<QWidget*>& widgets) {
  auto* w = new QWidget;
  auto* column = new QVBoxLayout(w);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(0);
  for (QWidget* child : widgets)
    if (child) column->addWidget(child);
  return w;
}
}  // namespace

// Binds the screen to its controller and draws the first form. The controller is kept as a plain
// pointer, and the fields hold references into its party, so it has to outlive the screen's
// widgets.
AddPartyScreen::AddPartyScreen(AddPartyController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("addPartyScreen"));
  controller_->view = this;
  // A handler that was set before the screen was made is kept. Without one, a save leaves the
  // screen by popping the navigator, if there is one above this widget.
  if (!controller_->onSaved)
    controller_->onSaved = [this] {
      if (Navigator* navigator = Navigator::of(this)) navigator->pop();
    };
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  appBar_ = new CustomAppBar({.title = title()});
  appBar_->setFixedHeight(56);
  layout_->addWidget(appBar_);

  // Asks for one redraw on the next turn of the event loop. The flag lives in a dynamic property,
  // which reads as false until it is first set. If loading a party changes the groupName, tdsRates
  // and isLoading values in one go, the first change starts the timer and the other two return
  // early, so rebuild() runs once and sees all three.
  auto schedule = [this] {
    // Several values change together: the form is drawn once after them.
    if (property("rebuildPending").toBool()) return;
    setProperty("rebuildPending", true);
    // The timer is tied to this widget, so it does not fire after the screen is gone. The flag is
    // cleared before rebuild(), so that a change made while the form is being drawn can ask for
    // another redraw.
    QTimer::singleShot(0, this, [this] {
      setProperty("rebuildPending", false);
      rebuild();
    });
  };
  connect(controller_, &Controller::updated, this, schedule);
  connect(controller_, &AddPartyController::partyLoaded, this, schedule);
  // Only the title is changed here. The wording of the save button is read when footer() runs, so
  // it follows at the next rebuild.
  controller_->isEdit.listen(this, [this](bool) {
    if (auto* t = appBar_->findChild<QLabel*>(QStringLiteral("appBarTitle"))) t->setText(title());
  });
  // These values decide which fields exist or what a drop-down offers, so a change in one of them
  // needs a new body. Values that change while the user types, such as discountKind, cityState and
  // gstinNote, are not listened to here: their own widgets follow them in place, and the field
  // being typed in is not replaced.
  controller_->partySettings.listen(this, [schedule](const auto&) { schedule(); });
  controller_->gstRegistered.listen(this, [schedule](bool) { schedule(); });
  controller_->contactTypes.listen(this, [schedule](const auto&) { schedule(); });
  controller_->primaryType.listen(this, [schedule](const auto&) { schedule(); });
  controller_->selectedGstType.listen(this, [schedule](const auto&) { schedule(); });
  controller_->selectedTdsRateUuid.listen(this, [schedule](const auto&) { schedule(); });
  controller_->tdsRates.listen(this, [schedule](const auto&) { schedule(); });
  controller_->groupName.listen(this, [schedule](const auto&) { schedule(); });
  controller_->imagePath.listen(this, [schedule](const auto&) { schedule(); });
  controller_->isLoading.listen(this, [schedule](bool) { schedule(); });
  // The groups appear only in the picker, not in the form, so a change refills the list of the
  // open picker and leaves the body alone. This is also how a search in the picker reaches its
  // rows.
  controller_->partyGroups.listen(this, [this](const auto&) {
    if (picker_ && pickerList_) fillGroupList(pickerList_, picker_);
  });
  connect(&AppService::instance(), &AppService::deviceScreenTypeChanged, this, schedule);
  // The first body is drawn at once instead of through the timer, so the screen is never shown
  // without one.
  rebuild();
  setFormKeys(this, {.save = [this] { controller_->saveDataToDb(); },
                     .changed = [this] { return controller_->hasChanges(); }});
}

QString AddPartyScreen::title() const {
  return controller_->isEdit() ? QStringLiteral("Update Party") : QStringLiteral("Add Party");
}

QString AddPartyScreen::buttonText() const { return controller_->isEdit() ? QStringLiteral("Update") : QStringLiteral("Save"); }

// Replaces the body with a new one for the present screen type. What the user typed survives
// because the fields store it in the controller's party and the new ones read it back as their
// initial value. Anything held by a widget alone, such as the cursor or the scroll position, goes
// with the old body.
void AddPartyScreen::rebuild() {
  if (body_) {
    layout_->removeWidget(body_);
    // Taken out of the layout now but deleted later, so that a widget of the old body whose event
    // is still being handled is not destroyed under it.
    body_->deleteLater();
  }
  body_ = isDesktop(AppService::deviceScreenType()) ? desktopBody() : mobileBody();
  layout_->addWidget(body_, 1);
}

// The wide arrangement: picture and main fields side by side, then the opening balance and the
// address, then the button. The flow layouts wrap their fields when the window is narrow. Party
// settings switch single fields on and off, and a field that is off is not created at all.
QWidget* AddPartyScreen::desktopBody() {
  const PartySettingsModel settings = controller_->partySettings();
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("addPartyDesktopBody"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 0, 24, 24);
  column->setSpacing(16);
  column->addWidget(new CustomDivider);

  auto* top = new QHBoxLayout;
  top->setSpacing(24);
  // The picture's column has stretch 1 and the fields' column stretch 3, so the fields get about
  // three quarters of the width.
  top->addWidget(profileImage(true), 1, Qt::AlignTop | Qt::AlignHCenter);
  auto* right = new QVBoxLayout;
  right->setSpacing(16);
  auto* gstRow = new FlowLayout(nullptr, 16, 16, Qt::AlignVCenter);
  if (settings.gstin) {
    gstRow->addWidget(gstinChoice());
    gstRow->addWidget(gstinOrPan(true));
  }
  // Depends on the registration alone and not on the gstin setting, here as in mobileBody().
  if (controller_->gstRegistered()) gstRow->addWidget(gstType());
  right->addLayout(gstRow);
  auto* typesRow = new FlowLayout(nullptr, 16, 16, Qt::AlignVCenter);
  typesRow->addWidget(contactTypes());
  typesRow->addWidget(primaryTypeField());
  right->addLayout(typesRow);
  auto* fields = new FlowLayout(nullptr, 16, 16, Qt::AlignVCenter);
  fields->addWidget(nameField());
  fields->addWidget(codeField());
  if (settings.partyDiscount) fields->addWidget(discountField());
  fields->addWidget(mobileField(true));
  fields->addWidget(altMobileField(true));
  fields->addWidget(emailField());
  if (settings.group) fields->addWidget(groupField(true));
  // Limit and days share one holder, so the flow layout treats them as a single item and wraps
  // them together.
  auto* credit = new QWidget;
  auto* creditRow = new QHBoxLayout(credit);
  creditRow->setContentsMargins(0, 0, 0, 0);
  creditRow->setSpacing(10);
  creditRow->addWidget(creditLimitField());
  creditRow->addWidget(creditDaysField());
  fields->addWidget(credit);
  if (settings.tdsRate) fields->addWidget(tdsRateField());
  right->addLayout(fields);
  top->addLayout(right, 3);
  column->addLayout(top);

  column->addWidget(new CustomDivider);
  auto* lower = new FlowLayout(nullptr, 16, 16, Qt::AlignHCenter | Qt::AlignVCenter);
  lower->addWidget(openingBalanceField());
  lower->addWidget(openingDateField());
  if (settings.partyAddress) {
    lower->addWidget(addressField(true));
    lower->addWidget(pinCodeField());
  }
  // Added even when the address fields are off; in mobileBody() this text belongs to the address
  // block and goes with it.
  lower->addWidget(cityStateText());
  column->addLayout(lower);
  column->addWidget(new CustomDivider);
  column->addWidget(footer(true), 0, Qt::AlignHCenter);
  column->addStretch(1);
  scroll->setWidget(content);
  return scroll;
}

// The narrow arrangement, a single scrolling column with the button fixed below it. While the
// controller is loading, a busy bar takes the place of the fields but the footer stays. The
// isLoading listener in the constructor brings the fields in afterwards.
QWidget* AddPartyScreen::mobileBody() {
  const PartySettingsModel settings = controller_->partySettings();
  auto* outer = new QWidget;
  outer->setObjectName(QStringLiteral("addPartyMobileBody"));
  auto* centre = new QHBoxLayout(outer);
  centre->setContentsMargins(0, 0, 0, 0);
  auto* holder = new QWidget;
  if (SizeConfig::isMobilePortrait) {
    centre->addWidget(holder, 1);  // a phone held upright: the full width
  } else {
    // In other cases the form keeps a width of 456 and the equal stretches on both sides hold it
    // in the middle.
    holder->setFixedWidth(456);
    centre->addStretch(1);
    centre->addWidget(holder);
    centre->addStretch(1);
  }
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* line = new QFrame;
  line->setFixedHeight(1);
  setRole(line, StyleRole::divider);
  column->addWidget(line);
  if (controller_->isLoading()) {
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("loadingIndicator"));
    // A range from 0 to 0 makes Qt draw a moving busy bar without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(160, 4);
    column->addStretch(1);
    column->addWidget(bar, 0, Qt::AlignCenter);
    column->addStretch(1);
  } else {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Hides the bars only; the content still scrolls.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    auto* fields = new QVBoxLayout(list);
    fields->setContentsMargins(0, 12, 0, 12);
    fields->setSpacing(0);
    fields->addWidget(profileImage(false), 0, Qt::AlignHCenter);
    // Each condition is tested before its builder is called, so a field that is switched off is
    // never made, and block() passes over the null left in its place. The braces also fix the
    // order in which the builders run, from left to right.
    fields->addWidget(block({settings.gstin ? gstinChoice() : nullptr, settings.gstin ? gstinOrPan(false) : nullptr,
                             controller_->gstRegistered() ? gstType() : nullptr, nameField(), codeField(),
                             settings.partyDiscount ? discountField() : nullptr, mobileField(false),
                             altMobileField(false), emailField()}));
    auto* credit = new QWidget;
    auto* creditRow = new QHBoxLayout(credit);
    creditRow->setContentsMargins(0, 0, 0, 0);
    creditRow->setSpacing(0);
    creditRow->addWidget(creditLimitField());
    creditRow->addWidget(creditDaysField());
    fields->addWidget(block({openingBalanceField(), settings.tdsRate ? tdsRateField() : nullptr, openingDateField(), credit}));
    fields->addWidget(block({contactTypes(), primaryTypeField(), settings.group ? groupField(false) : nullptr}));
    if (settings.partyAddress) fields->addWidget(block({addressField(false), pinCodeField(), cityStateText()}));
    fields->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
  }
  column->addWidget(footer(false));
  return outer;
}

// The two tiles show the state at the time of drawing and do not switch each other. A tap goes to
// the controller, and the change of gstRegistered has the form redrawn with the other tile set and
// the matching GSTIN or PAN field.
QWidget* AddPartyScreen::gstinChoice() {
  auto* w = new QWidget;
  w->setObjectName(QStringLiteral("gstinChoice"));
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(16, 0, 16, 0);
  row->setSpacing(12);
  row->addWidget(textLabel(QStringLiteral("GSTIN"), AppText::strong));
  const bool yes = controller_->gstRegistered();
  row->addWidget(new CustomRadioTile(yes, QStringLiteral("Yes"), [this](bool) { controller_->setGstRegistered(true); }));
  row->addWidget(new CustomRadioTile(!yes, QStringLiteral("No"), [this](bool) { controller_->setGstRegistered(false); }));
  row->addStretch(1);
  return w;
}

// One place in the form for two numbers: the GSTIN, up to 15 characters, for a registered party,
// otherwise the PAN, up to 10. Each is kept in its own member of party, so switching between Yes
// and No does not overwrite the other one here.
QWidget* AddPartyScreen::gstinOrPan(bool desktop) {
  AddParty& party = controller_->party;
  if (controller_->gstRegistered())
    return new CommonInputTextField({.hintText = QStringLiteral("Enter GSTIN*"),
                                     .initialValue = qs(party.gstin),
                                     .labelText = QStringLiteral("GSTIN*"),
                                     .isDesktopCaps = true,
                                     .maxLength = 15,
                                     .onChanged = [&party, c = controller_](const QString& t) {
                                       // Stored in capitals however it was typed, and stored
                                       // before the note is refreshed, so that the refresh runs
                                       // with the new number already in place.
                                       party.gstin = t.toUpper().toStdString();
                                       c->refreshGstinNote();
                                     }});
  (void)desktop;
  return new CommonInputTextField({.hintText = QStringLiteral("Enter PAN*"),
                                   .initialValue = qs(party.pan),
                                   .labelText = QStringLiteral("PAN*"),
                                   .isDesktopCaps = true,
                                   .maxLength = 10,
                                   .onChanged = [&party](const QString& t) { party.pan = t.toUpper().toStdString(); }});
}

// Shows the chosen GST type, or the hint when there is none, as an empty value stands for no
// choice. The desktop uses a fixed width so that the flow layout can line the fields up; the
// mobile column uses margins instead.
QWidget* AddPartyScreen::gstType() {
  auto* dd = new CustomDropDown({.value = controller_->selectedGstType().value_or(QString()),
                                 .hintText = QStringLiteral("GST Type*"),
                                 .onChanged = [this](const QString& t) { controller_->chooseGstType(t); },
                                 .items = controller_->gstTypes,
                                 .isFloatingLabel = true});
  dd->setObjectName(QStringLiteral("gstTypeDropDown"));
  if (isDesktop(AppService::deviceScreenType())) dd->setFixedWidth(220);
  else dd->setContentsMargins(16, 4, 16, 4);
  return dd;
}

QWidget* AddPartyScreen::contactTypes() {
  auto* w = new QWidget;
  w->setObjectName(QStringLiteral("contactTypes"));
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(16, 0, 16, 0);
  row->setSpacing(16);
  // The text is both the caption of the box and the key handed to toggleContactType(), so changing
  // a caption here changes the key as well.
  const std::pair<const char*, bool> boxes[] = {{"Customer", controller_->isCustomer()},
                                                {"Vendor", controller_->isVendor()},
                                                {"Employee", controller_->isEmployee()},
                                                {"Agent", controller_->isAgent()}};
  for (const auto& [type, on] : boxes) {
    const QString name = QString::fromLatin1(type);
    // The name is copied into the callback, because the loop's variable is gone by the time the
    // box is clicked.
    row->addWidget(customCheckBox(on, [this, name] { controller_->toggleContactType(name); }, name));
  }
  row->addStretch(1);
  return w;
}

// Offers the ticked types as candidates for the primary one. With "Customer" and "Vendor" ticked
// both are listed and primaryType is shown. With "Vendor" alone the list is empty, "Vendor" is
// shown as the value and the empty text says why there is nothing to pick. With none ticked the
// empty text asks for a type first.
QWidget* AddPartyScreen::primaryTypeField() {
  const QStringList types = controller_->contactTypes();
  CustomDropDownOptions options{.value = controller_->primaryType(),
                                .hintText = QStringLiteral("Select Primary Type"),
                                .onChanged = [this](const QString& t) { controller_->choosePrimaryType(t); },
                                .items = types.size() == 1 ? QStringList() : types,
                                .emptyText = types.isEmpty() ? QStringLiteral("Tick a party type first")
                                                             : QStringLiteral("The one type ticked is the primary type")};
  // Sets only what is displayed; primaryType in the controller is not written here.
  if (types.size() == 1) options.value = types.front();
  auto* dd = new CustomDropDown(options);
  dd->setObjectName(QStringLiteral("primaryTypeDropDown"));
  if (isDesktop(AppService::deviceScreenType())) dd->setFixedWidth(220);
  else dd->setContentsMargins(16, 4, 16, 4);
  return dd;
}

// The name is kept exactly as typed, without trimming, and written at each change, so that a
// rebuild at any moment finds the latest text.
QWidget* AddPartyScreen::nameField() {
  AddParty& party = controller_->party;
  return new CommonInputTextField({.hintText = QStringLiteral("Party Name*"),
                                   .initialValue = qs(party.name),
                                   .labelText = QStringLiteral("Party Name*"),
                                   .onChanged = [&party](const QString& t) { party.name = t.toStdString(); }});
}

QWidget* AddPartyScreen::codeField() {
  AddParty& party = controller_->party;
  return new CommonInputTextField({.hintText = QStringLiteral("Party Code*"),
                                   .initialValue = qs(party.party_code),
                                   .labelText = QStringLiteral("Party Code*"),
                                   .maxLength = 16,
                                   .onChanged = [&party](const QString& t) { party.party_code = t.toStdString(); }});
}

// A number with its kind, flat or percentage. Both parts report to the controller instead of
// writing to party, which is why party is const here.
QWidget* AddPartyScreen::discountField() {
  const AddParty& party = controller_->party;
  // Stays empty when no kind is set yet, so the drop-down starts without a choice.
  std::optional<QString> kind;
  if (controller_->discountKind())
    kind = *controller_->discountKind() == data::FlatPercentageOptions::flat ? QStringLiteral("Flat")
                                                                             : QStringLiteral("Percentage(%)");
  auto* field = new TextFormFieldWithDropdown(
      QStringLiteral("Select Type"), [this](const QString& label) { controller_->onDiscountKindChosen(label); }, kind,
      QStringLiteral("Discount"), QString::fromStdString(removeDecimalZeroFormat(party.discount_value)),
      {data::FlatPercentageOptions::flat, data::FlatPercentageOptions::percentage}, QStringLiteral("Discount"),
      {.onChanged = [this](const QString& t) { controller_->onDiscountChanged(t); }, .textInputType = KeyboardType::number});
  field->setObjectName(QStringLiteral("discountField"));
  // Typing a number sets the kind: the drop-down follows.
  QPointer<QComboBox> combo = field->dropDown();
  controller_->discountKind.listen(field, [combo](const std::optional<data::FlatPercentageOptions>& k) {
    if (!combo) return;
    // The indexes follow the order of the options passed above, flat at 0 and percentage at 1; -1
    // clears the choice. A change in that order has to be made here too.
    combo->setCurrentIndex(!k ? -1 : *k == data::FlatPercentageOptions::flat ? 0 : 1);
  });
  return field;
}

QWidget* AddPartyScreen::mobileField(bool desktop) {
  AddParty& party = controller_->party;
  (void)desktop;
  return new CommonInputTextField({.hintText = QStringLiteral("Mobile Number"),
                                   .initialValue = qs(party.mobile),
                                   .labelText = QStringLiteral("Mobile Number"),
                                   .keyboardType = KeyboardType::phone,
                                   .maxLength = 16,
                                   .onChanged = [&party](const QString& t) { party.mobile = t.toStdString(); }});
}

QWidget* AddPartyScreen::altMobileField(bool desktop) {
  AddParty& party = controller_->party;
  (void)desktop;
  return new CommonInputTextField({.hintText = QStringLiteral("Alternate Number(Optional)"),
                                   .initialValue = qs(party.alt_mobile),
                                   .labelText = QStringLiteral("Alternate Number"),
                                   .keyboardType = KeyboardType::phone,
                                   .maxLength = 16,
                                   .onChanged = [&party](const QString& t) { party.alt_mobile = t.toStdString(); }});
}

QWidget* AddPartyScreen::emailField() {
  AddParty& party = controller_->party;
  return new CommonInputTextField({.hintText = QStringLiteral("Email Id"),
                                   .initialValue = qs(party.email),
                                   .labelText = QStringLiteral("Email Id"),
                                   .keyboardType = KeyboardType::emailAddress,
                                   .onChanged = [&party](const QString& t) { party.email = t.toStdString(); }});
}

namespace {
// A frame that acts as a button. tap() runs the same action from code, which lets GroupRowKeys
// take a row with Enter just as a click would. It has no Q_OBJECT, so it is recognised with
// dynamic_cast and not with qobject_cast.
class TapFrame : public QFrame {
 public:
  explicit TapFrame(std::function<void()> onTap) : onTap_(std::move(onTap)) { setCursor(Qt::PointingHandCursor); }
  void tap() {
    if (onTap_) onTap_();
  }

 protected:
  void mouseReleaseEvent(QMouseEvent*) override {
    if (onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
};
// The group sheet's search drives its rows, as every picker's does: the first row shown is the
// current one (drawn on the pale blue with the accent line), Up and Down (Page Up, Page Down) move
// it while the typing stays in the search, and Enter takes it.
class GroupRowKeys : public QObject {
 public:
  // Made a child of the search field, so it is deleted together with it. The rows are held through
  // a guarded pointer, as their layout belongs to another branch of the picker and may go first.
  GroupRowKeys(QLineEdit* search, QVBoxLayout* rows) : QObject(search), rows_(rows) { search->installEventFilter(this); }

  // The rows were made anew: the first is the current one (once shown).
  void restart() {
    // The marking waits for the event loop because shown() counts visible rows only, and rows just
    // added to the layout are not visible yet.
    current_ = 0;
    QTimer::singleShot(0, this, [this] { mark(); });
  }

 protected:
  // Handles the moving keys and Enter before the search field sees them, and passes the rest on so
  // that typing works as usual. The position is held within the rows shown: with 10 rows, Page
  // Down goes from 3 to 8 and then to 9, the last. With no rows, Down gives -1, which marks
  // nothing, and Up or restart() brings it back to 0.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* k = static_cast<QKeyEvent*>(event);
    const int count = static_cast<int>(shown().size());
    switch (k->key()) {
      case Qt::Key_Down: current_ = std::min(current_ + 1, count - 1); break;
      case Qt::Key_Up: current_ = std::max(current_ - 1, 0); break;
      case Qt::Key_PageDown: current_ = std::min(current_ + 5, count - 1); break;
      case Qt::Key_PageUp: current_ = std::max(current_ - 5, 0); break;
      case Qt::Key_Return:
      case Qt::Key_Enter: {
        const std::vector<TapFrame*> rows = shown();
        // The test for rows has to come before the clamp, whose range would otherwise be 0 to -1,
        // which std::clamp does not allow. Enter is consumed even when there is nothing to take,
        // so it does not travel on from the search field.
        if (!rows.empty()) rows[static_cast<size_t>(std::clamp(current_, 0, count - 1))]->tap();
        return true;
      }
      default:
        return QObject::eventFilter(watched, event);
    }
    mark();
    return true;
  }

 private:
  // Collects the rows from the layout on each call instead of keeping a list, so rows that
  // fillGroupList() has already taken out are not counted, even while they wait for deletion. The
  // stretch at the end has no widget, and the cast of its null pointer leaves it out.
  std::vector<TapFrame*> shown() const {
    std::vector<TapFrame*> rows;
    if (!rows_) return rows;
    for (int i = 0; i < rows_->count(); ++i)
      if (auto* row = dynamic_cast<TapFrame*>(rows_->itemAt(i)->widget()); row && row->isVisible()) rows.push_back(row);
    return rows;
  }
  void mark() {
    const std::vector<TapFrame*> rows = shown();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
      TapFrame* row = rows[static_cast<size_t>(i)];
      const bool on = i == current_;
      // The property remembers how the row was last drawn, so only the row losing the mark and the
      // row gaining it get a new style sheet. On a new row it is unset and reads as false.
      if (row->property("kvCurrentRow").toBool() == on) continue;
      row->setProperty("kvCurrentRow", on);
      // The selector uses the row's object name, which keeps the background and the line off the
      // labels inside it. A row therefore needs its name before it is marked; fillGroupList() sets
      // it when the row is made.
      row->setStyleSheet(on ? QStringLiteral("#%1 { background: %2; border-left: 3px solid %3; }")
                                  .arg(row->objectName(), cssColor(AppColors::hoverBlue), cssColor(AppColors::accentBlue))
                            : QString());
      if (on)
        for (QWidget* p = row->parentWidget(); p; p = p->parentWidget())
          if (auto* scroll = qobject_cast<QScrollArea*>(p)) {
            // Scrolls the nearest scroll area above the row just far enough to show it, with 8
            // pixels to spare above or below.
            scroll->ensureWidgetVisible(row, 0, 8);
            break;
          }
    }
  }

  QPointer<QVBoxLayout> rows_;
  int current_ = 0;
};

}  // namespace

// Looks like an input field but holds no text of its own: it shows groupName and opens the picker.
// Choosing or clearing a group goes through the controller, and the change of groupName has the
// form redrawn.
QWidget* AddPartyScreen::groupField(bool desktop) {
  auto* holder = new QWidget;
  auto* outer = new QHBoxLayout(holder);
  outer->setContentsMargins(desktop ? 0 : 16, desktop ? 0 : 8, desktop ? 0 : 16, desktop ? 0 : 8);
  auto* box = new TapFrame([this] { openGroupPicker(); });
  box->setObjectName(QStringLiteral("groupField"));
  // A Tab stop: Enter, Space, Alt+Down or F4 open the group sheet, as a click does.
  box->setFocusPolicy(Qt::StrongFocus);
  openOnKeys(box, [this] { openGroupPicker(); });
  box->setFixedHeight(48);
  if (desktop) box->setFixedWidth(200);
  setRole(box, StyleRole::card);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(16, 0, 10, 0);
  const QString name = controller_->groupName();
  auto* text = textLabel(name.isEmpty() ? QStringLiteral("Group") : name,
                         AppText::body.sized(15).in(controller_->party.group ? AppColors::textColor : AppColors::hintGrey));
  text->setObjectName(QStringLiteral("groupFieldText"));
  text->setMinimumWidth(0);
  // With an ignored width the label no longer asks for the room of its full text, so a long group
  // name cannot push the field wider.
  text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Shortened by hand, as a QLabel does not add dots itself. On the desktop the box is 200 wide;
  // margins of 16 and 10 and the clear button of 18 leave 156 before spacing, and the text is cut
  // at 140.
  text->setText(text->fontMetrics().elidedText(text->text(), Qt::ElideRight, desktop ? 140 : 300));
  row->addWidget(text, 1);
  if (!name.isEmpty()) {
    auto* clear = roundCloseButton([this] { controller_->clearGroup(); });
    clear->setObjectName(QStringLiteral("groupClear"));
    clear->setFixedSize(18, 18);
    row->addWidget(clear);
  }
  outer->addWidget(box);
  return holder;
}

// An unset limit gives an empty field, while a limit of 0 is shown as "0.0". Once the text has
// been edited the limit is set: clearing the field stores 0 through numberOr0().
QWidget* AddPartyScreen::creditLimitField() {
  AddParty& party = controller_->party;
  return new CommonInputTextField({.hintText = QStringLiteral("Credit Limit"),
                                   .initialValue = party.credit_limit ? plainNumber(*party.credit_limit) : QString(),
                                   .labelText = QStringLiteral("Credit Limit"),
                                   .keyboardType = KeyboardType::number,
                                   .onChanged = [&party](const QString& t) { party.credit_limit = numberOr0(t); }});
}

QWidget* AddPartyScreen::creditDaysField() {
  AddParty& party = controller_->party;
  return new CommonInputTextField(
      {.hintText = QStringLiteral("Credit Days"),
       .initialValue = party.credit_days ? QString::number(*party.credit_days) : QString(),
       .labelText = QStringLiteral("Credit Days"),
       .isOnlyDigits = true,
       .keyboardType = KeyboardType::number,
       .onChanged = [&party](const QString& t) { party.credit_days = static_cast<std::int64_t>(t.toLongLong()); }});
}

// Lists the TDS rates as text and works with positions in that list: the selected uuid is turned
// into an index for the drop-down, and the index chosen is turned back into a uuid for the
// controller. An index of -1 means that no rate in the list matches.
QWidget* AddPartyScreen::tdsRateField() {
  QStringList entries;
  int chosen = -1;
  const auto& rates = controller_->tdsRates();
  for (size_t i = 0; i < rates.size(); ++i) {
    entries << tdsText(rates[i]);
    if (controller_->selectedTdsRateUuid() && rates[i].uuid == controller_->selectedTdsRateUuid()) chosen = static_cast<int>(i);
  }
  auto* dd = new CommonSearchDropDown({.label = QStringLiteral("TDS Rate"),
                                       .items = entries,
                                       .selected = chosen,
                                       .onChanged =
                                           [this](int index) {
                                             // The list is read again at the time of the choice,
                                             // so the index is checked against its present size
                                             // before use.
                                             const auto& list = controller_->tdsRates();
                                             if (index >= 0 && index < static_cast<int>(list.size()))
                                               controller_->chooseTdsRate(list[static_cast<size_t>(index)].uuid);
                                           },
                                       .search = true,
                                       .searchHint = QStringLiteral("Search Tds Rate")});
  dd->setObjectName(QStringLiteral("tdsRateDropDown"));
  if (isDesktop(AppService::deviceScreenType())) dd->setFixedWidth(220);
  else dd->setContentsMargins(16, 4, 16, 4);
  return dd;
}

// As with the credit limit, an unset balance shows an empty field, and text that is no number is
// stored as 0.
QWidget* AddPartyScreen::openingBalanceField() {
  AddParty& party = controller_->party;
  return new CommonInputTextField(
      {.hintText = QStringLiteral("Opening Balance"),
       .initialValue = party.opening_balance ? QString::fromStdString(kv::app::doubleString(*party.opening_balance)) : QString(),
       .labelText = QStringLiteral("Balance"),
       .imagePathOfSuffixIcon = iconPath(QStringLiteral("info-circle")),
       .keyboardType = KeyboardType::number,
       .onChanged = [&party](const QString& t) { party.opening_balance = numberOr0(t); }});
}

// The date is stored as milliseconds since the epoch at local midnight and read back in local
// time, so the same day comes out as long as the time zone stays the same. At UTC+5:30, 2 January
// 1970 is stored as 86400000 - 19800000 = 66600000. When the field reports no date, the stored one
// is kept.
QWidget* AddPartyScreen::openingDateField() {
  AddParty& party = controller_->party;
  std::optional<QDate> date;
  if (party.opening_bal_date) date = QDateTime::fromMSecsSinceEpoch(*party.opening_bal_date).date();
  auto* field = new CommonDateField(QStringLiteral("Date"), date, [&party](std::optional<QDate> d) {
    if (d) party.opening_bal_date = QDateTime(*d, QTime(0, 0)).toMSecsSinceEpoch();
  });
  if (isDesktop(AppService::deviceScreenType())) field->setFixedWidth(200);
  return field;
}

QWidget* AddPartyScreen::addressField(bool desktop) {
  AddParty& party = controller_->party;
  return new CommonInputTextField({.hintText = QStringLiteral("Enter Address"),
                                   .initialValue = qs(party.address_detail.address1),
                                   .labelText = QStringLiteral("Address"),
                                   .maxLines = desktop ? 1 : 3,
                                   .onChanged = [&party](const QString& t) { party.address_detail.address1 = t.toStdString(); }});
}

// Unlike the other address field, this one does not write to party itself: the text goes to
// onPinCodeChanged(). The city and state text and the GSTIN note have their own listeners in
// cityStateText(), so they can change while this field keeps the keyboard.
QWidget* AddPartyScreen::pinCodeField() {
  const AddParty& party = controller_->party;
  return new CommonInputTextField(
      {.hintText = QStringLiteral("Enter PIN Code"),
       .initialValue = party.address_detail.pincode ? QString::number(*party.address_detail.pincode) : QString(),
       .labelText = QStringLiteral("PIN Code*"),
       .isOnlyDigits = true,
       .keyboardType = KeyboardType::number,
       .maxLength = 6,
       .onChanged = [this](const QString& t) { controller_->onPinCodeChanged(t); }});
}

// Two labels that follow the controller by themselves, without a rebuild. On the desktop the first
// one keeps its width of 200 even when empty, so the fields beside it do not move when the text
// arrives; on mobile it is hidden until there is something to show.
QWidget* AddPartyScreen::cityStateText() {
  auto* text = textLabel(controller_->cityState(), AppText::label);
  text->setObjectName(QStringLiteral("cityState"));
  text->setContentsMargins(16, 0, 16, 0);
  const bool desktop = isDesktop(AppService::deviceScreenType());
  if (desktop) text->setFixedWidth(200);
  // Hidden only: shown before it has a parent, the label would open as a window of its own and
  // take the keyboard from the application's window.
  if (!desktop && controller_->cityState().isEmpty()) text->hide();
  // The label is passed as the listener's owner because a rebuild replaces it, while the
  // controller and its values live on.
  controller_->cityState.listen(text, [text, desktop](const QString& t) {
    text->setText(t);
    text->setVisible(desktop || !t.isEmpty());
  });
  // Under it, a GSTIN of another state than the PIN's is pointed out.
  auto* note = textLabel(controller_->gstinNote(), AppText::caption);
  note->setObjectName(QStringLiteral("gstinNote"));
  note->setWordWrap(true);
  note->setContentsMargins(16, 0, 16, 0);
  if (desktop) note->setFixedWidth(200);
  if (controller_->gstinNote().isEmpty()) note->hide();
  controller_->gstinNote.listen(note, [note](const QString& t) {
    note->setText(t);
    note->setVisible(!t.isEmpty());
  });
  auto* box = new QWidget;
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(4);
  v->addWidget(text);
  v->addWidget(note);
  return box;
}

// The round picture with a plus button on its edge, placed by coordinates instead of a layout so
// that they can overlap. The circle is 120 across on mobile; on the desktop it is 180 while empty
// and 160 with a picture.
QWidget* AddPartyScreen::profileImage(bool desktop) {
  const QString path = controller_->imagePath();
  const int diameter = path.isEmpty() ? (desktop ? 180 : 120) : (desktop ? 160 : 120);
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("profileImage"));
  holder->setFixedSize(diameter + 8, diameter + 8);
  auto* picture = new RoundPicture(path, diameter, QStringLiteral("upload_image"),
                                   path.isEmpty() ? std::nullopt : std::optional<unsigned>(AppColors::accentBlue), holder);
  picture->move(0, 0);
  connect(picture, &RoundPicture::clicked, this, [this, desktop] {
    if (desktop) controller_->selectImageForDesktop();
    else controller_->selectImage();
  });
  // Made after the picture, so it lies on top of it.
  auto* plus = new QPushButton(holder);
  plus->setObjectName(QStringLiteral("imagePlus"));
  plus->setFixedSize(32, 32);
  plus->setCursor(Qt::PointingHandCursor);
  plus->setIcon(svgIcon(iconPath(QStringLiteral("add")), QSize(18, 18), Qt::white));
  plus->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 16px; }")
                          .arg(cssColor(AppColors::accentBlue)));
  // Puts the button's lower right corner on that of the square around the circle: for a diameter
  // of 120 it starts at 88 and, being 32 wide, ends at 120. The holder is 8 larger and does not
  // clip it.
  plus->move(diameter - 32, diameter - 32);
  connect(plus, &QPushButton::clicked, this, [this] { controller_->selectImage(); });
  return holder;
}

// The text of the button is fixed when it is made, so it changes from Save to Update only with a
// new body. A tap calls the same saveDataToDb() as the form's save key.
QWidget* AddPartyScreen::footer(bool desktop) {
  auto* holder = new QWidget;
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(desktop ? 0 : 16, 8, desktop ? 0 : 16, 12);
  auto* button = new CustomPrimaryButton({.text = buttonText(),
                                          .onTap = [this] { controller_->saveDataToDb(); },
                                          .height = SizeConfig::isMobilePortrait ? 52 : 48});
  button->setObjectName(QStringLiteral("saveButton"));
  row->addWidget(button);
  return holder;
}

// Opens the sheet of saved groups: a header with the add button, a search field and the scrolling
// rows. It returns the overlay that has been opened.
DialogOverlay* AddPartyScreen::openGroupPicker() {
  // An earlier search would still narrow the list, so the text is cleared and the filter run again
  // before the rows are drawn.
  controller_->groupSearch.clear();
  controller_->filterGroupItems();
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("groupPicker"));
  content->setFixedHeight(371);
  content->setMinimumWidth(420);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("pickerHeader"));
  header->setAttribute(Qt::WA_StyledBackground, true);
  setRole(header, StyleRole::band, QStringLiteral("border-top-left-radius: 8px; border-top-right-radius: 8px;"));
  header->setFixedHeight(55);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(16, 0, 8, 0);
  headerRow->addWidget(textLabel(QStringLiteral("Saved Groups"), AppText::title.sized(15)), 1);
  auto* add = new TextButton(QStringLiteral("+Add Group"));
  add->setObjectName(QStringLiteral("addGroupButton"));
  headerRow->addWidget(add);
  column->addWidget(header);

  // Made here and handed to the search bar, because the key handling and the focus call below need
  // the field itself.
  auto* search = new QLineEdit;
  auto* searchHolder = new QWidget;
  auto* searchRow = new QHBoxLayout(searchHolder);
  searchRow->setContentsMargins(12, 8, 12, 4);
  searchRow->addWidget(new SearchBar(
      [this](const QString& t) {
        // The filter reads its text from the controller, so the text is stored first. The rows are
        // then refilled by the partyGroups listener in the constructor.
        controller_->groupSearch = t;
        controller_->filterGroupItems();
      },
      AppColors::hintGrey, QStringLiteral("Search Groups"), search));
  column->addWidget(searchHolder);

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* list = new QWidget;
  auto* listLayout = new QVBoxLayout(list);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(0);
  scroll->setWidget(list);
  column->addWidget(scroll, 1);

  auto* overlay = new DialogOverlay(window(), content, true);
  // These three are set before the first fill: fillGroupList() restarts the keys through
  // groupKeys_, and the partyGroups listener needs the other two to find the list for later
  // changes.
  picker_ = overlay;
  pickerList_ = listLayout;
  groupKeys_ = new GroupRowKeys(search, listLayout);
  fillGroupList(listLayout, overlay);
  connect(add, &QPushButton::clicked, this, [this] { openAddGroupDialog(); });
  overlay->open();
  // The field takes the keyboard once the sheet is open, so typing and the arrow keys work at
  // once.
  search->setFocus(Qt::OtherFocusReason);
  return overlay;
}

// Empties the list and fills it from partyGroups, each group followed by its children with a
// deeper indent. Only these two levels are drawn. It serves the first fill as well as each later
// change of the groups.
void AddPartyScreen::fillGroupList(QVBoxLayout* list, DialogOverlay* picker) {
  while (QLayoutItem* item = list->takeAt(0)) {
    // Deleting a layout item does not delete its widget, so both are disposed of. The widget goes
    // later, since this can run while one of the rows is still handling its click.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  // The group is copied into the row's callback, because partyGroups can be replaced by the next
  // search while the row still exists.
  auto row = [this, picker](const GroupItem& group, bool child) {
    auto* r = new TapFrame([this, group, picker] {
      // The keyboard goes on from the group to the next field (looked for once the form shows the
      // choice: closed first, while the field that opened the sheet still stands).
      if (picker) picker->dismissAfterChoice();
      controller_->chooseGroup(group);
    });
    r->setObjectName(child ? QStringLiteral("childGroupRow") : QStringLiteral("groupRow"));
    r->setFixedHeight(child ? 45 : 53);
    auto* line = new QHBoxLayout(r);
    line->setContentsMargins(child ? 40 : 16, 0, 16, 0);
    line->addWidget(textLabel(QString::fromStdString(group.name.value_or("")), child ? AppText::hint : AppText::title.sized(15)));
    return r;
  };
  for (const GroupItem& group : controller_->partyGroups()) {
    list->addWidget(row(group, false));
    for (const GroupItem& child : group.children) list->addWidget(row(child, true));
  }
  // Takes up the spare height, so a short list stays at the top instead of being spread out.
  list->addStretch(1);
  // The cast relies on groupKeys_ being set only to a GroupRowKeys, as openGroupPicker() does.
  // After a refill the first row becomes the current one again, because the old position may point
  // to another group or past the end.
  if (auto* keys = static_cast<GroupRowKeys*>(groupKeys_.data())) keys->restart();
}

// Opens the dialog for a new group, with a name and an optional parent. The name is emptied in the
// controller first, to match the empty field. It can lie above the group picker, whose list
// follows partyGroups when a group is added.
DialogOverlay* AddPartyScreen::openAddGroupDialog() {
  controller_->newGroupName.set(QString());
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("addGroupDialog"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 12);
  column->setSpacing(14);
  column->addWidget(textLabel(QStringLiteral("Add Party Group"), AppText::title));
  auto* name = new CommonInputTextField({.hintText = QStringLiteral("Enter Group Name "),
                                         .labelText = QStringLiteral("Group Name"),
                                         .onChanged = [this](const QString& t) { controller_->newGroupName.set(t); }});
  name->setObjectName(QStringLiteral("groupNameField"));
  column->addWidget(name);
  auto* parentHolder = new QWidget;
  auto* parentLayout = new QVBoxLayout(parentHolder);
  parentLayout->setContentsMargins(0, 0, 0, 0);
  column->addWidget(parentHolder);
  // The drop-down of the parent shows the choice by being made anew with it.
  auto makeParent = std::make_shared<std::function<void()>>();
  // The drawing function has to call itself again from the drop-down it makes. It holds itself
  // only weakly, since a strong pointer inside its own captures would keep it alive for good.
  std::weak_ptr<std::function<void()>> remake = makeParent;
  *makeParent = [this, parentLayout, remake] {
    while (QLayoutItem* item = parentLayout->takeAt(0)) {
      if (item->widget()) item->widget()->deleteLater();
      delete item;
    }
    QStringList names;
    // A copy, so that the names offered and the groups searched on a choice are the same list,
    // even if partyGroups changes in between. Only top-level groups are offered as a parent, which
    // fits the two levels drawn in the picker.
    const auto groups = controller_->partyGroups();
    for (const auto& g : groups) names << QString::fromStdString(g.name.value_or(""));
    const auto& parent = controller_->parentGroup();
    auto* dd = new CustomDropDown({.value = parent ? QString::fromStdString(parent->name.value_or("")) : QString(),
                                   .hintText = QStringLiteral("Primary"),
                                   .onChanged =
                                       [this, groups, remake](const QString& chosen) {
                                         // The drop-down reports a name, not a position, so the
                                         // group is looked up by it; of two groups with the same
                                         // name the first is taken.
                                         for (const auto& g : groups)
                                           if (QString::fromStdString(g.name.value_or("")) == chosen) {
                                             controller_->parentGroup.set(g);
                                             break;
                                           }
                                         // Drawn again only after this callback has returned,
                                         // because the redraw removes the very drop-down that is
                                         // reporting the choice. The strong pointer taken here
                                         // keeps the function alive until the timer fires.
                                         if (auto again = remake.lock())
                                           QTimer::singleShot(0, this, [again] { (*again)(); });
                                       },
                                   .items = names,
                                   .isFloatingLabel = true});
    dd->setObjectName(QStringLiteral("parentGroupDropDown"));
    parentLayout->addWidget(dd);
  };
  (*makeParent)();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new TextButton(QStringLiteral("Cancel"));
  auto* save = new TextButton(QStringLiteral("Save"));
  save->setObjectName(QStringLiteral("saveGroupButton"));
  buttons->addWidget(cancel);
  buttons->addWidget(save);
  column->addLayout(buttons);
  auto* overlay = new DialogOverlay(window(), content, true);
  // The empty callback exists for its capture: it is the owner that outlasts this method. When the
  // overlay or the content is destroyed the connection goes, the function is freed with it, and
  // the weak pointers give null.
  connect(overlay, &QObject::destroyed, content, [makeParent] {});  // holds the drawing function
  connect(cancel, &QPushButton::clicked, overlay, &DialogOverlay::dismiss);
  connect(save, &QPushButton::clicked, overlay, [this, overlay] {
    // Read at the time of the click, since the parent may have been changed after the dialog
    // opened. With no parent chosen, nullopt is passed and the drop-down shows its "Primary" hint.
    const auto& parent = controller_->parentGroup();
    controller_->addPartyGroupToDataBase(parent ? parent->uuid : std::nullopt);
    overlay->dismiss();
  });
  overlay->open();
  return overlay;
}

}  // namespace kv::app
