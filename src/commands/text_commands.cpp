#include "commands/text_commands.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "bridge/reply_json.h"
#include "commands/command_groups.h"
#include "commands/settings_types.h"
#include "common/runtime.h"
#include "platform/clipboard.h"
#include "settings/settings_service.h"
#include "text/grammar/english_checker.h"
#include "text/grammar/spelling_dictionary.h"

namespace murmex::commands {

std::shared_ptr<text::grammar::GrammarAnalyzer> grammar_analyzer() {
  using namespace text::grammar;
  auto checker = std::make_shared<const EnglishChecker>(english_spelling_dictionary());
  return std::make_shared<GrammarAnalyzer>(std::move(checker), installed_dictionary_engine());
}

namespace {

using bridge::Async;
using bridge::command;
using bridge::State;
using bridge::Sync;
using bridge::WrittenJson;
using settings::AppSettings;
using text::CleanupPrefsView;
using text::grammar::GrammarAnalyzer;

// ---- typing and punctuation settings

Status change_typed_expander_sound_setting(const AppHandle& app, bool enabled) {
  return settings::save_settings(app, [&](AppSettings& s) { s.typed_expander_sound = enabled; });
}

Status change_live_typing_setting(const AppHandle& app, settings::LiveTypingMode mode) {
  return settings::save_settings(app, [&](AppSettings& s) {
    s.live_typing = mode;
    s.experimental_field_streaming = mode != settings::LiveTypingMode::Off;
  });
}

Status change_stream_latency_setting(const AppHandle& app, settings::StreamLatency latency) {
  return settings::save_settings(app, [&](AppSettings& s) { s.stream_latency = latency; });
}

// The two field-streaming delays have upper limits only; 0 is kept.
constexpr std::uint64_t kMaxStreamThrottleMs = 1000;
constexpr std::uint64_t kMaxStreamCharDelayMs = 100;

Status change_field_stream_throttle_setting(const AppHandle& app, std::uint64_t ms) {
  return settings::save_settings(
      app, [&](AppSettings& s) { s.field_stream_throttle_ms = std::min(ms, kMaxStreamThrottleMs); });
}

Status change_field_stream_char_delay_setting(const AppHandle& app, std::uint64_t ms) {
  return settings::save_settings(
      app, [&](AppSettings& s) { s.field_stream_char_delay_ms = std::min(ms, kMaxStreamCharDelayMs); });
}

Status change_punctuation_mode_setting(const AppHandle& app, settings::DictationPunctuation mode) {
  return settings::save_settings(app, [&](AppSettings& s) { s.punctuation_mode = mode; });
}

Status change_voice_layout_commands_setting(const AppHandle& app, bool enabled) {
  return settings::save_settings(app, [&](AppSettings& s) { s.voice_layout_commands = enabled; });
}

// ---- clean-up preview and analysis (asynchronous rows: the checker may take
// a while, and the main thread must stay free meanwhile)

Result<std::string> preview_cleanup(const AppHandle& app, State<GrammarAnalyzer> analyzer, std::string text) {
  return text::preview_cleanup(app, *analyzer, text);
}

Result<std::vector<text::TextSuggestion>> analyze_text(const AppHandle& app, State<GrammarAnalyzer> analyzer,
                                                       std::string text) {
  return text::analyze_text(app, app.runtime(), *analyzer, std::move(text));
}

// ---- clean-up preferences; the view goes out through its writer, which
// keeps hand-edited ids valid text

WrittenJson<CleanupPrefsView> written(const CleanupPrefsView& view) {
  return WrittenJson<CleanupPrefsView>{text::write_cleanup_prefs_view(view)};
}

WrittenJson<CleanupPrefsView> get_cleanup_prefs(const AppHandle& app) { return written(text::get_cleanup_prefs(app)); }

Result<WrittenJson<CleanupPrefsView>> set_cleanup_writing_mode(const AppHandle& app, text::WritingMode mode) {
  auto view = text::set_cleanup_writing_mode(app, mode);
  if (!view) return std::move(view).take_error();
  return written(*view);
}

Result<WrittenJson<CleanupPrefsView>> mute_cleanup_rule(const AppHandle& app, std::string rule) {
  auto view = text::mute_cleanup_rule(app, rule);
  if (!view) return std::move(view).take_error();
  return written(*view);
}

Result<WrittenJson<CleanupPrefsView>> unmute_cleanup_rule(const AppHandle& app, std::string rule) {
  auto view = text::unmute_cleanup_rule(app, rule);
  if (!view) return std::move(view).take_error();
  return written(*view);
}

// This edition has no language-model post-processing: the record is loaded
// as the configured check would, and nothing in it can make this true.
bool post_process_is_configured(const AppHandle& app) {
  (void)settings::get_settings(app);
  return false;
}

bool cloud_post_process_supported() { return false; }

// ---- review card

Status apply_review_result(const AppHandle& app, State<text::ReviewShell> shell, State<text::PendingReviewSlot> reviews,
                           std::string text, bool keep_open) {
  return text::apply_review_result(app, app.runtime(), *shell, *reviews, std::move(text), keep_open);
}

Status set_review_instant_apply(const AppHandle& app, bool enabled) {
  return settings::save_settings(app, [&](AppSettings& s) { s.review_instant_apply = enabled; });
}

// The copy step of the review left the selection on the clipboard: closing
// the card puts back what the user had there, also when that was empty.
void cancel_review(const AppHandle& app, State<text::ReviewShell> shell) {
  shell->hide_review_overlay();
  std::optional<text::PendingReview> review;
  if (auto reviews = app.state().get<text::PendingReviewSlot>()) review = reviews->take();
  if (review) (void)app.platform().clipboard->restore(review->saved_clipboard);
}

// Reading leaves the review in place: applying or cancelling still need it.
std::optional<std::pair<std::string, bool>> get_pending_review(const AppHandle& app) {
  auto reviews = app.state().get<text::PendingReviewSlot>();
  if (!reviews) return std::nullopt;
  auto review = reviews->copy();
  if (!review || !review->text) return std::nullopt;
  return std::pair{*review->text, review->assistant_actions};
}

const bridge::CommandRow kTextRows[] = {
    // Typing, punctuation and the clean-up preview.
    command<"change_typed_expander_sound_setting", Sync, &change_typed_expander_sound_setting, "enabled">(
        "Switches the confirmation sound played when the typed expander replaces a trigger "
        "(`typed_expander_sound`); read when the sound would play, so no restart is needed."),
    command<"change_live_typing_setting", Sync, &change_live_typing_setting, "mode">(""),
    command<"change_stream_latency_setting", Sync, &change_stream_latency_setting, "latency">(""),
    command<"change_field_stream_throttle_setting", Sync, &change_field_stream_throttle_setting, "ms">(""),
    command<"change_field_stream_char_delay_setting", Sync, &change_field_stream_char_delay_setting, "ms">(""),
    command<"change_punctuation_mode_setting", Sync, &change_punctuation_mode_setting, "mode">(
        "Automatic (the speech model punctuates) or spoken (the user says \"comma\", \"period\", \"new line\"); "
        "read at the start of each dictation."),
    command<"change_voice_layout_commands_setting", Sync, &change_voice_layout_commands_setting, "enabled">(
        "In automatic punctuation mode, whether the spoken \"new line\" and \"new paragraph\" still become line "
        "breaks (`voice_layout_commands`)."),
    command<"preview_cleanup", Async, &preview_cleanup, "analyzer", "text">(
        "Runs the clean-up the clean-up-selection hotkey applies over `text` and returns the cleaned text, so "
        "clean-up can be tried without the hotkey."),
    command<"analyze_text", Async, &analyze_text, "analyzer", "text">(
        "The reviewable suggestions for `text` (spans, replacements, rule, category, reason) under the stored "
        "writing mode and muted rules, without changing the text; offline."),

    // Clean-up preferences and the review card.
    command<"get_cleanup_prefs", Sync, &get_cleanup_prefs>(
        "The current clean-up preferences: the writing mode and the muted rules."),
    command<"set_cleanup_writing_mode", Sync, &set_cleanup_writing_mode, "mode">(
        "Switches and stores the clean-up writing mode (`cleanup_writing_mode`); replies the updated preferences "
        "and announces them with \"cleanup-prefs-changed\"."),
    command<"mute_cleanup_rule", Sync, &mute_cleanup_rule, "rule">(
        "Turns off one kind of suggestion: the rule id joins the muted rules (`cleanup_muted_rules`), for the "
        "review card and the clean-up hotkey alike; replies the updated preferences and announces "
        "\"cleanup-prefs-changed\"."),
    command<"unmute_cleanup_rule", Sync, &unmute_cleanup_rule, "rule">(
        "Undoes a mute: the rule id leaves the muted rules; replies the updated preferences and announces "
        "\"cleanup-prefs-changed\"."),
    command<"post_process_is_configured", Sync, &post_process_is_configured>(
        "Whether language-model post-processing is fully configured; always false in this edition."),
    command<"cloud_post_process_supported", Sync, &cloud_post_process_supported>(
        "Whether this edition includes external post-processing: fixed when the program is built."),
    command<"apply_review_result", Async, &apply_review_result, "shell", "reviews", "text", "keep_open">(
        "Pastes the reviewed text back into the field the review started from, only once that window is in front "
        "again, then puts back the user's clipboard; with `keepOpen` the card stays up and keeps the review."),
    command<"set_review_instant_apply", Sync, &set_review_instant_apply, "enabled">(
        "Sets `review_instant_apply`: whether a review that finds only safe fixes applies them at once."),
    command<"cancel_review", Sync, &cancel_review, "shell">(
        "Closes the review card without pasting and puts back the clipboard content the user had before the "
        "review."),
    command<"get_pending_review", Sync, &get_pending_review>(
        "The pending review's selected text and whether the transforms are available, for a review card that "
        "mounts late; reading leaves the review in place."),
};

}  // namespace

std::span<const bridge::CommandRow> text_rows() { return kTextRows; }

}  // namespace murmex::commands
