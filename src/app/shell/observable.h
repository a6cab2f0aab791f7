#pragma once
// Page controllers: observable values that redraw the views showing them as soon as they are
// set, beside plain fields that are shown anew only when the controller's update() runs.
#include <functional>
#include <memory>
#include <utility>

#include <QObject>

namespace kv::app {

class ObservableSignal : public QObject {
  Q_OBJECT
 signals:
  void changed();
};

// One observable value. set() notifies when the value differs; refresh() always notifies (after
// changing a list in place through modify()).
template <typename T>
class Rx {
 public:
  Rx() : signal_(std::make_unique<ObservableSignal>()) {}
  explicit Rx(T initial) : value_(std::move(initial)), signal_(std::make_unique<ObservableSignal>()) {}
  // Listeners refer to this object: it stays where it was made.
  Rx(const Rx&) = delete;
  Rx& operator=(const Rx&) = delete;

  const T& value() const { return value_; }
  const T& operator()() const { return value_; }

  void set(T value) {
    if constexpr (requires(const T& a, const T& b) { a == b; }) {
      if (value_ == value) return;
    }
    value_ = std::move(value);
    emit signal_->changed();
  }
  template <typename F>
  void modify(F&& change) {
    change(value_);
    emit signal_->changed();
  }
  void refresh() { emit signal_->changed(); }

  // Calls `onChange` with the new value after every notification while `context` lives.
  QMetaObject::Connection listen(QObject* context, std::function<void(const T&)> onChange) const {
    return QObject::connect(signal_.get(), &ObservableSignal::changed, context,
                            [this, f = std::move(onChange)] { f(value_); });
  }

 private:
  T value_{};
  std::unique_ptr<ObservableSignal> signal_;
};

// The base of page controllers: update() redraws every view built on the controller.
class Controller : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  void update() { emit updated(); }

 signals:
  void updated();
};

}  // namespace kv::app
