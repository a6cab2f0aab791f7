#include "documents/listing_model.h"

#include <algorithm>

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "shell/amounts.h"
#include "shell/formats.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/scroll_keys.h"
#include "shell/qs.h"
#include "widgets/fitted_columns.h"

namespace kv::app::documents {

using Col = DesktopTransactionRowType;

namespace {


// The status chip's shape; its colours come from the status.
constexpr const char* kChipShape = "border-radius: 10px; padding: 3px 10px; font-weight: 600;";
// A menu button shows no arrow of its own.
constexpr const char* kNoMenuArrow = "QToolButton::menu-indicator { image: none; width: 0; }";

// The status chip's font and height: its text and padding, as a label of the chip's style takes
// them.
struct Chip {
  QFont font;
  int height = 0;
};
const Chip& chip() {
  static const Chip* chip = [] {
    QLabel probe(QStringLiteral("Approved"));
    probe.setStyleSheet(QStringLiteral("QLabel { %1 }").arg(QLatin1String(kChipShape)));
    probe.ensurePolished();
    return new Chip{probe.font(), probe.sizeHint().height()};
  }();
  return *chip;
}

// The icon of a row's menu.
QIcon menuButtonIcon() { return svgIcon(iconPath(QStringLiteral("action")), QSize(20, 20), argb(AppColors::titleColor)); }
// The size of a row's menu button and of its icon: the icon on a raised-on-hover tool button.
struct MenuButton {
  QSize size, icon;
};
const MenuButton& menuButton() {
  static const MenuButton button = [] {
    QToolButton probe;
    probe.setIcon(menuButtonIcon());
    probe.setAutoRaise(true);
    probe.setPopupMode(QToolButton::InstantPopup);
    probe.setStyleSheet(QLatin1String(kNoMenuArrow));
    probe.setMenu(new QMenu(&probe));
    probe.ensurePolished();
    return MenuButton{probe.sizeHint(), probe.iconSize()};
  }();
  return button;
}
// Drawn once and kept for the life of the program (never destroyed after the application).
const QPixmap& menuIcon() {
  static const auto* icon = new QPixmap(menuButtonIcon().pixmap(menuButton().icon));
  return *icon;
}
const QPixmap& receiptIcon() {
  static const auto* icon =
      new QPixmap(svgPixmap(iconPath(QStringLiteral("receipt")), QSize(32, 32), argb(AppColors::accentBlue)));
  return *icon;
}

// The table's cells: the status chip fills its cell less a margin; the row menu is its icon.
class TableCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto* model = static_cast<const TransactionRowsModel*>(index.model());
    const Col c = model->column(index.column());
    if (c == Col::Status) {
      if (!model->inHand(index.row())) return;  // no chip before the row comes
      const std::string status = index.data(TransactionRowsModel::StatusRole).toString().toStdString();
      const QRect box = option.rect.adjusted(6, 4, -6, -4);
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing);
      QColor back = argb(statusChipColor(status));
      back.setAlpha(static_cast<int>(0.3 * 255));
      painter->setPen(Qt::NoPen);
      painter->setBrush(back);
      painter->drawRoundedRect(QRectF(box), 10, 10);
      painter->setFont(chip().font);
      painter->setPen(argb(statusChipTextColor(status)));
      painter->drawText(box, Qt::AlignCenter, QString::fromStdString(status));
      painter->restore();
      return;
    }
    QStyledItemDelegate::paint(painter, option, index);
  }

  // A click on a status chip opens it as a label whose text can be selected and copied.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    const std::string status = index.data(TransactionRowsModel::StatusRole).toString().toStdString();
    auto* label = new QLabel(QString::fromStdString(status), parent);
    label->setObjectName(QStringLiteral("statusChip"));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignCenter);
    QColor back = argb(statusChipColor(status));
    label->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1, %2, %3, %4); color: %5; %6 }")
                             .arg(back.red())
                             .arg(back.green())
                             .arg(back.blue())
                             .arg(static_cast<int>(0.3 * 255))
                             .arg(cssColor(statusChipTextColor(status)), QLatin1String(kChipShape)));
    return label;
  }
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override {
    editor->setGeometry(option.rect.adjusted(6, 4, -6, -4));
  }
  void setEditorData(QWidget*, const QModelIndex&) const override {}
  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}  // nothing changes

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto* model = static_cast<const TransactionRowsModel*>(index.model());
    const Col c = model->column(index.column());
    if (c == Col::Status) {
      const QFontMetrics fm(chip().font);
      const QString text = index.data(TransactionRowsModel::StatusRole).toString();
      return {fm.horizontalAdvance(text) + 20 + 12, chip().height + 8};
    }
    return QStyledItemDelegate::sizeHint(option, index);
  }
};

