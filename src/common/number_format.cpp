#include "common/number_format.h"

#include <charconv>
#include <cmath>

namespace murmex {
namespace {

template <typename F>
std::string shortest(F value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;  // 64 bytes always suffice for the shortest form
  std::string text(buffer, end);
  // A whole value prints as "1" or "1e+21"; keep it recognisably floating point.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string format_double(double value) { return shortest(value); }
std::string format_float(float value) { return shortest(value); }

}  // namespace murmex
