#include "documents/listing_model.h"

#include <algorithm>

#include <QHeaderView>
#include <QMenu>
#include <QToolButton>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "shell/amounts.h"
#include "shell/formats.h"
#include "shell/theme.h"

namespace kv::app::documents {

using Col = DesktopTransactionRowType;

namespace {

QString qs(const std::optional<std::string>& s) { return QString::fromStdString(s.value_or("")); }

// The status chip's font and height: its text and padding, as a label of the chip's style takes
// them.
struct Chip {
  QFont font;
  int height = 0;
};
const Chip& chip() {
  static const Chip* chip = [] {
    QLabel probe(QStringLiteral("Approved"));
    probe.setStyleSheet(QStringLiteral("QLabel { border-radius: 10px; padding: 3px 10px; font-weight: 600; }"));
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
    probe.setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    probe.setMenu(new QMenu(&probe));
    probe.ensurePolished();
    return MenuButton{probe.sizeHint(), probe.iconSize()};
  }();
  return button;
}
QSize menuButtonSize() { return menuButton().size; }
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
QRect centred(const QRect& within, QSize size) {
  return QRect(within.left() + (within.width() - size.width()) / 2, within.top() + (within.height() - size.height()) / 2,
               size.width(), size.height());
}

// The table's cells: the status chip fills its cell less a margin; the row menu is its icon.
class TableCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto* model = static_cast<const TransactionRowsModel*>(index.model());
    const Col c = model->column(index.column());
    if (c == Col::Status) {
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
    if (c == Col::Action) {
      painter->drawPixmap(centred(option.rect, menuIcon().size()), menuIcon());
      return;
    }
    QStyledItemDelegate::paint(painter, option, index);
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto* model = static_cast<const TransactionRowsModel*>(index.model());
    const Col c = model->column(index.column());
    if (c == Col::Status) {
      const QFontMetrics fm(chip().font);
      const QString text = index.data(TransactionRowsModel::StatusRole).toString();
      return {fm.horizontalAdvance(text) + 20 + 12, chip().height + 8};
    }
    if (c == Col::Action) return menuButtonSize();
    return QStyledItemDelegate::sizeHint(option, index);
  }
};

class CardDelegate : public QStyledItemDelegate {
 public:
  CardDelegate(std::string moduleCode, QListView* view) : QStyledItemDelegate(view), module_(std::move(moduleCode)), view_(view) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto* model = static_cast<const TransactionRowsModel*>(index.model());
    const CommonDisplayItems& row = model->row(index.row());
    const std::string status = row.txn_status.value_or("");
    const CardLayout l = cardLayout(row, module_, option.rect, QDate::currentDate());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(l.card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter->fillPath(outline, Qt::white);
    if (status == "Void") {
      painter->save();
      painter->setClipPath(outline);
      painter->fillRect(l.body, argb(AppColors::borderGrey));
      painter->restore();
    }
    painter->setPen(QPen(argb(AppColors::borderGrey), 1));
    painter->drawPath(outline);
    painter->fillRect(l.strip, argb(statusChipColor(status)));
    painter->drawPixmap(l.icon, receiptIcon());

    auto text = [&](const QRect& r, const QString& t, int size, QFont::Weight weight, unsigned color,
                    int align = Qt::AlignLeft | Qt::AlignVCenter) {
      painter->setFont(appFont(size, weight));
      painter->setPen(argb(color));
      const QFontMetrics fm(painter->font());
      painter->drawText(r, align, fm.horizontalAdvance(t) > r.width() ? fm.elidedText(t, Qt::ElideRight, r.width()) : t);
    };
    text(l.number, qs(row.txn_number), 14, QFont::DemiBold, AppColors::titleColor);
    const CardTag tag = cardTag(status);
    painter->setPen(Qt::NoPen);
    painter->setBrush(argb(tag.box));
    painter->drawRoundedRect(QRectF(l.tag), 4, 4);
    text(l.tag, l.tagText, 11, QFont::DemiBold, tag.text, Qt::AlignCenter);
    text(l.date, row.txn_date ? formatDateMillis(*row.txn_date, dateFormat) : QString(), 11, QFont::Normal,
         AppColors::hintGrey);
    painter->drawPixmap(centred(l.menu, menuIcon().size()), menuIcon());
    painter->fillRect(l.divider, argb(AppColors::borderGrey));
    text(l.party, qs(row.party_name), 14, QFont::Medium, AppColors::textColor);
    text(l.amount, amountText(row.total_amount.value_or(0)), 14, QFont::DemiBold, AppColors::titleColor);
    text(l.partyCaption, QStringLiteral("Party"), 12, QFont::Normal, AppColors::hintGrey);
    text(l.mode, qs(row.mode_of_payment), 12, QFont::Normal, AppColors::hintGrey);
    if (module_ == "EXP") {
      painter->setPen(Qt::NoPen);
      painter->setBrush(argb(row.is_gst ? 0xFFE7F6E6 : 0xFFE6F1F8));
      painter->drawRoundedRect(QRectF(l.extra), 8, 8);
      text(l.extra, l.dueText, 11, QFont::DemiBold, l.dueColor, Qt::AlignCenter);
    } else if (!l.dueText.isEmpty()) {
      text(l.extra, l.dueText, 12, QFont::Medium, l.dueColor);
    }
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    const auto* model = static_cast<const TransactionRowsModel*>(index.model());
    const int width = std::max(view_->viewport()->width(), 200);
    const CardLayout l = cardLayout(model->row(index.row()), module_, QRect(0, 0, width, 0), QDate::currentDate());
    return {width, l.card.height() + kCardGap};
  }

