/*
 * Shows one item of the inventory: its pictures, its price and stock figures and its stock
 * movements. The controller reads the item through DatabaseWorker and then tells ProductDetails to
 * rebuild, which draws one of three states: loading, failed, or the item. Movements are fetched in
 * pages through a model and drawn as separate rows, so the column widths are worked out once, from
 * the first page and the titles, and handed to the rows. PictureCarousel reads its files itself
 * and shows one picture at a time.
 */
#include "inventory/item_details.h"

#include <array>
#include <cmath>
#include <memory>
#include <tuple>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shell/amounts.h"
#include "data/inventory_service.h"
#include "shell/database_worker.h"
#include "editor/editor_widgets.h"
#include "shell/formats.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "shell/user_text.h"
#include "widgets/card_grid_view.h"
#include "widgets/row_keys.h"
#include "widgets/chrome.h"
#include "widgets/fetched_rows_model.h"
#include "widgets/scroll_keys.h"
#include "platform/log.h"

namespace kv::app::inventory {


namespace {

constexpr unsigned kGreen = AppColors::successGreen;
constexpr unsigned kRed = AppColors::errorRed;
// The grey behind the pictures, and where there is none.
constexpr unsigned kPictureGrey = 0xFFF1F1F1;

// Shared by the carousel and the grey area, so the figures below start at the same height either
// way. With a multiplier of 1.5 the height is 363; a fraction is cut off.
int pictureHeight() { return static_cast<int>(242 * SizeConfig::heightMultiplier); }

// The grey area of an item without pictures (or of a picture that cannot be shown).
QWidget* noPicture(const QString& message) {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("noPicture"));
  box->setAttribute(Qt::WA_StyledBackground, true);
  // The rule names the object, so the grey does not pass on to the labels inside.
  box->setStyleSheet(QStringLiteral("#noPicture { background: %1; }").arg(cssColor(kPictureGrey)));
  box->setFixedHeight(pictureHeight());
  auto* v = new QVBoxLayout(box);
  v->addStretch(1);
  auto* icon = new QLabel(box);
  icon->setPixmap(svgPixmap(iconPath(QStringLiteral("image")), QSize(72, 72), argb(AppColors::iconGrey)));
  icon->setAlignment(Qt::AlignCenter);
  v->addWidget(icon);
  auto* l = textLabel(message, AppText::label.in(AppColors::iconGrey));
  l->setAlignment(Qt::AlignCenter);
  v->addWidget(l);
  v->addStretch(1);
  return box;
}

// The stock movements' columns: the movement, its quantity and its amount, 2 : 1 : 1, each at
// least as wide as `least` says.
using MovementColumns = std::array<int, 3>;
// The titles and each row are separate grids; they line up only because they all get the same
// stretches, spacing and least widths from here.
void setMovementColumns(QGridLayout* grid, const MovementColumns& least) {
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  for (int column = 0; column < 3; ++column) {
    grid->setColumnStretch(column, column == 0 ? 2 : 1);
    grid->setColumnMinimumWidth(column, least[static_cast<size_t>(column)]);
  }
}

// What a stock movement's row shows.
struct MovementTexts {
  QString title, date, quantity, amount;
  bool in = false;
};
// A missing quantity or amount is shown as zero, a missing date as an empty text.
MovementTexts movementTexts(const data::StockTransactions& t) {
  return {QString::fromStdString(t.title), t.date ? formatDateMillis(*t.date, dateFormat) : QString(),
          groupedAmount(t.qty.value_or(0)), amountText(t.totalValue.value_or(0)), t.isStockIn};
}

// A stock movement: a line over its title and date, quantity and amount.
QWidget* movementRow(const MovementTexts& t, const MovementColumns& least) {
  // The object names given to the four texts are how movementCellWidths() finds them, so a label
  // renamed here must be renamed there too.
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("stockTransactionRow"));
  auto* rv = new QVBoxLayout(row);
  rv->setContentsMargins(0, 0, 0, 0);
  rv->setSpacing(6);
  auto* line = new QFrame(row);
  line->setFixedHeight(1);
  setRole(line, StyleRole::divider);
  rv->addWidget(line);
  auto* cells = new QGridLayout;
  setMovementColumns(cells, least);
  auto* left = new QWidget(row);
  left->setObjectName(QStringLiteral("stockTransactionItem"));
  auto* lv = new QVBoxLayout(left);
  lv->setContentsMargins(0, 0, 0, 0);
  lv->setSpacing(2);
  auto* title = textLabel(t.title, AppText::strong);
  title->setObjectName(QStringLiteral("stockTransactionTitle"));
  lv->addWidget(title);
  auto* date = textLabel(t.date, AppText::caption);
  date->setObjectName(QStringLiteral("stockTransactionDate"));
  lv->addWidget(date);
  const unsigned color = t.in ? kGreen : kRed;
  cells->addWidget(left, 0, 0);
  auto* qty = textLabel(t.quantity, AppText::strong.in(color));
  qty->setObjectName(QStringLiteral("stockTransactionQuantity"));
  cells->addWidget(qty, 0, 1, Qt::AlignCenter);
  auto* amount = textLabel(t.amount, AppText::strong.in(color));
  amount->setObjectName(QStringLiteral("stockTransactionAmount"));
  cells->addWidget(amount, 0, 2, Qt::AlignRight);
  rv->addLayout(cells);
  return row;
}

