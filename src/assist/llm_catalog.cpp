#include "assist/llm_catalog.h"

#include <algorithm>
#include <system_error>

#include "common/json_record.h"
#include "common/log.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "platform/events.h"
#include "settings/portable.h"
#include "settings/settings_service.h"

namespace murmex::assist {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLlmCatalogLogTarget = "murmex_app_lib::llm_catalog";

using json::field;

constexpr json::FieldSpec kModelFields[] = {
    field<&LlmModelInfo::id>("id", {}, "Stable catalog id, the pages' key for the model; not the file name."),
    field<&LlmModelInfo::name>("name", {}, "Display name."),
    field<&LlmModelInfo::params>("params", {}, "The parameter count, for display."),
    field<&LlmModelInfo::size_bytes>("size_bytes", {}, "Exact size of the GGUF file in bytes."),
    field<&LlmModelInfo::license>("license", {}, "Licence label shown as a badge."),
    field<&LlmModelInfo::commercial_ok>("commercial_ok", {}, "Whether the licence permits commercial use."),
    field<&LlmModelInfo::recommended>("recommended", {}, "Whether this is the recommended default."),
    field<&LlmModelInfo::note>("note", {}, "A one-line note on the model's trade-off."),
    field<&LlmModelInfo::url>("url", {}, "Direct download URL of the GGUF file."),
    field<&LlmModelInfo::filename>("filename", {}, "The file's name in the language-model folder."),
    field<&LlmModelInfo::downloaded>("downloaded", {},
                                     "Live: the file is in the language-model folder with exactly `size_bytes` bytes."),
    field<&LlmModelInfo::active>("active", {}, "Live: the file's path equals `local_llm_model_path`."),
};
constexpr json::RecordSpec kModel{
    .name = "LlmModelInfo",
    .fields = kModelFields,
    .doc = "One curated local language model that can be downloaded to power the transform actions."};

constexpr json::FieldSpec kLocalFields[] = {
    field<&LocalModelInfo::name>("name", {}, "The catalog name for a catalog file, else the bare file name."),
    field<&LocalModelInfo::path>("path", {}, "Absolute path of the file."),
    field<&LocalModelInfo::size_bytes>("size_bytes", {}, "The file's size in bytes."),
    field<&LocalModelInfo::active>("active", {}, "Whether this file is the selected local model."),
};
constexpr json::RecordSpec kLocal{
    .name = "LocalModelInfo",
    .fields = kLocalFields,
    .doc = "A GGUF model file in the language-model folder: a catalog download or one the user put there."};

LlmModelInfo row(std::string id, std::string name, std::string params, std::uint64_t size, std::string license,
                 bool commercial_ok, bool recommended, std::string note, std::string_view owner,
                 std::string_view repository, std::string filename) {
  std::string url = "https://huggingface.co/";
  url.append(owner).append("/").append(repository).append("/resolve/main/").append(filename);
  return LlmModelInfo{std::move(id), std::move(name), std::move(params), size, std::move(license), commercial_ok,
                      recommended, std::move(note), std::move(url), std::move(filename)};
}

// Separators of either kind: a path typed on Windows names the same file.
fs::path as_path(std::string_view text) {
  std::string normalised(text);
  std::replace(normalised.begin(), normalised.end(), '\\', '/');
  return fs::path(std::u8string(normalised.begin(), normalised.end()));
}

std::string path_text(const fs::path& path) { return unicode::decode_utf8_lossy(utf8_path(path)); }

// The text after the last dot; a name whose only dot leads it has none.
bool has_gguf_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return unicode::to_lower(name.substr(dot + 1)) == "gguf";
}

}  // namespace

const json::RecordSpec& json_fields(const LlmModelInfo*) { return kModel; }
const json::RecordSpec& json_fields(const LocalModelInfo*) { return kLocal; }

