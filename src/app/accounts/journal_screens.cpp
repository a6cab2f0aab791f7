/*
 * Draws the journal list screen, its cards, date range bar and filter sheet, and the settings page
 * opened from its app bar. Journal::page builds one JournalController, which the list, the range
 * bar, the filter sheet and the settings page all work on. The widgets keep little state of their
 * own: a tap calls the controller, its observable values report the change, and the listeners
 * redraw from what the controller then holds. Journal::rebuild copies the shown journals into a
 * row model, from which the grid makes a JournalCard for a row. A menu choice comes back as a row
 * and a text and is checked against that row again before the controller acts.
 */
#include "accounts/journal_screens.h"
#include "shell/amounts.h"

#include <cmath>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "accounts/journal_form.h"
#include "shell/ardeno_app.h"
#include "data/session.h"
#include "editor/settings_views.h"
#include "shell/formats.h"
#include "shell/metadata_bloc.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/card_grid_view.h"
#include "widgets/chrome.h"
#include "widgets/menus.h"
#include "widgets/drop_downs.h"
#include "widgets/input_fields.h"
#include "widgets/popup_list.h"
#include "widgets/popup_place.h"

// Stands outside the namespaces because Q_INIT_RESOURCE declares an external function; expanded
// inside a namespace it would name a function that does not exist and fail to link.
static void initAccountsResources() { Q_INIT_RESOURCE(accounts); }

