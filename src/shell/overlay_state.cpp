#include "shell/overlay_state.h"

namespace murmex::shell {

std::atomic<bool>& overlay_enabled() {
  static std::atomic<bool> enabled{false};
  return enabled;
}

}  // namespace murmex::shell
