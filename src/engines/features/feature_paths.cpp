#include "engines/features/feature_paths.h"

#include <vector>

#include "engines/features/mel_batch.h"

namespace murmex::engines {
namespace {

std::vector<FeaturePath> detect_paths() {
  std::vector<FeaturePath> paths{FeaturePath::Baseline};
#if MURMEX_MEL_BATCH_X86
  // The builtin checks that the system saves the wide registers too (XGETBV),
  // not only that the processor has the instructions.
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (avx2) paths.push_back(FeaturePath::Avx2);
  if (avx2 && __builtin_cpu_supports("avx512f")) paths.push_back(FeaturePath::Avx512);
#endif
  return paths;
}

const std::vector<FeaturePath>& paths() {
  static const std::vector<FeaturePath> detected = detect_paths();
  return detected;
}

}  // namespace

std::span<const FeaturePath> supported_feature_paths() { return paths(); }

FeaturePath best_feature_path() { return paths().back(); }

std::string_view feature_path_name(FeaturePath path) {
  switch (path) {
    case FeaturePath::Baseline: return "baseline";
    case FeaturePath::Avx2: return "avx2";
    case FeaturePath::Avx512: return "avx512";
  }
  return "unknown";
}

}  // namespace murmex::engines
