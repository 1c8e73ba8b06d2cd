// The curated catalog of local language models (GGUF files), compiled in,
// and the folder where such files live: the catalog with each file's state on
// disk, the GGUF files of the folder, and removing a catalog model's file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/app_handle.h"
#include "common/result.h"
#include "platform/page_event.h"

namespace murmex::json {
struct RecordSpec;
}

namespace murmex::assist {

// The list of local language models changed; the pages ask for it again.
using LlmModelsUpdatedEvent = platform::NullEvent<platform::PageEvents::kLlmModelsUpdated>;

// One catalog entry. The first ten fields are the compiled-in row;
// `downloaded` and `active` are filled per listing.
struct LlmModelInfo {
  std::string id;  // the pages' key; not the file name
  std::string name;
  std::string params;
  std::uint64_t size_bytes = 0;  // the complete file's exact size
  std::string license;
  bool commercial_ok = false;
  bool recommended = false;
  std::string note;
  std::string url;
  std::string filename;  // inside the language-model folder
  bool downloaded = false;
  bool active = false;
  bool operator==(const LlmModelInfo&) const = default;
};

// One GGUF file found in the language-model folder.
struct LocalModelInfo {
  std::string name;  // the catalog's name for a catalog file, else the file name
  std::string path;
  std::uint64_t size_bytes = 0;
  bool active = false;
  bool operator==(const LocalModelInfo&) const = default;
};

const json::RecordSpec& json_fields(const LlmModelInfo*);
const json::RecordSpec& json_fields(const LocalModelInfo*);

// The compiled-in rows, in catalog order, a fresh list on every call.
std::vector<LlmModelInfo> llm_catalog();
// The row whose id is exactly `id`.
std::optional<LlmModelInfo> find_llm_model(std::string_view id);

// The data directory's "models/llm"; a relative "models/llm" when the data
// directory cannot be resolved. Resolving creates nothing.
std::filesystem::path llm_models_dir(const AppHandle& app);

// Whether a stored model path names `path`: the stored text with surrounding
// white space removed, not empty, and equal component by component, either
// separator accepted.
bool is_active_model_path(std::string_view stored, const std::filesystem::path& path);

// The catalog with `downloaded` (the file is a regular file of exactly the
// row's size; any size when the row's is 0) and `active` filled in.
std::vector<LlmModelInfo> list_llm_models(const AppHandle& app);

// Every entry of the folder whose name has a "gguf" extension in any letter
// case, sorted stably by the lower-cased display name. A folder that cannot
// be listed gives an empty list.
std::vector<LocalModelInfo> list_local_models(const AppHandle& app);

// Removes the catalog model's file and its ".partial" companion; when it was
// the active model, clears `local_llm_model_path`; then tells every window
// ("llm-models-updated"). A missing file is no error. Errors: "Unknown LLM
// model: {}", "Failed to delete model file: {}".
Status delete_llm_model(const AppHandle& app, std::string_view id);

}  // namespace murmex::assist
