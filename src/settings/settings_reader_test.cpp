// Reading the stored settings from outside input: a store too deeply nested to
// walk safely.
#include "settings/settings_reader.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_context/app_handle.h"
#include "common/testing/test_files.h"
#include "platform/sim/sim_platform.h"
#include "settings/settings_service.h"

namespace murmex::settings {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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

}  // namespace
}  // namespace murmex::settings
