/*
 * Builds the listing page of a module's documents: an app bar, the search and date controls, and
 * the rows as a desktop table or phone cards, with a settings drawer and a filter sheet over them.
 * The controller holds the search text, filters, dates and rows; the widgets write to it and ask
 * it to filter or load, and its updated signal brings the result back through refresh(). A change
 * of screen type goes through rebuild(), which makes the whole content anew and then calls
 * refresh(). Opening a document leaves a note of its row, which the first refresh after loading
 * uses to put the keyboard focus back on that row.
 */
#include "documents/listing_views.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/amounts.h"
#include "documents/editor_screen.h"
#include "documents/listing_model.h"
#include "editor/editor_widgets.h"
#include "editor/settings_views.h"
#include "shell/formats.h"
#include "shell/dashboard_tab.h"
#include "shell/navigator.h"
#include "print_preview.h"
#include "shell/route_arguments.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/input_fields.h"
#include "widgets/item_views.h"
#include "widgets/popup_place.h"
#include "widgets/row_keys.h"

namespace kv::app::documents {

using editor::column;
using Col = DesktopTransactionRowType;

namespace {


// The icon is drawn in the accent blue at 18 by 18. An empty text gives a button with the icon
// alone, for which the caller sets the width.
QPushButton* outlinedButton(const QString& text, const QString& icon) {
  auto* b = new QPushButton(text);
  b->setIcon(svgIcon(iconPath(icon), QSize(18, 18), argb(AppColors::accentBlue)));
  b->setCursor(Qt::PointingHandCursor);
  b->setFixedHeight(38);
  setRole(b, StyleRole::outlinedButton, QStringLiteral("padding: 0 12px; font-weight: 600;"));
  return b;
}

}  // namespace

// ---- Screen -----------------------------------------------------------------------------------

TransactionListingScreen::TransactionListingScreen(TransactionListingController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("transactionListingScreen"));
  setAttribute(Qt::WA_StyledBackground, true);
  setRole(this, StyleRole::page);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  controller_->view = this;
  // The table's columns follow the module shown.
  if (controller_->moduleCode != "EXP")
    DesktopTransactionRowTypes::currentList().set(DesktopTransactionRowTypes::forModule(controller_->moduleCode));
  // An update keeps what it can of the page, while a new screen type replaces all of it, since the
  // app bar, the controls and the kind of list differ between desktop and phone.
  connect(controller_, &Controller::updated, this, [this] { refresh(); });
  connect(&AppService::instance(), &AppService::deviceScreenTypeChanged, this, [this] { rebuild(); });
  rebuild();
}

// Registers a controller under the module code, so each module's listing has its own. When the
// registration hands back a different controller from the fresh one, onInit() is not run on it.
// The screen is made before onInit(), so the updated signal is already connected when the first
// loading starts.
QWidget* TransactionListingScreen::create(const std::string& moduleCode, RouteContext& context) {
  const QString tag = QString::fromStdString(moduleCode);
  auto* fresh = new TransactionListingController(moduleCode);
  auto* controller = context.registerController(fresh, tag);
  auto* screen = new TransactionListingScreen(controller);
  if (controller == fresh) controller->onInit();
  return screen;
}

// Replaces the whole content for the current screen type. The search text, filters and dates live
// in the controller, so the new controls show them again.
void TransactionListingScreen::rebuild() {
  if (content_) {
    layout()->removeWidget(content_);
    content_->hide();
    // deleteLater keeps the old widgets alive until control is back in the event loop, so a
    // handler of theirs that is still running can finish. They are hidden first so that they don't
    // show beside the new ones.
    content_->deleteLater();
  }
  // The controls and the list went with the old content (they are deleted later): the new body
  // gets its own, of the new screen type.
  controls_ = nullptr;
  // If this kept its value, refresh() could find a list of the same kind, tell only its model of
  // the change, and leave the new body without a list.
  list_ = nullptr;
  rows_ = nullptr;
  const bool desktop = isDesktop(AppService::deviceScreenType());
  content_ = new QWidget;
  auto* v = new QVBoxLayout(content_);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  v->addWidget(appBar(desktop));
  auto* body = new QWidget;
  bodyLayout_ = new QVBoxLayout(body);
  bodyLayout_->setContentsMargins(16, 16, 16, 0);
  bodyLayout_->setSpacing(12);
  v->addWidget(body, 1);
  layout()->addWidget(content_);
  controlsShown_.clear();
  // Fills the new body, so bodyLayout_ must be set by now.
  refresh();
  // Phones have no add button in the app bar; this one starts a new document instead.
  if (!desktop) new FloatingButton([this] { routeToPage(std::nullopt); }, content_);
}

