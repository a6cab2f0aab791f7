/*
 * Lets the user edit one business's financial settings: a controller holds the values in
 * observables, and a screen redraws its rows from them. Opening the route starts a read on the
 * database worker; the row found fills the observables and becomes the baseline for telling
 * whether anything changed. Row widgets write into the observables or go through the controller,
 * which refuses a wrong year start or an unsuitable number of decimals. Saving copies the values
 * into a plain struct, writes them on the worker and, after success, hands the stored row to the
 * data layer and asks the screen to close.
 */
#include "settings/financial_settings.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shell/ardeno_app.h"
#include "data/metadata.h"
#include "data/result.h"
#include "data/session.h"
#include "data/settings_services.h"
#include "shell/formats.h"
#include "shell/metadata_bloc.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "settings/form_parts.h"
#include "shell/theme.h"
#include "shell/user_text.h"
#include "widgets/chrome.h"
#include "widgets/drop_downs.h"
#include "widgets/input_fields.h"
#include "widgets/popup_list.h"
#include "widgets/form_keys.h"

namespace kv::app {

namespace {
constexpr int kFinancialFormWidth = 600;
// The plus button stops here. A stored row may still hold more, since storedPlaces() accepts up to
// 6.
constexpr int kMaxDecimalLimit = 4;
// Used for a write that yields no id, for a failed result and for a failure of the worker itself,
// so the three read alike.
constexpr const char* kNotSaved = "Financial settings could not be saved";

// What the save writes, taken from the controller on the user-interface thread.
struct Entered {
  // An optional left empty is written to the row as an empty column, which is how "not chosen" is
  // stored.
  std::optional<std::string> salesTaxType;
  std::optional<std::string> purchaseTaxType;
  std::string roundOffType;
  std::optional<std::int64_t> bookStartDate;
  std::optional<std::int64_t> fyStartDate;
  std::int64_t decimalLimit = 1;
};

// The code, not the title shown in the drop-down, is what the row stores; apply() turns it back
// with getTaxTypeEnumValue().
std::optional<std::string> taxCode(const std::optional<data::TaxType>& t) {
  if (!t) return std::nullopt;
  return std::string(data::taxTypeCode(*t));
}

// The decimal places the business's amounts are kept at now (2 when the row has none).
int storedPlaces(const db::Setting_financial& row) {
  // Out-of-range columns are pulled into 0 to 6, so a stored 8 counts as 6 and a stored -1 as 0.
  return static_cast<int>(std::clamp<std::int64_t>(row.decimal_limit.value_or(2), 0, 6));
}

// The selected business's row, written as the screen's values. Runs on the database worker.
data::Result<db::Setting_financial> writeFinancialSettings(const Entered& e) {
  // An exception thrown in here is how the steps below give up; nothing is assigned to
  // result.dataClass until the row has been written.
  return data::runGuarded<db::Setting_financial>("Updated Successfully", [&](auto& result) {
    const auto business = data::selectedBusinessUuid();
    if (!business) throw std::runtime_error("No business is selected");
    // Starting from the row already stored keeps the columns this screen does not edit; a business
    // without one starts from a blank row.
    auto existing = db::Setting_financial().select().business_uuid().equals(*business).toSingle();
    db::Setting_financial row = existing ? *existing : db::Setting_financial::blank();
    if (!existing) {
      // Set for a new row only, so an existing row keeps the currency it has.
      row.business_uuid = *business;
      row.currency_code = "INR";
    }
    // Fewer places than the stored amounts have would rewrite them when their documents are
    // next written: refused, the books stay as they are.
    data::requireDecimalLimitKeepsTheBooks(*business, storedPlaces(row), static_cast<int>(e.decimalLimit));
    // Assigned after the check above on purpose: storedPlaces(row) must see the old decimal limit.
    // Were the new one set first, the check would compare it with itself.
    row.book_start_date = e.bookStartDate;
    row.fy_start_date = e.fyStartDate;
    row.decimal_limit = e.decimalLimit;
    row.round_off_type = e.roundOffType;
    row.sales_tax_type = e.salesTaxType;
    row.purchase_tax_type = e.purchaseTaxType;
    // A row that was found goes through upsert() and a blank one through saveAs(); an empty id
    // from either counts as a failed write.
    const auto id = existing ? row.upsert() : row.saveAs();
    if (!id) throw std::runtime_error(kNotSaved);
    // A new row has no id of its own until now, and the caller passes this copy on as the settings
    // in force.
    row.id = id;
    result.dataClass = row;
  });
}

// A row of the form: the label and its information icon at the left, the value at the right.
QWidget* settingRow(const QString& label, QWidget* value, int height = 52) {
  auto* row = new QWidget;
  row->setObjectName(label);
  row->setFixedHeight(height);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(16, 0, 16, 0);
  // The label takes all the spare width, which pushes the value to the right edge.
  layout->addWidget(labelWithInfo(label), 1);
  layout->addWidget(value);
  return row;
}

// An empty `value` leaves the hint showing. The Currency row relies on this: it passes its text as
// the hint, with no items and no callback.
QWidget* dropDown(const QString& name, const QString& value, const QString& hint, const QStringList& items, int width,
                  std::function<void(const QString&)> onChanged) {
  auto* d = new CustomDropDown({.value = value, .hintText = hint, .onChanged = std::move(onChanged), .items = items});
  d->setObjectName(name);
  d->setFixedWidth(width);
  return d;
}

// The date with a calendar icon; a tap calls onTap.
class DateText : public QWidget {
 public:
  // The text is fixed at construction. A newly picked date appears because the screen's rebuild()
  // replaces the whole widget.
  DateText(const QString& name, const QString& text, std::function<void()> onTap) : onTap_(std::move(onTap)) {
    setObjectName(name);
    setCursor(Qt::PointingHandCursor);
    // A Tab stop: Enter, Space, Alt+Down or F4 open the calendar, as a click does.
    setFocusPolicy(Qt::StrongFocus);
    openOnKeys(this, [this] {
      if (onTap_) onTap_();
    });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("dateText"));
    setTextStyle(label, AppText::body);
    row->addWidget(label);
    auto* icon = new QLabel(this);
    icon->setPixmap(svgPixmap(iconPath(QStringLiteral("calendar")), QSize(22, 22), argb(AppColors::iconGrey),
                              devicePixelRatioF()));
    row->addWidget(icon);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Acts on release and only inside the widget, so a press that is dragged off before letting go
    // opens nothing.
    if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

QPushButton* stepButton(const QString& name, const QString& icon) {
  auto* b = new QPushButton;
  b->setObjectName(name);
  b->setCursor(Qt::PointingHandCursor);
  b->setFixedSize(32, 32);
  b->setIcon(svgIcon(iconPath(icon), QSize(18, 18), argb(AppColors::accentBlue)));
  b->setIconSize(QSize(18, 18));
  // A radius of 16 on the 32 by 32 button makes it a circle; change the two together.
  b->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid %1; border-radius: 16px; }"
                                  "QPushButton:pressed { background: %2; }")
                       .arg(cssColor(AppColors::borderGrey), cssColor(AppColors::lightBlue)));
  return b;
}
}  // namespace

