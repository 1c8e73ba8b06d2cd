// The settings record: fresh defaults, the reader's object and array forms,
// the two writers, and the migrations of older stores.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_record.h"
#include "common/testing/test_files.h"
#include "platform/sim/sim_platform.h"
#include "settings/app_settings.h"
#include "settings/migrations.h"
#include "settings/secret_form.h"
#include "settings/settings_reader.h"
#include "settings/settings_writer.h"

namespace murmex::settings {
namespace {

using Json = nlohmann::json;

class SettingsRecordTest : public ::testing::Test {
 protected:
  SettingsRecordTest() : desktop_(std::make_shared<platform::sim::SimDesktop>()) {
    desktop_->set_preferred_languages({"en-GB"});
    platform_ = platform::sim::make_platform(desktop_);
  }

  AppSettings fresh() const { return get_default_settings(*platform_.locale); }
  Json stored(const AppSettings& s) const { return app_settings_to_json_value(s, *platform_.secrets); }
  Result<AppSettings> read(const Json& value) const { return app_settings_from_json_value(value, platform_); }
  Result<AppSettings> read(const char* text) const { return read(Json::parse(text)); }
  static Json minimal() { return Json::parse(R"({"bindings":{},"push_to_talk":false,"audio_feedback":false})"); }

  std::shared_ptr<platform::sim::SimDesktop> desktop_;
  platform::Platform platform_;
};

TEST_F(SettingsRecordTest, FreshRecordHoldsTheDocumentedDefaults) {
  const auto s = fresh();
  EXPECT_EQ(s.settings_schema_version, 2u);
  EXPECT_EQ(s.bindings.size(), 8u);
  EXPECT_EQ(s.bindings.at("cancel").current_binding, "escape");
  EXPECT_EQ(s.whats_new_last_seen_version, "0.9.3");
  EXPECT_EQ(s.selected_model, "");
  EXPECT_TRUE(s.experimental_field_streaming);
  EXPECT_TRUE(s.experimental_typed_expander);
  EXPECT_EQ(s.live_typing, LiveTypingMode::Smooth);
  EXPECT_FALSE(s.post_process_selected_prompt_id.has_value());
  EXPECT_EQ(s.post_process_providers.size(), 8u);
  EXPECT_EQ(s.post_process_api_keys.size(), 8u);
  EXPECT_EQ(s.post_process_prompts.size(), 1u);
  EXPECT_EQ(s.app_language, "en-GB");
  EXPECT_EQ(s.cleanup_writing_mode, brand::WritingMode::ClinicalNote);
  EXPECT_EQ(s.field_next_commands, (std::vector<std::string>{"next field", "next blank"}));
  EXPECT_EQ(s.field_previous_commands, (std::vector<std::string>{"previous field", "previous blank"}));
  EXPECT_EQ(s.paste_method, PasteMethod::Direct);
  EXPECT_EQ(s.transcribe_gpu_device, -1);
  EXPECT_EQ(s.audio_feedback_volume, 1.0f);
  EXPECT_EQ(s.word_correction_threshold, 0.18);
}

// The whole fresh record as written: the eight default bindings with their
// texts and keys, the provider list with its addresses and flags, the empty
// key and model maps, the default prompt word for word, every other default,
// and the declaration order of the reply.
TEST_F(SettingsRecordTest, WrittenDefaultsMatchTheGoldenFile) {
  std::ifstream in(test_support::source_dir() / "tests/fixtures/settings/default_settings.json");
  std::stringstream text;
  text << in.rdbuf();
  const auto golden = nlohmann::ordered_json::parse(text.str());
  EXPECT_EQ(app_settings_to_json_text(fresh()), golden.dump());
  EXPECT_EQ(stored(fresh()), Json::parse(text.str()));
}

TEST_F(SettingsRecordTest, DefaultAppLanguageTakesTheFirstPreferredLanguage) {
  struct Case { std::vector<std::string> languages; bool fail; const char* expected; };
  const Case cases[] = {
      {{"zh-TW", "en-US"}, false, "zh-TW"},
      {{"pt_BR"}, false, "pt-BR"},
      {{"sr_Latn_RS"}, false, "sr-Latn-RS"},
      {{}, false, "en"},
      {{"de-DE"}, true, "en"},
  };
  for (const auto& c : cases) {
    desktop_->set_preferred_languages(c.languages);
    if (c.fail) desktop_->fail_preferred_languages("no language service");
    EXPECT_EQ(default_app_language(*platform_.locale), c.expected);
  }
}

TEST_F(SettingsRecordTest, StoredValueRoundTripsFieldByField) {
  auto s = fresh();
  s.audio_feedback_volume = 0.7f;
  s.selected_microphone = "USB Mic";
  s.custom_filler_words = std::vector<std::string>{};
  s.custom_words = {"Zoë", "布洛芬"};
  s.task_models = {{"summary", "/models/a.gguf"}};
  s.post_process_api_keys["openai"] = "sk-test-123";
  s.transcribe_gpu_device = 3;
  s.history_limit = 0;
  s.log_level = LogLevel::Trace;
  const Json value = stored(s);
  ASSERT_EQ(value.size(), 77u);
  auto back = read(value);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, s);
  // The single-precision volume is widened exactly for storage.
  EXPECT_EQ(value["audio_feedback_volume"].dump(), "0.699999988079071");
  EXPECT_EQ(value["transcribe_gpu_device"].dump(), "3");
}

TEST_F(SettingsRecordTest, StoredValueKeepsApiKeysOnlyInProtectedForm) {
  auto s = fresh();
  s.post_process_api_keys["openai"] = "sk-secret-value";
  const Json value = stored(s);
  const auto& key = value["post_process_api_keys"]["openai"].get_ref<const std::string&>();
  EXPECT_TRUE(is_protected_key(key));
  EXPECT_EQ(value.dump().find("sk-secret-value"), std::string::npos);
  EXPECT_EQ(value["post_process_api_keys"]["groq"], "");
  EXPECT_EQ(read(value)->post_process_api_keys.at("openai"), "sk-secret-value");

  // A plain key from an earlier version reads as itself.
  Json legacy = value;
  legacy["post_process_api_keys"]["openai"] = "sk-plain-old";
  EXPECT_EQ(read(legacy)->post_process_api_keys.at("openai"), "sk-plain-old");
}

TEST_F(SettingsRecordTest, ReplyShowsOnlyWhetherAnApiKeyIsSet) {
  auto s = fresh();
  s.post_process_api_keys["openai"] = "sk-secret-value";
  const std::string reply = app_settings_to_json_text(s);
  EXPECT_EQ(reply.find("sk-secret-value"), std::string::npos);
  const Json keys = Json::parse(reply)["post_process_api_keys"];
  EXPECT_EQ(keys["openai"], std::string(kApiKeyMask));
  EXPECT_EQ(keys["groq"], "");

  // What a page sends back: the mask keeps the key, anything else replaces it.
  struct Case { const char* current; std::string_view given; const char* kept; };
  const Case cases[] = {
      {"sk-old", kApiKeyMask, "sk-old"},
      {"sk-old", "sk-new", "sk-new"},
      {"sk-old", "", ""},
      {"", "sk-new", "sk-new"},
      {"", kApiKeyMask, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(apply_page_api_key(c.current, c.given), c.kept) << c.current << " " << c.given;
}

TEST_F(SettingsRecordTest, KeyThatCannotBeUnprotectedSurvivesUnrelatedWrites) {
  auto s = fresh();
  s.post_process_api_keys["openai"] = "sk-from-another-machine";
  const Json value = stored(s);
  const std::string protected_text = value["post_process_api_keys"]["openai"];

  desktop_->fail_secret_protection("not this user");
  auto here = read(value);
  ASSERT_TRUE(here.ok()) << here.error();
  // Not usable here, but shown to the pages as set and stored back unchanged.
  EXPECT_TRUE(is_protected_key(here->post_process_api_keys.at("openai")));
  EXPECT_EQ(Json::parse(app_settings_to_json_text(*here))["post_process_api_keys"]["openai"], std::string(kApiKeyMask));
  here->custom_words.push_back("unrelated change");
  EXPECT_EQ(stored(*here)["post_process_api_keys"]["openai"], protected_text);

  // Back where it can be unprotected, the key is intact; a new key from the user replaces it.
  desktop_->restore_secret_protection();
  auto back = read(stored(*here));
  EXPECT_EQ(back->post_process_api_keys.at("openai"), "sk-from-another-machine");
  here->post_process_api_keys["openai"] = apply_page_api_key(here->post_process_api_keys["openai"], "sk-new");
  EXPECT_EQ(read(stored(*here))->post_process_api_keys.at("openai"), "sk-new");

  // A damaged protected text is kept too rather than silently dropped.
  Json damaged = value;
  damaged["post_process_api_keys"]["openai"] = std::string(kProtectedKeyPrefix) + "%%%";
  EXPECT_EQ(stored(*read(damaged))["post_process_api_keys"]["openai"], std::string(kProtectedKeyPrefix) + "%%%");
}

TEST_F(SettingsRecordTest, ReplyTextIsCompactInDeclarationOrder) {
  auto s = fresh();
  s.audio_feedback_volume = 0.7f;
  s.custom_words = {"quote\" back\\ tab\t nl\n unit\x1f slash/ del\x7f é"};
  s.post_process_providers.resize(1);
  s.post_process_providers[0].models_endpoint.reset();
  const std::string text = app_settings_to_json_text(s);
  EXPECT_TRUE(text.starts_with(R"({"settings_schema_version":2,"bindings":{)")) << text.substr(0, 80);
  EXPECT_TRUE(text.ends_with(R"("review_instant_apply":true,"usage_counts_enabled":true})"));
  EXPECT_NE(text.find(R"("audio_feedback_volume":0.7,)"), std::string::npos);
  EXPECT_NE(text.find(R"("word_correction_threshold":0.18,)"), std::string::npos);
  EXPECT_NE(text.find(R"("transcribe_gpu_device":-1,)"), std::string::npos);
  EXPECT_NE(text.find(R"("selected_microphone":null,)"), std::string::npos);
  EXPECT_NE(text.find(R"("custom_filler_words":null,)"), std::string::npos);
  EXPECT_NE(text.find(R"("models_endpoint":null,)"), std::string::npos);
  EXPECT_NE(text.find(R"("task_models":{},)"), std::string::npos);
  EXPECT_NE(text.find(R"("custom_words":["quote\" back\\ tab\t nl\n unit\u001f slash/ del)" "\x7f" R"( é"])"),
            std::string::npos);
  // The same text parses back to a record equal to the original.
  auto back = read(Json::parse(text));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, s);
  // Default volume is written as 1.0, a failed command passes its error on.
  EXPECT_NE(app_settings_to_json_text(fresh()).find(R"("audio_feedback_volume":1.0,)"), std::string::npos);
  EXPECT_EQ(serialize_app_settings(Result<AppSettings>(Error{"boom"})).error(), "boom");
}

TEST_F(SettingsRecordTest, NonFiniteNumbersNeverReachTheStoredRecord) {
  constexpr float kFloatMax = std::numeric_limits<float>::max();
  constexpr double kDoubleMax = std::numeric_limits<double>::max();
  struct Case { float volume; double threshold; float volume_kept; double threshold_kept; };
  const Case cases[] = {
      {std::numeric_limits<float>::infinity(), -std::numeric_limits<double>::infinity(), kFloatMax, -kDoubleMax},
      {-std::numeric_limits<float>::infinity(), std::numeric_limits<double>::infinity(), -kFloatMax, kDoubleMax},
      {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), 0.0f, 0.0},
  };
  for (const auto& c : cases) {
    auto s = fresh();
    s.audio_feedback_volume = c.volume;
    s.word_correction_threshold = c.threshold;
    // Both write paths keep the record readable: no null in place of a number.
    for (const Json& written : {stored(s), Json::parse(app_settings_to_json_text(s))}) {
      auto back = read(written);
      ASSERT_TRUE(back.ok()) << back.error();
      EXPECT_EQ(back->audio_feedback_volume, c.volume_kept);
      EXPECT_EQ(back->word_correction_threshold, c.threshold_kept);
    }
  }