// Brings the page in line with the controller while replacing as little as possible: the controls
// are remade only when their key changes, and a table or card list that stays of the same kind
// keeps its widget and only has its rows renewed.
void TransactionListingScreen::refresh() {
  if (!bodyLayout_) return;
  const auto& c = *controller_;
  const bool desktop = isDesktop(AppService::deviceScreenType());
  // Expenses are shown as cards on desktops too, which is why the constructor sets no table
  // columns for "EXP".
  const bool asCards = !desktop || c.moduleCode == "EXP";
  // The key names the state the controls are drawn from: loaded, with transactions and the filter
  // "Approved", it reads "01|Approved". The search text is left out on purpose, or each letter
  // typed would replace the search field and lose its focus.
  QString shown = QString::number(c.isLoading) + QString::number(c.hasTransactions);
  for (const auto& f : c.selectedFilters) shown += QLatin1Char('|') + QString::fromStdString(f);
  if (c.startDate) shown += c.startDate->toString() + c.endDate->toString();
  if (shown != controlsShown_ || !controls_) {
    if (controls_) {
      controls_->hide();
      controls_->deleteLater();
    }
    controls_ = controls(desktop, asCards);
    // Index 0 keeps the controls above the list, which may already be in the layout.
    bodyLayout_->insertWidget(0, controls_);
    controlsShown_ = shown;
  }
  // A row's menu goes with the rows it was opened on.
  if (rowMenu_) rowMenu_->close();
  // Loading is tested first, so that a list not yet read doesn't show the message for an empty
  // one. list() tests the same things in the same order and must go on doing so, because listKind_
  // is taken from here and the widget from there.
  const ListKind kind = c.isLoading                       ? ListKind::loading
                        : c.filteredTransactions().empty() ? ListKind::empty
                        : asCards                         ? ListKind::cards
                                                          : ListKind::table;
  // Only tables and cards have a model to renew. The progress sign and the empty message are made
  // again at each refresh.
  if (list_ && kind == listKind_ && rows_ && (kind == ListKind::cards || kind == ListKind::table)) {
    rows_->rowsChanged();
  } else {
    if (list_) {
      list_->hide();
      list_->deleteLater();
    }
    list_ = list(asCards);
    listKind_ = kind;
    bodyLayout_->addWidget(list_, 1);
  }
  // While rows load the saved row stays pending; it is looked for once the new rows are in.
  if (!c.isLoading) focusSavedRow();
}

// Gives the list the keyboard focus after the editor closes, with the saved or opened document's
// row as the current one.
void TransactionListingScreen::focusSavedRow() {
  if (!savedRow_.pending) return;
  const SavedRow saved = savedRow_;
  // Cleared before the checks below, so the focus is moved at most once per visit to the editor,
  // even when the row isn't found or the focus is elsewhere.
  savedRow_ = {};
  // The cast gives null for the progress sign and the empty message, which have no rows to select.
  auto* view = qobject_cast<QAbstractItemView*>(list_.data());
  if (!view || !rows_) return;
  // Only while the focus is on this screen or nowhere: a user gone to the menu meanwhile keeps it.
  QWidget* focused = QApplication::focusWidget();
  if (focused && !isAncestorOf(focused)) return;
  for (int r = 0; r < rows_->rowCount(); ++r) {
    const CommonDisplayItems& row = rows_->row(r);
    // The uuid decides when there is one. Only a result without it is matched by number: an empty
    // uuid with number "A-12" picks the first row whose number is "A-12".
    const bool same = !saved.uuid.isEmpty() ? QString::fromStdString(row.txn_uuid.value_or("")) == saved.uuid
                                            : QString::fromStdString(row.txn_number.value_or("")) == saved.number;
    if (same) {
      setCurrentRow(view, r);
      break;
    }
  }
  // The list takes the focus even when no row matched, for instance when the filters hide the
  // document, so the keyboard still works on it.
  view->setFocus(Qt::OtherFocusReason);
}