// kept_ can be filled from values() here because it is declared after the observables, which
// therefore already hold their defaults. Moving it above them in the class would read
// unconstructed members.
FinancialSettingsController::FinancialSettingsController(MetaDataBloc* metaDataBloc, QObject* parent)
    : Controller(parent), metaDataBloc_(metaDataBloc), kept_(values()) {}

// A value added to the screen must be added here and to the Values struct as well, or hasChanges()
// will not notice edits to it.
FinancialSettingsController::Values FinancialSettingsController::values() const {
  return {.salesTaxType = salesTaxType(),
          .purchaseTaxType = purchaseTaxType(),
          .roundOffType = roundOffType(),
          .bookStartDate = bookStartDate(),
          .fyStartDate = fyStartDate(),
          .decimalLimit = decimalLimit()};
}

bool FinancialSettingsController::hasChanges() const { return !(values() == kept_); }

// Uses the machine's local zone, as dayOf() does, so the pair round-trips while the zone stays the
// same. With India's UTC+5:30, 1 April 2024 becomes 1711909800000, which is 18:30 UTC on 31 March;
// a machine set to UTC would read that back as 31 March.
qint64 FinancialSettingsController::dayMillis(QDate day) { return day.startOfDay().toMSecsSinceEpoch(); }

QDate FinancialSettingsController::dayOf(qint64 millis) { return QDateTime::fromMSecsSinceEpoch(millis).date(); }

