#include "shell/tray.h"

#include <algorithm>

#include "app_context/main_window.h"
#include "brand/brand.h"
#include "common/build_info.h"
#include "common/log.h"
#include "common/number_format.h"
#include "common/unicode.h"
#include "dictation/actions.h"
#include "history/history_store.h"
#include "models/model_operations.h"
#include "models/model_manager.h"
#include "platform/shell_events.h"
#include "platform/resources.h"
#include "settings/settings_service.h"
#include "transcription/transcription_manager.h"

namespace murmex::shell {
namespace {

using platform::MenuEntry;

std::vector<models::ModelInfo> installed_by_name(std::vector<models::ModelInfo> offered) {
  std::erase_if(offered, [](const models::ModelInfo& m) { return !m.is_downloaded; });
  // std::string compares as unsigned bytes: "Alpha" < "alpha" < "beta".
  std::stable_sort(offered.begin(), offered.end(),
                   [](const models::ModelInfo& a, const models::ModelInfo& b) { return a.name < b.name; });
  return offered;
}

}  // namespace

std::string_view tray_state_name(TrayIconState state) {
  switch (state) {
    case TrayIconState::Idle: return "Idle";
    case TrayIconState::Recording: return "Recording";
    case TrayIconState::Transcribing: return "Transcribing";
  }
  return "Idle";
}

std::string_view tray_icon_path(TrayIconState state) {
  switch (state) {
    case TrayIconState::Idle: return "resources/tray_idle_colored.png";
    case TrayIconState::Recording: return "resources/recording.png";
    case TrayIconState::Transcribing: return "resources/transcribing.png";
  }
  return "resources/tray_idle_colored.png";
}

std::string tray_version_text() { return fmt::format("{} v{}", brand::brand().name, build_info::version()); }

platform::Menu tray_menu(TrayIconState state, const TrayMenuInputs& in) {
  const auto& l = in.labels;
  auto version = MenuEntry::plain("version", in.version_text, false);
  auto settings = MenuEntry::plain("settings", l.settings, true, "Ctrl+,");
  auto check_updates = MenuEntry::plain("check_updates", l.check_updates, in.update_checks_enabled);
  auto copy_last = MenuEntry::plain("copy_last_transcript", l.copy_last_transcript, true);
  auto quit = MenuEntry::plain("quit", l.quit, true, "Ctrl+Q");
  const auto sep = MenuEntry::separator();
  if (state != TrayIconState::Idle) {
    auto cancel = MenuEntry::plain("cancel", l.cancel, true);
    return {version, sep, cancel, sep, copy_last, sep, settings, check_updates, sep, quit};
  }

  const auto installed = installed_by_name(in.models);
  std::optional<std::string> selected_name;
  std::vector<MenuEntry> choices;
  for (const auto& model : installed) {
    const bool selected = model.id == in.selected_model;
    if (selected && !selected_name) selected_name = model.name;
    choices.push_back(MenuEntry::check(std::string(kModelSelectPrefix) + model.id, model.name, true, selected));
  }
  auto submenu = MenuEntry::submenu("model_submenu", selected_name.value_or(l.model), true, std::move(choices));
  auto unload = MenuEntry::plain("unload_model", l.unload_model, in.model_loaded);
  return {version, sep, copy_last, sep, submenu, unload, sep, settings, check_updates, sep, quit};
}

Result<std::shared_ptr<Tray>> Tray::make(AppHandle app, TrayServices services) {
  if (!services.models || !services.transcription || !services.history || !services.dictation)
    return Error{"the tray needs the model catalog, the transcription service, the history and the dictation"};
  return std::shared_ptr<Tray>(new Tray(std::move(app), std::move(services)));
}

Status Tray::create() {
  auto& tray = *app_.platform().tray;
  auto path = app_.platform().resources->resolve_resource(tray_icon_path(TrayIconState::Idle));
  if (!path) return Error{path.error()};
  auto image = tray.load_image(*path);
  if (!image) return Error{image.error()};
  platform::TrayOptions options;
  options.icon = std::move(image).value();
  options.tooltip = tray_version_text();
  options.menu_on_left_click = true;
  options.on_menu_event = [self = weak_from_this()](std::string_view id) {
    if (auto tray = self.lock()) tray->on_menu_event(id);
  };
  if (auto created = tray.create_tray(std::move(options)); !created) return created;
  build_menu(TrayIconState::Idle);
  if (!settings::get_settings(app_).show_tray_icon) set_visibility(false);
  return {};
}

void Tray::build_menu(TrayIconState state, std::optional<std::string> language) {
  const auto s = settings::get_settings(app_);
  TrayMenuInputs inputs;
  inputs.labels = lookup_tray_labels(language.value_or(s.app_language));
  inputs.version_text = tray_version_text();
  inputs.update_checks_enabled = s.update_checks_enabled;
  inputs.model_loaded = services_.transcription->is_model_loaded();
  inputs.models = services_.models->list_available_models();
  inputs.selected_model = s.selected_model;
  auto& tray = *app_.platform().tray;
  (void)tray.set_tray_menu(tray_menu(state, inputs));
  (void)tray.set_tray_tooltip(inputs.version_text);
}

void Tray::update_icon(TrayIconState state) {
  auto mark = app_.clock().now();
  auto path = app_.platform().resources->resolve_resource(tray_icon_path(state));
  if (!path) {
    LOG_ERROR(kTrayLogTarget, "failed to resolve: {}", path.error());
    return;
  }
  auto image = app_.platform().tray->load_image(*path);
  if (!image) {
    LOG_ERROR(kTrayLogTarget, "failed to set icon: {}", image.error());
    return;
  }
  (void)app_.platform().tray->set_tray_icon(std::move(image).value());
  const auto icon_time = elapsed_since(app_, mark);
  mark = app_.clock().now();
  build_menu(state);
  const auto menu_time = elapsed_since(app_, mark);
  LOG_DEBUG(kTrayLogTarget, "tray icon change ({}): set_icon={} menu={}", tray_state_name(state),
            format_duration(icon_time), format_duration(menu_time));
}

void Tray::on_menu_event(std::string_view id) {
  if (id == "quit") {
    app_.platform().event_loop->request_exit(0);
  } else if (id == "cancel") {
    dictation::cancel_current_operation(app_, *services_.dictation);
  } else if (id == "settings") {
    show_main_window(app_);
  } else if (id == "unload_model") {
    if (!services_.transcription->is_model_loaded()) {
      LOG_WARN(kAppLogTarget, "No model is currently loaded.");
      return;
    }
    services_.transcription->unload_model();
    LOG_INFO(kAppLogTarget, "Model unloaded via tray.");
  } else if (id == "check_updates") {
    if (!settings::get_settings(app_).update_checks_enabled) return;
    show_main_window(app_);
    (void)platform::emit(*app_.platform().events, platform::CheckForUpdatesEvent{});
  } else if (id == "copy_last_transcript") {
    copy_last_transcript();
  } else if (id.starts_with(kModelSelectPrefix)) {
    std::string model_id(id.substr(kModelSelectPrefix.size()));
    if (model_id == settings::get_settings(app_).selected_model) return;
    // A switch loads the model: the menu must not wait for it.
    (void)app_.runtime().spawn_blocking([self = shared_from_this(), model_id] { self->switch_model(model_id); });
  }
}

void Tray::copy_last_transcript() {
  auto latest = services_.history->get_latest_completed_entry();
  if (!latest) {
    LOG_ERROR(kTrayLogTarget, "Failed to fetch last completed transcription entry: {}", latest.error());
    return;
  }
  if (!*latest) {
    LOG_WARN(kTrayLogTarget, "No completed transcription history entries available for tray copy.");
    return;
  }
  const auto& entry = **latest;
  const std::string& text = entry.post_processed_text ? *entry.post_processed_text : entry.transcription_text;
  if (unicode::trim(text).empty()) {
    LOG_WARN(kTrayLogTarget, "Last completed transcription is empty; skipping tray copy.");
    return;
  }
  if (auto copied = app_.platform().clipboard->write_text(text); !copied) {
    LOG_ERROR(kTrayLogTarget, "Failed to copy last transcript to clipboard: {}", copied.error());
  } else {
    LOG_INFO(kTrayLogTarget, "Copied last transcript to clipboard via tray.");
  }
}

void Tray::switch_model(const std::string& model_id) {
  if (auto switched = models::switch_active_model(*services_.models, *services_.transcription, model_id); switched) {
    LOG_INFO(kAppLogTarget, "Model switched to {} via tray.", model_id);
  } else {
    LOG_ERROR(kAppLogTarget, "Failed to switch model via tray: {}", switched.error());
  }
  build_menu(TrayIconState::Idle);
}

void Tray::set_visibility(bool visible) {
  if (auto set = app_.platform().tray->set_tray_visible(visible); set) {
    LOG_INFO(kTrayLogTarget, "Tray visibility set to: {}", visible);
  } else {
    LOG_ERROR(kTrayLogTarget, "Failed to set tray visibility: {}", set.error());
  }
}

}  // namespace murmex::shell
