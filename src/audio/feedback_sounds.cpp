#include "audio/feedback_sounds.h"

#include <utility>

#include <fmt/format.h>

#include "audio/sound_player.h"
#include "common/log.h"
#include "common/thread.h"
#include "common/utf8_path.h"
#include "platform/audio.h"
#include "platform/resources.h"
#include "settings/portable.h"
#include "settings/settings_service.h"

namespace murmex::audio {

namespace {

constexpr const char* kFeedbackSoundsLogTarget = "murmex_app_lib::audio_feedback";

std::optional<std::filesystem::path> resource(const AppHandle& app, const std::string& relative) {
  auto path = app.platform().resources->resolve_resource(relative);
  if (!path.ok()) return std::nullopt;
  return std::move(path).value();
}

// The render endpoint the settings name, or the system default.
Result<std::shared_ptr<platform::AudioEndpoint>> choose_output_device(const platform::AudioHost& host,
                                                                      const std::optional<std::string>& name) {
  if (!name || *name == "Default") {
    LOG_DEBUG(kFeedbackSoundsLogTarget, "Using default device");
  } else {
    auto endpoints = host.active_endpoints();
    if (!endpoints.ok()) return std::move(endpoints).take_error();
    for (auto& endpoint : endpoints.value()) {
      if (!endpoint || endpoint->data_flow() != platform::DataFlow::Render) continue;
      auto endpoint_name = endpoint->name();
      if (!endpoint_name.ok()) return std::move(endpoint_name).take_error();
      if (endpoint_name.value() == *name) return std::move(endpoint);
    }
    LOG_WARN(kFeedbackSoundsLogTarget, "Device '{}' not found, using default device", *name);
  }
  auto fallback = host.default_endpoint(platform::DataFlow::Render);
  if (!fallback) return Error{"No default output device available"};
  return fallback;
}

void log_failure(const std::filesystem::path& path, const std::string& error) {
  LOG_ERROR(kFeedbackSoundsLogTarget, "Failed to play sound '{}': {}", utf8_path(path), error);
}

}  // namespace

std::optional<std::filesystem::path> resolve_feedback_sound_path(const AppHandle& app, settings::SoundTheme theme,
                                                                 FeedbackSound kind) {
  if (kind == FeedbackSound::Expand) return resource(app, "resources/expand.wav");
  const bool start = kind == FeedbackSound::Start;
  if (theme == settings::SoundTheme::Custom) {
    auto dir = settings::app_data_dir(app);
    if (!dir.ok()) return std::nullopt;
    return dir.value() / (start ? "custom_start.wav" : "custom_stop.wav");
  }
  const std::string_view name = settings::to_name(theme);
  return resource(app, start ? fmt::format("resources/{}_start.wav", name) : fmt::format("resources/{}_stop.wav", name));
}

Status play_sound(const AppHandle& app, const std::filesystem::path& path) {
  const settings::AppSettings s = settings::get_settings(app);
  // A stored volume outside 0..1 is played clamped; the setting keeps its value.
  const float gain = playback_gain(s.audio_feedback_volume);
  auto device = choose_output_device(*app.platform().audio, s.selected_output_device);
  if (!device.ok()) return std::move(device).take_error();
  return play_file_on(*device.value(), path, gain, app.clock());
}

void play_sound_file(const AppHandle& app, const std::filesystem::path& path) {
  if (auto played = play_sound(app, path); !played.ok()) log_failure(path, played.error());
}

void play_sound_in_background(const AppHandle& app, std::filesystem::path path) {
  // A sound blocks on its device while it plays: it goes to the blocking
  // pool, so sounds overlap without a thread of their own each. Nobody waits
  // for it: the handle is dropped, and a sound the pool refuses (the runtime
  // is shutting down) is not played.
  (void)app.runtime().spawn_blocking([app = AppHandle(app), path = std::move(path)] { play_sound_file(app, path); });
}

void play_feedback_sound(const AppHandle& app, FeedbackSound kind) {
  const auto s = settings::get_settings(app);
  if (!s.audio_feedback) return;
  if (auto path = resolve_feedback_sound_path(app, s.sound_theme, kind)) play_sound_in_background(app, std::move(*path));
}

void play_feedback_sound_blocking(const AppHandle& app, FeedbackSound kind) {
  const auto s = settings::get_settings(app);
  if (!s.audio_feedback) return;
  if (auto path = resolve_feedback_sound_path(app, s.sound_theme, kind)) play_sound_file(app, *path);
}

void play_expansion_sound(const AppHandle& app) {
  if (!settings::get_settings(app).typed_expander_sound) return;
  // The theme plays no part in the expansion sound.
  auto path = resolve_feedback_sound_path(app, settings::SoundTheme::Marimba, FeedbackSound::Expand);
  if (!path) {
    LOG_WARN(kFeedbackSoundsLogTarget, "typed-expander ding: could not resolve resources/expand.wav");
    return;
  }
  play_sound_in_background(app, std::move(*path));
}

}  // namespace murmex::audio
