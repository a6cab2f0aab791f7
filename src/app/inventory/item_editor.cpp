/*
 * Builds the form on which an inventory item is added, edited or duplicated. The fields take their
 * starting values from NewAddInventoryController and hand each change back to it, so the
 * controller holds the item and the widgets can be thrown away. The controller's updated signal or
 * a new screen type replaces the whole form, while its observables change single fields in place.
 * Saving goes through saveInventory(), and the saved signal closes the page. The route at the end
 * creates the controller, sets a given name, and then the screen, whose constructor connects the
 * signals, builds once and starts onInit().
 */
#include "inventory/item_editor.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/amounts.h"
#include "editor/editor_widgets.h"
#include "editor/upload_file_section.h"
#include "shell/formats.h"
#include "inventory/item_editor_controller.h"
#include "inventory/item_pickers.h"
#include "shell/navigator.h"
#include "shell/route_arguments.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/form_keys.h"
#include "widgets/flow_layout.h"
#include "widgets/input_fields.h"
#include "widgets/popup_list.h"
#include "widgets/search_drop_down.h"

namespace kv::app::inventory {


namespace {

using data::FlatPercentageOptions;
using data::TaxType;

// Runs an action when the watched widget is released under the mouse.
class TapFilter : public QObject {
 public:
  // The watched widget is also the parent, so the filter is deleted with it and callers need not
  // keep the pointer.
  TapFilter(QObject* watched, std::function<void()> onTap) : QObject(watched), onTap_(std::move(onTap)) {
    watched->installEventFilter(this);
  }

 protected:
  // The filter sees events before the watched widget does. Presses, keys and the rest pass through
  // untouched.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease) {
      onTap_();
      // Returning true consumes the release, so the watched widget gets the press but never the
      // release that ran the action.
      return true;
    }
    return false;
  }

 private:
  // Called without a check, so it must hold a function: an empty std::function throws when it is
  // called.
  std::function<void()> onTap_;
};

// The 2-pixel divider between the sections.
QWidget* gap() {
  // Created without a parent. The layout it is added to gives it one, and with that an owner.
  auto* line = new QFrame;
  line->setFixedHeight(2);
  setRole(line, StyleRole::gapBar);
  return line;
}

// The width of a picker or text field of the desktop form.
constexpr int kPickerWidth = 240;

// A block of fields: left to right with wrapping on desktop types, one under the other elsewhere.
QWidget* block(const std::vector<QWidget*>& fields, const QString& heading = {}) {
  auto* box = new QWidget;
  auto* v = new QVBoxLayout(box);
  const bool desktop = isDesktop(AppService::deviceScreenType());
  // On desktop types the box itself gives the 16-pixel side margin. Elsewhere the box gives none
  // and what is put into it brings its own, as sized() does for pickers.
  v->setContentsMargins(desktop ? 16 : 0, 12, desktop ? 16 : 0, 12);
  v->setSpacing(8);
  if (!heading.isEmpty()) {
    auto* h = textLabel(heading, AppText::subtitle);
    // Completes the box's margin, so the heading starts 16 pixels in on both: 16 + 0 on desktop
    // types, 0 + 16 elsewhere.
    h->setContentsMargins(desktop ? 0 : 16, 0, 0, 0);
    v->addWidget(h);
  }
  auto* holder = new QWidget(box);
  // The cast gives both branches of the conditional one type, because FlowLayout* and QVBoxLayout*
  // do not convert to each other.
  QLayout* layout = desktop ? static_cast<QLayout*>(new FlowLayout(holder)) : new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  for (QWidget* f : fields) {
    // A null entry is skipped, so a caller may pass one for a field that does not apply.
    if (!f) continue;
    // On desktop types a text field is as wide as the pickers beside it.
    if (auto* text = qobject_cast<CommonInputTextField*>(f); text && desktop) {
      // The width is set before applyScreenType() runs, so that the call can find it. Fields
      // nested inside another widget are not reached, because the cast looks at the entries of the
      // list alone.
      text->setProperty("desktopWidth", kPickerWidth);
      text->applyScreenType();
    }
    layout->addWidget(f);
  }
  v->addWidget(holder);
  return box;
}

// A picker on desktop types is as wide as a text field; elsewhere it fills the line.
QWidget* sized(QWidget* picker) {
  // Callers must place the returned widget and not the picker: on desktop types the two are the
  // same, elsewhere the result is a new box around it. Object names belong on the picker itself.
  if (isDesktop(AppService::deviceScreenType())) {
    picker->setFixedWidth(kPickerWidth);
    return picker;
  }
  auto* box = new QWidget;
  auto* h = new QHBoxLayout(box);
  h->setContentsMargins(16, 4, 16, 4);
  picker->setParent(box);
  h->addWidget(picker);
  return box;
}

