#include "shell/snack_bar.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTabBar>
#include <QTextEdit>
#include <vector>

#include "shell/ardeno_app.h"
#include "shell/focus_order.h"
#include "shell/my_app.h"
#include "shell/regions.h"
#include "shell/theme.h"
#include "shell/navigator.h"
#include "shell/screen_type.h"

namespace kv::app {

std::string toString(SnackBarTypes type) {
  switch (type) {
    case SnackBarTypes::error:
      return "SnackBarTypes.error";
    case SnackBarTypes::success:
      return "SnackBarTypes.success";
    case SnackBarTypes::info:
      return "SnackBarTypes.info";
  }
  return "SnackBarTypes.info";
}

unsigned snackBarColor(SnackBarTypes type) {
  switch (type) {
    case SnackBarTypes::error:
      return AppColors::errorRed;
    case SnackBarTypes::success:
      return AppColors::successGreen;
    case SnackBarTypes::info:
      return AppColors::accentBlue;
  }
  return AppColors::accentBlue;
}

namespace {
QString iconName(SnackBarTypes type) {
  switch (type) {
    case SnackBarTypes::error:
      return QStringLiteral("error_outline");
    case SnackBarTypes::success:
      return QStringLiteral("check_circle_outline");
    case SnackBarTypes::info:
      return QStringLiteral("info_outline");
  }
  return QStringLiteral("info_outline");
}
}  // namespace

namespace {
SnackBarObserver& snackBarObserver() {
  static SnackBarObserver observer;
  return observer;
}
}  // namespace

SnackBarObserver setSnackBarObserver(SnackBarObserver observer) {
  auto previous = std::move(snackBarObserver());
  snackBarObserver() = std::move(observer);
  return previous;
}

namespace {
// The screen a message given with `context` belongs to: the navigator page holding it, else the
// context itself; none for the window.
const QObject* screenOf(QWidget* context) {
  if (!context || context->isWindow()) return nullptr;
  for (QWidget* w = context; w && !w->isWindow(); w = w->parentWidget())
    if (qobject_cast<Navigator*>(w->parentWidget())) return w;
  return context;
}

// The screens the messages of each host belong to, in the order of its queue (none for a message
// of the whole window), and the one on show. A message waiting for its turn is dropped when its
// screen closes; the bar on show runs its time.
struct Sources {
  std::deque<const QObject*> queued;
  std::set<const QObject*> watched;
};
std::map<const SnackBarHost*, Sources>& sourcesByHost() {
  static std::map<const SnackBarHost*, Sources> map;
  return map;
}
const QObject*& pendingSource() {
  static const QObject* source = nullptr;  // the screen of the message being queued
  return source;
}
}  // namespace

void showSnackBar(QWidget* context, const QString& text, SnackBarTypes type, int durationInSeconds) {
  if (snackBarObserver()) snackBarObserver()(text, type, durationInSeconds);
  QWidget* window = context ? context->window() : rootContext();
  if (!window) return;
  // A form's check that failed answers the key or click just made: it is said at once, in place of
  // the bar on show (an earlier error about the same form would else hold it back for seconds),
  // and the field it names takes the focus, to be corrected at once. (Not the field the focus is
  // just leaving: what it says as it is left is read where the user went.)
  QWidget* field = type == SnackBarTypes::error ? fieldOfError(context ? context : window, text) : nullptr;
  SnackBarHost* host = SnackBarHost::of(window);
  if (field && host->queued() == 0 && !host->currentText().isEmpty()) host->dismissCurrent();
  pendingSource() = screenOf(context);
  host->enqueue(text, type, durationInSeconds);
  pendingSource() = nullptr;
  if (field && !isBeingLeft(field)) {
    revealWithin(field->window(), field);
    field->setFocus(Qt::OtherFocusReason);
  }
}

namespace {
// The words of a text that say what it is about: lower case, without the words every request has.
QStringList ownWords(const QString& text) {
  static const QStringList common = {
      QStringLiteral("could"),  QStringLiteral("try"),   QStringLiteral("again"),  QStringLiteral("saved"),
      QStringLiteral("please"), QStringLiteral("enter"), QStringLiteral("select"), QStringLiteral("a"),
      QStringLiteral("an"),     QStringLiteral("the"),   QStringLiteral("valid"),  QStringLiteral("invalid"),
      QStringLiteral("add"),    QStringLiteral("to"),    QStringLiteral("of"),     QStringLiteral("more"),
      QStringLiteral("than"),   QStringLiteral("zero"),  QStringLiteral("greater"), QStringLiteral("first"),
      QStringLiteral("your"),   QStringLiteral("is"),    QStringLiteral("be"),     QStringLiteral("must"),
      QStringLiteral("required"), QStringLiteral("choose"), QStringLiteral("in"),  QStringLiteral("for"),
      QStringLiteral("and"),    QStringLiteral("or"),    QStringLiteral("not"),    QStringLiteral("cannot"),
      QStringLiteral("empty"),  QStringLiteral("no"),    QStringLiteral("search"), QStringLiteral("by")};
  QStringList words;
  for (QString word : text.toLower().split(QRegularExpression(QStringLiteral("[^a-z0-9]+")), Qt::SkipEmptyParts)) {
    if (common.contains(word)) continue;
    if (word.size() > 3 && word.endsWith(QLatin1Char('s'))) word.chop(1);  // "items" names "Item"
    if (!words.contains(word)) words << word;
  }
  return words;
}

// The fields under `w` (itself among them).
int fieldsUnder(const QWidget* w) {
  int count = isFieldWidget(w) ? 1 : 0;
  for (const QWidget* child : w->findChildren<QWidget*>())
    if (child->isVisibleTo(w) && isFieldWidget(child)) ++count;
  return count;
}

// What a field is called on the screen, as words: `own` holds its hint, its accessible name, its
// text, its name split into words and the labels of the frames round it that hold no other field
// (its own label); `beside` holds the labels and names of the frames round it that hold other
// fields too (three levels at most).
struct Called {
  QStringList own;
  QStringList beside;
};
Called calledOf(const QWidget* field) {
  QString own = field->accessibleName() + QLatin1Char(' ');
  QString beside;
  if (const auto* line = qobject_cast<const QLineEdit*>(field)) own += line->placeholderText() + QLatin1Char(' ');
  if (const auto* button = qobject_cast<const QAbstractButton*>(field)) own += button->text() + QLatin1Char(' ');
  const QWidget* at = field;
  bool alone = true;
  for (int level = 0; level < 3 && at; ++level, at = at->parentWidget()) {
    alone = alone && fieldsUnder(at) <= 1;
    QString& into = alone ? own : beside;
    QString name = at->objectName();
    name.replace(QRegularExpression(QStringLiteral("([a-z])([A-Z])")), QStringLiteral("\\1 \\2"));
    into += name + QLatin1Char(' ');
    // A frame of the field's own: every label in it (a drop-down's hint stands in a box beside
    // the button over it); else the labels standing with it in the frame.
    const QList<QLabel*> labels = alone ? at->findChildren<QLabel*>() : at->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    for (QLabel* label : labels)
      if (!label->isHidden()) into += label->text() + QLatin1Char(' ');
  }
  return {ownWords(own), ownWords(beside)};
}

bool isSearch(const QWidget* field) {
  if (field->objectName().contains(QLatin1String("search"), Qt::CaseInsensitive)) return true;
  const auto* line = qobject_cast<const QLineEdit*>(field);
  return line && line->placeholderText().startsWith(QLatin1String("Search"), Qt::CaseInsensitive);
}
}  // namespace

QWidget* fieldOfError(QWidget* context, const QString& message) {
  if (!context) return nullptr;
  // Only a form's check names a field: it asks for something, or says what is missing or wrong
  // ("Party Name is missing", "Item Name is mandatory", "IFSC Code cannot be empty").
  static const QRegularExpression asks(
      QStringLiteral("\\b(please|enter|select|invalid|required|must|choose|missing|mandatory|empty|match)\\b"),
      QRegularExpression::CaseInsensitiveOption);
  if (!asks.match(message).hasMatch()) return nullptr;
  // A message given for the whole window, or by a screen not on show (a controller's list page
  // under its form), speaks of where the user is: the dialog or sheet open over the window, else
  // the page that has the focus, else the page on top (never the main menu).
  Navigator* own = context->isWindow() ? nullptr : Navigator::of(context);
  const bool onShow = own && context->isVisible() && own->currentWidget() &&
                      (own->currentWidget() == context || own->currentWidget()->isAncestorOf(context));
  bool inOverlay = false;
  for (QWidget* p = context; p && !inOverlay; p = p->parentWidget()) inOverlay = p->property("kvOverlay").toBool();
  if (!onShow && !inOverlay) {
    context = context->window();
    if (QWidget* overlay = openOverlay(context)) {
      context = overlay;
    } else if (QWidget* focus = QApplication::focusWidget(); focus && focus->window() == context && Navigator::of(focus)) {
      context = focus;
    } else if (Navigator* navigator = rootNavigator(); navigator && navigator->window() == context && navigator->currentWidget()) {
      context = navigator->currentWidget();
    }
  }
  // The dialog or sheet round the context, else its page, else its window.
  QWidget* region = nullptr;
  for (QWidget* p = context; p && !region; p = p->parentWidget())
    if (p->property("kvOverlay").toBool()) region = p;
  if (!region)
    if (Navigator* navigator = Navigator::of(context))
      if (QWidget* page = navigator->currentWidget(); page && (page == context || page->isAncestorOf(context))) region = page;
  if (!region) {
    Navigator* navigator = rootNavigator();
    region = navigator && navigator->window() == context->window() && navigator->currentWidget() ? navigator->currentWidget()
                                                                                                  : context->window();
  }
  const QStringList words = ownWords(message);
  if (words.isEmpty()) return nullptr;
  // The field whose own name holds most of the message's words; of two alike, the one whose name
  // holds the message's first word ("Invalid GSTIN number" is about the GSTIN, not the invoice's
  // number); then the one whose frame's labels hold most; then the first in reading order.
  struct Score {
    int own = 0;
    int first = 0;  // the message's words before the first one the field's own name holds
    int beside = 0;
    bool operator>(const Score& o) const {
      if (own != o.own) return own > o.own;
      if (own > 0 && first != o.first) return first < o.first;
      return beside > o.beside;
    }
  };
  const auto ownErrorsSay = [&message](const QWidget* w) {
    const QVariant own = w->property("kvErrors");
    if (own.isValid())
      for (const QString& text : own.toStringList())
        if (message.contains(text, Qt::CaseInsensitive)) return true;
    return false;
  };
  // Of several fields the words are their own (the item cells of two lines), the one with the
  // focus.
  if (QWidget* focus = QApplication::focusWidget(); focus && region->isAncestorOf(focus) && ownErrorsSay(focus))
    return focus;
  QWidget* best = nullptr;
  Score bestScore;
  for (QWidget* w : readingOrder(region)) {
    if (!isFieldWidget(w) || isSearch(w)) continue;
    if (ownErrorsSay(w)) return w;
    const Called called = calledOf(w);
    Score score;
    score.first = static_cast<int>(words.size());
    for (int i = 0; i < words.size(); ++i) {
      if (called.own.contains(words[i])) {
        ++score.own;
        score.first = std::min(score.first, i);
      } else if (called.beside.contains(words[i])) {
        ++score.beside;
      }
    }
    if (score.own + score.beside == 0) continue;
    if (!best || score > bestScore) {
      best = w;
      bestScore = score;
    }
  }
  return best;
}

void showFieldError(QWidget* field, const QString& text) {
  showSnackBar(field, text, SnackBarTypes::error);
  if (!field || !field->isVisible()) return;
  // The field inside a field's frame (its line edit) takes the focus; every scrolling area round
  // it shows it.
  QWidget* target = field;
  if (field->focusPolicy() == Qt::NoFocus || field->focusProxy()) {
    for (QWidget* inner : field->findChildren<QWidget*>())
      if (inner->isVisible() && inner->isEnabled() && (inner->focusPolicy() & Qt::TabFocus)) {
        target = inner;
        break;
      }
  }
  if (QWidget* window = target->window()) revealWithin(window, target);
  target->setFocus(Qt::OtherFocusReason);
}

SnackBarHost::SnackBarHost(QWidget* window) : QWidget(window) {
  setObjectName(QStringLiteral("snackBarHost"));
  // Clicks go through to what the bar covers while it shows.
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
  bar_ = new QWidget(this);
  bar_->setObjectName(QStringLiteral("snackBar"));
  bar_->setAttribute(Qt::WA_StyledBackground, true);
  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(16, 8, 16, 8);
  row->setSpacing(0);
  icon_ = new QLabel(bar_);
  label_ = new QLabel(bar_);
  label_->setObjectName(QStringLiteral("snackBarText"));
  label_->setWordWrap(true);
  label_->setFont(appFont(14, QFont::Medium));
  label_->setContentsMargins(16, 16, 16, 16);
  label_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  row->addWidget(icon_);
  row->addWidget(label_, 1);
  auto* shadow = new QGraphicsDropShadowEffect(bar_);
  shadow->setBlurRadius(16);
  shadow->setOffset(0, 4);
  shadow->setColor(QColor(0, 0, 0, 70));
  bar_->setGraphicsEffect(shadow);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &SnackBarHost::shownLongEnough);
  // While a bar shows, what lies under it may move (a page sliding in, a form laid out again once
  // its data comes): the bar keeps finding the place where it hides nothing.
  follow_.setInterval(120);
  connect(&follow_, &QTimer::timeout, this, [this] {
    if (showing_) place();
  });
  window->installEventFilter(this);
  connect(this, &QObject::destroyed, [host = this] { sourcesByHost().erase(host); });
  hide();
}