// The module's title serves twice: as the heading, and on desktops as the text of the button that
// adds a document.
QWidget* TransactionListingScreen::appBar(bool desktop) {
  const QString title = listingTitle(controller_->moduleCode);
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("listingAppBar"));
  bar->setAttribute(Qt::WA_StyledBackground, true);
  setRole(bar, StyleRole::page, QStringLiteral("border-bottom: 1px solid %1;").arg(cssColor(AppColors::borderGrey)));
  bar->setMinimumHeight(56);
  auto* h = new QHBoxLayout(bar);
  h->setContentsMargins(8, 8, 16, 8);
  // Shown as a dashboard tab, back returns to the home tab; opened on its own, it closes.
  h->addWidget(new AppBackButton([this] {
    // This tab number is shared with the dashboard. Any tab but 0 means the listing is shown
    // there, so the page isn't popped.
    Rx<int>& tab = selectedDashboardTab();
    if (tab.value() != 0) tab.set(0);
    else if (Navigator* nav = Navigator::of(this)) nav->pop();
  }));
  auto* t = textLabel(title, AppText::title.weighted(QFont::Medium));
  t->setObjectName(QStringLiteral("listingTitle"));
  h->addWidget(t);
  h->addStretch(1);
  if (desktop) {
    auto* add = outlinedButton(title, QStringLiteral("add_circle"));
    add->setObjectName(QStringLiteral("addDocument"));
    connect(add, &QPushButton::clicked, this, [this] { routeToPage(std::nullopt); });
    h->addWidget(add);
    auto* settings = outlinedButton(QString(), QStringLiteral("settings"));
    settings->setObjectName(QStringLiteral("openSettings"));
    settings->setFixedWidth(44);
    connect(settings, &QPushButton::clicked, this, [this] { openDrawer(); });
    h->addWidget(settings);
  } else {
    auto* more = new QToolButton;
    // The same object name as the desktop's settings button, so a lookup by name works on either
    // layout.
    more->setObjectName(QStringLiteral("openSettings"));
    more->setIcon(svgIcon(iconPath(QStringLiteral("more_vert")), QSize(20, 20), argb(AppColors::titleColor)));
    more->setAutoRaise(true);
    connect(more, &QToolButton::clicked, this, [this] { openDrawer(); });
    h->addWidget(more);
  }
  return bar;
}

// Returns a widget in every case, since refresh() puts the result in the layout without a check.
QWidget* TransactionListingScreen::controls(bool desktop, bool asCards) {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(12);
  const auto& c = *controller_;
  // An empty widget stands in while loading or without transactions. The test is on
  // hasTransactions and not on the filtered rows, so a search without a hit does not by itself
  // take away the field needed to change it.
  if (c.isLoading || !c.hasTransactions) return w;
  if (desktop && !asCards) {
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addWidget(searchRow(true), 1);
    row->addWidget(dateFilter(true), 1);
    // With the stretches at 1, 1 and 1, the search, the dates and the free space share the width
    // in about equal parts: some 400 each of 1200.
    row->addStretch(1);
    v->addLayout(row);
  } else {
    // The expense cards on a desktop window still take the desktop's hint, which names the list.
    v->addWidget(searchRow(desktop));
    // chips() gives null when no filter is chosen, and the layout then gets no empty row with its
    // spacing.
    if (QWidget* chipRow = chips()) v->addWidget(chipRow);
    v->addWidget(dateFilter(false));
  }
  return w;
}

