/*
 * Draws the reports hub and the day book, both bound to a ReportsController. A tap on a hub name
 * goes through moveToScreen, which notes the chosen title and pushes a route. The day book asks
 * the controller for a load while it is being built; a change of `dayBook` then runs showRows,
 * which hands the model the count and the first page, and further pages are read through the
 * controller as the model asks for them. A tile is built from its row and an open flag, while the
 * list's open and closed state stays in the screen, keyed by row number, and starts afresh with a
 * load.
 */
#include "reports/reports_screens.h"

#include <map>

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "shell/amounts.h"
#include "data/codes.h"
#include "shell/formats.h"
#include "shell/navigator.h"
#include "reports/report_views.h"
#include "reports/statement_screens.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/input_fields.h"
#include "widgets/row_keys.h"

namespace kv::app::reports {

namespace {

constexpr unsigned kBand = 0xFF0076BC;        // the day book's column header
// fill reads these as alpha, red, green and blue, two hex digits apiece: 0xFF2F8ECB is opaque with
// red 47, green 142 and blue 203. A colour written without the leading FF would come out fully
// transparent.
constexpr unsigned kTileHeader = 0xFF2F8ECB;  // a transaction tile's header
constexpr unsigned kTileBody = 0xFFF3F8FC;

// fromStdString takes the bytes as UTF-8, so names and numbers must be held in that encoding to
// show correctly.
QString text(const std::string& s) { return QString::fromStdString(s); }

// The title of a transaction kind; a code that names no kind shows as it is.
QString kindTitle(const std::string& moduleType) { return dayBookKindTitle(moduleType); }

}  // namespace

// Looks the name up exactly as spelled, so a hub name must match its key to the letter;
// ledgerAccount has no key and cannot be reached by name. The title is set before the push, so a
// screen built by the push finds it in place. A missing controller does not stop the navigation.
// The result says whether a route was pushed.
bool moveToScreen(Navigator& navigator, const std::string& name) {
  // Built once, on the first call. The keys hold a plain "&" because the hub's buttons pass on the
  // raw name, not the doubled "&&" of their caption.
  static const std::map<std::string, ScreenTitle> titles{
      {"Purchase Register", ScreenTitle::purchaseRegister}, {"Sales Register", ScreenTitle::saleRegister},
      {"Day Book", ScreenTitle::dayBook},                   {"Cash Book", ScreenTitle::cashBook},
      {"Bank Book", ScreenTitle::bankBook},                 {"Trial Balance", ScreenTitle::trialBalance},
      {"Balance Sheet", ScreenTitle::balanceSheet},         {"Profit & Loss", ScreenTitle::profitAndLoss},
      {"Stock Summary", ScreenTitle::stockSummary},         {"Stock Ageing", ScreenTitle::stockAgeingAnalysis},
      {"Cash Flow", ScreenTitle::cashFlow},
  };
  auto* controller = navigator.registry().find<ReportsController>();
  auto it = titles.find(name);
  // An unknown name leaves here before the title or the navigator is changed.
  if (it == titles.end()) return false;
  if (controller) controller->screenName.set(it->second);
  navigator.push(QString::fromLatin1(routes::purchaseRegister));
  return true;
}

// ---- hub ----

CustomExpandableWidget::CustomExpandableWidget(const QString& title, Rx<bool>& expanded, QWidget* parent)
    : QFrame(parent), expanded_(expanded) {
  setObjectName(QStringLiteral("reportGroupHeader"));
  setAttribute(Qt::WA_StyledBackground, true);
  setCursor(Qt::PointingHandCursor);
  // The rule is tied to the object name, so the background and the rounded corners stay off the
  // labels inside the header.
  setStyleSheet(QStringLiteral("#reportGroupHeader { background: %1; border-radius: 6px; }").arg(cssColor(0xFFF1F6FB)));
  setFixedHeight(48);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 0, 12, 0);
  row->addWidget(textLabel(title, AppText::title, this), 1);
  chevron_ = new QLabel(this);
  chevron_->setPixmap(svgPixmap(reportIcon(QStringLiteral("expand_less")), QSize(24, 24),
                                argb(AppColors::titleColor), devicePixelRatioF()));
  row->addWidget(chevron_);
  // The chevron is never turned: it is there while the group is open and hidden while it is
  // closed. The direct call below sets the state at building, the listener follows later changes.
  auto show = [this](bool open) { chevron_->setVisible(open); };
  show(expanded_());
  expanded_.listen(this, show);
}

