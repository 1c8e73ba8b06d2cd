#include "models/discovery.h"

#include <system_error>
#include <unordered_set>

#include "common/log.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "models/gguf_reader.h"
#include "models/hf_cache.h"

namespace murmex::models {
namespace {

namespace fs = std::filesystem;
constexpr const char* kDiscoveryLogTarget = "murmex_app_lib::managers::model";

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The capabilities and languages a GGUF header declares, into a record.
void apply_metadata(ModelInfo& m, const GgufMetadata& meta) {
  m.supports_translation = meta.translate.value_or(false);
  m.supports_streaming = meta.streaming.value_or(false);
  m.supports_language_detection = meta.lang_detect.value_or(false);
  m.supported_languages = normalize_languages(meta.languages.value_or(std::vector<std::string>{}));
  m.supports_language_selection = m.supported_languages.size() > 1;
}

std::optional<std::string> trimmed_name(const GgufMetadata& meta) {
  if (!meta.name) return std::nullopt;
  std::string_view name = unicode::trim(*meta.name);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

std::string strip_all_gguf_endings(std::string name) {
  while (ends_with(name, ".gguf")) name.resize(name.size() - 5);
  return name;
}

// The repository id a cache folder name stands for, or none.
std::optional<std::string> repo_id_of_folder(std::string_view name) {
  if (name.size() < 8 || name.substr(0, 8) != "models--") return std::nullopt;
  std::string id;
  std::string_view rest = name.substr(8);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '-' && i + 1 < rest.size() && rest[i + 1] == '-') {
      id += '/';
      ++i;
    } else {
      id += rest[i];
    }
  }
  if (!is_safe_repo_id(id)) return std::nullopt;
  return id;
}

// The revision whose ref is used: "main" when it is a file, else the first
// file of "refs" in listing order.
std::optional<std::string> choose_revision(const fs::path& repo) {
  std::error_code ec;
  if (fs::is_regular_file(repo / "refs" / "main", ec)) return std::string("main");
  fs::directory_iterator it(repo / "refs", ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::error_code type_ec;
    const std::string name = utf8_path(it->path().filename());
    if (it->is_regular_file(type_ec) && unicode::is_valid_utf8(name)) return name;
  }
  return std::nullopt;
}

}  // namespace

std::string display_name_from_stem(std::string_view stem) {
  std::string spaced(stem);
  for (char& c : spaced) {
    if (c == '-' || c == '_') c = ' ';
  }
  std::string out;
  for (std::string_view word : unicode::split_white_space(spaced)) {
    if (!out.empty()) out += ' ';
    std::size_t pos = 0;
    unicode::next_code_point(word, pos);
    out += unicode::to_upper(word.substr(0, pos));
    out += word.substr(pos);
  }
  return out;
}

