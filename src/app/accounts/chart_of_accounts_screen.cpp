/*
 * Shows the ledgers and groups in two tabs and lets the user narrow, open and add them. Chips and
 * search send a filter event to the bloc, whose state comes back through showState, which picks
 * the page and fills the tables. showState also keeps its own copy of the shown rows, and a tap on
 * a table row is looked up there by index before an editor opens. When the editor's route reports
 * back, the screen fetches again, and a chip or search still set is applied to the new rows before
 * they appear.
 */
#include "accounts/chart_of_accounts_screen.h"

#include <cmath>
#include <utility>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "shell/amounts.h"
#include "shell/ardeno_app.h"
#include "shell/metadata_bloc.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/snack_bar.h"
#include "shell/theme.h"
#include "shell/focus_order.h"
#include "shell/regions.h"
#include "widgets/chrome.h"
#include "widgets/row_keys.h"
#include "widgets/input_fields.h"

namespace kv::app::accounts {

// The checks run in order and the first match gives the message: an account with both is_party and
// is_system at 1 is refused as a party account. A flag with any value but 1 does not refuse, and
// nullopt means the editor may open.
std::optional<QString> accountEditRefusal(const db::Chart_of_account& account) {
  if (account.is_party == 1) return QStringLiteral("Account created from party cannot be edited");
  if (account.is_bank == 1) return QStringLiteral("Account created from cash and bank cannot be edited");
  if (account.is_system == 1) return QStringLiteral("Default Account cannot be edited");
  return std::nullopt;
}

std::optional<QString> groupEditRefusal(const db::Chart_of_accounts_group& group) {
  if (group.is_system == 1) return QStringLiteral("Default groups cannot be edited");
  return std::nullopt;
}

namespace {
const QString kNoRows = QStringLiteral("No item to show.\nPlease add an item with ( + ) Button");
const QString kFilteredAway = QStringLiteral("No items found");
constexpr int kMinColumnWidth = 130;

QString text(const std::optional<std::string>& s) { return QString::fromStdString(s.value_or("")); }

// A progress indicator in the middle of its area.
// The "+" button's menu: a white box 180 wide above the button's corner on a clear layer that
// closes when tapped outside the box.
class AddMenu : public QWidget {
 public:
  // The layer fills the window and bottomRight is in the window's coordinates, so the box can be
  // placed with them directly. The menu owns itself from here: it is deleted when an entry is
  // chosen or it is dismissed.
  AddMenu(QWidget* window, QPoint bottomRight, std::function<void(const QString&)> onChosen)
      : QWidget(window), box_(new QFrame(this)) {
    setObjectName(QStringLiteral("addMenu"));
    setGeometry(window->rect());
    box_->setObjectName(QStringLiteral("addMenuBox"));
    setRole(box_, StyleRole::card);
    auto* column = new QVBoxLayout(box_);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(0);
    for (const QString& entry : {QStringLiteral("Add Group"), QStringLiteral("Add Account")}) {
      auto* button = new QPushButton(entry, box_);
      button->setObjectName(entry);
      button->setCursor(Qt::PointingHandCursor);
      button->setFont(appFont(15, QFont::Medium));
      button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 12px 16px; border: none; color: %1;"
                                           " background: white; } QPushButton:hover { background: %2; }")
                                .arg(cssColor(AppColors::textColor), cssColor(AppColors::hoverBlue)));
      // The button and its menu are still inside the clicked signal here, so the menu is deleted
      // later and not at once. The entry and callback are captured by copy because the
      // constructor's arguments are long gone by the time of a click.
      connect(button, &QPushButton::clicked, this, [this, entry, onChosen] {
        close();
        deleteLater();
        onChosen(entry);
      });
      column->addWidget(button);
    }
    // The width is fixed before adjustSize so that the height is worked out for it, and both are
    // needed for the move. With the corner at (400, 700) and a box 100 high, the box starts at
    // (220, 600).
    box_->setFixedWidth(180);
    box_->adjustSize();
    box_->move(bottomRight.x() - box_->width(), bottomRight.y() - box_->height());
    // It keeps the focus while it is open, on its first entry; Esc closes it and gives the focus
    // back to the button that opened it.
    opener_ = QApplication::focusWidget();
    markAsOverlay(this);
    show();
    raise();
    if (auto* first = box_->findChild<QPushButton*>()) first->setFocus(Qt::OtherFocusReason);
  }