// Reads on the worker and applies the row in the callback. Without a selected business the read
// gives no row, and apply() then leaves the form alone. isLoading is cleared on success and
// failure alike.
void FinancialSettingsController::loadData() {
  isLoading.set(true);
  requests_.run<std::optional<db::Setting_financial>>(
      this,
      []() -> std::optional<db::Setting_financial> {
        const auto business = data::selectedBusinessUuid();
        if (!business) return std::nullopt;
        // Read as the start read it: a value that cannot be read shows its default.
        return data::readFinancialSettings(*business);
      },
      [this](std::optional<db::Setting_financial> row) {
        apply(row);
        isLoading.set(false);
      },
      [this](const std::string& error) {
        isLoading.set(false);
        emit message(workerFailure(error, QStringLiteral("Financial settings could not be read")), SnackBarTypes::error);
      });
}

// Copies a stored row into the observables, then takes the result as the new baseline, so a
// freshly loaded form has no changes.
void FinancialSettingsController::apply(const std::optional<db::Setting_financial>& row) {
  if (!row) return;  // the initial values stay
  salesTaxType.set(row->sales_tax_type ? data::getTaxTypeEnumValue(*row->sales_tax_type) : std::nullopt);
  purchaseTaxType.set(row->purchase_tax_type ? data::getTaxTypeEnumValue(*row->purchase_tax_type) : std::nullopt);
  // An empty column gives an empty text, which replaces the initial "Normal" and makes the
  // drop-down show its hint.
  roundOffType.set(QString::fromStdString(row->round_off_type.value_or("")));
  // An empty column means the decimal places every amount uses already: 2.
  decimalLimit.set(static_cast<int>(row->decimal_limit.value_or(2)));
  storedLimit_ = storedPlaces(*row);
  // The cached count belongs to the row read before; the next step below storedLimit_ has to count
  // again.
  placesInUse_.reset();
  // An empty date column leaves the date already in the form, unlike the tax types above, which
  // are cleared.
  if (row->fy_start_date) fyStartDate.set(dayOf(*row->fy_start_date));
  if (row->book_start_date) bookStartDate.set(dayOf(*row->book_start_date));
  // Must come last: set any earlier, the values applied after it would count as the user's own
  // edits.
  kept_ = values();
}

void FinancialSettingsController::pickFyStartDate(QDate day) {
  // 1 April of any year passes, while 2 April or 31 March is refused before the observable is
  // touched.
  if (day.month() != 4 || day.day() != 1) {
    emit message(QStringLiteral("The financial year starts on 1 April"), SnackBarTypes::error);
    return;
  }
  fyStartDate.set(day);
}

void FinancialSettingsController::increaseDecimalLimit() {
  // At 3 the press gives 4; at 4, or at a larger value loaded from the row, it only reports the
  // limit.
  if (decimalLimit() >= kMaxDecimalLimit) {
    emit message(QStringLiteral("Max decimal digit can't be more than 4"), SnackBarTypes::error);
    return;
  }
  decimalLimit.set(decimalLimit() + 1);
}

