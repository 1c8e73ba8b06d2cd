#include "shell/tray.h"

#include <gtest/gtest.h>

#include "assembly/assembly.h"
#include "common/testing/log_capture.h"
#include "history/history_store.h"
#include "platform/events.h"
#include "shell/desktop_shell.h"
#include "shell/testing/shell_desktop.h"

namespace murmex::shell {
namespace {

using platform::MenuEntry;

// One line per entry: id, label, then "-" when disabled, "*" when checked and
// the accelerator; a submenu's entries follow it, indented.
std::vector<std::string> lines(const platform::Menu& menu, const std::string& indent = "") {
  std::vector<std::string> out;
  for (const auto& e : menu) {
    if (e.kind == MenuEntry::Kind::Separator) {
      out.push_back(indent + "---");
      continue;
    }
    std::string line = indent + e.id + " " + e.label;
    if (!e.enabled) line += " -";
    if (e.checked) line += " *";
    if (e.accelerator) line += " " + *e.accelerator;
    out.push_back(line);
    for (const auto& child : lines(e.children, indent + "  ")) out.push_back(child);
  }
  return out;
}

models::ModelInfo model(std::string id, std::string name, bool installed = true) {
  models::ModelInfo m;
  m.id = std::move(id);
  m.name = std::move(name);
  m.is_downloaded = installed;
  return m;
}

TEST(TrayMenu, LayoutsAndTheModelSubmenu) {
  TrayMenuInputs base;
  base.labels = lookup_tray_labels("en");
  base.version_text = "Murmex v0.9.3";
  base.models = {model("b", "beta"), model("A", "Alpha"), model("x", "extra", false), model("a", "alpha")};
  struct Case {
    std::string name;
    TrayIconState state;
    std::function<void(TrayMenuInputs&)> change;
    std::vector<std::string> menu;
  };
  const Case cases[] = {
      {"idle, selected model installed, update checks off, nothing loaded",
       TrayIconState::Idle,
       [](TrayMenuInputs& in) {
         in.selected_model = "a";
         in.update_checks_enabled = false;
       },
       {"version Murmex v0.9.3 -", "---", "copy_last_transcript Copy Last Transcript", "---",
        "model_submenu alpha", "  model_select:A Alpha", "  model_select:a alpha *", "  model_select:b beta",
        "unload_model Unload Model -", "---", "settings Settings... Ctrl+,", "check_updates Check for Updates... -",
        "---", "quit Quit Ctrl+Q"}},
      {"idle, selection not installed, model loaded",
       TrayIconState::Idle,
       [](TrayMenuInputs& in) {
         in.selected_model = "x";
         in.model_loaded = true;
       },
       {"version Murmex v0.9.3 -", "---", "copy_last_transcript Copy Last Transcript", "---", "model_submenu Model",
        "  model_select:A Alpha", "  model_select:a alpha", "  model_select:b beta", "unload_model Unload Model", "---",
        "settings Settings... Ctrl+,", "check_updates Check for Updates...", "---", "quit Quit Ctrl+Q"}},
      {"idle, no installed model, in German",
       TrayIconState::Idle,
       [](TrayMenuInputs& in) {
         in.models = {model("x", "extra", false)};
         in.labels = lookup_tray_labels("de");
       },
       {"version Murmex v0.9.3 -", "---", "copy_last_transcript Letzte Transkription kopieren", "---",
        "model_submenu Modell", "unload_model Modell entladen -", "---", "settings Einstellungen... Ctrl+,",
        "check_updates Nach Updates suchen...", "---", "quit Beenden Ctrl+Q"}},
      {"recording", TrayIconState::Recording, [](TrayMenuInputs&) {},
       {"version Murmex v0.9.3 -", "---", "cancel Cancel", "---", "copy_last_transcript Copy Last Transcript", "---",
        "settings Settings... Ctrl+,", "check_updates Check for Updates...", "---", "quit Quit Ctrl+Q"}},
      {"transcribing, loaded", TrayIconState::Transcribing, [](TrayMenuInputs& in) { in.model_loaded = true; },
       {"version Murmex v0.9.3 -", "---", "cancel Cancel", "---", "copy_last_transcript Copy Last Transcript", "---",
        "settings Settings... Ctrl+,", "check_updates Check for Updates...", "---", "quit Quit Ctrl+Q"}},
  };
  for (const auto& c : cases) {
    auto inputs = base;
    c.change(inputs);
    EXPECT_EQ(lines(tray_menu(c.state, inputs)), c.menu) << c.name;
  }
}

TEST(TrayMenu, EqualNamesKeepTheCatalogOrderAndTheFirstSelectedNamesTheSubmenu) {
  TrayMenuInputs in;
  in.labels = lookup_tray_labels("en");
  in.models = {model("two", "Same"), model("one", "Same"), model("three", "Other")};
  in.selected_model = "one";
  const auto menu = lines(tray_menu(TrayIconState::Idle, in));
  const std::vector<std::string> submenu(menu.begin() + 4, menu.begin() + 8);
  EXPECT_EQ(submenu, (std::vector<std::string>{"model_submenu Same", "  model_select:three Other",
                                               "  model_select:two Same", "  model_select:one Same *"}));
}

// The program assembled over the simulated desktop with the desktop shell
// started in its place.
class TrayOnTheProgram : public ::testing::Test {
 protected:
  TrayOnTheProgram() {
    d.windows->add_window("main", {});
    static const std::vector<models::OfferedModel> kNone;
    assembly::DictationParts parts;
    parts.speech.model_sources.offered = &kNone;
    parts.shell = shell;
    parts.starter_pack = [] { return std::vector<phrases::StarterPhrase>{}; };
    parts.desktop = desktop_start(shell, d.events);
    auto assembled = assembly::assemble_dictation(*d.app, std::move(parts));
    if (!assembled) {
      ADD_FAILURE() << assembled.error();
      return;
    }
    program = std::move(assembled).value();
  }