std::vector<LlmModelInfo> llm_catalog() {
  std::vector<LlmModelInfo> rows;
  rows.reserve(4);
  rows.push_back(row("gemma-4-e2b-it", "Gemma 4 E2B Instruct", "~2.3B (E2B)", 3106736256, "Apache-2.0", true, true,
                     "Google's latest small instruct model (Apache-2.0). Recommended default \u2014 strong quality, "
                     "commercially usable, runs on the offline engine.",
                     "unsloth", "gemma-4-E2B-it-GGUF", "gemma-4-E2B-it-Q4_K_M.gguf"));
  rows.push_back(row("qwen2.5-1.5b-instruct", "Qwen2.5 1.5B Instruct", "1.5B", 986048768, "Apache-2.0", true, false,
                     "Clean (Apache-2.0), fast, and a small download. A reliable, lightweight alternative \u2014 works "
                     "with the current offline engine.",
                     "bartowski", "Qwen2.5-1.5B-Instruct-GGUF", "Qwen2.5-1.5B-Instruct-Q4_K_M.gguf"));
  rows.push_back(row("qwen2.5-3b-instruct", "Qwen2.5 3B Instruct", "3B", 1929903264, "Qwen Research License", false,
                     false,
                     "Best quality at this size, but NON-COMMERCIAL (Qwen Research License) \u2014 personal use only.",
                     "bartowski", "Qwen2.5-3B-Instruct-GGUF", "Qwen2.5-3B-Instruct-Q4_K_M.gguf"));
  rows.push_back(row("phi-3.5-mini-instruct", "Phi-3.5 Mini Instruct", "3.8B", 2393232672, "MIT", true, false,
                     "Capable and clean (MIT). Larger download; strong instruction-following.", "bartowski",
                     "Phi-3.5-mini-instruct-GGUF", "Phi-3.5-mini-instruct-Q4_K_M.gguf"));
  return rows;
}

std::optional<LlmModelInfo> find_llm_model(std::string_view id) {
  for (auto& model : llm_catalog()) {
    if (model.id == id) return std::move(model);
  }
  return std::nullopt;
}

fs::path llm_models_dir(const AppHandle& app) {
  auto data = settings::app_data_dir(app);
  return (data ? *data : fs::path()) / "models" / "llm";
}

bool is_active_model_path(std::string_view stored, const fs::path& path) {
  const std::string_view active = unicode::trim(stored);
  if (active.empty()) return false;
  return as_path(active) == as_path(utf8_path(path));
}

std::vector<LlmModelInfo> list_llm_models(const AppHandle& app) {
  const fs::path folder = llm_models_dir(app);
  const std::string active = settings::get_settings(app).local_llm_model_path;
  auto models = llm_catalog();
  for (auto& model : models) {
    const fs::path path = folder / model.filename;
    std::error_code ec;
    // A symbolic link is not taken for the file: the size check would be the target's.
    const auto status = fs::symlink_status(path, ec);
    if (!ec && fs::is_regular_file(status)) {
      const auto size = fs::file_size(path, ec);
      model.downloaded = !ec && (model.size_bytes == 0 || size == model.size_bytes);
    }
    model.active = is_active_model_path(active, path);
  }
  return models;
}

std::vector<LocalModelInfo> list_local_models(const AppHandle& app) {
  const fs::path folder = llm_models_dir(app);
  const std::string active = settings::get_settings(app).local_llm_model_path;
  const auto catalog = llm_catalog();
  std::vector<LocalModelInfo> found;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string file_name = utf8_path(it->path().filename());
    if (!unicode::is_valid_utf8(file_name) || !has_gguf_extension(file_name)) continue;
    std::string name = file_name;
    for (const auto& model : catalog) {
      if (model.filename == file_name) {
        name = model.name;
        break;
      }
    }
    std::error_code size_ec;
    const std::uint64_t size = it->is_directory(size_ec) ? 0 : it->file_size(size_ec);
    const fs::path path = folder / it->path().filename();
    found.push_back(LocalModelInfo{std::move(name), path_text(path), size_ec ? 0 : size,
                                   is_active_model_path(active, path)});
  }
  std::vector<std::pair<std::string, LocalModelInfo>> keyed;
  keyed.reserve(found.size());
  for (auto& model : found) keyed.emplace_back(unicode::to_lower(model.name), std::move(model));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<LocalModelInfo> sorted;
  sorted.reserve(keyed.size());
  for (auto& [key, model] : keyed) sorted.push_back(std::move(model));
  return sorted;
}

Status delete_llm_model(const AppHandle& app, std::string_view id) {
  auto model = find_llm_model(id);
  if (!model) return make_error("Unknown LLM model: {}", id);
  const fs::path folder = llm_models_dir(app);
  const fs::path path = folder / model->filename;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) {
    if (!fs::remove(path, ec) && ec) return make_error("Failed to delete model file: {}", ec.message());
    LOG_INFO(kLlmCatalogLogTarget, "Deleted language model file {}", path_text(path));
  }
  // A partial download left behind is only clutter: it may stay.
  std::error_code partial_ec;
  (void)fs::remove(folder / (model->filename + ".partial"), partial_ec);

  auto active = settings::get_settings(app).local_llm_model_path;
  if (is_active_model_path(active, path)) {
    auto stored = settings::save_settings(app, [&](settings::AppSettings& s) {
      if (is_active_model_path(s.local_llm_model_path, path)) s.local_llm_model_path.clear();
    });
    if (!stored) return make_error("The model file was deleted, but it is still the chosen model: {}", stored.error());
  }
  (void)platform::emit(*app.platform().events, LlmModelsUpdatedEvent{});
  return {};
}

}  // namespace murmex::assist
