// One way to read a JSON object into a record with the strict reader: a table
// of the keys read (in declared order) and which are required; unknown keys
// are skipped, a read key given twice and a missing required key are errors
// (the first missing one in declared order is reported).
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <string_view>

#include "common/json_errors.h"
#include "models/strict_json.h"

namespace murmex::models {

// `read_member(i)` reads the value of key i.
template <std::size_t N, typename ReadMember>
Status read_record(strict_json::Reader& r, std::string_view type_name, const std::array<std::string_view, N>& keys,
                   const std::array<bool, N>& required, ReadMember&& read_member) {
  if (auto s = r.begin_object(type_name); !s) return s;
  std::bitset<N> seen;
  while (true) {
    auto key = r.next_key();
    if (!key) return std::move(key).take_error();
    if (!*key) break;
    std::size_t index = N;
    for (std::size_t i = 0; i < N; ++i) {
      if (keys[i] == **key) {
        index = i;
        break;
      }
    }
    if (index == N) {
      if (auto s = r.skip_value(); !s) return s;
      continue;
    }
    if (seen.test(index)) return r.error(json::duplicate_field(keys[index]));
    seen.set(index);
    if (auto s = read_member(index); !s) return s;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (required[i] && !seen.test(i)) return r.error(json::missing_field(keys[i]));
  }
  return {};
}

}  // namespace murmex::models
