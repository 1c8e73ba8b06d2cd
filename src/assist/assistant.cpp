#include "assist/assistant.h"

#include <fmt/format.h>

#include "assist/edition.h"
#include "common/json_record.h"
#include "common/unicode.h"

namespace murmex::assist {
namespace {

using json::field;
using json::required;

constexpr json::FieldSpec kChatMessageFields[] = {
    field<&ChatMessage::role>("role", required, "\"system\", \"user\" or \"assistant\"."),
    field<&ChatMessage::content>("content", required),
};
constexpr json::RecordSpec kChatMessage{
    .name = "ChatMessage", .fields = kChatMessageFields, .doc = "One message of the conversation, as the page sends it."};

constexpr json::FieldSpec kBackendStatusFields[] = {
    field<&BackendStatus::backend>("backend", {}, "\"sidecar\" or \"in-process\"; \"none\" without a back end."),
    field<&BackendStatus::ctx>("ctx", {}, "The active context window in tokens."),
    field<&BackendStatus::reason>("reason", {}, "Why the back end is in this state."),
    field<&BackendStatus::starting>("starting", {}, "True while the back end is starting."),
};
constexpr json::RecordSpec kBackendStatus{
    .name = "BackendStatus", .fields = kBackendStatusFields, .doc = "Which language-model back end is answering."};

constexpr json::FieldSpec kCodeSuggestionFields[] = {
    field<&CodeSuggestion::code>("code", {}, "The proposed code."),
    field<&CodeSuggestion::description>("description", {}, "Its description."),
    field<&CodeSuggestion::billable>("billable", {}, "Whether the proposed code is billable."),
    field<&CodeSuggestion::reason>("reason", {}, "How the suggestion was derived."),
};
constexpr json::RecordSpec kCodeSuggestion{
    .name = "CodeSuggestion",
    .fields = kCodeSuggestionFields,
    .doc = "A proposed replacement for an invalid or non-billable code, to be verified by the user."};

constexpr json::FieldSpec kCodeCheckFields[] = {
    field<&CodeCheck::code>("code", {}, "The code as normalised from the model's text: upper case, with its dot."),
    field<&CodeCheck::status>("status", {}, "\"valid\", \"nonbillable\" or \"invalid\"."),
    field<&CodeCheck::description>("description", {}, "The official description; null when the code does not exist."),
    field<&CodeCheck::billable>("billable", {}, "Whether the code is billable."),
    field<&CodeCheck::pdpm_category>("pdpm_category", {}, "The code's PDPM category."),
    field<&CodeCheck::nta_condition>("nta_condition", {}, "The code's NTA condition."),
    field<&CodeCheck::nta_points>("nta_points", {}, "The code's NTA points."),
    field<&CodeCheck::slp_comorbidity>("slp_comorbidity", {}, "The code's SLP comorbidity."),
    field<&CodeCheck::hcc>("hcc", {}, "The code's HCC."),
    field<&CodeCheck::hcc_label>("hcc_label", {}, "The label of that HCC."),
    field<&CodeCheck::raf>("raf", {}, "The code's RAF value."),
    field<&CodeCheck::suggestions>("suggestions", {}, "Proposed correct codes, most likely first."),
};
constexpr json::RecordSpec kCodeCheck{
    .name = "CodeCheck",
    .fields = kCodeCheckFields,
    .doc = "The check of one diagnosis code found in a language model's output; enrichment only for codes that "
           "exist, suggestions only for invalid or non-billable ones."};

struct TransformAction {
  std::string_view name;
  std::string_view instruction;
};

constexpr TransformAction kActions[] = {
    {"formal",
     "Rewrite the user's text in a more formal, professional tone. Preserve all facts and meaning. Output only the "
     "rewritten text."},
    {"summarize", "Summarize the user's text concisely. Preserve key facts. Output only the summary."},
    {"rewrite",
     "Rewrite the user's text to be clearer and more natural. Preserve all facts and meaning. Output only the "
     "rewritten text, nothing else."},
    {"explain",
     "Rewrite the user's text in plain, patient-friendly language a non-expert can understand. Avoid jargon and "
     "abbreviations; keep all facts and meaning. Output only the rewritten text."},
    {"extract",
     "Extract the key clinical items from the user's text as a concise structured list, grouped as Medications "
     "(with doses if stated), Problems/Diagnoses, and Allergies. Use ONLY what the text states \u2014 do not infer "
     "or invent. Omit a group if the text has nothing for it. Output only the list."},
};

constexpr std::string_view kCustomPreamble =
    "You are a precise text-transformation assistant. Apply the following instruction to the user's text and "
    "output ONLY the resulting text \u2014 no preamble, no commentary, no quotes, no explanation.";

Error not_in_this_edition() { return Error{std::string(kNotInThisEdition)}; }

// Where a language model would answer: this edition has none to ask.
Result<std::string> transform_step(std::string_view /*instruction*/, std::string_view /*text*/) {
  return not_in_this_edition();
}

}  // namespace

const json::RecordSpec& json_fields(const ChatMessage*) { return kChatMessage; }
const json::RecordSpec& json_fields(const BackendStatus*) { return kBackendStatus; }
const json::RecordSpec& json_fields(const CodeSuggestion*) { return kCodeSuggestion; }
const json::RecordSpec& json_fields(const CodeCheck*) { return kCodeCheck; }

BackendStatus backend_status() { return BackendStatus{"none", 0, std::string(kNotInThisEdition), false}; }

std::optional<std::string_view> transform_instruction(std::string_view action) {
  for (const auto& a : kActions) {
    if (a.name == action) return a.instruction;
  }
  return std::nullopt;
}

Result<std::string> ai_transform(std::string_view text, std::string_view action) {
  const auto instruction = transform_instruction(action);
  if (!instruction) return make_error("unknown AI action: {}", action);
  const std::string_view trimmed = unicode::trim(text);
  if (trimmed.empty()) return Error{"No text to transform"};
  return transform_step(*instruction, trimmed);
}

Result<std::string> ai_transform_custom(std::string_view text, std::string_view instruction) {
  const std::string_view trimmed_text = unicode::trim(text);
  if (trimmed_text.empty()) return Error{"No text to transform"};
  const std::string_view trimmed_instruction = unicode::trim(instruction);
  if (trimmed_instruction.empty()) return Error{"Enter an instruction \u2014 what should I do with the text?"};
  const std::string system = fmt::format("{}\n\nInstruction: {}", kCustomPreamble, trimmed_instruction);
  return transform_step(system, trimmed_text);
}

Result<std::string> summarize_document(std::string_view, std::string_view) { return not_in_this_edition(); }
Result<std::string> read_pdf_text(std::string_view) { return not_in_this_edition(); }
Result<std::string> ocr_pdf(std::string_view) { return not_in_this_edition(); }
Status chat_stream(std::uint64_t, const std::vector<ChatMessage>&, std::uint32_t) {
  return Error{std::string(kNoLocalModelSupport)};
}
Result<BackendStatus> sidecar_ensure_started() { return not_in_this_edition(); }
Result<std::vector<CodeCheck>> check_icd10_codes(std::string_view) { return not_in_this_edition(); }

}  // namespace murmex::assist