 protected:
  // A press on the box's own padding is not taken by a button and travels up to this layer, so the
  // position has to be tested before closing.
  void mousePressEvent(QMouseEvent* event) override {
    if (!box_->geometry().contains(event->position().toPoint())) dismiss();
  }
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Escape:
        dismiss();
        return;
      case Qt::Key_Down:
      case Qt::Key_Up:
        moveFocusInReadingOrder(box_, event->key() == Qt::Key_Down);
        return;
      default:
        QWidget::keyPressEvent(event);
    }
  }
  // Tab and Shift+Tab go round the box's entries through the same helper as Down and Up, so they
  // do not wander to the screen under the layer.
  bool focusNextPrevChild(bool next) override { return moveFocusInReadingOrder(box_, next); }

 private:
  // The focus is looked at before hide(), since hiding takes it away from the menu's buttons. It
  // goes back to the opener only if the menu still had it and the opener is still there and
  // visible.
  void dismiss() {
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    hide();
    if (hadFocus && opener_ && opener_->isVisible()) opener_->setFocus(Qt::OtherFocusReason);
    deleteLater();
  }
  QFrame* box_;
  // A QPointer, because the widget that had the focus may be destroyed while the menu is open.
  QPointer<QWidget> opener_;
};
}  // namespace

// ---- LedgerTable ----

// The rows of a ledger table: the texts of the leading columns and the amount of the last.
class LedgerModel : public RowTableModel<std::pair<QStringList, double>> {
 public:
  LedgerModel(const QStringList& headers, QObject* parent) : RowTableModel(headers, parent) {}