SnackBarHost* SnackBarHost::of(QWidget* window) {
  if (auto* host = window->findChild<SnackBarHost*>(QString(), Qt::FindDirectChildrenOnly)) return host;
  return new SnackBarHost(window);
}

void SnackBarHost::enqueue(const QString& text, SnackBarTypes type, int durationInSeconds) {
  const QObject* source = pendingSource() == parentWidget() ? nullptr : pendingSource();
  Sources& sources = sourcesByHost()[this];
  if (source && sources.watched.insert(source).second)
    connect(source, &QObject::destroyed, this, [this, source] {
      // Drops the closed screen's waiting messages, keeping the queue and its sources in step.
      Sources& s = sourcesByHost()[this];
      s.watched.erase(source);
      std::deque<Message> kept;
      std::deque<const QObject*> keptSources;
      for (size_t i = 0; i < queue_.size(); ++i) {
        if (s.queued[i] == source) continue;
        kept.push_back(queue_[i]);
        keptSources.push_back(s.queued[i]);
      }
      queue_ = std::move(kept);
      s.queued = std::move(keptSources);
    });
  queue_.push_back(Message{text, type, durationInSeconds});
  sources.queued.push_back(source);
  if (!showing_) showNext();
  else if (readEnough_) dismissCurrent();  // an error read long enough makes way
}