  // A stored volume beyond the float range reads as the largest float, not as
  // infinity, and stays readable after it is written back.
  Json value = minimal();
  value["audio_feedback_volume"] = Json::parse("1e39");
  value["word_correction_threshold"] = Json::parse("-1.7976931348623157e308");
  auto loud = read(value);
  ASSERT_TRUE(loud.ok()) << loud.error();
  EXPECT_EQ(loud->audio_feedback_volume, kFloatMax);
  EXPECT_EQ(loud->word_correction_threshold, -kDoubleMax);
  auto again = read(stored(*loud));
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, *loud);
}

TEST_F(SettingsRecordTest, StoredObjectListsItsKeysInByteOrder) {
  const Json value = stored(fresh());
  EXPECT_EQ(value.begin().key(), "always_on_microphone");
  EXPECT_EQ((--value.end()).key(), "word_correction_threshold");
  EXPECT_EQ(value["bindings"]["cancel"].begin().key(), "current_binding");
}

TEST_F(SettingsRecordTest, MinimalStoredObjectTakesTheDefaultsWhenMissing) {
  auto r = read(minimal());
  ASSERT_TRUE(r.ok()) << r.error();
  auto expected = fresh();
  expected.bindings.clear();
  expected.selected_model = kLegacyDefaultModel;
  expected.experimental_field_streaming = false;
  expected.experimental_typed_expander = false;
  EXPECT_EQ(*r, expected);
}