// A field that shows a picked value and opens its picker when tapped.
CommonInputTextField* pickerField(const QString& hint, const QString& label, const QString& value,
                                  std::function<void()> onTap) {
  auto* field = new CommonInputTextField({.hintText = hint, .initialValue = value, .labelText = label});
  // Read-only stops typing but not setText() from code, which is how a picked value gets into the
  // field.
  field->lineEdit()->setReadOnly(true);
  field->lineEdit()->setCursor(Qt::PointingHandCursor);
  // Enter, Space, Alt+Down and F4 open the picker as a tap does (Enter never saves the form from
  // here: the item would go without what the picker holds).
  openOnKeys(field->lineEdit(), onTap);
  // This must come after openOnKeys(), which receives a copy of onTap. Moved from first, the
  // function would reach the keys in an unspecified state, likely empty. The filter sits on the
  // line edit because that inner widget is the one that receives the mouse.
  new TapFilter(field->lineEdit(), std::move(onTap));
  return field;
}

// The handler receives the text as typed. Nothing is parsed here; turning it into a number is left
// to the controller's setter.
CommonInputTextField* numberField(const QString& hint, const QString& label, const QString& value,
                                  std::function<void(const QString&)> onChanged, bool infoIcon = false) {
  CommonInputTextFieldOptions o{.hintText = hint,
                                .initialValue = value,
                                .labelText = label,
                                .keyboardType = KeyboardType::number,
                                .onChanged = std::move(onChanged)};
  if (infoIcon) {
    o.imagePathOfSuffixIcon = iconPath(QStringLiteral("info_outline"));
    o.suffixIconColor = AppColors::iconGrey;
    o.suffixIconOnTap = [] {};
  }
  auto* field = new CommonInputTextField(o);
  // The "i" does nothing: Tab passes it by, from one value to the next.
  if (QToolButton* info = field->suffixButton()) info->setFocusPolicy(Qt::NoFocus);
  return field;
}

// No tax type gives an empty text. The title is passed as a bare pointer and read up to its
// terminating zero, so taxTypeTitle() must return zero-terminated text.
QString taxLabel(const std::optional<TaxType>& t) {
  return t ? QString::fromUtf8(data::taxTypeTitle(*t).data()) : QString();
}
// The label is also the key by which kindField() finds the option in its combo, so both must come
// from the same title function.
QString kindLabel(const std::optional<FlatPercentageOptions>& k) {
  return k ? QString::fromUtf8(data::flatPercentTitle(*k).data()) : QString();
}

// A field with an option list whose option follows an observable kind.
TextFormFieldWithDropdown* kindField(const QString& hint, const QString& label, const QString& value,
                                     Rx<std::optional<FlatPercentageOptions>>& kind,
                                     std::function<void(const QString&)> onKind,
                                     std::function<void(const QString&)> onText) {
  // The kind's present label selects the first option shown. Later changes arrive through the
  // listener below, so the field stays right without a rebuild.
  auto* field = new TextFormFieldWithDropdown(QStringLiteral("Select Type"), std::move(onKind), kindLabel(kind()), hint,
                                              value, {FlatPercentageOptions::flat, FlatPercentageOptions::percentage},
                                              label, {.onChanged = std::move(onText), .textInputType = KeyboardType::number});
  kind.listen(field, [field](const std::optional<FlatPercentageOptions>& k) {
    // A label that is not among the items makes findData() return -1, and index -1 leaves the
    // combo without a selection. Setting the index it already has emits no change signal, so a
    // choice made in this very combo does not start a second round.
    if (QComboBox* combo = field->dropDown()) combo->setCurrentIndex(combo->findData(kindLabel(k)));
  });
  return field;
}

// Names keep the order and length of the list, because the drop-downs report a position that is
// used to index the list again. An entry without a name becomes an empty text and is not dropped:
// kg, no name, box gives three entries, and index 2 is still box.
template <class T>
QStringList namesOf(const std::vector<T>& list) {
  QStringList names;
  for (const auto& e : list) names << QString::fromStdString(e.name.value_or(""));
  return names;
}
// This plain overload wins over the template for CommonDropDownModel, whose name is a plain string
// and has no value_or().
QStringList namesOf(const std::vector<data::CommonDropDownModel>& list) {
  QStringList names;
  for (const auto& e : list) names << QString::fromStdString(e.name);
  return names;
}

