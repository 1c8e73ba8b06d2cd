// The short sounds that tell the user a dictation started or stopped and that
// a typed phrase was expanded: finding the file for a theme and playing it on
// the chosen output device at the chosen volume.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "settings/enums.h"
#include "app_context/app_handle.h"

namespace murmex::audio {

enum class FeedbackSound { Start, Stop, Expand };

// Where the sound of `kind` lives for `theme`: the shipped
// "resources/{theme}_start.wav" / "resources/{theme}_stop.wav" /
// "resources/expand.wav", or the user's "custom_start.wav" / "custom_stop.wav"
// in the application data directory. Nothing when the folder cannot be
// determined; whether the file exists is not checked.
std::optional<std::filesystem::path> resolve_feedback_sound_path(const AppHandle& app, settings::SoundTheme theme,
                                                                 FeedbackSound kind);

// Plays the file to its end on the output device of the settings (the
// system default for none or "Default", and, with a warning, for a name no
// render endpoint has) at the settings' volume. Blocks until done.
Status play_sound(const AppHandle& app, const std::filesystem::path& path);

// play_sound on the calling thread; a failure is logged, not returned.
void play_sound_file(const AppHandle& app, const std::filesystem::path& path);
// play_sound on a thread of its own that nobody waits for; returns at once.
void play_sound_in_background(const AppHandle& app, std::filesystem::path path);

// The background sound: one plays at a time.
inline constexpr RuntimeNeeds kFeedbackSoundRuntimeNeeds{.workers = 0, .blocking = 1};

// The start or stop sound of the current theme, when feedback sounds are on:
// in the background, or on the calling thread.
void play_feedback_sound(const AppHandle& app, FeedbackSound kind);
void play_feedback_sound_blocking(const AppHandle& app, FeedbackSound kind);
// The expansion sound in the background, when it is on.
void play_expansion_sound(const AppHandle& app);

}  // namespace murmex::audio
