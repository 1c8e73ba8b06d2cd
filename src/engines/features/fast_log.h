// Natural logarithms of a row of feature energies, four at a time. The
// features take one logarithm per band and frame, which the library routine
// makes a fifth of their cost; this stays within two units in the last place.
#pragma once

#include <span>

#include "engines/features/fast_log_constants.h"

namespace murmex::engines {

// Each value becomes its natural logarithm. Values that are not positive normal
// finite floats (never the clamped energies) go through std::log.
void log_in_place(std::span<float> values);

}  // namespace murmex::engines
