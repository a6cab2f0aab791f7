/*
 * Dispatches events to handlers by class, and stores each emitted state before announcing it.
 */
#include "shell/bloc.h"

namespace kv::app {

BlocBase::BlocBase(StatePtr initial, QObject* parent) : QObject(parent), state_(std::move(initial)) {}

void BlocBase::add(std::shared_ptr<const BlocEvent> event) {
  if (!event) return;
  const BlocEvent& happened = *event;
  // Keyed by the exact dynamic class: a handler registered for a base class gets no derived
  // events.
  auto it = handlers_.find(std::type_index(typeid(happened)));
  if (it == handlers_.end()) return;
  it->second(*event);
}

void BlocBase::emitState(StatePtr state) {
  // Stored before the signal, so a listener calling state() already sees the new one.
  state_ = std::move(state);
  emit stateChanged(state_);
}

QMetaObject::Connection stateListener(BlocBase& bloc, QObject* context, std::function<void(const StatePtr&)> onState) {
  return QObject::connect(&bloc, &BlocBase::stateChanged, context, std::move(onState));
}

}  // namespace kv::app