namespace kv::app::accounts {

// The initialiser of the local static runs on the first call only, so every screen may call this
// without registering the resources twice.
void ensureAccountsResources() {
  static const bool done = [] {
    initResources();
    initAccountsResources();
    return true;
  }();
  (void)done;
}

namespace {

// The label's own style sheet keeps a background or border set on a parent from being drawn around
// the icon as well.
QLabel* icon(const QString& name, int size, unsigned color, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setPixmap(svgPixmap(iconPath(name), QSize(size, size), argb(color)));
  l->setFixedSize(size, size);
  l->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
  return l;
}

}  // namespace

// ---- JournalCard ----

JournalCard::JournalCard(const JournalListModel& j, QWidget* parent)
    : QFrame(parent), active_(j.journal.txn_status != "TRVD") {
  // A journal without a number gets an empty heading, one without a date shows the present moment,
  // and one without an amount counts as 0.
  number_ = QString::fromStdString(j.journal.txn_number.value_or(""));
  date_ = formatDateMillis(j.journal.txn_date.value_or(QDateTime::currentMSecsSinceEpoch()), dateFormat);
  amount_ = j.journal.txn_amount.value_or(0.0);
  // A journal carries one amount, so both totals are the same text; they are not summed from its
  // lines.
  credit_ = debit_ = rupees(amount_);
  // Every status other than "TRVD" reads as posted. Journal makes the same comparison for the menu
  // and for the card's shape, so a change here has to be made there too.
  status_ = active_ ? QStringLiteral("Posted") : QStringLiteral("Void");
  setObjectName(QStringLiteral("journalCard"));
  setCursor(active_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // A posted journal is outlined and headed in light blue, a void one greyed all over.
  const QString tint = cssColor(active_ ? AppColors::lightBlue : AppColors::borderGrey);
  setRole(this, StyleRole::card,
          active_ ? QStringLiteral("border-color: %1;").arg(tint) : QStringLiteral("background: %1;").arg(tint));
  // The margin of one pixel keeps the header and the other children from covering the card's
  // outline.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);

  auto* header = new QWidget(this);
  header->setObjectName(QStringLiteral("cardHeader"));
  // Lets a bare QWidget paint the background and the rounded corners given by its style sheet.
  header->setAttribute(Qt::WA_StyledBackground, true);
  setRole(header, StyleRole::band,
          QStringLiteral("background: %1; border-top-left-radius: 8px; border-top-right-radius: 8px;").arg(tint));
  auto* h = new QHBoxLayout(header);
  h->setContentsMargins(12, 8, 4, 8);
  h->addWidget(icon(active_ ? QStringLiteral("journal_posted") : QStringLiteral("journal"), 28,
                    active_ ? AppColors::accentBlue : AppColors::grey300, header));
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(textLabel(number_, 15, QFont::Bold, AppColors::titleColor, header));
  titles->addWidget(textLabel(date_, AppText::caption, header));
  h->addLayout(titles);
  h->addSpacing(8);
  auto* chip = textLabel(status_, 12, QFont::Medium, active_ ? AppColors::textColor : AppColors::white, header);
  chip->setObjectName(QStringLiteral("statusChip"));
  chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 10px; padding: 2px 10px;")
                          .arg(cssColor(active_ ? AppColors::textColor : AppColors::white),
                               active_ ? QStringLiteral("#FEFAED") : cssColor(AppColors::iconGrey),
                               active_ ? QStringLiteral("#F7CE46") : cssColor(AppColors::borderGrey)));
  h->addWidget(chip, 0, Qt::AlignVCenter);
  h->addStretch(1);
  auto* more = new QToolButton(header);
  // The button has no click handler of its own. Journal compares the clicked part with this very
  // name to open the menu, so the two strings must stay equal.
  more->setObjectName(QStringLiteral("cardMenu"));
  more->setIcon(svgIcon(iconPath(QStringLiteral("more_vert")), QSize(22, 22), argb(AppColors::grey300)));
  more->setAutoRaise(true);
  more->setCursor(Qt::PointingHandCursor);
  setRole(more, StyleRole::plainButton);
  h->addWidget(more);
  column->addWidget(header);

  auto* totals = new QWidget(this);
  auto* t = new QHBoxLayout(totals);
  t->setContentsMargins(16, 12, 16, 12);
  // Builds one icon, amount and caption group. The labels belong to `totals` from the start, while
  // the returned layout has no owner until addLayout takes it, so each result must be added.
  auto total = [&](const QString& iconName, const QString& amount, const QString& caption) {
    auto* box = new QHBoxLayout;
    box->setSpacing(8);
    box->addWidget(icon(iconName, 24, active_ ? AppColors::accentBlue : AppColors::grey300, totals));
    auto* v = new QVBoxLayout;
    v->setSpacing(2);
    v->addWidget(textLabel(amount, AppText::amount, totals));
    v->addWidget(textLabel(caption, AppText::caption, totals));
    box->addLayout(v);
    return box;
  };
  t->addLayout(total(QStringLiteral("credit"), credit_, QStringLiteral("Total Credit")));
  t->addStretch(1);
  t->addWidget(icon(QStringLiteral("swap"), 22, AppColors::iconGrey, totals));
  t->addStretch(1);
  t->addLayout(total(QStringLiteral("debit"), debit_, QStringLiteral("Total Debit")));
  column->addWidget(totals);
  if (active_) column->addWidget(new CustomDivider(this));

  auto* footer = new QWidget(this);
  auto* f = new QHBoxLayout(footer);
  f->setContentsMargins(16, 10, 16, 12);
  f->addWidget(textLabel(QStringLiteral("Total Credit/Debit"), 13, QFont::Normal, AppColors::grey300, footer));
  f->addStretch(1);
  // The footer drops the sign that the two totals above keep: for an amount of -250 they show
  // rupees(-250) and the footer rupees(250).
  const double footerAmount = std::fabs(amount_);
  f->addWidget(textLabel(rupees(footerAmount), 14, QFont::Bold, AppColors::successGreen,
                     footer));
  column->addWidget(footer);
}

// The texts are labels and keys at once: Journal::choose compares the chosen text with them to
// pick the action. Rewording one here without changing it there sends it to the wrong branch.
QStringList JournalCard::menuEntries(bool active) {
  return active ? QStringList{QStringLiteral("Print"), QStringLiteral("Share"), QStringLiteral("Void")}
                : QStringList{QStringLiteral("Delete")};
}

// ---- Date range ----

CustomDateTimeRangePicker::CustomDateTimeRangePicker(JournalController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("dateRangeBar"));
  setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 6, 16, 6);
  start_ = textLabel({}, AppText::body.weighted(QFont::Medium), this);
  end_ = textLabel({}, AppText::body.weighted(QFont::Medium), this);
  auto* arrow = icon(QStringLiteral("arrow_forward"), 16, AppColors::grey300, this);
  auto* calendar = new QToolButton(this);
  calendar->setIcon(svgIcon(iconPath(QStringLiteral("calendar")), QSize(20, 20), argb(AppColors::textColor)));
  calendar->setIconSize(QSize(20, 20));
  calendar->setAutoRaise(true);
  setRole(calendar, StyleRole::plainButton, QStringLiteral("padding: 10px;"));
  // The button consumes its own mouse release, so the bar's mouseReleaseEvent does not run for the
  // same click and a single picker opens.
  connect(calendar, &QToolButton::clicked, this, [this] { openPicker(); });
  const DeviceScreenType type = AppService::deviceScreenType();
  // On a desktop the stretches at both ends centre the dates and the calendar button as one group.
  // Otherwise the stretch before the button pushes it to the right edge, and the extra one on a
  // tablet centres the dates in the space that is left.
  if (isDesktop(type)) row->addStretch(1);
  if (type == DeviceScreenType::tablet) row->addStretch(1);
  row->addWidget(start_);
  row->addWidget(arrow);
  row->addWidget(end_);
  if (!isDesktop(type)) row->addStretch(1);
  row->addWidget(calendar);
  if (isDesktop(type)) row->addStretch(1);
  // The range the list shows is always written out, chosen or not: a journal outside it is
  // found by moving the range, never hidden behind an unnamed one.
  auto refresh = [this] {
    start_->setText(controller_->startDate());
    end_->setText(controller_->endDate());
  };
  // The labels were created empty, so they are filled here without waiting for a first change.
  refresh();
  // The listeners ignore the value they are handed and read both texts from the controller, so it
  // does not matter which of the three values changes first.
  controller_->isDateRangeChosen.listen(this, [refresh](bool) { refresh(); });
  controller_->rangeStart.listen(this, [refresh](const QDateTime&) { refresh(); });
  controller_->rangeEnd.listen(this, [refresh](const QDateTime&) { refresh(); });
}

