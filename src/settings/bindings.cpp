#include "settings/bindings.h"

#include "common/json_record.h"

namespace murmex::settings {
namespace {

using json::field;
using json::required;

constexpr json::FieldSpec kBindingFields[] = {
    field<&ShortcutBinding::id>("id", required),
    field<&ShortcutBinding::name>("name", required),
    field<&ShortcutBinding::description>("description", required),
    field<&ShortcutBinding::default_binding>("default_binding", required),
    field<&ShortcutBinding::current_binding>("current_binding", required),
};
constexpr json::RecordSpec kBinding{"ShortcutBinding", kBindingFields};

ShortcutBinding make_binding(std::string id, std::string name, std::string description, std::string keys) {
  return ShortcutBinding{std::move(id), std::move(name), std::move(description), keys, keys};
}

}  // namespace

std::vector<ShortcutBinding> default_bindings() {
  std::vector<ShortcutBinding> out;
  out.reserve(8);
  out.push_back(make_binding("transcribe", "Transcribe", "Converts your speech into text.", "ctrl+space"));
  out.push_back(make_binding("transcribe_with_post_process", "Transcribe with Post-Processing",
                             "Converts your speech into text and applies AI post-processing.", "ctrl+shift+space"));
  out.push_back(make_binding("cancel", "Cancel", "Cancels the current recording.", "escape"));
  out.push_back(make_binding("cleanup_selection", "Clean Up Selected Text",
                             "Copies the selected text, cleans it up (basic fixes by default, or your "
                             "post-processing AI if configured), and pastes it back.",
                             "ctrl+shift+u"));
  out.push_back(make_binding("review_selection", "Review Selected Text",
                             "Copies the selected text and opens a floating review card near the cursor to proofread "
                             "(offline) or run an AI rewrite before pasting it back.",
                             "ctrl+shift+e"));
  out.push_back(make_binding("next_field", "Next Field",
                             "Selects the next blank ([field] or ***) in the text box you're in, so dictation or "
                             "typing replaces it.",
                             "ctrl+shift+]"));
  out.push_back(make_binding("previous_field", "Previous Field",
                             "Selects the previous blank ([field] or ***) in the text box you're in.", "ctrl+shift+["));
  out.push_back(make_binding("clear_fields", "Clear Remaining Fields",
                             "Removes the blanks you didn't fill from the phrase that was just inserted.", ""));
  return out;
}

const json::RecordSpec& json_fields(const ShortcutBinding*) { return kBinding; }

}  // namespace murmex::settings
