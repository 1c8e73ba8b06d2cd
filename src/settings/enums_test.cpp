#include "settings/enums.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace murmex::settings {
namespace {

using Json = nlohmann::json;

// One enumeration seen through ordinals, so a single table covers all of them.
struct EnumSpec {
  const char* type;
  std::vector<std::string> stored;  // stored names in declaration order
  std::function<Result<std::size_t>(const Json&)> read;
  std::function<std::string(std::size_t)> name;
  const char* bad_name;
  const char* bad_name_error;
};

template <typename E>
EnumSpec spec(const char* type, std::vector<std::string> stored, const char* bad_name, const char* error) {
  return EnumSpec{
      type,
      std::move(stored),
      [](const Json& v) -> Result<std::size_t> {
        auto r = enum_from_json<E>(v);
        if (!r) return std::move(r).take_error();
        return static_cast<std::size_t>(*r);
      },
      [](std::size_t i) { return std::string(to_name(static_cast<E>(i))); },
      bad_name,
      error,
  };
}

// Every enumeration with the single-key-object form (all but LogLevel).
std::vector<EnumSpec> unit_enums() {
  return {
      spec<SoundTheme>("SoundTheme", {"marimba", "pop", "custom"}, "Marimba",
                       "unknown variant `Marimba`, expected one of `marimba`, `pop`, `custom`"),
      spec<OverlayPosition>("OverlayPosition", {"top", "bottom"}, "left",
                            "unknown variant `left`, expected one of `top`, `bottom`, `none`"),
      spec<OverlayStyle>("OverlayStyle", {"none", "minimal", "live"}, "hidden",
                         "unknown variant `hidden`, expected one of `none`, `minimal`, `live`"),
      spec<ModelUnloadTimeout>("ModelUnloadTimeout",
                               {"never", "immediately", "min2", "min5", "min10", "min15", "hour1", "sec15"}, "min_2",
                               "unknown variant `min_2`, expected one of `never`, `immediately`, `min2`, `min5`, "
                               "`min10`, `min15`, `hour1`, `sec15`"),
      spec<RecordingRetentionPeriod>(
          "RecordingRetentionPeriod", {"never", "preserve_limit", "days3", "weeks2", "months3"}, "days_3",
          "unknown variant `days_3`, expected one of `never`, `preserve_limit`, `days3`, `weeks2`, `months3`"),
      spec<PasteMethod>("PasteMethod",
                        {"ctrl_v", "direct", "none", "shift_insert", "ctrl_shift_v", "external_script"}, "paste",
                        "unknown variant `paste`, expected one of `ctrl_v`, `direct`, `none`, `shift_insert`, "
                        "`ctrl_shift_v`, `external_script`"),
      spec<LiveTypingMode>("LiveTypingMode", {"smooth", "compatible", "off"}, " smooth",
                           "unknown variant ` smooth`, expected one of `smooth`, `compatible`, `off`"),
      spec<StreamLatency>("StreamLatency", {"fast", "balanced", "accurate"}, "balanced ",
                          "unknown variant `balanced `, expected one of `fast`, `balanced`, `accurate`"),
      spec<ClipboardHandling>("ClipboardHandling", {"dont_modify", "copy_to_clipboard"}, "keep",
                              "unknown variant `keep`, expected `dont_modify` or `copy_to_clipboard`"),
      spec<AutoSubmitKey>("AutoSubmitKey", {"enter", "ctrl_enter", "cmd_enter"}, "Enter",
                          "unknown variant `Enter`, expected one of `enter`, `ctrl_enter`, `cmd_enter`"),
      spec<KeyboardImplementation>("KeyboardImplementation", {"shell", "brisko_keys"}, "0",
                                   "unknown variant `0`, expected `shell` or `brisko_keys`"),
      spec<TypingTool>("TypingTool", {"auto", "wtype", "kwtype", "dotool", "ydotool", "xdotool"}, "",
                       "unknown variant ``, expected one of `auto`, `wtype`, `kwtype`, `dotool`, `ydotool`, "
                       "`xdotool`"),
      spec<TranscribeAcceleratorSetting>("TranscribeAcceleratorSetting", {"auto", "cpu", "gpu"}, "cuda",
                                         "unknown variant `cuda`, expected one of `auto`, `cpu`, `gpu`"),
      spec<OrtAcceleratorSetting>("OrtAcceleratorSetting", {"auto", "cpu", "cuda", "directml", "rocm"}, "gpu",
                                  "unknown variant `gpu`, expected one of `auto`, `cpu`, `cuda`, `directml`, `rocm`"),
      spec<DictationPunctuation>("DictationPunctuation", {"auto", "spoken"}, "AUTO",
                                 "unknown variant `AUTO`, expected `auto` or `spoken`"),
  };
}

TEST(SettingsEnums, EveryStoredNameReadsInBothFormsAndWritesBack) {
  for (const auto& e : unit_enums()) {
    for (std::size_t i = 0; i < e.stored.size(); ++i) {
      SCOPED_TRACE(std::string(e.type) + " " + e.stored[i]);
      EXPECT_EQ(e.name(i), e.stored[i]);
      auto from_string = e.read(Json(e.stored[i]));
      ASSERT_TRUE(from_string.ok()) << from_string.error();
      EXPECT_EQ(*from_string, i);
      auto from_object = e.read(Json{{e.stored[i], nullptr}});
      ASSERT_TRUE(from_object.ok()) << from_object.error();
      EXPECT_EQ(*from_object, i);
    }
  }
}

TEST(SettingsEnums, UnknownNameIsRejectedWithTheAcceptedNames) {
  for (const auto& e : unit_enums()) {
    SCOPED_TRACE(e.type);
    auto r = e.read(Json(e.bad_name));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), e.bad_name_error);
    // The name is matched before the content, so the single-key object form fails the same way.
    auto as_key = e.read(Json{{e.bad_name, 1}});
    ASSERT_FALSE(as_key.ok());
    EXPECT_EQ(as_key.error(), e.bad_name_error);
  }
}