// Returns the text on screen, as last written by refresh, not a fresh reading of the controller.
QString CustomDateTimeRangePicker::startLabel() const { return start_->text(); }

DialogOverlay* CustomDateTimeRangePicker::openPicker() {
  // The journal's picker takes an earlier second day as the first, saves whole ranges only and
  // sits in a box of 400 by 500 everywhere.
  return showDateRangePicker(
      this,
      [c = QPointer<JournalController>(controller_)](std::optional<DateRange> range) {
        // The picker answers later, when the controller may already be gone, hence the guarded
        // pointer. The range is passed on even when it is empty, which leaves that case to the
        // controller.
        if (c) c->dateRangeClosed(range);
      },
      {.earlierDaySwaps = true,
       .saveNeedsLastDay = true,
       .dateFormat = "dd MMM yyyy",
       .startHint = QStringLiteral("Start Date"),
       .endHint = QStringLiteral("End Date"),
       .boxHeight = 500,
       .boxEverywhere = true});
}

void CustomDateTimeRangePicker::mouseReleaseEvent(QMouseEvent* event) {
  // Only a release inside the bar counts, so a press that is dragged off the bar before letting go
  // opens nothing.
  if (rect().contains(event->position().toPoint())) openPicker();
}

// ---- Filter sheet ----

