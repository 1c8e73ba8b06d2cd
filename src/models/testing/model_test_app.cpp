#include "models/testing/model_test_app.h"

#include <system_error>

#include "common/utf8_path.h"
#include "models/hf_cache.h"
#include "platform/testing/gguf_writer.h"

namespace murmex::models::test_support {

namespace fs = std::filesystem;

ModelTestApp::ModelTestApp(std::string_view scratch_prefix) : scratch(scratch_prefix) {
  desktop->set_data_root(scratch.path() / "roaming");
  desktop->set_home_dir(scratch.path() / "home");
  desktop->set_env_var("HF_HOME", utf8_path(scratch.path() / "hf"));
  fs::create_directories(resources_dir());
  resources->set_root(resources_dir());
  auto platform = platform::sim::make_platform(desktop);
  platform.events = events;
  platform.resources = resources;
  app = std::make_unique<AppHandle>(platform, clock, stores);
}

murmex::test_support::NetworkOverrides ModelTestApp::network_overrides() const {
  return murmex::test_support::NetworkOverrides(
      [app = app.get()](const http::NetworkOverrides& overrides) { app->set_network(overrides); });
}

fs::path ModelTestApp::data_dir() const { return scratch.path() / "roaming" / "com.murmex.app"; }
fs::path ModelTestApp::models_dir() const { return data_dir() / "models"; }

std::string speech_gguf(std::string_view name, std::string_view architecture, const std::vector<std::string>& languages) {
  murmex::test_support::GgufWriter writer;
  writer.set_string("general.architecture", architecture);
  if (!name.empty()) writer.set_string("general.name", name);
  if (!languages.empty()) writer.set_strings("general.languages", languages);
  return writer.bytes();
}

fs::path add_cached_file(const fs::path& cache_root, std::string_view repo_id, std::string_view revision,
                         std::string_view commit, std::string_view file, std::string_view content) {
  const fs::path repo = cache_root / path_from_utf8(hf_repo_folder_name(repo_id));
  write_file(repo / "refs" / path_from_utf8(revision), commit);
  const fs::path blob = path_from_utf8("blob-" + std::string(commit).substr(0, 8) + "-" + std::string(file));
  write_file(repo / "blobs" / blob, content);
  const fs::path entry = repo / "snapshots" / path_from_utf8(commit) / path_from_utf8(file);
  fs::create_directories(entry.parent_path());
  std::error_code ec;
  fs::create_symlink(fs::path("..") / ".." / "blobs" / blob, entry, ec);
  // Where no link can be made (wine has none), the content itself stands in
  // the snapshot, as the program's own downloads leave it there.
  if (ec) fs::rename(repo / "blobs" / blob, entry);
  return entry;
}

}  // namespace murmex::models::test_support