// Makes the widget for the controller's present state. The caller puts it in the layout and
// records its kind.
QWidget* TransactionListingScreen::list(bool asCards) {
  const auto& c = *controller_;
  if (c.isLoading) {
    return editor::centredProgress();
  }
  if (c.filteredTransactions().empty()) {
    auto* empty = new EmptyState(200, 180, listingEmptyMessage(c.moduleCode));
    empty->setObjectName(QStringLiteral("emptyState"));
    return empty;
  }
  return asCards ? cards() : table();
}

QWidget* TransactionListingScreen::searchRow(bool desktop) {
  auto* edit = new QLineEdit;
  edit->setObjectName(QStringLiteral("listingSearch"));
  // Restores the text after the controls were remade. It is set before the search bar gets the
  // field, so it doesn't count as typing and starts no filtering.
  edit->setText(controller_->searchText);
  auto* filter = new QToolButton;
  filter->setObjectName(QStringLiteral("openFilters"));
  filter->setIcon(svgIcon(iconPath(QStringLiteral("filter")), QSize(24, 24), argb(AppColors::hintGrey)));
  filter->setAutoRaise(true);
  connect(filter, &QToolButton::clicked, this, [this] { openFilterSheet(); });
  auto* bar = new SearchBar(
      [this](const QString& t) {
        // The text is stored before filtering, so the controller has the new search when it
        // filters, and the text outlives this field.
        controller_->searchText = t;
        controller_->filterTransactionList();
      },
      AppColors::hintGrey,
      desktop ? QStringLiteral("Search ") + listingTitle(controller_->moduleCode)
              : QStringLiteral("Search by: txn number & party name"),
      edit, filter);
  return bar;
}

QWidget* TransactionListingScreen::dateFilter(bool desktop) {
  auto& c = *controller_;
  // The box needs no update of its own when the range changes: the dates are part of the key in
  // refresh(), which makes a new box.
  const bool chosen = c.startDate && c.endDate;
  const char* pattern = desktop ? dayBookDateFormat : dateFormat;
  auto* box = new QPushButton;
  box->setObjectName(QStringLiteral("dateFilter"));
  box->setCursor(Qt::PointingHandCursor);
  box->setFixedHeight(48);
  // On phones the box has no outline; on desktops it is blue once a range is chosen.
  setRole(box, StyleRole::card,
          QStringLiteral("border-color: %1;")
              .arg(!desktop ? QStringLiteral("transparent") : cssColor(chosen ? AppColors::accentBlue : AppColors::borderGrey)));
  auto* h = new QHBoxLayout(box);
  h->setContentsMargins(12, 0, 12, 0);
  if (!chosen) {
    h->addWidget(textLabel(QStringLiteral("Filter by date"), AppText::hint.weighted(QFont::Medium)));
  } else {
    h->addWidget(textLabel(formatDate(*c.startDate, pattern), AppText::body.weighted(QFont::Medium)));
    auto* arrow = new QLabel;
    arrow->setPixmap(svgPixmap(iconPath(QStringLiteral("date_arrow")), QSize(16, 16), argb(AppColors::hintGrey)));
    h->addWidget(arrow);
    h->addWidget(textLabel(formatDate(*c.endDate, pattern), AppText::body.weighted(QFont::Medium)));
  }
  h->addStretch(1);
  auto* calendar = new QToolButton;
  calendar->setObjectName(QStringLiteral("dateRangeButton"));
  calendar->setIcon(svgIcon(iconPath(QStringLiteral("calendar")), QSize(20, 20), argb(AppColors::accentBlue)));
  calendar->setAutoRaise(true);
  // The icon button takes its own click and doesn't pass it to the box under it, so on desktops a
  // click on the icon opens one picker and not two.
  connect(calendar, &QToolButton::clicked, this, [this] { pickDateRange(); });
  h->addWidget(calendar);
  // On desktops the whole box opens the picker; on phones only the icon.
  if (desktop) connect(box, &QPushButton::clicked, this, [this] { pickDateRange(); });
  return box;
}