TEST_F(SettingsRecordTest, ReaderAcceptsValuesOfTheRightKindUnchanged) {
  struct Case { const char* key; const char* value; std::function<bool(const AppSettings&)> check; };
  const Case cases[] = {
      {"audio_feedback_volume", "1", [](auto& s) { return s.audio_feedback_volume == 1.0f; }},
      {"audio_feedback_volume", "7.5", [](auto& s) { return s.audio_feedback_volume == 7.5f; }},
      {"audio_feedback_volume", "-0.0", [](auto& s) { return std::signbit(s.audio_feedback_volume); }},
      {"word_correction_threshold", "3", [](auto& s) { return s.word_correction_threshold == 3.0; }},
      {"history_limit", "0", [](auto& s) { return s.history_limit == 0; }},
      {"transcribe_gpu_device", "-1", [](auto& s) { return s.transcribe_gpu_device == -1; }},
      {"transcribe_gpu_device", "-2147483648", [](auto& s) { return s.transcribe_gpu_device == INT32_MIN; }},
      {"settings_schema_version", "4294967295", [](auto& s) { return s.settings_schema_version == UINT32_MAX; }},
      {"field_stream_throttle_ms", "5000", [](auto& s) { return s.field_stream_throttle_ms == 5000; }},
      {"selected_model", R"("")", [](auto& s) { return s.selected_model.empty(); }},
      {"selected_microphone", "null", [](auto& s) { return !s.selected_microphone; }},
      {"custom_filler_words", "null", [](auto& s) { return !s.custom_filler_words; }},
      {"custom_filler_words", "[]", [](auto& s) { return s.custom_filler_words && s.custom_filler_words->empty(); }},
      {"overlay_position", R"("none")", [](auto& s) { return s.overlay_position == OverlayPosition::Bottom; }},
      {"log_level", "1", [](auto& s) { return s.log_level == LogLevel::Trace; }},
      {"log_level", R"("WARN")", [](auto& s) { return s.log_level == LogLevel::Warn; }},
      {"sound_theme", R"({"pop":null})", [](auto& s) { return s.sound_theme == SoundTheme::Pop; }},
      {"cleanup_writing_mode", R"("letter")", [](auto& s) { return s.cleanup_writing_mode == brand::WritingMode::Letter; }},
      {"Push_To_Talk", "1", [](auto& s) { return !s.push_to_talk; }},  // unknown keys are ignored
      {"something_else", R"({"a":[null]})", [](auto&) { return true; }},
  };
  for (const auto& c : cases) {
    Json value = minimal();
    value[c.key] = Json::parse(c.value);
    auto r = read(value);
    ASSERT_TRUE(r.ok()) << c.key << "=" << c.value << ": " << r.error();
    EXPECT_TRUE(c.check(*r)) << c.key << "=" << c.value;
  }
}

