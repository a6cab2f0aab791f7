#pragma once
// The working copy of a document module's settings edited by the settings drawer and the
// "More Settings" page, and the steps its host (the module's transaction listing) takes to make
// it and to commit and store it when the drawer closes.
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

class AddCommonJournalSettingsController : public Controller {
  Q_OBJECT
 public:
  // `data` and `tempData` each get their own copy of the given settings.
  AddCommonJournalSettingsController(const AddCommonJournalSettingsData& settings, std::string title,
                                     QObject* parent = nullptr);

  std::string title;
  Rx<SettingsDataPtr> data;      // the committed settings
  Rx<SettingsDataPtr> tempData;  // the working copy the drawer and the page edit
};

// The drawer's title of a module ("Sale Invoices Settings"), "" for any other code.
std::string settingsTitle(const std::string& moduleCode);

// The business's active, not deleted chart-of-accounts entries offered by drop-down tiles.
// Runs a query: call it on the database worker.
std::vector<data::CommonDropDownModel> settingsAccountOptions();

// Makes the drawer's controller for a module from MetaDataBloc's settings and the given
// accounts. A list in use that cannot be read gives the list the module came with (`unreadable`
// says so); SettingsFormatError when neither can be read.
std::unique_ptr<AddCommonJournalSettingsController> makeSettingsController(
    const MetaDataBloc& metaData, const std::string& moduleCode, std::vector<data::CommonDropDownModel> accounts,
    bool* unreadable = nullptr);

// The commit when the drawer closes: data becomes tempData, the list is written as the
// module's current settings, put back into MetaDataBloc and handed to SettingsBloc to store.
void commitSettings(AddCommonJournalSettingsController& controller, MetaDataBloc& metaData, SettingsBloc* settingsBloc,
                    const std::string& moduleCode);

}  // namespace kv::app::editor
