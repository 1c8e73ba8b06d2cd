// The settings page's one-setting commands through the in-process bridge over
// the simulated desktop: what each stores (clamps, fallbacks, refusals), the
// "settings-changed" events, the effects on the rest of the program, updates
// from two threads at once, the compute choices, the start of input synthesis,
// and the catalogue rows of the group.
#include "commands/settings_commands.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/command_groups.h"
#include "commands/command_table.h"
#include "commands/shortcut_commands.h"
#include "commands/testing/catalogue_lines.h"
#include "commands/testing/pages.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/thread.h"
#include "delivery/delivery_state.h"
#include "models/model_manager.h"
#include "platform/events.h"
#include "settings/settings_service.h"
#include "settings/settings_writer.h"
#include "shortcuts/testing/shortcut_app.h"
#include "transcription/transcription_manager.h"

namespace murmex::commands {
namespace {

using bridge::ReplyBody;
using engines::native::BackendDevice;
using settings::AppSettings;

using test_support::err;
using test_support::ok;

constexpr const char* kEditionRefusal =
    "External AI post-processing is not included in this edition. Text stays on this computer.";

class RecordingTray final : public TrayControl {
 public:
  void set_tray_visibility(bool visible) override { record(visible ? "show" : "hide"); }
  void rebuild_tray_menu(std::string_view language) override { record("menu:" + std::string(language)); }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

class SettingsCommandsTest : public ::testing::Test {
 protected:
  SettingsCommandsTest() {
    // The desktop's own global shortcuts, whose registrations the simulated
    // input lists.
    t.settings([](AppSettings& s) { s.keyboard_implementation = settings::KeyboardImplementation::Shell; });
    module =
        shortcuts::ShortcutModule::create(*t.app, t.dictation, shortcuts::test_support::recording_actions(t.dictation));
    t.app->state().manage(module);
  }
  // The module holds the handle, and so the registry that holds the module.
  ~SettingsCommandsTest() override { t.app->state().clear(); }

  // The services start-up registers for these commands.
  void manage_services() {
    t.app->state().manage<TrayControl>(tray);
    t.app->state().manage(delivery);
    auto created = models::ModelManager::create(*t.app);
    ASSERT_TRUE(created.ok()) << created.error();
    models = *created;
    t.app->state().manage(models);
    manager = transcription::TranscriptionManager::create(*t.app, models);
    t.app->state().manage(manager);
  }

  ReplyBody call(std::string name, std::string_view args = "{}") { return pages.call(std::move(name), args); }
  AppSettings stored() const { return t.stored(); }
  // A stored field as the settings file holds it.
  std::string stored_json(std::string_view key) const {
    auto text = settings::serialize_app_settings(stored());
    if (!text) return "unwritable: " + text.error();
    return nlohmann::json::parse(*text).at(std::string(key)).dump();
  }
  std::vector<std::string> settings_events() const {
    std::vector<std::string> out;
    for (const auto& e : t.events->named(platform::PageEvents::kSettingsChanged.text())) out.push_back(e.payload_json);
    return out;
  }
  bool registered(std::string_view key) const {
    const auto keys = t.registered_shortcuts();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  }

