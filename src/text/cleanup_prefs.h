// The clean-up preferences the pages show and change: the writing mode and the
// muted rules (both kept in the settings), the commands behind them and the
// "cleanup-prefs-changed" event.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app_context/app_handle.h"
#include "common/result.h"
#include "platform/page_event.h"
#include "text/grammar/analysis.h"

namespace murmex::settings {
struct AppSettings;
}

namespace murmex::text {

inline constexpr platform::EventName kCleanupPrefsChangedEvent = platform::PageEvents::kCleanupPrefsChanged;
inline constexpr const char* kInvalidRuleId = "Invalid rule id";
inline constexpr std::size_t kMaxRuleIdBytes = 100;

struct MutedRule {
  std::string id;
  std::string label;
  bool operator==(const MutedRule&) const = default;
};

struct CleanupPrefsView {
  static constexpr platform::EventName kEvent = kCleanupPrefsChangedEvent;
  WritingMode mode = WritingMode::ClinicalNote;
  std::vector<MutedRule> muted;  // in the stored order
  bool operator==(const CleanupPrefsView&) const = default;
};
const json::RecordSpec& json_fields(const MutedRule*);
const json::RecordSpec& json_fields(const CleanupPrefsView*);

// What every caller of the analysis reads from freshly read settings.
CleanupPrefs build_cleanup_prefs(const settings::AppSettings& settings);
CleanupPrefsView build_cleanup_prefs_view(const settings::AppSettings& settings);
// The view as the pages get it: hand-edited settings may hold anything, the
// pages always get valid text.
CleanupPrefsView shown_cleanup_prefs_view(const CleanupPrefsView& view);
// {"mode":"clinical_note","muted":[{"id":"...","label":"..."}]}
std::string write_cleanup_prefs_view(const CleanupPrefsView& view);
// Sends the view to every window; a failure to send is dropped.
void emit_cleanup_prefs_changed(const AppHandle& app, const CleanupPrefsView& view);

// The commands. Each change is stored and announced, also when nothing changed;
// a change that cannot be stored is the error, and nothing is announced.
CleanupPrefsView get_cleanup_prefs(const AppHandle& app);
Result<CleanupPrefsView> set_cleanup_writing_mode(const AppHandle& app, WritingMode mode);
// Trims the id; refuses an empty, overlong or not purely alphanumeric one with "Invalid rule id".
Result<CleanupPrefsView> mute_cleanup_rule(const AppHandle& app, std::string_view rule);
// Removes every entry equal to `rule` as given (no trimming).
Result<CleanupPrefsView> unmute_cleanup_rule(const AppHandle& app, std::string_view rule);

}  // namespace murmex::text
