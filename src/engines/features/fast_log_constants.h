// The constants of the program's fast natural logarithm, in a header with no
// includes: the wide feature paths are compiled with instructions the baseline
// build may not have, and take nothing from a header that could emit code.
#pragma once

namespace murmex::engines::fast_log {

// ln x = ln m + e ln 2 with m in [sqrt(1/2), sqrt(2)); ln m = ln(1 + f) from a
// degree-9 minimax polynomial in f, and ln 2 split into a part exact in float
// (0.693359375) and a small correction, so e ln 2 adds no rounding error.
// Shared with the wide feature paths, which compute the same logarithm.
inline constexpr float kSqrtHalf = 0.707106781186547524f;
inline constexpr float kLn2High = 0.693359375f;
inline constexpr float kLn2Low = -2.12194440e-4f;
inline constexpr float kP[9] = {7.0376836292e-2f,  -1.1514610310e-1f, 1.1676998740e-1f,
                                -1.2420140846e-1f, 1.4249322787e-1f,  -1.6668057665e-1f,
                                2.0000714765e-1f,  -2.4999993993e-1f, 3.3333331174e-1f};

}  // namespace murmex::engines::fast_log