  // The last column is the amount and the ones before it index into the texts. The account table
  // has five headers, so its rows carry four texts for columns 0 to 3, and the balance stands in
  // column 4. A text missing from a short row comes out empty.
  QVariant data(const QModelIndex& index, int role) const override {
    if (!holds(index)) return {};
    const auto& [texts, amount] = row(index.row());
    const bool isAmount = index.column() == columnCount() - 1;
    switch (role) {
      // Display shares its text with the tooltip, which lets a cell cut short by the right elision
      // be read in full.
      case Qt::DisplayRole:
      // A negative balance keeps its minus; the red only adds to it.
      case Qt::ToolTipRole: return isAmount ? amountText(amount) : texts.value(index.column());
      case Qt::FontRole: return isAmount ? appFont(14, QFont::Medium) : appFont(14);
      case Qt::ForegroundRole:
        // Zero counts as not negative and is green.
        if (isAmount) return argb(amount < 0 ? AppColors::errorRed : AppColors::successGreen);
        return {};
      // Balances stand right-aligned, their places in line down the column.
      case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment((isAmount ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
      default: return {};
    }
  }
};

LedgerTable::LedgerTable(const QStringList& headers, QWidget* parent)
    : FabRoomTable(parent), model_(new LedgerModel(headers, this)) {
  setObjectName(QStringLiteral("ledgerTable"));
  setModel(model_);
  verticalHeader()->hide();
  setShowGrid(false);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The keyboard walks the rows; Enter opens one as a tap does.
  takeRowKeys(this);
  setFrameShape(QFrame::NoFrame);
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setFont(appFont(14, QFont::DemiBold));
  horizontalHeader()->setHighlightSections(false);
  // Sorting is not offered from the header. A table row therefore stays at the index it had in
  // setRows, which the screen relies on when it looks up a tapped row.
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setFixedHeight(44);
  verticalHeader()->setDefaultSectionSize(48);
  // The text colour is the table's, not the cells': a colour on the cells would paint over the
  // model's, and the balance's green or red is the only sign of a negative amount.
  setStyleSheet(QStringLiteral("QTableView { background: white; color: %4; }"
                               "QHeaderView::section { background: %1; color: %2; border: none; padding-left: 16px; }"
                               "QTableView::item { border-bottom: 1px solid %3; padding-left: 16px; }")
                    .arg(cssColor(AppColors::lightBlue), cssColor(AppColors::titleColor), cssColor(AppColors::borderGrey),
                         cssColor(AppColors::textColor)));
  setCursor(Qt::PointingHandCursor);
  // The column is dropped, so a tap anywhere along a row opens the same entry.
  connect(this, &QTableView::clicked, this, [this](const QModelIndex& index) { emit rowTapped(index.row()); });
}

void LedgerTable::setRows(std::vector<std::pair<QStringList, double>> rows) { model_->setRows(std::move(rows)); }

int LedgerTable::rowCount() const { return model_->rowCount(); }

// Reads the display role, so a balance comes back as the formatted text on screen and not as the
// stored number.
QString LedgerTable::cellText(int row, int column) const { return model_->index(row, column).data().toString(); }

void LedgerTable::resizeEvent(QResizeEvent* event) {
  FabRoomTable::resizeEvent(event);
  // Equal columns filling the width; below a readable width they scroll sideways instead.
  const int columns = model_->columnCount();
  // Five columns in a viewport 1000 wide get 200 each. At 500 they would get 100, so they take 130
  // instead and the 650 in total scrolls. The inner max keeps a table without columns from
  // dividing by zero.
  const int width = std::max(kMinColumnWidth, viewport()->width() / std::max(1, columns));
  for (int c = 0; c < columns; ++c) setColumnWidth(c, width);
}

// ---- ChartOfAccountScreen ----

ChartOfAccountScreen::ChartOfAccountScreen(ChartOfAccountBloc& bloc, MetaDataBloc& metaData, QWidget* parent)
    : QWidget(parent),
      bloc_(bloc),
      metaData_(metaData),
      tabs_(new QTabBar),
      search_(new QLineEdit),
      body_(new QStackedWidget(this)),
      tabPages_(new QStackedWidget),
      accountsPage_(new QStackedWidget),
      groupsPage_(new QStackedWidget),
      accountTable_(new LedgerTable({QStringLiteral("COA Name"), QStringLiteral("Type"), QStringLiteral("Group"),
                                     QStringLiteral("Sub Group"), QStringLiteral("Balance")})),
      groupTable_(new LedgerTable(
          {QStringLiteral("Group Name"), QStringLiteral("Type"), QStringLiteral("Parent"), QStringLiteral("Balance")})),
      accountsEmpty_(new QLabel),
      groupsEmpty_(new QLabel),
      error_(new QLabel) {
  setObjectName(QStringLiteral("chartOfAccountScreen"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  tabs_->addTab(QStringLiteral("Chart of Account"));
  tabs_->addTab(QStringLiteral("COA Group"));
  tabs_->setExpanding(true);
  tabs_->setDrawBase(false);
  tabs_->setFont(appFont(14, QFont::DemiBold));
  tabs_->setStyleSheet(QStringLiteral("QTabBar::tab { background: white; color: %1; padding: 12px 24px; border: none;"
                                      " border-bottom: 2px solid %2; }"
                                      "QTabBar::tab:selected { color: %3; border-bottom: 2px solid %3; }")
                           .arg(cssColor(AppColors::grey300), cssColor(AppColors::borderGrey), cssColor(AppColors::accentBlue)));
  // The tab's index is used directly as the page's index, so the tabs must be added in the same
  // order as accountsPage_ and groupsPage_ are below.
  connect(tabs_, &QTabBar::currentChanged, tabPages_, &QStackedWidget::setCurrentIndex);
  column->addWidget(new CustomAppBar({.title = QStringLiteral("Chart of Accounts"), .tabBar = tabs_}, this));

  // The type chips in a row that scrolls sideways.
  auto* chipScroll = new QScrollArea(this);
  chipScroll->setFixedHeight(52);
  chipScroll->setFrameShape(QFrame::NoFrame);
  chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* chipRow = new QWidget;
  auto* chipLayout = new QHBoxLayout(chipRow);
  chipLayout->setContentsMargins(16, 8, 16, 8);
  chipLayout->setSpacing(8);
  // A chip's position in chips_ is also its position in chipLabels; selectedChip_ holds that
  // number, and filter() turns it back into the label.
  for (int i = 0; i < chipLabels.size(); ++i) {
    auto* chip = new QPushButton(chipLabels[i], chipRow);
    chip->setObjectName(QStringLiteral("chip"));
    chip->setFixedHeight(36);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setFont(appFont(13, QFont::Medium));
    connect(chip, &QPushButton::clicked, this, [this, i] { tapChip(i); });
    chips_.push_back(chip);
    chipLayout->addWidget(chip);
  }
  chipLayout->addStretch(1);
  chipScroll->setWidget(chipRow);
  chipScroll->setWidgetResizable(true);
  column->addWidget(chipScroll);
  refreshChips();

  auto* searchRow = new QWidget(this);
  auto* searchLayout = new QHBoxLayout(searchRow);
  searchLayout->setContentsMargins(16, 4, 16, 8);
  searchLayout->addWidget(new SearchBar([this](const QString& t) { setSearchText(t); }, AppColors::hintGrey,
                                        QStringLiteral("Search by Name/Code"), search_));
  column->addWidget(searchRow);
  column->addWidget(body_, 1);

  // Each tab: its table, or the empty state in its place.
  auto tabPage = [](QStackedWidget* page, LedgerTable* table, QLabel* empty) {
    // The table must be added first and the holder second, because showState fetches the holder as
    // widget 1.
    page->addWidget(table);
    auto* holder = new QWidget;
    auto* v = new QVBoxLayout(holder);
    v->setContentsMargins(0, 0, 0, 0);
    empty->setObjectName(QStringLiteral("emptyMessage"));
    empty->hide();  // the message is read by tests; the EmptyState below shows it
    v->addWidget(empty);
    page->addWidget(holder);
  };
  tabPage(accountsPage_, accountTable_, accountsEmpty_);
  tabPage(groupsPage_, groupTable_, groupsEmpty_);
  tabPages_->addWidget(accountsPage_);
  tabPages_->addWidget(groupsPage_);
  connect(accountTable_, &LedgerTable::rowTapped, this, &ChartOfAccountScreen::tapAccount);
  connect(groupTable_, &LedgerTable::rowTapped, this, &ChartOfAccountScreen::tapGroup);

  {
    auto* progress = loadingPage();
    progress->setObjectName(QStringLiteral("progress"));
    // The order in which pages join body_ is fixed: 0 progress, 1 tabs, 2 error, 3 nothing.
    // showState switches by these numbers, so a new page belongs at the end.
    body_->addWidget(progress);
  }
  tabPages_->setObjectName(QStringLiteral("tabs"));
  body_->addWidget(tabPages_);
  error_->setObjectName(QStringLiteral("error"));
  error_->setAlignment(Qt::AlignCenter);
  error_->setWordWrap(true);
  setTextColor(error_, AppColors::errorRed);
  body_->addWidget(error_);
  auto* nothing = new QWidget;
  nothing->setObjectName(QStringLiteral("nothing"));
  body_->addWidget(nothing);

  // The screen is the button's parent and so owns it; openAddMenu finds it again by its type,
  // which is why no member holds it.
  new FloatingButton([this] { openAddMenu(); }, this);

  // The bloc outlives the screen and may still hold rows from an earlier visit. Its present state
  // is drawn at once, and the fetch then replaces it with fresh rows.
  stateListener(bloc_, this, [this](const StatePtr& state) { showState(state); });
  showState(bloc_.state());
  fetch();
}

void ChartOfAccountScreen::fetch() {
  // The types come with the master data, which the dashboard loads.
  waitForState<FetchedMetaDataState>(metaData_, this, [this](std::shared_ptr<const FetchedMetaDataState>) {
    // The types are read inside the callback and not before the wait, so the event carries those
    // that belong to the fetched master data.
    bloc_.add<coa::FetchAccounts>(metaData_.coaTypes);
  });
}

// No chip, marked by -1, is sent as an empty type, which matches every row. The answer is a new
// FetchedState that arrives through the state listener.
void ChartOfAccountScreen::filter() {
  const std::string type = selectedChip_ >= 0 ? chipLabels[selectedChip_].toStdString() : std::string();
  bloc_.add<coa::FilterList>(type, search_->text().toStdString());
}

void ChartOfAccountScreen::tapChip(int index) {
  // A second tap on the chosen chip clears it: with chip 2 selected, tapping 2 gives -1 and
  // tapping 4 gives 4.
  selectedChip_ = selectedChip_ == index ? -1 : index;
  refreshChips();
  filter();
}

void ChartOfAccountScreen::setSearchText(const QString& text) {
  // When the call comes from typing, the field already holds the text. Setting it again would
  // throw the cursor to the end, so that is skipped and just the filter runs.
  if (search_->text() != text) search_->setText(text);
  filter();
}

// Goes through the tab bar, whose change signal moves the page along with the highlighted tab.
void ChartOfAccountScreen::selectTab(int index) { tabs_->setCurrentIndex(index); }

void ChartOfAccountScreen::refreshChips() {
  for (int i = 0; i < static_cast<int>(chips_.size()); ++i) {
    const bool selected = i == selectedChip_;
    chips_[i]->setStyleSheet(
        QStringLiteral("QPushButton { border-radius: 18px; padding: 0 18px; border: none; background: %1; color: %2; }")
            .arg(selected ? cssColor(AppColors::lightBlue) : QStringLiteral("#F3F3F3"),
                 selected ? cssColor(AppColors::accentBlue) : cssColor(AppColors::grey300)));
  }
}

void ChartOfAccountScreen::showState(const StatePtr& state) {
  if (dynamic_cast<const coa::LoadingState*>(state.get())) {
    // Remembers that the next fetched state comes from a read and not from a filter.
    reloading_ = true;
    body_->setCurrentIndex(0);
    return;
  }
  if (auto* error = dynamic_cast<const coa::ErrorState*>(state.get())) {
    error_->setText(QString::fromStdString(error->message));
    body_->setCurrentIndex(2);
    return;
  }
  auto* fetched = dynamic_cast<const coa::FetchedState*>(state.get());
  // Any other state, such as the one before the first fetch, shows the blank page.
  if (!fetched) {
    body_->setCurrentIndex(3);
    return;
  }
  // A reload brings every row: the chip and the search on screen apply to it at once.
  const bool reloaded = std::exchange(reloading_, false);
  // The unfiltered rows are not drawn in this case: the method returns with the previous page
  // still up, and the filtered state that follows fills the tables.
  if (reloaded && (selectedChip_ >= 0 || !search_->text().isEmpty())) {
    filter();
    return;
  }
  // These copies hold exactly the rows put in the tables, in the same order. tapAccount and
  // tapGroup index into them, so they must change together with the tables.
  accounts_ = fetched->accounts;
  groups_ = fetched->groups;
  body_->setCurrentIndex(1);

  auto showTab = [](QStackedWidget* page, LedgerTable* table, QLabel* empty, bool rowsShown, bool anyHeld) {
    QWidget* holder = page->widget(1);
    if (rowsShown) {
      page->setCurrentWidget(table);
      empty->clear();
      return;
    }
    // anyHeld looks at the bloc's unfiltered rows. If it holds 12 accounts and the filter leaves
    // none, the text says nothing was found; if it holds none at all, the text points to the add
    // button.
    empty->setText(anyHeld ? kFilteredAway : kNoRows);
    // The previous EmptyState is deleted at once, or the holder's layout would gain another with
    // each empty result. Searching direct children leaves alone what lies inside them.
    for (auto* old : holder->findChildren<EmptyState*>(Qt::FindDirectChildrenOnly)) delete old;
    holder->layout()->addWidget(new EmptyState(200, 180, empty->text(), holder));
    page->setCurrentWidget(holder);
  };
  std::vector<std::pair<QStringList, double>> accountRows;
  for (const auto& a : accounts_)
    accountRows.push_back({{text(a.account.name), QString::fromStdString(a.typeName), QString::fromStdString(a.groupName),
                            QString::fromStdString(a.subGroupName)},
                           a.balance});
  accountTable_->setRows(accountRows);
  showTab(accountsPage_, accountTable_, accountsEmpty_, !accounts_.empty(), !bloc_.accounts().empty());
  std::vector<std::pair<QStringList, double>> groupRows;
  for (const auto& g : groups_)
    groupRows.push_back(
        {{text(g.group.name), QString::fromStdString(g.typeName), QString::fromStdString(g.parentName)}, g.total});
  groupTable_->setRows(groupRows);
  showTab(groupsPage_, groupTable_, groupsEmpty_, !groups_.empty(), !bloc_.groups().empty());
}

// Empty while the tab shows rows, since showState clears the label then.
QString ChartOfAccountScreen::emptyMessage(int tab) const { return (tab == 0 ? accountsEmpty_ : groupsEmpty_)->text(); }

QString ChartOfAccountScreen::shownPage() const { return body_->currentWidget()->objectName(); }

void ChartOfAccountScreen::openEditor(const char* route, const QString& uuid) {
  Navigator* navigator = Navigator::of(this);
  if (!navigator) return;
  // An empty uuid becomes an invalid QVariant, which is how addNew opens an editor without naming
  // an existing entry.
  const QVariant argument = uuid.isEmpty() ? QVariant() : QVariant(uuid);
  // The screen may be gone by the time the callback runs, hence the guarded pointer. The value
  // handed back is ignored, so the rows are fetched again whatever the editor returns.
  navigator->push(QString::fromLatin1(route), argument,
                  [self = QPointer<ChartOfAccountScreen>(this)](const QVariant&) {
                    if (self) self->fetch();
                  });
}

void ChartOfAccountScreen::tapAccount(int row) {
  // The row indexes the screen's own copies, so a number outside them is dropped before the
  // lookup.
  if (row < 0 || row >= static_cast<int>(accounts_.size())) return;
  const db::Chart_of_account& account = accounts_[row].account;
  if (auto refusal = accountEditRefusal(account)) {
    showSnackBar(this, *refusal, SnackBarTypes::error);
    return;
  }
  openEditor(routes::addAccount, text(account.uuid));
}

void ChartOfAccountScreen::tapGroup(int row) {
  if (row < 0 || row >= static_cast<int>(groups_.size())) return;
  const db::Chart_of_accounts_group& group = groups_[row].group;
  if (auto refusal = groupEditRefusal(group)) {
    showSnackBar(this, *refusal, SnackBarTypes::error);
    return;
  }
  openEditor(routes::addGroup, text(group.uuid));
}

void ChartOfAccountScreen::openAddMenu() {
  auto* button = findChild<FloatingButton*>();
  // The menu's corner is the button's right edge, 8 above its top, in window coordinates: a button
  // 56 wide at (300, 600) gives (356, 592). Without a button the window's own corner serves.
  const QPoint corner = button ? button->mapTo(window(), QPoint(button->width(), -8)) : window()->rect().bottomRight();
  // The menu is a child of the window and not of the screen, so it can outlast the screen; the
  // callback checks for that before using it.
  new AddMenu(window(), corner, [self = QPointer<ChartOfAccountScreen>(this)](const QString& entry) {
    if (self) self->addNew(entry);
  });
}

void ChartOfAccountScreen::addNew(const QString& entry) {
  // The entry is compared with the text AddMenu puts on its button, so the two must be changed
  // together. Anything other than "Add Group" opens the account editor.
  openEditor(entry == QLatin1String("Add Group") ? routes::addGroup : routes::addAccount, QString());
}

// Both blocs come from the root scope, so a reopened page finds the same ones and the rows they
// hold. The screen keeps references to them, and is returned without a parent.
QWidget* ChartOfAccountScreen::page(const QVariant&, RouteContext&) {
  AppScope& scope = *rootScope();
  return new ChartOfAccountScreen(scope.read<ChartOfAccountBloc>(), scope.read<MetaDataBloc>());
}

}  // namespace kv::app::accounts
