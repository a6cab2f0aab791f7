#pragma once
// The working copy of a document module's settings edited by the settings drawer and the
// "More Settings" page, and the steps its host (the module's transaction listing) takes to make
// it and to commit and store it when the drawer closes.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/settings_tiles.h"
#include "shell/observable.h"

namespace kv::app {
class MetaDataBloc;
class SettingsBloc;
}

namespace kv::app::editor {

struct AddCommonJournalSettingsData {
  HeaderList mainSettings;
  // A deep copy sharing no observable value with this one.
  std::shared_ptr<AddCommonJournalSettingsData> copyWith() const;
};
using SettingsDataPtr = std::shared_ptr<AddCommonJournalSettingsData>;

// The accounts the drop-down tiles of a module's settings offer, shared by them all and by the
// copies of the settings; given whole, read or let go by the settings' host.
struct SettingsAccounts {
  DropDownOptions list = std::make_shared<const std::vector<data::CommonDropDownModel>>();
};

class AddCommonJournalSettingsController : public Controller {
  Q_OBJECT
 public:
  // `data` and `tempData` each get their own copy of the given settings; `accounts`, what their
  // drop-down tiles were read to offer.
  AddCommonJournalSettingsController(const AddCommonJournalSettingsData& settings, std::string title,
                                     std::shared_ptr<SettingsAccounts> accounts = {}, QObject* parent = nullptr);

  std::string title;
  Rx<SettingsDataPtr> data;      // the committed settings
  Rx<SettingsDataPtr> tempData;  // the working copy the drawer and the page edit

  // The accounts the drop-down tiles of data and tempData offer from now on (shared, never
  // copied); none (forgetAccountOptions) until given again. A listing reads them when its "More
  // Settings" page is to open and lets them go when the page closes.
  void setAccountOptions(std::vector<data::CommonDropDownModel> accounts);
  void forgetAccountOptions();

 private:
  std::shared_ptr<SettingsAccounts> accounts_;
};

// The drawer's title of a module ("Sale Invoices Settings"), "" for any other code.
std::string settingsTitle(const std::string& moduleCode);

// The business's active, not deleted chart-of-accounts entries offered by drop-down tiles.
// Runs a query: call it on the database worker.
std::vector<data::CommonDropDownModel> settingsAccountOptions();

// Makes the drawer's controller for a module from MetaDataBloc's settings and the given
// accounts (more can be given later: setAccountOptions). A list in use that cannot be read gives
// the list the module came with (`unreadable` says so); SettingsFormatError when neither can be
// read.
std::unique_ptr<AddCommonJournalSettingsController> makeSettingsController(
    const MetaDataBloc& metaData, const std::string& moduleCode, std::vector<data::CommonDropDownModel> accounts,
    bool* unreadable = nullptr);

// Calls `changed` after every change of a tile of `headers` (a switch, a choice, a file, a group
// switched or opened) while `context` lives.
void onEveryChange(const HeaderList& headers, QObject* context, const std::function<void()>& changed);

// The commit when the drawer closes (and after each change in it): data becomes tempData, the list is written as the
// module's current settings, put back into MetaDataBloc and handed to SettingsBloc to store.
void commitSettings(AddCommonJournalSettingsController& controller, MetaDataBloc& metaData, SettingsBloc* settingsBloc,
                    const std::string& moduleCode);

}  // namespace kv::app::editor
