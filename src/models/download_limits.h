// How large a model download may grow. What the catalog says of a model,
// with room to spare, bounds the file a server may send for it and what its
// archive may unpack to, so a faulty or hostile server cannot fill the disk.
#pragma once

#include <cstdint>
#include <limits>

#include "models/model_info.h"

namespace murmex::models {

// A model's stated size is rounded down to whole MiB (the legacy entries'
// sizes were written by hand), a new upload of the same model may have grown
// a little, and an archive unpacks to somewhat more than it weighs. Twice the
// stated size plus 64 MiB admits all of that, yet stops a server that sends
// gigabytes for a model of megabytes.
inline constexpr std::uint64_t kDownloadSizeFactor = 2;
inline constexpr std::uint64_t kDownloadSizeSlack = std::uint64_t{64} << 20;

// A model folder holds a handful of files; an archive with more entries than
// this is not a model.
inline constexpr std::uint64_t kMaxArchiveEntries = 10'000;

// The most bytes a download of `model`, or its unpacked archive, may hold.
inline std::uint64_t download_size_cap(const ModelInfo& model) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  if (model.size_mb > (kMost - kDownloadSizeSlack) / (kDownloadSizeFactor * kMiB)) return kMost;
  return model.size_mb * kDownloadSizeFactor * kMiB + kDownloadSizeSlack;
}

}  // namespace murmex::models
