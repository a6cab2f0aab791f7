#pragma once
// The application-wide repositories and state holders: each is provided once, created lazily on
// its first read and kept until the program ends; every screen finds the same instance by type.
#include <functional>
#include <stdexcept>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace kv::app {

class AppScope {
 public:
  AppScope() = default;
  AppScope(const AppScope&) = delete;
  AppScope& operator=(const AppScope&) = delete;
  ~AppScope();

  // Provides T, made by `factory` the first time it is read. A second provision of T is ignored.
  template <typename T>
  void provide(std::function<std::unique_ptr<T>(AppScope&)> factory) {
    const std::type_index key(typeid(T));
    if (slots_.count(key)) return;
    order_.push_back(key);
    slots_[key].factory = [f = std::move(factory)](AppScope& scope) -> std::shared_ptr<void> {
      return std::shared_ptr<T>(f(scope));
    };
  }
  template <typename T>
  void provide() {
    provide<T>([](AppScope&) { return std::make_unique<T>(); });
  }

  // The instance of T (made now when it was not yet); null when T was never provided.
  template <typename T>
  T* find() {
    auto it = slots_.find(std::type_index(typeid(T)));
    if (it == slots_.end()) return nullptr;
    if (!it->second.instance) it->second.instance = it->second.factory(*this);
    return static_cast<T*>(it->second.instance.get());
  }
  template <typename T>
  T& read() {
    T* t = find<T>();
    if (!t) throw std::logic_error("Nothing of this type is provided");
    return *t;
  }
  // Whether T exists already (without making it).
  template <typename T>
  bool created() const {
    auto it = slots_.find(std::type_index(typeid(T)));
    return it != slots_.end() && it->second.instance != nullptr;
  }

 private:
  struct Slot {
    std::function<std::shared_ptr<void>(AppScope&)> factory;
    std::shared_ptr<void> instance;
  };
  std::unordered_map<std::type_index, Slot> slots_;
  std::vector<std::type_index> order_;
};

}  // namespace kv::app