DialogOverlay* JournalFilter(QWidget* context, JournalController* controller) {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("journalFilter"));
  content->setMinimumWidth(420);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 16);
  column->setSpacing(8);
  auto* header = new QWidget(content);
  header->setObjectName(QStringLiteral("filterHeader"));
  header->setAttribute(Qt::WA_StyledBackground, true);
  setRole(header, StyleRole::band, QStringLiteral("border-top-left-radius: 8px; border-top-right-radius: 8px;"));
  auto* h = new QHBoxLayout(header);
  h->setContentsMargins(16, 8, 8, 8);
  h->addWidget(textLabel(QStringLiteral("Filters"), AppText::title, header), 1);
  auto* close = new QToolButton(header);
  close->setObjectName(QStringLiteral("filterClose"));
  close->setIcon(svgIcon(iconPath(QStringLiteral("close")), QSize(20, 20), argb(AppColors::titleColor)));
  close->setAutoRaise(true);
  h->addWidget(close);
  column->addWidget(header);

  auto* ticks = new QWidget(content);
  auto* tickColumn = new QVBoxLayout(ticks);
  tickColumn->setContentsMargins(16, 0, 16, 0);
  column->addWidget(ticks);
  auto drawTicks = std::make_shared<std::function<void()>>();
  *drawTicks = [ticks, tickColumn, controller, drawTicks] {
    // takeAt hands over the layout item but not its widget, so both are disposed of separately.
    // The box whose callback started the redraw is among them and is still running, so it must go
    // through deleteLater; hiding it first takes it out of sight until then.
    while (QLayoutItem* item = tickColumn->takeAt(0)) {
      if (QWidget* w = item->widget()) {
        w->hide();
        w->deleteLater();
      }
      delete item;
    }
    for (const auto& choice : {std::pair{JournalFilterType::Void, "Void"}, std::pair{JournalFilterType::Posted, "Posted"}}) {
      const JournalFilterType type = choice.first;
      const char* text = choice.second;
      const auto& selected = controller->selectedFilters();
      // The tick comes from the controller's selection and not from the old box, which is about to
      // be replaced.
      const bool ticked = std::find(selected.begin(), selected.end(), type) != selected.end();
      auto* box = customCheckBox(
          ticked,
          [controller, type, drawTicks] {
            // The controller has to change first, because the redraw that follows reads the ticks
            // from it. With only Void selected, a tap on "Posted" is handed to toggleFilter, and
            // the new boxes then show whatever selection results.
            controller->toggleFilter(type);
            (*drawTicks)();
          },
          QString::fromLatin1(text), ticks);
      box->setObjectName(QString::fromLatin1(text));
      tickColumn->addWidget(box);
    }
  };
  (*drawTicks)();

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(16, 8, 16, 0);
  auto* clear = new QPushButton(QStringLiteral("Clear"), content);
  clear->setObjectName(QStringLiteral("Clear"));
  setRole(clear, StyleRole::primaryButton, QStringLiteral("padding: 10px 24px;"));
  auto* apply = new QPushButton(QStringLiteral("Apply"), content);
  apply->setObjectName(QStringLiteral("Apply"));
  setRole(apply, StyleRole::outlinedButton, QStringLiteral("padding: 10px 24px;"));
  for (auto* b : {clear, apply}) {
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(appFont(14, QFont::DemiBold));
    buttons->addWidget(b, 1);
  }
  column->addLayout(buttons);

  // The overlay is made after its content, so the three buttons are connected only now. It is also
  // the receiver of those connections, which therefore end when it is destroyed.
  auto* dialog = new DialogOverlay(context->window(), content, true);
  dialog->setObjectName(QStringLiteral("journalFilterSheet"));
  QObject::connect(close, &QToolButton::clicked, dialog, &DialogOverlay::dismiss);
  QObject::connect(clear, &QPushButton::clicked, dialog, [dialog, controller] {
    dialog->dismiss();
    controller->clearFilters();
  });
  QObject::connect(apply, &QPushButton::clicked, dialog, [dialog, controller] {
    // Takes the focus off whatever field holds it, so that an edit in progress is finished before
    // the filters are applied.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    controller->applyFilters();
    dialog->dismiss();
  });
  dialog->open();
  return dialog;
}

// ---- Journal ----

