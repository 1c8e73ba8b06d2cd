#include "common/number_format.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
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
  // to_chars writes the exponent as printf does ("1e+21", "1e-07"); the
  // shortest form that reads back the same is "1e21", "1e-7".
  if (auto e = text.find('e'); e != std::string::npos) {
    std::size_t digits = e + 1;
    if (text[digits] == '-') ++digits;
    std::size_t first = text[e + 1] == '+' ? e + 2 : digits;
    while (first + 1 < text.size() && text[first] == '0') ++first;
    text.erase(digits, first - digits);
    return text;
  }
  // A whole value prints as "1"; keep it recognisably floating point.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string format_double(double value) { return shortest(value); }
std::string format_float(float value) { return shortest(value); }

std::string format_duration(std::chrono::nanoseconds duration) {
  const auto ns = std::max<std::int64_t>(duration.count(), 0);
  struct Unit {
    std::int64_t size;
    const char* suffix;
  };
  static constexpr Unit kUnits[] = {{1'000'000'000, "s"}, {1'000'000, "ms"}, {1'000, "µs"}, {1, "ns"}};
  for (const Unit& unit : kUnits) {
    if (ns < unit.size && unit.size != 1) continue;
    std::string text = std::to_string(ns / unit.size);
    if (std::int64_t rest = ns % unit.size; rest != 0) {
      std::string digits = std::to_string(rest);
      std::string fraction = std::string(std::to_string(unit.size).size() - 1 - digits.size(), '0') + digits;
      while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
      text += '.' + fraction;
    }
    return text + unit.suffix;
  }
  return "0ns";
}

std::string format_duration_fixed(std::chrono::nanoseconds duration, int decimals) {
  const auto ns = std::max<std::int64_t>(duration.count(), 0);
  decimals = std::clamp(decimals, 0, 9);
  struct Unit {
    std::int64_t size;
    const char* suffix;
  };
  static constexpr Unit kUnits[] = {{1'000'000'000, "s"}, {1'000'000, "ms"}, {1'000, "µs"}, {1, "ns"}};
  const Unit* unit = &kUnits[3];
  for (const Unit& candidate : kUnits) {
    if (ns >= candidate.size) {
      unit = &candidate;
      break;
    }
  }
  // Scaled to units of 10^-decimals of the unit, rounded half up. The unit stays
  // the one chosen before rounding, so 999.999ms prints as "1000.00ms".
  std::int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  // The remainder stays below 10^9 and the scale at most 10^9, so nothing overflows.
  const std::int64_t scaled = ns / unit->size * scale + ((ns % unit->size) * scale * 2 + unit->size) / (2 * unit->size);
  std::string text = std::to_string(scaled / scale);
  if (decimals > 0) {
    std::string fraction = std::to_string(scaled % scale);
    text += '.' + std::string(static_cast<std::size_t>(decimals) - fraction.size(), '0') + fraction;
  }
  return text + unit->suffix;
}

}  // namespace murmex
