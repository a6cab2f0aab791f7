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
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>

namespace kv::app {

namespace {

constexpr int kCutLeast = 120;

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

// What a header section needs to show `text` whole, as the header measures its sections (with the
// style's margins and padding), whether or not the section is hidden now: the header's own size
// hint of a hidden section is nothing, which left a column shown again narrower than its title.
QSize titleSize(const QHeaderView* header, int section, const QString& text) {
  QStyleOptionHeader option;
  option.initFrom(header);
  option.orientation = Qt::Horizontal;
  option.section = section;
  option.text = text;
  option.textAlignment = header->defaultAlignment();
  // The header measures its titles bold, as a highlighted section is drawn.
  QFont bold = header->font();
  bold.setBold(true);
  option.fontMetrics = QFontMetrics(bold);
  return header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header);
}

// A title's width on one line, and on as many lines as it has words (its longest word's width).
struct TitleWidths {
  int line = 0;
  int word = 0;
};

TitleWidths titleWidths(const QHeaderView* header, int section) {
  const QString title = header->model()->headerData(section, Qt::Horizontal).toString();
  TitleWidths out{titleSize(header, section, title).width(), 0};
  for (const QString& word : title.split(QLatin1Char(' '), Qt::SkipEmptyParts))
    out.word = std::max(out.word, titleSize(header, section, word).width());
  if (out.word == 0) out.word = out.line;
  return out;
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
  // A title its column cannot show on one line takes a second one.
  header->setDefaultAlignment(Qt::Alignment(header->defaultAlignment() | Qt::TextWordWrap));
  header->viewport()->installEventFilter(this);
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
  std::vector<int> natural, least, titleLine(static_cast<size_t>(columns)), titleWord(static_cast<size_t>(columns));
  std::vector<int> content(static_cast<size_t>(columns));
  const auto* view = static_cast<const QAbstractItemView*>(table);
  int oneLine = 0;
  for (int c = 0; c < columns; ++c) {
    const TitleWidths title = titleWidths(header, c);
    titleLine[static_cast<size_t>(c)] = title.line;
    titleWord[static_cast<size_t>(c)] = title.word;
    content[static_cast<size_t>(c)] = view->sizeHintForColumn(c);
    oneLine += std::max(title.line, content[static_cast<size_t>(c)]);
  }
  // A column's title takes one line where every title and text fits so; short of that room the
  // titles take a line a word before any text is cut.
  const bool titlesOnOneLine = oneLine <= room;
  for (int c = 0; c < columns; ++c) {
    const auto k = static_cast<size_t>(c);
    const ColumnFit& fit = fits[k];
    natural.push_back(std::max(titlesOnOneLine ? titleLine[k] : titleWord[k], content[k]));
    if (fit.least > 0) least.push_back(std::min(fit.least, natural.back()));
    // A text that may be cut keeps about fifteen letters: a column of names cut shorter reads as
    // nothing but "…", and a less important column gives way first.
    else if (fit.cut) least.push_back(std::min(natural.back(), std::max(titleWord[k], kCutLeast)));
    else least.push_back(natural.back());
  }
  const FittedWidths fitted = fitColumns(natural, least, fits, room);
  bool wrapped = false;
  for (int c = 0; c < columns; ++c) {
    const bool shown = fitted.shown[static_cast<size_t>(c)];
    if (table->isColumnHidden(c) == shown) table->setColumnHidden(c, !shown);
    if (shown && table->columnWidth(c) != fitted.widths[static_cast<size_t>(c)])
      table->setColumnWidth(c, fitted.widths[static_cast<size_t>(c)]);
    wrapped = wrapped || (shown && fitted.widths[static_cast<size_t>(c)] < titleLine[static_cast<size_t>(c)]);
  }
  // The header is as tall as its titles' lines.
  const int height = titleSize(header, 0, wrapped ? QStringLiteral("Xg\nXg") : QStringLiteral("Xg")).height();
  if (header->height() != height || header->minimumHeight() != height) header->setFixedHeight(height);
}

bool FittedColumns::eventFilter(QObject* watched, QEvent* event) {
  // The fitting is the table's child. While the table is destroyed (its header and viewport go
  // first and pass their events here) it is no table any more: nothing of it is read.
  auto* table = qobject_cast<QTableView*>(parent());
  if (!table || table_.isNull()) return false;
  if (event->type() == QEvent::Resize) {
    fit();
    return false;
  }
  if (watched == table->horizontalHeader()->viewport() && event->type() == QEvent::ToolTip) {
    // A title its column cuts to "…" shows whole in a tooltip.
    QHeaderView* header = table->horizontalHeader();
    auto* help = static_cast<QHelpEvent*>(event);
    const int section = header->logicalIndexAt(help->pos());
    if (section < 0) return false;
    const QString title = header->model()->headerData(section, Qt::Horizontal).toString();
    if (header->sectionSize(section) >= titleWidths(header, section).word) {
      QToolTip::hideText();
      return true;
    }
    QToolTip::showText(help->globalPos(), title, header->viewport());
    return true;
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