// The widths the rows' cells need, column by column: those of the widest texts. The rows are
// drawn one at a time, so that the columns line up under the titles as one grid would have them.
MovementColumns movementCellWidths(const std::vector<data::StockTransactions>& rows) {
  std::vector<MovementTexts> texts;
  texts.reserve(rows.size());
  for (const auto& t : rows) texts.push_back(movementTexts(t));
  // Measured as drawn: each part takes its looks first. A row of empty texts gives their fonts.
  auto polished = [](QWidget* row) {
    // Style sheets take effect when a widget is polished, which otherwise happens only as it is
    // first shown; measured before that, the labels could still have other fonts.
    row->ensurePolished();
    for (auto* part : row->findChildren<QWidget*>()) part->ensurePolished();
    return row;
  };
  const std::unique_ptr<QWidget> probe(polished(movementRow({}, {})));
  // Gives back the widest text rather than its width: the text goes into a real row below, whose
  // cells then report their full size.
  auto widest = [&](QString MovementTexts::*text, const char* label) {
    const QFontMetrics metrics = probe->findChild<QLabel*>(QLatin1String(label))->fontMetrics();
    // With lengths 10, 9 and 5 the first two texts are measured and the third is passed over. With
    // no rows the result is an empty text.
    qsizetype longest = 0;
    for (const auto& t : texts) longest = std::max(longest, (t.*text).size());
    QString out;
    int most = -1;
    for (const auto& t : texts)  // figures of one length are about as wide: only the longest texts are measured
      if ((t.*text).size() + 1 >= longest) {
        const int width = metrics.horizontalAdvance(t.*text);
        if (width > most) std::tie(most, out) = std::pair(width, t.*text);
      }
    return out;
  };
  const MovementTexts wide{widest(&MovementTexts::title, "stockTransactionTitle"),
                           widest(&MovementTexts::date, "stockTransactionDate"),
                           widest(&MovementTexts::quantity, "stockTransactionQuantity"),
                           widest(&MovementTexts::amount, "stockTransactionAmount")};
  // One row made of the widest text of each column, which need not come from the same movement. It
  // gets no least widths, so that its cells show their own need.
  const std::unique_ptr<QWidget> row(polished(movementRow(wide, {})));
  // This is the only grid in a movement row; its row 0 holds the three cells in column order.
  auto* cells = row->findChild<QGridLayout*>();
  MovementColumns out{};
  for (int column = 0; column < 3; ++column)
    out[static_cast<size_t>(column)] = cells->itemAtPosition(0, column)->sizeHint().width();
  return out;
}

}  // namespace