// Finds the position of the chosen entry by the caller's comparison, for a drop-down's
// preselection. The first match wins: a match on the second of three entries gives 1. Nothing
// chosen, or a choice that is not in the list, gives -1.
template <class T, class Same>
int indexOf(const std::vector<T>& list, const std::optional<T>& chosen, Same same) {
  if (!chosen) return -1;
  for (size_t i = 0; i < list.size(); ++i)
    if (same(list[i], *chosen)) return static_cast<int>(i);
  return -1;
}

}  // namespace

AddInventoryScreen::AddInventoryScreen(NewAddInventoryController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("addInventoryScreen"));
  // Set before onInit() is called below, so the controller already knows its screen when loading
  // begins.
  controller_->view = this;
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  // A stored item is edited; a duplicate is a new item.
  const bool editing = controller_->uuid && !controller_->isDuplicate;
  // A duplicate also carries a uuid, so the uuid alone does not decide the title: with isDuplicate
  // set the page still reads "Add Inventory".
  v->addWidget(new CustomAppBar({.title = editing ? QStringLiteral("Edit Inventory") : QStringLiteral("Add Inventory")}, this));
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget(scroll);
  auto* outer = new QHBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* column = new QWidget(page);
  column->setObjectName(QStringLiteral("itemForm"));
  // Beyond this width the column stops growing and the row layout centres it: on a page 1300
  // pixels wide it leaves 200 on each side.
  column->setMaximumWidth(900);
  body_ = new QVBoxLayout(column);
  body_->setContentsMargins(0, 0, 0, 0);
  body_->setSpacing(0);
  outer->addWidget(column);
  scroll->setWidget(page);
  // The scroll area takes all spare height. The save bar is added to the outer layout and not to
  // the scrolled page, so it stays in view while the form scrolls.
  v->addWidget(scroll, 1);

  saveBar_ = new QWidget(this);
  saveBar_->setObjectName(QStringLiteral("saveBar"));
  // Without this attribute a plain QWidget may not paint the background and top border that its
  // style sheet asks for.
  saveBar_->setAttribute(Qt::WA_StyledBackground, true);
  setRole(saveBar_, StyleRole::page, QStringLiteral("border-top: 1px solid %1;").arg(cssColor(AppColors::borderGrey)));
  auto* bar = new QHBoxLayout(saveBar_);
  bar->setContentsMargins(16, 10, 16, 10);
  // The label is read once, here. The button lies outside the part that rebuild() replaces, so a
  // later update does not change its text.
  auto* save = new CustomPrimaryButton({.text = controller_->saveLabel(), .onTap = [this] { controller_->saveInventory(); }},
                                       saveBar_);
  save->setObjectName(QStringLiteral("saveButton"));
  bar->addWidget(save);
  // On a phone's width the button spans the bar; elsewhere it keeps its width at the bar's right
  // end (beside a stretch it was left its text's width on a tall window).
  const auto placeSave = [bar, save] {
    bar->setAlignment(save, ScreenSpecific<bool>(false, {.mobile = true}) ? Qt::Alignment() : Qt::AlignRight);
  };
  placeSave();
  // The button is the context object, so the connection ends with it and placeSave is not called
  // on a deleted button.
  connect(&AppService::instance(), &AppService::deviceScreenTypeChanged, save, placeSave);
  v->addWidget(saveBar_);

  // A rebuild replaces the fields, and the focus and cursor position go with them. A change that
  // must not disturb typing should go through an observable, as the picked category does.
  connect(controller_, &Controller::updated, this, [this] { rebuild(); });
  connect(controller_, &NewAddInventoryController::saved, this, [this] {
    // The navigator is looked up at the moment of saving and may be null when the screen is not
    // inside one; then the page stays.
    if (Navigator* n = Navigator::of(this)) n->pop();
  });
  // Fields, margins and layouts are chosen for the screen type while the form is built, so a new
  // type needs a new form.
  connect(&AppService::instance(), &AppService::deviceScreenTypeChanged, this, [this] { rebuild(); });
  rebuild();
  // Comes last: the signals are connected and the loading state is already shown, so an update
  // sent during onInit() itself is not lost.
  controller_->onInit();
  // Enter saves; Esc and the back arrow leave, asking first once something was typed or chosen.
  setFormKeys(this, {.save = [this] { controller_->saveInventory(); }, .changedOnceTyped = true});
}