// Amounts stand right-aligned, so that their places line up down a column.
bool isAmountColumn(Col c) {
  switch (c) {
    case Col::InvoiceAmount:
    case Col::Settled:
    case Col::PaidAmount:
    case Col::ReceivedAmount:
    case Col::Balance:
    case Col::DueAmount: return true;
    default: return false;
  }
}

}  // namespace

unsigned statusChipColor(const std::string& status) {
  if (status == "Paid" || status == "Approved") return 0xFF8FD78A;
  if (status == "Void") return 0xFFFBE8AA;
  return 0xFF8AC0E0;
}

unsigned statusChipTextColor(const std::string& status) {
  if (status == "Paid" || status == "Approved") return AppColors::successGreen;
  if (status == "Void") return 0xFFF7CE46;
  return AppColors::accentBlue;
}

CardTag cardTag(const std::string& status) {
  if (status == "Paid") return {AppColors::orange, AppColors::lightGreen};
  if (status == "Approved") return {AppColors::successGreen, AppColors::lightGreen};
  if (status == "Void") return {0xFFAF9232, 0xFFFEFAED};
  return {AppColors::accentBlue, AppColors::lightBlue};
}

// ---- Model ------------------------------------------------------------------------------------

TransactionRowsModel::TransactionRowsModel(const TransactionListingController* listing, std::vector<Col> columns,
                                           QObject* parent)
    : PagedRowsModel(parent), listing_(listing), columns_(std::move(columns)), now_(QDateTime::currentDateTime()) {
  rowsChanged();
}

int TransactionRowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : std::max<int>(1, static_cast<int>(columns_.size()));
}

const CommonDisplayItems& TransactionRowsModel::row(int r) const {
  static const CommonDisplayItems none;
  return inHand(r) ? listing_->filteredRow(static_cast<size_t>(r)) : none;
}

Qt::ItemFlags TransactionRowsModel::flags(const QModelIndex& index) const {
  // A row still to come shows nothing and offers nothing.
  if (index.isValid() && !inHand(index.row())) return Qt::NoItemFlags;
  // The status chip opens as a label to copy from; nothing is edited.
  if (index.isValid() && !columns_.empty() && column(index.column()) == Col::Status)
    return Qt::ItemIsEnabled | Qt::ItemIsEditable;
  return Qt::ItemIsEnabled;
}

int TransactionRowsModel::columnOf(Col type) const {
  const auto at = std::find(columns_.begin(), columns_.end(), type);
  return at == columns_.end() ? -1 : static_cast<int>(at - columns_.begin());
}

QVariant TransactionRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (!inHand(index.row())) return role == Qt::BackgroundRole ? QVariant(QBrush(listingRowColor(index.row()))) : QVariant();
  const CommonDisplayItems& r = row(index.row());
  if (role == StatusRole) return qs(r.txn_status);
  if (role == UuidRole) return qs(r.txn_uuid);
  if (columns_.empty()) {
    // A card: its number stands for it.
    return role == Qt::DisplayRole ? qs(r.txn_number) : QVariant();
  }
  const Col c = column(index.column());
  switch (role) {
    case Qt::DisplayRole:
      if (c == Col::Status) return qs(r.txn_status);
      return DesktopTransactionRowTypes::cellText(c, r, now_);
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment((isAmountColumn(c) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    case Qt::ForegroundRole:
      if (c == Col::Number || c == Col::Vendor || c == Col::Customer || c == Col::Consignee)
        return QBrush(argb(AppColors::accentBlue));
      return {};
    case Qt::BackgroundRole: {
      // The status chip and the menu stand on the table's white.
      if (c == Col::Status || c == Col::Action) return {};
      if (c == Col::DueDays || c == Col::ExpireOn) {
        const DueText due = desktopDueText(r, now_);
        if (!due.text.isEmpty()) return QBrush(argb(due.color));
      }
      return QBrush(listingRowColor(index.row()));
    }
    default:
      return {};
  }
}

QVariant TransactionRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= static_cast<int>(columns_.size()))
    return {};
  return DesktopTransactionRowTypes::title(column(section));
}

void TransactionRowsModel::rowsChanged() {
  now_ = QDateTime::currentDateTime();
  PagedRowsModel::rowsChanged();
}

// ---- Table ------------------------------------------------------------------------------------

