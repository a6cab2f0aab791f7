#include "parties/party_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "editor/settings_views.h"
#include "shell/navigator.h"
#include "parties/party_views.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/card_grid_view.h"
#include "widgets/chrome.h"
#include "widgets/fab_room_table.h"
#include "widgets/item_views.h"
#include "widgets/menus.h"
#include "widgets/input_fields.h"

namespace kv::app {

namespace {
// An inactive party's texts and card.
constexpr unsigned kInactiveGrey = AppColors::hintGrey;
constexpr unsigned kInactiveCard = AppColors::borderGrey;

QWidget* progress() {
  auto* holder = new QWidget;
  auto* layout = new QVBoxLayout(holder);
  auto* bar = new QProgressBar;
  bar->setObjectName(QStringLiteral("loadingIndicator"));
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedSize(160, 4);
  layout->addStretch(1);
  layout->addWidget(bar, 0, Qt::AlignCenter);
  layout->addStretch(1);
  return holder;
}
}  // namespace

// The rows of the list, for the desktop table (one column per member of the column list) and
// the cards (the first column).
class PartyListModel : public QAbstractTableModel {
 public:
  explicit PartyListModel(QObject* parent)
      : QAbstractTableModel(parent), titles_(titles(PartyListingRowTypes::currentList())),
        columns_(PartyListingRowTypes::currentList()) {}

  // All rows anew (shared with the controller, never copied): views and open row menus take them
  // as read again.
  void setRows(PartyRows rows) {
    if (rows.sameAs(rows_)) return;  // the rows shown (the list keeps its place)
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    // The balances of the rows in sight are read as the views draw them, and drawn once they come.
    disconnect(balancesCame_);
    if (PartyBalances* balances = rows_.balances())
      balancesCame_ = connect(balances, &PartyBalances::came, this, [this] {
        // A windowed listing's rows come with their balances: every column changes.
        const int column = rows_.windowed() ? 0 : balanceColumn();
        const int last = rows_.windowed() ? columnCount() - 1 : column;
        if (column >= 0 && rowCount() > 0) emit dataChanged(index(0, column), index(rowCount() - 1, last));
      });
  }
  // Asks for the balance of the row unless it is read.
  void wantBalance(int r) const { rows_.wantBalance(static_cast<size_t>(r)); }
  // The row, made when asked for.
  PartyListingItem row(int r) const { return rows_[static_cast<size_t>(r)]; }
  // One of its fields, read in place.
  std::string_view text(int r, data::PartyListingRows::Field field) const {
    return rows_.text(static_cast<size_t>(r), field);
  }
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : static_cast<int>(titles_.size()); }
  Qt::ItemFlags flags(const QModelIndex&) const override { return Qt::ItemIsEnabled; }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 || section >= titles_.size()) return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return titles_[section];
    return {};
  }
  bool holds(const QModelIndex& index) const { return index.isValid() && index.row() < rowCount(); }

  int balanceColumn() const {
    for (size_t c = 0; c < columns_.size(); ++c)
      if (columns_[c] == PartyListingRowType::Balance) return static_cast<int>(c);
    return -1;
  }

  int actionColumn() const {
    for (size_t c = 0; c < columns_.size(); ++c)
      if (columns_[c] == PartyListingRowType::Action) return static_cast<int>(c);
    return -1;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!holds(index)) return {};
    const PartyListingItem item = row(index.row());
    // A row of a windowed listing not read yet: blank until it comes.
    if (role == Qt::DisplayRole && !item.uuid) wantBalance(index.row());
    const PartyListingRowType column = columns_[static_cast<size_t>(index.column())];
    if (column == PartyListingRowType::Balance && !item.total_balance) {
      // Not read yet: blank until it comes.
      if (role == Qt::DisplayRole) wantBalance(index.row());
      if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::ForegroundRole) return {};
    }
    switch (role) {
      case Qt::DisplayRole:
      case Qt::ToolTipRole:
        if (column == PartyListingRowType::Action) return {};
        // The balance as the card shows it.
        return column == PartyListingRowType::Balance ? balanceText(item.total_balance).text : cellText(column, item);
      case Qt::ForegroundRole:
        if (!item.isActive()) return QColor(kInactiveGrey);
        if (column == PartyListingRowType::Balance)
          return balanceText(item.total_balance).negative ? argb(AppColors::errorRed) : argb(AppColors::successGreen);
        return {};
      case Qt::BackgroundRole:
        // Rows alternate from the first: white, then the grey at 40 %.
        return listingRowColor(index.row());
      case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
      default: return {};
    }
  }

 private:
  static QStringList titles(const std::vector<PartyListingRowType>& columns) {
    QStringList out;
    for (PartyListingRowType c : columns) out << title(c);
    return out;
  }
  QStringList titles_;
  std::vector<PartyListingRowType> columns_;
  PartyRows rows_;
  QMetaObject::Connection balancesCame_;
};