// Flips the group's flag and draws nothing itself. The chevron above and the CustomExpandedList
// below both listen to that same flag, so the two cannot fall out of step.
void CustomExpandableWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) expanded_.set(!expanded_());
  QFrame::mouseReleaseEvent(event);
}

// Builds a button for each name at once and then shows or hides the whole block with the group's
// flag. The names are read here and not again, so a later change of the vector would not appear.
CustomExpandedList::CustomExpandedList(Rx<bool>& expanded, const std::vector<std::string>& names,
                                       std::function<void(const std::string&)> onTap, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 4, 16, 8);
  column->setSpacing(0);
  for (const std::string& name : names) {
    // A button reads "&" as the mark of a shortcut key; "&&" shows it ("Profit & Loss").
    auto* line = new QPushButton(text(name).replace(QLatin1Char('&'), QStringLiteral("&&")), this);
    line->setObjectName(QStringLiteral("reportName"));
    line->setFlat(true);
    line->setCursor(Qt::PointingHandCursor);
    line->setFont(appFont(14));
    line->setStyleSheet(QStringLiteral("QPushButton { text-align: left; color: %1; border: none; padding: 10px 0; }"
                                       "QPushButton:hover { color: %2; }")
                            .arg(cssColor(AppColors::grey300), cssColor(AppColors::accentBlue)));
    // Both are captured by copy: `names` is a reference and `onTap` a parameter, and a click comes
    // long after this constructor has returned.
    connect(line, &QPushButton::clicked, this, [onTap, name] { onTap(name); });
    column->addWidget(line);
  }
  setVisible(expanded());
  expanded.listen(this, [this](bool open) { setVisible(open); });
}

// Lays out, for each group of the controller, a header followed by its list of names in one
// scrolling column. The groups belong to the controller, so it must outlive this widget.
Reports::Reports(ReportsController* controller, QWidget* parent) : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("reportsHub"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new CustomAppBar({.title = QStringLiteral("Reports"), .elevation = 0}));
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  const int side = ScreenSpecific<int>(24, {.mobile = 12});
  column->setContentsMargins(side, 8, side, 16);
  column->setSpacing(8);
  // The navigator is looked up at the tap and not here, because the route builds this screen
  // without a parent, and so it has nothing above it yet. Without a navigator the tap does
  // nothing.
  auto onTap = [this](const std::string& name) {
    if (Navigator* navigator = Navigator::of(this)) moveToScreen(*navigator, name);
  };
  // Header and list get the same flag. It lives on the heap behind a unique_ptr, so its address
  // holds even if the vector moves its groups.
  for (ReportGroup& group : controller_->groups) {
    column->addWidget(new CustomExpandableWidget(text(group.title), *group.expanded, content));
    column->addWidget(new CustomExpandedList(*group.expanded, group.names, onTap, content));
  }
  // Takes up the spare height, so that closed groups stay packed at the top instead of spreading
  // over the window.
  column->addStretch(1);
  scroll->setWidget(content);
  layout->addWidget(scroll, 1);
}

// ---- day book ----

static_assert(DayBookRowsModel::kPage == kDayBookPage, "the list's first page is the load's");

DayBookRowsModel::DayBookRowsModel(ReportsController* controller, QObject* parent)
    : FetchedRowsModel<CustomRow>([](const CustomRow& r) { return QString::fromStdString(r.txnNumber); }, parent),
      controller_(controller) {
  setMostPages(kPagesKept);
}

// Takes over the controller's last load: its count, its first page and a way to read the rest.
// Call it whenever `dayBook` changes, or the model goes on listing the earlier period.
void DayBookRowsModel::showLoad() {
  const DayBookSet& set = controller_->dayBook();
  std::size_t postings = 0;
  for (const CustomRow& r : set.first) postings += r.accountNames.size();
  // The average number of postings of a document on the first page, rounded to the nearest whole,
  // stands in for rows not read yet. Documents with 2, 2 and 4 postings give (8 + 1) / 3 = 3. An
  // empty page gives 0 and avoids dividing by zero.
  guess_ = set.first.empty() ? 0 : static_cast<int>((postings + set.first.size() / 2) / set.first.size());
  // The reader is kept by the model and may be called after the controller is gone; the pointer is
  // then null, no read is started and `done` is not called.
  QPointer<ReportsController> controller(controller_);
  reset(set.count, set.first, [controller](std::size_t offset, std::size_t limit, std::function<void(std::vector<CustomRow>)> done) {
    if (controller) controller->readDayBookRows(offset, limit, std::move(done));
  });
}