void TransactionListingScreen::pickDateRange() {
  // The listing writes the picked days as its dates.
  showDateRangePicker(
      this,
      [this](std::optional<DateRange> range) {
        // Without a range the dates in the controller stay as they are.
        if (range) controller_->setDateRange(range->first, range->second);
      },
      {.dateFormat = dateFormat});
}

// One chip for each chosen filter; a click on it takes that filter away. Returns null when there
// are none.
QWidget* TransactionListingScreen::chips() {
  if (controller_->selectedFilters.empty()) return nullptr;
  auto* flow = new editor::FlowBox(16, 16, 0);
  for (const auto& name : controller_->selectedFilters) {
    auto* chip = new QPushButton(QString::fromStdString(name));
    chip->setObjectName(QStringLiteral("filterChip"));
    chip->setIcon(svgIcon(iconPath(QStringLiteral("close")), QSize(14, 14), argb(AppColors::accentBlue)));
    // Right to left puts the cross after the name instead of before it.
    chip->setLayoutDirection(Qt::RightToLeft);
    setRole(chip, StyleRole::outlinedButton,
            QStringLiteral("border-radius: 14px; background: %1; padding: 4px 10px;").arg(cssColor(AppColors::lightBlue)));
    // The name is captured by value, because the entry it came from is erased by this handler. The
    // changed filters also change the key in refresh(), which replaces the chips, this one
    // included; deleteLater there lets the click finish first.
    connect(chip, &QPushButton::clicked, this, [this, name] {
      std::erase(controller_->selectedFilters, name);
      controller_->filterTransactionList();
    });
    flow->add(chip);
  }
  return flow;
}

// The columns are read once, when the table is made. The model is given this copy, so a later
// change of the list of columns shows only in a new table.
QWidget* TransactionListingScreen::table() {
  auto* model = new TransactionRowsModel(controller_, DesktopTransactionRowTypes::currentList()());
  rows_ = model;
  auto* view = new TransactionTableView(model, [this, model](QMenu* menu, const QModelIndex& index) {
    fillRowMenu(menu, model->row(index.row()));
  });
  // A document's number opens it.
  connect(view, &QAbstractItemView::clicked, this, [this, model](const QModelIndex& index) {
    // Clicks in the other columns open nothing here; the row's menu cell is the view's own matter.
    if (index.isValid() && index.row() < model->rowCount() && model->column(index.column()) == Col::Number)
      openRow(model->row(index.row()));
  });
  // Enter opens the current row's document, as a click on its number does.
  takeRowKeys(view, {.open = [this, model](int row) {
                       // The row is checked against the model's present count, which may have
                       // shrunk since the row became current.
                       if (row < model->rowCount()) openRow(model->row(row));
                     }});
  return view;
}

QWidget* TransactionListingScreen::cards() {
  // Without columns the model has a single one, the card, so column 0 below stands for the whole
  // row.
  auto* model = new TransactionRowsModel(controller_, {});
  rows_ = model;
  CardGridView* view = transactionCards(model, controller_->moduleCode);
  connect(view, &CardGridView::cardClicked, this, [this, view, model](int row, const QString& part, const QRect& spot) {
    if (part != QLatin1String("cardMenu")) {
      // A tap on the card elsewhere opens its document.
      if (row >= 0 && row < model->rowCount()) openRow(model->row(row));
      return;
    }
    // The menu is placed at the spot of the card's button, which the view reports, since a card is
    // a widget only while it is drawn or measured.
    view->keepMenu(popUpRowMenu(view, spot, model->index(row, 0), [this, model](QMenu* menu, const QModelIndex& index) {
      fillRowMenu(menu, model->row(index.row()));
    }));
  });
  return view;
}