TEST_F(SettingsRecordTest, ReaderRejectsTheWholeRecordWithOneErrorText) {
  struct Case { const char* input; const char* error; };
  const Case cases[] = {
      {R"({})", "missing field `bindings`"},
      {R"({"bindings":{}})", "missing field `push_to_talk`"},
      {R"({"bindings":{},"push_to_talk":true})", "missing field `audio_feedback`"},
      {R"({"bindings":{},"PUSH_TO_TALK":true,"audio_feedback":true})", "missing field `push_to_talk`"},
      {R"({"paste_delay_ms":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"bindings":{},"push_to_talk":"true","audio_feedback":false})", "invalid type: string \"true\", expected a boolean"},
      {R"({"bindings":[],"push_to_talk":false,"audio_feedback":false})", "invalid type: sequence, expected a map"},
      {R"({"bindings":{},"push_to_talk":false,"audio_feedback":false,"selected_language":null})", "invalid type: null, expected a string"},
      {R"({"bindings":{},"push_to_talk":false,"audio_feedback":false,"custom_words":"x"})", "invalid type: string \"x\", expected a sequence"},
      {R"({"bindings":{},"push_to_talk":false,"audio_feedback":false,"custom_words":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"bindings":{},"push_to_talk":false,"audio_feedback":false,"task_models":{"a":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"bindings":{},"push_to_talk":false,"audio_feedback":false,"task_models":[]})", "invalid type: sequence, expected a map"},
      {R"({"bindings":{},"push_to_talk":false,"audio_feedback":false,"paste_method":"paste"})",
       "unknown variant `paste`, expected one of `ctrl_v`, `direct`, `none`, `shift_insert`, `ctrl_shift_v`, `external_script`"},
      {R"({"bindings":{},"push_to_talk":false,"audio_feedback":false,"paste_delay_ms":60.0})", "invalid type: floating point `60.0`, expected u64"},
      {R"({"bindings":{},"push_to_talk":false,"audio_feedback":false,"history_limit":"x","log_content":"x"})", "invalid type: string \"x\", expected usize"},
      {R"({"bindings":{},"push_to_talk":false,"audio_feedback":false,"transcribe_gpu_device":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"bindings":{},"push_to_talk":false,"audio_feedback":false,"transcribe_gpu_device":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"bindings":{},"push_to_talk":false,"audio_feedback":false,"settings_schema_version":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"bindings":{},"push_to_talk":false,"audio_feedback":false,"settings_schema_version":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"bindings":{},"push_to_talk":false,"audio_feedback":false,"audio_feedback_volume":null})", "invalid type: null, expected f32"},
      {R"({"bindings":{},"push_to_talk":false,"audio_feedback":false,"word_correction_threshold":"0.2"})", "invalid type: string \"0.2\", expected f64"},
      {R"({"bindings":{},"push_to_talk":false,"audio_feedback":false,"log_level":0})", "invalid value: integer `0`, expected 1-5"},
      {R"({"bindings":{},"push_to_talk":false,"audio_feedback":false,"cleanup_writing_mode":"Letter"})", "unknown variant `Letter`, expected `clinical_note` or `letter`"},
      {R"(null)", "invalid type: null, expected struct AppSettings"},
      {R"("settings")", "invalid type: string \"settings\", expected struct AppSettings"},
      {R"(5)", "invalid type: integer `5`, expected struct AppSettings"},
  };
  for (const auto& c : cases) {
    auto r = read(c.input);
    ASSERT_FALSE(r.ok()) << c.input;
    EXPECT_EQ(r.error(), c.error) << c.input;
  }
}

