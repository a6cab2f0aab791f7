/*
 * Edits the inventory module's settings on a screen of switches, a drop-down and a counter, and
 * writes them back when the screen is left by its back arrow. The controller copies the stored
 * entry, spreads its map over observable values by walking keys(), and gathers them again by the
 * same walk. The rows both set those values and listen to them, so a load that ends late still
 * reaches rows already built. That is why the screen builds its rows first and calls onInit()
 * last. Edits stay in the controller until saveSettings() puts them into the store.
 */
#include "inventory/inventory_settings.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shell/app_scope.h"
#include "shell/ardeno_app.h"
#include "editor/settings_views.h"
#include "inventory/inventory_controller.h"
#include "inventory/inventory_settings_map.h"
#include "shell/metadata_bloc.h"
#include "shell/navigator.h"
#include "platform/log.h"
#include "shell/routes.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/drop_downs.h"

namespace kv::app::inventory {

using C = InventorySettingsController;

// Loading and saving both walk this table, so a new switch needs a member and an entry here, plus
// the larger array size. A key without a flag needs more: in both loops a flagless key other than
// "itemType" falls into the last branch and is handled as qtyDecimalLimit, so another one must get
// its own branch.
const std::array<C::Key, 18>& InventorySettingsController::keys() {
  // Group and key are the spellings used inside the stored map, "stockMantain" included: with a
  // changed spelling, the value stored under the old one would no longer be read.
  static const std::array<Key, 18> list = {{
      {"general", "itemType", nullptr},
      {"general", "barcodeScan", &C::barcodeScan},
      {"general", "description", &C::description},
      {"levels", "stockMantain", &C::stockMantain},
      {"levels", "stockValuation", &C::stockValuation},
      {"levels", "qtyDecimalLimit", nullptr},
      {"levels", "stockLvl", &C::stockLvl},
      {"pricing", "salePurchase", &C::salePurchase},
      {"pricing", "markupEnable", &C::markupEnable},
      {"pricing", "priceUpdateTxn", &C::priceUpdateTxn},
      {"pricing", "discounts", &C::discounts},
      {"tax", "hsnCode", &C::hsnCode},
      {"tax", "gst", &C::gst},
      {"tax", "itc", &C::itc},
      {"other", "batchManagement", &C::batchManagement},
      {"other", "category", &C::category},
      {"other", "customFields", &C::customFields},
      {"other", "manufacturing", &C::manufacturing},
  }};
  return list;
}

// Only the metadata store is looked up here, because onInit() cannot start without it; the
// settings bloc is looked up once an entry has been loaded.
InventorySettingsController::InventorySettingsController(MetaDataBloc* metaData, SettingsBloc* settingsHolder,
                                                         ControllerRegistry* registry, QObject* parent)
    : Controller(parent), metaDataBloc(metaData), settingsBloc(settingsHolder), registry_(registry) {
  if (!metaDataBloc)
    if (AppScope* scope = rootScope()) metaDataBloc = scope->find<MetaDataBloc>();
}

void InventorySettingsController::onInit() {
  // A second call does nothing while a wait is running or after the entry was loaded, so edits
  // already made are not overwritten by the stored values.
  if (!metaDataBloc || waiting_ || settings) return;
  // Set before the wait begins, since the callback clears it: set afterwards, it would stay true
  // if the callback ran at once.
  waiting_ = true;
  waitForState<FetchedMetaDataState>(*metaDataBloc, this, [this](std::shared_ptr<const FetchedMetaDataState>) {
    waiting_ = false;
    loadSettings();
  });
}

void InventorySettingsController::loadSettings() {
  if (settings || !metaDataBloc) return;
  data::ModuleSettings* entry = metaDataBloc->moduleSetting(kInventoryModule);
  if (!entry) {
    platform::debugLog("Inventory settings : none stored");
    return;
  }
  // This and the map below are copies, so changes made on the screen do not touch the store's
  // entry before saveSettings().
  settings = *entry;
  // Stored settings that are not an object start as an empty map; the values then stay as shown
  // and the next save writes all eighteen keys.
  settingsMap = entry->currentJson && entry->currentJson->is_object() ? *entry->currentJson : Json::object();
  platform::debugLog("Inventory settings : " + settingsMap.dump());
  for (const Key& k : keys()) {
    if (k.flag) {
      Rx<bool>& flag = this->*k.flag;
      flag.set(settingFlag(settingsMap, k.group, k.key, flag()));
    } else if (std::string_view(k.key) == "itemType") {
      itemType.set(QString::fromStdString(settingText(settingsMap, k.group, k.key, itemType().toStdString())));
    } else {
      // A stored 7 becomes 4 and a stored -1 becomes 0; the text "2" is no integer, so the number
      // held before stays.
      qtyDecimalLimit.set(std::clamp<std::int64_t>(settingInteger(settingsMap, k.group, k.key, qtyDecimalLimit()),
                                                   kMinQtyDecimalLimit, kMaxQtyDecimalLimit));
    }
  }
  if (!settingsBloc)
    if (AppScope* scope = rootScope()) settingsBloc = scope->find<SettingsBloc>();
  emit loaded();
  update();
}

void InventorySettingsController::saveSettings() {
  if (!settings) return;
  // The values go into the map that was loaded, so keys this screen does not know are kept as they
  // were.
  for (const Key& k : keys()) {
    if (k.flag)
      putSetting(settingsMap, k.group, k.key, (this->*k.flag)());
    else if (std::string_view(k.key) == "itemType")
      putSetting(settingsMap, k.group, k.key, itemType().toStdString());
    else
      putSetting(settingsMap, k.group, k.key, qtyDecimalLimit());
  }
  settings->currentJson = settingsMap;
  // The store's entry is the one every reader sees in this run; the row is written behind it.
  if (metaDataBloc) {
    // The entry is found again by uuid instead of through a pointer kept from loading, which would
    // dangle if the list had been filled anew in the meantime.
    for (auto& entry : metaDataBloc->moduleSettings)
      if (entry.uuid == settings->uuid) entry = *settings;
  }
  if (settingsBloc) settingsBloc->add<SaveSettings>(*settings);
}

// The save comes first so that the store already holds the new values when the inventory
// controller rebuilds its tabs. If no entry was loaded, both steps are skipped and the item type
// held is returned as it is.
QString InventorySettingsController::leave() {
  saveSettings();
  if (settings && registry_)
    if (auto* inventory = registry_->find<InventoryController>())
      inventory->tabModificationAfterComingBackFromSettings(itemType().toStdString());
  return itemType();
}

// The sections read their flags only while the screen is being built, so the other four flags
// decide how sections start on a screen made later, not how they stand now.
void InventorySettingsController::setGeneralExpanded(bool open) {
  platform::debugLog(open ? "true" : "false");
  generalExpanded.set(open);
  levelsExpanded.set(open);
  pricingExpanded.set(open);
  taxExpanded.set(open);
  otherExpanded.set(open);
}

// The buttons pass -1 or 1. At 4, a step of 1 gives 5, which is brought back to 4.
void InventorySettingsController::changeQtyDecimalLimit(int step) {
  qtyDecimalLimit.set(std::clamp<std::int64_t>(qtyDecimalLimit() + step, kMinQtyDecimalLimit, kMaxQtyDecimalLimit));
}

// The screen

namespace {

// A section: a header that opens and closes it, and the rows below. It starts as its flag
// stands when it is made and is not moved by later changes of the flag.
QWidget* section(const QString& title, bool expanded, std::function<void(bool)> onToggle, QWidget* rows) {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("section_") + title);
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto* header = new QPushButton(box);
  header->setObjectName(QStringLiteral("sectionHeader"));
  header->setCursor(Qt::PointingHandCursor);
  header->setFont(appFont(15, QFont::DemiBold));
  setRole(header, StyleRole::band,
          QStringLiteral("color: %1; text-align: left; padding: 14px 16px;").arg(cssColor(AppColors::titleColor)));
  // The rows get their parent before show() runs, because a widget without one would open as a
  // window of its own when made visible.
  rows->setParent(box);
  auto show = [header, rows, title](bool open) {
    header->setText(title + (open ? QStringLiteral("   ▴") : QStringLiteral("   ▾")));
    rows->setVisible(open);
  };
  show(expanded);
  QObject::connect(header, &QPushButton::clicked, box, [rows, show, onToggle] {
    // isVisibleTo() asks whether the rows themselves are hidden, whatever the state of the widgets
    // above them; isVisible() would be false for opened rows on a screen that is not shown.
    const bool open = !rows->isVisibleTo(rows->parentWidget());
    show(open);
    if (onToggle) onToggle(open);
  });
  v->addWidget(header);
  v->addWidget(rows);
  return box;
}

QWidget* column() {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 4, 0, 4);
  v->setSpacing(0);
  return w;
}