 private:
  std::string module_;
  QListView* view_;
};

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
  if (status == "Paid") return {0xFFEE7D3D, 0xFFE7F6E6};
  if (status == "Approved") return {AppColors::successGreen, 0xFFE7F6E6};
  if (status == "Void") return {0xFFAF9232, 0xFFFEFAED};
  return {AppColors::accentBlue, 0xFFE6F1F8};
}

// ---- Model ------------------------------------------------------------------------------------

TransactionRowsModel::TransactionRowsModel(const std::vector<CommonDisplayItems>* rows, std::vector<Col> columns,
                                           QObject* parent)
    : QAbstractTableModel(parent), rows_(rows), columns_(std::move(columns)), now_(QDateTime::currentDateTime()) {
  rowsChanged();
}

int TransactionRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shownUuids_.size());
}

int TransactionRowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : std::max<int>(1, static_cast<int>(columns_.size()));
}

int TransactionRowsModel::columnOf(Col type) const {
  const auto at = std::find(columns_.begin(), columns_.end(), type);
  return at == columns_.end() ? -1 : static_cast<int>(at - columns_.begin());
}

QVariant TransactionRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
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
      return QBrush(index.row() % 2 == 0 ? QColor(Qt::white) : QColor(0xE9, 0xE9, 0xE9, 102));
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

bool TransactionRowsModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && shownUuids_.size() < rows_->size();
}

void TransactionRowsModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  const size_t from = shownUuids_.size();
  const size_t to = std::min(rows_->size(), from + kPage);
  beginInsertRows({}, static_cast<int>(from), static_cast<int>(to) - 1);
  for (size_t r = from; r < to; ++r) shownUuids_.push_back((*rows_)[r].txn_uuid.value_or(""));
  endInsertRows();
}

void TransactionRowsModel::rowsChanged() {
  now_ = QDateTime::currentDateTime();
  const size_t shown = shownUuids_.size();
  bool samePlace = shown > 0 && shown <= rows_->size();
  for (size_t r = 0; samePlace && r < shown; ++r) samePlace = (*rows_)[r].txn_uuid.value_or("") == shownUuids_[r];
  if (samePlace) {
    emit dataChanged(index(0, 0), index(static_cast<int>(shown) - 1, columnCount() - 1));
    return;
  }
  beginResetModel();
  shownUuids_.clear();
  const size_t first = std::min(rows_->size(), static_cast<size_t>(kPage));
  for (size_t r = 0; r < first; ++r) shownUuids_.push_back((*rows_)[r].txn_uuid.value_or(""));
  endResetModel();
}

// ---- Table ------------------------------------------------------------------------------------

