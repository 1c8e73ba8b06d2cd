// Files for tests: the source tree's shipped resources, whole-file reads and
// writes, FIFOs, and a scratch folder of the test's own that is removed again
// when the test ends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace murmex::test_support {

// The source tree the tests were built from (MURMEX_SOURCE_DIR when set).
std::filesystem::path source_dir();
// A file below the tree's resources/ folder, e.g. "models/silero_vad_v4.onnx".
std::filesystem::path resource_path(std::string_view relative);

// An absolute path that names nothing on this system, written as on POSIX
// systems ("/opt/lib/libfake.so"); on Windows it gets a drive ("C:/opt/...").
std::filesystem::path nowhere_path(std::string_view posix_path);

// The whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Creates or replaces the file with `contents`, creating missing folders.
void write_file(const std::filesystem::path& path, std::string_view contents);
// A FIFO at `path`, for readers that must not wait on one; false when the
// system makes none.
bool make_fifo(const std::filesystem::path& path);
// Whether this system makes symbolic links in `folder`: Windows makes them
// only with a privilege, wine makes none.
bool makes_symlinks(const std::filesystem::path& folder);
// `size` bytes of a fixed pattern that repeats only after a long stretch, so
// a misplaced or missing piece of a transfer shows.
std::string patterned_bytes(std::size_t size);

// A fresh, empty folder of its own, named after `prefix`, the process and the
// running test, under the system's temporary folder; removed with everything in it on
// destruction.
class ScratchDir {
 public:
  explicit ScratchDir(std::string_view prefix = "murmex");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace murmex::test_support