PartyScreen::PartyScreen(PartyController* controller, QWidget* parent) : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("partyScreen"));
  controller_->view = this;
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  auto* appBar = new CustomAppBar({.title = QStringLiteral("Party"),
                                   .showMore = true,
                                   .onMore = [this] { openSettingsDrawer(); },
                                   .onBack = [this] {
                                     if (controller_->backAction(true))
                                       if (Navigator* n = Navigator::of(this)) n->pop();
                                   }});
  page->addWidget(appBar);
  page->addWidget(new CustomDivider);

  search_ = new QLineEdit(this);
  auto* searchBox = new QWidget;
  auto* searchRow = new QHBoxLayout(searchBox);
  searchRow->setContentsMargins(16, 12, 16, 4);
  searchRow->addWidget(new SearchBar([this](const QString& t) { controller_->setSearchText(t); }, AppColors::hintGrey,
                                     QStringLiteral("Search by Name, O/S, MNO,GSTIN, PAN"), search_));
  page->addWidget(searchBox);

  model_ = new PartyListModel(this);
  body_ = new QStackedWidget;
  progress_ = progress();
  empty_ = new EmptyState(180, 180, QStringLiteral("No item to show.\nPlease add an item with ( + ) Button"));
  body_->addWidget(progress_);
  body_->addWidget(empty_);
  body_->addWidget(makeTable());
  body_->addWidget(makeCards());
  page->addWidget(body_, 1);
  body_->installEventFilter(this);

  new FloatingButton([this] { controller_->addParty(); }, this);

  controller_->searchText.listen(this, [this](const QString& t) {
    if (search_->text() != t) search_->setText(t);
  });
  controller_->partyList.listen(this, [this](const auto&) { rebuildBody(); });
  controller_->isLoaded.listen(this, [this](bool) { rebuildBody(); });
  connect(&AppService::instance(), &AppService::deviceScreenTypeChanged, this, [this] { rebuildBody(); });
  rebuildBody();
}

bool PartyScreen::eventFilter(QObject* watched, QEvent* event) {
  // A tap on the body outside its controls takes the keyboard focus away.
  if (watched == body_ && event->type() == QEvent::MouseButtonPress && focusWidget()) focusWidget()->clearFocus();
  return QWidget::eventFilter(watched, event);
}

void PartyScreen::rebuildBody() {
  const PartyRows& rows = controller_->partyList();
  model_->setRows(rows);
  // What a new search finds is shown from its first row, wherever the list stood before it
  // (the same rows read again keep their place).
  if (controller_->isLoaded() && controller_->searchText() != shownSearch_) {
    shownSearch_ = controller_->searchText();
    if (table_) table_->scrollToTop();
    if (cards_) cards_->scrollToTop();
  }
  if (!controller_->isLoaded())
    body_->setCurrentWidget(progress_);
  else if (rows.empty())
    body_->setCurrentWidget(empty_);
  else
    body_->setCurrentWidget(isDesktop(AppService::deviceScreenType()) ? tablePage_ : static_cast<QWidget*>(cards_));
}

void PartyScreen::fillRowMenu(QMenu* menu, const PartyListingItem& row) {
  menu->setStyleSheet(QStringLiteral("QMenu { background: white; } QMenu::item { padding: 14px 28px; }"
                                     "QMenu::item:selected { background: %1; color: black; }")
                         .arg(cssColor(AppColors::hoverGrey)));
  for (const QString& entry : rowMenuEntries(row.isActive())) {
    QAction* action = menu->addAction(entry);
    connect(action, &QAction::triggered, this,
            [this, entry, ledger = row.ledger_uuid.value_or(""), name = row.name.value_or(""),
             uuid = row.uuid.value_or("")] { popupButtonAction(entry, ledger, name, uuid); });
  }
}