// Lets the list work out a tile's height without building the tile. The answer can change from the
// guess to the true number when the row's page arrives, so do not store it.
int DayBookRowsModel::postings(int row) const {
  if (!inHand(row)) return guess_;
  // In hand: at() gives the row without asking for anything.
  return static_cast<int>(at(row)->accountNames.size());
}

// Shows the controller's two dates and passes a picked period to pickPeriod, which starts the
// load. Nothing here touches the list: the new rows reach it through `dayBook`. The guarded
// pointer covers a pick that comes after the controller has gone.
DatePeriodSection::DatePeriodSection(ReportsController* controller, QWidget* parent)
    : PeriodField(QStringLiteral("datePeriodSection"), controller->fromDate, controller->toDate,
                  [c = QPointer<ReportsController>(controller)](QDate first, QDate last) {
                    if (c) c->pickPeriod(first, last);
                  },
                  parent) {}

// An amount of exactly zero shows as a dash, so a posting with debit 500 and credit 0 reads as a
// figure and "-". The comparison is exact: 0.001 is not zero and goes to groupedAmount.
QString CustomListItemWithData::amountCell(double amount) {
  return amount == 0 ? QStringLiteral("-") : groupedAmount(amount);
}

namespace {

// A tile's text: its colour comes from the palette of the part it stands in (a style sheet of its
// own for every label of every tile drawn would cost more than the rest of the tile).
QLabel* tileText(const QString& content, int pixelSize, QFont::Weight weight, QWidget* parent) {
  auto* label = new QLabel(content, parent);
  label->setFont(appFont(pixelSize, weight));
  return label;
}

// A line's text cut with "…" where its column is narrower than it.
class CutText : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  // Cuts the text afresh at each paint to the width of the moment, while text() keeps the whole of
  // it, so a wider column shows more. As it replaces QLabel's own painting, the words are drawn as
  // plain text: an account name that looks like markup appears literally. The colour must be set
  // by hand for the same reason.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect room = contentsRect();
    painter.drawText(room, static_cast<int>(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
  }
};

// Without auto-fill the Window colour would not be painted. The WindowText colour passes down to
// the labels inside, which is how tileText and CutText get theirs without a style sheet.
void fill(QWidget* part, unsigned background, unsigned text) {
  part->setAutoFillBackground(true);
  QPalette palette = part->palette();
  palette.setColor(QPalette::Window, QColor::fromRgba(background));
  palette.setColor(QPalette::WindowText, QColor::fromRgba(text));
  part->setPalette(palette);
}

}  // namespace

