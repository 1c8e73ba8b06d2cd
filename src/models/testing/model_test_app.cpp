#include "models/testing/model_test_app.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "models/hf_cache.h"

namespace murmex::models::test_support {

namespace fs = std::filesystem;

ModelTestApp::ModelTestApp(std::string_view scratch_prefix) : scratch(scratch_prefix) {
  desktop->set_data_root(scratch.path() / "roaming");
  desktop->set_home_dir(scratch.path() / "home");
  desktop->set_env_var("HF_HOME", (scratch.path() / "hf").string());
  fs::create_directories(resources_dir());
  resources->set_root(resources_dir());
  auto platform = platform::sim::make_platform(desktop);
  platform.events = events;
  platform.resources = resources;
  app = std::make_unique<AppHandle>(platform, clock, stores);
}

fs::path ModelTestApp::data_dir() const { return scratch.path() / "roaming" / "com.murmex.app"; }
fs::path ModelTestApp::models_dir() const { return data_dir() / "models"; }

std::string GgufBuilder::u32_bytes(std::uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

std::string GgufBuilder::u64_bytes(std::uint64_t v) {
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

std::string GgufBuilder::gguf_string(std::string_view s) { return u64_bytes(s.size()) + std::string(s); }

GgufBuilder& GgufBuilder::raw(std::string_view key, std::uint32_t type, std::string_view value_bytes) {
  body_ += gguf_string(key) + u32_bytes(type) + std::string(value_bytes);
  ++pairs_;
  return *this;
}

GgufBuilder& GgufBuilder::string(std::string_view key, std::string_view value) { return raw(key, 8, gguf_string(value)); }
GgufBuilder& GgufBuilder::u8(std::string_view key, std::uint8_t value) {
  return raw(key, 0, std::string(1, static_cast<char>(value)));
}
GgufBuilder& GgufBuilder::u16(std::string_view key, std::uint16_t value) { return raw(key, 2, u32_bytes(value).substr(0, 2)); }
GgufBuilder& GgufBuilder::i32(std::string_view key, std::int32_t value) {
  return raw(key, 5, u32_bytes(static_cast<std::uint32_t>(value)));
}
GgufBuilder& GgufBuilder::f32(std::string_view key, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return raw(key, 6, u32_bytes(bits));
}
GgufBuilder& GgufBuilder::boolean(std::string_view key, bool value) { return raw(key, 7, std::string(1, value ? 1 : 0)); }
GgufBuilder& GgufBuilder::strings(std::string_view key, const std::vector<std::string>& values) {
  std::string value = u32_bytes(8) + u64_bytes(values.size());
  for (const auto& v : values) value += gguf_string(v);
  return raw(key, 9, value);
}
GgufBuilder& GgufBuilder::i32s(std::string_view key, const std::vector<std::int32_t>& values) {
  std::string value = u32_bytes(5) + u64_bytes(values.size());
  for (auto v : values) value += u32_bytes(static_cast<std::uint32_t>(v));
  return raw(key, 9, value);
}
GgufBuilder& GgufBuilder::declare_count(std::uint64_t count) {
  declared_ = count;
  return *this;
}

std::string GgufBuilder::bytes() const {
  return "GGUF" + u32_bytes(version_) + u64_bytes(0) + u64_bytes(declared_.value_or(pairs_)) + body_;
}

std::string speech_gguf(std::string_view name, std::string_view architecture, const std::vector<std::string>& languages) {
  GgufBuilder b;
  b.string("general.architecture", architecture);
  if (!name.empty()) b.string("general.name", name);
  if (!languages.empty()) b.strings("general.languages", languages);
  return b.bytes();
}

void write_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path add_cached_file(const fs::path& cache_root, std::string_view repo_id, std::string_view revision,
                         std::string_view commit, std::string_view file, std::string_view content) {
  const fs::path repo = cache_root / hf_repo_folder_name(repo_id);
  write_file(repo / "refs" / std::string(revision), commit);
  const std::string blob = "blob-" + std::string(commit).substr(0, 8) + "-" + std::string(file);
  write_file(repo / "blobs" / blob, content);
  const fs::path entry = repo / "snapshots" / std::string(commit) / std::string(file);
  fs::create_directories(entry.parent_path());
  fs::create_symlink(fs::path("..") / ".." / "blobs" / blob, entry);
  return entry;
}

}  // namespace murmex::models::test_support