void SnackBarHost::dismissCurrent() {
  timer_.stop();
  follow_.stop();
  showing_ = false;
  readEnough_ = false;
  armed_ = false;
  hide();
  if (!queue_.empty()) showNext();
}

namespace {
// Ends the error bars that wait for the user's next key or click once one comes.
class NextAction : public QObject {
 public:
  static void watch() {
    static QPointer<NextAction> watcher;
    if (!watcher) watcher = new NextAction;
  }

 private:
  NextAction() : QObject(qApp) { qApp->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    for (QWidget* window : {w->window(), QApplication::activeWindow()}) {
      if (!window) continue;
      auto* host = window->findChild<SnackBarHost*>(QString(), Qt::FindDirectChildrenOnly);
      if (host && host->waitsForAction()) host->dismissCurrent();
    }
    return false;
  }
};
}  // namespace

void SnackBarHost::shownLongEnough() {
  if (!showing_) return;
  if (current_.type != SnackBarTypes::error) {
    dismissCurrent();
    return;
  }
  if (!queue_.empty()) {
    dismissCurrent();
    return;
  }
  readEnough_ = true;
  armed_ = true;
  NextAction::watch();
}

void SnackBarHost::showNext() {
  current_ = queue_.front();
  queue_.pop_front();
  readEnough_ = false;
  armed_ = false;
  // A long message (one that names where a file went) stays as long as it takes to read it, at
  // twenty characters a second, but never past kLongestSeconds.
  current_.seconds = std::max(current_.seconds,
                              std::min(kLongestSeconds, static_cast<int>(current_.text.size() / kReadCharsPerSecond)));
  // An error stays until the next action; a message queued behind it waits long enough for it to be read.
  if (current_.type == SnackBarTypes::error) {
    current_.seconds = std::max(current_.seconds, kErrorSeconds);
    NextAction::watch();
    // From the next turn of the event loop on: the key or click that is being handled (or is
    // already queued) as the error comes is not the answer to it.
    QTimer::singleShot(0, this, [this, shown = current_.text] {
      if (showing_ && current_.type == SnackBarTypes::error && current_.text == shown) armed_ = true;
    });
  }
  if (auto& queued = sourcesByHost()[this].queued; !queued.empty()) queued.pop_front();
  showing_ = true;
  bar_->setStyleSheet(QStringLiteral("#snackBar { background: %1; border-radius: %2px; }")
                          .arg(cssColor(snackBarColor(current_.type)))
                          .arg(isDesktop(AppService::deviceScreenType()) ? 8 : 0));
  icon_->setPixmap(svgPixmap(iconPath(iconName(current_.type)), QSize(24, 24), Qt::white, devicePixelRatioF()));
  label_->setText(current_.text);
  place();
  show();
  raise();
  timer_.start(current_.seconds * 1000);
  follow_.start();
}

