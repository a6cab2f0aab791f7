/*
 * Builds the form for adding a bank account and hands what was entered back to the page that
 * opened it. The fields are bound to the observable values of a controller, so the screen keeps no
 * copy of its own: typing changes the controller, and Add reads it once, at the click. Cancel
 * leaves without a result. The route makes the controller first, registers it with the route
 * context, and then builds the screen on it.
 */
#include "bank_details/add_bank_details.h"

#include <QDate>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shell/amounts.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "settings/form_parts.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/drop_downs.h"
#include "widgets/input_fields.h"

namespace kv::app {

namespace {
// Used for the form and for the bottom bar, so that the buttons line up with the fields above
// them.
constexpr int kFormWidth = 560;

// One button of the bottom bar, filled or outlined. The style, the object name and the pressed
// colour all follow from `filled`; the caller places the button in a layout, which gives it a
// parent.
QPushButton* barButton(const QString& text, bool filled) {
  auto* button = new QPushButton(text);
  button->setObjectName(filled ? QStringLiteral("addButton") : QStringLiteral("cancelButton"));
  button->setCursor(Qt::PointingHandCursor);
  button->setFont(appFont(16, QFont::Bold));
  // Scaled to the screen and cut to whole pixels: a multiplier of 1.25 gives 60.
  button->setFixedHeight(static_cast<int>(48 * SizeConfig::heightMultiplier));
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The two looks swap fill and ink: white on blue when filled, blue on white when not. The border
  // is blue in both.
  const QString fill = filled ? cssColor(AppColors::accentBlue) : QStringLiteral("white");
  const QString ink = filled ? QStringLiteral("white") : cssColor(AppColors::accentBlue);
  // While pressed, the filled button turns 30 percent lighter and the outlined one light blue.
  button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; }"
                                       "QPushButton:pressed { background: %4; }")
                            .arg(fill, ink, cssColor(AppColors::accentBlue),
                                 filled ? argb(AppColors::accentBlue).lighter(130).name() : cssColor(AppColors::lightBlue)));
  return button;
}

// A text field whose hint and label are the same text.
QWidget* textField(const QString& label, Rx<QString>& value, CustomTextFormFieldOptions options = {},
                   std::vector<TextInputFormatter> formatters = {}) {
  return boundTextField(label, label, value, std::move(options), std::move(formatters));
}

// Both drop-downs of the form offer the same choices, from bankDetailChoices().
QWidget* dropDown(const QString& hint, Rx<QString>& value) {
  auto* holder = boundDropDown(value, CustomDropDownOptions{.hintText = hint,
                                                            .items = bankDetailChoices(),
                                                            .borderColor = AppColors::borderGrey,
                                                            .isFloatingLabel = true,
                                                            .labelPadding = 12,
                                                            .rightPadding = 12});
  // The hint serves as the object name exactly as written, asterisk included, so changing the text
  // on screen also changes the name by which the widget can be found.
  holder->setObjectName(hint);
  return holder;
}
}  // namespace

// The result of the page. Its keys are what the receiving page looks values up by, so renaming one
// here breaks that lookup. The values are passed as text, the opening balance too, and the date
// keeps the form dd/MM/yyyy.
QVariantMap AddBankDetailsController::values() const {
  return {{"bankName", bankName()},           {"bankProvider", bankProvider()},
          {"accountHolder", accountHolder()}, {"accountType", accountType()},
          {"accountNumber", accountNumber()}, {"reAccountNumber", reAccountNumber()},
          {"ifscCode", ifscCode()},           {"branch", branch()},
          {"upiId", upiId()},                 {"ledgerCode", ledgerCode()},
          {"openingBalance", openingBalance()}, {"openingBalanceDate", openingBalanceDate()}};
}

QStringList bankDetailChoices() { return {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}; }