// A switch row kept in step with its flag.
QWidget* switchRow(const QString& label, Rx<bool>& flag) {
  // The callback keeps a reference to the flag, so the controller that owns the flag must outlive
  // the row.
  QWidget* row = editor::customListItem(label, flag(), [&flag](bool on) { flag.set(on); });
  row->setObjectName(QStringLiteral("switch_") + label);
  // The labels here are longer than the shared row allows: they take the room the row has.
  if (auto* text = row->findChild<QLabel*>()) {
    text->setMaximumWidth(QWIDGETSIZE_MAX);
    text->setWordWrap(true);
  }
  if (auto* sw = row->findChild<QAbstractButton*>()) {
    // Serves changes from elsewhere, such as loadSettings(). The comparison leaves a switch alone
    // that already stands right, as when the change came from the switch itself.
    flag.listen(sw, [sw](bool on) {
      if (sw->isChecked() != on) sw->setChecked(on);
    });
  }
  return row;
}

QPushButton* roundButton(const QString& text, const QString& name) {
  auto* b = new QPushButton(text);
  b->setObjectName(name);
  b->setFixedSize(28, 28);
  b->setCursor(Qt::PointingHandCursor);
  b->setFont(appFont(16, QFont::Bold));
  setRole(b, StyleRole::outlinedButton, QStringLiteral("border-radius: 14px;"));
  return b;
}