  shortcuts::test_support::ShortcutApp t{"murmex-settings-commands"};
  std::shared_ptr<shortcuts::ShortcutModule> module;
  std::shared_ptr<RecordingTray> tray = std::make_shared<RecordingTray>();
  std::shared_ptr<delivery::DeliveryState> delivery = std::make_shared<delivery::DeliveryState>(*t.app);
  std::shared_ptr<models::ModelManager> models;
  std::shared_ptr<transcription::TranscriptionManager> manager;
  test_support::Pages pages{*t.app};
};

std::string refused(std::string_view key, std::string_view command, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

TEST_F(SettingsCommandsTest, EachSetterStoresItsValueWithItsClampsFallbacksRefusalsAndEvent) {
  manage_services();
  log::ScopedCapture logs;
  struct Case {
    const char* command;
    const char* args;
    const char* key;     // the settings field
    const char* stored;  // its JSON after the call
    ReplyBody reply;
    const char* event = "";    // the "settings-changed" payload; empty: none
    const char* warning = "";  // empty: none
  };
  const ReplyBody null = ok("null");
  const Case cases[] = {
      // Booleans: exactly true or false, no other JSON type.
      {"change_ptt_setting", "{}", "push_to_talk", "false",
       err(refused("enabled", "change_ptt_setting", "command change_ptt_setting missing required key enabled"))},
      {"change_ptt_setting", R"({"enabled":"true"})", "push_to_talk", "false",
       err(refused("enabled", "change_ptt_setting", R"(invalid type: string "true", expected a boolean)"))},
      {"change_ptt_setting", R"({"enabled":true,"extra":1})", "push_to_talk", "true", null},
      {"change_field_auto_jump_setting", R"({"enabled":true})", "field_auto_jump", "true", null},
      {"change_audio_feedback_setting", R"({"enabled":true})", "audio_feedback", "true", null},
      {"change_translate_to_english_setting", R"({"enabled":true})", "translate_to_english", "true", null},
      {"change_auto_submit_setting", R"({"enabled":true})", "auto_submit", "true", null},
      {"change_experimental_enabled_setting", R"({"enabled":true})", "experimental_enabled", "true", null},
      {"change_mute_while_recording_setting", R"({"enabled":true})", "mute_while_recording", "true", null},
      {"change_append_trailing_space_setting", R"({"enabled":true})", "append_trailing_space", "true", null},
      {"change_lazy_stream_close_setting", R"({"enabled":true})", "lazy_stream_close", "true", null},
      {"change_vad_enabled_setting", R"({"enabled":false})", "vad_enabled", "false", null},
      {"change_log_content_setting", R"({"enabled":false})", "log_content", "false", null},
      {"change_show_tray_icon_setting", R"({"enabled":false})", "show_tray_icon", "false", null},
      {"change_selection_review_enabled_setting", R"({"enabled":false})", "selection_review_enabled", "false", null},
      // The announced ones.
      {"change_start_hidden_setting", R"({"enabled":true})", "start_hidden", "true", null,
       R"({"setting":"start_hidden","value":true})"},
      {"change_autostart_setting", R"({"enabled":true})", "autostart_enabled", "true", null,
       R"({"setting":"autostart_enabled","value":true})"},
      {"change_debug_mode_setting", R"({"enabled":true})", "debug_mode", "true", null,
       R"({"setting":"debug_mode","value":true})"},
      {"change_update_checks_setting", R"({"enabled":false})", "update_checks_enabled", "false", null,
       R"({"setting":"update_checks_enabled","value":false})"},
      {"change_show_whats_new_on_update_setting", R"({"enabled":false})", "show_whats_new_on_update", "false", null,
       R"({"setting":"show_whats_new_on_update","value":false})"},
      {"change_whats_new_last_seen_version_setting", R"({"version":"  0.9.3\n"})", "whats_new_last_seen_version",
       R"("0.9.3")", null, R"({"setting":"whats_new_last_seen_version","value":"0.9.3"})"},
      {"change_whats_new_last_seen_version_setting", R"({"version":"\u00a0\u2003"})", "whats_new_last_seen_version",
       R"("")", null, R"({"setting":"whats_new_last_seen_version","value":""})"},
      // Numbers: no bound, no clamp; only what the type cannot hold is refused.
      {"change_audio_feedback_volume_setting", R"({"volume":2.5})", "audio_feedback_volume", "2.5", null},
      {"change_audio_feedback_volume_setting", R"({"volume":1e39})", "audio_feedback_volume", "2.5",
       err(refused("volume", "change_audio_feedback_volume_setting", "invalid value: floating point `1e39`, expected f32"))},
      {"change_word_correction_threshold_setting", R"({"threshold":-3})", "word_correction_threshold", "-3.0", null},
      {"change_extra_recording_buffer_setting", R"({"ms":-1})", "extra_recording_buffer_ms", "0",
       err(refused("ms", "change_extra_recording_buffer_setting", "invalid value: integer `-1`, expected u64"))},
      {"change_extra_recording_buffer_setting", R"({"ms":1.5})", "extra_recording_buffer_ms", "0",
       err(refused("ms", "change_extra_recording_buffer_setting", "invalid type: floating point `1.5`, expected u64"))},
      {"change_extra_recording_buffer_setting", R"({"ms":600000})", "extra_recording_buffer_ms", "600000", null},
      {"change_paste_delay_ms_setting", R"({"ms":0})", "paste_delay_ms", "0", null},
      {"change_transcribe_gpu_device", R"({"device":2147483648})", "transcribe_gpu_device", "-1",
       err(refused("device", "change_transcribe_gpu_device", "invalid value: integer `2147483648`, expected i32"))},
      {"change_transcribe_gpu_device", R"({"device":3})", "transcribe_gpu_device", "3", null},
      // Texts, stored as sent.
      {"change_selected_language_setting", R"({"language":"de-x-anything"})", "selected_language",
       R"("de-x-anything")", null},
      {"change_app_language_setting", R"({"language":"zh-TW"})", "app_language", R"("zh-TW")", null},
      {"change_external_script_path_setting", R"({"path":"/opt/paste.sh"})", "external_script_path",
       R"("/opt/paste.sh")", null},
      {"change_external_script_path_setting", R"({"path":null})", "external_script_path", "null", null},
      {"change_external_script_path_setting", R"({"path":"/opt/paste.sh"})", "external_script_path",
       R"("/opt/paste.sh")", null},
      {"change_external_script_path_setting", "{}", "external_script_path", "null", null},
      // Enumerations by name: exact names only, refused otherwise.
      {"change_transcribe_accelerator_setting", R"({"accelerator":"GPU"})", "transcribe_accelerator", R"("auto")",
       err(refused("accelerator", "change_transcribe_accelerator_setting",
                   "unknown variant `GPU`, expected one of `auto`, `cpu`, `gpu`"))},
      {"change_transcribe_accelerator_setting", R"({"accelerator":"gpu"})", "transcribe_accelerator", R"("gpu")", null},
      {"change_ort_accelerator_setting", R"({"accelerator":"coreml"})", "ort_accelerator", R"("auto")",
       err(refused("accelerator", "change_ort_accelerator_setting",
                   "unknown variant `coreml`, expected one of `auto`, `cpu`, `cuda`, `directml`, `rocm`"))},
      {"change_ort_accelerator_setting", R"({"accelerator":"directml"})", "ort_accelerator", R"("directml")", null},
      // Enumerations as plain text: never refused, a fallback with a warning.
      {"change_sound_theme_setting", R"({"theme":"pop"})", "sound_theme", R"("pop")", null},
      {"change_sound_theme_setting", R"({"theme":"Pop"})", "sound_theme", R"("marimba")", null, "",
       "Invalid sound theme 'Pop', defaulting to marimba"},
      {"change_overlay_position_setting", R"({"position":"top"})", "overlay_position", R"("top")", null},
      {"change_overlay_position_setting", R"({"position":"none"})", "overlay_position", R"("bottom")", null},
      {"change_overlay_position_setting", R"({"position":"middle"})", "overlay_position", R"("bottom")", null, "",
       "Invalid overlay position 'middle', defaulting to bottom"},
      {"change_overlay_style_setting", R"({"style":"none"})", "overlay_style", R"("none")", null},
      {"change_overlay_style_setting", R"({"style":" live"})", "overlay_style", R"("minimal")", null, "",
       "Invalid overlay style ' live', defaulting to minimal"},
      {"change_paste_method_setting", R"({"method":"shift_insert"})", "paste_method", R"("shift_insert")", null},
      {"change_paste_method_setting", R"({"method":"paste"})", "paste_method", R"("ctrl_v")", null, "",
       "Invalid paste method 'paste', defaulting to ctrl_v"},
      {"change_typing_tool_setting", R"({"tool":"xdotool"})", "typing_tool", R"("xdotool")", null},
      {"change_typing_tool_setting", R"({"tool":""})", "typing_tool", R"("auto")", null, "",
       "Invalid typing tool '', defaulting to auto"},
      {"change_clipboard_handling_setting", R"({"handling":"copy_to_clipboard"})", "clipboard_handling",
       R"("copy_to_clipboard")", null},
      {"change_clipboard_handling_setting", R"({"handling":"keep"})", "clipboard_handling", R"("dont_modify")", null,
       "", "Invalid clipboard handling 'keep', defaulting to dont_modify"},
      {"change_auto_submit_key_setting", R"({"key":"cmd_enter"})", "auto_submit_key", R"("cmd_enter")", null},
      {"change_auto_submit_key_setting", R"({"key":"ENTER"})", "auto_submit_key", R"("enter")", null, "",
       "Invalid auto submit key 'ENTER', defaulting to enter"},
      // Post-processing can only be turned off here.
      {"change_post_process_enabled_setting", R"({"enabled":true})", "post_process_enabled", "false",
       err(kEditionRefusal)},
      {"change_post_process_enabled_setting", R"({"enabled":false})", "post_process_enabled", "false", null},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    t.events->clear();
    logs->clear();
    EXPECT_EQ(call(c.command, c.args), c.reply);
    EXPECT_EQ(stored_json(c.key), c.stored);
    const auto events = settings_events();
    if (*c.event) {
      EXPECT_EQ(events, std::vector<std::string>{c.event});
    } else {
      EXPECT_TRUE(events.empty()) << events.front();
    }
    std::vector<std::string> warnings;
    for (const auto& record : logs->starting_with("Invalid")) warnings.push_back(record.message);
    if (*c.warning) {
      EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
    } else {
      EXPECT_TRUE(warnings.empty()) << warnings.front();
    }
  }
  log::set_page_logging(false);
  log::set_content_logging(false);
}

TEST_F(SettingsCommandsTest, SettersTellTheRestOfTheProgramAfterStoring) {
  manage_services();
  platform::sim::SimAutostart& login = *t.autostart;

  // Start at login follows the setting; a refusal of the desktop is logged and
  // the choice stays stored and announced.
  ASSERT_EQ(call("change_autostart_setting", R"({"enabled":true})"), ok("null"));
  EXPECT_EQ(login.is_enabled().value_or(false), true);
  login.fail("no autostart folder");
  {
    log::ScopedCapture logs;
    EXPECT_EQ(call("change_autostart_setting", R"({"enabled":false})"), ok("null"));
    EXPECT_EQ(logs->count("Failed to disable start at login: no autostart folder"), 1u);
  }
  EXPECT_FALSE(stored().autostart_enabled);
  EXPECT_EQ(settings_events().back(), R"({"setting":"autostart_enabled","value":false})");

  // Log records reach the pages only in debug mode; content logging at once.
  ASSERT_EQ(call("change_debug_mode_setting", R"({"enabled":true})"), ok("null"));
  EXPECT_TRUE(log::page_logging());
  ASSERT_EQ(call("change_debug_mode_setting", R"({"enabled":false})"), ok("null"));
  EXPECT_FALSE(log::page_logging());
  {
    log::ScopedCapture logs;
    ASSERT_EQ(call("change_log_content_setting", R"({"enabled":true})"), ok("null"));
    EXPECT_TRUE(log::content_logging());
    ASSERT_EQ(call("change_log_content_setting", R"({"enabled":false})"), ok("null"));
    EXPECT_FALSE(log::content_logging());
    EXPECT_EQ(logs->find("Content logging ENABLED by user").size(), 1u);
    EXPECT_EQ(logs->find("Content logging disabled").size(), 1u);
  }

  // The tray.
  ASSERT_EQ(call("change_show_tray_icon_setting", R"({"enabled":false})"), ok("null"));
  ASSERT_EQ(call("change_app_language_setting", R"({"language":"de"})"), ok("null"));
  ASSERT_EQ(call("change_show_tray_icon_setting", R"({"enabled":true})"), ok("null"));
  EXPECT_EQ(tray->calls(), (std::vector<std::string>{"hide", "menu:de", "show"}));

  // The compute choices reload the model at its next load; each is asked of
  // a service of its own.
  for (const auto& [command, args] : {std::pair{"change_transcribe_accelerator_setting", R"({"accelerator":"cpu"})"},
                                      std::pair{"change_ort_accelerator_setting", R"({"accelerator":"cuda"})"},
                                      std::pair{"change_transcribe_gpu_device", R"({"device":-1})"}}) {
    t.app->state().clear();
    manager = transcription::TranscriptionManager::create(*t.app, models);
    t.app->state().manage(manager);
    EXPECT_FALSE(manager->reload_requested());
    EXPECT_EQ(call(command, args), ok("null")) << command;
    EXPECT_TRUE(manager->reload_requested()) << command;
  }
}

// When the settings file cannot take a change (here a folder took its place
// after it was read), every setter of the pages answers the failure with its
// cause, stores nothing, announces nothing and leaves the program as it was:
// the page then puts its control back.
TEST_F(SettingsCommandsTest, SettersWhoseChangeCannotBeWrittenAnswerWhyAndChangeNothing) {
  manage_services();
  ASSERT_EQ(call("initialize_shortcuts"), ok("null"));
  const auto file = *settings::settings_store_path(*t.app);
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  const auto record = settings::serialize_app_settings(stored());
  ASSERT_TRUE(record) << record.error();
  const auto shortcuts_before = t.registered_shortcuts();
  const bool content_logging = log::content_logging();
  t.events->clear();

  const std::pair<const char*, const char*> calls[] = {
      {"change_ptt_setting", R"({"enabled":true})"},
      {"change_start_hidden_setting", R"({"enabled":true})"},
      {"change_debug_mode_setting", R"({"enabled":true})"},
      {"change_log_content_setting", R"({"enabled":true})"},
      {"change_show_tray_icon_setting", R"({"enabled":false})"},
      {"change_app_language_setting", R"({"language":"de"})"},
      {"change_overlay_style_setting", R"({"style":"none"})"},
      {"change_transcribe_accelerator_setting", R"({"accelerator":"cpu"})"},
      {"change_selection_review_enabled_setting", R"({"enabled":false})"},
      {"set_model_unload_timeout", R"({"timeout":"min10"})"},
      {"set_selected_output_device", R"({"deviceName":"Speakers"})"},
      {"set_log_level", R"({"level":"trace"})"},
      {"change_live_typing_setting", R"({"mode":"smooth"})"},
      {"set_review_instant_apply", R"({"enabled":false})"},
      {"set_cleanup_writing_mode", R"({"mode":"letter"})"},
      {"update_custom_words", R"({"words":["metoprolol"]})"},
      {"add_post_process_prompt", R"({"name":"Tidy","prompt":"Tidy it"})"},
      {"change_keyboard_implementation_setting", R"({"implementation":"brisko_keys"})"},
  };
  for (const auto& [command, args] : calls) {
    SCOPED_TRACE(command);
    const ReplyBody reply = call(command, args);
    EXPECT_FALSE(reply.ok) << reply.text;
    EXPECT_NE(reply.text.find("Failed to save settings: "), std::string::npos) << reply.text;
    EXPECT_NE(reply.text.find("is not a regular file"), std::string::npos) << reply.text;
  }
  // A hotkey change answers in its own record; the old key stays in service.
  const ReplyBody binding = call("change_binding", R"({"id":"transcribe","binding":"ctrl+alt+j"})");
  EXPECT_TRUE(binding.text.starts_with(R"({"success":false,"binding":null,"error":"Failed to save settings: )"))
      << binding.text;

  EXPECT_EQ(settings::serialize_app_settings(stored()).value_or(""), *record);
  EXPECT_EQ(t.registered_shortcuts(), shortcuts_before);
  EXPECT_TRUE(tray->calls().empty());
  EXPECT_FALSE(manager->reload_requested());
  EXPECT_FALSE(log::page_logging());
  EXPECT_EQ(log::content_logging(), content_logging);
  EXPECT_TRUE(delivery->phrase_notice.overlay_on.load());
  EXPECT_TRUE(t.events->events().empty()) << t.events->events().front().name;
  std::filesystem::remove(file);
}

TEST_F(SettingsCommandsTest, ServicesTheSettersNeedAreLookedUpBeforeAnythingIsStored) {
  const std::pair<const char*, const char*> cases[] = {
      {"change_show_tray_icon_setting", "tray"},
      {"change_app_language_setting", "tray"},
      {"change_transcribe_accelerator_setting", "transcriptionManager"},
      {"change_ort_accelerator_setting", "transcriptionManager"},
      {"change_transcribe_gpu_device", "transcriptionManager"},
      {"change_overlay_style_setting", "delivery"},
  };
  const AppSettings before = stored();
  for (const auto& [command, key] : cases) {
    EXPECT_EQ(call(command, R"({"enabled":false,"language":"de","accelerator":"cpu","device":1,"style":"none"})"),
              err(fmt::format("state not managed for field `{}` on command `{}`. You must call `.manage()` before "
                              "using this command",
                              key, command)));
  }
  EXPECT_EQ(stored(), before);
}

TEST_F(SettingsCommandsTest, HotkeysFollowSelectionReviewAndPostProcessing) {
  ASSERT_EQ(call("initialize_shortcuts"), ok("null"));
  const auto all = t.registered_shortcuts();

  ASSERT_EQ(call("change_selection_review_enabled_setting", R"({"enabled":false})"), ok("null"));
  const auto without_review = t.registered_shortcuts();
  EXPECT_EQ(without_review.size() + 1, all.size());
  ASSERT_EQ(call("change_selection_review_enabled_setting", R"({"enabled":true})"), ok("null"));
  EXPECT_EQ(t.registered_shortcuts(), all);

  // Without the review binding only the flag changes.
  t.settings([](AppSettings& s) { s.bindings.erase("review_selection"); });
  ASSERT_EQ(call("change_selection_review_enabled_setting", R"({"enabled":false})"), ok("null"));
  EXPECT_FALSE(stored().selection_review_enabled);
  EXPECT_EQ(t.registered_shortcuts(), all);

  // Turning post-processing off takes its hotkey out of service; the binding stays.
  ASSERT_EQ(call("resume_binding", R"({"id":"transcribe_with_post_process"})"), ok("null"));
  ASSERT_EQ(t.registered_shortcuts().size(), all.size() + 1);
  EXPECT_EQ(call("change_post_process_enabled_setting", R"({"enabled":true})"), err(kEditionRefusal));
  EXPECT_EQ(t.registered_shortcuts().size(), all.size() + 1);
  EXPECT_EQ(call("change_post_process_enabled_setting", R"({"enabled":false})"), ok("null"));
  EXPECT_EQ(t.registered_shortcuts(), all);
  EXPECT_EQ(stored().bindings.count("transcribe_with_post_process"), 1u);
  // Also when its hotkey was never registered, and without the binding.
  EXPECT_EQ(call("change_post_process_enabled_setting", R"({"enabled":false})"), ok("null"));
  t.settings([](AppSettings& s) { s.bindings.erase("transcribe_with_post_process"); });
  EXPECT_EQ(call("change_post_process_enabled_setting", R"({"enabled":false})"), ok("null"));
}

// Each setter reads, changes and writes the record in one transaction of the
// store: two pages changing different settings at once lose neither change.
TEST_F(SettingsCommandsTest, ConcurrentSettersOfDifferentFieldsLoseNoUpdate) {
  constexpr int kRounds = 60;
  auto run = [this](const char* command) {
    return [this, command] {
      for (int i = 1; i <= kRounds; ++i) {
        const auto reply = call(command, fmt::format(R"({{"ms":{}}})", i));
        if (!reply.ok) ADD_FAILURE() << reply.text;
      }
    };
  };
  auto paste = spawn_named("settings-paste", run("change_paste_delay_ms_setting"));
  auto buffer = spawn_named("settings-buffer", run("change_extra_recording_buffer_setting"));
  ASSERT_TRUE(paste.ok());
  ASSERT_TRUE(buffer.ok());
  EXPECT_TRUE(paste->join().ok());
  EXPECT_TRUE(buffer->join().ok());
  EXPECT_EQ(stored().paste_delay_ms, static_cast<std::uint64_t>(kRounds));
  EXPECT_EQ(stored().extra_recording_buffer_ms, static_cast<std::uint64_t>(kRounds));
}

TEST_F(SettingsCommandsTest, ReadOnlyAnswers) {
  for (int i = 0; i < 2; ++i) EXPECT_EQ(call("get_available_typing_tools"), ok(R"(["auto"])"));
  t.settings([](AppSettings& s) { s.typing_tool = settings::TypingTool::Xdotool; });
  EXPECT_EQ(call("get_available_typing_tools", R"({"anything":1})"), ok(R"(["auto"])"));

  EXPECT_EQ(call("get_keyboard_implementation"), ok(R"("shell")"));
  t.settings([](AppSettings& s) { s.keyboard_implementation = settings::KeyboardImplementation::BriskoKeys; });
  EXPECT_EQ(call("get_keyboard_implementation"), ok(R"("brisko_keys")"));

  EXPECT_EQ(call("is_laptop"), ok("false"));
  EXPECT_EQ(call("is_laptop", R"({"x":true})"), ok("false"));
}

TEST_F(SettingsCommandsTest, AcceleratorsListTheLibrarysGpusOnce) {
  EXPECT_EQ(call("get_available_accelerators"),
            err("state not managed for field `devices` on command `get_available_accelerators`. You must call "
                "`.manage()` before using this command"));
  auto devices = std::make_shared<GpuDevices>();
  int enumerations = 0;
  devices->enumerate = [&enumerations] {
    ++enumerations;
    return std::vector<BackendDevice>{{0, "CPU", "", "cpu", std::nullopt, 1u << 30, 0, 0},
                                      {1, "Vulkan0", "", "vulkan", std::nullopt, 8589934592u, 0, 1}};
  };
  t.app->state().manage(devices);
  const std::string reply = R"({"transcribe":["auto","cpu","gpu"],"ort":["cpu"],)"
                            R"("gpu_devices":[{"id":1,"name":"Vulkan0","total_vram_mb":8192}]})";
  EXPECT_EQ(call("get_available_accelerators"), ok(reply));
  EXPECT_EQ(call("get_available_accelerators"), ok(reply));
  EXPECT_EQ(enumerations, 1);
}

TEST_F(SettingsCommandsTest, InputSynthesisStartsOnceWhenThePagesAskForIt) {
  manage_services();
  // Before the pages ask, nothing can be typed.
  EXPECT_EQ(delivery->input_synthesis.lock().error(), "Input synthesis state is not initialized");
  log::ScopedCapture logs;
  EXPECT_EQ(call("initialize_input_synthesis"), ok("null"));
  EXPECT_EQ(call("initialize_input_synthesis", R"({"ignored":1})"), ok("null"));
  EXPECT_EQ(logs->find("Input synthesizer initialized successfully after permission grant").size(), 1u);
  EXPECT_EQ(logs->find("Input synthesizer already initialized").size(), 1u);
  auto session = delivery->input_synthesis.lock();
  ASSERT_TRUE(session.ok()) << session.error();
  EXPECT_EQ(&session->keys(), t.app->platform().key_synthesis.get());
}

TEST_F(SettingsCommandsTest, OnlyTheCustomProviderTakesABaseUrl) {
  EXPECT_EQ(call("change_post_process_base_url_setting", R"({"providerId":"openai","baseUrl":"http://x"})"),
            err("Provider 'openai' does not allow editing the base URL"));
  EXPECT_EQ(call("change_post_process_base_url_setting", R"({"providerId":"nobody","baseUrl":"http://x"})"),
            err("Provider 'nobody' not found"));
  EXPECT_EQ(call("change_post_process_base_url_setting", R"({"baseUrl":"http://x"})"),
            err(refused("providerId", "change_post_process_base_url_setting",
                        "command change_post_process_base_url_setting missing required key providerId")));
  const auto before = stored();
  ASSERT_EQ(call("change_post_process_base_url_setting", R"({"providerId":"custom","baseUrl":""})"), ok("null"));
  const auto after = stored();
  ASSERT_EQ(after.post_process_providers.size(), before.post_process_providers.size());
  for (std::size_t i = 0; i < before.post_process_providers.size(); ++i) {
    const auto& provider = after.post_process_providers[i];
    EXPECT_EQ(provider.base_url, provider.id == "custom" ? "" : before.post_process_providers[i].base_url);
  }
}

TEST_F(SettingsCommandsTest, TheOverlayStyleSwitchesTheOverlayEvents) {
  manage_services();
  for (const auto& [style, on] : {std::pair{"none", false}, std::pair{"live", true}, std::pair{"none", false},
                                  std::pair{"bogus", true}}) {
    ASSERT_EQ(call("change_overlay_style_setting", fmt::format(R"({{"style":"{}"}})", style)), ok("null"));
    EXPECT_EQ(delivery->phrase_notice.overlay_on.load(), on) << style;
  }
}

TEST_F(SettingsCommandsTest, TheOverlayMovesHiddenOrShownToTheStoredPosition) {
  t.app->state().manage(delivery);
  auto position = [this](const char* where) {
    EXPECT_EQ(call("change_overlay_position_setting", fmt::format(R"({{"position":"{}"}})", where)), ok("null"));
  };
  t.windows->set_monitors({{0, 0, 1920, 1080, 1.0}, {1920, 0, 2000, 1000, 2.0}});
  t.windows->set_cursor(2500, 10);  // on the second monitor
  position("top");                  // no overlay window yet: nothing to move
  t.windows->add_window("recording_overlay", {{400, 100}, 2.0, std::nullopt, false, false, false});
  position("top");
  EXPECT_EQ(t.windows->window("recording_overlay")->position, (platform::LogicalPosition{960 + 400, 0}));
  position("bottom");
  EXPECT_EQ(t.windows->window("recording_overlay")->position, (platform::LogicalPosition{960 + 400, 500 - 50 - 28}));
  // A size that cannot be read: the overlay's usual size.
  platform::sim::SimWindowHost::Window unreadable;
  unreadable.size = {400, 100};
  unreadable.scale_factor = 2.0;
  unreadable.size_fails = true;
  t.windows->add_window("recording_overlay", unreadable);
  ASSERT_EQ(call("change_overlay_style_setting", R"({"style":"live"})"), ok("null"));
  EXPECT_EQ(t.windows->window("recording_overlay")->position, (platform::LogicalPosition{960 + 364, 500 - 68 - 28}));
}

TEST(SettingsCommandRows, CatalogueEntries) {
  const std::vector<std::string> expected = {
      "change_field_auto_jump_setting sync (enabled: bool) -> null | error",
      "change_ptt_setting sync (enabled: bool) -> null | error",
      "change_audio_feedback_setting sync (enabled: bool) -> null | error",
      "change_audio_feedback_volume_setting sync (volume: f32) -> null | error",
      "change_sound_theme_setting sync (theme: string) -> null | error",
      "change_start_hidden_setting sync (enabled: bool) -> null | error",
      "change_autostart_setting sync (enabled: bool) -> null | error",
      "change_translate_to_english_setting sync (enabled: bool) -> null | error",
      "change_selected_language_setting sync (language: string) -> null | error",
      "change_overlay_position_setting sync (position: string) -> null | error",
      "change_overlay_style_setting sync (style: string) -> null | error",
      "change_debug_mode_setting sync (enabled: bool) -> null | error",
      "change_word_correction_threshold_setting sync (threshold: f64) -> null | error",
      "change_extra_recording_buffer_setting sync (ms: u64) -> null | error",
      "change_paste_delay_ms_setting sync (ms: u64) -> null | error",
      "change_paste_method_setting sync (method: string) -> null | error",
      "get_available_typing_tools sync () -> string[]",
      "change_typing_tool_setting sync (tool: string) -> null | error",
      "change_external_script_path_setting sync (path: string?) -> null | error",
      "change_clipboard_handling_setting sync (handling: string) -> null | error",
      "change_auto_submit_setting sync (enabled: bool) -> null | error",
      "change_auto_submit_key_setting sync (key: string) -> null | error",
      "change_post_process_enabled_setting sync (enabled: bool) -> null | error",
      "change_experimental_enabled_setting sync (enabled: bool) -> null | error",
      "change_post_process_base_url_setting sync (provider_id: string, base_url: string) -> null | error",
      "change_mute_while_recording_setting sync (enabled: bool) -> null | error",
      "change_append_trailing_space_setting sync (enabled: bool) -> null | error",
      "change_lazy_stream_close_setting sync (enabled: bool) -> null | error",
      "change_vad_enabled_setting sync (enabled: bool) -> null | error",
      "change_app_language_setting sync (language: string) -> null | error",
      "change_update_checks_setting sync (enabled: bool) -> null | error",
      "change_show_whats_new_on_update_setting sync (enabled: bool) -> null | error",
      "change_whats_new_last_seen_version_setting sync (version: string) -> null | error",
      "get_keyboard_implementation sync () -> string",
      "change_show_tray_icon_setting sync (enabled: bool) -> null | error",
      "change_transcribe_accelerator_setting sync (accelerator: TranscribeAcceleratorSetting) -> null | error",
      "change_ort_accelerator_setting sync (accelerator: OrtAcceleratorSetting) -> null | error",
      "change_transcribe_gpu_device sync (device: i32) -> null | error",
      "get_available_accelerators async () -> AvailableAccelerators",
      "change_log_content_setting sync (enabled: bool) -> null | error",
      "initialize_input_synthesis sync () -> null | error",
      "change_selection_review_enabled_setting sync (enabled: bool) -> null | error",
      "is_laptop sync () -> bool | error",
  };
  EXPECT_EQ(test_support::catalogue_lines(settings_rows()), expected);

  bridge::TypeRegistry types;
  (void)program_command_table().collect_command_types(types);
  const bridge::NamedTypeDefinition* device = types.find("GpuDeviceOption");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(test_support::type_text(device->fields.at(2).type), "usize");
}

}  // namespace
}  // namespace murmex::commands