// Fills the menu for both the table and the cards. The entries depend on the module and the row's
// status.
void TransactionListingScreen::fillRowMenu(QMenu* menu, const CommonDisplayItems& row) {
  menu->setObjectName(QStringLiteral("rowMenu"));
  const auto entries = rowMenuEntries(controller_->moduleCode, row.txn_status.value_or(""));
  // A menu with a single entry is shown in red, as for a voided document, which can only be
  // deleted.
  if (entries.size() == 1) menu->setStyleSheet(QStringLiteral("QMenu { color: %1; }").arg(cssColor(AppColors::errorRed)));
  // Each action keeps its own copy of the row, so it still acts on the right document if the
  // model's rows change before it runs.
  for (const QString& entry : entries)
    connect(menu->addAction(entry), &QAction::triggered, this, [this, entry, row] { runMenuEntry(entry, row); });
  // Remembered so that refresh() can close the menu when the rows under it change.
  rowMenu_ = menu;
}

// ---- Actions ----------------------------------------------------------------------------------

void TransactionListingScreen::routeToPage(std::optional<std::string> uuid) {
  // The editor may close after this screen or its controller is gone, so each is held by a guarded
  // pointer and checked by itself.
  QPointer<TransactionListingController> controller(controller_);
  QPointer<TransactionListingScreen> self(this);
  // Taken before the uuid is moved into the call below. It stays empty for a new document.
  const QString opened = uuid ? QString::fromStdString(*uuid) : QString();
  openDocumentEditor(this, controller_->moduleCode, std::move(uuid), [controller, self, opened](const QVariant& result) {
    // Once the rows are read again, the list takes the focus on the document's row: the one saved,
    // else the one opened from the list and left as it was.
    if (self && result.typeId() == QMetaType::QVariantMap) {
      const QVariantMap saved = result.toMap();
      // A map as the result means the document was saved. It wins over the row opened, and also
      // covers a new document, for which no row was known before.
      self->savedRow_ = {saved.value(QStringLiteral("txnUuid")).toString(), saved.value(QStringLiteral("txnNumber")).toString(), true};
    } else if (self && !opened.isEmpty()) {
      self->savedRow_ = {opened, QString(), true};
    }
    // The rows are read again whatever the result. The saved row is set first, since the refresh
    // that follows the loading uses it up.
    if (controller) controller->loadDate();
  });
}

void TransactionListingScreen::openRow(const CommonDisplayItems& row) {
  // A voided document is not edited again (its menu offers only "Delete").
  if (row.txn_status.value_or("") == "Void" || !row.txn_uuid) return;
  routeToPage(*row.txn_uuid);
}

// Runs an entry by its text, so the words here must match those of rowMenuEntries() exactly. A
// text that matches none does nothing.
void TransactionListingScreen::runMenuEntry(const QString& entry, const CommonDisplayItems& row) {
  const std::string uuid = row.txn_uuid.value_or("");
  if (entry == QStringLiteral("Edit")) {
    routeToPage(uuid);
  } else if (entry == QStringLiteral("Void")) {
    controller_->voidTransaction(uuid);
  } else if (entry == QStringLiteral("Delete")) {
    controller_->deleteTransaction(uuid);
  } else if (entry.startsWith(QStringLiteral("Print"))) {
    QVariantMap args{{QStringLiteral("txnUuid"), QString::fromStdString(uuid)}};
    // Plain "Print" takes the invoice template, and any other entry starting with "Print" the
    // thermal one: "Print Thermal(3mm)" sets is3mm to true, another thermal entry sets it to
    // false.
    if (entry == QStringLiteral("Print")) {
      args.insert(QStringLiteral("templateName"), QStringLiteral("einvoice"));
    } else {
      args.insert(QStringLiteral("templateName"), QStringLiteral("ethermal"));
      args.insert(QStringLiteral("is3mm"), entry == QStringLiteral("Print Thermal(3mm)"));
    }
    if (Navigator* nav = Navigator::of(this))
      nav->pushPage(QStringLiteral("InvoiceScreen"), [args](const QVariant&, RouteContext& context) {
        return print::InvoiceScreen::page(args, context);
      });
  }
}

DialogOverlay* TransactionListingScreen::openFilterSheet() { return openTransactionFilterSheet(this, controller_); }