TEST(SettingsEnums, WrongShapesAreRejectedForEveryEnumeration) {
  struct Case {
    const char* input;
    const char* error;
  };
  const Case cases[] = {
      {"null", "invalid type: null, expected string or map"},
      {"2", "invalid type: integer `2`, expected string or map"},
      {"true", "invalid type: boolean `true`, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map"},
      {"{}", "invalid value: map, expected map with a single key"},
  };
  for (const auto& e : unit_enums()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(e.type) + " " + c.input);
      auto r = e.read(Json::parse(c.input));
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
    const std::string first = e.stored[0], second = e.stored[1];
    SCOPED_TRACE(e.type);
    auto two_keys = e.read(Json{{first, nullptr}, {second, nullptr}});
    ASSERT_FALSE(two_keys.ok());
    EXPECT_EQ(two_keys.error(), "invalid value: map, expected map with a single key");
    auto with_content = e.read(Json{{first, Json::parse("1")}});
    ASSERT_FALSE(with_content.ok());
    EXPECT_EQ(with_content.error(), "invalid type: integer `1`, expected unit");
  }
}

TEST(SettingsEnums, LegacyOverlayPositionNoneReadsAsBottom) {
  for (const Json& input : {Json("none"), Json{{"none", nullptr}}}) {
    auto r = enum_from_json<OverlayPosition>(input);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, OverlayPosition::Bottom);
    EXPECT_EQ(to_name(*r), "bottom");
  }
}