// A press that no child accepts ends up here, so a click on an empty place takes the focus out of
// the field being edited.
void AddInventoryScreen::mousePressEvent(QMouseEvent* event) {
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  QWidget::mousePressEvent(event);
}

void AddInventoryScreen::rebuild() {
  // Taking an item out of the layout does not delete its widget, so both are disposed of by hand.
  // The widget goes with deleteLater() because a rebuild can be started by one of these widgets,
  // and deleting it at once would destroy it inside its own signal. Spacings have no widget, hence
  // the check.
  while (QLayoutItem* item = body_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  const NewAddInventoryController& c = *controller_;
  // The bar is also hidden after a failed read, because the error is shown while isLoading is
  // still true.
  saveBar_->setVisible(!c.isLoading);
  if (c.isLoading) {
    // Tested inside the loading branch: a page with a load error still counts as loading and must
    // not go on to build a form.
    if (!c.loadError.isEmpty()) {
      auto* error = textLabel(c.loadError, AppText::error);
      error->setObjectName(QStringLiteral("loadError"));
      error->setWordWrap(true);
      error->setAlignment(Qt::AlignCenter);
      body_->addWidget(error);
      return;
    }
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("loading"));
    // An empty range turns the bar into a busy indicator that shows no progress value.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(160, 6);
    body_->addSpacing(120);
    body_->addWidget(bar, 0, Qt::AlignHCenter);
    return;
  }
  // The starting state of the stock panel is asked for once, when loading has finished. Later
  // rebuilds keep what the user opened or closed, which asking again would undo.
  if (!built_) {
    stockPanelOpen_ = c.stockPanelStartsOpen();
    built_ = true;
  }
  body_->addWidget(form());
}

// Makes a new tree of widgets from the controller's present state. The handlers capture the
// controller pointer, so the controller must outlive the form.
QWidget* AddInventoryScreen::form() {
  NewAddInventoryController* c = controller_;
  const auto& d = c->inventoryDetail;
  auto* column = new QWidget;
  auto* v = new QVBoxLayout(column);
  v->setContentsMargins(0, 0, 0, 16);
  v->setSpacing(0);
  auto qs = [](const std::optional<std::string>& t) { return QString::fromStdString(t.value_or("")); };

  v->addWidget(gap());
  v->addWidget(productServiceTab());

  // Typed text goes to the controller on each change and comes back as the initial value, which is
  // how it survives a rebuild.
  auto* name = new CommonInputTextField({.hintText = QStringLiteral("Item Name *"),
                                         .initialValue = qs(d.name),
                                         .labelText = QStringLiteral("Item Name *"),
                                         .onChanged = [c](const QString& t) { c->setName(t); }});
  name->setObjectName(QStringLiteral("itemName"));
  // The drop-down reports a position that indexes c->units directly. The list must therefore keep
  // its order and length for as long as this form stands, or the wrong unit would be chosen.
  auto* unit = new CommonSearchDropDown(
      {.label = QStringLiteral("Primary Unit *"),
       .items = namesOf(c->units),
       .selected = indexOf(c->units, c->selectedPrimaryUnit(), [](const auto& a, const auto& b) { return a.uuid == b.uuid; }),
       .onChanged = [c](int i) { c->choosePrimaryUnit(c->units[i]); },
       .search = true,
       .searchHint = QStringLiteral("Search Unit")});
  unit->setObjectName(QStringLiteral("primaryUnit"));
  v->addWidget(block({name, sized(unit)}));
  v->addWidget(gap());

  // The order of insertion is the order on the page. The settings decide which fields join; the
  // item code is always there.
  std::vector<QWidget*> identity;
  if (c->barcodeScan) {
    auto* barcode = new CommonInputTextField({.hintText = QStringLiteral("Barcode"),
                                              .initialValue = qs(d.barcode),
                                              .labelText = QStringLiteral("Barcode"),
                                              .onChanged = [c](const QString& t) { c->setBarcode(t); }});
    barcode->setObjectName(QStringLiteral("barcode"));
    identity.push_back(barcode);
  }
  auto* code = new CommonInputTextField({.hintText = QStringLiteral("Item Code *"),
                                         .initialValue = qs(d.code),
                                         .labelText = QStringLiteral("Item Code *"),
                                         .onChanged = [c](const QString& t) { c->setCode(t); }});
  code->setObjectName(QStringLiteral("itemCode"));
  identity.push_back(code);
  if (c->hsnCode) {
    const auto chosen = c->selectedHsnSacCode();
    auto* hsn = pickerField(QStringLiteral("Select HSN/SAC code"), QStringLiteral("HSN/SAC code"),
                            chosen ? qs(chosen->code) : QString(), [this, c] {
                              openHsnCodeSheet(this, c->hsnSacCodes, [c](const std::string& picked) {
                                c->chooseHsnSacCode(picked);
                              });
                            });
    hsn->setObjectName(QStringLiteral("hsnField"));
    // The sheet hands its choice to the controller and does not touch the field. The text follows
    // from the observable, so a code set in another way shows up too, and a cleared one empties
    // the field.
    c->selectedHsnSacCode.listen(hsn, [hsn](const std::optional<data::HsnSacCode>& h) {
      hsn->lineEdit()->setText(h ? QString::fromStdString(h->code.value_or("")) : QString());
    });
    identity.push_back(hsn);
  }
  // Needs both the setting and the loaded list. Until the categories are in, the field is left
  // out, and a rebuild after loading brings it in.
  if (c->category && c->isCategoryLoaded) {
    const auto chosen = c->selectedCategory();
    auto* category = pickerField(QStringLiteral("Select Category"), QStringLiteral("Category"),
                                 chosen ? qs(chosen->name) : QString(), [this, c] { openCategorySheet(this, c); });
    category->setObjectName(QStringLiteral("categoryField"));
    c->selectedCategory.listen(category, [category](const std::optional<data::InventoryCategory>& cat) {
      category->lineEdit()->setText(cat ? QString::fromStdString(cat->name.value_or("")) : QString());
    });
    identity.push_back(category);
  }
  v->addWidget(block(identity));
  v->addWidget(gap());
  if (c->salePurchase) v->addWidget(priceBlock(true));
  v->addWidget(gap());
  if (c->salePurchase) v->addWidget(priceBlock(false));
  v->addWidget(gap());
  if (c->gst) v->addWidget(gstBlock());
  // A service has no stock, so the panel needs a product as well as the setting. Both are read
  // while building, so a change of kind takes a rebuild to show.
  if (c->isItemProduct()) {
    v->addWidget(gap());
    if (c->stockMantain) v->addWidget(stockPanel());
  }
  v->addWidget(gap());
  // The document controller belongs to the item's controller and not to this section, so a rebuild
  // makes a new section over the same documents.
  v->addWidget(editor::commonUploadFileSection(c->documentController, column));
  v->addWidget(gap());
  return column;
}

