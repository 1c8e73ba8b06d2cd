#include "models/hf_cache.h"

#include <fstream>
#include <system_error>

#include "common/unicode.h"
#include "common/utf8_path.h"
#include "platform/files.h"

namespace murmex::models {
namespace {

namespace fs = std::filesystem;

bool is_safe_part(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  return part.find_first_of(std::string_view("\\\0:", 3)) == std::string_view::npos;
}

// Every "/"-separated part is safe; at most `max_parts` of them (0: any number).
bool safe_parts(std::string_view text, std::size_t max_parts) {
  std::size_t parts = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('/', start);
    std::string_view part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!is_safe_part(part)) return false;
    ++parts;
    if (max_parts != 0 && parts > max_parts) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace

std::optional<fs::path> hf_cache_root(const AppHandle& app) {
  const auto& platform = app.platform();
  if (platform.environment) {
    if (auto home = platform.environment->get("HF_HOME"); home && !home->empty() && unicode::is_valid_utf8(*home)) {
      return path_from_utf8(*home) / "hub";
    }
  }
  if (!platform.paths) return std::nullopt;
  auto profile = platform.paths->home_dir();
  if (!profile) return std::nullopt;
  return *profile / ".cache" / "huggingface" / "hub";
}

std::string hf_repo_folder_name(std::string_view repo_id) {
  std::string name = "models--";
  for (char c : repo_id) {
    if (c == '/') {
      name += "--";
    } else {
      name += c;
    }
  }
  return name;
}

bool is_safe_repo_id(std::string_view repo_id) { return safe_parts(repo_id, 2); }
bool is_safe_revision(std::string_view revision) { return safe_parts(revision, 0); }
bool is_safe_repo_file(std::string_view file) { return safe_parts(file, 0); }
bool is_safe_commit(std::string_view commit) { return safe_parts(commit, 1); }

std::optional<fs::path> hf_repo_folder(const fs::path& root, std::string_view repo_id) {
  if (!is_safe_repo_id(repo_id)) return std::nullopt;
  return root / path_from_utf8(hf_repo_folder_name(repo_id));
}

std::optional<std::string> read_hf_ref(const fs::path& repo_folder, std::string_view revision) {
  if (!is_safe_revision(revision)) return std::nullopt;
  // A ref holds a commit id; anything far longer is not one and is not read whole.
  constexpr std::size_t kLimit = 4096;
  auto text = platform::read_outside_file(repo_folder / "refs" / path_from_utf8(revision), kLimit);
  if (!text) return std::nullopt;
  return std::string(unicode::trim(*text));
}

std::optional<fs::path> resolve_hf_snapshot_path(const fs::path& root, std::string_view repo_id,
                                                 std::string_view revision, std::string_view file) {
  auto folder = hf_repo_folder(root, repo_id);
  if (!folder || !is_safe_repo_file(file)) return std::nullopt;
  auto commit = read_hf_ref(*folder, revision);
  if (!commit || !is_safe_commit(*commit)) return std::nullopt;
  fs::path path = *folder / "snapshots" / path_from_utf8(*commit) / path_from_utf8(file);
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  return path;
}

std::optional<fs::path> resolve_hf_cached_file(const fs::path& root, std::string_view repo_id,
                                               std::string_view revision, std::string_view file) {
  if (auto path = resolve_hf_snapshot_path(root, repo_id, revision, file)) return path;
  if (revision == "main") return std::nullopt;
  return resolve_hf_snapshot_path(root, repo_id, "main", file);
}

std::optional<fs::path> resolve_hf_cached_file(const AppHandle& app, std::string_view repo_id,
                                               std::string_view revision, std::string_view file) {
  auto root = hf_cache_root(app);
  if (!root) return std::nullopt;
  return resolve_hf_cached_file(*root, repo_id, revision, file);
}

}  // namespace murmex::models