TransactionTableView::TransactionTableView(TransactionRowsModel* model, RowMenuRequest openMenu, QWidget* parent)
    : QTableView(parent), model_(model) {
  model->setParent(this);
  setObjectName(QStringLiteral("transactionTable"));
  setModel(model);
  setItemDelegate(new TableCellDelegate(this));
  verticalHeader()->hide();
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFocusPolicy(Qt::NoFocus);
  setShowGrid(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setStyleSheet(QStringLiteral("QTableView { border: none; gridline-color: rgba(255, 255, 255, 77); }"
                               " QHeaderView::section { background: #E3F2FD; color: black; border: none;"
                               " padding: 8px; font-weight: 600; }"));
  // Rows of one height: what the first row's cells and the (hidden) row header ask for.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  if (model->rowCount() > 0) {
    const int rowHeight = std::max(sizeHintForRow(0), verticalHeader()->sectionSizeHint(0));
    verticalHeader()->setMinimumSectionSize(rowHeight);
    verticalHeader()->setDefaultSectionSize(rowHeight);
  }
  fitColumns();
  connect(model, &QAbstractItemModel::rowsInserted, this, [this] { fitColumns(); });
  // Other rows start again at the top.
  connect(model, &QAbstractItemModel::modelReset, this, [this] {
    fitColumns();
    scrollToTop();
  });
  connect(this, &QAbstractItemView::clicked, this, [this, openMenu](const QModelIndex& index) {
    if (!index.isValid() || model_->column(index.column()) != Col::Action || !openMenu) return;
    const QRect button = centred(visualRect(index), menuButtonSize());
    openMenu(model_->row(index.row()), viewport()->mapToGlobal(button.bottomLeft()));
  });
}

QPoint TransactionTableView::rowMenuPoint(int row) {
  const int column = model_->columnOf(Col::Action);
  if (column < 0 || row < 0 || row >= model_->rowCount()) return {};
  const QModelIndex index = model_->index(row, column);
  scrollTo(index);
  return visualRect(index).center();
}

void TransactionTableView::fitColumns() {
  resizeColumnsToContents();
  for (int k = 0; k < model_->columnCount(); ++k) setColumnWidth(k, std::max(columnWidth(k), 100));
}

// ---- Cards ------------------------------------------------------------------------------------

CardLayout cardLayout(const CommonDisplayItems& row, const std::string& moduleCode, const QRect& rect, QDate today) {
  CardLayout l;
  const std::string status = row.txn_status.value_or("");
  const QFontMetrics number(appFont(14, QFont::DemiBold)), tag(appFont(11, QFont::DemiBold)), date(appFont(11)),
      party(appFont(14, QFont::Medium)), amount(appFont(14, QFont::DemiBold)), small(appFont(12)),
      due(appFont(12, QFont::Medium));
  constexpr int spacing = 6, padding = 12, border = 1, strip = 4;
  l.tagText = status == "Void" ? QStringLiteral("Voided") : QString::fromStdString(status);
  const bool expense = moduleCode == "EXP";
  if (expense) {
    l.dueText = row.is_gst ? QStringLiteral("● GST") : QStringLiteral("● Non GST");
    l.dueColor = row.is_gst ? AppColors::successGreen : AppColors::accentBlue;
  } else if (const std::optional<int> days = cardDays(row, today)) {
    l.dueText = TransactionListingController::getOverDueText(*days, row.due_date, moduleCode);
    l.dueColor = *days < 0 ? AppColors::errorRed : *days == 0 ? 0xFFEE7D3D : AppColors::successGreen;
  }
  const int left = rect.left() + border + padding;
  const int right = rect.left() + rect.width() - border - padding;  // one past the last column
  int y = rect.top() + border + strip + padding;
  l.icon = QRect(left, y, 32, 32);
  const int x = l.icon.right() + 1 + spacing;
  // The number with its tag, the date under them, the menu at the right.
  const int tagHeight = tag.height() + 4;
  const int numberLine = std::max(number.height(), tagHeight);
  const QSize menu = menuButtonSize();
  l.menu = QRect(right - menu.width(), y, menu.width(), menu.height());
  const int numberWidth = std::min(number.horizontalAdvance(QString::fromStdString(row.txn_number.value_or(""))),
                                   std::max(0, l.menu.left() - spacing - x));
  l.number = QRect(x, y, numberWidth, numberLine);
  l.tag = QRect(l.number.right() + 2 + spacing, y + (numberLine - tagHeight) / 2, tag.horizontalAdvance(l.tagText) + 19,
                tagHeight);
  l.date = QRect(x, y + numberLine + spacing, l.menu.left() - x, date.height());
  y += std::max(numberLine + spacing + date.height(), menu.height()) + spacing;
  l.divider = QRect(x, y, right - x, 1);
  y += spacing;  // the divider's own pixel lies within the spacing
  // A line of text is a pixel higher than its font (as a label is).
  const int amountLine = std::max(party.height(), amount.height()) + 1;
  const int amountWidth = amount.horizontalAdvance(amountText(row.total_amount.value_or(0)));
  l.amount = QRect(right - amountWidth, y, amountWidth, amountLine);
  l.party = QRect(x, y, std::max(0, l.amount.left() - spacing - x), amountLine);
  y += amountLine + spacing;
  const int smallLine = small.height() + 1;
  l.partyCaption = QRect(x, y, small.horizontalAdvance(QStringLiteral("Party")) + 2, smallLine);
  const int modeWidth =
      std::min(small.horizontalAdvance(QString::fromStdString(row.mode_of_payment.value_or(""))), right - x - l.partyCaption.width() - spacing);
  l.mode = QRect(right - modeWidth, y, modeWidth, smallLine);
  y += smallLine;
  if (expense) {
    const QFontMetrics pill(appFont(11, QFont::DemiBold));
    l.extra = QRect(x, y + spacing, pill.horizontalAdvance(l.dueText) + 16, pill.height() + 4);
    y = l.extra.bottom() + 1;
  } else if (!l.dueText.isEmpty()) {
    l.extra = QRect(x, y + spacing, right - x, due.height() + 1);
    y = l.extra.bottom() + 1;
  }
  const int bodyTop = rect.top() + border + strip;
  const int bottom = std::max(y, l.icon.bottom() + 1) + padding + border;
  l.card = QRect(rect.left(), rect.top(), rect.width(), bottom - rect.top());
  l.strip = QRect(rect.left(), rect.top(), rect.width(), strip + border);
  l.body = QRect(rect.left() + border, bodyTop, rect.width() - 2 * border, bottom - border - bodyTop);
  return l;
}