Journal::Journal(JournalController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller), body_(new QStackedWidget(this)), search_(new QLineEdit) {
  // Must come before the widgets below, whose icons are read from these resources.
  ensureAccountsResources();
  setObjectName(QStringLiteral("journalScreen"));
  controller_->view = this;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new CustomAppBar(
      {.title = QStringLiteral("Journal"), .showMore = true, .onMore = [this] { openSettings(); }}, this));
  column->addWidget(new CustomDivider(this));
  column->addWidget(body_, 1);
  // The loading page has to be added first: rebuild and loading() rely on it being index 0 of the
  // stack and on the content, added further down, being index 1.
  body_->addWidget(loadingPage());

  auto* content = new QWidget;
  auto* v = new QVBoxLayout(content);
  v->setContentsMargins(0, 8, 0, 0);
  v->setSpacing(0);
  bars_ = new QWidget(content);
  auto* barColumn = new QVBoxLayout(bars_);
  barColumn->setContentsMargins(0, 0, 0, 0);
  barColumn->setSpacing(0);
  auto* filterIcon = new QToolButton;
  filterIcon->setObjectName(QStringLiteral("filterIcon"));
  filterIcon->setIcon(svgIcon(iconPath(QStringLiteral("filter_list")), QSize(20, 20), argb(AppColors::grey300)));
  filterIcon->setAutoRaise(true);
  filterIcon->setCursor(Qt::PointingHandCursor);
  connect(filterIcon, &QToolButton::clicked, this, [this] { JournalFilter(this, controller_); });
  auto* searchRow = new QWidget(bars_);
  auto* searchLayout = new QHBoxLayout(searchRow);
  searchLayout->setContentsMargins(16, 0, 16, 0);
  // The earlier search text is put back before SearchBar receives the field and the callback, so
  // restoring it cannot reach setSearch as if it had been typed.
  search_->setText(controller_->searchText());
  searchLayout->addWidget(new SearchBar([this](const QString& t) { controller_->setSearch(t); }, AppColors::hintGrey,
                                        QStringLiteral("Search By Narration,Journal No."), search_, filterIcon));
  barColumn->addWidget(searchRow);
  dateBar_ = new CustomDateTimeRangePicker(controller_, bars_);
  barColumn->addWidget(dateBar_);
  v->addWidget(bars_);

  rows_ = new RowListModel<JournalListModel>(
      [](const JournalListModel& j) { return QString::fromStdString(j.journal.txn_number.value_or("")); }, this);
  // The grid asks for a card by index, and the card is built from the row model rather than from
  // the controller. shapeOf gives 1 for a posted card and 0 for a void one, which lacks the
  // divider above its footer.
  list_ = new CardGridView(
      rows_, [this](const QModelIndex& index) { return new JournalCard(rows_->at(index.row())); },
      {.margins = QMargins(16, 8, 16, 156),
       .spacing = 10,
       .shapeOf = [this](const QModelIndex& index) { return rows_->at(index.row()).journal.txn_status != "TRVD" ? 1 : 0; }},
      content);
  // An empty part means the card itself was clicked and opens the journal; a named part other than
  // "cardMenu" is ignored.
  connect(list_, &CardGridView::cardClicked, this, [this](int row, const QString& part, const QRect& spot) {
    if (part == QLatin1String("cardMenu")) openMenu(row, spot);
    else if (part.isEmpty()) openCard(row);
  });
  empty_ = new QWidget(content);
  auto* emptyColumn = new QVBoxLayout(empty_);
  emptyColumn->setContentsMargins(16, 8, 16, 156);
  emptyState_ = new EmptyState(200, 180, QStringLiteral("No Journal made yet."), empty_);
  emptyColumn->addWidget(emptyState_);
  listArea_ = new QStackedWidget(content);
  listArea_->addWidget(list_);
  listArea_->addWidget(empty_);
  v->addWidget(listArea_, 1);
  body_->addWidget(content);

  new FloatingButton([this] { openNew(); }, this);

  // All five values lead to the same full rebuild. It reads everything afresh, so several changes
  // in a row cost repeated work but cannot leave a mixture of old and new.
  auto redraw = [this] { rebuild(); };
  controller_->isLoading.listen(this, [redraw](bool) { redraw(); });
  controller_->shownJournals.listen(this, [redraw](const auto&) { redraw(); });
  controller_->searchText.listen(this, [redraw](const QString&) { redraw(); });
  controller_->isDateRangeChosen.listen(this, [redraw](bool) { redraw(); });
  controller_->selectedFilters.listen(this, [redraw](const auto&) { redraw(); });
  rebuild();
}