// Lays a dimmed panel over the page, with the settings at its right edge. While one is open, even
// hidden under "More Settings", a second call does nothing.
void TransactionListingScreen::openDrawer() {
  if (drawer_) return;
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("settingsDrawerHost"));
  panel->setGeometry(rect());
  panel->setAttribute(Qt::WA_StyledBackground, true);
  // The selector by name keeps the dark background on the panel; a bare rule would pass down to
  // the drawer's widgets as well.
  panel->setStyleSheet(QStringLiteral("#settingsDrawerHost { background: rgba(0, 0, 0, 90); }"));
  auto* h = new QHBoxLayout(panel);
  h->setContentsMargins(0, 0, 0, 0);
  // A flat button fills the space left of the drawer, so a click beside the drawer closes it.
  auto* barrier = new QPushButton;
  barrier->setFlat(true);
  setRole(barrier, StyleRole::plainButton);
  barrier->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  connect(barrier, &QPushButton::clicked, this, [this] { closeDrawer(); });
  h->addWidget(barrier, 1);
  QWidget* drawer = nullptr;
  if (!controller_->isSettingsLoading() && controller_->settingsController) {
    drawer = new editor::AddCommonJournalSettingsDrawer(
        controller_->settingsController.get(), [this] { closeDrawer(); },
        [this] {
          // The page opens once the accounts its drop-downs offer are read, and lets them go when
          // it closes.
          if (readingAccounts_) return;
          // Set until the accounts are read, so a second click meanwhile doesn't open the page
          // twice.
          readingAccounts_ = true;
          controller_->readSettingsAccounts([this, alive = QPointer<TransactionListingScreen>(this)](bool ready) {
            if (!alive) return;
            // Reset before the checks below, so that after a failed reading the next click can try
            // again.
            readingAccounts_ = false;
            Navigator* nav = Navigator::of(this);
            // The user may have closed the drawer while the accounts were read; the page then
            // stays shut.
            if (!ready || !nav || !drawer_ || !drawer_->isVisible()) return;
            // Hidden and not closed, so the same drawer comes back when the page is left.
            drawer_->hide();
            nav->push(QString::fromLatin1(routes::commonJournalMoreSettings),
                      QVariant::fromValue(controller_->settingsController.get()), [this](const QVariant&) {
                        if (controller_->settingsController) controller_->settingsController->forgetAccountOptions();
                        if (drawer_) drawer_->show();
                      });
          });
        });
    // Each change is stored as it is made, not when the drawer closes: Back from "More Settings",
    // a resize or a quit meanwhile loses nothing.
    if (const auto& settings = controller_->settingsController->tempData())
      editor::onEveryChange(settings->mainSettings, drawer, [this] { controller_->onDrawerClosed(); });
  } else {
    drawer = new QWidget;  // empty while the settings load
    drawer->setAttribute(Qt::WA_StyledBackground, true);
    setRole(drawer, StyleRole::page);  // as white as the settings drawer, which takes the role itself
  }
  drawer->setObjectName(QStringLiteral("settingsDrawer"));
  // At most 360 wide, and no wider than the screen: 320 on a screen of 320, 360 on one of 1200.
  drawer->setFixedWidth(std::min(360, width()));
  h->addWidget(drawer);
  // A child added to a window already on screen stays hidden until it is shown, and raise() puts
  // it above the content and the floating button.
  panel->show();
  panel->raise();
  drawer_ = panel;
}

void TransactionListingScreen::closeDrawer() {
  if (!drawer_) return;
  drawer_->hide();
  // The call may come from a click inside the panel itself, so it is deleted later. drawer_ is
  // cleared at once, which lets openDrawer() make a new one.
  drawer_->deleteLater();
  drawer_ = nullptr;
  controller_->onDrawerClosed();
}

// ---- Filter sheet and date range --------------------------------------------------------------

