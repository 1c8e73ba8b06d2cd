// The assistant's commands through the in-process bridge over the simulated
// desktop: the fixed replies of this edition (after the arguments have been
// read), the transform-reasoning setting, the per-task lookup, and the local
// language-model listings and deletion over a real folder.
#include <filesystem>

#include <gtest/gtest.h>

#include "assist/llm_catalog.h"
#include "commands/command_groups.h"
#include "commands/command_table.h"
#include "commands/testing/catalogue_lines.h"
#include "commands/testing/pages.h"
#include "common/json_record.h"
#include "common/testing/test_files.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "settings/settings_service.h"
#include "text/testing/text_app.h"

namespace murmex::commands {
namespace {

namespace fs = std::filesystem;

using bridge::ReplyBody;
using settings::AppSettings;
using test_support::err;
using test_support::ok;

constexpr const char* kEdition = "AI features are not included in this edition.";

std::string missing(std::string_view command, std::string_view key) {
  return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", key, command, command,
                     key);
}
std::string invalid(std::string_view command, std::string_view key, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

#ifndef _WIN32
// A file of exactly `size` bytes; sparse, so the catalog's gigabytes cost nothing.
void sized_file(const fs::path& path, std::uint64_t size) {
  ::murmex::test_support::write_file(path, "");
  fs::resize_file(path, size);
}
#endif

class AssistantCommandsTest : public ::testing::Test {
 protected:
  ReplyBody call(std::string name, std::string_view args = "{}") { return pages.call(std::move(name), args); }
  AppSettings stored() const { return settings::get_settings(*t.app); }
  void edit(const std::function<void(AppSettings&)>& change) { ASSERT_TRUE(settings::update_settings(*t.app, change)); }
  fs::path folder() const { return assist::llm_models_dir(*t.app); }
  static std::string text(const fs::path& path) { return utf8_path(path); }

  text::testing::TextApp t;
  test_support::Pages pages{*t.app};
};

TEST_F(AssistantCommandsTest, EveryLanguageModelCommandReadsItsArgumentsFirstThenRepliesTheEditionsAnswer) {
  // Settings that would name a local model and a task override change nothing.
  edit([](AppSettings& s) {
    s.local_llm_model_path = "/models/llm/gemma-4-E2B-it-Q4_K_M.gguf";
    s.task_models["transform"] = "/models/llm/x.gguf";
    s.transform_reasoning = true;
  });
  const AppSettings before = stored();
  const std::string kStatus =
      R"({"backend":"none","ctx":0,"reason":"AI features are not included in this edition.","starting":false})";
  struct Case {
    const char* command;
    const char* args;
    ReplyBody reply;
  };
  const Case cases[] = {
      // Probes: false whatever the settings hold.
      {"ai_transform_available", "{}", ok("false")},
      {"chat_available", "{}", ok("false")},
      {"ai_chat_supported", "{}", ok("false")},
      {"check_apple_intelligence_available", "{}", ok("false")},
      {"sidecar_status", "{}", ok(kStatus)},
      {"sidecar_status", "{}", ok(kStatus)},
      {"sidecar_ensure_started", "{}", err(kEdition)},

      {"check_icd10_codes", "{}", err(missing("check_icd10_codes", "text"))},
      {"check_icd10_codes", R"({"text":5})", err(invalid("check_icd10_codes", "text", "invalid type: integer `5`, expected a string"))},
      {"check_icd10_codes", R"({"text":"E11.9 and Z99.99"})", err(kEdition)},

      {"chat_cancel", "{}", err(missing("chat_cancel", "id"))},
      {"chat_cancel", R"({"id":-1})", err(invalid("chat_cancel", "id", "invalid value: integer `-1`, expected u64"))},
      {"chat_cancel", R"({"id":1.5})", err(invalid("chat_cancel", "id", "invalid type: floating point `1.5`, expected u64"))},
      {"chat_cancel", R"({"id":"3"})", err(invalid("chat_cancel", "id", "invalid type: string \"3\", expected u64"))},
      {"chat_cancel", R"({"id":0})", ok("null")},
      {"chat_cancel", R"({"id":18446744073709551615})", ok("null")},

      {"chat_stream", R"({"messages":[],"nCtx":4096})", err(missing("chat_stream", "id"))},
      {"chat_stream", R"({"id":1,"messages":[{"role":"user"}],"nCtx":4096})",
       err(invalid("chat_stream", "messages", "missing field `content`"))},
      {"chat_stream", R"({"id":1,"messages":[["user"]],"nCtx":4096})",
       err(invalid("chat_stream", "messages", "invalid length 1, expected struct ChatMessage with 2 elements"))},
      {"chat_stream", R"({"id":1,"messages":[],"nCtx":4294967296})",
       err(invalid("chat_stream", "nCtx", "invalid value: integer `4294967296`, expected u32"))},
      {"chat_stream", R"({"id":1,"messages":[],"n_ctx":4096})", err(missing("chat_stream", "nCtx"))},
      {"chat_stream", R"({"id":1,"messages":[{"role":"user","role":"system","content":"hi"}],"nCtx":4096})",
       err(invalid("chat_stream", "messages", "duplicate field `role`"))},
      {"chat_stream", R"({"id":1,"id":2,"messages":[],"nCtx":4096})", err(invalid("chat_stream", "id", "duplicate field `id`"))},
      {"chat_stream", R"({"id":1,"messages":[{"role":"user","content":"hi","at":1},["assistant","hello"]],"nCtx":4096})",
       err("This build was compiled without local model support.")},

      {"summarize_document", R"({"text":"t"})", err(missing("summarize_document", "instruction"))},
      {"summarize_document", R"({"text":"","instruction":""})", err(kEdition)},
      {"read_pdf_text", "{}", err(missing("read_pdf_text", "path"))},
      {"read_pdf_text", R"({"path":"/no/such/file.pdf"})", err(kEdition)},
      {"ocr_pdf", R"({"path":null})", err(invalid("ocr_pdf", "path", "invalid type: null, expected a string"))},
      {"ocr_pdf", R"({"path":"/no/such/file.pdf"})", err(kEdition)},

      // The action is looked up before the text is looked at, the text before the instruction.
      {"ai_transform", R"({"action":"formal"})", err(missing("ai_transform", "text"))},
      {"ai_transform", R"({"text":"hi"})", err(missing("ai_transform", "action"))},
      {"ai_transform", R"({"text":"","action":"Formal"})", err("unknown AI action: Formal")},
      {"ai_transform", R"({"text":" \t\n","action":"summarize"})", err("No text to transform")},
      {"ai_transform", R"({"text":"Pt stable.","action":"extract"})", err(kEdition)},
      {"ai_transform_custom", R"({"text":"x"})", err(missing("ai_transform_custom", "instruction"))},
      {"ai_transform_custom", R"({"text":"","instruction":""})", err("No text to transform")},
      {"ai_transform_custom", R"({"text":"x","instruction":"  "})",
       err("Enter an instruction \u2014 what should I do with the text?")},
      {"ai_transform_custom", R"({"text":"x","instruction":"shorter"})", err(kEdition)},

      {"set_local_model", "{}", err(missing("set_local_model", "path"))},
      {"set_local_model", R"({"path":"/models/llm/a.gguf"})", err(kEdition)},
      {"set_task_model", R"({"role":"transform"})", err(missing("set_task_model", "path"))},
      {"set_task_model", R"({"role":"transform","path":""})", err(kEdition)},
      {"select_llm_model", R"({"id":3})", err(invalid("select_llm_model", "id", "invalid type: integer `3`, expected a string"))},
      {"select_llm_model", R"({"id":"gemma-4-e2b-it"})", err(kEdition)},
      {"download_llm_model", "{}", err(missing("download_llm_model", "id"))},
      {"download_llm_model", R"({"id":"gemma-4-e2b-it"})", err(kEdition)},
      {"download_llm_model", R"({"id":"not-in-the-catalog"})", err(kEdition)},
      {"cancel_llm_download", "{}", err(missing("cancel_llm_download", "id"))},
      {"cancel_llm_download", R"({"id":"gemma-4-e2b-it"})", ok("null")},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.reply) << c.command << " " << c.args;

  EXPECT_EQ(stored(), before);
  EXPECT_TRUE(t.events->events().empty());
  EXPECT_FALSE(fs::exists(folder().parent_path()));  // no folder, no partial file
}

TEST_F(AssistantCommandsTest, TransformReasoningAndTaskModelsAreReadFromTheSettings) {
  EXPECT_EQ(call("get_transform_reasoning"), ok("false"));
  EXPECT_EQ(call("set_transform_reasoning", R"({"enabled":"true"})"),
            err(invalid("set_transform_reasoning", "enabled", "invalid type: string \"true\", expected a boolean")));
  EXPECT_EQ(call("set_transform_reasoning", R"({"enabled":true})"), ok("null"));
  EXPECT_TRUE(stored().transform_reasoning);
  EXPECT_EQ(call("get_transform_reasoning"), ok("true"));

  edit([](AppSettings& s) { s.task_models = {{"transform", " /m/x.gguf \n"}, {"summary", "/m/y.gguf"}}; });
  EXPECT_EQ(call("get_task_model", R"({"role":"transform"})"), ok(R"("/m/x.gguf")"));
  EXPECT_EQ(call("get_task_model", R"({"role":"Transform"})"), ok(R"("")"));
  EXPECT_EQ(call("get_task_model", R"({"role":"chat"})"), ok(R"("")"));
  EXPECT_EQ(call("get_task_model", "{}"), err(missing("get_task_model", "role")));
}

#ifndef _WIN32
// POSIX only: its folder holds what a Windows folder cannot (two names that
// differ only in letter case, a name that is no UTF-8, a symbolic link).
TEST_F(AssistantCommandsTest, ListingsShowTheFolderAsItIs) {
  // No folder: the whole catalog, nothing on disk.
  auto catalog = assist::llm_catalog();
  EXPECT_EQ(call("list_llm_models"), ok(json::to_text(catalog)));
  EXPECT_EQ(call("list_local_models"), ok("[]"));

  fs::create_directories(folder());
  sized_file(folder() / "gemma-4-E2B-it-Q4_K_M.gguf", 3106736256 + 1);
  sized_file(folder() / "Qwen2.5-1.5B-Instruct-Q4_K_M.gguf", 986048768);
  // The catalog's file name in another letter case is not the catalog's file.
  sized_file(folder() / "qwen2.5-3b-instruct-q4_k_m.gguf", 1929903264);
  sized_file(folder() / "phi-target.bin", 2393232672);
  fs::create_symlink(folder() / "phi-target.bin", folder() / "Phi-3.5-mini-instruct-Q4_K_M.gguf");
  for (const char* name : {"beta.gguf", "Alpha.GGUF", "alpha.gguf"}) ::murmex::test_support::write_file(folder() / name, "gguf");
  // Skipped: no extension, another one, and a name that is no UTF-8.
  for (const char* name : {".gguf", "notes.txt", "model.gguf.partial", "\xFF\xFE.gguf"}) {
    ::murmex::test_support::write_file(folder() / name, "x");
  }
  fs::create_directory(folder() / "dir.gguf");
  // The active model's path as stored may carry white space around it.
  const fs::path qwen = folder() / "Qwen2.5-1.5B-Instruct-Q4_K_M.gguf";
  edit([&](AppSettings& s) { s.local_llm_model_path = "  " + text(qwen) + " \n"; });

  catalog[1].downloaded = true;  // exact size; one byte over, or through a link, is no download
  catalog[1].active = true;
  const ReplyBody listed = call("list_llm_models");
  EXPECT_EQ(listed, ok(json::to_text(catalog)));
  EXPECT_TRUE(listed.text.starts_with(
      R"j([{"id":"gemma-4-e2b-it","name":"Gemma 4 E2B Instruct","params":"~2.3B (E2B)","size_bytes":3106736256,)j"
      R"j("license":"Apache-2.0","commercial_ok":true,"recommended":true,"note":"Google's latest small instruct )j"
      "model (Apache-2.0). Recommended default \u2014 strong quality, commercially usable, runs on the offline "
      R"j(engine.","url":"https://huggingface.co/unsloth/gemma-4-E2B-it-GGUF/resolve/main/gemma-4-E2B-it-Q4_K_M.gguf",)j"
      R"j("filename":"gemma-4-E2B-it-Q4_K_M.gguf","downloaded":false,"active":false},)j"))
      << listed.text;
  sized_file(folder() / "gemma-4-E2B-it-Q4_K_M.gguf", 3106736256 - 1);
  EXPECT_EQ(call("list_llm_models"), listed);

  // The two spellings of alpha lower to one key and keep the folder's order.
  std::vector<std::string> alphas;
  for (const auto& entry : fs::directory_iterator(folder())) {
    const std::string name = text(entry.path().filename());
    if (name == "Alpha.GGUF" || name == "alpha.gguf") alphas.push_back(name);
  }
  ASSERT_EQ(alphas.size(), 2u);
  auto local = [&](std::string name, const std::string& file, std::uint64_t size, bool active = false) {
    return assist::LocalModelInfo{std::move(name), text(folder() / file), size, active};
  };
  const std::vector<assist::LocalModelInfo> expected = {
      local(alphas[0], alphas[0], 4),
      local(alphas[1], alphas[1], 4),
      local("beta.gguf", "beta.gguf", 4),
      local("dir.gguf", "dir.gguf", 0),
      local("Gemma 4 E2B Instruct", "gemma-4-E2B-it-Q4_K_M.gguf", 3106736256 - 1),
      local("Phi-3.5 Mini Instruct", "Phi-3.5-mini-instruct-Q4_K_M.gguf", 2393232672),
      local("Qwen2.5 1.5B Instruct", "Qwen2.5-1.5B-Instruct-Q4_K_M.gguf", 986048768, true),
      local("qwen2.5-3b-instruct-q4_k_m.gguf", "qwen2.5-3b-instruct-q4_k_m.gguf", 1929903264),
  };
  EXPECT_EQ(call("list_local_models"), ok(json::to_text(expected)));
}
#endif

TEST_F(AssistantCommandsTest, DeleteRemovesACatalogFileAndItsPartialAndClearsTheActiveModel) {
  fs::create_directories(folder());
  const fs::path qwen = folder() / "Qwen2.5-3B-Instruct-Q4_K_M.gguf";
  ::murmex::test_support::write_file(qwen, "model");
  ::murmex::test_support::write_file(folder() / "Qwen2.5-3B-Instruct-Q4_K_M.gguf.partial", "part");
  ::murmex::test_support::write_file(folder() / "own.gguf", "mine");
  edit([&](AppSettings& s) { s.local_llm_model_path = text(qwen) + " "; });

  // Only catalog ids: a hand-placed file cannot be deleted through this.
  for (const char* id : {"own.gguf", "Qwen2.5-3B-Instruct-Q4_K_M.gguf", "QWEN2.5-3B-INSTRUCT"}) {
    EXPECT_EQ(call("delete_llm_model", fmt::format(R"({{"id":"{}"}})", id)), err(fmt::format("Unknown LLM model: {}", id)));
  }
  EXPECT_EQ(call("delete_llm_model", R"({"id":1})"),
            err(invalid("delete_llm_model", "id", "invalid type: integer `1`, expected a string")));
  EXPECT_TRUE(t.events->events().empty());

  EXPECT_EQ(call("delete_llm_model", R"({"id":"qwen2.5-3b-instruct"})"), ok("null"));
  EXPECT_FALSE(fs::exists(qwen));
  EXPECT_FALSE(fs::exists(folder() / "Qwen2.5-3B-Instruct-Q4_K_M.gguf.partial"));
  EXPECT_TRUE(fs::exists(folder() / "own.gguf"));
  EXPECT_EQ(stored().local_llm_model_path, "");
  ASSERT_EQ(t.events->count("llm-models-updated"), 1u);
  EXPECT_EQ(t.events->events().back().payload_json, "null");
  EXPECT_EQ(t.events->events().back().target, platform::EventTarget::all_windows());

  // An absent file is no error; an active path naming another model stays,
  // one naming the absent file is cleared.
  edit([&](AppSettings& s) { s.local_llm_model_path = text(folder() / "own.gguf"); });
  EXPECT_EQ(call("delete_llm_model", R"({"id":"qwen2.5-3b-instruct"})"), ok("null"));
  EXPECT_EQ(stored().local_llm_model_path, text(folder() / "own.gguf"));
  EXPECT_EQ(t.events->count("llm-models-updated"), 2u);
  edit([&](AppSettings& s) { s.local_llm_model_path = text(qwen); });
  EXPECT_EQ(call("delete_llm_model", R"({"id":"qwen2.5-3b-instruct"})"), ok("null"));
  EXPECT_EQ(stored().local_llm_model_path, "");
  EXPECT_EQ(t.events->count("llm-models-updated"), 3u);

  // A file that cannot be removed: the error, and neither the setting nor the pages hear of it.
  const fs::path phi = folder() / "Phi-3.5-mini-instruct-Q4_K_M.gguf";
  fs::create_directories(phi / "inside");
  edit([&](AppSettings& s) { s.local_llm_model_path = text(phi); });
  const ReplyBody refused = call("delete_llm_model", R"({"id":"phi-3.5-mini-instruct"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.text.starts_with("Failed to delete model file: ")) << refused.text;
  EXPECT_TRUE(fs::exists(phi));
  EXPECT_EQ(stored().local_llm_model_path, text(phi));
  EXPECT_EQ(t.events->count("llm-models-updated"), 3u);
}

TEST(AssistantCommandRows, CatalogueEntriesAndRecords) {
  const std::vector<std::string> expected = {
      "ai_transform async (text: string, action: string) -> string | error",
      "ai_transform_custom async (text: string, instruction: string) -> string | error",
      "read_pdf_text async (path: string) -> string | error",
      "ocr_pdf async (path: string) -> string | error",
      "summarize_document async (text: string, instruction: string) -> string | error",
      "check_icd10_codes sync (text: string) -> CodeCheck[] | error",
      "ai_transform_available sync () -> bool",
      "get_transform_reasoning sync () -> bool",
      "set_transform_reasoning sync (enabled: bool) -> null | error",
      "chat_stream async (id: u64, messages: ChatMessage[], n_ctx: u32) -> null | error",
      "chat_cancel sync (id: u64) -> null | error",
      "chat_available sync () -> bool",
      "ai_chat_supported sync () -> bool",
      "sidecar_ensure_started async () -> BackendStatus | error",
      "sidecar_status sync () -> BackendStatus",
      "list_llm_models sync () -> LlmModelInfo[]",
      "list_local_models sync () -> LocalModelInfo[]",
      "set_local_model sync (path: string) -> null | error",
      "get_task_model sync (role: string) -> string",
      "set_task_model sync (role: string, path: string) -> null | error",
      "download_llm_model async (id: string) -> null | error",
      "cancel_llm_download sync (id: string) -> null | error",
      "select_llm_model sync (id: string) -> null | error",
      "delete_llm_model sync (id: string) -> null | error",
  };
  EXPECT_EQ(test_support::catalogue_lines(assistant_rows()), expected);

  bridge::TypeRegistry types;
  (void)program_command_table().collect_command_types(types);
  auto fields = [&](std::string_view name) {
    std::vector<std::string> out;
    const bridge::NamedTypeDefinition* type = types.find(name);
    if (type == nullptr) return out;
    for (const auto& field : type->fields) out.push_back(field.name + ": " + test_support::type_text(field.type));
    return out;
  };
  using Lines = std::vector<std::string>;
  EXPECT_EQ(fields("ChatMessage"), (Lines{"role: string", "content: string"}));
  EXPECT_EQ(fields("BackendStatus"), (Lines{"backend: string", "ctx: u32", "reason: string", "starting: bool"}));
  EXPECT_EQ(fields("LlmModelInfo"),
            (Lines{"id: string", "name: string", "params: string", "size_bytes: u64", "license: string",
                   "commercial_ok: bool", "recommended: bool", "note: string", "url: string", "filename: string",
                   "downloaded: bool", "active: bool"}));
  EXPECT_EQ(fields("LocalModelInfo"), (Lines{"name: string", "path: string", "size_bytes: u64", "active: bool"}));
  EXPECT_EQ(fields("CodeCheck"),
            (Lines{"code: string", "status: string", "description: string?", "billable: bool",
                   "pdpm_category: string?", "nta_condition: string?", "nta_points: i64?", "slp_comorbidity: string?",
                   "hcc: string?", "hcc_label: string?", "raf: f64?", "suggestions: CodeSuggestion[]"}));
  EXPECT_EQ(fields("CodeSuggestion"),
            (Lines{"code: string", "description: string", "billable: bool", "reason: string"}));
}

}  // namespace
}  // namespace murmex::commands
