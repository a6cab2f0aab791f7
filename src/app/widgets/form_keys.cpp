/*
 * Gives a form page its Escape and Enter keys and asks before entered changes are lost. A filter
 * object, kept as a direct child of the page under a fixed name, holds the page's callbacks and
 * knows whether the form changed; the free functions find it by that name, from a widget upward or
 * from a list of pages downward. Where there are changes, the action to go on with is handed to
 * the discard question, which runs it only when Discard is clicked.
 */
#include "widgets/form_keys.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QVBoxLayout>

#include "shell/navigator.h"
#include "shell/regions.h"
#include "shell/theme.h"
#include "widgets/chrome.h"

namespace kv::app {

namespace {

// The class has no Q_OBJECT macro, so findChild tells it from the page's other children by the
// object name alone; no other child may use that name.
class FormKeyFilter : public QObject {
 public:
  FormKeyFilter(QWidget* page, FormKeys keys) : QObject(page), page_(page) {
    setObjectName(QStringLiteral("formKeys"));
    page->installEventFilter(this);
    setKeys(std::move(keys));
  }
  ~FormKeyFilter() override { qApp->removeEventFilter(this); }

  void setKeys(FormKeys keys) {
    keys_ = std::move(keys);
    // Watches what reaches the page's fields (and its lists' pop-ups) while it lives.
    qApp->removeEventFilter(this);
    // The application-wide watch is needed only when the page has no changed callback to ask. It
    // was removed just above, so new keys without changedOnceTyped end it. What was typed before
    // stays noted, as typed_ is not reset.
    if (keys_.changedOnceTyped && !keys_.changed) qApp->installEventFilter(this);
  }

  bool changed() const { return keys_.changed ? keys_.changed() : typed_; }

  void leave() {
    // The question may be answered much later, so go holds a guarded pointer to the page and its
    // own copy of the leave callback; if the page is gone by then, nothing happens.
    QPointer<QWidget> page(page_);
    auto go = [page, leave = keys_.leave] {
      if (!page) return;
      if (leave) {
        leave();
      } else if (Navigator* navigator = Navigator::of(page)) {
        navigator->pop();
      }
    };
    if (changed()) {
      askDiscardChanges(page_, go);
      return;
    }
    go();
  }

 protected:
  // Keys reach the page when the widget that has the focus leaves them unused.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != page_) {
      noteTyping(watched, event);
      return QObject::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* k = static_cast<QKeyEvent*>(event);
    // The keypad's Enter carries KeypadModifier and must still save, so that flag is masked out;
    // with Shift, Ctrl or Alt held the key passes on unused.
    if ((k->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    if (k->key() == Qt::Key_Escape) {
      leave();
      return true;
    }
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && keys_.save) {
      keys_.save();
      return true;
    }
    return false;
  }

 private:
  // A key that writes into a field of the page, or a choice in a list opened from the page.
  void noteTyping(QObject* watched, QEvent* event) {
    // Once set, typed_ stays set: typing a letter and deleting it again still counts as a change.
    if (typed_ || !page_) return;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return;
    if (event->type() == QEvent::KeyPress) {
      const auto* k = static_cast<QKeyEvent*>(event);
      // Backspace, Delete and paste give no printable text and are named one by one. Tab gives a
      // control character, so moving between fields is not a change.
      const bool writes = (!k->text().isEmpty() && k->text().at(0).isPrint()) || k->key() == Qt::Key_Backspace ||
                          k->key() == Qt::Key_Delete || k->matches(QKeySequence::Paste);
      const bool inPage = page_->isAncestorOf(w);
      // isAncestorOf stops at a window's edge, and a pop-up is a window of its own, so the test
      // starts from the widget the pop-up was opened with as its parent.
      const bool inPopup = w->window()->windowType() == Qt::Popup && w->window()->parentWidget() &&
                           page_->isAncestorOf(w->window()->parentWidget());
      if (inPage && writes && (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w)))
        typed_ = true;
      if (inPopup && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) typed_ = true;
    } else if (event->type() == QEvent::MouseButtonRelease) {
      const bool inPopup = w->window()->windowType() == Qt::Popup && w->window()->parentWidget() &&
                           page_->isAncestorOf(w->window()->parentWidget());
      if (inPopup && w != w->window()) typed_ = true;  // a row of a list opened from the page
    }
  }

  QWidget* page_;
  FormKeys keys_;
  bool typed_ = false;
};

// Climbs from the widget itself, so the nearest enclosing form answers when one form lies inside
// another.
FormKeyFilter* filterOf(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (auto* f = w->findChild<FormKeyFilter*>(QStringLiteral("formKeys"), Qt::FindDirectChildrenOnly)) return f;
  return nullptr;
}

}  // namespace