// Brings the whole screen in line with the controller. It may be called at any time, also while
// loading, when the content is filled behind the loading page.
void Journal::rebuild() {
  body_->setCurrentIndex(controller_->isLoading() ? 0 : 1);
  const auto& shown = controller_->shownJournals();
  // The search and the date range stay in sight, so that every journal can be reached from here:
  // with none in the range shown, the range is what says why and what to change.
  bars_->setVisible(true);
  // The model gets its own copy in the controller's order. The menu and the cards therefore keep
  // working on the rows last drawn, and a row number matches the position in shownJournals.
  rows_->setRows(std::vector<JournalListModel>(shown.begin(), shown.end()));
  // With journals loaded but none shown the text speaks of the period; the other text appears only
  // when the controller holds no journals at all. With rows to show the message is empty.
  emptyMessage_ = !shown.empty()              ? QString()
                  : controller_->journals().empty() ? QStringLiteral("No Journal made yet.")
                                                    : QStringLiteral("No journal in this period");
  // The label is looked up by its object name. When there are rows its old text is left alone,
  // since the empty page is not the current one then.
  if (auto* text = emptyState_->findChild<QLabel*>(QStringLiteral("emptyStateMessage")); text && !emptyMessage_.isEmpty())
    text->setText(emptyMessage_);
  listArea_->setCurrentWidget(shown.empty() ? empty_ : static_cast<QWidget*>(list_));
}

int Journal::cardCount() const { return rows_->rowCount(); }

// Makes a new card from the row's data, without a parent and owned by the caller; it is not the
// widget in the grid. A row outside the list gives null.
std::unique_ptr<JournalCard> Journal::card(int row) const {
  if (row < 0 || row >= rows_->rowCount()) return nullptr;
  return std::make_unique<JournalCard>(rows_->at(row));
}

// `row` must be a valid row of the model. `spot` is the menu button's rectangle in the coordinates
// of the list's viewport.
void Journal::openMenu(int row, const QRect& spot) {
  // Not modal: a reload of the list while it is open closes it.
  QMenu* menu = anchoredMenu(list_->viewport());
  menu->setObjectName(QStringLiteral("journalCardMenu"));
  deleteWhenClosed(menu);
  menu->setStyleSheet(QStringLiteral("QMenu { background: white; border: 1px solid %1; }"
                                     "QMenu::item { padding: 12px 100px 12px 16px; color: %2; }"
                                     "QMenu::item:selected { background: %3; }")
                          .arg(cssColor(AppColors::borderGrey), cssColor(AppColors::textColor), cssColor(AppColors::hoverBlue)));
  for (const QString& entry : JournalCard::menuEntries(rows_->at(row).journal.txn_status != "TRVD")) {
    QAction* action = menu->addAction(entry);
    if (entry == QLatin1String("Delete")) action->setProperty("danger", true);
  }
  // Only the row number and the text are kept, not the journal, so choose looks the journal up
  // again and checks the text against it.
  connect(menu, &QMenu::triggered, this, [this, row](QAction* chosen) { choose(row, chosen->text()); });
  list_->keepMenu(menu);
  // Applies the style sheet now, so that the size hint used for the position already includes the
  // wide item padding.
  menu->ensurePolished();
  // Only the corner is translated to the screen; the size stays. With the viewport's corner at
  // (100, 200), a spot at (300, 20) becomes (400, 220).
  menu->popup(menuPosition(list_->viewport(), QRect(list_->viewport()->mapToGlobal(spot.topLeft()), spot.size()),
                           menu->sizeHint()));
}

void Journal::choose(int row, const QString& entry) {
  if (row < 0 || row >= rows_->rowCount()) return;
  const JournalListModel j = rows_->at(row);  // the rows may be read again meanwhile
  // The entry must still fit the row's status. A "Void" arriving for a row that is void by now is
  // dropped, because such a row offers "Delete" alone.
  if (!JournalCard::menuEntries(j.journal.txn_status != "TRVD").contains(entry)) return;
  const std::string uuid = j.journal.txn_uuid.value_or("");
  // The last branch takes whatever is not named before it. A new menu entry therefore needs a
  // branch of its own here, or choosing it would delete the journal.
  if (entry == QLatin1String("Print")) controller_->generateJournalModel(j);
  else if (entry == QLatin1String("Share")) controller_->generateJournalModelAndShare(j);
  else if (entry == QLatin1String("Void")) controller_->voidTransaction(uuid);
  else controller_->deleteTransaction(uuid);
}