namespace {
// What a user presses or types into: buttons, fields and tab bars (the arrows of scroll bars and
// tab bars belong to them).
bool pressable(const QWidget* w) {
  if (const QWidget* parent = w->parentWidget(); parent && (parent->inherits("QScrollBar") || parent->inherits("QTabBar")))
    return false;
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTabBar*>(w);
}

// A field one types into (not a button).
bool typedInto(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
         qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QTextEdit*>(w) ||
         qobject_cast<const QPlainTextEdit*>(w);
}

// What a person sees as the field: the frames round its editor that hold no other field and are
// little larger than it (its border and its floating label). A bar laid between two editors over
// the borders and labels of their boxes read as covering both fields, and a click meant for one
// ended the bar instead.
const QWidget* fieldBox(const QWidget* field) {
  const QWidget* box = field;
  for (const QWidget* p = field->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
    if (qobject_cast<const QAbstractScrollArea*>(p) || qobject_cast<const QAbstractScrollArea*>(p->parentWidget())) break;
    if (p->height() > std::max(2 * field->height(), field->height() + 40) || p->width() > field->width() + 80) break;
    int fields = 0;
    for (const QWidget* w : p->findChildren<QWidget*>())
      if (!w->isHidden() && typedInto(w) && ++fields > 1) break;
    if (fields > 1) break;
    box = p;
  }
  return box;
}

// What else a click reaches: the frames, tiles and radios that show the pointing hand, and the
// widgets a click gives the keyboard to (scrolling areas and lists aside: their rows count one by
// one, below).
bool clickable(const QWidget* w) {
  if (const QWidget* parent = w->parentWidget(); parent && (parent->inherits("QScrollBar") || parent->inherits("QTabBar")))
    return false;
  if (w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor) return true;
  if (qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QAbstractScrollArea*>(w->parentWidget()))
    return false;
  return w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus) && !w->isWindow();
}

