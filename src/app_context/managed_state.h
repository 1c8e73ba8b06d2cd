// The managed-state registry: the program's long-lived services, one value per
// type, registered at start-up and looked up by type wherever they are needed
// (command wrappers, actions, threads that hold only the application handle).
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace murmex {

class ManagedState {
 public:
  // Registers `value` under its type. The first value registered for a type is
  // kept: a second registration changes nothing and returns false.
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    return insert(typeid(T), std::static_pointer_cast<void>(std::move(value)));
  }

  // Lets go of every value, at shutdown: a service that keeps a copy of the
  // application handle keeps this registry, and with it itself, alive until then.
  void clear();

  // The value registered for T, or null when none is.
  template <typename T>
  std::shared_ptr<T> get() const {
    return std::static_pointer_cast<T>(find(typeid(T)));
  }

 private:
  bool insert(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> find(std::type_index type) const;

  // Looked up on every command call from several threads, written a handful
  // of times at start-up.
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace murmex