TEST_F(SettingsRecordTest, ArrayFormIsReadPositionally) {
  const Json full = [&] {
    Json a = Json::array();
    const AppSettings record = fresh();
    const Json object = stored(record);
    for (const auto& field : json_fields(&record).fields) a.push_back(object[std::string(field.key)]);
    return a;
  }();
  ASSERT_EQ(full.size(), 77u);
  auto take = [&](std::size_t n) {
    Json a = Json::array();
    for (std::size_t i = 0; i < n; ++i) a.push_back(full[i]);
    return a;
  };
  EXPECT_EQ(read(take(0)).error(), "invalid length 1, expected struct AppSettings with 77 elements");
  EXPECT_EQ(read(take(2)).error(), "invalid length 2, expected struct AppSettings with 77 elements");
  EXPECT_EQ(read(take(56)).error(), "invalid length 56, expected struct AppSettings with 77 elements");
  auto partial = read(take(57));
  ASSERT_TRUE(partial.ok()) << partial.error();
  EXPECT_TRUE(partial->field_next_commands.size() == 2 && partial->usage_counts_enabled);
  auto whole = read(full);
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(*whole, fresh());
  Json longer = full;
  longer.push_back(true);
  EXPECT_EQ(read(longer).error(), "invalid length 78, expected fewer elements in array");
  Json bad = full;
  bad[2] = "yes";
  EXPECT_EQ(read(bad).error(), "invalid type: string \"yes\", expected a boolean");
}