TEST(SettingsEnums, LogLevelReadsStringsAnyCaseAndIntegersOneToFive) {
  const std::vector<std::string> stored = {"trace", "debug", "info", "warn", "error"};
  for (std::size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(to_name(static_cast<LogLevel>(i)), stored[i]);

  struct Case {
    Json input;
    std::optional<LogLevel> level;
    const char* error;
  };
  const Case cases[] = {
      {Json("info"), LogLevel::Info, nullptr},
      {Json("INFO"), LogLevel::Info, nullptr},
      {Json("Info"), LogLevel::Info, nullptr},
      {Json("WaRn"), LogLevel::Warn, nullptr},
      {Json::parse("1"), LogLevel::Trace, nullptr},
      {Json::parse("2"), LogLevel::Debug, nullptr},
      {Json::parse("3"), LogLevel::Info, nullptr},
      {Json::parse("4"), LogLevel::Warn, nullptr},
      {Json::parse("5"), LogLevel::Error, nullptr},
      // Built in code rather than parsed: a signed integer that is not negative.
      {Json(static_cast<int>(5)), LogLevel::Error, nullptr},
      {Json("Verbose"), std::nullopt,
       "unknown variant `Verbose`, expected one of `trace`, `debug`, `info`, `warn`, `error`"},
      {Json(" info"), std::nullopt,
       "unknown variant ` info`, expected one of `trace`, `debug`, `info`, `warn`, `error`"},
      {Json::parse("0"), std::nullopt, "invalid value: integer `0`, expected 1-5"},
      {Json::parse("6"), std::nullopt, "invalid value: integer `6`, expected 1-5"},
      {Json::parse("18446744073709551615"), std::nullopt,
       "invalid value: integer `18446744073709551615`, expected 1-5"},
      {Json::parse("-1"), std::nullopt, "invalid type: integer `-1`, expected a string or integer representing log level"},
      {Json::parse("3.0"), std::nullopt,
       "invalid type: floating point `3.0`, expected a string or integer representing log level"},
      {Json::parse("null"), std::nullopt, "invalid type: null, expected a string or integer representing log level"},
      {Json::parse("false"), std::nullopt,
       "invalid type: boolean `false`, expected a string or integer representing log level"},
      {Json::parse("[1]"), std::nullopt, "invalid type: sequence, expected a string or integer representing log level"},
      {Json::parse(R"({"info":null})"), std::nullopt,
       "invalid type: map, expected a string or integer representing log level"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.dump());
    auto r = enum_from_json<LogLevel>(c.input);
    if (c.level) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, *c.level);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(SettingsEnums, LogLevelNameMatcherKeepsTheCallersTextInItsError) {
  EXPECT_EQ(*parse_log_level("ERROR"), LogLevel::Error);
  EXPECT_EQ(*parse_log_level("trace"), LogLevel::Trace);
  EXPECT_EQ(parse_log_level("DEBUGGING").error(),
            "unknown variant `DEBUGGING`, expected one of `trace`, `debug`, `info`, `warn`, `error`");
  // Non-ASCII capitals lowercase too; the result still matches no level.
  EXPECT_EQ(parse_log_level("İNFO").error(),
            "unknown variant `İNFO`, expected one of `trace`, `debug`, `info`, `warn`, `error`");
}

TEST(SettingsEnums, NameMatchersCompareByteForByte) {
  EXPECT_EQ(*parse_model_unload_timeout("never"), ModelUnloadTimeout::Never);
  EXPECT_EQ(*parse_model_unload_timeout("sec15"), ModelUnloadTimeout::Sec15);
  EXPECT_EQ(*parse_model_unload_timeout("hour1"), ModelUnloadTimeout::Hour1);
  EXPECT_EQ(*parse_ort_accelerator("auto"), OrtAcceleratorSetting::Auto);
  EXPECT_EQ(*parse_ort_accelerator("rocm"), OrtAcceleratorSetting::Rocm);
  EXPECT_EQ(*parse_ort_accelerator("directml"), OrtAcceleratorSetting::Directml);

  const char* const kTimeouts =
      "expected one of `never`, `immediately`, `min2`, `min5`, `min10`, `min15`, `hour1`, `sec15`";
  const char* const kOrt = "expected one of `auto`, `cpu`, `cuda`, `directml`, `rocm`";
  EXPECT_EQ(parse_model_unload_timeout("Min5").error(), std::string("unknown variant `Min5`, ") + kTimeouts);
  EXPECT_EQ(parse_model_unload_timeout("min5 ").error(), std::string("unknown variant `min5 `, ") + kTimeouts);
  EXPECT_EQ(parse_model_unload_timeout("2").error(), std::string("unknown variant `2`, ") + kTimeouts);
  EXPECT_EQ(parse_ort_accelerator("CUDA").error(), std::string("unknown variant `CUDA`, ") + kOrt);
  EXPECT_EQ(parse_ort_accelerator("").error(), std::string("unknown variant ``, ") + kOrt);
}

}  // namespace
}  // namespace murmex::settings