// Asks whether the bars were hidden themselves. isVisible would also be false whenever the screen
// around them is not shown.
bool Journal::barsShown() const { return !bars_->isHidden(); }
QString Journal::emptyMessage() const { return emptyMessage_; }
bool Journal::loading() const { return body_->currentIndex() == 0; }

void Journal::openCard(int index) {
  // The controller is given the row's position, which agrees with its shown list because rebuild
  // keeps the order. Without a number in return the list simply stays open.
  const std::optional<TxnNumber> number = controller_->loadForEdit(index);
  if (!number) return;
  if (Navigator* navigator = Navigator::of(this))
    navigator->push(QString::fromLatin1(routes::journalForm), JournalForm::argument(*number));
}

void Journal::openNew() {
  // No argument is passed, in contrast to openCard, which hands over the number of a stored
  // journal.
  if (Navigator* navigator = Navigator::of(this)) navigator->push(QString::fromLatin1(routes::journalForm));
}

void Journal::openSettings() {
  Navigator* navigator = Navigator::of(this);
  if (!navigator) return;
  // The page is built by a callback that may outlive the controller, so it holds a guarded pointer
  // and falls back to an empty widget.
  QPointer<JournalController> c(controller_);
  navigator->pushPage(QStringLiteral("JournalDrawer"), [c](const QVariant&, RouteContext&) -> QWidget* {
    return c ? new JournalDrawer(c) : new QWidget;
  });
}

QWidget* Journal::page(const QVariant&, RouteContext& context) {
  AppScope& scope = *rootScope();
  // The controller is registered with the route's context before the screen is built on it, and it
  // takes its metadata and settings from the root scope, which must exist by then.
  auto* controller =
      context.registerController(new JournalController(scope.read<MetaDataBloc>(), scope.read<SettingsBloc>()));
  return new Journal(controller);
}

// ---- JournalDrawer ----