  platform::sim::SimDesktopShell::TrayState tray() const { return d.shell->tray(); }
  std::vector<std::string> menu() const { return lines(tray().menu.value_or(platform::Menu{})); }
  std::string icon() const { return tray().icon.source.filename().string(); }
  void pick(std::string_view id) { ASSERT_TRUE(d.shell->pick_menu_entry(id)); }
  void save(std::string text, std::optional<std::string> post_processed) {
    static int n = 0;
    ASSERT_TRUE(program->history()
                    ->save_transcription("murmex-" + std::to_string(++n) + ".wav", std::move(text), false,
                                         std::move(post_processed), std::nullopt)
                    .ok());
    d.clock->advance(std::chrono::seconds(1));
  }

  testing::ShellDesktop d;
  log::ScopedCapture logs;
  std::shared_ptr<DesktopShell> shell = std::make_shared<DesktopShell>(*d.app);
  std::unique_ptr<assembly::DictationProgram> program;
};

TEST_F(TrayOnTheProgram, StartsIdleAndFollowsTheDictationStates) {
  const auto t = tray();
  EXPECT_TRUE(t.created && t.visible && t.menu_on_left_click);
  EXPECT_TRUE(t.tooltip.starts_with("Murmex v"));
  EXPECT_EQ(icon(), "tray_idle_colored.png");
  EXPECT_EQ(menu()[4], "model_submenu Model");

  shell->update_tray_icon(TrayIconState::Recording);
  EXPECT_EQ(icon(), "recording.png");
  EXPECT_EQ(menu()[2], "cancel Cancel");
  shell->update_tray_icon(TrayIconState::Transcribing);
  EXPECT_EQ(icon(), "transcribing.png");
  // A model state change shows the idle menu, the image stays until the dictation moves on.
  (void)d.app->platform().events->emit_all(platform::PageEvents::kModelStateChanged, "{}");
  EXPECT_EQ(menu()[2], "copy_last_transcript Copy Last Transcript");
  EXPECT_EQ(icon(), "transcribing.png");
  // Cancelling through the menu reaches the dictation, which puts the tray to rest.
  pick("cancel");
  EXPECT_EQ(icon(), "tray_idle_colored.png");
}

TEST_F(TrayOnTheProgram, MenuEntriesReachTheProgram) {
  pick("settings");
  EXPECT_TRUE(d.windows->window("main")->visible);
  EXPECT_EQ(d.pages->count("main-window-opened"), 1u);

  pick("check_updates");
  EXPECT_EQ(d.pages->count("check-for-updates"), 1u);
  d.settings([](settings::AppSettings& s) { s.update_checks_enabled = false; });
  d.windows->modify_window("main", [](auto& w) { w.visible = false; });
  pick("check_updates");
  EXPECT_EQ(d.pages->count("check-for-updates"), 1u);
  EXPECT_FALSE(d.windows->window("main")->visible);

  pick("unload_model");
  EXPECT_EQ(logs->count("No model is currently loaded."), 1u);
  EXPECT_EQ(d.pages->count("model-state-changed"), 0u);

  pick("version");
  pick("model_submenu");
  pick("QUIT");
  EXPECT_EQ(d.shell->exit_code(), std::nullopt);
  pick("quit");
  EXPECT_EQ(d.shell->exit_code(), 0);
}

TEST_F(TrayOnTheProgram, ModelChoiceSwitchesInTheBackgroundAndRebuildsTheMenu) {
  d.settings([](settings::AppSettings& s) { s.selected_model = "current"; });
  const auto installs = tray().menu_installs;
  pick("model_select:current");  // already the choice: nothing happens
  pick("model_select:Current");  // another id, unknown to the catalog: the switch fails
  ASSERT_TRUE(d.shell->wait_for_menu_installs(installs + 1));
  EXPECT_EQ(logs->starting_with("Failed to switch model via tray: ").size(), 1u);
  EXPECT_EQ(d.stored_settings().selected_model, "current");

  pick("model_select:");
  ASSERT_TRUE(d.shell->wait_for_menu_installs(installs + 2));
  EXPECT_EQ(logs->starting_with("Failed to switch model via tray: ").size(), 2u);
  EXPECT_EQ(logs->starting_with("Model switched to").size(), 0u);
}

TEST_F(TrayOnTheProgram, CopiesTheNewestCompletedTranscriptAsItIs) {
  pick("copy_last_transcript");
  EXPECT_EQ(logs->count("No completed transcription history entries available for tray copy."), 1u);

  save("  first text  ", std::nullopt);
  pick("copy_last_transcript");
  EXPECT_EQ(d.clipboard->read_text().value_or(""), "  first text  ");
  EXPECT_EQ(logs->count("Copied last transcript to clipboard via tray."), 1u);

  save("raw words", "Polished words.");
  pick("copy_last_transcript");
  EXPECT_EQ(d.clipboard->read_text().value_or(""), "Polished words.");

  save("raw words", " \n");
  pick("copy_last_transcript");
  EXPECT_EQ(logs->count("Last completed transcription is empty; skipping tray copy."), 1u);
  EXPECT_EQ(d.clipboard->read_text().value_or(""), "Polished words.");
}

TEST(TrayStartUp, HidesTheIconWhenTurnedOffAndStopsWithoutItsImage) {
  for (bool image_missing : {false, true}) {
    testing::ShellDesktop d;
    log::ScopedCapture logs;
    d.settings([](settings::AppSettings& s) { s.show_tray_icon = false; });
    if (image_missing) d.resources->set_root(d.scratch.path());
    auto shell = std::make_shared<DesktopShell>(*d.app);
    static const std::vector<models::OfferedModel> kNone;
    assembly::DictationParts parts;
    parts.speech.model_sources.offered = &kNone;
    parts.shell = shell;
    parts.starter_pack = [] { return std::vector<phrases::StarterPhrase>{}; };
    parts.desktop = desktop_start(shell, d.events);
    auto program = assembly::assemble_dictation(*d.app, std::move(parts));
    if (image_missing) {
      EXPECT_FALSE(program.ok());
      EXPECT_FALSE(d.shell->tray().created);
    } else {
      ASSERT_TRUE(program.ok()) << program.error();
      EXPECT_TRUE(d.shell->tray().created);
      EXPECT_FALSE(d.shell->tray().visible);
      EXPECT_EQ(logs->count("Tray visibility set to: false"), 1u);
      EXPECT_TRUE(d.windows->has_window("recording_overlay"));
      EXPECT_TRUE(d.windows->has_window("review_overlay"));
    }
  }
}

}  // namespace
}  // namespace murmex::shell
