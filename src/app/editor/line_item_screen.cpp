/*
 * Builds the page on which one line of a bill or expense is edited, the sheet that picks an
 * expense type and the dialog that adds one. The controller holds the line: each field starts from
 * the controller's values and writes back to it on every change, and most edits then call
 * updatePrice(), whose results reach the Pricing Details rows through listened values. Because
 * nothing of the line lives in the widgets, the form can be thrown away and rebuilt when loading
 * ends or the kind of expense changes. The route registration turns navigation arguments into a
 * controller and a page; a saved line travels back as a map that lineItemResult() unpacks. The
 * expense dialogs chain through callbacks: the sheet closes before the add dialog opens, and
 * cancelling that dialog opens the sheet again.
 */
#include "editor/line_item_screen.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QStackedWidget>
#include <QListWidget>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shell/amounts.h"
#include "shell/database_worker.h"
#include "shell/focus_order.h"
#include "shell/snack_bar.h"
#include "editor/editor_widgets.h"
#include "editor/lookups.h"
#include "editor/shown_texts.h"
#include "editor/suggest_field.h"
#include "shell/navigator.h"
#include "shell/regions.h"
#include "shell/route_arguments.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/form_keys.h"
#include "widgets/drop_downs.h"
#include "widgets/input_fields.h"
#include "widgets/popup_list.h"
#include "shell/qs.h"