QWidget* AddInventoryScreen::productServiceTab() {
  NewAddInventoryController* c = controller_;
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("productServiceTab"));
  auto* h = new QHBoxLayout(box);
  h->setContentsMargins(16, 12, 16, 12);
  h->setSpacing(12);
  h->addStretch(1);
  auto choice = [](const QString& label, bool chosen) {
    auto* b = new QPushButton(label);
    // The object name follows the label, giving kind_Product, kind_Services or, for an item with a
    // uuid, kind_Service. Changing a label changes the name with it.
    b->setObjectName(QStringLiteral("kind_") + label);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(appFont(14, QFont::DemiBold));
    b->setMinimumWidth(120);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 18px;"
                                    " padding: 8px 20px; }")
                         .arg(chosen ? cssColor(AppColors::accentBlue) : QStringLiteral("white"),
                              chosen ? QStringLiteral("white") : cssColor(AppColors::grey300),
                              cssColor(chosen ? AppColors::accentBlue : AppColors::borderGrey)));
    return b;
  };
  // With a uuid, whether the item is edited or duplicated, the kind is fixed: one button shows it
  // and has no click handler.
  if (c->uuid) {
    h->addWidget(choice(c->isItemProduct() ? QStringLiteral("Product") : QStringLiteral("Service"), true));
  } else {
    if (c->offersProduct()) {
      auto* product = choice(QStringLiteral("Product"), c->isItemProduct());
      connect(product, &QPushButton::clicked, c, [c] { c->setKind(true); });
      h->addWidget(product);
    }
    if (c->offersServices()) {
      auto* services = choice(QStringLiteral("Services"), !c->isItemProduct());
      connect(services, &QPushButton::clicked, c, [c] { c->setKind(false); });
      h->addWidget(services);
    }
  }
  h->addStretch(1);
  return box;
}