TransactionTableView::TransactionTableView(TransactionRowsModel* model, RowMenuFiller fillMenu, QWidget* parent)
    : QTableView(parent), model_(model) {
  model->setParent(this);
  setObjectName(QStringLiteral("transactionTable"));
  setModel(model);
  setItemDelegate(new TableCellDelegate(this));
  verticalHeader()->hide();
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A click or Tab gives it the keyboard, which scrolls it.
  setFocusPolicy(Qt::StrongFocus);
  setShowGrid(true);
  // A text longer than its column ends in "…" on its row's one line (whole in a tooltip).
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setListingTableLook(this, QStringLiteral("color: black; padding: 8px;"));
  // Rows of one height: what the first row's cells and the (hidden) row header ask for.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Widths are measured over the rows in sight and a few more, not over a long listing's every row.
  horizontalHeader()->setResizeContentsPrecision(PagedRowsModel::kMeasuredRows);
  if (model->rowCount() > 0) {
    // Every row takes the default height in one pass first: a minimum raised above the rows'
    // heights resizes them one at a time, each resize placing every row again (quadratic in a
    // listing's length, a fifth of a second for 15,000 rows).
    const int rowHeight = std::max(sizeHintForRow(0), verticalHeader()->sectionSizeHint(0));
    verticalHeader()->setDefaultSectionSize(rowHeight);
    verticalHeader()->setMinimumSectionSize(rowHeight);
  }
  // The columns share the width; the least important give way first, the row menu never.
  std::vector<ColumnFit> fits;
  for (int c = 0; c < model->columnCount(); ++c) fits.push_back(columnFit(model->column(c)));
  new FittedColumns(this, std::move(fits));
  // Other rows start again at the top.
  connect(model, &QAbstractItemModel::modelReset, this, [this] { scrollToTop(); });
  connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    if (index.isValid() && model_->column(index.column()) == Col::Status) edit(index);
  });
  // The row menu's cell: the menu button's icon, as large as on a button.
  if (const int action = model->columnOf(Col::Action); action >= 0)
    setItemDelegateForColumn(action, new RowMenuDelegate(std::move(fillMenu), this, QIcon(menuIcon())));
}

void TransactionTableView::keyPressEvent(QKeyEvent* event) {
  if (!scrollByKey(this, event)) QTableView::keyPressEvent(event);
}

ColumnFit TransactionTableView::columnFit(Col column) {
  switch (column) {
    case Col::Action:
      return {.weight = 0, .rank = kAlwaysShown};
    case Col::Number:
      return {.weight = 1, .rank = 95, .cut = true};
    case Col::Vendor:
    case Col::Customer:
    case Col::Consignee:
      return {.weight = 4, .rank = 90, .cut = true};
    case Col::InvoiceAmount:
      return {.weight = 1, .rank = 85};
    case Col::Status:
      return {.weight = 1, .rank = 80};
    case Col::Date:
      return {.weight = 1, .rank = 75};
    case Col::Balance:
    case Col::DueAmount:
      return {.weight = 1, .rank = 70};
    case Col::DueDays:
    case Col::ExpireOn:
      // "Overdue by 981 days" shows whole or the column gives way; a cut due text says nothing.
      return {.weight = 2, .rank = 60};
    case Col::Settled:
    case Col::PaidAmount:
    case Col::ReceivedAmount:
      return {.weight = 1, .rank = 50};
    case Col::InvoiceInfo:
    case Col::PurchaseInvInfo:
    case Col::ChallanType:
      return {.weight = 2, .rank = 40, .cut = true};
    case Col::SalesType:
      return {.weight = 1, .rank = 10};
  }
  return {};
}

// ---- Cards ------------------------------------------------------------------------------------