namespace kv::app::editor {

namespace {

// A stored value opens with all its digits (1.25 stays "1.25", not "1.3").
QString numberText(const std::optional<double>& v) { return fullDecimal(v); }

// Built once and shared. Its order is the order of the rows in the ITC drop-down, which reports a
// choice by title and not by position, so reordering changes the display alone.
const std::vector<data::ItcClaimedOptions>& itcOptions() {
  static const std::vector<data::ItcClaimedOptions> all{
      data::ItcClaimedOptions::notSelected,  data::ItcClaimedOptions::inputGoods, data::ItcClaimedOptions::inputServices,
      data::ItcClaimedOptions::capitalGoods, data::ItcClaimedOptions::inEligible, data::ItcClaimedOptions::blockedCredit};
  return all;
}
QString itcTitle(data::ItcClaimedOptions o) { return QString::fromUtf8(data::ItcClaimedOptionsFunction::title(o).data()); }

// The reverse of titleOfKind() for the discount and cess kinds. The match is exact, so these texts
// must stay equal to the titles the drop-downs show; anything else leaves the kind unmarked.
std::optional<data::FlatPercentageOptions> kindOfTitle(const QString& t) {
  if (t == QStringLiteral("Flat")) return data::FlatPercentageOptions::flat;
  if (t == QStringLiteral("Percentage(%)")) return data::FlatPercentageOptions::percentage;
  return std::nullopt;
}
// The kind the line's arithmetic applies: a value not marked Flat is taken as a percentage, so
// an unmarked kind shows as "Percentage(%)".
std::optional<QString> titleOfKind(const std::optional<data::FlatPercentageOptions>& k) {
  // An empty optional compares unequal to flat, so it falls to the percentage title. A title comes
  // back in every case.
  return k == data::FlatPercentageOptions::flat ? QStringLiteral("Flat") : QStringLiteral("Percentage(%)");
}

// Gives a field the same side margins (16) as the radio row and the pricing block, so that their
// edges line up down the page.
QWidget* padded(QWidget* w) {
  auto* c = column({w});
  c->layout()->setContentsMargins(16, 6, 16, 6);
  return c;
}

// A plain number input with no unit or kind beside it. The label doubles as the object name, so
// two such fields on one form need different labels. The number rules go on the inner line edit
// after construction: no negatives, the business number of decimals and kBooksLimit as the largest
// value.
CommonInputTextField* numberField(const QString& label, const QString& initial, bool enabled,
                                  std::function<void(const QString&)> onChanged) {
  CommonInputTextFieldOptions o;
  o.hintText = label;
  o.labelText = label;
  o.initialValue = initial;
  o.enabled = enabled;
  o.keyboardType = KeyboardType::number;
  o.horizontalPadding = 0;
  o.onChanged = std::move(onChanged);
  auto* f = new CommonInputTextField(o);
  f->setObjectName(label);
  if (auto* e = f->lineEdit())
    makeNumberField(e, {.decimals = businessDecimalLimit(), .negative = false, .maxLength = f->effectiveMaxLength(),
                        .largest = kBooksLimit});
  return f;
}

}  // namespace

// Unpacks what the page pops when a line is saved. Both keys must be present and "item" must hold
// a line, else the result is empty, which is also how leaving without saving reads to the caller.
// An "index" that is no number becomes 0 through toInt().
std::optional<std::pair<data::CommonLineItems, int>> lineItemResult(const QVariant& result) {
  const QVariantMap map = mapArgument(result);
  auto it = map.find(QStringLiteral("item"));
  if (it == map.end() || !it->canConvert<data::CommonLineItems>()) return std::nullopt;
  auto index = map.find(QStringLiteral("index"));
  if (index == map.end()) return std::nullopt;
  return std::make_pair(it->value<data::CommonLineItems>(), index->toInt());
}

// Wires the page to its controller in a fixed order: body and listeners first, onInit() last. The
// module code is moved into its member before isExpense_ is worked out, so the comparison must use
// the member, and moduleCode_ must stay declared ahead of isExpense_.
CommonAddItemScreen::CommonAddItemScreen(bool canEditBalance, CommonLineItemsController* controller, int index,
                                         std::string moduleCode, QWidget* parent)
    : QWidget(parent),
      canEditBalance_(canEditBalance),
      controller_(controller),
      index_(index),
      moduleCode_(std::move(moduleCode)),
      isExpense_(moduleCode_ == "EXP") {
  setObjectName(QStringLiteral("commonAddItemScreen"));
  setAttribute(Qt::WA_StyledBackground, true);
  setRole(this, StyleRole::page);
  controller_->view = this;
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  v->addWidget(new CustomAppBar({.title = QStringLiteral("Add Item")}));
  // The body is made anew on each rebuild: a notice while the controller loads, the whole form
  // afterwards. What the user typed survives because the fields read their start values from the
  // controller again.
  auto* body = new Rebuilder([this]() -> QWidget* {
    if (controller_->isLoading()) {
      auto* busy = textLabel(QStringLiteral("Loading…"), AppText::hint);
      busy->setAlignment(Qt::AlignCenter);
      return busy;
    }
    return form();
  });
  body->follow(controller_);
  // These two values decide which widgets exist at all, so a change needs a rebuild; changes of
  // amounts are handled by listeners inside the form and leave the field being typed in alone.
  controller_->isLoading.listen(body, [body](bool) { body->rebuild(); });
  controller_->expenseItemType.listen(body, [body](data::ProductSpendType) { body->rebuild(); });
  v->addWidget(body, 1);
  // The page closes on the controller's saved signal and not on the button press, so a save that
  // doesn't raise the signal leaves the form open with its input. The two keys must match those
  // read in lineItemResult().
  connect(controller_, &CommonLineItemsController::saved, this, [this](const data::CommonLineItems& line, int at) {
    if (Navigator* nav = Navigator::of(this))
      nav->pop(QVariantMap{{QStringLiteral("item"), QVariant::fromValue(line)}, {QStringLiteral("index"), at}});
  });
  // Enter adds the item as "Add Item" does; Esc and the back arrow leave, asking first once
  // something was typed or chosen.
  setFormKeys(this, {.save = [this] { controller_->saveItem(index_); }, .changedOnceTyped = true});
  // Called last, so that a change of the loading state or the expense kind made during it already
  // finds its listeners.
  controller_->onInit();
}

// 1. The kind of an expense line, and 2, 3. its expense type or ledger.
void CommonAddItemScreen::addKindChoice(QVBoxLayout* v, bool locked) {
  auto* c = controller_;
  auto& line = c->commonLineItemDetail;
  const auto kind = c->expenseItemType();
  // 1. The kind of an expense line.
  if (isExpense_) {
    // A locked line shows the kind stored on the line as plain text, so there is no radio button
    // to change it with.
    if (locked) {
      v->addWidget(padded(textLabel(qs(line.expense_item_type), AppText::strong)));
    } else {
      auto* row = new QWidget;
      auto* h = new QHBoxLayout(row);
      h->setContentsMargins(16, 6, 16, 6);
      for (auto k : {data::ProductSpendType::Expense, data::ProductSpendType::Account, data::ProductSpendType::Service}) {
        auto* radio = new QRadioButton(QString::fromUtf8(data::productSpendTypeName(k).data()));
        radio->setChecked(kind == k);
        // clicked() is raised by the user and not by setChecked() above, so building the row
        // changes nothing. A click on the radio that is already on raises it too, hence the
        // comparison, which keeps the current kind from being applied a second time.
        connect(radio, &QRadioButton::clicked, c, [c, k] {
          if (c->expenseItemType() != k) c->changeExpenseItemType(k);
        });
        h->addWidget(radio);
      }
      h->addStretch(1);
      v->addWidget(row);
    }
  }
  // 2. Expense type.
  if (isExpense_ && kind == data::ProductSpendType::Expense) {
    // A button that looks like a field: it shows the chosen type, or "Expense *" as a placeholder
    // while there is none. The list behind it is opened by the two handlers below.
    auto* type = dateBox(c->selectedExpenseType() ? qs(c->selectedExpenseType()->expense) : QStringLiteral("Expense *"),
                         !c->selectedExpenseType(), {});
    type->setObjectName(QStringLiteral("expenseType"));
    // The first thing to fill: the page opens on it, and "Please select an expense type" puts the
    // focus back on it.
    markAsField(type);
    type->setProperty("kvErrors", QStringList{QStringLiteral("expense type")});
    type->setIcon(QIcon());
    type->setFixedHeight(52);
    // A locked line doesn't disable this box, so the lock has to be tested here and again in the
    // key handler; both must keep the test.
    connect(type, &QPushButton::clicked, this, [this, locked] {
      if (!locked) openExpenseTypeList(this, controller_);
    });
    // Opened by keys as a list is (Enter, Space, F4, Alt+Down); Enter never saves the item here.
    openOnKeys(type, [this, locked] {
      if (!locked) openExpenseTypeList(this, controller_);
    });
    v->addWidget(padded(type));
  }
  // 3. Ledger.
  if (isExpense_ && kind == data::ProductSpendType::Account) {
    QStringList names;
    // -1 means that no ledger is chosen. The names are added in the order of expenseAccounts, so a
    // row number from the drop-down is also the index into that list.
    int chosen = -1;
    for (size_t k = 0; k < c->expenseAccounts.size(); ++k) {
      names << qs(c->expenseAccounts[k].name);
      if (c->selectedAccount() && c->selectedAccount()->uuid == c->expenseAccounts[k].uuid) chosen = static_cast<int>(k);
    }
    v->addWidget(padded(searchDropDown({.label = QStringLiteral("Ledger *"), .items = names, .selected = chosen,
                                        .onChanged = [c](int k) { c->pickLedger(c->expenseAccounts.at(k)); },
                                        .search = true, .searchHint = QStringLiteral("Search Account"),
                                        .enabled = !locked},
                                       false)));
  }
}

// 4. Barcode, 5. item name, 6. quantity and unit, 7. free quantity.
void CommonAddItemScreen::addItemFields(QVBoxLayout* v, bool locked) {
  auto* c = controller_;
  auto& line = c->commonLineItemDetail;
  const auto kind = c->expenseItemType();
  // 4. Barcode.
  if (c->showBarCode && !isExpense_) {
    CommonInputTextFieldOptions o;
    o.hintText = QStringLiteral("Barcode");
    o.labelText = QStringLiteral("Barcode");
    o.initialValue = qs(line.barcode);
    o.enabled = !locked;
    o.horizontalPadding = 0;
    o.imagePathOfSuffixIcon = iconPath(QStringLiteral("scanner"));
    // The lock is passed along with the text, so editBarcode() is told whether the line may be
    // changed.
    o.onChanged = [c, locked](const QString& t) { c->editBarcode(t, !locked); };
    v->addWidget(padded(new CommonInputTextField(o)));
  }
  // Outside expenses an item is always named. An expense line names one just for the Service kind;
  // the other two kinds are described by the expense type or the ledger instead.
  const bool itemShown = !isExpense_ || kind == data::ProductSpendType::Service;
  // 5. Item name.
  if (itemShown) {
    // The item field takes three parts: a lookup that makes the rows for the typed text, a handler
    // for the row picked, and the plain typing handler, which keeps the name in the controller
    // even when no row is picked.
    auto* field = new SuggestField(
        [c](const QString& t) -> SuggestField::Lookup {
          // The returned function carries its own items and search key, so running it needs
          // neither the controller nor the widget.
          return [items = c->items, key = t.toStdString()] {
            std::vector<SuggestField::Row> rows;
            for (const auto& i : filterItems(items, key))
              rows.push_back({qs(i.name) + (i.code ? QStringLiteral(" (%1)").arg(qs(i.code)) : QString()), !i.code, !i.uuid});
            return rows;
          };
        },
        [this, c](QLineEdit& f, int index) {
          // The handler gets a row number, not an item, so the list is filtered again by the text
          // that was searched. This filter must give the same order as the lookup above, or a
          // different item would be taken. A number outside the new list is ignored.
          const auto list = c->filterItemsList(static_cast<SuggestField&>(f).searched().toStdString());
          if (index < 0 || index >= static_cast<int>(list.size())) return;
          // An entry without a uuid is no stored item but the way to create one: it opens the
          // inventory screen. The inventory is loaded again on return whatever that screen
          // answers, so a new item can then be found here.
          if (!list[index].uuid) {
            if (Navigator* nav = Navigator::of(this))
              nav->push(QString::fromLatin1(routes::addInventoryScreenNew),
                        QVariantMap{{QStringLiteral("IsProduct"), !isExpense_}},
                        [c](const QVariant&) { c->loadInventoryData(); });
            return;
          }
          // Puts the bare name into the field, without the code that the row showed in brackets.
          f.setText(qs(list[index].name));
          c->pickItem(list[index]);
        },
        {QStringLiteral("Enter Item Name*"), 200, [c](const QString& t) { c->itemNameController.set(t.toStdString()); }});
    field->setObjectName(QStringLiteral("itemName"));
    field->setText(QString::fromStdString(c->itemNameController()));
    field->setEnabled(!locked);
    field->setFixedHeight(52);
    setRole(field, StyleRole::textField);
    v->addWidget(padded(column({textLabel(QStringLiteral("Item Name*"), AppText::label.sized(12)), field}, 4)));
    // 6. Quantity and unit.
    std::vector<DropdownItem> units;
    for (const auto& u : c->units) units.emplace_back(u);
    // The drop-down reports the unit's uuid while the number goes straight to the line. A new
    // quantity recalculates the price; the free quantity further down is stored without doing so.
    auto* qty = new TextFormFieldWithDropdown(
        QStringLiteral("Select Unit *"), [c](const QString& uuid) { c->pickUnit(uuid.toStdString()); },
        line.unit_uuid ? std::optional<QString>(qs(line.unit_uuid)) : std::nullopt, QStringLiteral("Quantity *"),
        numberText(line.qty), units, QStringLiteral("Quantity *"),
        {.enabled = !locked,
         .onChanged = [c](const QString& t) {
           c->commonLineItemDetail.qty = readNumber(t);
           c->updatePrice();
         },
         .showDropDown = c->showUnit,
         .textInputType = KeyboardType::number});
    qty->setObjectName(QStringLiteral("quantity"));
    v->addWidget(padded(qty));
  }
  // 7. Free quantity (editable when locked).
  if (c->showFreeQty)
    v->addWidget(padded(numberField(QStringLiteral("Free Quantity"), numberText(line.free_qty),
                                    true, [c](const QString& t) { c->commonLineItemDetail.free_qty = readNumber(t); })));
}

// 8. Price and price type, 9. discount and its kind, 10, 11. freight and delivery per unit.
void CommonAddItemScreen::addPriceFields(QVBoxLayout* v, bool locked) {
  auto* c = controller_;
  auto& line = c->commonLineItemDetail;
  // 8. Price and price type.
  auto* price = new TextFormFieldWithDropdown(
      QStringLiteral("Select Type *"),
      [c](const QString& t) {
        // The drop-down works in titles, so the choice is turned back into the enum here, the
        // reverse of taxTypeTitle() used for the start value. The price has to be worked out again
        // because the same figure now counts as with or without tax.
        c->commonLineItemDetail.tax_type = data::getTaxTypeEnumValue(t.toStdString());
        c->updatePrice();
      },
      line.tax_type ? std::optional<QString>(QString::fromUtf8(data::taxTypeTitle(*line.tax_type).data())) : std::nullopt,
      QStringLiteral("Price *"), numberText(line.unit_price),
      {data::TaxType::withTax, data::TaxType::withOutTax}, QStringLiteral("Price *"),
      {.enabled = !locked,
       .onChanged = [c](const QString& t) {
         c->commonLineItemDetail.unit_price = readNumber(t);
         c->updatePrice();
       },
       .showDropDown = c->showTaxType,
       .textInputType = KeyboardType::number});
  price->setObjectName(QStringLiteral("price"));
  // "Please select a price type" puts the focus on the kind beside the price (not on the expense
  // type above it, which the message's "type" also names).
  if (QComboBox* kindOfPrice = price->dropDown()) kindOfPrice->setProperty("kvErrors", QStringList{QStringLiteral("price type")});
  v->addWidget(padded(price));
  // 9. Discount and its kind.
  if (c->showItemDiscount) {
    // The kind is written to the line directly, whereas the value goes through
    // editDiscountValue(), so any rule on a typed discount belongs in the controller.
    auto* discount = new TextFormFieldWithDropdown(
        QStringLiteral("Select Type"),
        [c](const QString& t) {
          c->commonLineItemDetail.discount_type = kindOfTitle(t);
          c->updatePrice();
        },
        titleOfKind(line.discount_type), QStringLiteral("Discount"), numberText(line.discount_value),
        {data::FlatPercentageOptions::flat, data::FlatPercentageOptions::percentage}, QStringLiteral("Discount"),
        {.enabled = !locked, .onChanged = [c](const QString& t) { c->editDiscountValue(t); },
         .textInputType = KeyboardType::number});
    discount->setObjectName(QStringLiteral("discount"));
    // Lets the controller change the kind while the field stays in place. The listener is tied to
    // the discount widget and not to the page, because it holds that widget's pointer and a
    // rebuild of the form replaces the widget.
    c->discountType.listen(discount, [discount](const std::optional<data::FlatPercentageOptions>& k) {
      if (auto* combo = discount->dropDown()) combo->setCurrentText(titleOfKind(k).value_or(QString()));
    });
    v->addWidget(padded(discount));
  }
  // 10, 11. Freight and delivery per unit.
  if (c->showFreightDelivery) {
    // The charge entered here and the one below are per unit; the pricing block shows the
    // resulting amounts from freightAmount and deliveryAmount.
    v->addWidget(padded(numberField(QStringLiteral("Freight Charges/Unit"),
                                    numberText(line.freight_unit_charge),
                                    !locked, [c](const QString& t) {
                                      c->commonLineItemDetail.freight_unit_charge = readNumber(t);
                                      c->updatePrice();
                                    })));
    v->addWidget(padded(numberField(QStringLiteral("Delivery Charge/Unit"),
                                    numberText(line.delivery_unit_charge),
                                    !locked, [c](const QString& t) {
                                      c->commonLineItemDetail.delivery_unit_charge = readNumber(t);
                                      c->updatePrice();
                                    })));
  }
}

// 12. GST rate, 13. ITC eligibility, 14, 15. cess and additional cess.
void CommonAddItemScreen::addTaxFields(QVBoxLayout* v, bool locked) {
  auto* c = controller_;
  auto& line = c->commonLineItemDetail;
  // 12. GST rate.
  if (c->showTaxType) {
    QStringList names;
    // The rate is found by uuid, and -1 leaves the drop-down without a choice. As with the
    // ledgers, row numbers are indexes into the controller's list, so the names must not be sorted
    // or filtered here.
    int chosen = -1;
    for (size_t k = 0; k < c->gstRates.size(); ++k) {
      names << qs(c->gstRates[k].name);
      if (c->selectedGstRate() && c->selectedGstRate()->uuid == c->gstRates[k].uuid) chosen = static_cast<int>(k);
    }
    auto* rates = searchDropDown({.label = QStringLiteral("GST Rates"), .items = names, .selected = chosen,
                                  .onChanged = [c](int k) { c->pickGstRate(c->gstRates.at(k)); },
                                  .search = true, .enabled = !locked},
                                 false);
    v->addWidget(padded(rates));
  }
  // 13. ITC eligibility.
  if (c->showItcEligibility) {
    QStringList titles;
    for (auto o : itcOptions()) titles << itcTitle(o);
    auto* itc = new CustomDropDown({.value = c->itcOption() ? itcTitle(*c->itcOption()) : QString(),
                                    .hintText = QStringLiteral("ITC Eligibility"),
                                    .onChanged = [c](const QString& t) {
                                      // The title is turned back into its enum value and stored
                                      // before the price is worked out, and update() comes last,
                                      // so whatever follows the controller finds the new amounts
                                      // in place.
                                      c->commonLineItemDetail.itc_eligibility = data::getITCEnumValue(t.toStdString());
                                      c->updatePrice();
                                      c->update();
                                    },
                                    .items = titles});
    itc->setEnabled(!locked);
    v->addWidget(padded(itc));
  }
  // 14, 15. Cess and additional cess.
  if (c->showTaxType && c->showCess) {
    // Follows the pattern of the discount: the kind is written to the line, the value goes through
    // the controller, and a listener carries the controller's change of kind back into the
    // drop-down.
    auto* cess = new TextFormFieldWithDropdown(
        QStringLiteral("Select Type"),
        [c](const QString& t) {
          c->commonLineItemDetail.cess_type = kindOfTitle(t);
          c->updatePrice();
        },
        titleOfKind(line.cess_type), QStringLiteral("Cess"), numberText(line.cess),
        {data::FlatPercentageOptions::flat, data::FlatPercentageOptions::percentage}, QStringLiteral("Cess"),
        {.enabled = !locked, .onChanged = [c](const QString& t) { c->editCessValue(t); },
         .textInputType = KeyboardType::number});
    cess->setObjectName(QStringLiteral("cess"));
    c->cessType.listen(cess, [cess](const std::optional<data::FlatPercentageOptions>& k) {
      if (auto* combo = cess->dropDown()) combo->setCurrentText(titleOfKind(k).value_or(QString()));
    });
    v->addWidget(padded(cess));
  }
  // Additional cess has no kind beside it. It depends on the tax switch but not on showCess, so
  // either cess field can appear without the other.
  if (c->showTaxType && c->showAddCess)
    v->addWidget(padded(numberField(QStringLiteral("Additional Cess"), numberText(line.add_cess),
                                    !locked, [c](const QString& t) {
                                      c->commonLineItemDetail.add_cess = readNumber(t);
                                      c->updatePrice();
                                    })));
}

// Puts the sections together in their numbered order. A locked line keeps its free quantity
// editable and its "Add Item" button, so that one figure can still be changed and saved. The
// scroll area takes ownership of the content widget.
QWidget* CommonAddItemScreen::form() {
  const bool locked = !canEditBalance_;
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 8, 0, 8);
  v->setSpacing(0);
  addKindChoice(v, locked);
  addItemFields(v, locked);
  addPriceFields(v, locked);
  addTaxFields(v, locked);
  // 16. Pricing details, 17. "Add Item".
  v->addWidget(pricingDetails());
  // Takes up the spare height, so on a tall window the button sits at the bottom. This relies on
  // the scroll area resizing its content, as set below.
  v->addStretch(1);
  auto* save = new BottomSectionCustomWidget(QStringLiteral("Add Item"), [this] { controller_->saveItem(index_); }, true);
  v->addWidget(save);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(w);
  return scroll;
}

