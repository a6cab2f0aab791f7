/*
 * Builds the pop-up pickers of the item editor: the category sheet, the dialog that adds a
 * category, and the HSN/SAC sheet. The category sheet works on the editor's controller directly,
 * while the other two report through callbacks. Its search goes to the controller, whose
 * filteredCategories then refills the rows. "+Add Categories" closes the sheet and opens the
 * dialog, where AddCategoryForm checks and stores the entry; the outcome goes to the controller
 * or, when nothing was made, brings the sheet back. The HSN/SAC sheet filters its own copy of the
 * codes.
 */
#include "inventory/item_pickers.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QListView>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "data/inventory_service.h"
#include "shell/database_worker.h"
#include "editor/editor_widgets.h"
#include "inventory/item_editor_controller.h"
#include "shell/theme.h"
#include "shell/user_text.h"
#include "widgets/chrome.h"
#include "widgets/popup_list.h"
#include "widgets/drop_downs.h"
#include "widgets/input_fields.h"
#include "widgets/item_views.h"

namespace kv::app::inventory {

namespace {
// Used for both ways a save can fail: a refusal by the service and an error on the worker.
QString categoryNotSaved() { return QStringLiteral("The category could not be saved"); }

// A row of the category sheet: a top-level category in bold, or one of its sub-categories set in;
// `pick` is what the editor's controller takes ("<uuid>" or "<parent uuid>:<position>").
struct CategoryPick {
  QString label;
  bool top = true;
  QString pick;
};

// Flattens the two-level category tree into one column, with a top-level category followed by its
// sub-categories, and keeps in the row the text by which the controller finds the category again.
class CategoryPickModel : public RowTableModel<CategoryPick> {
 public:
  explicit CategoryPickModel(QObject* parent) : RowTableModel({QStringLiteral("Category")}, parent) {}
  // Selectable, so that the row Up and Down move to from the search shows as highlighted.
  Qt::ItemFlags flags(const QModelIndex&) const override { return Qt::ItemIsEnabled | Qt::ItemIsSelectable; }

  void show(const std::vector<data::InventoryCategory>& categories) {
    std::vector<CategoryPick> rows;
    for (const auto& c : categories) {
      const QString uuid = QString::fromStdString(c.uuid.value_or(""));
      rows.push_back({QString::fromStdString(c.name.value_or("")), true, uuid});
      // The position must match the one in the controller's own tree, because onCategorySelected
      // indexes the full list with it. That holds as long as filtering keeps a category's
      // sub-categories complete and in order. The second sub-category of "abc" gets the pick
      // "abc:1".
      for (size_t i = 0; i < c.subCategories.size(); ++i)
        rows.push_back({QString::fromStdString(c.subCategories[i].name.value_or("")), false,
                        uuid + QLatin1Char(':') + QString::number(i)});
    }
    setRows(std::move(rows));
  }

  // Serves what the view needs for drawing. The pick is not among the roles, as the sheet reads it
  // from the row itself.
  QVariant data(const QModelIndex& index, int role) const override {
    if (!holds(index)) return {};
    const CategoryPick& pick = row(index.row());
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return pick.label;
    if (role == Qt::FontRole) return pick.top ? appFont(15, QFont::Bold) : appFont(14);
    // Read by IndentedRowDelegate, which the sheet installs on its list, to tell the sub-category
    // rows from the others.
    if (role == IndentedRowDelegate::kSubRowRole) return !pick.top;
    return {};
  }
};

// The text controller of a search bar (the bar takes it over).
QLineEdit* searchEdit() { return new QLineEdit; }

// The codes shown by the HSN/SAC sheet: those holding the search text.
class HsnCodeModel : public RowTableModel<data::HsnSacCode> {
 public:
  HsnCodeModel(std::vector<data::HsnSacCode> all, QObject* parent)
      : RowTableModel({QStringLiteral("Code"), QStringLiteral("Description")}, parent), all_(std::move(all)) {
    // Has to use the member, since the constructor's argument has already been moved into it.
    setRows(all_);
  }