InventoryViewController::InventoryViewController(std::string itemUuid, QObject* parent)
    : EditorController(parent), uuid(std::move(itemUuid)) {}

void InventoryViewController::onInit() {
  // The reading job gets its own copy of the uuid and does not touch the controller; the two
  // callbacks put the outcome into it.
  DatabaseWorker::instance().run<data::InventoryView>(
      this,
      [uuid = uuid] {
        auto result = data::InventoryService::getInventoryViewData(uuid);
        // An answer without data is thrown so that its message reaches the error callback.
        if (!result.dataClass) throw std::runtime_error(result.message);
        return *result.dataClass;
      },
      [this](data::InventoryView view) {
        // The state is complete before update(), because the rebuild it sets off reads both
        // itemView and isLoading.
        itemView = std::move(view);
        isLoading = false;
        update();
      },
      [this](const std::string& error) {
        // A refusal of the service ("The item was not found") says why; other errors only that.
        const QString why = workerFailure(error, QString());
        // itemView stays empty here, which is how the rebuild knows to show this text.
        loadError = QStringLiteral("The item could not be read") + (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
        isLoading = false;
        update();
      });
}

// An absent price and a price of zero differ: only the first is "NA".
QString priceFigure(const std::optional<double>& price) {
  return price ? amountText(*price) : QStringLiteral("NA");
}

// A stock below zero keeps its minus: the colour only adds to the sign.
QString stockFigure(double stock) { return editor::plainDecimal(stock); }

QString stockValueFigure(const std::optional<double>& value) {
  return value ? groupedAmount(*value) : QStringLiteral("N/A");
}

// ---- PictureCarousel --------------------------------------------------------------------------

PictureCarousel::PictureCarousel(std::vector<std::string> paths, QWidget* parent)
    : QWidget(parent), paths_(std::move(paths)), picture_(new QLabel(this)) {
  setObjectName(QStringLiteral("pictureCarousel"));
  setFixedHeight(pictureHeight());
  // Focus by click or Tab is what lets the arrow keys reach keyPressEvent().
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::OpenHandCursor);
  // A QWidget subclass without its own painting shows a style sheet background only with this
  // attribute set.
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("#pictureCarousel { background: %1; }").arg(cssColor(kPictureGrey)));
  picture_->setAlignment(Qt::AlignCenter);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(picture_, 1);
  // One grey dot per picture over the lower edge, all alike.
  auto* dots = new QWidget(this);
  auto* dh = new QHBoxLayout(dots);
  dh->setContentsMargins(0, 0, 0, 10);
  dh->setSpacing(6);
  dh->addStretch(1);
  for (size_t i = 0; i < paths_.size(); ++i) {
    auto* dot = new QLabel(dots);
    dot->setObjectName(QStringLiteral("carouselDot"));
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(cssColor(AppColors::hintGrey)));
    dh->addWidget(dot);
  }
  dh->addStretch(1);
  v->addWidget(dots);
  // The final width is not known yet; resizeEvent() draws the picture again once it is.
  showPicture(0);
}

// Wraps round: with 3 pictures, the one after index 2 is (2 + 1) % 3 = 0.
void PictureCarousel::next() { showPicture((current_ + 1) % static_cast<int>(paths_.size())); }

void PictureCarousel::previous() {
  const int n = static_cast<int>(paths_.size());
  // Adding n keeps the left side from going negative: from index 0 of 3 this gives (0 + 3 - 1) % 3
  // = 2, whereas -1 % 3 is -1 in C++.
  showPicture((current_ + n - 1) % n);
}