// Shows the controller's amounts and calculates none itself. Rows for discount, charges, taxes and
// ITC appear under the same switches as their input fields, so a new switch has to be tested in
// both places.
QWidget* CommonAddItemScreen::pricingDetails() {
  auto* c = controller_;
  auto* w = new QWidget;
  w->setObjectName(QStringLiteral("pricingDetails"));
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(16, 16, 16, 8);
  v->setSpacing(8);
  v->addWidget(textLabel(QStringLiteral("Pricing Details"), AppText::title.sized(15)));
  v->addWidget(commonGapWidget());
  // Adds one label and amount pair and keeps it up to date. The label is a function because some
  // labels contain figures that change, and the refresh function is returned so that such a row
  // can also be redrawn when something other than its amount changes.
  auto row = [v, w](std::function<QString()> label, const Rx<double>& value, bool minus = false, bool bold = false) {
    auto* h = new QHBoxLayout;
    auto* l = textLabel(label(), 14, bold ? QFont::Bold : QFont::Medium, AppColors::textColor);
    auto* a = textLabel(QString(), 14, bold ? QFont::Bold : QFont::DemiBold, AppColors::textColor);
    // The name is taken from the label once, at building time; refresh changes the shown text but
    // not this name.
    a->setObjectName(label());
    // Captures by copy, since it is kept by the listeners and runs long after row() has returned.
    auto refresh = [l, a, label, minus](double d) {
      l->setText(label());
      // A deduction leads with its minus, as every negative amount on screen.
      a->setText(minus ? deductionText(d) : amountText(d));
    };
    refresh(value());
    value.listen(w, refresh);
    h->addWidget(l);
    h->addStretch(1);
    h->addWidget(a);
    v->addLayout(h);
    return refresh;
  };
  auto subRefresh = row([c] {
    return QStringLiteral("Sub Total (") + plainDecimal(c->quantity()) + QStringLiteral("x") + plainDecimal(c->unitPrice()) +
           QStringLiteral(")");
  }, c->subTotal);
  // The label shows both factors, and they can change while their product does not: going from 2 x
  // 10 to 4 x 5 leaves 20, so listening to subTotal alone could leave the old factors on screen.
  c->quantity.listen(w, [c, subRefresh](double) { subRefresh(c->subTotal()); });
  c->unitPrice.listen(w, [c, subRefresh](double) { subRefresh(c->subTotal()); });
  if (c->showItemDiscount) row([] { return QStringLiteral("Discount"); }, c->discountAmount, true);
  if (c->showFreightDelivery) {
    row([] { return QStringLiteral("Freight Charges"); }, c->freightAmount);
    row([] { return QStringLiteral("Delivery Charges"); }, c->deliveryAmount);
  }
  row([] { return QStringLiteral("Taxable Value"); }, c->taxableAmount);
  if (c->showTaxType) {
    // Without a chosen rate, or with one that has no figure, the label reads "GST (%)".
    auto gstRefresh = row([c] {
      return QStringLiteral("GST (") +
             (c->selectedGstRate() && c->selectedGstRate()->rate ? plainDecimal(*c->selectedGstRate()->rate) : QString()) +
             QStringLiteral("%)");
    }, c->gstAmount);
    // A new rate must redraw the label even when the amount stays the same, as it does on a
    // taxable value of zero.
    c->selectedGstRate.listen(w, [c, gstRefresh](const auto&) { gstRefresh(c->gstAmount()); });
    if (c->showCess) row([] { return QStringLiteral("Cess"); }, c->cessAmount);
    if (c->showAddCess) row([] { return QStringLiteral("Add. Cess"); }, c->addCessAmount);
  }
  if (c->showItcEligibility) row([] { return QStringLiteral("ITC Claimed"); }, c->itcClaimed);
  v->addWidget(commonGapWidget());
  row([] { return QStringLiteral("Total Amount"); }, c->totalAmount, false, true);
  return w;
}

