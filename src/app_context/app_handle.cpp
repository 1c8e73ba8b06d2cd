#include "app_context/app_handle.h"

namespace murmex {

AppHandle::AppHandle(platform::Platform platform)
    : AppHandle(std::move(platform), system_clock(),
                // The process-wide registry lives for the whole process; alias it without owning.
                std::shared_ptr<StoreRegistry>(std::shared_ptr<void>(), &store_registry()),
                std::make_shared<Runtime>()) {}

AppHandle::AppHandle(platform::Platform platform, std::shared_ptr<Clock> clock,
                     std::shared_ptr<StoreRegistry> stores, std::shared_ptr<Runtime> runtime)
    : platform_(std::move(platform)),
      clock_(std::move(clock)),
      stores_(std::move(stores)),
      runtime_(runtime ? std::move(runtime) : std::make_shared<Runtime>(RuntimeOptions{2, 8})) {
  platform::fill_absent_services(platform_);
}

http::NetworkOverrides AppHandle::network() const {
  std::lock_guard lock(network_->mutex);
  return network_->overrides;
}

void AppHandle::set_network(http::NetworkOverrides overrides) const {
  std::lock_guard lock(network_->mutex);
  network_->overrides = std::move(overrides);
}

}  // namespace murmex
