// Feeds arbitrary bytes as a gzip + tar archive to the confined extraction:
// it must never crash and never write anything outside its folder. Each run
// unpacks into a fresh folder inside a parent that holds nothing else.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/archive_extract.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path parent = fs::temp_directory_path() / ("murmex-archive-fuzz-" + std::to_string(::getpid()));
  const fs::path dest = parent / "dest";
  std::error_code ec;
  fs::remove_all(parent, ec);
  fs::create_directories(dest);
  (void)murmex::archive::extract_tar_gz_bytes(std::string_view(reinterpret_cast<const char*>(data), size), dest);
  // Only the destination may exist beside it.
  for (const auto& entry : fs::directory_iterator(parent)) {
    if (entry.path() != dest) std::abort();
  }
  // No link that leads out, and no device or pipe.
  for (auto it = fs::recursive_directory_iterator(dest); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_symlink()) {
      const fs::path target = fs::read_symlink(it->path());
      if (target.is_absolute()) std::abort();
      for (const auto& part : target) {
        if (part == "..") std::abort();
      }
    } else if (it->is_character_file() || it->is_block_file() || it->is_fifo() || it->is_socket()) {
      std::abort();
    }
  }
  fs::remove_all(parent, ec);
  return 0;
}