  // Filters from the full list and not from the rows on show, so deleting a letter from the search
  // brings rows back.
  void filter(const QString& query) { setRows(filterHsnCodes(all_, query)); }
  // Selectable, so that the row Up and Down move to from the search shows as highlighted.
  Qt::ItemFlags flags(const QModelIndex&) const override { return Qt::ItemIsEnabled | Qt::ItemIsSelectable; }

  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !holds(index)) return {};
    const data::HsnSacCode& code = row(index.row());
    // The sheet reads a picked code back from column 0, so the order of the columns cannot change
    // without changing the sheet too.
    return QString::fromStdString((index.column() == 0 ? code.code : code.description).value_or(""));
  }

 private:
  std::vector<data::HsnSacCode> all_;
};
}  // namespace

// ---- AddCategoryForm --------------------------------------------------------------------------

AddCategoryForm::AddCategoryForm(const std::vector<data::InventoryCategory>& topLevel, QObject* parent)
    : Controller(parent) {
  // This entry has no uuid, so saving under it leaves parent_uuid empty, which marks a top-level
  // category. It also means that parents is not empty when no category exists yet.
  data::InventoryCategory primary;
  primary.name = "Primary";
  parents.push_back(primary);
  parents.insert(parents.end(), topLevel.begin(), topLevel.end());
}

// Has the same order and length as parents, which lets chooseParent use a position among the names
// as an index into parents.
QStringList AddCategoryForm::parentNames() const {
  QStringList names;
  for (const auto& p : parents) names << QString::fromStdString(p.name.value_or(""));
  return names;
}

void AddCategoryForm::chooseParent(const QString& parentName) {
  const QStringList names = parentNames();
  const int i = static_cast<int>(names.indexOf(parentName));
  // A name that is not in the list keeps the earlier parent. The update below runs either way and
  // makes the dialog rebuild its picker.
  if (i >= 0) selectedParent = i;
  update();
}

// Checks the name, stores the category on the worker and, on success, hands the finished record to
// done. After a refusal or an error done is not called; errorText carries the message and the form
// can be saved again.
void AddCategoryForm::save(std::function<void(data::InventoryCategory)> done) {
  // Without this a second click during a running save would send the category twice.
  if (saving_) return;
  QString bare = name;
  // White space is removed from a copy, for the test alone: a name of three spaces is refused,
  // while "Tea box" is stored with its space.
  bare.remove(QRegularExpression(QStringLiteral("\\s")));
  if (bare.isEmpty()) {
    errorText.set(QStringLiteral("Please enter category name"));
    return;
  }
  data::InventoryCategory category;
  category.name = name.toStdString();
  category.active = true;
  category.parent_uuid = parents[selectedParent].uuid;
  saving_ = true;
  DatabaseWorker::instance().run<data::Result<>>(
      this, [category] { return data::InventoryService::addInventoryCategory(category); },
      [this, category, done = std::move(done)](data::Result<> result) mutable {
        // Cleared before the result is looked at, so that a refused save can be tried again.
        saving_ = false;
        if (!result.isSuccess) {
          errorText.set(shownError(result, categoryNotSaved()));
          return;
        }
        // The record captured before the save has no uuid. The one from the answer is filled in
        // because the controller puts it on the item when it selects the new category.
        category.uuid = result.data.value("uuid", std::string());
        if (done) done(std::move(category));
      },
      [this](const std::string& error) {
        saving_ = false;
        errorText.set(workerFailure(error, categoryNotSaved()));
      });
}

// Matches the code alone, anywhere in it and ignoring case: "84" keeps both "8471" and "9984". An
// empty query keeps the entries that have a code; an entry without one is left out whatever the
// query.
std::vector<data::HsnSacCode> filterHsnCodes(const std::vector<data::HsnSacCode>& all, const QString& query) {
  const QString t = query.toLower();
  std::vector<data::HsnSacCode> shown;
  for (const auto& entry : all)
    if (entry.code && QString::fromStdString(*entry.code).toLower().contains(t)) shown.push_back(entry);
  return shown;
}