// A second call changes the keys of the filter already there; a second filter would leave the
// older callbacks in force beside the new ones.
void setFormKeys(QWidget* page, FormKeys keys) {
  if (auto* existing = page->findChild<FormKeyFilter*>(QStringLiteral("formKeys"), Qt::FindDirectChildrenOnly)) {
    existing->setKeys(std::move(keys));
    return;
  }
  new FormKeyFilter(page, std::move(keys));
}

// True means that a form was found and asked to leave, not that it has closed: the question may
// still be open.
bool leaveForm(QWidget* widget) {
  FormKeyFilter* filter = filterOf(widget);
  if (!filter) return false;
  filter->leave();
  return true;
}

namespace {
// The first page among `pages` holding a form with changes that closing it would lose.
QWidget* changedPage(const std::vector<QWidget*>& pages) {
  for (QWidget* page : pages) {
    if (!page) continue;
    // Searches at any depth, so a form nested inside a page counts too.
    for (QObject* child : page->findChildren<QObject*>(QStringLiteral("formKeys")))
      if (auto* filter = dynamic_cast<FormKeyFilter*>(child); filter && filter->changed()) return page;
  }
  return nullptr;
}
}  // namespace

// One question covers all the pages, however many have changes. Without changes go runs before
// this returns; otherwise it runs on Discard, and Keep Editing drops it.
void leavePagesAsking(const std::vector<QWidget*>& pages, std::function<void()> go) {
  if (QWidget* page = changedPage(pages)) {
    askDiscardChanges(page, std::move(go));
    return;
  }
  if (go) go();
}

void leaveAllPagesAsking(Navigator* navigator, std::function<void()> go) {
  QWidget* page = navigator ? changedPage(navigator->pages()) : nullptr;
  if (!page) {
    if (go) go();
    return;
  }
  // The changed page may lie beneath the current one, so the question is asked over the page on
  // top.
  QWidget* top = navigator->currentWidget();
  QWidget* focus = QApplication::focusWidget();
  if (top && !(focus && top->isAncestorOf(focus))) focusPage(navigator);
  askDiscardChanges(top ? top : page, std::move(go));
}

// Only builds the question: the caller connects both buttons and opens the dialog.
Question twoChoiceQuestion(QWidget* window, const QuestionWords& words) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 24, 24, 12);
  auto* title = new QLabel(words.title, content);
  title->setObjectName(words.titleName);
  title->setFont(appFont(18));
  if (words.titleWraps) title->setWordWrap(true);
  column->addWidget(title);
  auto* text = new QLabel(words.text, content);
  text->setWordWrap(true);
  setTextStyle(text, AppText::body);
  column->addWidget(text);
  column->addSpacing(12);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* back = new TextButton(words.back, content);
  back->setObjectName(words.backName);
  auto* go = new TextButton(words.go, content);
  go->setObjectName(words.goName);
  buttons->addWidget(back);
  buttons->addWidget(go);
  column->addLayout(buttons);
  auto* dialog = new DialogOverlay(window, content, /*barrierDismissible=*/true);
  dialog->setObjectName(words.dialogName);
  return {dialog, back, go};
}

// Without a context there is no window to ask in: null is returned and discard never runs.
DialogOverlay* askDiscardChanges(QWidget* context, std::function<void()> discard) {
  QWidget* window = context ? context->window() : nullptr;
  if (!window) return nullptr;
  const Question question = twoChoiceQuestion(
      window, {.title = QStringLiteral("Discard changes?"),
               .titleName = QStringLiteral("discardTitle"),
               .text = QStringLiteral("What you entered here has not been saved."),
               .back = QStringLiteral("Keep Editing"),
               .backName = QStringLiteral("keepEditing"),
               .go = QStringLiteral("Discard"),
               .goName = QStringLiteral("discardChanges"),
               .dialogName = QStringLiteral("discardChangesDialog")});
  DialogOverlay* dialog = question.dialog;
  TextButton* keep = question.back;
  TextButton* leave = question.go;
  QObject::connect(keep, &QPushButton::clicked, dialog, &DialogOverlay::dismiss);
  QObject::connect(leave, &QPushButton::clicked, dialog, [dialog, discard = std::move(discard)] {
    // The dialog is dismissed first, as discard may close the page or window it stands over.
    dialog->dismiss();
    if (discard) discard();
  });
  dialog->open();
  keep->setFocus(Qt::OtherFocusReason);
  return dialog;
}

}  // namespace kv::app