QWidget* transactionCard(const CommonDisplayItems& row, const std::string& moduleCode) {
  const std::string status = row.txn_status.value_or("");
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("transactionCard"));
  setRole(card, StyleRole::card);
  auto* v = new QVBoxLayout(card);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto* strip = new QFrame;
  strip->setFixedHeight(4);
  strip->setStyleSheet(QStringLiteral("background: %1; border-top-left-radius: 8px; border-top-right-radius: 8px;")
                           .arg(cssColor(statusChipColor(status))));
  v->addWidget(strip);
  auto* bodyBox = new QWidget;
  bodyBox->setObjectName(QStringLiteral("cardBody"));
  bodyBox->setAttribute(Qt::WA_StyledBackground, true);
  if (status == "Void") bodyBox->setStyleSheet(QStringLiteral("#cardBody { background: %1; }").arg(cssColor(AppColors::borderGrey)));
  auto* h = new QHBoxLayout(bodyBox);
  h->setContentsMargins(12, 12, 12, 12);
  auto* icon = new QLabel;
  icon->setPixmap(receiptIcon());
  h->addWidget(icon, 0, Qt::AlignTop);
  auto* right = new QVBoxLayout;
  auto* first = new QHBoxLayout;
  auto* numbers = new QVBoxLayout;
  auto* numberLine = new QHBoxLayout;
  numberLine->addWidget(textLabel(qs(row.txn_number), AppText::subtitle));
  const CardTag colours = cardTag(status);
  auto* tag = new QLabel(status == "Void" ? QStringLiteral("Voided") : QString::fromStdString(status));
  tag->setObjectName(QStringLiteral("statusTag"));
  tag->setFont(appFont(11, QFont::DemiBold));
  tag->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px; padding: 2px 6px; }")
                         .arg(cssColor(colours.text), cssColor(colours.box)));
  numberLine->addWidget(tag);
  numberLine->addStretch(1);
  numbers->addLayout(numberLine);
  numbers->addWidget(textLabel(row.txn_date ? formatDateMillis(*row.txn_date, dateFormat) : QString(),
                               AppText::caption.sized(11)));
  first->addLayout(numbers, 1);
  // The menu button: the list opens the row's menu when it is clicked.
  auto* menu = new QToolButton;
  menu->setObjectName(QStringLiteral("cardMenu"));
  menu->setIcon(menuButtonIcon());
  menu->setAutoRaise(true);
  menu->setPopupMode(QToolButton::InstantPopup);
  menu->setStyleSheet(QLatin1String(kNoMenuArrow));
  menu->setMenu(new QMenu(menu));
  first->addWidget(menu, 0, Qt::AlignTop);
  right->addLayout(first);
  right->addWidget(new CustomDivider);
  auto* amountLine = new QHBoxLayout;
  auto* party = textLabel(qs(row.party_name), AppText::body.weighted(QFont::Medium));
  party->setObjectName(QStringLiteral("cardParty"));
  amountLine->addWidget(party, 1);
  amountLine->addWidget(textLabel(amountText(row.total_amount.value_or(0)), AppText::amount));
  right->addLayout(amountLine);
  auto* modeLine = new QHBoxLayout;
  modeLine->addWidget(textLabel(QStringLiteral("Party"), AppText::caption));
  modeLine->addStretch(1);
  modeLine->addWidget(textLabel(qs(row.mode_of_payment), AppText::caption));
  right->addLayout(modeLine);
  if (moduleCode == "EXP") {
    auto* pill = textLabel(row.is_gst ? QStringLiteral("● GST") : QStringLiteral("● Non GST"),
                           AppText::strong.sized(11).in(row.is_gst ? AppColors::successGreen : AppColors::accentBlue));
    pill->setObjectName(QStringLiteral("gstPill"));
    pill->setStyleSheet(pill->styleSheet() + QStringLiteral(" QLabel { background: %1; border-radius: 8px; padding: 2px 8px; }")
                                                 .arg(cssColor(row.is_gst ? AppColors::lightGreen : AppColors::lightBlue)));
    right->addWidget(pill, 0, Qt::AlignLeft);
  } else if (const std::optional<int> dueDays = cardDays(row, QDate::currentDate())) {
    const int days = *dueDays;
    const unsigned color = days < 0 ? AppColors::errorRed : days == 0 ? AppColors::orange : AppColors::successGreen;
    auto* due = textLabel(TransactionListingController::getOverDueText(days, row.due_date, moduleCode),
                          AppText::label.sized(12).in(color));
    due->setObjectName(QStringLiteral("dueLine"));
    right->addWidget(due);
  }
  h->addLayout(right, 1);
  v->addWidget(bodyBox);
  return card;
}

CardGridView* transactionCards(TransactionRowsModel* model, const std::string& moduleCode, QWidget* parent) {
  auto* view = new CardGridView(
      model, [model, moduleCode](const QModelIndex& index) { return transactionCard(model->row(index.row()), moduleCode); },
      {.margins = QMargins(0, 0, 0, kCardsFootRoom),
       .spacing = kCardGap,
       // A card with a due line or a GST pill is a line higher.
       .shapeOf =
           [model, moduleCode](const QModelIndex& index) {
             return moduleCode == "EXP" || cardDays(model->row(index.row()), QDate::currentDate()) ? 1 : 0;
           }},
      parent);
  model->setParent(view);
  view->setObjectName(QStringLiteral("transactionCards"));
  QObject::connect(model, &QAbstractItemModel::modelReset, view, &QAbstractItemView::scrollToTop);
  return view;
}
}  // namespace kv::app::documents