// ---- Category sheet ---------------------------------------------------------------------------

DialogOverlay* openCategorySheet(QWidget* context, NewAddInventoryController* controller) {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("categorySheet"));
  content->setMinimumSize(460, 480);
  auto* v = new QVBoxLayout(content);
  v->setContentsMargins(16, 16, 16, 12);
  v->setSpacing(10);
  auto* header = new QHBoxLayout;
  header->addWidget(textLabel(QStringLiteral("Categories"), AppText::title), 1);
  auto* add = new TextButton(QStringLiteral("+Add Categories"), content);
  add->setObjectName(QStringLiteral("addCategories"));
  header->addWidget(add);
  v->addLayout(header);

  auto* dialog = new DialogOverlay(context->window(), content, true);
  dialog->setObjectName(QStringLiteral("categorySheetDialog"));
  // The search does not touch the model. It changes the controller's filteredCategories, and the
  // listener below refills the rows from there.
  auto* search = new SearchBar([controller](const QString& t) { controller->filterCategoryList(t); },
                               AppColors::hintGrey, QStringLiteral("Search Categories"), searchEdit());
  v->addWidget(search);

  // The categories, or the empty state while none is shown.
  auto* pages = new QStackedWidget(content);
  auto* model = new CategoryPickModel(content);
  auto* list = new QListView(pages);
  list->setObjectName(QStringLiteral("categoryList"));
  list->setModel(model);
  list->setItemDelegate(new IndentedRowDelegate(list));
  setUpLineList(list);
  list->setMouseTracking(true);
  list->viewport()->setCursor(Qt::PointingHandCursor);
  pages->addWidget(list);
  auto* none = new EmptyState(200, 180, QStringLiteral("No categories added yet"), pages);
  pages->addWidget(none);
  v->addWidget(pages, 1);
  QObject::connect(list, &QListView::clicked, dialog, [controller, dialog, model](const QModelIndex& index) {
    if (index.row() >= model->rowCount()) return;
    // The pick text goes to the controller and not the row number, because row numbers shift with
    // the search.
    controller->onCategorySelected(model->row(index.row()).pick);
    dialog->dismissAfterChoice();
  });
  // Fills the rows first, because their count decides which page is shown. It is called once
  // directly for the first display and after that by the listener.
  auto rebuild = [model, pages, list, none, controller] {
    model->show(controller->filteredCategories());
    pages->setCurrentWidget(model->rowCount() > 0 ? static_cast<QWidget*>(list) : none);
  };
  rebuild();
  controller->filteredCategories.listen(list, [rebuild](const auto&) { rebuild(); });

  // The window is captured instead of the context widget, since the dialog's callback runs after
  // this sheet has been dismissed and needs a widget to open the next one on.
  QObject::connect(add, &QPushButton::clicked, dialog, [dialog, controller, window = context->window()] {
    // The sheet goes away before the dialog opens, so the two do not stack. Cancelling the dialog
    // opens a new sheet, which takes the user back to the list.
    dialog->dismiss();
    openAddCategoryDialog(window, controller->categories,
                          [window, controller](std::optional<data::InventoryCategory> made) {
                            // onCategoryAdded already selects the new category, so there is no
                            // need to show the sheet again in this case.
                            if (made)
                              controller->onCategoryAdded(*made);
                            else
                              openCategorySheet(window, controller);
                          });
  });
  // Lets the user pick from the keyboard without leaving the search field; a pick made there takes
  // the same path as a click.
  searchDrivesView(search->lineEdit(), list, [controller, dialog, model](const QModelIndex& index) {
    if (index.row() >= model->rowCount()) return;
    controller->onCategorySelected(model->row(index.row()).pick);
    dialog->dismissAfterChoice();
  });
  dialog->open();
  search->lineEdit()->setFocus();
  return dialog;
}

