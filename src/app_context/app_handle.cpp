#include "app_context/app_handle.h"

namespace murmex {

AppHandle::AppHandle(platform::Platform platform)
    : AppHandle(std::move(platform), system_clock(),
                // The process-wide registry lives for the whole process; alias it without owning.
                std::shared_ptr<StoreRegistry>(std::shared_ptr<void>(), &store_registry())) {
  // The stores' delayed writes are timers too; stores opened from here on
  // write on this handle's runtime.
  store_registry().set_clock(clock_);
}

AppHandle::AppHandle(platform::Platform platform, std::shared_ptr<Clock> clock,
                     std::shared_ptr<StoreRegistry> stores, std::shared_ptr<Runtime> runtime)
    : platform_(std::move(platform)),
      clock_(std::move(clock)),
      stores_(std::move(stores)),
      runtime_(runtime ? std::move(runtime) : std::make_shared<Runtime>(RuntimeOptions{2, 8})) {
  platform::fill_absent_services(platform_);
  // The services' timers only wait on the clock's thread; their callbacks
  // run on this handle's runtime.
  clock_ = std::make_shared<PooledTimerClock>(std::move(clock_), runtime_);
}

http::NetworkOverrides AppHandle::network() const {
  std::lock_guard lock(network_->mutex);
  return network_->overrides;
}

void AppHandle::set_network(http::NetworkOverrides overrides) const {
  std::lock_guard lock(network_->mutex);
  network_->overrides = std::move(overrides);
}

Clock::Duration elapsed_since(const AppHandle& app, Clock::TimePoint start) {
  const auto elapsed = app.clock().now() - start;
  return elapsed.count() < 0 ? Clock::Duration::zero() : elapsed;
}

}  // namespace murmex