JournalDrawer::JournalDrawer(JournalController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller), section_(new QWidget) {
  setObjectName(QStringLiteral("journalSettings"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new CustomAppBar({.title = QStringLiteral("Journal Settings")}, this));
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(section_);
  column->addWidget(scroll, 1);
  // rebuild fetches this layout back through section_ and casts it to QVBoxLayout without a check,
  // so it has to be of that type and in place before the first rebuild.
  new QVBoxLayout(section_);
  section_->layout()->setContentsMargins(0, 0, 0, 0);
  section_->layout()->setSpacing(0);
  auto redraw = [this] { rebuild(); };
  controller_->defaultGstin.listen(this, [redraw](const QString&) { redraw(); });
  controller_->autoReverseDateEnabled.listen(this, [redraw](bool) { redraw(); });
  controller_->accountDescriptionEnabled.listen(this, [redraw](bool) { redraw(); });
  controller_->timeOnTxnEnabled.listen(this, [redraw](bool) { redraw(); });
  rebuild();
}

// The switches only change the controller's values; updateJournalSettings is called once, when the
// page goes away, and not at each tap. If the controller went first, nothing is called.
JournalDrawer::~JournalDrawer() {
  if (controller_) controller_->updateJournalSettings();
}

// "N/A" depends on the selected business having no GSTIN and wins even when the controller is
// gone; otherwise a missing controller gives an empty text.
QString JournalDrawer::defaultGstinText() const {
  const auto gstin = data::selectedBusiness().gstin;
  if (!gstin || gstin->empty()) return QStringLiteral("N/A");
  return controller_ ? controller_->defaultGstin() : QString();
}

void JournalDrawer::rebuild() {
  if (!controller_) return;
  auto* column = static_cast<QVBoxLayout*>(section_->layout());
  // Empties the column, including the closing stretch, which is an item without a widget. A
  // rebuild often starts from a click on the band or a switch being removed here, so these are
  // deleted later and not at once.
  while (QLayoutItem* item = column->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  auto* band = new QPushButton(section_);
  band->setObjectName(QStringLiteral("generalBand"));
  // A push button takes its size hint from its own text, which is empty here, and not from the
  // labels laid out inside it, so the height is set by hand.
  band->setFixedHeight(48);
  band->setCursor(Qt::PointingHandCursor);
  setRole(band, StyleRole::band);
  auto* bandRow = new QHBoxLayout(band);
  bandRow->setContentsMargins(16, 0, 16, 0);
  bandRow->addWidget(textLabel(QStringLiteral("General"), AppText::link.sized(15), band), 1);
  auto* arrow = new QLabel(band);
  arrow->setPixmap(svgPixmap(iconPath(QStringLiteral("arrow_drop_down")), QSize(24, 24), argb(AppColors::accentBlue))
                       .transformed(QTransform().rotate(expanded_ ? 180 : 0)));
  bandRow->addWidget(arrow);
  connect(band, &QPushButton::clicked, this, [this] {
    // The open or closed state lives in this page only. The rebuild then turns the arrow by 180
    // degrees and adds or leaves out the rows.
    expanded_ = !expanded_;
    rebuild();
  });
  column->addWidget(band);
  if (expanded_) {
    // The callbacks below keep this plain pointer, so the controller has to outlive the rows.
    JournalController* c = controller_;
    // Builds a row with the title and info icon at the left and the control at the right. Adding
    // the control to the layout gives it the row as parent, which is why the controls may be
    // created without one.
    auto titled = [this](const QString& title, QWidget* control) {
      auto* row = new QWidget(section_);
      auto* h = new QHBoxLayout(row);
      h->setContentsMargins(16, 10, 16, 10);
      h->setSpacing(6);
      h->addWidget(textLabel(title, AppText::label, row));
      h->addWidget(icon(QStringLiteral("info_outline"), 16, AppColors::iconGrey, row));
      h->addStretch(1);
      if (control) h->addWidget(control);
      return row;
    };
    const auto gstin = data::selectedBusiness().gstin;
    QWidget* gstinControl = nullptr;
    if (!gstin || gstin->empty()) {
      gstinControl = textLabel(QStringLiteral("N/A"), AppText::body);
    } else {
      // The business's own GSTIN is the only item on offer, while the value shown is the one the
      // controller holds.
      auto* drop = new CustomDropDown({.value = c->defaultGstin(),
                                       .hintText = QStringLiteral("GSTIN"),
                                       .onChanged = [c](const QString& v) { c->defaultGstin.set(v); },
                                       .items = {QString::fromStdString(*gstin)}});
      drop->setFixedWidth(220);
      gstinControl = drop;
    }
    column->addWidget(titled(QStringLiteral("Default GSTIN"), gstinControl));
    auto* soon = textLabel(QStringLiteral("Coming Soon"), 11, QFont::DemiBold, AppColors::white, nullptr);
    soon->setStyleSheet(
        QStringLiteral("color: white; background: %1; border-radius: 9px; padding: 2px 8px;").arg(cssColor(AppColors::amber)));
    column->addWidget(titled(QStringLiteral("Default Branch"), soon));
    column->addWidget(editor::customListItem(QStringLiteral("Auto Reverse Date"), c->autoReverseDateEnabled(),
                                             [c](bool on) {
                                               // The date is cleared whichever way the switch goes,
                                               // and before the switch itself is set, so that
                                               // whatever reacts to the switch finds no date left
                                               // from earlier.
                                               c->autoReversingDate.set(std::nullopt);
                                               c->autoReverseDateEnabled.set(on);
                                             },
                                             section_));
    column->addWidget(editor::customListItem(QStringLiteral("Account Description"), c->accountDescriptionEnabled(),
                                             [c](bool on) { c->accountDescriptionEnabled.set(on); }, section_));
    column->addWidget(editor::customListItem(QStringLiteral("Time on Transaction"), c->timeOnTxnEnabled(),
                                             [c](bool on) { c->timeOnTxnEnabled.set(on); }, section_));
  }
  // Takes up the remaining height, so the band and the rows stay together at the top, also when
  // the section is closed.
  column->addStretch(1);
}

}  // namespace kv::app::accounts