// The decimal-places counter: minus, the number, plus; each button is off at its end of the range.
QWidget* counter(C* controller) {
  auto* box = new QWidget;
  auto* h = new QHBoxLayout(box);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(10);
  auto* minus = roundButton(QStringLiteral("−"), QStringLiteral("qtyMinus"));
  auto* value = new QLabel(QString::number(controller->qtyDecimalLimit()));
  value->setObjectName(QStringLiteral("qtyDecimalLimit"));
  value->setFont(appFont(15, QFont::DemiBold));
  value->setAlignment(Qt::AlignCenter);
  value->setMinimumWidth(24);
  auto* plus = roundButton(QStringLiteral("+"), QStringLiteral("qtyPlus"));
  QObject::connect(minus, &QPushButton::clicked, box, [controller] { controller->changeQtyDecimalLimit(-1); });
  QObject::connect(plus, &QPushButton::clicked, box, [controller] { controller->changeQtyDecimalLimit(1); });
  const auto show = [value, minus, plus](std::int64_t n) {
    value->setText(QString::number(n));
    minus->setEnabled(n > C::kMinQtyDecimalLimit);
    plus->setEnabled(n < C::kMaxQtyDecimalLimit);
  };
  show(controller->qtyDecimalLimit());
  controller->qtyDecimalLimit.listen(value, show);
  h->addWidget(minus);
  h->addWidget(value);
  h->addWidget(plus);
  return box;
}

// The "Item Type" drop-down, made again with each new value.
QWidget* itemTypeDropDown(C* controller) {
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("itemTypeDropDown"));
  holder->setFixedWidth(230);
  auto* h = new QHBoxLayout(holder);
  h->setContentsMargins(0, 0, 0, 0);
  auto build = [controller, holder, h] {
    // The old drop-down may be the one whose onChanged is running, since choosing a type sets
    // itemType and that leads back here. deleteLater() lets its handler finish first, while the
    // layout item can be freed at once.
    while (QLayoutItem* item = h->takeAt(0)) {
      if (item->widget()) item->widget()->deleteLater();
      delete item;
    }
    h->addWidget(new CustomDropDown(
        {.value = controller->itemType(),
         .hintText = QStringLiteral("Select Type"),
         .onChanged = [controller](const QString& text) { controller->itemType.set(text); },
         .items = {QString::fromLatin1(kItemTypeProduct), QString::fromLatin1(kItemTypeServices),
                   QString::fromLatin1(kItemTypeBoth)},
         .isFloatingLabel = true},
        holder));
  };
  build();
  controller->itemType.listen(holder, [build](const QString&) { build(); });
  return holder;
}

}  // namespace