TransactionCardsView::TransactionCardsView(TransactionRowsModel* model, std::string moduleCode, RowMenuRequest openMenu,
                                           QWidget* parent)
    : QListView(parent), model_(model), moduleCode_(moduleCode), openMenu_(std::move(openMenu)) {
  model->setParent(this);
  setObjectName(QStringLiteral("transactionCards"));
  setModel(model);
  setItemDelegate(new CardDelegate(moduleCode, this));
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFocusPolicy(Qt::NoFocus);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setResizeMode(QListView::Adjust);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
  connect(model, &QAbstractItemModel::modelReset, this, &QAbstractItemView::scrollToTop);
}

QRect TransactionCardsView::menuRect(int row) const {
  const QModelIndex index = model_->index(row, 0);
  if (!index.isValid()) return {};
  return cardLayout(model_->row(row), moduleCode_, visualRect(index), QDate::currentDate()).menu;
}

QPoint TransactionCardsView::rowMenuPoint(int row) {
  if (row < 0 || row >= model_->rowCount()) return {};
  scrollTo(model_->index(row, 0));
  return menuRect(row).center();
}

void TransactionCardsView::mouseReleaseEvent(QMouseEvent* event) {
  QListView::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || !openMenu_) return;
  const QModelIndex index = indexAt(event->position().toPoint());
  if (!index.isValid()) return;
  const QRect menu = menuRect(index.row());
  if (menu.contains(event->position().toPoint()))
    openMenu_(model_->row(index.row()), viewport()->mapToGlobal(menu.bottomLeft()));
}

void TransactionCardsView::updateGeometries() {
  QListView::updateGeometries();
  // Room under the last card, so that the round "+" covers none.
  if (QScrollBar* bar = verticalScrollBar(); bar->maximum() > 0 || contentsSize().height() > viewport()->height() - kCardsFootRoom)
    bar->setRange(0, std::max(0, contentsSize().height() + kCardsFootRoom - kCardGap - viewport()->height()));
}

void TransactionCardsView::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  scheduleDelayedItemsLayout();
}

}  // namespace kv::app::documents
