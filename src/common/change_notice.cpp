#include "common/change_notice.h"

namespace murmex {

void ChangeNotice::watch(std::function<void()> observer) {
  std::lock_guard lock(mutex_);
  observers_.push_back(std::move(observer));
  watched_.store(true);
}

void ChangeNotice::tell_observers() const {
  // Observers only take note, so holding the lock while they run costs
  // nothing and spares a copy of the list at every change.
  std::lock_guard lock(mutex_);
  for (const auto& observer : observers_) observer();
}

}  // namespace murmex
