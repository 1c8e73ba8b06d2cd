#include "models/partial_download.h"

namespace murmex::models {

Result<PartialDownload> PartialDownload::open(std::filesystem::path path, std::uint64_t offset, Runtime* hash_on) {
  auto file = offset > 0 ? platform::open_output_file_at_end(path) : platform::create_output_file(path);
  if (!file) return std::move(file).take_error();
  PartialDownload partial(std::move(path), std::move(*file), offset);
  if (hash_on) partial.hasher_ = std::make_unique<StreamHasher>(*hash_on, partial.path_, offset);
  return partial;
}

Status PartialDownload::write(std::string_view chunk) {
  std::size_t written = 0;
  auto status = file_->write({reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()}, written);
  size_ += written;
  if (!status) return status;
  if (hasher_) hasher_->feed(chunk);
  return {};
}

Status PartialDownload::close() { return file_->close(); }

Result<std::string> PartialDownload::digest() {
  if (!hasher_) return make_error("no digest was computed");
  return hasher_->finish();
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace murmex::models
