// Number printing: shortest decimal text that reads back as the same value,
// with ".0" on whole values, as the JSON writers and error texts need.
#pragma once

#include <chrono>
#include <string>

namespace murmex {

// Shortest round-trip text of a double; whole values get ".0" ("1.0", "60.0"),
// exponents have neither "+" nor leading zeros ("1e21", "1e-7").
// Non-finite values give "NaN", "inf" or "-inf" (callers writing JSON write null instead).
std::string format_double(double value);

// Same for a single-precision value: the shortest text that reads back as the same float
// (0.7f prints "0.7", not 0.699999988079071).
std::string format_float(float value);

// A duration with its unit, as the timing records print it: "1.5ms", "250µs", "2s".
std::string format_duration(std::chrono::nanoseconds duration);

// The same unit choice with a fixed number of decimals, rounded half up within
// the unit: "1.25s", "3.00ms", "12.50µs", "7.00ns".
std::string format_duration_fixed(std::chrono::nanoseconds duration, int decimals);

}  // namespace murmex