// One builder serves both sides. The flag picks the data, labels and object names, and the
// matching PriceSide tells the controller's setters which side to write.
QWidget* AddInventoryScreen::priceBlock(bool sales) {
  NewAddInventoryController* c = controller_;
  const PriceSide side = sales ? PriceSide::sales : PriceSide::purchase;
  const auto& detail = sales ? c->inventoryDetail.sales_details : c->inventoryDetail.purchase_details;
  std::vector<QWidget*> fields;
  // The tax type has no listener here, unlike the discount's kind, so a type changed elsewhere
  // shows after the next rebuild.
  auto* price = new TextFormFieldWithDropdown(
      QStringLiteral("Select Type"), [c, side](const QString& label) { c->chooseTaxType(side, label); },
      taxLabel(sales ? c->salesTaxType() : c->purchaseTaxType()), QStringLiteral("Price"), priceText(detail.unit_price),
      {TaxType::withTax, TaxType::withOutTax}, QStringLiteral("Price"),
      {.onChanged = [c, side](const QString& t) { c->setPriceText(side, t); }, .textInputType = KeyboardType::number});
  price->setObjectName(sales ? QStringLiteral("salesPrice") : QStringLiteral("purchasePrice"));
  fields.push_back(price);
  if (c->discounts) {
    // kindField() takes the observable by reference. The conditional yields the controller's own
    // member and not a copy, so the listener hangs on the real one.
    auto* discount = kindField(QStringLiteral("Discount"), QStringLiteral("Discount"), priceText(detail.discount),
                               sales ? c->salesDiscountType : c->purchaseDiscountType,
                               [c, side](const QString& label) { c->chooseDiscountType(side, label); },
                               [c, side](const QString& t) { c->setDiscountText(side, t); });
    discount->setObjectName(sales ? QStringLiteral("salesDiscount") : QStringLiteral("purchaseDiscount"));
    fields.push_back(discount);
  }
  if (c->isAccountLoaded) {
    const auto& accounts = sales ? c->salesAccounts : c->purchaseAccounts;
    auto* account = new CommonSearchDropDown(
        {.label = sales ? QStringLiteral("Sales Account") : QStringLiteral("Purchase Account"),
         .items = namesOf(accounts),
         .selected = indexOf(accounts, sales ? c->selectedSalesAccount() : c->selectedPurchaseAccount(),
                             [](const auto& a, const auto& b) { return a.uuid == b.uuid; }),
         .onChanged = [c, side, sales](int i) {
           // The list is looked up again through the controller at the time of the choice, because
           // the local name for it ends with this function.
           c->chooseAccount(side, (sales ? c->salesAccounts : c->purchaseAccounts)[i]);
         },
         .search = true,
         .searchHint = QStringLiteral("Search Account")});
    account->setObjectName(sales ? QStringLiteral("salesAccount") : QStringLiteral("purchaseAccount"));
    fields.push_back(sized(account));
  }
  return block(fields, sales ? QStringLiteral("Sales") : QStringLiteral("Purchase"));
}

QWidget* AddInventoryScreen::gstBlock() {
  NewAddInventoryController* c = controller_;
  const auto& g = c->inventoryDetail.gst_details;
  auto* rate = new CommonSearchDropDown(
      {.label = QStringLiteral("GST Rate"),
       .items = namesOf(c->gstRates),
       .selected = indexOf(c->gstRates, c->selectedGstRate(), [](const auto& a, const auto& b) { return a.uuid == b.uuid; }),
       .onChanged = [c](int i) { c->chooseGstRate(c->gstRates[i]); }});
  rate->setObjectName(QStringLiteral("gstRate"));
  auto* cess = kindField(QStringLiteral("Enter Cess"), QStringLiteral("Cess"), priceText(g.cess), c->cessType,
                         [c](const QString& label) { c->chooseCessType(label); },
                         [c](const QString& t) { c->setCessText(t); });
  cess->setObjectName(QStringLiteral("cess"));
  // The additional cess is a bare number, without the choice between flat and percentage that the
  // cess beside it offers.
  auto* addCess = numberField(QStringLiteral("Additional Cess"), QStringLiteral("Additional Cess"),
                              quantityText(g.add_cess), [c](const QString& t) { c->setAddCessText(t); });
  addCess->setObjectName(QStringLiteral("addCess"));
  return block({sized(rate), cess, addCess}, QStringLiteral("GST"));
}