// Reads the page's arguments with a fallback for each: no line, an empty module code (so not an
// expense), GST on, editing allowed and index -1. A caller who wants a locked line must therefore
// pass canEditBalance as false.
void registerLineItemRoutes(RouteTable& table) {
  table.add(
      QString::fromLatin1(routes::commonAddItem),
      [](const QVariant& arguments, RouteContext& context) -> QWidget* {
        const QVariantMap map = mapArgument(arguments);
        std::optional<data::CommonLineItems> line;
        // A "lineItem" of another type is treated as absent, and the controller then starts
        // without a line.
        if (auto it = map.find(QStringLiteral("lineItem")); it != map.end() && it->canConvert<data::CommonLineItems>())
          line = it->value<data::CommonLineItems>();
        const std::string moduleCode = textEntry(map, QStringLiteral("moduleCode")).value_or(QString()).toStdString();
        auto* controller = context.registerController(
            new CommonLineItemsController(line, moduleCode, flagEntry(map, QStringLiteral("isGst"), true)));
        return new CommonAddItemScreen(flagEntry(map, QStringLiteral("canEditBalance"), true), controller,
                                       intEntry(map, QStringLiteral("index"), -1), moduleCode);
      },
      /*slides=*/true);
}

// ---- Expense type dialogs ---------------------------------------------------------------------

