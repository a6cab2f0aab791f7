#include "editor/suggest_field.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QScreen>
#include <QStyle>

#include "shell/database_worker.h"
#include "platform/log.h"
#include "shell/theme.h"

namespace kv::app::editor {

SuggestField::SuggestField(Suggestions suggestions, Choice onChoice, SuggestFieldSettings settings, QWidget* parent)
    : QLineEdit(parent), suggestions_(std::move(suggestions)), onChoice_(std::move(onChoice)),
      settings_(std::move(settings)), wait_(this) {
  setPlaceholderText(settings_.hintText);
  setMaxLength(settings_.maxLength);
  wait_.setSingleShot(true);
  // Keys typed in one burst are asked for once; the searches are quick enough to follow typing.
  wait_.setInterval(30);
  connect(&wait_, &QTimer::timeout, this, [this] {
    if (hasFocus()) askNow();
  });
  connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
    enterWaits_ = false;  // typed on after an Enter: the Enter was for a text no longer there
    allChoices_ = false;  // from now on the box answers what is typed
    openedByAsking_ = false;
    if (!boxOpen()) {
      openBox();
      askNow();
    }
    wait_.start();
    if (settings_.onChanged) settings_.onChanged(text);
  });
}

SuggestField::~SuggestField() {
  qApp->removeEventFilter(this);
  if (box_) box_->deleteLater();
}

void SuggestField::focusInEvent(QFocusEvent* event) {
  // The focus alone opens nothing (Tab passes through, a screen opens with the focus here): the
  // box waits for a key or a click that asks for it.
  QLineEdit::focusInEvent(event);
}

void SuggestField::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // A row of the box holding the focus keeps it open.
  if (box_ && box_->hasFocus()) return;
  closeBox();
  if (!choosing_) emit leftWithoutChoice(text());
}

void SuggestField::mousePressEvent(QMouseEvent* event) {
  QLineEdit::mousePressEvent(event);
  // A click on the field shows its suggestions (again after Esc closed them).
  if (hasFocus() && !boxOpen() && !isReadOnly()) openAsked();
}

void SuggestField::openAsked() {
  // A picker's text names its choice: the box offers every choice. Elsewhere the text is what is
  // searched for (empty: every choice).
  allChoices_ = settings_.picker;
  openedByAsking_ = true;
  wait_.stop();
  openBox();
  askNow();
}

void SuggestField::hideEvent(QHideEvent* event) {
  QLineEdit::hideEvent(event);
  closeBox();  // the box goes with its field
}

