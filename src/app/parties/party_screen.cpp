#include "parties/party_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "editor/settings_views.h"
#include "shell/navigator.h"
#include "parties/party_views.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/fab_room_table.h"
#include "widgets/menus.h"
#include "widgets/input_fields.h"

namespace kv::app {

namespace {
constexpr unsigned kInactiveGrey = 0xFF9A9A9A;
constexpr unsigned kInactiveCard = 0xFFE9E9E9;
constexpr unsigned kHeaderBlue = 0xFFE3F2FD;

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

  body_ = new QWidget;
  bodyLayout_ = new QVBoxLayout(body_);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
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
  while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  if (!controller_->isLoaded()) {
    bodyLayout_->addWidget(progress());
    return;
  }
  if (controller_->partyList().empty()) {
    bodyLayout_->addWidget(new EmptyState(180, 180, QStringLiteral("No item to show.\nPlease add an item with ( + ) Button")));
    return;
  }
  if (isDesktop(AppService::deviceScreenType())) {
    bodyLayout_->addWidget(table());
    return;
  }
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("partyCards"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* list = new QWidget;
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(16, 8, 16, 80);
  column->setSpacing(12);
  for (const auto& row : controller_->partyList()) column->addWidget(card(row));
  column->addStretch(1);
  scroll->setWidget(list);
  bodyLayout_->addWidget(scroll);
}

QWidget* PartyScreen::rowMenuButton(const PartyListingItem& row, bool desktop) {
  auto* button = new QToolButton;
  button->setObjectName(QStringLiteral("rowMenu"));
  button->setIcon(svgIcon(iconPath(QStringLiteral("more_vert")), QSize(20, 20), argb(AppColors::grey300)));
  button->setAutoRaise(true);
  button->setPopupMode(QToolButton::InstantPopup);
  button->setStyleSheet(QStringLiteral("QToolButton { border: none; } QToolButton::menu-indicator { image: none; }"));
  QMenu* menu = anchoredMenu(button);
  menu->setStyleSheet(QStringLiteral("QMenu { background: white; } QMenu::item { padding: 14px 28px; }"
                                     "QMenu::item:selected { background: #F4F4F4; color: black; }"));
  for (const QString& entry : rowMenuEntries(row.isActive())) {
    QAction* action = menu->addAction(entry);
    connect(action, &QAction::triggered, this,
            [this, entry, ledger = row.ledger_uuid.value_or(""), name = row.name.value_or(""),
             uuid = row.uuid.value_or("")] { popupButtonAction(entry, ledger, name, uuid); });
  }
  button->setMenu(menu);
  (void)desktop;
  return button;
}

namespace {
// A card that opens the party's details when it is tapped outside its menu.
class PartyCard : public QFrame {
 public:
  PartyCard(std::function<void()> onTap) : onTap_(std::move(onTap)) { setCursor(Qt::PointingHandCursor); }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (rect().contains(event->position().toPoint()) && onTap_) {
      if (QWidget* focused = window()->focusWidget()) focused->clearFocus();
      onTap_();
    }
  }

