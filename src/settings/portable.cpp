#include "settings/portable.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/core.h>

#include "brand/brand.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "platform/files.h"

namespace murmex::settings {
namespace {

namespace fs = std::filesystem;

// Marker text written by copies released under the product's earlier name.
constexpr std::string_view kLegacyMarker = "Brisko Portable Mode";

// The marker's text, when it can be read as UTF-8. Read through the
// platform's bounded reader of outside files: a folder, a device or a huge
// file in the marker's place is just no marker, and must never stop the start.
std::optional<std::string> read_marker_text(const fs::path& path) {
  constexpr std::uint64_t kMaxMarkerBytes = 64 * 1024;  // far above any marker text
  auto bytes = platform::read_outside_file(path, kMaxMarkerBytes);
  if (!bytes || !unicode::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

bool is_valid_marker(std::string_view text) {
  std::string_view trimmed = unicode::trim(text);
  return trimmed.starts_with(brand::brand().portable_marker) || trimmed.starts_with(kLegacyMarker);
}

// Like a plain existence test, an error while looking counts as "nothing there".
bool something_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// Step 5 of the decision: use the data folder, creating it when absent.
std::optional<fs::path> use_data_dir(const fs::path& data, std::FILE* err) {
  if (!something_exists(data) && !platform::create_private_folders(data)) return std::nullopt;
  fmt::print(err, "[portable] data dir: {}\n", utf8_path(data));
  std::fflush(err);
  return data;
}

// Undecided until the decision is stored; readers load `g_decided` (acquire)
// and then read `g_dir`, which is never written again.
std::once_flag g_once;
std::atomic<bool> g_decided{false};
std::optional<fs::path> g_dir;

}  // namespace

std::optional<fs::path> decide_portable_data_dir(const platform::ProcessInfo& process, std::FILE* err) {
  auto exe = process.executable_path();
  if (!exe || exe->empty()) return std::nullopt;
  std::error_code ec;
  fs::path executable = fs::absolute(*exe, ec);
  if (ec) return std::nullopt;
  fs::path folder = executable.parent_path();
  if (folder.empty() || folder == executable) return std::nullopt;

  fs::path marker = folder / "portable";
  fs::path data = folder / "Data";

  auto text = read_marker_text(marker);
  if (text && is_valid_marker(*text)) return use_data_dir(data, err);

  if (!something_exists(marker)) return std::nullopt;
  if (!something_exists(data)) return std::nullopt;

  // Older versions wrote an empty marker beside an existing data folder.
  fmt::print(err, "[portable] upgrading legacy empty marker to magic string\n");
  std::fflush(err);
  {
    // A failed write is harmless: this copy still runs portable and the
    // upgrade is tried again at the next start.
    std::ofstream out(marker, std::ios::binary | std::ios::trunc);
    out << brand::brand().portable_marker;
  }
  return use_data_dir(data, err);
}

void init_portable_mode(const platform::ProcessInfo& process) {
  std::call_once(g_once, [&] {
    g_dir = decide_portable_data_dir(process);
    g_decided.store(true, std::memory_order_release);
  });
}

std::optional<fs::path> portable_data_dir() {
  if (!g_decided.load(std::memory_order_acquire)) return std::nullopt;
  return g_dir;
}

Result<fs::path> app_data_dir(const AppHandle& app) {
  if (auto portable = portable_data_dir()) return *portable;
  return app.platform().paths->app_data_dir(brand::brand().identifier);
}

Result<fs::path> app_log_dir(const AppHandle& app) {
  if (auto portable = portable_data_dir()) return *portable / "logs";
  return app.platform().paths->app_log_dir(brand::brand().identifier);
}

}  // namespace murmex::settings