void SuggestField::keyPressEvent(QKeyEvent* event) {
  const bool enter = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                     (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (event->key() == Qt::Key_Escape && boxOpen()) {
    closeBox();
    return;
  }
  // The keys that open a list: F4 (which closes it again) and Alt+Down (Alt+Up closes it); on a
  // picker also Enter and Space while the box is closed (then Space types into the search).
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const bool f4 = event->key() == Qt::Key_F4 && mods == Qt::NoModifier;
  const bool altDown = event->key() == Qt::Key_Down && mods == Qt::AltModifier;
  const bool altUp = event->key() == Qt::Key_Up && mods == Qt::AltModifier;
  const bool pickerKey = settings_.picker && !boxOpen() && (enter || (event->key() == Qt::Key_Space && mods == Qt::NoModifier));
  if (f4 || altDown || altUp || pickerKey) {
    event->accept();
    if (boxOpen() && (f4 || altUp)) closeBox();
    else if (!boxOpen() && !altUp && !isReadOnly()) openAsked();
    return;
  }
  // An Enter typed before the box answers the text as it stands now (the last keys still being
  // asked about) waits for that answer: the row it then marks is the one taken, never a row of
  // the answer to an earlier text, and an Enter that finds no choice goes on to the form then.
  if (enter && boxOpen() && !answerReady()) {
    enterWaits_ = true;
    event->accept();
    return;
  }
  if (boxOpen() && !answer_.empty()) {
    const int row = box_->currentRow();
    const int last = static_cast<int>(answer_.size()) - 1;
    // The arrows move through the open box; they go no further (a table holding the field
    // would move to another cell and take the focus away).
    if (event->key() == Qt::Key_Down) {
      // With no row marked (only an add entry shows), Down marks the first row.
      box_->setCurrentRow(std::min(row + 1, last));
      event->accept();
      return;
    }
    if (event->key() == Qt::Key_Up) {
      // Up goes as far as the first row (an add entry above the suggestions): a row stays marked
      // while the box shows choices, so that Enter always takes what is shown as taken.
      box_->setCurrentRow(std::max(row - 1, 0));
      event->accept();
      return;
    }
    if (enter && row >= 0) {
      choose(row);
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}

bool SuggestField::answerReady() const { return !wait_.isActive() && !inFlight_ && !queued_; }

int SuggestField::markedRow() const {
  // The row that names what the field holds (a choice already made, shown again), else for a
  // typed text, or a list the user asked for, the first row that is a choice: a list opened by a
  // key shows the row Enter takes. Nothing is marked in a field emptied by typing (Enter there is
  // the form's); an add entry is never marked by itself.
  const QString held = (answeredFor_.isEmpty() && settings_.shownChoice ? settings_.shownChoice() : text()).trimmed();
  if (!held.isEmpty())
    for (size_t i = 0; i < answer_.size(); ++i)
      if (!answer_[i].action && (answer_[i].text == held || answer_[i].text.startsWith(held + QStringLiteral(" ("))))
        return static_cast<int>(i);
  if (!answeredFor_.isEmpty() || openedByAsking_)
    for (size_t i = 0; i < answer_.size(); ++i)
      if (!answer_[i].action) return static_cast<int>(i);
  return -1;
}

bool SuggestField::eventFilter(QObject* watched, QEvent* event) {
  // The box follows its field when the page under it scrolls or is laid out anew (the field or
  // a widget holding it moves or changes size).
  if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && boxOpen()) {
    auto* target = qobject_cast<QWidget*>(watched);
    if (target && (target == this || target->isAncestorOf(this))) placeBox();
  }
  // A click anywhere but on the field and its box closes the box.
  if (event->type() == QEvent::MouseButtonPress && boxOpen()) {
    auto* target = qobject_cast<QWidget*>(watched);
    const bool inside = target && (target == this || isAncestorOf(target) || target == box_ || box_->isAncestorOf(target));
    if (target && !inside) closeBox();
  }
  return QLineEdit::eventFilter(watched, event);
}

void SuggestField::openBox() {
  if (!box_) {
    box_ = new QListWidget(window());
    box_->setObjectName(QStringLiteral("suggestionsBox"));
    box_->setFocusPolicy(Qt::NoFocus);
    box_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box_->setTextElideMode(Qt::ElideRight);
    box_->setUniformItemSizes(true);
    box_->setStyleSheet(QStringLiteral("QListWidget { background: white; border: 1px solid %1; }"
                                       " QListWidget::item { padding: 8px; }"
                                       " QListWidget::item:selected { background: %2; color: %3; }")
                            .arg(cssColor(AppColors::borderGrey), cssColor(AppColors::lightBlue),
                                 cssColor(AppColors::textColor)));
    connect(box_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
      const int index = box_->row(item);
      if (index >= 0 && index < static_cast<int>(answer_.size())) choose(index);
    });
  }
  placeBox();
  box_->show();
  box_->raise();
  qApp->installEventFilter(this);
}

void SuggestField::placeBox() {
  if (!box_) return;
  QWidget* w = window();
  // The part of the window the field is seen in: inside every scrolling page that holds it, so
  // that the box never covers what stands outside the page (its title bar, the save bar).
  // A table holding the field (a line's cell) hides a cell scrolled out of its view, but the box
  // may reach over the rest of the page below or above the table (its totals).
  QRect seen = w->rect();
  QRect inView = w->rect();
  for (QWidget* p = parentWidget(); p && p != w; p = p->parentWidget())
    if (auto* area = qobject_cast<QAbstractScrollArea*>(p)) {
      const QRect viewport(area->viewport()->mapTo(w, QPoint(0, 0)), area->viewport()->size());
      inView &= viewport;
      if (!qobject_cast<QAbstractItemView*>(area)) seen &= viewport;
    }
  const QRect field(mapTo(w, QPoint(0, 0)), size());
  // Scrolled out of sight, the field closes its box.
  if (!inView.intersects(field)) {
    closeBox();
    return;
  }
  // Rows of 36, up to ten; below the field when six (or all there are) fit there, else on the side
  // with more room. Where the page leaves less than four rows on both sides, the box may reach
  // over what stands around the page (a save bar) rather than show a row and a half; it never
  // covers the field itself.
  constexpr int kRow = 36;
  constexpr int kGap = 5;
  const int rows = std::clamp(box_->count(), 1, 10);
  const int wanted = rows * kRow + 4;
  const QPoint top = field.topLeft();
  const auto roomIn = [&](const QRect& area, bool below) {
    return below ? std::max(0, area.bottom() + 1 - (top.y() + height() + kGap) - 4)
                 : std::max(0, top.y() - kGap - 4 - area.top());
  };
  const int enough = std::min(wanted, 6 * kRow + 4);
  const int several = std::min(wanted, 4 * kRow + 4);
  const QRect area = std::max(roomIn(seen, true), roomIn(seen, false)) >= several ? seen : w->rect();
  const int roomBelow = roomIn(area, true);
  const int roomAbove = roomIn(area, false);
  const bool above = roomBelow < enough && roomAbove > roomBelow;
  const int h = std::min(wanted, above ? roomAbove : roomBelow);
  // As wide as the field, or as its widest row where that is wider (a narrow rate cell), within
  // the window; the scroll bar's room added when not every row fits.
  int widest = 0;
  const QFontMetrics metrics(appFont(14));
  for (int i = 0; i < box_->count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(box_->item(i)->text()));
  const int scrollBar = box_->count() * kRow + 4 > h ? box_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, box_) : 0;
  const int wide = std::min(std::max(width(), widest + 2 * 8 + 2 + 8 + scrollBar), std::max(width(), w->width() - 8));
  const int x = std::clamp(top.x(), 0, std::max(0, w->width() - wide));
  box_->setGeometry(x, above ? top.y() - kGap - h : top.y() + height() + kGap, wide, h);
}

