#include "widgets/form_keys.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "shell/navigator.h"
#include "shell/theme.h"
#include "widgets/chrome.h"

namespace kv::app {

namespace {

class FormKeyFilter : public QObject {
 public:
  FormKeyFilter(QWidget* page, FormKeys keys) : QObject(page), page_(page), keys_(std::move(keys)) {
    setObjectName(QStringLiteral("formKeys"));
    page->installEventFilter(this);
  }

  void setKeys(FormKeys keys) { keys_ = std::move(keys); }

  void leave() {
    QPointer<QWidget> page(page_);
    auto go = [page, leave = keys_.leave] {
      if (!page) return;
      if (leave) {
        leave();
      } else if (Navigator* navigator = Navigator::of(page)) {
        navigator->pop();
      }
    };
    if (keys_.changed && keys_.changed()) {
      askDiscardChanges(page_, go);
      return;
    }
    go();
  }

 protected:
  // Keys reach the page when the widget that has the focus leaves them unused.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != page_ || event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* k = static_cast<QKeyEvent*>(event);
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
  QWidget* page_;
  FormKeys keys_;
};

FormKeyFilter* filterOf(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (auto* f = w->findChild<FormKeyFilter*>(QStringLiteral("formKeys"), Qt::FindDirectChildrenOnly)) return f;
  return nullptr;
}

}  // namespace

void setFormKeys(QWidget* page, FormKeys keys) {
  if (auto* existing = page->findChild<FormKeyFilter*>(QStringLiteral("formKeys"), Qt::FindDirectChildrenOnly)) {
    existing->setKeys(std::move(keys));
    return;
  }
  new FormKeyFilter(page, std::move(keys));
}

bool leaveForm(QWidget* widget) {
  FormKeyFilter* filter = filterOf(widget);
  if (!filter) return false;
  filter->leave();
  return true;
}

DialogOverlay* askDiscardChanges(QWidget* context, std::function<void()> discard) {
  QWidget* window = context ? context->window() : nullptr;
  if (!window) return nullptr;
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 24, 24, 12);
  auto* title = new QLabel(QStringLiteral("Discard changes?"), content);
  title->setObjectName(QStringLiteral("discardTitle"));
  title->setFont(appFont(18));
  column->addWidget(title);
  auto* text = new QLabel(QStringLiteral("What you entered here has not been saved."), content);
  text->setWordWrap(true);
  setTextStyle(text, AppText::body);
  column->addWidget(text);
  column->addSpacing(12);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* keep = new TextButton(QStringLiteral("Keep Editing"), content);
  keep->setObjectName(QStringLiteral("keepEditing"));
  auto* leave = new TextButton(QStringLiteral("Discard"), content);
  leave->setObjectName(QStringLiteral("discardChanges"));
  buttons->addWidget(keep);
  buttons->addWidget(leave);
  column->addLayout(buttons);
  auto* dialog = new DialogOverlay(window, content, /*barrierDismissible=*/true);
  dialog->setObjectName(QStringLiteral("discardChangesDialog"));
  QObject::connect(keep, &QPushButton::clicked, dialog, &DialogOverlay::dismiss);
  QObject::connect(leave, &QPushButton::clicked, dialog, [dialog, discard = std::move(discard)] {
    dialog->dismiss();
    if (discard) discard();
  });
  dialog->open();
  keep->setFocus(Qt::OtherFocusReason);
  return dialog;
}

}  // namespace kv::app