// The controller must not be null and must outlive the screen: it is used at once to bind the
// fields, and again by the date box and the Add button.
AddBankDetailsScreen::AddBankDetailsScreen(AddBankDetailsController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("addBankDetailsScreen"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(new CustomAppBar({.title = QStringLiteral("Add Bank Details")}));
  page->addWidget(greyBand(4));

  QVBoxLayout* column = nullptr;
  // Returns the outer widget for the scroll area and sets `column` to the layout that takes the
  // rows; until this call `column` is null.
  QWidget* body = centredColumn(kFormWidth, 0, &column);
  column->addSpacing(6);
  AddBankDetailsController& c = *controller_;
  const KeyboardType number = KeyboardType::number;
  addFormRow(column, textField(QStringLiteral("Bank Name/Display Name"), c.bankName));
  addFormRow(column, dropDown(QStringLiteral("Bank Provider*"), c.bankProvider));
  addFormRow(column, textField(QStringLiteral("Account  Holder"), c.accountHolder));
  addFormRow(column, dropDown(QStringLiteral("Account Type*"), c.accountType));
  // Only digits are taken, but the value stays text, so leading zeros survive: 00123 is not
  // shortened to 123.
  addFormRow(column, textField(QStringLiteral("Bank Account Number*"), c.accountNumber,
                           {.keyboardType = number, .isOnlyDigits = true}));
  addFormRow(column, textField(QStringLiteral("Re-Bank Account Number*"), c.reAccountNumber,
                           {.keyboardType = number, .isOnlyDigits = true}));
  addFormRow(column, textField(QStringLiteral("IFSC Code*"), c.ifscCode,
                           {.imagePathOfSuffixIcon = iconPath(QStringLiteral("search")), .maxLength = 16}));
  addFormRow(column, textField(QStringLiteral("Branch"), c.branch));
  addFormRow(column, textField(QStringLiteral("UPI Id"), c.upiId, {.imagePathOfSuffixIcon = iconPath(QStringLiteral("refresh"))}));
  addFormRow(column, textField(QStringLiteral("Ledger code*"), c.ledgerCode, {.maxLength = 16}));
  column->addSpacing(6);
  column->addWidget(greyBand(4));
  column->addSpacing(6);
  addFormRow(column, textField(QStringLiteral("Opening Balance"), c.openingBalance, {.keyboardType = number}));

  // The opening balance date: the chosen date, or "Date" while none is chosen.
  auto* dateHolder = new QWidget;
  dateHolder->setObjectName(QStringLiteral("openingBalanceDate"));
  auto* dateLayout = new QVBoxLayout(dateHolder);
  dateLayout->setContentsMargins(0, 0, 0, 0);
  auto placeDate = [this, dateHolder, dateLayout] {
    // The box gets its text and border colour as it is made, so a changed date means a new box in
    // place of the old one.
    clearLayout(dateLayout);
    const QString date = controller_->openingBalanceDate();
    auto* box = new BoxWithSuffixIcon(
        date.isEmpty() ? QStringLiteral("Date") : date,
        [this] {
          // Reads the date back in the form in which it is stored, so 05/03/2024 opens the picker
          // on 5 March. An empty text gives an invalid date, and the picker opens on today.
          const QDate shown = QDate::fromString(controller_->openingBalanceDate(), QStringLiteral("dd/MM/yyyy"));
          showAppDatePicker(this, shown.isValid() ? shown : QDate::currentDate(), [this](std::optional<QDate> picked) {
            // Closing the picker without a choice keeps the earlier date. A chosen one is only
            // stored here; the listener below then redraws the box.
            if (picked) controller_->openingBalanceDate.set(picked->toString(QStringLiteral("dd/MM/yyyy")));
          });
        },
        24, 24, date.isEmpty() ? AppColors::borderGrey : AppColors::accentBlue, dateHolder);
    if (!date.isEmpty()) box->showAsValue();
    dateLayout->addWidget(box);
  };
  // Draws the box for the date the controller holds now; later changes come through the listener.
  placeDate();
  // `placeDate` works on raw pointers to `dateHolder` and its layout, so the listener is
  // registered with `dateHolder` and not with the screen.
  c.openingBalanceDate.listen(dateHolder, [placeDate](const QString&) { placeDate(); });
  addFormRow(column, dateHolder);
  column->addStretch(1);
  // The stretch gives the form all the spare height, which keeps the bar at the bottom while the
  // fields scroll.
  page->addWidget(scrollBody(body), 1);

  page->addWidget(greyBand(static_cast<int>(2 * SizeConfig::heightMultiplier)));
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("bottomBar"));
  // Lets a plain QWidget paint a background that comes from a style sheet.
  bar->setAttribute(Qt::WA_StyledBackground, true);
  setRole(bar, StyleRole::page);
  auto* shadow = new QGraphicsDropShadowEffect(bar);
  shadow->setBlurRadius(12);
  // A negative offset throws the shadow upwards, over the end of the form.
  shadow->setOffset(0, -2);
  shadow->setColor(QColor(0, 0, 0, 30));
  bar->setGraphicsEffect(shadow);
  QVBoxLayout* barColumn = nullptr;
  QWidget* barBody = centredColumn(kFormWidth, 0, &barColumn);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(16, 12, 16, 12);
  buttons->setSpacing(static_cast<int>(18 * SizeConfig::widthMultiplier));
  QPushButton* cancel = barButton(QStringLiteral("Cancel"), false);
  QPushButton* add = barButton(QStringLiteral("Add"), true);
  buttons->addWidget(cancel);
  buttons->addWidget(add);
  barColumn->addLayout(buttons);
  auto* barLayout = new QVBoxLayout(bar);
  barLayout->setContentsMargins(0, 0, 0, 0);
  barLayout->addWidget(barBody);
  page->addWidget(bar);

  connect(cancel, &QPushButton::clicked, this, [this] {
    if (Navigator* navigator = Navigator::of(this)) navigator->pop();
  });
  connect(add, &QPushButton::clicked, this, [this] {
    // The values are collected at the click, so they hold the latest entries.
    if (Navigator* navigator = Navigator::of(this)) navigator->pop(controller_->values());
  });
}

// The route takes no argument. Each opening gets a controller of its own, so entries from an
// earlier visit do not show up again.
void registerBankDetailsRoutes(RouteTable& table) {
  table.add(QString::fromLatin1(routes::addBankDetails), [](const QVariant&, RouteContext& context) -> QWidget* {
    auto* controller = context.registerController(new AddBankDetailsController);
    return new AddBankDetailsScreen(controller);
  });
}

}  // namespace kv::app