void SuggestField::closeBox() {
  wait_.stop();
  qApp->removeEventFilter(this);
  // Closing drops what the box held: the next opening asks anew. An answer still awaited is
  // dropped when it comes (the field has no focus then).
  queued_ = false;
  answeredOnce_ = false;
  enterWaits_ = false;
  allChoices_ = false;
  openedByAsking_ = false;
  answer_.clear();
  if (box_) box_->hide();
}

bool SuggestField::boxOpen() const { return box_ && box_->isVisible(); }

void SuggestField::askNow() {
  if (!box_) return;
  if (inFlight_) {
    queued_ = true;  // one request waits, for the text as it is when the answer comes
    return;
  }
  Lookup lookup;
  asked_ = allChoices_ ? QString() : text();
  try {
    if (suggestions_) lookup = suggestions_(asked_);
  } catch (const std::exception&) {
    answered({}, QStringLiteral("Suggestions could not be read"));
    return;
  }
  if (!lookup) lookup = [] { return std::vector<Row>{}; };
  inFlight_ = true;
  render({});
  QPointer<SuggestField> self(this);
  DatabaseWorker::instance().run<std::vector<Row>>(
      this, std::move(lookup), [self](std::vector<Row> rows) {
        if (self) self->answered(std::move(rows), {});
      },
      [self](const std::string& error) {
        platform::debugLog("Suggestions not read: " + error);
        if (self) self->answered({}, QStringLiteral("Suggestions could not be read"));
      });
}

void SuggestField::answered(std::vector<Row> rows, const QString& error) {
  inFlight_ = false;
  const bool ask = queued_;
  queued_ = false;
  // The box closed meanwhile: the answer is dropped and no box opens.
  if (!hasFocus() || !box_) return;
  answer_ = std::move(rows);
  answeredFor_ = asked_;
  answeredOnce_ = true;
  render(error);
  if (ask) askNow();
  if (!enterWaits_ || !answerReady()) return;
  // The answer an Enter waited for: it takes the marked row, or goes on to the form when the
  // box shows no choice.
  enterWaits_ = false;
  if (boxOpen() && box_->currentRow() >= 0 && box_->currentRow() < static_cast<int>(answer_.size())) {
    choose(box_->currentRow());
    return;
  }
  QKeyEvent again(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(this, &again);
}

void SuggestField::render(const QString& error) {
  box_->clear();
  if (!error.isEmpty()) {
    answer_.clear();
    auto* item = new QListWidgetItem(QStringLiteral("Error: ") + error, box_);
    item->setForeground(argb(AppColors::errorRed));
    item->setFlags(Qt::NoItemFlags);
  } else if (inFlight_ && !answeredOnce_) {
    auto* item = new QListWidgetItem(QStringLiteral("Loading…"), box_);
    item->setTextAlignment(Qt::AlignCenter);
    item->setForeground(QColor(0x9A, 0x9A, 0x9A));
    item->setFlags(Qt::NoItemFlags);
  } else if (answer_.empty()) {
    if (!text().isEmpty() || inFlight_) {
      auto* item = new QListWidgetItem(QStringLiteral("No Items Found!"), box_);
      item->setTextAlignment(Qt::AlignCenter);
      item->setForeground(QColor(0x9A, 0x9A, 0x9A));
      item->setFlags(Qt::NoItemFlags);
    }
  } else {
    for (const Row& row : answer_) {
      auto* item = new QListWidgetItem(row.text, box_);
      item->setFont(appFont(14));
      item->setToolTip(row.text);
      item->setSizeHint(QSize(0, 36));
      if (row.accent) item->setForeground(argb(AppColors::accentBlue));
    }
    // The row Enter takes shows as the current one from the start.
    box_->setCurrentRow(markedRow());
  }
  box_->setVisible(hasFocus() && box_->count() > 0);
  placeBox();
}

QStringList SuggestField::shownRows() const {
  QStringList rows;
  if (!box_) return rows;
  for (int i = 0; i < box_->count(); ++i) rows << box_->item(i)->text();
  return rows;
}

void SuggestField::choose(int index) {
  closeBox();
  choosing_ = true;
  clearFocus();
  choosing_ = false;
  if (onChoice_) onChoice_(*this, index);
}

}  // namespace kv::app::editor
