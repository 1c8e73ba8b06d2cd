#include "webui/app_config.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/build_info.h"
#include "webui/shell_content.h"

namespace murmex::webui {
namespace {

TEST(AppConfig, RecordOfThisBuild) {
  const AppConfig config = app_config();
  EXPECT_EQ(config.product_name, "Murmex");
  EXPECT_EQ(config.version, "0.9.3");
  EXPECT_EQ(config.version, build_info::version());
  EXPECT_EQ(config.identifier, "com.murmex.app");
  EXPECT_FALSE(config.main_executable_name);

  EXPECT_TRUE(config.app.windows.empty()) << "the start-up makes every window itself";
  EXPECT_FALSE(config.app.tray_icon);
  const SecurityConfig& security = config.app.security;
  EXPECT_EQ(security.asset_protocol.scheme, "asset");
  EXPECT_EQ(security.asset_protocol.scope_folder, "recordings");
  EXPECT_EQ(security.pattern, PagePattern::Direct);
  EXPECT_FALSE(security.dev_csp);
  EXPECT_EQ(csp_header(security.csp, {}),
            "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self'; "
            "media-src 'self' asset: blob:; connect-src 'self' asset:; object-src 'none'; base-uri 'none'; form-action 'none'; "
            "frame-ancestors 'none'");

  EXPECT_EQ(url::serialize(config.build.dev_url), "http://localhost:1420/");
  EXPECT_EQ(config.build.frontend_dist, "../dist");

  const BundleSection& bundle = config.bundle;
  EXPECT_EQ(bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                    "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(bundle.license, "LicenseRef-Proprietary");
  EXPECT_EQ(bundle.linux_rpm_release, "1");
  EXPECT_EQ(bundle.macos_minimum_system_version, "10.13");
  EXPECT_EQ(bundle.ios_minimum_system_version, "14.0");
  EXPECT_EQ(bundle.android_min_sdk_version, 24);
}

TEST(AppConfig, PluginEntries) {
  const AppConfig config = app_config();
  std::vector<std::string> names;
  for (const auto& [name, json] : config.plugins) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"updater", "deep-link"}));

  ASSERT_NE(plugin_config(config, "deep-link"), nullptr);
  EXPECT_EQ(*plugin_config(config, "deep-link"), R"({"desktop":{"schemes":["murmex"]}})");

  ASSERT_NE(plugin_config(config, "updater"), nullptr);
  const auto updater = nlohmann::ordered_json::parse(*plugin_config(config, "updater"));
  std::vector<std::string> keys;
  for (const auto& item : updater.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  const std::string endpoint = updater["endpoints"][0];
  EXPECT_TRUE(endpoint.starts_with("https://") && endpoint.ends_with("/updates/murmex/latest.json")) << endpoint;
  EXPECT_TRUE(updater["pubkey"].is_string());
  EXPECT_EQ(updater["windows"], nlohmann::ordered_json::parse(R"({"installMode":"passive"})"));
  EXPECT_EQ(plugin_config(config, "fs"), nullptr);
}

TEST(ShellContent, HoldsTheRecordAndTheEmbeddedPages) {
  const ShellContent context = build_shell_content(embedded_asset_store());
  EXPECT_EQ(context.config.identifier, "com.murmex.app");
  const auto main_page = context.assets.get("/index.html");
  ASSERT_TRUE(main_page);
  EXPECT_NE(main_page->find("<title>" + context.config.product_name + "</title>"), std::string::npos);
  for (const char* page : {"/src/overlay/index.html", "/src/overlay/review/index.html"})
    EXPECT_TRUE(context.assets.get(page)) << page;
}

}  // namespace
}  // namespace murmex::webui
