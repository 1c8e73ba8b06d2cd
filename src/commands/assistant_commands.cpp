// The assistant's commands: the transforms, the document and medical-code
// features, the chat and its back end, and the local language models. This
// edition has no language-model support: the probes say no, the commands
// that would do language-model work reply the edition's fixed message once
// their arguments have been read (so a malformed call still gets the argument
// error), and only the listings, the per-task lookup, cancelling and deleting
// a catalog model's file do real work.
#include <cstdint>
#include <string>
#include <vector>

#include "assist/assistant.h"
#include "assist/edition.h"
#include "assist/llm_catalog.h"
#include "commands/command_groups.h"
#include "common/unicode.h"
#include "settings/settings_service.h"

namespace murmex::commands {
namespace {

using assist::BackendStatus;
using bridge::Async;
using bridge::command;
using bridge::Sync;

Error not_in_this_edition() { return Error{std::string(assist::kNotInThisEdition)}; }

// ---- transforms, documents and codes

Result<std::string> ai_transform(std::string text, std::string action) { return assist::ai_transform(text, action); }

Result<std::string> ai_transform_custom(std::string text, std::string instruction) {
  return assist::ai_transform_custom(text, instruction);
}

// The file at `path` is never opened.
Result<std::string> read_pdf_text(std::string path) { return assist::read_pdf_text(path); }
Result<std::string> ocr_pdf(std::string path) { return assist::ocr_pdf(path); }

Result<std::string> summarize_document(std::string text, std::string instruction) {
  return assist::summarize_document(text, instruction);
}

Result<std::vector<assist::CodeCheck>> check_icd10_codes(std::string text) { return assist::check_icd10_codes(text); }

// Loads the record as the check for a configured provider or a local model
// would; nothing in it can make this true here.
bool ai_transform_available(const AppHandle& app) {
  (void)settings::get_settings(app);
  return assist::kLanguageModelFeatures;
}

bool get_transform_reasoning(const AppHandle& app) { return settings::get_settings(app).transform_reasoning; }

Status set_transform_reasoning(const AppHandle& app, bool enabled) {
  return settings::save_settings(app, [&](settings::AppSettings& s) { s.transform_reasoning = enabled; });
}

// ---- chat and its back end

Status chat_stream(std::uint64_t id, std::vector<assist::ChatMessage> messages, std::uint32_t n_ctx) {
  return assist::chat_stream(id, messages, n_ctx);
}

// No chat turn runs in this edition, so there is nothing to stop.
Status chat_cancel(std::uint64_t /*id*/) { return {}; }

bool chat_available() { return assist::kLanguageModelFeatures; }
bool ai_chat_supported() { return assist::kLanguageModelFeatures; }

Result<BackendStatus> sidecar_ensure_started() { return assist::sidecar_ensure_started(); }
BackendStatus sidecar_status() { return assist::backend_status(); }

// ---- local language models

std::vector<assist::LlmModelInfo> list_llm_models(const AppHandle& app) { return assist::list_llm_models(app); }
std::vector<assist::LocalModelInfo> list_local_models(const AppHandle& app) {
  return assist::list_local_models(app);
}

Status set_local_model(std::string /*path*/) { return not_in_this_edition(); }

std::string get_task_model(const AppHandle& app, std::string role) {
  const auto settings = settings::get_settings(app);
  auto it = settings.task_models.find(role);
  if (it == settings.task_models.end()) return {};
  return std::string(unicode::trim(it->second));
}

Status set_task_model(std::string /*role*/, std::string /*path*/) { return not_in_this_edition(); }

// Neither the folder nor a partial file is created.
Status download_llm_model(std::string /*id*/) { return not_in_this_edition(); }

// This edition starts no language-model download (see download_llm_model),
// so no download of `id` can be running: there is no flag to set.
Status cancel_llm_download(std::string /*id*/) { return {}; }

Status select_llm_model(std::string /*id*/) { return not_in_this_edition(); }

Status delete_llm_model(const AppHandle& app, std::string id) { return assist::delete_llm_model(app, id); }

const bridge::CommandRow kAssistantRows[] = {
    // Transforms, documents and medical codes.
    command<"ai_transform", Async, &ai_transform, "text", "action">(
        "Transforms `text` with the built-in action named by `action` (formal, summarize, rewrite, explain, extract) "
        "through the best available language-model back end. This edition has none and replies an error."),
    command<"ai_transform_custom", Async, &ai_transform_custom, "text", "instruction">(
        "Transforms `text` by the user's own instruction, which becomes the system prompt. This edition has no "
        "language-model back end and replies an error."),
    command<"read_pdf_text", Async, &read_pdf_text, "path">(
        "Rejected in this edition without reading the file: replies \"AI features are not included in this "
        "edition.\""),
    command<"ocr_pdf", Async, &ocr_pdf, "path">("Rejected in this edition without reading the file, with the same error."),
    command<"summarize_document", Async, &summarize_document, "text", "instruction">(
        "Rejected in this edition without processing the text, with the same error."),
    command<"check_icd10_codes", Sync, &check_icd10_codes, "text">(
        "Checks the diagnosis codes found in `text`. Rejected in this edition, which holds no ICD-10 table, with "
        "the same error."),
    command<"ai_transform_available", Sync, &ai_transform_available>(
        "Whether the transform chips of the review card are enabled; always false in this edition."),
    command<"get_transform_reasoning", Sync, &get_transform_reasoning>(
        "Whether the transforms let a reasoning model think before answering (`transform_reasoning`)."),
    command<"set_transform_reasoning", Sync, &set_transform_reasoning, "enabled">(
        "Switches whether the transforms let the model reason before answering."),

    // Chat and its back end.
    command<"chat_stream", Async, &chat_stream, "id", "messages", "n_ctx">(
        "Streams a chat reply to `messages` with the selected local model in a context window of `nCtx`. This "
        "build has no local model support: it replies an error and emits nothing."),
    command<"chat_cancel", Sync, &chat_cancel, "id">("Asks the chat turn `id` in progress to stop generating."),
    command<"chat_available", Sync, &chat_available>("Whether offline chat is usable; always false in this edition."),
    command<"ai_chat_supported", Sync, &ai_chat_supported>(
        "Whether this edition has local language-model support at all: fixed when the program is built; false "
        "here, so the pages hide the chat."),
    command<"sidecar_ensure_started", Async, &sidecar_ensure_started>(
        "Rejected in this edition, which has no model process to start: replies \"AI features are not included in "
        "this edition.\""),
    command<"sidecar_status", Sync, &sidecar_status>(
        "Which language-model back end is answering; in this edition none (`backend` \"none\", `ctx` 0)."),

    // Local language models.
    command<"list_llm_models", Sync, &list_llm_models>(
        "The curated catalog of local language models with their state on disk: `downloaded` when the file is "
        "in the language-model folder with exactly the catalog's size, `active` when its path is "
        "`local_llm_model_path`."),
    command<"list_local_models", Sync, &list_local_models>(
        "Every \".gguf\" file in the language-model folder, sorted by display name, with the active one marked."),
    command<"set_local_model", Sync, &set_local_model, "path">(
        "Points the active local model at a \".gguf\" file. Rejected in this edition."),
    command<"get_task_model", Sync, &get_task_model, "role">(
        "The per-task model override for `role`, or the empty string when the role uses the chat model."),
    command<"set_task_model", Sync, &set_task_model, "role", "path">(
        "Sets or clears the per-task model override for `role`. Rejected in this edition."),
    command<"download_llm_model", Async, &download_llm_model, "id">(
        "Downloads a catalog model into the language-model folder. Rejected in this edition."),
    command<"cancel_llm_download", Sync, &cancel_llm_download, "id">(
        "Cancels the download of `id` in progress; replies null also when none is running."),
    command<"select_llm_model", Sync, &select_llm_model, "id">(
        "Makes a downloaded catalog model the active local model. Rejected in this edition."),
    command<"delete_llm_model", Sync, &delete_llm_model, "id">(
        "Deletes a catalog model's file; when it was the active model, also clears `local_llm_model_path`."),
};

}  // namespace

std::span<const bridge::CommandRow> assistant_rows() { return kAssistantRows; }

}  // namespace murmex::commands
