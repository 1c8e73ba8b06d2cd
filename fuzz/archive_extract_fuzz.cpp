// Feeds arbitrary bytes as a gzip + tar archive to the confined extraction:
// it must never crash and never write anything outside its folder. Each run
// unpacks into a fresh folder inside a parent that holds nothing else. The
// first byte chooses the layer to fuzz: odd, the bytes are the compressed
// archive as they are; even, they are a tar stream that is gzip-compressed
// first, so mutations reach the tar reader instead of dying in the decoder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <archive.h>
#include <archive_entry.h>

#include "models/archive_extract.h"

namespace fs = std::filesystem;

namespace {

la_ssize_t append(struct archive*, void* out, const void* data, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

// `bytes` compressed as one gzip stream.
std::string gzip(std::string_view bytes) {
  std::string out;
  struct archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_raw(writer);
  archive_write_open(writer, &out, nullptr, &append, nullptr);
  struct archive_entry* entry = archive_entry_new();
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_write_header(writer, entry);
  archive_write_data(writer, bytes.data(), bytes.size());
  archive_entry_free(entry);
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path parent = fs::temp_directory_path() / ("murmex-archive-fuzz-" + std::to_string(::getpid()));
  const fs::path dest = parent / "dest";
  std::error_code ec;
  fs::remove_all(parent, ec);
  fs::create_directories(dest);
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string archive = (data[0] & 1) != 0 ? std::string(rest) : gzip(rest);
  (void)murmex::archive::extract_tar_gz_bytes(archive, dest);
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
