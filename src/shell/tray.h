// The tray icon: its image for the dictation's state, its menu (built afresh
// from the settings, the installed models and the transcription service, in
// the interface language), the menu's actions on the program's services, and
// its visibility.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/app_handle.h"
#include "common/result.h"
#include "dictation/services.h"
#include "models/model_info.h"
#include "platform/desktop_shell.h"
#include "shell/tray_labels.h"

namespace murmex::history {
class HistoryManager;
}
namespace murmex::models {
class ModelManager;
}
namespace murmex::transcription {
class TranscriptionManager;
}

namespace murmex::shell {

using dictation::TrayIconState;

inline constexpr const char* kTrayLogTarget = "murmex_app_lib::tray";
inline constexpr const char* kAppLogTarget = "murmex_app_lib";
inline constexpr std::string_view kModelSelectPrefix = "model_select:";

// "Idle", "Recording", "Transcribing".
std::string_view tray_state_name(TrayIconState state);
// The icon file of a state, relative to the resource folder.
std::string_view tray_icon_path(TrayIconState state);
// "{product name} v{version}": the version entry's label and the tooltip.
std::string tray_version_text();

// What one build of the menu reads.
struct TrayMenuInputs {
  TrayLabels labels;
  std::string version_text;
  bool update_checks_enabled = true;
  bool model_loaded = false;
  std::vector<models::ModelInfo> models;  // as the catalog offers them
  std::string selected_model;
};

// The idle layout (model submenu and unload entry) or the busy layout
// (cancel entry): installed models only, sorted by name as bytes, stably.
platform::Menu tray_menu(TrayIconState state, const TrayMenuInputs& inputs);

// The program's services the menu reaches.
struct TrayServices {
  std::shared_ptr<models::ModelManager> models;
  std::shared_ptr<transcription::TranscriptionManager> transcription;
  std::shared_ptr<history::HistoryManager> history;
  std::shared_ptr<dictation::DictationServices> dictation;
};

class Tray : public std::enable_shared_from_this<Tray> {
 public:
  // A model switch from the menu, which loads the model off the main thread.
  static constexpr RuntimeNeeds kRuntimeNeeds{.workers = 0, .blocking = 1};

  // Every service must be set.
  static Result<std::shared_ptr<Tray>> make(AppHandle app, TrayServices services);

  // Creates the icon (idle image, version tooltip, this menu handler),
  // installs the first menu and hides the icon when the user turned it off.
  // A missing icon file or a refused icon is an error: start-up cannot go on.
  Status create();
  // No language: the interface language of the settings.
  void build_menu(TrayIconState state, std::optional<std::string> language = std::nullopt);
  // The state's image, then the menu for the state.
  void update_icon(TrayIconState state);
  void on_menu_event(std::string_view id);
  // Selects the model as the page's model choice does, then rebuilds the idle menu.
  void switch_model(const std::string& model_id);
  void set_visibility(bool visible);

 private:
  Tray(AppHandle app, TrayServices services) : app_(std::move(app)), services_(std::move(services)) {}
  void copy_last_transcript();

  AppHandle app_;
  TrayServices services_;
};

}  // namespace murmex::shell