namespace {
// A name that gives way to the balance beside it: what does not fit ends in "…".
class ElidedLabel : public QLabel {
 public:
  explicit ElidedLabel(const QString& text) : QLabel(text) {
    setMinimumWidth(1);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  QSize minimumSizeHint() const override { return {1, QLabel::minimumSizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect room = contentsRect();
    painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
  }
};

// The three dots of a card, where its menu opens.
QWidget* menuDots() {
  auto* button = new QToolButton;
  button->setObjectName(QStringLiteral("cardMenu"));
  button->setIcon(svgIcon(iconPath(QStringLiteral("more_vert")), QSize(20, 20), argb(AppColors::grey300)));
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  setRole(button, StyleRole::plainButton);
  return button;
}
}  // namespace

QWidget* PartyScreen::card(const PartyListingItem& row) const {
  const bool active = row.isActive();
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("partyCard"));
  card->setCursor(Qt::PointingHandCursor);
  setRole(card, StyleRole::card, QStringLiteral("border-radius: 10px; background: %1;").arg(cssColor(active ? AppColors::white : kInactiveCard)));
  auto* layout = new QHBoxLayout(card);
  layout->setContentsMargins(12, 12, 8, 12);
  layout->setSpacing(12);
  const QString imagePath = QString::fromStdString(row.image_path.value_or(""));
  layout->addWidget(new RoundPicture(imagePath, imagePath.isEmpty() ? 60 : 64, QStringLiteral("no_Image")), 0, Qt::AlignTop);

  auto* middle = new QVBoxLayout;
  middle->setSpacing(4);
  auto* name = new ElidedLabel(QString::fromStdString(row.name.value_or("")));
  setTextStyle(name, AppText::title.in(active ? AppColors::titleColor : kInactiveGrey));
  name->setObjectName(QStringLiteral("cardName"));
  middle->addWidget(name);
  middle->addWidget(typeTag(QString::fromStdString(row.primary_type.value_or("")), active), 0, Qt::AlignLeft);
  if (row.mobile && !row.mobile->empty()) {
    auto* mobile = textLabel(QString::fromStdString(*row.mobile), AppText::caption.sized(13).in(active ? AppColors::grey300 : kInactiveGrey));
    mobile->setObjectName(QStringLiteral("cardMobile"));
    middle->addWidget(mobile);
  }
  middle->addStretch(1);
  layout->addLayout(middle, 1);

  // A balance not read yet shows blank (it is asked for as the card is made).
  const BalanceText balance = row.total_balance ? balanceText(row.total_balance) : BalanceText{};
  auto* right = new QVBoxLayout;
  right->setSpacing(2);
  auto* amount = textLabel(balance.text, AppText::amount.sized(15).weighted(QFont::Bold).in(
                                             !active ? kInactiveGrey : balance.negative ? AppColors::errorRed : AppColors::successGreen));
  amount->setObjectName(QStringLiteral("cardBalance"));
  right->addWidget(amount, 0, Qt::AlignRight);
  right->addWidget(textLabel(QStringLiteral("Balance"), AppText::caption.in(active ? AppColors::hintGrey : kInactiveGrey)), 0,
                   Qt::AlignRight);
  right->addStretch(1);
  layout->addLayout(right);
  layout->addWidget(menuDots(), 0, Qt::AlignTop);
  return card;
}

QWidget* PartyScreen::makeCards() {
  auto* list = new CardGridView(
      model_,
      [this](const QModelIndex& index) {
        model_->wantBalance(index.row());
        return card(model_->row(index.row()));
      },
      {.margins = QMargins(16, 8, 16, 80),
       .spacing = 12,
       // A mobile number adds a line; a picture is a little larger than the placeholder.
       // Read in place: the shapes of every row are asked for each time the rows change.
       .shapeOf = [this](const QModelIndex& index) {
         using F = data::PartyListingRows;
         return (model_->text(index.row(), F::mobile).empty() ? 0 : 1) +
                (model_->text(index.row(), F::imagePath).empty() ? 0 : 2);
       },
       // One column as wide as the list, read anew on every key of the search: only the cards
       // drawn are made (and measured as they are drawn), and a party's card drawn for one key
       // is not made again for the next.
       .measuredRows = 0,
       .lookOf = [this](const QModelIndex& index) {
         model_->wantBalance(index.row());
         const PartyListingItem row = model_->row(index.row());
         QString look;
         for (const std::optional<std::string>* field :
              {&row.name, &row.primary_type, &row.mobile, &row.image_path, &row.total_balance}) {
           look += (*field ? QString::fromStdString(**field) : QStringLiteral("\u2205")) + QChar(0x1E);
         }
         return look + (row.isActive() ? QLatin1Char('1') : QLatin1Char('0'));
       }});
  list->setObjectName(QStringLiteral("partyCards"));
  // A tap on a card opens the party's details; one on its three dots, the row's menu.
  connect(list, &CardGridView::cardClicked, this, [this, list](int row, const QString& part, const QRect& spot) {
    if (row < 0 || row >= model_->rowCount()) return;
    if (part == QLatin1String("cardMenu")) {
      popUpRowMenu(list, spot, model_->index(row, 0),
                   [this](QMenu* menu, const QModelIndex& index) { fillRowMenu(menu, model_->row(index.row())); });
      return;
    }
    if (QWidget* focused = window()->focusWidget()) focused->clearFocus();
    controller_->openDetails(model_->row(row));
  });
  cards_ = list;
  return list;
}

namespace {
// The table shares its width among the columns: the name takes what the others leave, the
// type, GSTIN and balance are as wide as their content (up to a third of the width each, longer
// texts elided with the whole text in a tooltip), the row menu as wide as its title.
class PartyTable : public FabRoomTable {
 public:
  int actionColumn = -1;