DialogOverlay* openExpenseTypeList(QWidget* context, CommonLineItemsController* controller) {
  // The sheet is put together first, filled next and opened last. Typing in the search changes the
  // controller's filtered list, and the listener on that list refills the rows, so the search
  // never touches the list widget itself.
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("expenseTypeList"));
  content->setMinimumHeight(420);
  auto* v = new QVBoxLayout(content);
  v->setContentsMargins(16, 16, 16, 40);
  v->setSpacing(12);
  auto* head = new QHBoxLayout;
  head->addWidget(textLabel(QStringLiteral("Expense"), AppText::title));
  head->addStretch(1);
  auto* add = new TextButton(QStringLiteral("+Add Expense Type"));
  head->addWidget(add);
  v->addLayout(head);
  // Kept in a variable because three parts share it: the search bar shows it, fill() reads its
  // text, and searchDrivesView() takes its keys.
  auto* searchEdit = new QLineEdit;
  v->addWidget(new SearchBar([controller](const QString& t) { controller->filterExpenseList(t.toStdString()); },
                             AppColors::hintGrey, QStringLiteral("Search Groups"), searchEdit));
  auto* sheet = showBottomSheet(context, content);
  if (!sheet) return nullptr;
  // The handlers can outlive the sheet, so they hold a pointer that turns null when the sheet is
  // deleted.
  QPointer<DialogOverlay> guard(sheet);
  // Takes the value as text and not as a list item, so closing the sheet can't pull it away before
  // the controller reads it.
  auto choose = [controller, guard](const std::string& value) {
    // The focus goes on from the expense type to the next field once the form shows the choice.
    if (guard) guard->dismissAfterChoice();
    controller->pickExpenseTypeValue(value);
    controller->update();
  };
  // The types and under each its sub-types, one list: one Tab stop, the arrows move in it, Enter
  // or a click takes a row. Typing in the search narrows it with the first match current, and Up,
  // Down and Enter in the search work on the list as in every other picker.
  auto* pages = new QStackedWidget;
  auto* list = new QListWidget(pages);
  list->setObjectName(QStringLiteral("expenseTypeRows"));
  list->setItemDelegate(new IndentedRowDelegate(list));
  list->setFrameShape(QFrame::NoFrame);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setFocusPolicy(Qt::StrongFocus);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setMouseTracking(true);
  list->viewport()->setCursor(Qt::PointingHandCursor);
  pages->addWidget(list);
  auto* none = new EmptyState(150, 150, QStringLiteral("No expense type added yet"), pages);
  pages->addWidget(none);
  const auto valueOf = [](const QListWidgetItem* item) { return item ? item->data(Qt::UserRole).toString().toStdString() : std::string(); };
  QObject::connect(list, &QListWidget::itemClicked, list, [choose, valueOf](QListWidgetItem* item) { choose(valueOf(item)); });
  QObject::connect(list, &QListWidget::itemActivated, list, [choose, valueOf](QListWidgetItem* item) { choose(valueOf(item)); });
  // Makes all rows again from the filtered types and then decides which one is current. Each type
  // is followed directly by its sub-types.
  auto fill = [list, pages, none, controller, searchEdit] {
    list->clear();
    const QString searched = searchEdit->text().trimmed();
    const auto& types = controller->filteredExpenseTypes();
    const std::optional<std::string> chosen =
        controller->selectedExpenseType() ? controller->selectedExpenseType()->uuid : std::nullopt;
    int current = 0;
    for (const auto& t : types) {
      const QString uuid = QString::fromStdString(t.uuid.value_or(""));
      auto* top = new QListWidgetItem(qs(t.expense), list);
      top->setData(Qt::UserRole, uuid);
      top->setData(Qt::FontRole, appFont(15, QFont::Bold));
      // The item just made went to the end of the list, so its row is count() - 1. Testing chosen
      // first matters: two missing uuids compare equal, and an unsaved type would otherwise pass
      // for the choice.
      if (chosen && t.uuid == chosen) current = list->count() - 1;
      for (size_t k = 0; k < t.children.size(); ++k) {
        auto* child = new QListWidgetItem(qs(t.children[k].expense), list);
        // A sub-type is identified by its parent's uuid and its zero-based position: under a type
        // "ab12" with two sub-types the rows carry "ab12", "ab12:0" and "ab12:1".
        // pickExpenseTypeValue() receives this text as it stands.
        child->setData(Qt::UserRole, uuid + QLatin1Char(':') + QString::number(k));
        child->setData(Qt::FontRole, appFont(14));
        child->setData(IndentedRowDelegate::kSubRowRole, true);
        if (chosen && t.children[k].uuid == chosen) current = list->count() - 1;
      }
    }
    pages->setCurrentWidget(list->count() > 0 ? static_cast<QWidget*>(list) : none);
    // The type chosen before, else the first one, is current; while a search narrows the list,
    // the first row that holds the text (a sub-type, not the type above it).
    if (!searched.isEmpty()) {
      // The search overrides the earlier choice. With the rows Travel, Hotel, Fuel and the text
      // "fu", row 2 becomes current; if no row holds the text, the first row stays current.
      current = 0;
      for (int r = 0; r < list->count(); ++r)
        if (list->item(r)->text().contains(searched, Qt::CaseInsensitive)) {
          current = r;
          break;
        }
    }
    if (list->count() > 0) {
      // Moves the current row and the selection together, so the highlighted row is the one that
      // Enter takes.
      list->setCurrentRow(current, QItemSelectionModel::ClearAndSelect);
      list->scrollToItem(list->currentItem());
    }
  };
  // It opens on every type, its search empty.
  controller->filterExpenseList({});
  fill();
  controller->filteredExpenseTypes.listen(list, [fill](const auto&) { fill(); });
  searchDrivesView(searchEdit, list, [choose, list](const QModelIndex& index) {
    if (QListWidgetItem* item = list->item(index.row())) choose(item->data(Qt::UserRole).toString().toStdString());
  });
  v->addWidget(pages, 1);
  sheet->open();
  // The sheet is dismissed first, so that the focus is back on the form when it is read below.
  QObject::connect(add, &QPushButton::clicked, sheet, [sheet, context, controller] {
    sheet->dismiss();
    QPointer<QWidget> anchor(context);
    // The field the list was opened from (the focus is back on it): a type made here is a choice
    // made for it, and the focus goes on to the next field as after a choice from the list.
    QPointer<QWidget> field = QApplication::focusWidget();
    // An empty answer means the dialog was cancelled, and the list opens again if the page still
    // exists. With a new type, the focus is moved on before update(), which can redraw the form.
    openAddExpenseType(context, controller, [anchor, field, controller](std::optional<data::ExpenseType> type) {
      if (type) {
        if (field) focusAfterChoice(field);
        controller->takeAddedExpenseType(*type);
        controller->update();
      } else if (anchor) {
        openExpenseTypeList(anchor, controller);
      }
    });
  });
  return sheet;
}