// ---- Add-category dialog ----------------------------------------------------------------------

DialogOverlay* openAddCategoryDialog(QWidget* context, const std::vector<data::InventoryCategory>& topLevel,
                                     std::function<void(std::optional<data::InventoryCategory>)> closed) {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("addCategoryDialog"));
  // Belongs to the content widget, so it lives as long as the fields whose callbacks write into
  // it.
  auto* form = new AddCategoryForm(topLevel, content);
  form->setObjectName(QStringLiteral("addCategoryForm"));
  auto* v = new QVBoxLayout(content);
  v->setContentsMargins(20, 20, 20, 12);
  v->setSpacing(12);
  v->addWidget(textLabel(QStringLiteral("Add Category"), AppText::title.sized(18)));
  auto* name = new CommonInputTextField({.hintText = QStringLiteral("Enter Name"),
                                         .labelText = QStringLiteral("Name *"),
                                         .onChanged = [form](const QString& t) { form->name = t; }},
                                        content);
  name->setProperty("desktopWidth", -1);  // the dialog's width, as the parent picker under it
  name->applyScreenType();
  v->addWidget(name);
  v->addWidget(textLabel(QStringLiteral("Parent"), AppText::label.sized(13)));
  auto* parentHolder = new QWidget(content);
  auto* ph = new QHBoxLayout(parentHolder);
  ph->setContentsMargins(0, 0, 0, 0);
  // Empties the holder and builds the drop-down again from the form's present state. It runs once
  // now and again whenever the form reports an update, which is how a newly chosen parent comes to
  // be shown.
  auto buildParent = [form, parentHolder, ph] {
    while (QLayoutItem* item = ph->takeAt(0)) {
      // This can run inside the drop-down's own onChanged, by way of chooseParent and update(), so
      // the widget is deleted later and not while its code is still running. takeAt hands over the
      // layout item, which therefore has to be deleted here.
      if (item->widget()) item->widget()->deleteLater();
      delete item;
    }
    ph->addWidget(new CustomDropDown({.value = form->parentNames().value(form->selectedParent),
                                      .hintText = QStringLiteral("Parent"),
                                      .onChanged = [form](const QString& name) { form->chooseParent(name); },
                                      .items = form->parentNames()},
                                     parentHolder));
  };
  buildParent();
  QObject::connect(form, &Controller::updated, parentHolder, buildParent);
  v->addWidget(parentHolder);
  auto* error = textLabel({}, 13, QFont::Normal, AppColors::errorRed);
  error->setObjectName(QStringLiteral("categoryError"));
  error->setWordWrap(true);
  error->hide();
  // The form sets the text without knowing the label. An empty text hides the label, so it takes
  // no room until there is an error.
  form->errorText.listen(error, [error](const QString& t) {
    error->setText(t);
    error->setVisible(!t.isEmpty());
  });
  v->addWidget(error);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new TextButton(QStringLiteral("Cancel"), content);
  auto* save = new TextButton(QStringLiteral("Save"), content);
  save->setObjectName(QStringLiteral("saveCategory"));
  buttons->addWidget(cancel);
  buttons->addWidget(save);
  v->addLayout(buttons);

  auto* dialog = new DialogOverlay(context->window(), content, false);
  dialog->setObjectName(QStringLiteral("addCategory"));
  dialog->setDefaultButton(save);
  dialog->setCancelButton(cancel);
  // Carries the new category from the save to the close. It is shared because one handler writes
  // it and another reads it; left empty, it means that nothing was added.
  auto result = std::make_shared<std::optional<data::InventoryCategory>>();
  QObject::connect(cancel, &QPushButton::clicked, dialog, &DialogOverlay::dismiss);
  QObject::connect(save, &QPushButton::clicked, dialog, [form, dialog, result] {
    // The callback runs on success alone, so after a refusal the dialog stays open with the error
    // on show.
    form->save([dialog, result](data::InventoryCategory made) {
      *result = std::move(made);
      // The result must be stored before this call, because the dismissed handler reads it and
      // passes it on.
      dialog->dismiss();
    });
  });
  // Reporting from dismissed gives the save and the cancel one way out: the caller gets the
  // category after a save and nullopt after a cancel.
  QObject::connect(dialog, &DialogOverlay::dismissed, dialog, [result, closed = std::move(closed)] {
    if (closed) closed(*result);
  });
  dialog->open();
  return dialog;
}

