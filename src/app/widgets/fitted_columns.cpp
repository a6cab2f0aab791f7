#include "widgets/fitted_columns.h"

#include <algorithm>
#include <numeric>

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QAbstractItemDelegate>
#include <QStyleOptionViewItem>

namespace kv::app {

namespace {

// Shares `extra` pixels among the columns of `open` by their weights, each up to its `cap`
// (none when a cap is 0); returns what is left (nothing, unless every open column reached its cap).
int share(int extra, std::vector<int>& widths, const std::vector<int>& caps, const std::vector<ColumnFit>& fits,
          std::vector<bool> open) {
  while (extra > 0) {
    int weights = 0;
    size_t heaviest = widths.size();
    for (size_t k = 0; k < widths.size(); ++k) {
      if (!open[k]) continue;
      weights += std::max(1, fits[k].weight);
      if (heaviest == widths.size() || fits[k].weight > fits[heaviest].weight) heaviest = k;
    }
    if (weights == 0) return extra;
    int given = 0;
    for (size_t k = 0; k < widths.size(); ++k) {
      if (!open[k]) continue;
      int add = extra * std::max(1, fits[k].weight) / weights;
      if (caps[k] > 0) add = std::min(add, caps[k] - widths[k]);
      widths[k] += add;
      given += add;
      if (caps[k] > 0 && widths[k] >= caps[k]) open[k] = false;
    }
    if (given == 0) {
      // What the division left: to the heaviest open column, one pixel at a time if capped.
      const int add = caps[heaviest] > 0 ? std::min(extra, caps[heaviest] - widths[heaviest]) : extra;
      widths[heaviest] += add;
      given = add;
      if (caps[heaviest] > 0 && widths[heaviest] >= caps[heaviest]) open[heaviest] = false;
    }
    extra -= given;
  }
  return extra;
}

}  // namespace

FittedWidths fitColumns(const std::vector<int>& natural, const std::vector<int>& least, const std::vector<ColumnFit>& fits,
                        int room) {
  const size_t n = natural.size();
  FittedWidths out{std::vector<int>(n, 0), std::vector<bool>(n, true)};
  if (n == 0) return out;
  auto sumOf = [&](const std::vector<int>& widths) {
    int sum = 0;
    for (size_t k = 0; k < n; ++k)
      if (out.shown[k]) sum += widths[k];
    return sum;
  };
  // The least important columns give way until the others fit at their least widths.
  while (sumOf(least) > room) {
    size_t weakest = n;
    for (size_t k = 0; k < n; ++k)
      if (out.shown[k] && fits[k].rank < kAlwaysShown && (weakest == n || fits[k].rank <= fits[weakest].rank)) weakest = k;
    if (weakest == n) break;
    out.shown[weakest] = false;
  }
  std::vector<int> widths(n, 0);
  for (size_t k = 0; k < n; ++k)
    if (out.shown[k]) widths[k] = least[k];
  int extra = room - sumOf(widths);
  if (extra >= 0) {
    // First toward the natural widths, then beyond them, by weight.
    std::vector<int> caps(natural);
    extra = share(extra, widths, caps, fits, out.shown);
    extra = share(extra, widths, std::vector<int>(n, 0), fits, out.shown);
  } else {
    // Only columns that are always shown are left and even they do not fit: the texts that may be
    // cut give up what is missing, down to 24 pixels each.
    for (size_t k = 0; k < n && extra < 0; ++k) {
      if (!out.shown[k] || !fits[k].cut) continue;
      const int give = std::min(-extra, std::max(0, widths[k] - 24));
      widths[k] -= give;
      extra += give;
    }
  }
  out.widths = widths;
  return out;
}

FittedColumns::FittedColumns(QTableView* table, std::vector<ColumnFit> fits)
    : QObject(table), table_(table), fits_(std::move(fits)) {
  setObjectName(QStringLiteral("fittedColumns"));
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QHeaderView* header = table->horizontalHeader();
  header->setStretchLastSection(false);
  header->setMinimumSectionSize(0);
  header->setSectionResizeMode(QHeaderView::Fixed);
  table->installEventFilter(this);
  table->viewport()->installEventFilter(this);
  if (QAbstractItemModel* model = table->model()) {
    connect(model, &QAbstractItemModel::modelReset, this, &FittedColumns::fitLater);
    connect(model, &QAbstractItemModel::rowsInserted, this, &FittedColumns::fitLater);
    connect(model, &QAbstractItemModel::layoutChanged, this, &FittedColumns::fitLater);
    connect(model, &QAbstractItemModel::columnsInserted, this, &FittedColumns::fitLater);
  }
  fit();
}

FittedColumns* FittedColumns::of(const QTableView* table) {
  return table ? table->findChild<FittedColumns*>(QStringLiteral("fittedColumns"), Qt::FindDirectChildrenOnly) : nullptr;
}

void FittedColumns::fitLater() {
  if (pending_) return;
  pending_ = true;
  QTimer::singleShot(0, this, [this] {
    pending_ = false;
    fit();
  });
}

void FittedColumns::fit() {
  QTableView* table = table_;
  if (!table || !table->model()) return;
  const int columns = table->model()->columnCount();
  const int room = table->viewport()->width();
  if (columns == 0 || room <= 0) return;
  QHeaderView* header = table->horizontalHeader();
  std::vector<ColumnFit> fits(fits_);
  fits.resize(static_cast<size_t>(columns));
  std::vector<int> natural, least;
  const auto* view = static_cast<const QAbstractItemView*>(table);
  for (int c = 0; c < columns; ++c) {
    const ColumnFit& fit = fits[static_cast<size_t>(c)];
    const int title = header->sectionSizeHint(c);
    const int content = view->sizeHintForColumn(c);
    natural.push_back(std::max(title, content));
    if (fit.least > 0) least.push_back(std::min(fit.least, natural.back()));
    else if (fit.cut) least.push_back(std::min(natural.back(), std::max(title, 72)));
    else least.push_back(natural.back());
  }
  const FittedWidths fitted = fitColumns(natural, least, fits, room);
  for (int c = 0; c < columns; ++c) {
    const bool shown = fitted.shown[static_cast<size_t>(c)];
    if (table->isColumnHidden(c) == shown) table->setColumnHidden(c, !shown);
    if (shown && table->columnWidth(c) != fitted.widths[static_cast<size_t>(c)])
      table->setColumnWidth(c, fitted.widths[static_cast<size_t>(c)]);
  }
}

bool FittedColumns::eventFilter(QObject* watched, QEvent* event) {
  QTableView* table = table_;
  if (!table) return false;
  if (event->type() == QEvent::Resize) {
    fit();
    return false;
  }
  if (watched == table->viewport() && event->type() == QEvent::ToolTip) {
    // A text cut by its column shows whole in a tooltip (unless the cell has one of its own).
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = table->indexAt(help->pos());
    if (!index.isValid() || index.data(Qt::ToolTipRole).isValid()) return false;
    const QString text = index.data(Qt::DisplayRole).toString();
    const QRect cell = table->visualRect(index);
    if (text.isEmpty() || cellFits(table, index, cell)) {
      QToolTip::hideText();
      return true;
    }
    QToolTip::showText(help->globalPos(), text, table->viewport(), cell);
    return true;
  }
  return false;
}

bool FittedColumns::cellFits(const QTableView* table, const QModelIndex& index, const QRect& cell) {
  QAbstractItemDelegate* delegate = table->itemDelegateForIndex(index);
  if (!delegate) return true;
  QStyleOptionViewItem option;
  option.initFrom(table->viewport());
  option.font = table->font();
  option.fontMetrics = table->fontMetrics();
  option.rect = cell;
  return delegate->sizeHint(option, index).width() <= cell.width();
}

}  // namespace kv::app