  // Shares the width again (the balances in sight came after the rows).
  void shareWidth() {
    const int room = viewport()->width();
    const int columns = model() ? model()->columnCount() : 0;
    if (room <= 0 || columns == 0) return;
    int used = 0;
    for (int c = 1; c < columns; ++c) {
      // The row menu's column is as wide as its title ("Action" with the header's padding).
      const int header = horizontalHeader()->sectionSizeHint(c) + 8;
      const int natural = c == actionColumn ? std::max(72, header) : std::max(contentWidthInSight(this, c) + 8, header);
      const int width = std::min(natural, std::max(room / 3, 80));
      setColumnWidth(c, width);
      used += width;
    }
    setColumnWidth(0, std::max(room - used, 160));
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    FabRoomTable::resizeEvent(event);
    shareWidth();
  }
};
}  // namespace

QWidget* PartyScreen::makeTable() {
  auto* holder = new QWidget;
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(16, 16, 16, 16);
  auto* t = new PartyTable;
  t->setObjectName(QStringLiteral("partyTable"));
  t->setModel(model_);
  t->actionColumn = model_->actionColumn();
  connect(model_, &QAbstractItemModel::dataChanged, t, [t] { t->shareWidth(); });
  setUpListingTable(t, 50);
  setListingTableLook(t, QStringLiteral("color: %1; padding: 15px 20px;").arg(cssColor(AppColors::titleColor)),
                      QStringLiteral("QTableView::item { padding: 0px 20px; }"));
  t->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  if (t->actionColumn >= 0)
    t->setItemDelegateForColumn(
        t->actionColumn, new RowMenuDelegate([this](QMenu* menu, const QModelIndex& index) {
          fillRowMenu(menu, model_->row(index.row()));
        }, t));
  // A click on a row outside its menu opens the party's details, as a tap on a card does.
  connect(t, &QTableView::clicked, this, [this, t](const QModelIndex& index) {
    if (index.column() == t->actionColumn || index.row() >= model_->rowCount()) return;
    controller_->openDetails(model_->row(index.row()));
  });
  table_ = t;
  tablePage_ = holder;
  layout->addWidget(t);
  return holder;
}

EdgeSheet* PartyScreen::openSettingsDrawer() {
  QWidget* host = window();
  auto* drawer = new SideDrawer(controller_, {});
  auto* sheet = new EdgeSheet(host, drawer, EdgeSheet::Edge::right, 245);
  // The close button, a tap outside and Escape all store the switches.
  auto* close = drawer->findChild<QWidget*>(QStringLiteral("roundCloseButton"));
  if (auto* button = qobject_cast<QAbstractButton*>(close)) connect(button, &QAbstractButton::clicked, sheet, &EdgeSheet::dismiss);
  connect(sheet, &EdgeSheet::closed, controller_, [c = controller_] { c->updateSwitchValueToDatabase(); });
  sheet->open();
  return sheet;
}

SideDrawer::SideDrawer(PartyController* controller, std::function<void()> onClose, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("partySettingsDrawer"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("drawerHeader"));
  header->setAttribute(Qt::WA_StyledBackground, true);
  setRole(header, StyleRole::band);
  header->setFixedHeight(104);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(16, 0, 12, 0);
  headerRow->addWidget(textLabel(QStringLiteral("Party Settings"), AppText::title), 1);
  headerRow->addWidget(roundCloseButton(std::move(onClose)));
  column->addWidget(header);
  for (const PartySwitch& s : kPartySwitches) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 12, 16, 12);
    line->addWidget(textLabel(QString::fromLatin1(s.label), AppText::body.weighted(QFont::Medium)), 1);
    auto* toggle = new editor::SwitchButton(controller->partySettings().*(s.flag));
    QObject::connect(toggle, &QAbstractButton::toggled, toggle,
                     [controller, flag = s.flag](bool on) { controller->setSwitch(flag, on); });
    toggle->setProperty("settingKey", QString::fromLatin1(s.key));
    line->addWidget(toggle);
    column->addWidget(row);
  }
  column->addSpacing(100);
  column->addStretch(1);
}

}  // namespace kv::app