DialogOverlay* openTransactionFilterSheet(QWidget* context, TransactionListingController* controller) {
  // The ticks go into this copy, shared by the boxes and both buttons. The controller's filters
  // stay as they were until "Apply".
  auto working = std::make_shared<std::vector<std::string>>(controller->selectedFilters);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("filterSheet"));
  auto* v = new QVBoxLayout(content);
  v->setContentsMargins(16, 16, 16, 16);
  v->setSpacing(12);
  auto* head = new QHBoxLayout;
  head->addWidget(textLabel(QStringLiteral("Filters"), AppText::title));
  head->addStretch(1);
  auto* close = new QToolButton;
  close->setObjectName(QStringLiteral("closeFilters"));
  close->setIcon(svgIcon(iconPath(QStringLiteral("close")), QSize(18, 18), argb(AppColors::titleColor)));
  close->setAutoRaise(true);
  head->addWidget(close);
  v->addLayout(head);
  // Rebuilder can run this again, and the boxes are then ticked from the working copy as it
  // stands. "Clear" relies on that.
  auto* boxes = new editor::Rebuilder([controller, working]() -> QWidget* {
    auto* list = new QWidget;
    auto* lv = new QVBoxLayout(list);
    lv->setContentsMargins(0, 0, 0, 0);
    for (const auto& name : controller->filters) {
      auto* box = new QCheckBox(QString::fromStdString(name));
      box->setObjectName(QStringLiteral("filterBox"));
      box->setChecked(std::find(working->begin(), working->end(), name) != working->end());
      // Connected after setChecked(), so the first ticks don't change the copy.
      QObject::connect(box, &QCheckBox::toggled, box, [working, name](bool on) {
        // Erasing before adding keeps a name from being listed twice. A filter ticked again moves
        // to the end: A, B becomes B, A after A is unticked and ticked.
        std::erase(*working, name);
        if (on) working->push_back(name);
      });
      lv->addWidget(box);
    }
    lv->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    scroll->setFixedHeight(180);
    return scroll;
  });
  v->addWidget(boxes);
  auto* buttons = new QHBoxLayout;
  auto* clear = new QPushButton(QStringLiteral("Clear"));
  clear->setObjectName(QStringLiteral("clearFilters"));
  clear->setFixedHeight(38);
  setRole(clear, StyleRole::outlinedButton);
  auto* apply = new QPushButton(QStringLiteral("Apply"));
  apply->setObjectName(QStringLiteral("applyFilters"));
  apply->setFixedHeight(38);
  setRole(apply, StyleRole::primaryButton);
  buttons->addWidget(clear, 1);
  buttons->addWidget(apply, 1);
  v->addLayout(buttons);
  auto* sheet = editor::showBottomSheet(context, content);
  if (!sheet) return nullptr;
  sheet->open();
  QPointer<TransactionListingController> guard(controller);
  QObject::connect(close, &QToolButton::clicked, sheet, &DialogOverlay::dismiss);
  // Unticks the boxes but leaves the sheet open; the listing changes only after "Apply".
  QObject::connect(clear, &QPushButton::clicked, sheet, [working, boxes] {
    working->clear();
    boxes->rebuildNow();
  });
  QObject::connect(apply, &QPushButton::clicked, sheet, [sheet, working, guard] {
    // Stored before the sheet is dismissed, because the filtering runs from the dismissed signal
    // below and must find the new choice.
    if (guard) guard->selectedFilters = *working;
    sheet->dismiss();
  });
  // Runs however the sheet is dismissed. Closed without "Apply", it filters again by the unchanged
  // choice.
  QObject::connect(sheet, &DialogOverlay::dismissed, sheet, [guard] {
    if (guard) guard->filterTransactionList();
  });
  return sheet;
}

// The route's argument is the module code, from which create() makes the screen and its
// controller.
void registerListingRoutes(RouteTable& table) {
  table.add(
      QString::fromLatin1(routes::transactionListingScreen),
      [](const QVariant& argument, RouteContext& context) {
        return TransactionListingScreen::create(textArgument(argument).toStdString(), context);
      },
      /*slides=*/true);
}

}  // namespace kv::app::documents
