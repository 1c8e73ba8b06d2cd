#include "common/testing/test_files.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murmex::test_support {

namespace fs = std::filesystem;

fs::path source_dir() {
  if (const char* dir = std::getenv("MURMEX_SOURCE_DIR"); dir != nullptr && *dir != '\0') return dir;
  return fs::path(MURMEX_BUILT_SOURCE_DIR);
}

fs::path resource_path(std::string_view relative) { return source_dir() / "resources" / relative; }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view contents) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

fs::path nowhere_path(std::string_view posix_path) {
#ifdef _WIN32
  return fs::path("C:" + std::string(posix_path));
#else
  return fs::path(std::string(posix_path));
#endif
}

#ifdef _WIN32
// Windows has no FIFOs in the file system.
bool make_fifo(const fs::path&) { return false; }
#else
bool make_fifo(const fs::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }
#endif

bool makes_symlinks(const fs::path& folder) {
  const fs::path probe = folder / ".symlink-probe";
  std::error_code ec;
  fs::create_symlink("nothing", probe, ec);
  if (ec) return false;
  fs::remove(probe, ec);
  return true;
}

std::string patterned_bytes(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 31 + i / 4093) & 0xFF);
  return out;
}

ScratchDir::ScratchDir(std::string_view prefix) {
  std::string name = std::string(prefix) + "_" + std::to_string(::getpid());
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    name += "_" + std::string(info->test_suite_name()) + "_" + info->name();
  }
  // Several folders in one test each get their own name.
  static std::atomic<unsigned> made{0};
  name += "_" + std::to_string(made.fetch_add(1));
  // Parameterised test names carry '/'.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  path_ = fs::temp_directory_path() / name;
  fs::remove_all(path_);
  fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace murmex::test_support
