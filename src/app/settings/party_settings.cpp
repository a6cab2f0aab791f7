/*
 * Shows the "PARTY" module settings as a list of on/off switches and stores them when the user
 * goes back. The controller takes a copy of the entry held by MetaDataBloc, and a turned switch
 * goes into its flag, the copied map and the held entry, if that is still found. The screen
 * listens to the flags and draws its rows from them, so a change travels from the switch through
 * the controller and back as a rebuilt list. The entry has to be taken first: without it neither
 * turning nor storing does anything.
 */
#include "settings/party_settings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shell/ardeno_app.h"
#include "shell/metadata_bloc.h"
#include "shell/navigator.h"
#include "platform/log.h"
#include "shell/routes.h"
#include "settings/form_parts.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "editor/settings_views.h"

namespace kv::app {

namespace {
constexpr const char* kPartyModule = "PARTY";
constexpr int kListWidth = 600;
}  // namespace

// One table drives loading, turning and drawing. The member pointer ties a key to its flag, so a
// new switch needs a flag, a row here and a larger array size.
const std::array<PartySettingsController::Row, 7>& PartySettingsController::rows() {
  static const std::array<Row, 7> list{{
      {"GSTIN & PAN", "gstin", &PartySettingsController::gstinSwitch},
      {"Party Address", "partyAddress", &PartySettingsController::partyAddressSwitch},
      {"Print Party Address", "printPartyAddress", &PartySettingsController::printPartyAddressSwitch},
      {"Group", "group", &PartySettingsController::groupSwitch},
      {"Party Discount", "partyDiscount", &PartySettingsController::partyDiscountSwitch},
      {"TDS Rate", "tdsRate", &PartySettingsController::tdsRateSwitch},
      {"Tracking", "tracking", &PartySettingsController::trackingSwitch},
  }};
  return list;
}

PartySettingsController::PartySettingsController(MetaDataBloc* metaDataBloc, SettingsBloc* settingsBloc,
                                                 ControllerRegistry* registry, QObject* parent)
    : Controller(parent), metaDataBloc_(metaDataBloc), settingsBloc_(settingsBloc), registry_(registry) {}

// Once an entry has been taken it is looked up by uuid, so changes go to that same entry; before
// that the module name decides. The pointer leads into MetaDataBloc's own list, so callers look it
// up again each time and do not keep it.
data::ModuleSettings* PartySettingsController::heldEntry() const {
  if (!metaDataBloc_) return nullptr;
  if (settings) {
    for (auto& entry : metaDataBloc_->moduleSettings)
      if (entry.uuid == settings->uuid) return &entry;
    return nullptr;
  }
  return metaDataBloc_->moduleSetting(kPartyModule);
}

void PartySettingsController::getPartySettingsSwitchValues() {
  // Cleared first, so that an early return leaves hasSettings() false and no values of an earlier
  // load behind.
  settings.reset();
  settingsMap = Json::object();
  data::ModuleSettings* entry = metaDataBloc_ ? metaDataBloc_->moduleSetting(kPartyModule) : nullptr;
  if (!entry || !entry->currentJson || !entry->currentJson->is_object()) {
    kv::platform::debugLog("Party settings: no \"PARTY\" settings map is held");
    for (const Row& row : rows()) (this->*row.flag).set(false);
    return;
  }
  settings = *entry;
  settingsMap = *entry->currentJson;
  kv::platform::debugLog("Party settings: " + settingsMap.dump());
  // A key that is missing or not a flag shows the switch off; saving then writes it as off.
  for (const Row& row : rows()) {
    auto it = settingsMap.find(row.key);
    (this->*row.flag).set(it != settingsMap.end() && it->is_boolean() && it->get<bool>());
  }
}

// Nothing is changed without a taken entry. Setting the flag makes the screen rebuild before the
// map has the value, which works because rebuild() reads the flags and not the map.
void PartySettingsController::setSwitch(Rx<bool> PartySettingsController::*flag, bool value) {
  if (!settings) return;
  for (const Row& row : rows()) {
    if (row.flag != flag) continue;
    (this->*flag).set(value);
    settingsMap[row.key] = value;
    // Every reader of the held entry sees the change at once.
    if (data::ModuleSettings* entry = heldEntry()) {
      if (!entry->currentJson || !entry->currentJson->is_object()) entry->currentJson = Json::object();
      (*entry->currentJson)[row.key] = value;
    }
  }
}

// The map goes back into the copy, then the copy into the held entry, and only then is the party
// list told to read again, so that it finds the new values. The call goes by method name through
// the meta-object system: renaming that method compiles but breaks the refresh.
void PartySettingsController::updateSwitchValueToDatabase() {
  if (!settings) return;
  settings->currentJson = settingsMap;
  if (data::ModuleSettings* entry = heldEntry()) *entry = *settings;
  if (settingsBloc_) settingsBloc_->add<SaveSettings>(*settings);
  if (registry_) {
    if (QObject* parties = registry_->findObject(QStringLiteral("PartyController")))
      QMetaObject::invokeMethod(parties, "getPartySettingsSwitchValues");
  }
}

PartySettingsScreen::PartySettingsScreen(PartySettingsController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("partySettingsScreen"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  // Storing happens here, before the pop, while the screen and its controller still exist.
  page->addWidget(new CustomAppBar({.title = QStringLiteral("Party Settings"), .onBack = [this] {
                                      controller_->updateSwitchValueToDatabase();
                                      if (Navigator* navigator = Navigator::of(this)) navigator->pop();
                                    }}));
  page->addWidget(greyBand(2));

  QVBoxLayout* column = nullptr;
  QWidget* body = centredColumn(kListWidth, 0, &column);
  list_ = new QWidget;
  list_->setObjectName(QStringLiteral("partySwitches"));
  auto* listLayout = new QVBoxLayout(list_);
  listLayout->setContentsMargins(0, 8, 0, 0);
  listLayout->setSpacing(0);
  column->addWidget(list_);
  column->addSpacing(100);
  column->addStretch(1);
  page->addWidget(scrollBody(body), 1);

  // A change of any flag redraws the whole list, including the switch that caused it. That switch
  // is still sending its signal, so the rebuild depends on clearLayout putting off the deletion.
  for (const auto& row : PartySettingsController::rows())
    (controller_->*row.flag).listen(this, [this](bool) { rebuild(); });
  rebuild();
}

QWidget* PartySettingsScreen::customListItem(const QString& label, bool value, std::function<void(bool)> onChanged) {
  auto* item = new QWidget;
  item->setObjectName(label);
  auto* row = new QHBoxLayout(item);
  row->setContentsMargins(16, 10, 12, 10);
  auto* text = new QLabel(label, item);
  setTextStyle(text, AppText::body.sized(16).weighted(QFont::Medium));
  row->addWidget(text, 1);
  auto* toggle = new editor::SwitchButton(value, item);
  toggle->setFixedSize(36, 20);  // nine tenths of the switch's height
  // Connected after the switch was built with its value, so the starting value does not come back
  // as a turn by the user.
  QObject::connect(toggle, &QAbstractButton::toggled, item, [onChanged = std::move(onChanged)](bool on) {
    if (onChanged) onChanged(on);
  });
  row->addWidget(toggle);
  return item;
}

void PartySettingsScreen::rebuild() {
  auto* layout = static_cast<QVBoxLayout*>(list_->layout());
  clearLayout(layout);
  for (const auto& row : PartySettingsController::rows()) {
    QWidget* item = customListItem(QString::fromLatin1(row.label), (controller_->*row.flag)(),
                                   [this, flag = row.flag](bool on) { controller_->setSwitch(flag, on); });
    item->setEnabled(controller_->hasSettings());
    layout->addWidget(item);
  }
}

void registerPartySettingsRoute(RouteTable& table) {
  table.add(QString::fromLatin1(routes::partySettings), [](const QVariant&, RouteContext& context) -> QWidget* {
    AppScope* scope = rootScope();
    auto* controller = context.registerController(
        new PartySettingsController(scope ? scope->find<MetaDataBloc>() : nullptr,
                                    scope ? scope->find<SettingsBloc>() : nullptr, &context.navigator().registry()));
    // The values are loaded before the screen is made, so its first rebuild() already shows them
    // and knows whether the rows are enabled.
    controller->onInit();
    return new PartySettingsScreen(controller);
  });
}

}  // namespace kv::app
