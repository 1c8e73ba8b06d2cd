#include "text/cleanup_prefs.h"

#include <algorithm>

#include "common/json_record.h"
#include "common/unicode.h"
#include "platform/events.h"
#include "settings/settings_service.h"

namespace murmex::text {
namespace {

bool valid_rule_id(std::string_view id) {
  return !id.empty() && id.size() <= kMaxRuleIdBytes && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

Result<CleanupPrefsView> store_and_announce(const AppHandle& app,
                                            const std::function<void(settings::AppSettings&)>& change) {
  // One transaction spans the read, the change and the write, so two changes
  // made at once never undo each other.
  auto stored = settings::update_settings(app, change);
  if (!stored) return std::move(stored).take_error();
  CleanupPrefsView view = build_cleanup_prefs_view(*stored);
  emit_cleanup_prefs_changed(app, view);
  return view;
}

}  // namespace

CleanupPrefs build_cleanup_prefs(const settings::AppSettings& settings) {
  return CleanupPrefs{std::set<std::string>(settings.cleanup_muted_rules.begin(), settings.cleanup_muted_rules.end()),
                      settings.cleanup_writing_mode};
}

CleanupPrefsView build_cleanup_prefs_view(const settings::AppSettings& settings) {
  CleanupPrefsView view;
  view.mode = settings.cleanup_writing_mode;
  for (const auto& id : settings.cleanup_muted_rules) view.muted.push_back({id, rule_label_for(id)});
  return view;
}

namespace {
constexpr json::FieldSpec kMutedRuleFields[] = {
    json::field<&MutedRule::id>("id"),
    json::field<&MutedRule::label>("label"),
};
constexpr json::RecordSpec kMutedRule{.name = "MutedRule", .fields = kMutedRuleFields,
                                     .doc = "A muted clean-up rule: its id as stored and its human label."};
constexpr json::FieldSpec kCleanupPrefsViewFields[] = {
    json::field<&CleanupPrefsView::mode>("mode"),
    json::field<&CleanupPrefsView::muted>("muted"),
};
constexpr json::RecordSpec kCleanupPrefsView{
    .name = "CleanupPrefsView",
    .fields = kCleanupPrefsViewFields,
    .doc = "The clean-up preferences: the writing mode and the muted rules, each with its label."};
}  // namespace

const json::RecordSpec& json_fields(const MutedRule*) { return kMutedRule; }
const json::RecordSpec& json_fields(const CleanupPrefsView*) { return kCleanupPrefsView; }

CleanupPrefsView shown_cleanup_prefs_view(const CleanupPrefsView& view) {
  CleanupPrefsView shown = view;
  for (auto& rule : shown.muted) {
    rule.id = unicode::decode_utf8_lossy(rule.id);
    rule.label = unicode::decode_utf8_lossy(rule.label);
  }
  return shown;
}

std::string write_cleanup_prefs_view(const CleanupPrefsView& view) {
  return json::to_text(shown_cleanup_prefs_view(view));
}

void emit_cleanup_prefs_changed(const AppHandle& app, const CleanupPrefsView& view) {
  (void)platform::emit(*app.platform().events, shown_cleanup_prefs_view(view));
}

CleanupPrefsView get_cleanup_prefs(const AppHandle& app) {
  return build_cleanup_prefs_view(settings::get_settings(app));
}

Result<CleanupPrefsView> set_cleanup_writing_mode(const AppHandle& app, WritingMode mode) {
  return store_and_announce(app, [mode](settings::AppSettings& s) { s.cleanup_writing_mode = mode; });
}

Result<CleanupPrefsView> mute_cleanup_rule(const AppHandle& app, std::string_view rule) {
  const std::string id(unicode::trim(rule));
  if (!valid_rule_id(id)) return Error{kInvalidRuleId};
  return store_and_announce(app, [&id](settings::AppSettings& s) {
    auto& muted = s.cleanup_muted_rules;
    if (std::find(muted.begin(), muted.end(), id) == muted.end()) muted.push_back(id);
  });
}

Result<CleanupPrefsView> unmute_cleanup_rule(const AppHandle& app, std::string_view rule) {
  return store_and_announce(app, [rule](settings::AppSettings& s) { std::erase(s.cleanup_muted_rules, rule); });
}

}  // namespace murmex::text
