// The assistant features as this edition has them: the chat with a local
// model, the document reading and summary, the transforms of a text and the
// background model process. Each checks what it is given and then answers
// with the edition's fixed message; none reads a file, loads a model, starts
// a process or sends a request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace murmex::json {
struct RecordSpec;
}

namespace murmex::assist {

// One turn of a chat, as the chat page sends it: an object with both keys
// (others ignored, a repeated key refused) or a [role, content] pair.
struct ChatMessage {
  std::string role;  // "system", "user" or "assistant"
  std::string content;
  bool operator==(const ChatMessage&) const = default;
};

// Which language-model back end answers, for the chat header's badge.
struct BackendStatus {
  std::string backend;    // "sidecar", "in-process"; "none" here
  std::uint32_t ctx = 0;  // the active context window in tokens
  std::string reason;
  bool starting = false;
  bool operator==(const BackendStatus&) const = default;
};

// A replacement proposed for an invalid or non-billable diagnosis code.
struct CodeSuggestion {
  std::string code;
  std::string description;
  bool billable = false;
  std::string reason;
  bool operator==(const CodeSuggestion&) const = default;
};

// The check of one diagnosis code found in a model's answer. This edition
// holds no code table, so it never produces one; the record is what the
// pages are typed against.
struct CodeCheck {
  std::string code;
  std::string status;  // "valid", "nonbillable" or "invalid"
  std::optional<std::string> description;
  bool billable = false;
  std::optional<std::string> pdpm_category;
  std::optional<std::string> nta_condition;
  std::optional<std::int64_t> nta_points;
  std::optional<std::string> slp_comorbidity;
  std::optional<std::string> hcc;
  std::optional<std::string> hcc_label;
  std::optional<double> raf;
  std::vector<CodeSuggestion> suggestions;
  bool operator==(const CodeCheck&) const = default;
};

const json::RecordSpec& json_fields(const ChatMessage*);
const json::RecordSpec& json_fields(const BackendStatus*);
const json::RecordSpec& json_fields(const CodeSuggestion*);
const json::RecordSpec& json_fields(const CodeCheck*);

// The back end of this edition: none, and why.
BackendStatus backend_status();

// The transform of a built-in action. The action is looked up first (exact,
// case-sensitive: "unknown AI action: {}"), then the text must hold more
// than white space ("No text to transform"); then the transform step runs.
Result<std::string> ai_transform(std::string_view text, std::string_view action);
// The transform by the user's own instruction: the text is checked first,
// then the instruction ("Enter an instruction — what should I do with the text?").
Result<std::string> ai_transform_custom(std::string_view text, std::string_view instruction);
// The instruction ai_transform hands to the transform step for `action`.
std::optional<std::string_view> transform_instruction(std::string_view action);

// The features that answer the fixed message whatever they are given.
Result<std::string> summarize_document(std::string_view text, std::string_view instruction);
Result<std::string> read_pdf_text(std::string_view path);
Result<std::string> ocr_pdf(std::string_view path);
Status chat_stream(std::uint64_t id, const std::vector<ChatMessage>& messages, std::uint32_t n_ctx);
Result<BackendStatus> sidecar_ensure_started();
Result<std::vector<CodeCheck>> check_icd10_codes(std::string_view text);

}  // namespace murmex::assist