// Steps that stay at or above the stored limit are taken at once; going lower needs the number of
// places really in use. With a stored limit of 2 and 4 shown, presses to 3 and 2 are immediate,
// but the press to 1 must look at the books.
void FinancialSettingsController::decreaseDecimalLimit() {
  // Down to whole rupees: a business may keep its books without paise, but not below the places
  // its stored amounts have (they are read once, on the database worker, when first needed).
  if (decimalLimit() <= 0) return;
  const int next = decimalLimit() - 1;
  if (next >= storedLimit_) {
    decimalLimit.set(next);
    return;
  }
  // Shared by the cached and the worker path. If the amounts use 2 places, a step to 1 is refused
  // with a message naming what they use; if they use 1, it goes through.
  auto decide = [this, next](int inUse) {
    if (next < inUse) {
      emit message(QString::fromStdString(data::tooFewDecimalPlacesMessage(inUse)), SnackBarTypes::error);
      return;
    }
    // The answer may arrive after further presses. Two quick presses at 2 both ask for 1: the
    // first answer sets 1, and the second finds 1 rather than 2 and does nothing.
    if (decimalLimit() == next + 1) decimalLimit.set(next);
  };
  if (placesInUse_) {
    decide(*placesInUse_);
    return;
  }
  // Copied so that the function run on the worker does not read the controller's members from
  // another thread.
  const int stored = storedLimit_;
  DatabaseWorker::instance().run<int>(
      this,
      [stored]() -> int {
        const auto business = data::selectedBusinessUuid();
        // Without a selected business there are no amounts to protect, so 0 lets the step through.
        return business ? data::decimalPlacesInUse(*business, stored) : 0;
      },
      [this, decide](int inUse) {
        // Kept for later presses, which are then decided without another read until apply() resets
        // it.
        placesInUse_ = inUse;
        decide(inUse);
      },
      [this](const std::string& error) {
        emit message(workerFailure(error, QStringLiteral("Financial settings could not be read")), SnackBarTypes::error);
      });
}

// Takes a snapshot of the form, writes it on the worker and publishes the stored row afterwards. A
// failure leaves both the settings in force and kept_ as they were, so the form still counts as
// changed.
void FinancialSettingsController::saveData() {
  // The button is disabled while saving, but Enter calls this directly, so a second save has to be
  // stopped here too.
  if (isSaving()) return;
  Entered e;
  e.salesTaxType = taxCode(salesTaxType());
  e.purchaseTaxType = taxCode(purchaseTaxType());
  e.roundOffType = roundOffType().toStdString();
  if (bookStartDate()) e.bookStartDate = dayMillis(*bookStartDate());
  if (fyStartDate()) e.fyStartDate = dayMillis(*fyStartDate());
  e.decimalLimit = decimalLimit();
  isSaving.set(true);
  DatabaseWorker::instance().run<data::Result<db::Setting_financial>>(
      this, [e] { return writeFinancialSettings(e); },
      [this](data::Result<db::Setting_financial> result) {
        isSaving.set(false);
        // A result can arrive normally and still report a refused write, such as too few decimal
        // places; the error callback below covers a failure of the run itself.
        if (!result.isSuccess || !result.dataClass) {
          emit message(shownError(result, QString::fromUtf8(kNotSaved)), SnackBarTypes::error);
          return;
        }
        // One row in force everywhere: the data layer's settings and the held ones.
        data::setFinancialSettings(*result.dataClass);
        // The pointer is null when the route was opened without an application scope.
        if (metaDataBloc_) metaDataBloc_->financialSetting = data::FinancialSetting::fromMap(result.dataClass->toMap());
        // Moved on before closeRequested(), so the form no longer counts as changed when the
        // screen is told to close.
        kept_ = values();
        emit message(QString::fromStdString(result.message), SnackBarTypes::success);
        emit closeRequested();
      },
      [this](const std::string& error) {
        isSaving.set(false);
        emit message(workerFailure(error, QString::fromUtf8(kNotSaved)), SnackBarTypes::error);
      });
}

