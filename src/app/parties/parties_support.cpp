/*
 * Announces a message by signal as well as in a snack bar, and pushes a route only when a
 * navigator is there and knows its name.
 */
#include "parties/parties_support.h"

#include "shell/ardeno_app.h"
#include "platform/log.h"

namespace kv::app {

void PartiesController::showMessage(const QString& text, SnackBarTypes type) {
  emit messageShown(text, type);
  showSnackBar(view ? view->window() : nullptr, text, type);
}

// When it returns false, onResult is dropped without being called.
bool PartiesController::openRoute(const QString& name, const QVariant& arguments,
                                  std::function<void(const QVariant&)> onResult) {
  if (!navigator || !navigator->routes().contains(name)) {
    kv::platform::debugLog("No screen is registered for " + name.toStdString());
    return false;
  }
  navigator->push(name, arguments, std::move(onResult));
  return true;
}

}  // namespace kv::app
