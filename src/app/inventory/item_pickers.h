#pragma once
// The pickers of the item editor: the category sheet (the business's categories with their
// sub-categories), the add-category dialog (also opened by the inventory screen's category tab)
// and the HSN/SAC code sheet over the master list.
#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QWidget>

#include "data/inventory_records.h"
#include "data/metadata.h"
#include "shell/observable.h"

namespace kv::app {
class DialogOverlay;
}

namespace kv::app::inventory {

class NewAddInventoryController;

// What the add-category dialog holds: the parent list ("Primary" first, then the given
// top-level categories), the chosen parent, the name typed and the error shown.
class AddCategoryForm : public Controller {
  Q_OBJECT
 public:
  explicit AddCategoryForm(const std::vector<data::InventoryCategory>& topLevel, QObject* parent = nullptr);

  std::vector<data::InventoryCategory> parents;
  int selectedParent = 0;  // "Primary"
  QString name;
  Rx<QString> errorText;

  QStringList parentNames() const;
  void chooseParent(const QString& parentName);
  // A name of blanks only is refused at once; otherwise the category is stored on the database
  // worker and `done` gets it with its new uuid. A failure shows its message in errorText.
  void save(std::function<void(data::InventoryCategory)> done);

 private:
  bool saving_ = false;
};

// The HSN/SAC entries, in order, whose code holds the text (ignoring case); descriptions are
// not searched.
std::vector<data::HsnSacCode> filterHsnCodes(const std::vector<data::HsnSacCode>& all, const QString& text);

// Opens the category sheet over the window of `context` for the editor's controller. A pick
// selects the category and closes it; "+Add Categories" closes it and opens the dialog.
DialogOverlay* openCategorySheet(QWidget* context, NewAddInventoryController* controller);
// Opens the add-category dialog; `closed` gets the stored category, or none when cancelled.
DialogOverlay* openAddCategoryDialog(QWidget* context, const std::vector<data::InventoryCategory>& topLevel,
                                     std::function<void(std::optional<data::InventoryCategory>)> closed);
// Opens the HSN/SAC sheet; `onSelected` gets the picked code before the sheet closes.
DialogOverlay* openHsnCodeSheet(QWidget* context, const std::vector<data::HsnSacCode>& codes,
                                std::function<void(const std::string&)> onSelected);

}  // namespace kv::app::inventory