Status discover_custom_models(const fs::path& models_dir, RegistryMap& registry) {
  std::error_code ec;
  (void)fs::status(models_dir, ec);
  if (ec) return {};  // a folder that is not there holds nothing
  std::unordered_set<std::string> known_files;
  for (const auto& [id, model] : registry) {
    if (model.engine_type == EngineType::TranscribeCpp && !model.is_directory) known_files.insert(model.filename);
  }
  fs::directory_iterator it(models_dir, ec);
  if (ec) return make_error("cannot list {}: {}", utf8_path(models_dir), ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      LOG_WARN(kDiscoveryLogTarget, "Failed to read directory entry: {}", ec.message());
      break;
    }
    const fs::path path = it->path();
    std::error_code type_ec;
    if (!fs::is_regular_file(path, type_ec)) continue;
    const std::string name = utf8_path(path.filename());
    if (!unicode::is_valid_utf8(name)) continue;
    if (name.front() == '.' || unicode::char_count(name) < 4) continue;
    std::string stem;
    bool gguf = false;
    if (ends_with(name, ".bin")) {
      stem = name.substr(0, name.size() - 4);
    } else if (ends_with(name, ".gguf")) {
      stem = name.substr(0, name.size() - 5);
      gguf = true;
    } else {
      continue;
    }
    if (known_files.count(name) != 0 || registry.count(stem) != 0) continue;

    std::error_code size_ec;
    std::uint64_t size = fs::file_size(path, size_ec);
    if (size_ec) {
      LOG_WARN(kDiscoveryLogTarget, "Failed to get metadata for {}: {}", name, size_ec.message());
      size = 0;
    }
    const GgufMetadata meta = gguf ? read_gguf_metadata(path) : GgufMetadata{};
    ModelInfo m;
    m.id = stem;
    m.name = trimmed_name(meta).value_or(display_name_from_stem(stem));
    m.description = "Not officially supported";
    m.filename = name;
    m.source = LocalSource{};
    m.size_mb = size / 1048576;
    m.is_downloaded = true;
    m.engine_type = EngineType::TranscribeCpp;
    m.is_custom = true;
    apply_metadata(m, meta);
    LOG_INFO(kDiscoveryLogTarget, "Discovered custom speech-library model: {} ({}, {} MB, streaming: {})", m.id, name, m.size_mb,
             m.supports_streaming);
    registry.insert_or_assign(m.id, std::move(m));
  }
  return {};
}

void discover_hf_cache_models(const AppHandle& app, RegistryMap& registry) {
  auto root = hf_cache_root(app);
  std::error_code ec;
  if (!root || !fs::is_directory(*root, ec)) return;
  std::unordered_set<std::string> known;  // repo id, NUL, file name
  for (const auto& [id, model] : registry) {
    if (const auto* hub = std::get_if<HuggingFaceSource>(&model.source)) {
      known.insert(hub->repo_id + '\0' + model.filename);
    }
  }
  fs::directory_iterator repos(*root, ec);
  if (ec) return;
  for (; repos != fs::directory_iterator(); repos.increment(ec)) {
    if (ec) return;
    const std::string folder = unicode::decode_utf8_lossy(utf8_path(repos->path().filename()));
    auto repo_id = repo_id_of_folder(folder);
    if (!repo_id) continue;
    const fs::path repo = repos->path();
    auto revision = choose_revision(repo);
    if (!revision) continue;
    auto commit = read_hf_ref(repo, *revision);
    if (!commit || !is_safe_commit(*commit)) continue;
    std::error_code list_ec;
    fs::directory_iterator files(repo / "snapshots" / *commit, list_ec);
    if (list_ec) continue;
    for (; files != fs::directory_iterator(); files.increment(list_ec)) {
      if (list_ec) break;
      const std::string file = unicode::decode_utf8_lossy(utf8_path(files->path().filename()));
      if (file.size() <= 4 || !ends_with(file, ".gguf")) continue;
      if (known.count(*repo_id + '\0' + file) != 0) continue;
      const std::string id = *repo_id + "/" + file;
      if (registry.count(id) != 0) continue;
      const GgufMetadata meta = read_gguf_metadata(files->path());
      if (!meta.architecture_supported) continue;
      std::error_code size_ec;
      std::uint64_t size = fs::file_size(files->path(), size_ec);
      if (size_ec) size = 0;
      ModelInfo m;
      m.id = id;
      m.name = trimmed_name(meta).value_or(strip_all_gguf_endings(file));
      m.description = "From Hugging Face cache: " + *repo_id;
      m.filename = file;
      m.source = HuggingFaceSource{*repo_id, *revision};
      m.size_mb = size / 1048576;
      m.is_downloaded = true;
      m.engine_type = EngineType::TranscribeCpp;
      apply_metadata(m, meta);
      LOG_INFO(kDiscoveryLogTarget, "Discovered HF cache model: {} ({})", id, *repo_id);
      registry.insert_or_assign(id, std::move(m));
    }
  }
}

}  // namespace murmex::models