// Builds the fixed frame once: app bar, scrolling body and bottom bar. Only the contents of rows_
// are replaced later, so the Update button and its connection survive each rebuild().
FinancialSettingsScreen::FinancialSettingsScreen(FinancialSettingsController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("financialSettingsScreen"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(new CustomAppBar({.title = QStringLiteral("Financial Settings"), .onBack = [this] { leaveForm(this); }}));
  page->addWidget(greyBand(2));

  QVBoxLayout* column = nullptr;
  QWidget* body = centredColumn(kFinancialFormWidth, 0, &column);
  rows_ = new QWidget;
  rows_->setObjectName(QStringLiteral("financialRows"));
  auto* rowsLayout = new QVBoxLayout(rows_);
  rowsLayout->setContentsMargins(0, 8, 0, 8);
  rowsLayout->setSpacing(4);
  column->addWidget(rows_);
  column->addStretch(1);
  page->addWidget(scrollBody(body), 1);

  QVBoxLayout* barColumn = nullptr;
  QWidget* bar = centredColumn(kFinancialFormWidth, 0, &barColumn);
  QPushButton* update = formButton(QStringLiteral("Update"), QStringLiteral("updateButton"));
  barColumn->setContentsMargins(16, 12, 16, 16);
  barColumn->addWidget(update);
  page->addWidget(bar);
  update_ = update;
  connect(update, &QPushButton::clicked, controller_, &FinancialSettingsController::saveData);
  // Enter updates as the button does; Esc, the back arrow and the menu leave, asking first while a
  // value differs from the stored one (a date or a choice is no typing, so that cannot tell).
  setFormKeys(this, {.save = [this] { controller_->saveData(); },
                     .changed = [this] { return controller_->hasChanges(); }});

  connect(controller_, &FinancialSettingsController::message, this,
          [this](const QString& text, SnackBarTypes type) { showSnackBar(this, text, type); });
  connect(controller_, &FinancialSettingsController::closeRequested, this, [this] {
    if (Navigator* navigator = Navigator::of(this)) navigator->pop();
  });
  // Generic because the observables carry different types; the new value is ignored, as rebuild()
  // reads everything from the controller.
  auto redraw = [this](const auto&) { rebuild(); };
  FinancialSettingsController& c = *controller_;
  c.salesTaxType.listen(this, redraw);
  c.purchaseTaxType.listen(this, redraw);
  c.roundOffType.listen(this, redraw);
  c.bookStartDate.listen(this, redraw);
  c.fyStartDate.listen(this, redraw);
  c.decimalLimit.listen(this, redraw);
  c.isSaving.listen(this, redraw);
  // The first drawing shows the values as they stand, defaults included; a row that arrives later
  // redraws through the listeners above.
  rebuild();
}

// Replaces all rows from the controller's current values. The row widgets hold no state worth
// keeping, so whatever must outlast a redraw belongs in the controller.
void FinancialSettingsScreen::rebuild() {
  auto* layout = static_cast<QVBoxLayout*>(rows_->layout());
  clearLayout(layout);
  FinancialSettingsController& c = *controller_;
  update_->setEnabled(!c.isSaving());

  layout->addWidget(settingRow(QStringLiteral("Currency"),
                               dropDown(QStringLiteral("currency"), {}, c.currency(), {}, 180, {})));

  // The lambdas keep a reference to the controller's observable, not a copy, so the picker opens
  // on the date held at the moment of the tap.
  auto dateRow = [this](const QString& label, Rx<std::optional<QDate>>& date, std::function<void(QDate)> pick) {
    const QString text = date() ? formatDate(date()->startOfDay(), dateFormat) : QStringLiteral("Select date");
    auto* value = new DateText(label, text, [this, &date, pick] {
      // On the field's date (Enter at once keeps it), else on today.
      showAppDatePicker(this, date().value_or(QDate::currentDate()), [pick](std::optional<QDate> picked) {
        if (picked) pick(*picked);  // a cancelled picker changes nothing
      });
    });
    return settingRow(label, value);
  };
  layout->addWidget(dateRow(QStringLiteral("Book Start Date"), c.bookStartDate,
                            [&c](QDate day) { c.bookStartDate.set(day); }));
  // Goes through the controller because this date has a rule to pass, whereas the book start date
  // above is set directly and may be any day.
  layout->addWidget(dateRow(QStringLiteral("FY Start Date"), c.fyStartDate,
                            [&c](QDate day) { c.pickFyStartDate(day); }));

  // The tax types of sales and purchases, joined by a line at their left.
  auto taxRow = [](const QString& label, Rx<std::optional<data::TaxType>>& type) {
    const QString shown = type() ? QString::fromLatin1(data::taxTypeTitle(*type()).data()) : QString();
    auto* row = new QWidget;
    row->setObjectName(label);
    row->setFixedHeight(65);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(24, 0, 16, 0);
    h->setSpacing(12);
    auto* line = greyBand(65, AppColors::borderGrey);
    line->setFixedWidth(2);
    h->addWidget(line);
    h->addWidget(labelWithInfo(label), 1);
    // The chosen title goes through the same lookup that apply() uses for stored codes, and the
    // observable keeps the enum value; saveData() later writes its code.
    h->addWidget(dropDown(label, shown, QStringLiteral("Select"),
                          {QString::fromLatin1(data::taxTypeTitle(data::TaxType::withTax).data()),
                           QString::fromLatin1(data::taxTypeTitle(data::TaxType::withOutTax).data())},
                          160, [&type](const QString& text) { type.set(data::getTaxTypeEnumValue(text.toStdString())); }));
    return row;
  };
  layout->addWidget(taxRow(QStringLiteral("Sales"), c.salesTaxType));
  layout->addWidget(taxRow(QStringLiteral("Purchase"), c.purchaseTaxType));

  auto* stepper = new QWidget;
  auto* steps = new QHBoxLayout(stepper);
  steps->setContentsMargins(0, 0, 0, 0);
  steps->setSpacing(8);
  QPushButton* minus = stepButton(QStringLiteral("decimalMinus"), QStringLiteral("remove"));
  QPushButton* plus = stepButton(QStringLiteral("decimalPlus"), QStringLiteral("add"));
  auto* value = new QLabel(QString::number(c.decimalLimit()));
  value->setObjectName(QStringLiteral("decimalLimit"));
  value->setAlignment(Qt::AlignCenter);
  value->setFixedSize(40, 32);
  value->setFont(appFont(16, QFont::DemiBold));
  value->setStyleSheet(QStringLiteral("color: %1; border: 1px solid %2; border-radius: 6px;")
                           .arg(cssColor(AppColors::textColor), cssColor(AppColors::borderGrey)));
  steps->addWidget(minus);
  steps->addWidget(value);
  steps->addWidget(plus);
  // The buttons never change the number label themselves: the controller sets decimalLimit, whose
  // listener redraws the row, so a refused step leaves the number as it was.
  connect(minus, &QPushButton::clicked, controller_, &FinancialSettingsController::decreaseDecimalLimit);
  connect(plus, &QPushButton::clicked, controller_, &FinancialSettingsController::increaseDecimalLimit);
  layout->addWidget(settingRow(QStringLiteral("Decimal Limit (upto 4)"), stepper));

  // Upper-cased to match the items, since the initial value is "Normal" and a loaded one may be in
  // another case; a choice is stored as listed, for example "UPWARD".
  layout->addWidget(settingRow(QStringLiteral("Round Off"),
                               dropDown(QStringLiteral("roundOff"), c.roundOffType().toUpper(), QStringLiteral("Select"),
                                        {QStringLiteral("NORMAL"), QStringLiteral("UPWARD"), QStringLiteral("DOWNWARD")},
                                        150, [this](const QString& text) { controller_->roundOffType.set(text); })));
}

// The controller is registered with the route's context and starts loading before the screen
// exists; the screen only borrows the pointer.
void registerFinancialSettingsRoute(RouteTable& table) {
  table.add(QString::fromLatin1(routes::financialSettings), [](const QVariant&, RouteContext& context) -> QWidget* {
    AppScope* scope = rootScope();
    auto* controller =
        context.registerController(new FinancialSettingsController(scope ? scope->find<MetaDataBloc>() : nullptr));
    controller->onInit();
    return new FinancialSettingsScreen(controller);
  });
}

}  // namespace kv::app