QWidget* AddInventoryScreen::stockPanel() {
  NewAddInventoryController* c = controller_;
  const auto& s = c->inventoryDetail.stock_details;
  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("stockPanel"));
  auto* v = new QVBoxLayout(panel);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  auto* header = new QPushButton(panel);
  header->setObjectName(QStringLiteral("stockPanelHeader"));
  header->setCursor(Qt::PointingHandCursor);
  header->setFlat(true);
  setRole(header, StyleRole::plainButton);
  // The header's title sits in a layout and not in the button's own text, so the button would not
  // reserve height for it by itself.
  header->setMinimumHeight(52);
  auto* hh = new QHBoxLayout(header);
  hh->setContentsMargins(16, 8, 16, 8);
  auto* title = textLabel(QStringLiteral("Set Stock Details") + (stockPanelOpen_ ? QStringLiteral("  ▴") : QStringLiteral("  ▾")),
                          AppText::title.sized(15));
  hh->addWidget(title, 1);
  // The chip takes its taps and does nothing with them.
  auto* remind = new QPushButton(header);
  remind->setObjectName(QStringLiteral("remindLater"));
  remind->setFlat(true);
  // It does nothing, and a stop inside the header would take the header's own place in the Tab
  // order: the header ("Set Stock Details") is the stop, opened by Enter or Space.
  remind->setFocusPolicy(Qt::NoFocus);
  remind->setStyleSheet(QStringLiteral("#remindLater { background: #FFF4E5; border-radius: 12px; border: none; }"));
  auto* rh = new QHBoxLayout(remind);
  rh->setContentsMargins(10, 4, 10, 4);
  rh->setSpacing(4);
  auto* bell = new QLabel(remind);
  bell->setPixmap(svgPixmap(iconPath(QStringLiteral("bell")), QSize(16, 16), argb(AppColors::amber)));
  rh->addWidget(bell);
  rh->addWidget(textLabel(QStringLiteral("Remind later"), 12, QFont::Medium, 0xFFB45309));
  // A button sizes itself by its own text, not by its layout: the chip is as big as the bell
  // and the words.
  remind->setFixedSize(rh->sizeHint());
  hh->addWidget(remind);
  v->addWidget(header);

  auto* content = new QWidget(panel);
  content->setVisible(stockPanelOpen_);
  // Opening and closing only shows or hides the content, so typed text stays in place. The state
  // is kept in the screen and not in the panel, which a rebuild replaces. The arrow in the title
  // must match the one chosen when the title was made.
  connect(header, &QPushButton::clicked, panel, [this, content, title] {
    stockPanelOpen_ = !stockPanelOpen_;
    content->setVisible(stockPanelOpen_);
    title->setText(QStringLiteral("Set Stock Details") + (stockPanelOpen_ ? QStringLiteral("  ▴") : QStringLiteral("  ▾")));
  });
  auto* cv = new QVBoxLayout(content);
  cv->setContentsMargins(0, 0, 0, 0);
  cv->setSpacing(0);

  // The stock the item starts with, on the opening date below: not what is in hand now.
  auto* quantity = numberField(QStringLiteral("Enter Opening Stock"), QStringLiteral("Opening Stock"),
                               quantityText(s.opening_balance),
                               [c](const QString& t) { c->setStockNumber(StockField::openingBalance, t); });
  quantity->setObjectName(QStringLiteral("openingBalance"));
  auto* unitPrice = numberField(QStringLiteral("Enter Price / Unit"), QStringLiteral("Price / Unit"),
                                quantityText(s.unit_price),
                                [c](const QString& t) { c->setStockNumber(StockField::unitPrice, t); });
  unitPrice->setObjectName(QStringLiteral("stockUnitPrice"));
  const QString dateText = s.opening_date ? formatDateMillis(*s.opening_date, dateFormat) : QStringLiteral("Date");
  // Without an opening date the picker starts at today, but nothing is stored until a day is
  // picked. A stored date is read as milliseconds since the epoch and shown as a day in local
  // time.
  const QDate shownDate = s.opening_date ? QDateTime::fromMSecsSinceEpoch(*s.opening_date).date() : QDate::currentDate();
  auto* date = new BoxWithSuffixIcon(dateText, [this, c, shownDate] {
    // The answer comes later, when the page and its controller may be gone. The QPointer is null
    // by then and the answer is dropped. An answer without a day leaves the date as it was.
    showAppDatePicker(this, shownDate, [c = QPointer<NewAddInventoryController>(c)](std::optional<QDate> day) {
      if (c && day) c->setOpeningDate(*day);
    });
  }, 20, 20, s.opening_date ? std::optional<unsigned>(AppColors::accentBlue) : std::nullopt);
  date->setObjectName(QStringLiteral("openingDate"));
  if (s.opening_date) date->showAsValue();
  openOnDigits(date);
  // block() widens text fields that it is given directly. The date sits inside a row of its own,
  // so its width is set here.
  if (isDesktop(AppService::deviceScreenType())) date->setFixedWidth(kPickerWidth);
  auto* location = new CommonInputTextField({.hintText = QStringLiteral("Enter Item Location"),
                                             .initialValue = QString::fromStdString(s.location.value_or("")),
                                             .labelText = QStringLiteral("Item Location"),
                                             .onChanged = [c](const QString& t) { c->setLocation(t); }});
  location->setObjectName(QStringLiteral("location"));
  // A location is stored as typed: no character is filtered out (":" and "|" included).
  if (auto* e = location->lineEdit()) e->setFormatters({});
  auto* dateRow = new QWidget;
  auto* dr = new QHBoxLayout(dateRow);
  dr->setContentsMargins(isDesktop(AppService::deviceScreenType()) ? 0 : 16, 0, 0, 0);
  dr->setSpacing(12);
  dr->addWidget(date, 1);
  dr->addWidget(location, 1);
  cv->addWidget(block({quantity, unitPrice, dateRow}));

  if (c->stockLvl) {
    auto* alert = new QWidget(content);
    auto* av = new QVBoxLayout(alert);
    av->setContentsMargins(16, 0, 16, 0);
    // The check box is replaced on each change instead of being updated. The first call finds the
    // layout empty and just adds one.
    auto showCheck = [c, alert, av](bool on) {
      if (QLayoutItem* old = av->takeAt(0)) {
        // The change may come from a tap on this very check box, so it is deleted later and not in
        // the middle of its own event.
        if (old->widget()) old->widget()->deleteLater();
        delete old;
      }
      // A tap asks the controller to flip the value. The new state comes back through the
      // observable, which calls showCheck again.
      QWidget* check = customCheckBox(on, [c] { c->changeBoolVal(); }, QStringLiteral("Set Stock Level Alert"), alert);
      check->setObjectName(QStringLiteral("stockLevelAlert"));
      av->addWidget(check);
    };
    showCheck(c->isStockLevelAlert());
    cv->addWidget(alert);
    // The value is turned into text at once and the handler keeps just the field's identifier, so
    // the reference into the stock details is not held after this call.
    auto level = [c](const QString& label, StockField field, const std::optional<double>& value) {
      return numberField(QStringLiteral("Enter ") + label, label, quantityText(value),
                         [c, field](const QString& t) { c->setStockNumber(field, t); }, true);
    };
    auto* levels = block({level(QStringLiteral("Minimum Qty."), StockField::minQty, s.min_qty),
                          level(QStringLiteral("Maximum Qty."), StockField::maxQty, s.max_qty),
                          level(QStringLiteral("Re-Order Level "), StockField::reorderLvl, s.reorder_lvl),
                          level(QStringLiteral("Re-Order Qty."), StockField::reorderQty, s.reorder_qty)});
    levels->setObjectName(QStringLiteral("stockLevels"));
    // The listener below reports later changes, so the state at build time has to be applied here.
    levels->setVisible(c->isStockLevelAlert());
    cv->addWidget(levels);
    // The four fields exist only while the alert is on; turning it off keeps their values.
    c->isStockLevelAlert.listen(levels, [levels, showCheck](bool on) {
      levels->setVisible(on);
      showCheck(on);
    });
  }
  v->addWidget(content);
  return panel;
}

void registerItemEditorRoute(RouteTable& table) {
  table.add(QString::fromLatin1(routes::addInventoryScreenNew), [](const QVariant& arguments, RouteContext& context) {
    const QVariantMap map = mapArgument(arguments);
    const auto uuid = textEntry(map, QStringLiteral("uuid"));
    auto* controller = context.registerController(new NewAddInventoryController(
        flagEntry(map, QStringLiteral("isDuplicate"), false), flagEntry(map, QStringLiteral("IsProduct"), true),
        uuid ? std::optional<std::string>(uuid->toStdString()) : std::nullopt));
    // A new item named where it was asked for (a document's line): the name comes typed.
    if (const auto name = textEntry(map, QStringLiteral("name")); name && !uuid) controller->setName(*name);
    // Created after the name is set, because the constructor builds the page and starts onInit()
    // straight away. The screen keeps a plain pointer to the controller, which is registered with
    // the route's context.
    return new AddInventoryScreen(controller);
  });
}

}  // namespace kv::app::inventory
