#include "commands/folder_commands.h"

#include <system_error>

#include <fmt/format.h>

#include "common/utf8_path.h"
#include "phrases/dictionary_packs.h"
#include "platform/files.h"
#include "platform/process_launcher.h"
#include "settings/portable.h"

namespace murmex::commands {
namespace {

namespace fs = std::filesystem;

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// The launcher reports success once the handler has started, whatever it
// then finds, so a missing folder is caught here.
Status open_folder(const AppHandle& app, const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    return make_error("{}: {}", utf8_path(folder), ec.message());
  }
  return app.platform().launcher->open_uri(file_uri(folder));
}

Status open_resolved(const AppHandle& app, const Result<fs::path>& folder, std::string_view resolve_failure,
                     std::string_view open_failure) {
  if (!folder) return make_error("{}: {}", resolve_failure, folder.error());
  if (auto opened = open_folder(app, *folder); !opened) return make_error("{}: {}", open_failure, opened.error());
  return {};
}

}  // namespace

std::string file_uri(const fs::path& path) {
  // The URI carries the name's UTF-8 whatever the system's narrow encoding is.
  const std::u8string generic_text = path.generic_u8string();
  const std::string generic(generic_text.begin(), generic_text.end());
  std::string_view generic_view = generic;
  std::string out = "file://";
  const bool drive = generic.size() >= 2 && generic[1] == ':' &&
                     ((generic[0] >= 'A' && generic[0] <= 'Z') || (generic[0] >= 'a' && generic[0] <= 'z'));
  if (drive) {
    out += '/';
    out.append(generic, 0, 2);  // "C:" stays as it is
    generic_view.remove_prefix(2);
  }
  for (unsigned char c : generic_view) {
    if (unreserved(c) || c == '/') out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

Status open_recordings_folder(const AppHandle& app) {
  auto dir = settings::app_data_dir(app);
  Result<fs::path> folder = dir ? Result<fs::path>(*dir / "recordings") : Result<fs::path>(std::move(dir).take_error());
  return open_resolved(app, folder, "Failed to get app data directory", "Failed to open recordings folder");
}

Status open_log_dir(const AppHandle& app) {
  return open_resolved(app, settings::app_log_dir(app), "Failed to get log directory", "Failed to open log directory");
}

// For the folders users drop their own files into.
static Status create_and_open(const AppHandle& app, const fs::path& folder, std::string_view name) {
  if (auto created = platform::create_private_folders(folder, folder.parent_path()); !created)
    return make_error("Failed to create {} folder: {}", name, created.error());
  if (auto opened = open_folder(app, folder); !opened) return make_error("Failed to open {} folder: {}", name, opened.error());
  return {};
}

Status open_models_dir(const AppHandle& app) {
  auto dir = settings::app_data_dir(app);
  if (!dir) return make_error("Failed to get app data directory: {}", dir.error());
  return create_and_open(app, *dir / "models", "models");
}

Status open_dictionaries_folder(const AppHandle& app) {
  return create_and_open(app, phrases::ensure_dictionaries_dir(app), "dictionaries");
}

Status open_app_data_dir(const AppHandle& app) {
  return open_resolved(app, settings::app_data_dir(app), "Failed to get app data directory",
                       "Failed to open app data directory");
}

}  // namespace murmex::commands
