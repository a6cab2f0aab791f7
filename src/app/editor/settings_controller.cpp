/*
 * Builds the working copy of a module's settings for the drawer, and writes it back when the
 * drawer commits. Stored JSON is read into tiles, the controller takes two separate copies of
 * them, edits go to tempData, and commitSettings turns tempData into JSON again for MetaDataBloc
 * and SettingsBloc. Drop-down tiles hold no account list of their own: they ask a provider that
 * looks into the holder the controller owns, so accounts can be swapped without touching the
 * tiles.
 */
#include "editor/settings_controller.h"

#include "data/session.h"
#include "db/records.h"
#include "db/row_cursor.h"
#include "platform/log.h"
#include "shell/metadata_bloc.h"

namespace kv::app::editor {

SettingsDataPtr AddCommonJournalSettingsData::copyWith() const {
  auto copy = std::make_shared<AddCommonJournalSettingsData>();
  copy->mainSettings = copyHeaderList(mainSettings);
  return copy;
}

// Two calls of copyWith give data and tempData separate tiles, so an edit in the working copy does
// not show in the committed one before a commit. A null holder is replaced by an empty one, which
// lets the account setters use accounts_ without a check.
AddCommonJournalSettingsController::AddCommonJournalSettingsController(const AddCommonJournalSettingsData& settings,
                                                                       std::string title,
                                                                       std::shared_ptr<SettingsAccounts> accounts,
                                                                       QObject* parent)
    : Controller(parent),
      title(std::move(title)),
      data(settings.copyWith()),
      tempData(settings.copyWith()),
      accounts_(accounts ? std::move(accounts) : std::make_shared<SettingsAccounts>()) {}

// Replaces the list pointer inside the shared holder, not the holder itself, because the tiles'
// provider watches the holder. Code still holding the earlier list keeps a valid, unchanged one.
void AddCommonJournalSettingsController::setAccountOptions(std::vector<data::CommonDropDownModel> accounts) {
  accounts_->list = std::make_shared<const std::vector<data::CommonDropDownModel>>(std::move(accounts));
}

// Sets an empty list rather than a null pointer, so tiles can go on reading what the provider
// returns.
void AddCommonJournalSettingsController::forgetAccountOptions() {
  accounts_->list = std::make_shared<const std::vector<data::CommonDropDownModel>>();
}

std::string settingsTitle(const std::string& moduleCode) {
  if (moduleCode == "SOR") return "Sale Order Settings";
  if (moduleCode == "SQU") return "Sale Quotation Settings";
  if (moduleCode == "SDC") return "Delivery Challan Settings";
  if (moduleCode == "SCN" || moduleCode == "PCN") return "Credit Note Settings";
  if (moduleCode == "SDN" || moduleCode == "PDN") return "Debit Note Settings";
  if (moduleCode == "INV") return "Sale Invoices Settings";
  if (moduleCode == "POR") return "Purchase Order Settings";
  if (moduleCode == "PBL") return "Purchase Invoices Settings";
  if (moduleCode == "EXP") return "Expense Settings";
  return "";
}

std::vector<data::CommonDropDownModel> settingsAccountOptions() {
  // Only the two columns offered: a book of a hundred thousand parties has as many party ledgers,
  // and whole rows of them took seconds and a hundred megabytes at every listing's opening.
  std::vector<data::CommonDropDownModel> list;
  // The business scope is bound as the query's parameter, and a null uuid or name becomes an empty
  // text instead of dropping the row.
  db::forEachRow(db::RE_ZARIRAROdb(),
                 "SELECT uuid, name FROM chart_of_accounts WHERE " + db::activeInBusinessSql() + " ORDER BY rowid",
                 {data::businessScope()}, [&](const db::RowCursor& row) {
                   list.push_back({row.fieldText(0).value_or(""), row.fieldText(1).value_or("")});
                 });
  return list;
}

std::unique_ptr<AddCommonJournalSettingsController> makeSettingsController(
    const MetaDataBloc& metaData, const std::string& moduleCode, std::vector<data::CommonDropDownModel> accounts,
    bool* unreadable) {
  auto shared = std::make_shared<SettingsAccounts>();
  shared->list = std::make_shared<const std::vector<data::CommonDropDownModel>>(std::move(accounts));
  AddCommonJournalSettingsData settings;
  // Looked up outside the try below: a module with no settings row, or with two, throws to the
  // caller and has no fallback.
  const auto& module = moduleSettingsOf(metaData, moduleCode);
  if (unreadable) *unreadable = false;
  // The tiles see the list the controller is given last, through the controller's own holder.
  const DropDownOptionsProvider provider = [weak = std::weak_ptr<SettingsAccounts>(shared)] {
    // The weak pointer means tiles that outlive the controller do not keep the accounts alive;
    // they are then offered an empty list.
    const auto held = weak.lock();
    return held ? held->list : std::make_shared<const std::vector<data::CommonDropDownModel>>();
  };
  try {
    settings.mainSettings = readHeaderList(module.currentJsonList, provider);
  } catch (const SettingsFormatError& e) {
    // The list in use cannot be read: the drawer offers the list the module came with, and
    // closing it stores that list (as changed) in place of the unreadable one.
    platform::debugLog("Settings of " + moduleCode + " not read: " + std::string(e.what()));
    // Set before the default list is read, so the caller's flag is true even if that second read
    // throws as well.
    if (unreadable) *unreadable = true;
    settings.mainSettings = readHeaderList(module.defaultJsonList, provider);
  }
  return std::make_unique<AddCommonJournalSettingsController>(settings, settingsTitle(moduleCode), std::move(shared));
}

namespace {
// A text field tile derives from the drop-down tile, so the drop-down branch watches it too. A
// coming-soon tile matches no branch, having no value to change. Headers recurse, so tiles in
// nested groups are watched at every depth.
void watchTile(AddCommonJournalSettingTileBaseClass& tile, QObject* context, const std::function<void()>& changed) {
  if (auto* t = dynamic_cast<AddCommonJournalSettingToggleTileModel*>(&tile)) {
    t->isEnabled.listen(context, [changed](bool) { changed(); });
  } else if (auto* d = dynamic_cast<AddCommonJournalSettingDropDownTileModel*>(&tile)) {
    d->selectedValue.listen(context, [changed](const std::string&) { changed(); });
  } else if (auto* f = dynamic_cast<AddCommonJournalSettingDocumentTileModel*>(&tile)) {
    f->file.listen(context, [changed](const std::optional<std::string>&) { changed(); });
  } else if (auto* h = dynamic_cast<AddCommonJournalSettingHeaderTileModel*>(&tile)) {
    h->isOpened.listen(context, [changed](bool) { changed(); });
    for (auto& child : h->options) watchTile(*child, context, changed);
  }
}
}  // namespace

void onEveryChange(const HeaderList& headers, QObject* context, const std::function<void()>& changed) {
  for (const auto& header : headers) watchTile(*header, context, changed);
}

void commitSettings(AddCommonJournalSettingsController& controller, MetaDataBloc& metaData, SettingsBloc* settingsBloc,
                    const std::string& moduleCode) {
  // The pointer is handed over without a copy, so after a commit data and tempData hold the same
  // tiles.
  controller.data.set(controller.tempData());
  // Taken as a copy, since the row it comes from is overwritten below. The lookup throws when the
  // module does not have exactly one row.
  data::ModuleSettings record = moduleSettingsOf(metaData, moduleCode);
  // The single-value form is cleared so that the list written next is the only current value in
  // the record.
  record.currentJson.reset();
  record.currentJsonList = writeHeaderList(controller.data()->mainSettings);
  for (auto& entry : metaData.moduleSettings)
    if (entry.moduleCode == moduleCode) entry = record;
  // With no SettingsBloc the change stays in MetaDataBloc's memory and nothing is handed on to be
  // stored.
  if (settingsBloc) settingsBloc->add<SaveSettings>(record);
}

}  // namespace kv::app::editor