DialogOverlay* openAddExpenseType(QWidget* context, CommonLineItemsController* controller,
                                  std::function<void(std::optional<data::ExpenseType>)> done) {
  // The dialog needs a window to lie over. Without one nothing opens, null is returned and done is
  // not called.
  QWidget* window = context ? context->window() : nullptr;
  if (!window) return nullptr;
  // Holds the name, the chosen parent and ledger and the error text. It is shared by the handlers,
  // so the input outlasts every redraw of the fields and stays valid while a save is running.
  auto state = std::make_shared<AddExpenseTypeState>(controller->expenseTypes, controller->expenseAccounts);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("addExpenseType"));
  content->setMinimumWidth(420);
  auto* v = new QVBoxLayout(content);
  v->setContentsMargins(20, 20, 20, 16);
  v->setSpacing(14);
  v->addWidget(textLabel(QStringLiteral("Add Expense Type "), AppText::title));
  auto* overlay = new DialogOverlay(window, content, true);
  // The builder needs a pointer to the Rebuilder that is still being constructed, so it gets this
  // holder, which is filled in right after. The weak pointer inside keeps redraw harmless before
  // that and after the widget is gone.
  auto self = std::make_shared<QPointer<Rebuilder>>();
  auto* fields = new Rebuilder([state, self]() -> QWidget* {
    auto redraw = [self] {
      if (*self) (*self)->rebuild();
    };
    CommonInputTextFieldOptions o;
    o.hintText = QStringLiteral("Enter Expense Name");
    o.labelText = QStringLiteral("Expense Name *");
    o.initialValue = QString::fromStdString(state->name);
    o.horizontalPadding = 0;
    // Typing is stored without a redraw, which would replace the field under the cursor.
    o.onChanged = [state](const QString& t) { state->name = t.toStdString(); };
    auto* name = new CommonInputTextField(o);
    name->setObjectName(QStringLiteral("expenseName"));
    name->setProperty("desktopWidth", -1);  // the dialog's width, as the pickers under it
    name->applyScreenType();
    QStringList parents;
    for (const auto& p : state->parentOptions) parents << qs(p.expense);
    QStringList ledgers;
    int ledger = -1;
    for (size_t k = 0; k < state->ledgers.size(); ++k) {
      ledgers << qs(state->ledgers[k].name);
      if (state->selectedLedger && state->selectedLedger->uuid == state->ledgers[k].uuid) ledger = static_cast<int>(k);
    }
    auto* box = column({}, 12);
    auto* col = box->layout();
    col->addWidget(name);
    // Choosing a parent redraws the fields, since the state decides anew which ledger is selected
    // and whether the account can be edited.
    auto* parent = searchDropDown({.label = QStringLiteral("Parent"), .items = parents, .selected = state->selectedParent,
                                   .onChanged = [state, redraw](int k) {
                                     state->chooseParent(k);
                                     redraw();
                                   }},
                                  false);
    col->addWidget(parent);
    auto* account = searchDropDown({.label = QStringLiteral("Account *"), .items = ledgers, .selected = ledger,
                                    .onChanged = [state, redraw](int k) {
                                      state->chooseLedger(state->ledgers.at(k));
                                      redraw();
                                    },
                                    .search = true, .searchHint = QStringLiteral("Search Account"),
                                    .enabled = state->ledgerEditable()},
                                   false);
    col->addWidget(account);
    if (!state->errorText.empty()) {
      auto* error = textLabel(QString::fromStdString(state->errorText), AppText::error.sized(13));
      error->setObjectName(QStringLiteral("expenseTypeError"));
      col->addWidget(error);
    }
    return box;
  });
  *self = fields;
  v->addWidget(fields);
  const auto buttonPair = dialogButtons(v, QStringLiteral("Save"));
  QPushButton* cancel = buttonPair.first;
  QPushButton* save = buttonPair.second;
  // Tells a finished save from a cancel. Both end in the dismissed signal, and without this flag a
  // save would also report an empty answer.
  auto answered = std::make_shared<bool>(false);
  // Enter saves the new type; a choice in the last list hands the focus to "Save", not "Cancel".
  overlay->setDefaultButton(save);
  QObject::connect(cancel, &QPushButton::clicked, overlay, &DialogOverlay::dismiss);
  QObject::connect(overlay, &DialogOverlay::dismissed, overlay, [done, answered] {
    if (!*answered) done(std::nullopt);
  });
  // Validates, stores and then closes. Each way of failing puts its text into the state and
  // redraws, so the dialog stays open with the input kept.
  QObject::connect(save, &QPushButton::clicked, overlay, [state, fields, overlay, done, answered] {
    auto type = state->validate();
    if (!type) {
      // Redrawn at once and not later, because the search for the field at fault just below must
      // find the new widgets.
      fields->rebuildNow();
      // The error stands under the fields; the field it speaks of takes the focus.
      if (QWidget* field = fieldOfError(fields, QString::fromStdString(state->errorText))) {
        revealWithin(field->window(), field);
        field->setFocus(Qt::OtherFocusReason);
      }
      return;
    }
    const data::ExpenseType stored = *type;
    // The work function takes a copy of the type and no widget or shared state, so it depends on
    // nothing that the user can change meanwhile. The two functions after it handle the answer and
    // a thrown error.
    DatabaseWorker::instance().run<data::Result<>>(
        overlay, [stored] { return data::ItemService().addExpenseType(stored); },
        [state, fields, overlay, done, answered, stored](data::Result<> result) {
          if (!result.isSuccess) {
            state->errorText = failureMessage(result, QStringLiteral("The expense type could not be saved")).toStdString();
            fields->rebuildNow();
            return;
          }
          data::ExpenseType added = stored;
          // The uuid in the answer is put on the type, so the caller can select it as a stored
          // one. If the answer has none, the type keeps what validate() gave it.
          if (auto it = result.data.find("uuid"); it != result.data.end() && it->is_string())
            added.uuid = it->get<std::string>();
          *answered = true;
          // The flag has to be set before this call, because dismissing raises the signal that
          // otherwise reports a cancel. The caller hears of the new type once the dialog has been
          // dismissed.
          overlay->dismiss();
          done(added);
        },
        [state, fields](const std::string& error) {
          // The detail goes to the debug log, while the user sees a fixed sentence.
          platform::debugLog("Expense type not saved: " + error);
          state->errorText = "The expense type could not be saved";
          fields->rebuildNow();
        });
  });
  overlay->open();
  return overlay;
}

}  // namespace kv::app::editor