 private:
  std::function<void()> onTap_;
};
}  // namespace

QWidget* PartyScreen::card(const PartyListingItem& row) {
  const bool active = row.isActive();
  auto* card = new PartyCard([this, row] { controller_->openDetails(row); });
  card->setObjectName(QStringLiteral("partyCard"));
  card->setStyleSheet(QStringLiteral("#partyCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
                          .arg(cssColor(active ? AppColors::white : kInactiveCard), cssColor(AppColors::borderGrey)));
  auto* layout = new QHBoxLayout(card);
  layout->setContentsMargins(12, 12, 8, 12);
  layout->setSpacing(12);
  const QString imagePath = QString::fromStdString(row.image_path.value_or(""));
  layout->addWidget(new RoundPicture(imagePath, imagePath.isEmpty() ? 60 : 64, QStringLiteral("no_Image")), 0, Qt::AlignTop);

  auto* middle = new QVBoxLayout;
  middle->setSpacing(4);
  auto* name = textLabel(QString::fromStdString(row.name.value_or("")), 16, QFont::DemiBold,
                    active ? AppColors::titleColor : kInactiveGrey);
  name->setObjectName(QStringLiteral("cardName"));
  middle->addWidget(name);
  middle->addWidget(typeTag(QString::fromStdString(row.primary_type.value_or("")), active), 0, Qt::AlignLeft);
  if (row.mobile && !row.mobile->empty()) {
    auto* mobile = textLabel(QString::fromStdString(*row.mobile), 13, QFont::Normal, active ? AppColors::grey300 : kInactiveGrey);
    mobile->setObjectName(QStringLiteral("cardMobile"));
    middle->addWidget(mobile);
  }
  middle->addStretch(1);
  layout->addLayout(middle, 1);

  const BalanceText balance = balanceText(row.total_balance);
  auto* right = new QVBoxLayout;
  right->setSpacing(2);
  auto* amount = textLabel(balance.text, 15, QFont::Bold,
                      !active ? kInactiveGrey : balance.negative ? AppColors::errorRed : AppColors::successGreen);
  amount->setObjectName(QStringLiteral("cardBalance"));
  right->addWidget(amount, 0, Qt::AlignRight);
  right->addWidget(textLabel(QStringLiteral("Balance"), 12, QFont::Normal, active ? AppColors::hintGrey : kInactiveGrey), 0,
                   Qt::AlignRight);
  right->addStretch(1);
  layout->addLayout(right);
  layout->addWidget(rowMenuButton(row, false), 0, Qt::AlignTop);
  return card;
}

namespace {
// The table shares its width among the columns: the name takes what the others leave, the
// type, GSTIN and balance are as wide as their content (up to a third of the width each, longer
// texts elided with the whole text in a tooltip), the row menu as wide as its button.
class PartyTable : public FabRoomTable {
 public:
  PartyTable(int rows, int columns) : FabRoomTable(rows, columns) {}

  int actionColumn = -1;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    FabRoomTable::resizeEvent(event);
    shareWidth();
  }

 private:
  void shareWidth() {
    const int room = viewport()->width();
    if (room <= 0 || columnCount() == 0) return;
    int used = 0;
    for (int c = 1; c < columnCount(); ++c) {
      // The row menu's column is as wide as its title ("Action" with the header's padding).
      const int header = horizontalHeader()->sectionSizeHint(c) + 8;
      const int natural = c == actionColumn ? std::max(72, header) : std::max(sizeHintForColumn(c) + 8, header);
      const int width = std::min(natural, std::max(room / 3, 80));
      setColumnWidth(c, width);
      used += width;
    }
    setColumnWidth(0, std::max(room - used, 160));
  }
};
}  // namespace

QWidget* PartyScreen::table() {
  const auto& columns = PartyListingRowTypes::currentList();
  const auto& rows = controller_->partyList();
  auto* holder = new QWidget;
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(16, 16, 16, 16);
  auto* t = new PartyTable(static_cast<int>(rows.size()), static_cast<int>(columns.size()));
  t->setObjectName(QStringLiteral("partyTable"));
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setSelectionMode(QAbstractItemView::NoSelection);
  t->setFocusPolicy(Qt::NoFocus);
  t->verticalHeader()->hide();
  t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Sideways only when the columns cannot share the width.
  t->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  t->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  t->setWordWrap(false);
  t->setTextElideMode(Qt::ElideRight);
  t->setFont(appFont(14));
  t->setShowGrid(true);
  t->setStyleSheet(QStringLiteral("QTableWidget { border: none; gridline-color: rgba(255,255,255,77); }"
                                  "QHeaderView::section { background: %1; color: %2; padding: 15px 20px; border: none;"
                                  " font-weight: 600; }"
                                  "QTableWidget::item { padding: 0px 20px; }")
                       .arg(cssColor(kHeaderBlue), cssColor(AppColors::titleColor)));
  for (size_t c = 0; c < columns.size(); ++c) {
    t->setHorizontalHeaderItem(static_cast<int>(c), new QTableWidgetItem(title(columns[c])));
    if (columns[c] == PartyListingRowType::Action) t->actionColumn = static_cast<int>(c);
  }
  t->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  for (size_t r = 0; r < rows.size(); ++r) {
    // Rows alternate from the first: white, then the grey at 40 %.
    const QColor fill = r % 2 == 0 ? QColor(Qt::white) : QColor(0xE9, 0xE9, 0xE9, 0x66);
    for (size_t c = 0; c < columns.size(); ++c) {
      if (columns[c] == PartyListingRowType::Action) {
        auto* cell = new QWidget;
        cell->setObjectName(QStringLiteral("actionCell"));
        cell->setAttribute(Qt::WA_StyledBackground);
        cell->setStyleSheet(QStringLiteral("#actionCell { background: %1; }").arg(fill.name(QColor::HexArgb)));
        auto* row = new QHBoxLayout(cell);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(rowMenuButton(rows[r], true), 0, Qt::AlignCenter);
        t->setCellWidget(static_cast<int>(r), static_cast<int>(c), cell);
        auto* item = new QTableWidgetItem;
        item->setBackground(fill);
        item->setFlags(Qt::ItemIsEnabled);
        t->setItem(static_cast<int>(r), static_cast<int>(c), item);
        continue;
      }
      QString shownText = cellText(columns[c], rows[r]);
      auto* item = new QTableWidgetItem;
      if (columns[c] == PartyListingRowType::Balance) {
        // The card's balance text and colours.
        const BalanceText balance = balanceText(rows[r].total_balance);
        shownText = balance.text;
        item->setForeground(!rows[r].isActive() ? QColor(kInactiveGrey)
                            : balance.negative  ? QColor(argb(AppColors::errorRed))
                                                : QColor(argb(AppColors::successGreen)));
      } else if (!rows[r].isActive()) {
        item->setForeground(QColor(kInactiveGrey));
      }
      item->setText(shownText);
      item->setToolTip(shownText);
      item->setBackground(fill);
      item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      item->setFlags(Qt::ItemIsEnabled);
      t->setItem(static_cast<int>(r), static_cast<int>(c), item);
    }
    t->setRowHeight(static_cast<int>(r), 50);
  }
  // A click on a row outside its menu opens the party's details, as a tap on a card does.
  connect(t, &QTableWidget::cellClicked, this, [this, t](int r, int c) {
    if (c == t->actionColumn) return;
    const auto& list = controller_->partyList();
    if (r >= 0 && r < static_cast<int>(list.size())) controller_->openDetails(list[static_cast<size_t>(r)]);
  });
  t->viewport()->setCursor(Qt::PointingHandCursor);
  table_ = t;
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
  header->setStyleSheet(QStringLiteral("#drawerHeader { background: #E6F1F8; }"));
  header->setFixedHeight(104);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(16, 0, 12, 0);
  headerRow->addWidget(textLabel(QStringLiteral("Party Settings"), 16, QFont::DemiBold, AppColors::titleColor), 1);
  headerRow->addWidget(roundCloseButton(std::move(onClose)));
  column->addWidget(header);
  for (const PartySwitch& s : kPartySwitches) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 12, 16, 12);
    line->addWidget(textLabel(QString::fromLatin1(s.label), 14, QFont::Medium, AppColors::textColor), 1);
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
