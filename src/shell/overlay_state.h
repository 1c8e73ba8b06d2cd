// Whether the recording overlay is shown at all: written at start-up and when
// the overlay style changes, read without a lock by the level callback.
#pragma once

#include <atomic>

namespace murmex::shell {

std::atomic<bool>& overlay_enabled();

}  // namespace murmex::shell