// The cards and rows a list shows, each something to click (at most the first hundred in sight).
void shownItems(const QAbstractItemView* view, const QWidget* window, std::vector<QRect>& out) {
  const QAbstractItemModel* model = view->model();
  if (!model || !view->isVisible()) return;
  const QWidget* viewport = view->viewport();
  const QRect inView = viewport->rect();
  const QPoint origin = viewport->mapTo(window, QPoint(0, 0));
  // From the first item in sight on, until the items pass out of sight.
  const QModelIndex first = view->indexAt(QPoint(1, 1));
  int taken = 0;
  int passed = 0;
  for (int row = first.isValid() ? first.row() : 0; row < model->rowCount() && taken < 100 && passed < 200; ++row) {
    const QRect item = view->visualRect(model->index(row, 0)) & inView;
    if (item.isEmpty()) {
      if (taken > 0) break;
      ++passed;
      continue;
    }
    // A table's row runs across its columns.
    QRect whole = item;
    if (model->columnCount() > 1)
      whole |= view->visualRect(model->index(row, model->columnCount() - 1)) & inView;
    out.push_back(whole.translated(origin));
    ++taken;
  }
}

// The part of `w` that shows in `window`: its rectangle cut by every parent's (empty when hidden).
QRect shownIn(const QWidget* w, const QWidget* window) {
  QRect rect = w->rect();
  for (const QWidget* at = w; at != window; at = at->parentWidget()) {
    if (!at || at->isHidden() || at->isWindow()) return {};
    rect.translate(at->pos());
    const QWidget* parent = at->parentWidget();
    if (!parent) return {};
    rect &= parent->rect();
    if (rect.isEmpty()) return {};
  }
  return rect;
}

// The dialog or sheet open over the window's pages, if any: the last shown overlay of the window
// (a dimming barrier over its whole area holding a card).
QWidget* openDialog(QWidget* window, const QWidget* host) {
  QWidget* top = nullptr;
  for (QObject* child : window->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w && w != host && w->isVisible() && !w->isWindow() && w->inherits("kv::app::DialogOverlay")) top = w;
  }
  return top;
}
}  // namespace