void PictureCarousel::showPicture(int index) {
  if (paths_.empty()) return;
  // Moved on even when the file turns out to be unreadable, so such a picture can be passed over
  // in either direction.
  current_ = index;
  const QString path = QString::fromStdString(paths_[index]);
  QImageReader reader(path);
  // Turns the picture as the orientation stored in the file says; many photos would otherwise lie
  // on their side.
  reader.setAutoTransform(true);
  const QImage image = reader.read();
  if (image.isNull()) {
    picture_->setPixmap({});
    picture_->setText(QStringLiteral("Image Not Available"));
    setTextStyle(picture_, AppText::label.in(AppColors::iconGrey));
    return;
  }
  // Scaled to cover the whole area, centred.
  const QSize area(std::max(width(), 1), height());
  // A picture of 1000 x 500 in an area of 400 x 242 is scaled to 484 x 242; the cut then starts at
  // x = 42 and y = 0, losing 42 pixels on each side.
  const QImage scaled = image.scaled(area, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  const QRect crop((scaled.width() - area.width()) / 2, (scaled.height() - area.height()) / 2, area.width(),
                   area.height());
  picture_->setText({});
  picture_->setPixmap(QPixmap::fromImage(scaled.copy(crop)));
}

void PictureCarousel::mousePressEvent(QMouseEvent* event) { pressX_ = static_cast<int>(event->position().x()); }

void PictureCarousel::mouseReleaseEvent(QMouseEvent* event) {
  // Dragging to the left gives a negative dx and brings the next picture: from 100 to 40, dx is
  // -60. A shift of 40 or less either way changes nothing.
  const int dx = static_cast<int>(event->position().x()) - pressX_;
  if (dx < -40) next();
  if (dx > 40) previous();
}

void PictureCarousel::wheelEvent(QWheelEvent* event) {
  const QPoint delta = event->angleDelta();
  // A sideways movement wins over an up-and-down one. Only the sign counts, so each event moves by
  // at most one picture however far the wheel turned.
  const int d = delta.x() != 0 ? delta.x() : delta.y();
  if (d < 0) next();
  if (d > 0) previous();
}

void PictureCarousel::keyPressEvent(QKeyEvent* event) {
  // Other keys go to the base class, which leaves them unhandled so that the widgets around this
  // one can use them.
  if (event->key() == Qt::Key_Right) next();
  else if (event->key() == Qt::Key_Left) previous();
  else QWidget::keyPressEvent(event);
}

void PictureCarousel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The crop depends on the width, so the picture is read and scaled again.
  showPicture(current_);
}

// ---- ProductDetails ---------------------------------------------------------------------------

ProductDetails::ProductDetails(InventoryViewController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("productDetails"));
  new QVBoxLayout(this);
  layout()->setContentsMargins(0, 0, 0, 0);
  layout()->setSpacing(0);
  // Connected before onInit() starts the reading, so its outcome cannot be missed. The direct
  // rebuild() gives the screen something to show until then.
  connect(controller_, &Controller::updated, this, [this] { rebuild(); });
  rebuild();
  controller_->view = this;
  controller_->onInit();
}

