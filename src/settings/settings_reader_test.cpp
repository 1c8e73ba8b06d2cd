// Reading the stored settings from outside input: a store too deeply nested to
// walk safely, and failures whose log lines must not carry what the user typed.
#include "settings/settings_reader.h"


#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_context/app_handle.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/test_files.h"
#include "platform/sim/sim_platform.h"
#include "settings/settings_service.h"
#include "settings/settings_writer.h"

namespace murmex::settings {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using test_support::read_file;

struct StoredSettings {
  StoredSettings() {
    desktop->set_data_root(scratch.path());
    desktop->set_preferred_languages({"en-US"});
    app = std::make_unique<AppHandle>(platform::sim::make_platform(desktop), clock, stores);
  }
  fs::path file() const { return *settings_store_path(*app); }
  void write(const std::string& text) const {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << text;
  }
  std::vector<fs::path> kept_aside() const {
    std::vector<fs::path> kept;
    for (auto& e : fs::directory_iterator(file().parent_path()))
      if (e.path().filename().string().starts_with("settings_store.unreadable-")) kept.push_back(e.path());
    return kept;
  }

  test_support::ScratchDir scratch{"murmex-settings-reader"};
  std::shared_ptr<platform::sim::SimDesktop> desktop = std::make_shared<platform::sim::SimDesktop>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<StoreRegistry> stores = std::make_shared<StoreRegistry>(clock);
  std::unique_ptr<AppHandle> app;
};

// Such a file used to take the program down at every start, before anything
// could replace it.
TEST(StoredSettings, DeeplyNestedStoreIsKeptAsideAndReplacedByTheDefaults) {
  for (std::size_t levels : {129u, 20000u}) {
    SCOPED_TRACE(levels);
    StoredSettings h;
    const std::string text = R"({"settings":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
    h.write(text);
    const auto s = load_or_create_app_settings(*h.app);
    EXPECT_EQ(s.bindings.size(), 8u);
    const auto kept = h.kept_aside();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_file(kept[0]), text);
    h.stores->flush_all();
    EXPECT_EQ(Json::parse(read_file(h.file()))["settings"]["bindings"].size(), 8u);
  }
}

TEST(StoredSettings, ReadFailuresAreLoggedWithoutTheStoredValues) {
  struct Case {
    const char* key;
    const char* value;
    const char* error;     // for callers
    const char* logged;    // the warning at start-up
    const char* private_;  // what must not reach the log
  };
  const Case cases[] = {
      {"push_to_talk", R"("sk-live-4f9a")", R"(invalid type: string "sk-live-4f9a", expected a boolean)",
       "Failed to parse settings: invalid type: string, expected a boolean in `push_to_talk`", "sk-live"},
      {"custom_words", R"(["metoprolol", {"Jane Doe": 1}])", "invalid type: map, expected a string",
       "Failed to parse settings: invalid type: map, expected a string in `custom_words[1]`", "metoprolol"},
      {"post_process_api_keys", R"({"openai": ["sk-live-4f9a"]})", "invalid type: sequence, expected a string",
       "Failed to parse settings: invalid type: sequence, expected a string in `post_process_api_keys{0}`",
       "openai"},
      {"post_process_prompts", R"([{"id": "p", "name": "Mrs Jane Doe", "prompt": 3}])",
       "invalid type: integer `3`, expected a string",
       "Failed to parse settings: invalid type: integer, expected a string in `post_process_prompts[0].prompt`",
       "Jane"},
      {"paste_method", R"("Jane Doe")",
       "unknown variant `Jane Doe`, expected one of `ctrl_v`, `direct`, `none`, `shift_insert`, `ctrl_shift_v`, "
       "`external_script`",
       "Failed to parse settings: unknown variant, expected one of `ctrl_v`, `direct`, `none`, `shift_insert`, "
       "`ctrl_shift_v`, `external_script` in `paste_method`",
       "Jane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    StoredSettings h;
    Json record = app_settings_to_json_value(get_default_settings(*h.app->platform().locale), *h.app->platform().secrets);
    record[c.key] = Json::parse(c.value);
    EXPECT_EQ(app_settings_from_json_value(record, h.app->platform()).error(), c.error);

    h.write(Json{{"settings", record}}.dump());
    log::ScopedCapture capture;
    (void)load_or_create_app_settings(*h.app);
    EXPECT_EQ(capture->find(c.logged).size(), 1u);
    for (const auto& r : capture->records()) EXPECT_EQ(r.message.find(c.private_), std::string::npos) << r.message;
  }
}

}  // namespace
}  // namespace murmex::settings