// The account names set the number of lines; debits and credits are read by the same index.
// Without names, as for a row still being read, the tile is a header with a body of no height.
CustomListItemWithData::CustomListItemWithData(std::vector<double> debits, const std::string& date,
                                               std::vector<double> credits, std::vector<std::string> accountNames,
                                               const std::string& moduleType, const std::string& txnAmount,
                                               const std::string& txnNumber, QWidget* parent, bool expanded)
    : QWidget(parent), title_(kindTitle(moduleType)), expanded_(expanded) {
  setObjectName(QStringLiteral("dayBookTile"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  header_ = new QWidget(this);
  header_->setObjectName(QStringLiteral("tileHeader"));
  fill(header_, kTileHeader, AppColors::white);
  header_->setCursor(Qt::PointingHandCursor);
  auto* headerRow = new QHBoxLayout(header_);
  headerRow->setContentsMargins(16, 10, 12, 10);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(8);
  auto* titleLabel = tileText(title_, 16, QFont::Bold, header_);
  titleLabel->setObjectName(QStringLiteral("tileTitle"));
  texts->addWidget(titleLabel);
  auto* facts = new QHBoxLayout;
  facts->setSpacing(30);
  facts->addWidget(tileText(text(date), 12, QFont::Normal, header_));
  // The bold mark makes the label rich text, so the number is escaped first; an angle bracket or
  // an ampersand in it would otherwise be read as markup.
  auto* number = tileText(QStringLiteral("No: <b>%1</b>").arg(text(txnNumber).toHtmlEscaped()), 12, QFont::Normal, header_);
  number->setObjectName(QStringLiteral("tileNumber"));
  facts->addWidget(number);
  auto* amount = tileText(QStringLiteral("Amount: <b>%1</b>").arg(indianGrouping(text(txnAmount)).toHtmlEscaped()), 12,
                          QFont::Normal, header_);
  amount->setObjectName(QStringLiteral("tileAmount"));
  facts->addWidget(amount);
  facts->addStretch(1);
  texts->addLayout(facts);
  headerRow->addLayout(texts, 1);
  arrow_ = new QLabel(header_);
  arrow_->setFixedSize(24, 24);
  headerRow->addWidget(arrow_);
  column->addWidget(header_);

  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("tileBody"));
  fill(body_, kTileBody, AppText::body.color);
  auto* lines = new QVBoxLayout(body_);
  // With no postings the margins go too, so the body is 0 high and not 16. A sample tile with 0
  // lines therefore has the height of a closed tile, which the day book's list relies on when it
  // measures.
  lines->setContentsMargins(16, accountNames.empty() ? 0 : 8, 16, accountNames.empty() ? 0 : 8);
  lines->setSpacing(4);
  // Each line is one line of text high whatever its words (a long account name is cut at its
  // column), so a tile's height follows from its number of postings alone.
  const auto cell = [this](const QString& content, QFont::Weight weight, const char* name) {
    QLabel* label = new CutText(content, body_);
    label->setFont(appFont(12, weight));
    label->setObjectName(QLatin1String(name));
    // The width the text would like is ignored, so the equal stretch factors alone divide the
    // line: one share left blank, then account, debit and credit. A long account name cannot push
    // the figures out of their columns.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return label;
  };
  for (std::size_t i = 0; i < accountNames.size(); ++i) {
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addStretch(1);  // the quarter under the header's "Date" column
    auto* name = cell(text(accountNames[i]), AppText::body.weight, "postingAccount");
    // A list shorter than the account names counts as zero from there on and shows "-", instead of
    // being read past its end.
    auto* debit = cell(amountCell(i < debits.size() ? debits[i] : 0.0), AppText::strong.weight, "postingDebit");
    auto* credit = cell(amountCell(i < credits.size() ? credits[i] : 0.0), AppText::strong.weight, "postingCredit");
    debit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    credit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(name, 1);
    line->addWidget(debit, 1);
    line->addWidget(credit, 1);
    lines->addLayout(line);
  }
  column->addWidget(body_);

  // Opening and closing: the body's height and the arrow's turn follow one animation.
  animation_ = new QVariantAnimation(this);
  animation_->setDuration(200);
  animation_->setEasingCurve(QEasingCurve::InOutCubic);
  // Openness runs from 0 (closed, arrow as drawn) to 1 (open, arrow turned by 180 degrees). With a
  // body that wants 60 pixels, 0.5 gives a limit of 30 and a turn of 90 degrees. At 1 the limit is
  // lifted altogether, so an open body is not held to a height measured earlier.
  auto draw = [this](double openness) {
    QPixmap arrow = svgPixmap(reportIcon(QStringLiteral("expand_more")), QSize(24, 24), Qt::white, 1.0);
    arrow_->setPixmap(arrow.transformed(QTransform().rotate(180.0 * openness), Qt::SmoothTransformation));
    body_->setMaximumHeight(openness >= 1.0 ? QWIDGETSIZE_MAX
                                            : static_cast<int>(body_->sizeHint().height() * openness));
  };
  connect(animation_, &QVariantAnimation::valueChanged, this, [draw](const QVariant& v) { draw(v.toDouble()); });
  // Puts the tile straight into its starting state without the animation, so a tile rebuilt for an
  // open row comes out open at once.
  draw(expanded_ ? 1.0 : 0.0);
  header_->installEventFilter(this);
}

// Flips this tile's own state and animates towards it. Start and end must both be doubles, since
// the animation interpolates between values of one type and `draw` reads a double. The set of
// closed rows that PurchaseRegister keeps is not touched here.
void CustomListItemWithData::toggle() {
  expanded_ = !expanded_;
  animation_->stop();
  animation_->setStartValue(expanded_ ? 0.0 : 1.0);
  animation_->setEndValue(expanded_ ? 1.0 : 0.0);
  animation_->start();
}

// Listens to the header alone, so a click on the postings does not close the tile. The event is
// passed on after the toggle, not swallowed.
bool CustomListItemWithData::eventFilter(QObject* watched, QEvent* event) {
  if (watched == header_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
    toggle();
  return QWidget::eventFilter(watched, event);
}

// Starts the load, builds the bar, the period field, the export row, the column titles and the
// list from top to bottom, and connects the list to `dayBook` last, when everything showRows
// touches exists.
PurchaseRegister::PurchaseRegister(ReportsController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("dayBookScreen"));
  setAttribute(Qt::WA_StyledBackground, true);
  setRole(this, StyleRole::page);
  controller_->screenName.set(ScreenTitle::dayBook);
  // Asked for before the list exists. That loses nothing: showRows at the end takes whatever has
  // arrived by then, and the listener set after it takes what comes later.
  controller_->getDayBookData();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* actions = new QWidget;
  auto* a = new QHBoxLayout(actions);
  a->setContentsMargins(0, 0, 0, 0);
  a->setSpacing(4);
  auto* share = iconButton(reportIcon(QStringLiteral("share")), QStringLiteral("shareDayBook"), actions);
  share->setToolTip(QStringLiteral("Share"));
  auto* download = iconButton(reportIcon(QStringLiteral("download")), QStringLiteral("downloadDayBook"), actions);
  download->setToolTip(QStringLiteral("Download"));
  a->addWidget(share);
  a->addWidget(download);
  connect(share, &QPushButton::clicked, this, [this] { controller_->shareXLS(); });
  connect(download, &QPushButton::clicked, this, [this] { controller_->downloadXLS(); });
  layout->addWidget(new CustomAppBar({.title = QStringLiteral("Day Book"), .trailing = actions}));
  layout->addWidget(new CustomDivider);

  const int side = ScreenSpecific<int>(24, {.mobile = 12});
  auto* period = new QWidget;
  auto* p = new QVBoxLayout(period);
  p->setContentsMargins(side, 12, side, 12);
  p->addWidget(new DatePeriodSection(controller_));
  layout->addWidget(period);

  // While the workbook is written: how far it is, and a way to stop it.
  auto* exportRow = new QWidget;
  exportRow->setObjectName(QStringLiteral("dayBookExport"));
  auto* e = new QHBoxLayout(exportRow);
  e->setContentsMargins(side, 0, side, 12);
  e->setSpacing(12);
  auto* exportText = textLabel(QString(), AppText::label);
  exportText->setObjectName(QStringLiteral("dayBookExportText"));
  auto* exportBar = new QProgressBar;
  exportBar->setObjectName(QStringLiteral("dayBookExportProgress"));
  exportBar->setTextVisible(false);
  exportBar->setFixedHeight(6);
  auto* stop = new QPushButton(QStringLiteral("Cancel"));
  stop->setObjectName(QStringLiteral("cancelDayBookExport"));
  stop->setCursor(Qt::PointingHandCursor);
  setRole(stop, StyleRole::outlinedButton, QStringLiteral("padding: 4px 12px;"));
  connect(stop, &QPushButton::clicked, this, [this] { controller_->cancelExport(); });
  e->addWidget(exportText);
  e->addWidget(exportBar, 1);
  e->addWidget(stop);
  layout->addWidget(exportRow);
  // Without a value no export is running and the row is hidden; its old text and bar position stay
  // but are overwritten when the next export reports. The buttons do not touch this row: they
  // start or stop an export, and `exporting` brings the result back here.
  const auto showExport = [exportRow, exportText, exportBar](const std::optional<ExportProgress>& progress) {
    exportRow->setVisible(progress.has_value());
    if (!progress) return;
    exportText->setText(progress->total > 0 ? QStringLiteral("Writing the day book: %1 of %2 documents")
                                                  .arg(progress->done)
                                                  .arg(progress->total)
                                            : QStringLiteral("Writing the day book"));
    // While the total is still 0 the range is 0 to 0, which QProgressBar shows as a busy bar
    // instead of a share. With 300 of 1200 documents written the bar stands at a quarter.
    exportBar->setRange(0, static_cast<int>(std::max<std::int64_t>(progress->total, 0)));
    exportBar->setValue(static_cast<int>(progress->done));
  };
  showExport(controller_->exporting());
  controller_->exporting.listen(this, showExport);

  auto* band = new QWidget;
  band->setObjectName(QStringLiteral("tableTitleBar"));
  band->setAttribute(Qt::WA_StyledBackground, true);
  band->setStyleSheet(QStringLiteral("#tableTitleBar { background: %1; }").arg(cssColor(kBand)));
  auto* b = new QHBoxLayout(band);
  // The same side margins and spacing as a tile's posting lines, and below again four equal
  // shares, so that the titles stand over their columns. Change the two together.
  b->setContentsMargins(16, 8, 16, 8);
  b->setSpacing(8);
  auto head = [band](const QString& title, const QString& sub, Qt::Alignment alignment) {
    auto* cell = new QWidget(band);
    auto* v = new QVBoxLayout(cell);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* t = textLabel(title, 14, QFont::DemiBold, AppColors::white, cell);
    t->setAlignment(alignment | Qt::AlignVCenter);
    v->addWidget(t);
    if (!sub.isEmpty()) {
      auto* s = textLabel(sub, 11, QFont::Normal, AppColors::white, cell);
      s->setAlignment(alignment | Qt::AlignVCenter);
      v->addWidget(s);
    }
    return cell;
  };
  b->addWidget(head(QStringLiteral("Date"), {}, Qt::AlignHCenter), 1);
  b->addWidget(head(QStringLiteral("Particulars"), {}, Qt::AlignLeft), 1);
  b->addWidget(head(QStringLiteral("Debit"), QStringLiteral("Amount"), Qt::AlignRight), 1);
  b->addWidget(head(QStringLiteral("Credit"), QStringLiteral("Amount"), Qt::AlignRight), 1);
  layout->addWidget(band);

  // The model must exist before the view, which takes it in its constructor and whose callbacks
  // read rows_.
  rows_ = new DayBookRowsModel(controller_, this);
  list_ = new CardGridView(
      rows_,
      [this](const QModelIndex& index) -> QWidget* {
        const CustomRow* r = rows_->at(index.row());
        // A row still being read shows as an empty tile until it comes.
        if (!r) return new CustomListItemWithData({}, {}, {}, {}, {}, {}, {}, nullptr, expanded(index.row()));
        return new CustomListItemWithData(r->debits, r->date, r->credits, r->accountNames, r->moduleType, r->amount,
                                          r->txnNumber, nullptr, expanded(index.row()));
      },
      // A one-pixel white line between tiles; a tile's height follows its postings and whether it
      // is open, measured on sample tiles.
      {.margins = QMargins(),
       .spacing = 1,
       .shapeOf = {},
       .linesOf = [this](const QModelIndex& index) { return expanded(index.row()) ? rows_->postings(index.row()) : 0; },
       .sampleCard =
           [](int lines) -> QWidget* {
             // Three lists of equal length give a tile with `lines` postings; the words do not
             // matter, since a posting is one text line high whatever it says. `lines` must not be
             // negative, as the cast would turn it into an enormous size; linesOf gives 0, the
             // guess or a row's true count.
             const std::vector<double> amounts(static_cast<std::size_t>(lines), 100000.0);
             return new CustomListItemWithData(amounts, "01 Jan, 25", amounts,
                                               std::vector<std::string>(static_cast<std::size_t>(lines), "Account"),
                                               "INV", "100000.00", "INV-0001");
           }});
  list_->setObjectName(QStringLiteral("dayBookList"));
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A filter sees the release before the viewport handles it, so released_ already holds the place
  // when the click reaches clicked().
  list_->viewport()->installEventFilter(this);
  connect(list_, &CardGridView::cardClicked, this, [this](int row, const QString&, const QRect&) { clicked(row); });
  // Enter opens and closes the current tile, as a click on its header does.
  takeRowKeys(list_, {.open = [this](int row) { toggle(row); }});
  auto* empty = new EmptyState(200, 180, QStringLiteral("No Data Found"));
  area_ = new QStackedWidget(this);
  // The order matters: showRows picks the list as page 0 and the empty notice as page 1.
  area_->addWidget(list_);
  area_->addWidget(empty);
  layout->addWidget(area_, 1);

  showRows();
  controller_->dayBook.listen(this, [this](const DayBookSet&) { showRows(); });
}

// Runs for each load. closed_ goes by row number, and after a load row 5 may be another document,
// so it is emptied first, before the model's reset can make the view ask which tiles are open. The
// count, not the first page, decides whether the empty notice shows.
void PurchaseRegister::showRows() {
  closed_.clear();
  rows_->showLoad();
  area_->setCurrentIndex(controller_->dayBook().count == 0 ? 1 : 0);
}

// Notes where the mouse was released, for clicked(), and keeps the titles' band in line with the
// list on a resize. It consumes nothing: the view still gets both events.
bool PurchaseRegister::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease)
    released_ = static_cast<QMouseEvent*>(event)->position().toPoint();
  if (watched == list_->viewport() && event->type() == QEvent::Resize) {
    // The titles' band spans the list's scroll bar too: it keeps the bar's room beside its last
    // title, so "Debit" and "Credit" end where their figures end.
    if (auto* band = findChild<QWidget*>(QStringLiteral("tableTitleBar")); band && band->layout()) {
      // right() is the last pixel inside the viewport, hence the 1 taken off. In a list 800 wide
      // whose viewport covers pixels 0 to 787, 800 - 787 - 1 = 12 are left for the scroll bar, and
      // the band's right margin becomes 16 + 12 = 28.
      const int beside = list_->width() - list_->viewport()->geometry().right() - 1;
      band->layout()->setContentsMargins(16, 8, 16 + std::max(0, beside), 8);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void PurchaseRegister::clicked(int row) {
  // Only the tile's header opens and closes it.
  const QModelIndex index = rows_->index(row, 0);
  // A row still being read has an empty tile with nothing to open, so the click is dropped before
  // a tile is built for it.
  if (!rows_->inHand(row)) return;
  const QRect place = list_->visualRect(index);
  // The header's extent is found by building the row's tile once more at the size it has in the
  // list. The tile is owned here and goes when the method returns, so `header` must not be kept.
  const std::unique_ptr<QWidget> tile = list_->cards()->card(index, place.size());
  const QWidget* header = tile ? tile->findChild<QWidget*>(QStringLiteral("tileHeader")) : nullptr;
  // The release is in viewport coordinates and the header's geometry in those of the tile, its
  // direct parent. A release at (40, 215) on a tile placed at (0, 200) becomes (40, 15). Wrapping
  // the header in another widget would break this comparison.
  if (!header || !header->geometry().contains(released_ - place.topLeft())) return;
  toggle(row);
}

// Shared by a click on the header and the Enter key, which has no position to test and so comes
// here directly. A row not in hand is refused again for that reason.
void PurchaseRegister::toggle(int row) {
  if (!rows_->inHand(row)) return;
  // erase returns 1 when the row was closed, and it is now open; when it returns 0 the row was
  // open and is added. Toggling row 5 twice leaves the set as it was.
  if (!closed_.erase(row)) closed_.insert(row);
  const QModelIndex index = rows_->index(row, 0);
  // Open or closed is kept outside the model's data, so the model has to announce a change itself
  // for the view to treat the row as changed.
  emit rows_->dataChanged(index, index);
}

// Binds the two route names to their screens. Both builders make a new ReportsController, hand it
// to the route's context and build the screen on the one registerController returns.
void registerReportRoutes(RouteTable& table) {
  table.add(QString::fromLatin1(routes::reports), [](const QVariant& arguments, RouteContext& context) -> QWidget* {
    // One route serves two purposes: arguments that name a report type open that statement, and
    // without one the hub opens. The test comes first, so no hub controller is made for a
    // statement.
    if (auto type = reportTypeArgument(arguments)) return makeStatementScreen(*type, context);
    return new Reports(context.registerController(new ReportsController));
  });
  table.add(QString::fromLatin1(routes::purchaseRegister), [](const QVariant&, RouteContext& context) -> QWidget* {
    return new PurchaseRegister(context.registerController(new ReportsController));
  });
}

}  // namespace kv::app::reports
