#include "cli/cli_args.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "brand/brand.h"

namespace murmex::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

ParsedCommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "/opt/murmex/bin/murmex-x86");
  return parse_command_line(args);
}

CliArgs with(void (*change)(CliArgs&)) {
  CliArgs a;
  change(a);
  return a;
}

TEST(CliArgs, FillsTheRecord) {
  struct Case {
    std::vector<std::string> args;
    CliArgs expected;
  };
  const Case cases[] = {
      {{}, {}},
      {{"--start-hidden", "--no-tray", "--debug"}, with([](CliArgs& a) { a.start_hidden = a.no_tray = a.debug = true; })},
      {{"--toggle-transcription", "--toggle-post-process", "--cancel"},
       with([](CliArgs& a) { a.toggle_transcription = a.toggle_post_process = a.cancel = true; })},
      {{"-f", "a b.wav"}, with([](CliArgs& a) { a.transcribe_file = "a b.wav"; })},
      {{"--transcribe-file=a b.wav"}, with([](CliArgs& a) { a.transcribe_file = "a b.wav"; })},
      {{"-fa.wav"}, with([](CliArgs& a) { a.transcribe_file = "a.wav"; })},
      {{"-f=a.wav"}, with([](CliArgs& a) { a.transcribe_file = "a.wav"; })},
      {{"--transcribe-file", "bad\xff.wav"}, with([](CliArgs& a) { a.transcribe_file = "bad\xff.wav"; })},
      {{"--repeat", "+3"}, with([](CliArgs& a) { a.repeat = 3; })},
      {{"--repeat=0", "--device-index", "18446744073709551615"},
       with([](CliArgs& a) { a.repeat = 0; a.device_index = 18446744073709551615ull; })},
      {{"--model=", "--json"}, with([](CliArgs& a) { a.model = ""; a.json = true; })},
      {{"--list-devices", "--list-models", "--json", "-f", "x.wav", "--model", "m"},
       with([](CliArgs& a) {
         a.list_devices = a.list_models = a.json = true;
         a.transcribe_file = "x.wav";
         a.model = "m";
       })},
      {{"murmex://import?pack=x"}, with([](CliArgs& a) { a.deep_link = "murmex://import?pack=x"; })},
      {{"--", "--json"}, with([](CliArgs& a) { a.deep_link = "--json"; })},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.args);
    ASSERT_TRUE(parsed.args.has_value()) << ::testing::PrintToString(c.args) << ": " << parsed.err;
    EXPECT_EQ(*parsed.args, c.expected) << ::testing::PrintToString(c.args);
    EXPECT_EQ(parsed.exit_code, 0);
    EXPECT_EQ(parsed.out + parsed.err, "");
  }
}

TEST(CliArgs, ErrorsGoToStandardErrorWithCode2) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{"--version"}, "error: unexpected argument '--version' found"},
      {{"-V"}, "error: unexpected argument '-V' found"},
      {{"--model"}, "error: a value is required for '--model <MODEL>' but none was supplied"},
      {{"-f", "--json"}, "error: a value is required for '--transcribe-file <WAV>' but none was supplied"},
      {{"--device-index", "-1"}, "error: a value is required for '--device-index <N>' but none was supplied"},
      {{"--device-index=-1"}, "error: invalid value '-1' for '--device-index <N>': invalid digit found in string"},
      {{"--device-index", "abc"}, "error: invalid value 'abc' for '--device-index <N>': invalid digit found in string"},
      {{"--repeat="}, "error: invalid value '' for '--repeat <N>': cannot parse integer from empty string"},
      {{"--repeat", "+"}, "error: invalid value '+' for '--repeat <N>': invalid digit found in string"},
      {{"--repeat", "18446744073709551616"},
       "error: invalid value '18446744073709551616' for '--repeat <N>': number too large to fit in target type"},
      {{"--repeat", " 3"}, "error: invalid value ' 3' for '--repeat <N>': invalid digit found in string"},
      {{"a://x", "b://y"}, "error: unexpected argument 'b://y' found"},
      {{"--json", "--json"}, "error: the argument '--json' cannot be used multiple times"},
      {{"--json=yes"}, "error: unexpected value 'yes' for '--json' found; no more were expected"},
      {{"--model", "bad\xff"}, "error: invalid UTF-8 was detected in one or more arguments"},
      {{"link\xff"}, "error: invalid UTF-8 was detected in one or more arguments"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.args);
    EXPECT_FALSE(parsed.args.has_value()) << ::testing::PrintToString(c.args);
    EXPECT_EQ(parsed.exit_code, 2);
    EXPECT_EQ(parsed.out, "");
    EXPECT_EQ(parsed.err, c.line + "\n\nUsage: murmex-x86 [OPTIONS]\n\nFor more information, try '--help'.\n")
        << ::testing::PrintToString(c.args);
  }
}

TEST(CliArgs, HelpListsTheVisibleOptionsInOrder) {
  for (const char* flag : {"-h", "--help"}) {
    const auto parsed = parse({"--json", flag, "--bogus"});
    EXPECT_FALSE(parsed.args.has_value());
    EXPECT_EQ(parsed.exit_code, 0);
    EXPECT_EQ(parsed.err, "");
    EXPECT_EQ(parsed.out, help_text("murmex-x86"));
  }
  const std::string help = help_text("murmex-x86");
  EXPECT_THAT(help, StartsWith(brand::brand().name + " - Speech to Text\n\nUsage: murmex-x86 [OPTIONS]\n"));
  std::size_t at = 0;
  for (const char* option : {"--start-hidden", "--no-tray", "--toggle-transcription", "--toggle-post-process",
                             "--cancel", "--debug", "-f, --transcribe-file <WAV>", "--model <MODEL>",
                             "--device-index <N>", "--list-devices", "--list-models", "--repeat <N>", "--json",
                             "-h, --help"}) {
    const std::size_t found = help.find(option, at);
    ASSERT_NE(found, std::string::npos) << option;
    at = found;
  }
  EXPECT_THAT(help, HasSubstr("Transcribe this WAV (16 kHz mono) headlessly and exit."));
  EXPECT_THAT(help, ::testing::Not(HasSubstr("URL")));
}

TEST(CliArgs, UsageNamesTheBrandWhenTheProgramPathHasNoUsableName) {
  for (const char* program : {"/bin/\xff", "/", ""}) {
    const std::vector<std::string> argv = {program, "--bogus"};
    const auto parsed = parse_command_line(argv);
    EXPECT_THAT(parsed.err, HasSubstr("Usage: " + brand::brand().binary_name + " [OPTIONS]"));
  }
}

TEST(CliArgs, OnlyAFileOrAListingIsHeadless) {
  EXPECT_FALSE(is_headless(with([](CliArgs& a) {
    a.json = true;
    a.model = "m";
    a.repeat = 2;
    a.device_index = 0;
  })));
  EXPECT_TRUE(is_headless(with([](CliArgs& a) { a.transcribe_file = "x.wav"; })));
  EXPECT_TRUE(is_headless(with([](CliArgs& a) { a.list_devices = true; })));
  EXPECT_TRUE(is_headless(with([](CliArgs& a) { a.list_models = true; })));
}

}  // namespace
}  // namespace murmex::cli