void ProductDetails::rebuild() {
  // takeAt() only removes the entry from the layout: the widget remains a child of this one and
  // must be deleted as well, or old and new contents would lie over each other.
  while (QLayoutItem* item = layout()->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  auto* v = static_cast<QVBoxLayout*>(layout());
  const InventoryViewController& c = *controller_;
  if (c.isLoading) {
    auto* card = new QWidget(this);
    auto* cv = new QVBoxLayout(card);
    auto* bar = new QProgressBar(card);
    bar->setObjectName(QStringLiteral("loading"));
    // An empty range makes the bar run on without showing a share done.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(160, 6);
    cv->addWidget(bar, 0, Qt::AlignCenter);
    v->addWidget(card);
    return;
  }
  const QString title = c.itemView ? QString::fromStdString(c.itemView->name.value_or("")) : QString();
  v->addWidget(new CustomAppBar({.title = title}, this));
  if (!c.itemView) {
    auto* l = textLabel(c.loadError, AppText::error);
    l->setObjectName(QStringLiteral("loadError"));
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    v->addWidget(l, 1);
    return;
  }
  const data::InventoryView& item = *c.itemView;

  // The page scrolls as a whole, by the wheel and by the keys once clicked.
  auto* scroll = new ScrollingPage(this);
  auto* page = new QWidget(scroll);
  auto* outer = new QHBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* body = new QWidget(page);
  body->setMaximumWidth(760);
  outer->addWidget(body);
  auto* bv = new QVBoxLayout(body);
  bv->setContentsMargins(0, 0, 0, 16);
  bv->setSpacing(0);

  // Pictures
  if (item.documentPaths.empty())
    bv->addWidget(noPicture(QStringLiteral("Image Not Available")));
  else
    bv->addWidget(new PictureCarousel(item.documentPaths, body));

  // Figures
  auto* figures = new QWidget(body);
  figures->setObjectName(QStringLiteral("figures"));
  auto* fv = new QVBoxLayout(figures);
  fv->setContentsMargins(16, 16, 16, 16);
  fv->setSpacing(8);
  auto* name = textLabel(title, 18, QFont::Bold, AppColors::titleColor);
  name->setObjectName(QStringLiteral("itemName"));
  fv->addWidget(name);
  auto* purchase = new QHBoxLayout;
  purchase->addWidget(textLabel(QStringLiteral("Purchase Price"), AppText::label.sized(13)));
  auto* purchaseValue = textLabel(priceFigure(item.purchasePrice), AppText::strong);
  purchaseValue->setObjectName(QStringLiteral("purchasePrice"));
  purchase->addWidget(purchaseValue);
  purchase->addStretch(1);
  fv->addLayout(purchase);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(16);
  grid->addWidget(textLabel(QStringLiteral("Sale Price"), AppText::label.sized(13)), 0, 0);
  grid->addWidget(textLabel(QStringLiteral("Stock"), AppText::label.sized(13)), 0, 1);
  grid->addWidget(textLabel(QStringLiteral("Total Stock Value"), AppText::label.sized(13)), 0, 2);
  auto* sale = textLabel(priceFigure(item.salePrice), AppText::strong.sized(15));
  sale->setObjectName(QStringLiteral("salePrice"));
  // A missing quantity counts as 0 and, like 0 itself, is shown in green; -3 would be red.
  const double stock = item.stockQty.value_or(0);
  auto* stockLabel = textLabel(stockFigure(stock), 15, QFont::DemiBold, stock >= 0 ? kGreen : kRed);
  stockLabel->setObjectName(QStringLiteral("stock"));
  // Here a missing value is kept apart from zero: it is a grey "N/A", while 0 is green.
  const unsigned valueColor =
      !item.stockValue ? AppColors::iconGrey : (*item.stockValue >= 0 ? kGreen : kRed);
  auto* value = textLabel(stockValueFigure(item.stockValue), 15, QFont::DemiBold, valueColor);
  value->setObjectName(QStringLiteral("stockValue"));
  grid->addWidget(sale, 1, 0);
  grid->addWidget(stockLabel, 1, 1);
  grid->addWidget(value, 1, 2);
  fv->addLayout(grid);
  bv->addWidget(figures);

  // Stock movements: the first page read with the item, the rest as it comes into view.
  if (item.movementCount > 0) {
    // The band and the list are made only for an item with movements; with a count of 0 the page
    // ends after the figures.
    auto* band = new QWidget(body);
    band->setFixedHeight(8);
    setRole(band, StyleRole::gapBar);
    bv->addWidget(band);
    auto* movements = new QWidget(body);
    movements->setObjectName(QStringLiteral("stockTransactions"));
    auto* mv = new QVBoxLayout(movements);
    mv->setContentsMargins(16, 12, 16, 0);
    mv->setSpacing(8);
    auto* heading = new QHBoxLayout;
    heading->addWidget(textLabel(QStringLiteral("Stock Transactions"), AppText::title), 1);
    auto* filter = new QLabel(movements);
    filter->setPixmap(svgPixmap(iconPath(QStringLiteral("filter")), QSize(20, 20), argb(AppColors::grey300)));
    heading->addWidget(filter);
    mv->addLayout(heading);
    // The titles over the rows, in the rows' columns: as wide as the widest title or cell.
    auto* titles = new QGridLayout;
    // Starts with what the cells of the first page need and is raised by head() where a title is
    // wider: with cells needing 80 and a title of 95, the column gets 95.
    MovementColumns columns = movementCellWidths(item.transactions);
    auto head = [&](const QString& t, int col, Qt::Alignment a) {
      auto* l = textLabel(t, 13, QFont::DemiBold, AppColors::grey300);
      titles->addWidget(l, 0, col, a);
      l->ensurePolished();
      columns[static_cast<size_t>(col)] = std::max(columns[static_cast<size_t>(col)], l->sizeHint().width());
    };
    head(QStringLiteral("Transactions"), 0, Qt::AlignLeft);
    head(QStringLiteral("Quantity"), 1, Qt::AlignCenter);
    head(QStringLiteral("Total Amount"), 2, Qt::AlignRight);
    // Must follow the three head() calls, as the widths are final only then; the list below copies
    // the same widths.
    setMovementColumns(titles, columns);
    auto* rows = new QVBoxLayout;
    rows->setSpacing(6);
    rows->addLayout(titles);
    auto* model = new FetchedRowsModel<data::StockTransactions>(
        [](const data::StockTransactions& t) { return QString::fromStdString(t.title); }, movements);
    // The total count comes with the item, so the model is told its full length while it is given
    // only the first page. The rest is asked for by offset and limit. The uuid is copied into the
    // fetcher, which is still needed after this function has returned.
    model->reset(item.movementCount, item.transactions,
                 [model, uuid = c.uuid](std::size_t offset, std::size_t limit,
                                        std::function<void(std::vector<data::StockTransactions>)> done) {
                   DatabaseWorker::instance().run<std::vector<data::StockTransactions>>(
                       model, [uuid, offset, limit] { return data::InventoryService::stockMovements(uuid, offset, limit); },
                       std::move(done), [](const std::string& error) {
                         kv::platform::debugLog("Stock movements not read: " + error);
                       });
                 });
    // The row builder takes columns by value because it goes on drawing rows after this function
    // has returned.
    auto* list = new CardGridView(
        model,
        [model, columns](const QModelIndex& index) {
          // A row still being read is drawn empty until it comes.
          const data::StockTransactions* row = model->at(index.row());
          return movementRow(row ? movementTexts(*row) : MovementTexts{}, columns);
        },
        // Their columns are as wide as the first page's widest texts: a screenful is measured
        // before the first row is drawn.
        {.margins = {}, .spacing = 6, .shapeOf = {}, .fitRows = true, .measuredRows = 12}, movements);
    list->setObjectName(QStringLiteral("stockTransactionList"));
    // The keys walk the movements; like a tap, Enter opens none of them.
    takeRowKeys(list, {.showOnly = true});
    rows->addWidget(list);
    mv->addLayout(rows);
    bv->addWidget(movements);
  }
  bv->addStretch(1);
  scroll->setWidget(page);
  v->addWidget(scroll, 1);
}

void registerItemDetailsRoutes(RouteTable& table) {
  table.add(QString::fromLatin1(routes::productDetailsScreen), [](const QVariant& arguments, RouteContext& context) {
    // The route's argument is the uuid of the item to show. The controller is registered with the
    // route's context before the screen is made on it.
    auto* controller = context.registerController(new InventoryViewController(arguments.toString().toStdString()));
    return new ProductDetails(controller);
  });
  table.add(QString::fromLatin1(routes::itemsScreen), [](const QVariant&, RouteContext&) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("itemsScreen"));
    return page;
  });
}

}  // namespace kv::app::inventory
