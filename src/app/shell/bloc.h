#pragma once
// State holders: named event objects in, named state objects out. A holder registers one
// handler per event class; a handler emits states at once or later (after work on the
// database worker). Every emitted state is a new object and reaches the listeners, even when
// it is of the same class as the one before.
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>

#include <QObject>

namespace kv::app {

class BlocState {
 public:
  virtual ~BlocState() = default;
};

class BlocEvent {
 public:
  virtual ~BlocEvent() = default;
};

using StatePtr = std::shared_ptr<const BlocState>;

class BlocBase : public QObject {
  Q_OBJECT
 public:
  const StatePtr& state() const { return state_; }

  // Hands the event to the handler registered for its class (none: ignored).
  void add(std::shared_ptr<const BlocEvent> event);
  template <typename E, typename... A>
  void add(A&&... args) {
    add(std::make_shared<const E>(std::forward<A>(args)...));
  }

  // True when the current state is exactly of class S.
  template <typename S>
  bool is() const {
    if (!state_) return false;
    const BlocState& state = *state_;
    return typeid(state) == typeid(S);
  }

 signals:
  void stateChanged(kv::app::StatePtr state);

 protected:
  explicit BlocBase(StatePtr initial, QObject* parent = nullptr);

  void emitState(StatePtr state);
  template <typename S, typename... A>
  void emitState(A&&... args) {
    emitState(std::make_shared<const S>(std::forward<A>(args)...));
  }

  template <typename E>
  void on(std::function<void(const E&)> handler) {
    handlers_[std::type_index(typeid(E))] = [h = std::move(handler)](const BlocEvent& e) {
      h(static_cast<const E&>(e));
    };
  }

 private:
  StatePtr state_;
  std::unordered_map<std::type_index, std::function<void(const BlocEvent&)>> handlers_;
};

// Calls `done` with the first state of exactly class S: at once when the holder is in such a
// state now, else with the first later one (later states of other classes are skipped). Never
// with a state older than the call. Nothing is called once `context` is gone.
template <typename S>
void waitForState(BlocBase& bloc, QObject* context, std::function<void(std::shared_ptr<const S>)> done) {
  if (bloc.is<S>()) {
    done(std::static_pointer_cast<const S>(bloc.state()));
    return;
  }
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = QObject::connect(&bloc, &BlocBase::stateChanged, context,
                                 [connection, done = std::move(done)](const StatePtr& state) {
                                   if (!state) return;
                                   const BlocState& shown = *state;
                                   if (typeid(shown) != typeid(S)) return;
                                   QObject::disconnect(*connection);
                                   done(std::static_pointer_cast<const S>(state));
                                 });
}

// Follows the later states of a holder, in order; the current one is not repeated.
QMetaObject::Connection stateListener(BlocBase& bloc, QObject* context, std::function<void(const StatePtr&)> onState);

}  // namespace kv::app