// ---- HSN/SAC sheet ----------------------------------------------------------------------------

DialogOverlay* openHsnCodeSheet(QWidget* context, const std::vector<data::HsnSacCode>& codes,
                                std::function<void(const std::string&)> onSelected) {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("hsnSheet"));
  content->setMinimumSize(560, 520);
  auto* v = new QVBoxLayout(content);
  v->setContentsMargins(16, 16, 16, 12);
  v->setSpacing(10);
  v->addWidget(textLabel(QStringLiteral("HSN/SAC codes"), AppText::title));
  // The model takes its own copy of the codes, so the caller's list is not needed once the sheet
  // is built.
  auto* model = new HsnCodeModel(codes, content);
  auto* table = new QTableView(content);
  table->setObjectName(QStringLiteral("hsnTable"));
  table->setModel(model);
  table->horizontalHeader()->hide();
  table->verticalHeader()->hide();
  table->setShowGrid(false);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::NoSelection);
  // A click on a row leaves the keyboard focus in the search field.
  table->setFocusPolicy(Qt::NoFocus);
  table->setWordWrap(true);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->setFont(appFont(13));
  table->setStyleSheet(QStringLiteral("QTableView { border: none; } QTableView::item { padding: 6px; border-bottom: 1px solid %1; }")
                           .arg(cssColor(AppColors::borderGrey)));
  auto* search = new SearchBar([model](const QString& query) { model->filter(query); }, AppColors::hintGrey,
                               QStringLiteral("Search HSN/SAC code"), searchEdit());
  v->addWidget(search);
  v->addWidget(table, 1);
  auto sizeColumns = [table] {
    // The description is four times as wide as the code; rows as tall as their wrapped text.
    const int w = table->viewport()->width();
    // The second width is what remains after the first, so integer division leaves no gap: a
    // viewport of 523 gives 104 and 419.
    table->setColumnWidth(0, w / 5);
    table->setColumnWidth(1, w - w / 5);
    // Comes last, because the wrapping of the text, and with it the row height, depends on the
    // column widths.
    table->resizeRowsToContents();
  };

  auto* dialog = new DialogOverlay(context->window(), content, true);
  dialog->setObjectName(QStringLiteral("hsnSheetDialog"));
  QObject::connect(table, &QTableView::clicked, dialog, [model, dialog, onSelected](const QModelIndex& index) {
    // Reads column 0 of the clicked row, so a click on the description picks the code beside it.
    const std::string code = model->index(index.row(), 0).data().toString().toStdString();
    if (onSelected) onSelected(code);
    dialog->dismissAfterChoice();
  });
  // From the search field, Up and Down move the highlighted code and Enter picks it.
  searchDrivesView(search->lineEdit(), table, [model, dialog, onSelected](const QModelIndex& index) {
    const std::string code = model->index(index.row(), 0).data().toString().toStdString();
    if (onSelected) onSelected(code);
    dialog->dismissAfterChoice();
  });
  dialog->open();
  // Measured after opening, since the viewport may not have its final width before the sheet is
  // laid out.
  sizeColumns();
  // A search puts other codes with longer or shorter descriptions into the rows, so the heights
  // are worked out again.
  QObject::connect(search->lineEdit(), &QLineEdit::textChanged, table, sizeColumns);
  search->lineEdit()->setFocus();
  return dialog;
}

}  // namespace kv::app::inventory