void SnackBarHost::place() {
  QWidget* window = parentWidget();
  // The bar stands over the pages (never over the main menu beside them, nor across its edge), as
  // low as it can where it covers no button or field a user must press: the forms' Save, Cancel
  // and Pay Now at the foot, the fields of a form, the controls of an open dialog. On desktops it
  // floats 480 wide with a margin (wider or narrower only where no such place holds it at 480); on
  // phones it is as wide as the window.
  const bool floating = isDesktop(AppService::deviceScreenType());
  QWidget* dialog = openDialog(window, this);
  QRect room = window->rect();
  auto* navigator = window->findChild<Navigator*>();
  if (!dialog && navigator && navigator->isVisible()) {
    const QRect pages = QRect(navigator->mapTo(window, QPoint(0, 0)), navigator->size()) & window->rect();
    if (pages.width() >= 240 && pages.height() >= 120) room = pages;
  }
  const int margin = floating ? 16 : 0;
  const int standard = floating ? std::max(std::min(480, room.width() - 2 * margin), std::min(240, room.width())) : room.width();
  const auto heightFor = [this](int width) {
    return std::max(bar_->layout()->totalHeightForWidth(width), bar_->sizeHint().height());
  };

  // Buttons and fields first: a place over a frame, a card or a row is taken only when every
  // place would hide a button or a field.
  std::vector<QRect> controls;
  std::vector<QRect> others;
  QWidget* scope = dialog ? dialog : window;
  for (QWidget* w : scope->findChildren<QWidget*>()) {
    if (w == this || isAncestorOf(w) || !w->isVisible()) continue;
    if (!dialog && (w->parentWidget() == window && w->inherits("kv::app::DialogOverlay"))) continue;
    if (auto* view = qobject_cast<const QAbstractItemView*>(w)) {
      if (!shownIn(w, window).isEmpty()) shownItems(view, window, others);
      continue;
    }
    const bool pressed = pressable(w);
    if (!pressed && !clickable(w)) continue;
    const QWidget* seen = typedInto(w) ? fieldBox(w) : w;
    if (const QRect shown = shownIn(seen, window); !shown.isEmpty()) (pressed ? controls : others).push_back(shown);
  }
  const auto area = [](const QRect& bar, const std::vector<QRect>& under) {
    long long sum = 0;
    for (const QRect& c : under) {
      const QRect both = bar & c;
      if (!both.isEmpty()) sum += static_cast<long long>(both.width()) * both.height();
    }
    return sum;
  };
  // Any part of a button or field weighs more than the whole window of frames and rows.
  const long long weight = static_cast<long long>(window->width() + 1) * (window->height() + 1) * 64;
  const auto covered = [&](const QRect& bar) { return area(bar, controls) * weight + area(bar, others); };
  // From the foot of the room upwards, in the middle, then at the left and at the right: the first
  // place that covers nothing. Up to the room's very top on a desktop: a page's title bar holds a
  // one-line bar when the form under it runs from edge to edge. Then, when the bar's own width
  // finds no such place, as wide as the room (fewer lines, so it fits the title bar), then
  // narrower, down to 200, in the room's sides beside a centred form. Else the place that covers
  // least.
  std::vector<int> widths = {standard};
  if (floating) {
    if (const int wide = room.width() - 2 * margin; wide > standard) widths.push_back(wide);
    for (int narrower = standard - 40; narrower >= 200; narrower -= 40) widths.push_back(narrower);
  }
  QRect best(room.left() + (room.width() - standard) / 2, room.bottom() + 1 - margin - heightFor(standard), standard,
             heightFor(standard));
  long long bestCovered = covered(best);
  for (size_t i = 0; i < widths.size() && bestCovered > 0; ++i) {
    const int width = widths[i];
    const int height = heightFor(width);
    std::vector<int> xs = {room.left() + (room.width() - width) / 2};
    if (floating) xs.push_back(room.left() + margin), xs.push_back(room.right() + 1 - margin - width);
    const int lowest = room.bottom() + 1 - margin - height;
    const int highest = std::min(lowest, room.top() + (floating ? 4 : 0));
    std::vector<int> ys;
    for (int y = lowest; y >= highest; y -= 8) ys.push_back(y);
    if (ys.empty() || ys.back() != highest) ys.push_back(highest);
    for (int y : ys) {
      for (int x : xs) {
        const QRect candidate(x, y, width, height);
        if (const long long c = covered(candidate); c < bestCovered) {
          best = candidate;
          bestCovered = c;
          if (c == 0) break;
        }
      }
      if (bestCovered == 0) break;
    }
  }
  setGeometry(best);
  bar_->setGeometry(0, 0, best.width(), best.height());
}

bool SnackBarHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && showing_) place();
  return QWidget::eventFilter(watched, event);
}

}  // namespace kv::app