InventorySettings::InventorySettings(InventorySettingsController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("inventorySettings"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  v->addWidget(new CustomAppBar({.title = QStringLiteral("Inventory Settings"), .onBack = [this] { goBack(); }}, this));

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget(scroll);
  auto* outer = new QHBoxLayout(page);
  outer->setContentsMargins(16, 12, 16, 16);
  auto* body = new QWidget(page);
  body->setMaximumWidth(720);
  auto* bv = new QVBoxLayout(body);
  bv->setContentsMargins(0, 0, 0, 0);
  bv->setSpacing(8);
  outer->addWidget(body);

  C* c = controller_;
  auto* general = column();
  general->layout()->addWidget(editor::tileRow(QStringLiteral("Item Type"), itemTypeDropDown(c)));
  general->layout()->addWidget(switchRow(QStringLiteral("Barcode Scan"), c->barcodeScan));
  // No row here changes description, yet its stored value is loaded and written back with the
  // rest; customFields below is treated alike.
  general->layout()->addWidget(editor::tileRow(QStringLiteral("Add Description"), editor::comingSoonBadge()));
  bv->addWidget(section(QStringLiteral("General"), c->generalExpanded(), [c](bool open) { c->setGeneralExpanded(open); },
                        general));

  auto* levels = column();
  levels->layout()->addWidget(switchRow(QStringLiteral("Stock Maintenance"), c->stockMantain));
  levels->layout()->addWidget(switchRow(QStringLiteral("Stock Valuation"), c->stockValuation));
  levels->layout()->addWidget(switchRow(QStringLiteral("Stock Levels"), c->stockLvl));
  levels->layout()->addWidget(editor::tileRow(QStringLiteral("Quantity (UptoDecimal Places)"), counter(c)));
  bv->addWidget(section(QStringLiteral("Levels"), c->levelsExpanded(), {}, levels));

  auto* pricing = column();
  pricing->layout()->addWidget(switchRow(QStringLiteral("Sales/Purchase Pricing"), c->salePurchase));
  pricing->layout()->addWidget(switchRow(QStringLiteral("Markup"), c->markupEnable));
  pricing->layout()->addWidget(switchRow(QStringLiteral("Discounts"), c->discounts));
  pricing->layout()->addWidget(switchRow(QStringLiteral("Update sale price from Transaction"), c->priceUpdateTxn));
  bv->addWidget(section(QStringLiteral("Pricing"), c->pricingExpanded(), {}, pricing));

  auto* tax = column();
  tax->layout()->addWidget(switchRow(QStringLiteral("HSN Code"), c->hsnCode));
  tax->layout()->addWidget(switchRow(QStringLiteral("GST"), c->gst));
  tax->layout()->addWidget(switchRow(QStringLiteral("ITC"), c->itc));
  bv->addWidget(section(QStringLiteral("Tax"), c->taxExpanded(), {}, tax));

  auto* other = column();
  other->layout()->addWidget(switchRow(QStringLiteral("Batch Management"), c->batchManagement));
  other->layout()->addWidget(switchRow(QStringLiteral("Category"), c->category));
  other->layout()->addWidget(editor::tileRow(QStringLiteral("Custom Fields"), editor::comingSoonBadge()));
  other->layout()->addWidget(switchRow(QStringLiteral("Manufacturing"), c->manufacturing));
  bv->addWidget(section(QStringLiteral("Other"), c->otherExpanded(), {}, other));
  bv->addStretch(1);

  scroll->setWidget(page);
  v->addWidget(scroll, 1);
  c->onInit();
}

void InventorySettings::goBack() {
  // The saving is done before the pop, while the screen and its controller still stand. Without a
  // navigator the values are saved and the screen stays open.
  const QString result = controller_->leave();
  if (Navigator* navigator = Navigator::of(this)) navigator->pop(result);
}

void registerInventorySettingsRoute(RouteTable& table) {
  table.add(QString::fromLatin1(routes::inventorySettings), [](const QVariant&, RouteContext& context) -> QWidget* {
    // Both holders are passed as null, so the controller looks them up in the root scope; the
    // navigator's registry is what lets leave() find an open inventory screen.
    auto* controller = context.registerController(
        new InventorySettingsController(nullptr, nullptr, &context.navigator().registry()));
    return new InventorySettings(controller);
  });
}

}  // namespace kv::app::inventory