TEST_F(SettingsRecordTest, MigrationsUpgradeOlderStoresOnce) {
  struct Case {
    const char* extra;  // merged into a minimal stored object
    std::function<bool(const AppSettings&)> check;
  };
  const Case cases[] = {
      {R"({"selected_model":""})", [](auto& s) { return !s.onboarding_completed; }},
      {R"({"selected_model":"m"})", [](auto& s) { return s.onboarding_completed; }},
      {R"({})", [](auto& s) { return s.onboarding_completed && s.whats_new_last_seen_version.empty(); }},
      {R"({"settings_schema_version":0,"transcribe_gpu_device":1,"transcribe_accelerator":"gpu","update_checks_enabled":false})",
       [](auto& s) {
         return s.transcribe_accelerator == TranscribeAcceleratorSetting::Auto && s.transcribe_gpu_device == -1 &&
                s.update_checks_enabled && s.settings_schema_version == 2;
       }},
      {R"({"settings_schema_version":1,"transcribe_gpu_device":1,"transcribe_accelerator":"gpu","update_checks_enabled":false})",
       [](auto& s) {
         return s.transcribe_accelerator == TranscribeAcceleratorSetting::Gpu && s.transcribe_gpu_device == 1 &&
                s.update_checks_enabled && s.settings_schema_version == 2;
       }},
      {R"({"transcribe_gpu_device":0})", [](auto& s) { return s.transcribe_gpu_device == 0 && s.settings_schema_version == 2; }},
      {R"({"settings_schema_version":3,"update_checks_enabled":false})",
       [](auto& s) { return s.settings_schema_version == 3 && !s.update_checks_enabled; }},
      {R"({"overlay_position":"none"})", [](auto& s) { return s.overlay_style == OverlayStyle::None; }},
      {R"({"overlay_position":"top"})", [](auto& s) { return s.overlay_style == OverlayStyle::Live; }},
      {R"({"overlay_position":"none","overlay_style":"minimal"})", [](auto& s) { return s.overlay_style == OverlayStyle::Minimal; }},
  };
  for (const auto& c : cases) {
    Json value = minimal();
    value.update(Json::parse(c.extra));
    auto s = read(value);
    ASSERT_TRUE(s.ok()) << c.extra << ": " << s.error();
    EXPECT_TRUE(apply_settings_migrations(*s, value)) << c.extra;
    EXPECT_TRUE(c.check(*s)) << c.extra;
    // Once stored back, nothing is left to migrate.
    const Json again = stored(*s);
    auto reread = read(again);
    EXPECT_FALSE(apply_settings_migrations(*reread, again)) << c.extra;
  }
}

TEST_F(SettingsRecordTest, MigrationsTakeAnArrayAsAllKeysAbsent) {
  auto s = fresh();
  s.selected_model = "m";
  s.transcribe_gpu_device = 2;
  s.overlay_style = OverlayStyle::Minimal;
  EXPECT_TRUE(apply_settings_migrations(s, Json::array()));
  EXPECT_TRUE(s.onboarding_completed);
  EXPECT_EQ(s.whats_new_last_seen_version, "");
  EXPECT_EQ(s.transcribe_gpu_device, -1);
  EXPECT_EQ(s.overlay_style, OverlayStyle::Live);
}

}  // namespace
}  // namespace murmex::settings
