// The program as a user runs it: arguments in, standard output, standard
// error and exit code out, in a data folder of the test's own.
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/wav_format.h"
#include "audio/wav_writer.h"
#include "brand/brand.h"
#include "cli/cli_args.h"
#include "cli/program.h"
#include "platform/testing/child_process.h"
#include "platform/testing/standin.h"
#include "platform/testing/system_texts.h"
#include "common/testing/test_files.h"
#include "common/utf8_path.h"
#include "engines/testing/engine_fixtures.h"
#include "engines/testing/tone_speech.h"

namespace murmex::cli {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const fs::path kProgram = MURMEX_PROGRAM;
// The name the usage line gives the program started by its path: "murmex", or
// "murmex.exe" on Windows.
const std::string kProgramName = utf8_path(kProgram.filename());

// Patterns in ECMAScript syntax, for the whole text or a part of it: gtest's
// own patterns on Windows have no bracket expressions.
MATCHER_P(MatchesPattern, pattern, "matches " + ::testing::PrintToString(pattern)) {
  return std::regex_match(arg, std::regex(pattern));
}
MATCHER_P(ContainsPattern, pattern, "contains " + ::testing::PrintToString(pattern)) {
  return std::regex_search(arg, std::regex(pattern));
}

// The program's output as the lines it wrote. On Windows the C runtime writes
// standard output and error in text mode, each line ending in "\r\n" as a
// console program's do; a bare "\n" there is a line that went around it.
std::string console_lines(std::string text) {
#ifdef _WIN32
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      ADD_FAILURE() << "a line ends without \"\\r\\n\" at byte " << i << " of " << ::testing::PrintToString(text);
      return text;
    }
    lines.push_back(text[i]);
  }
  return lines;
#else
  return text;
#endif
}

struct ProgramTest : ::testing::Test {
  // The log's console lines are off unless `log` says otherwise: standard
  // error then holds only what the program itself says.
  test_support::ProgramRun run(std::vector<std::string> args, std::optional<std::string> argv0 = std::nullopt,
                               std::string display = "", std::string log = "off") {
    std::vector<std::string> env = {"DISPLAY=" + display,
                                    "WAYLAND_DISPLAY=",
                                    "XDG_DATA_HOME=" + utf8_path(home / "data"),
                                    "MURMEX_LOG=" + log,
                                    "XDG_CONFIG_HOME=" + utf8_path(home / "config"),
                                    "XDG_STATE_HOME=" + utf8_path(home / "state"),
                                    "HOME=" + utf8_path(home.path()),
                                    "HF_HOME=" + utf8_path(home / "hf"),
                                    "TRANSCRIBE_STANDIN_CONFIG=" + utf8_path(home / "standin.conf")};
#ifdef _WIN32
    // The same folders as Windows names them; and the web views' runtime
    // looked for in an empty folder, so that the desktop program cannot
    // start where the runtime is installed either.
    for (std::string entry : {"APPDATA=" + utf8_path(home / "data"), "LOCALAPPDATA=" + utf8_path(home / "state"),
                              "USERPROFILE=" + utf8_path(home.path()),
                              "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=" + utf8_path(home / "no-webview-runtime")})
      env.push_back(std::move(entry));
    fs::create_directories(home / "no-webview-runtime");
#endif
    auto result = test_support::run_program(kProgram, args, env, out.path(), std::move(argv0));
    EXPECT_TRUE(result.ok()) << result.error();
    if (!result.ok()) return {};
    result->out = console_lines(std::move(result->out));
    result->err = console_lines(std::move(result->err));
    return std::move(result).value();
  }

  // A WAV file made by sox from one second of a tone, with `options` for the output file.
  fs::path sox_wav(const std::string& name, const std::vector<std::string>& options) {
    const fs::path tone = files / "tone.wav";
    if (!fs::exists(tone)) {
      auto made = test_support::run_program("/usr/bin/sox", {"-n", "-r", "16000", "-c", "1", "-b", "16", tone.string(),
                                                             "synth", "1", "sine", "440"}, {}, out.path());
      EXPECT_TRUE(made.ok() && made->exit_code == 0) << "sox is missing; scripts/setup installs it";
    }
    std::vector<std::string> args = {tone.string()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back((files / name).string());
    auto made = test_support::run_program("/usr/bin/sox", args, {}, out.path());
    EXPECT_TRUE(made.ok() && made->exit_code == 0) << name;
    return files / name;
  }

  fs::path models_dir() const { return home / "data" / brand::brand().identifier / "models"; }

  test_support::ScratchDir home{"murmex-home"};
  test_support::ScratchDir files{"murmex-files"};
  test_support::ScratchDir out{"murmex-out"};
};

std::string usage_error(const std::string& line) {
  return "error: " + line + "\n\nUsage: " + kProgramName + " [OPTIONS]\n\nFor more information, try '--help'.\n";
}

TEST_F(ProgramTest, ArgumentsAndExitCodes) {
  // What the desktop program says when it cannot start here.
#ifdef _WIN32
  const ::testing::Matcher<const std::string&> no_desktop = ::testing::AllOf(
      StartsWith("the desktop cannot start: the Microsoft Edge WebView2 Runtime, which shows the program's windows, "
                 "is not installed: "),
      ::testing::EndsWith("; install it from Microsoft and start the program again\n"));
#else
  const ::testing::Matcher<const std::string&> no_desktop =
      ::testing::Eq("no display: the desktop program needs a graphical session (DISPLAY or WAYLAND_DISPLAY)\n");
#endif
  struct Case {
    std::vector<std::string> args;
    std::string out;
    ::testing::Matcher<const std::string&> err;
    int code;
  };
  const Case cases[] = {
      {{"--help"}, help_text(kProgramName), "", 0},
      {{"-h", "--no-such-option"}, help_text(kProgramName), "", 0},
      {{"--version"}, "", usage_error("unexpected argument '--version' found"), 2},
      {{"-V"}, "", usage_error("unexpected argument '-V' found"), 2},
      {{"--repeat", "+3"}, "", no_desktop, 1},
      {{"--device-index", "-1"},
       "",
       usage_error("a value is required for '--device-index <N>' but none was supplied"),
       2},
      {{"--device-index=-1"},
       "",
       usage_error("invalid value '-1' for '--device-index <N>': invalid digit found in string"),
       2},
      {{"--device-index", "abc"},
       "",
       usage_error("invalid value 'abc' for '--device-index <N>': invalid digit found in string"),
       2},
      {{"--repeat", ""},
       "",
       usage_error("invalid value '' for '--repeat <N>': cannot parse integer from empty string"),
       2},
      {{"--repeat", "18446744073709551616"},
       "",
       usage_error("invalid value '18446744073709551616' for '--repeat <N>': number too large to fit in target type"),
       2},
      {{"--repeat", "18446744073709551615"}, "", no_desktop, 1},
      {{"murmex://import?x=1"}, "", no_desktop, 1},
      {{"murmex://import?x=1", "second"}, "", usage_error("unexpected argument 'second' found"), 2},
      {{}, "", no_desktop, 1},
      {{"--json", "--model", "m", "--toggle-transcription", "--cancel"}, "", no_desktop, 1},
  };
  for (const auto& c : cases) {
    const auto r = run(c.args);
    EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.args);
    EXPECT_THAT(r.err, c.err) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.exit_code, c.code) << ::testing::PrintToString(c.args);
  }
}

// A headless run logs as the desktop program does: the console, on standard
// error, as the log-directive variable says, and every line at the file's
// level in the log file.
TEST_F(ProgramTest, AHeadlessRunLogsToStandardErrorAsTheVariableSaysAndToTheLogFile) {
  const auto log_file = [&]() -> std::optional<fs::path> {
    for (const auto& entry : fs::recursive_directory_iterator(home.path()))
      if (entry.path().filename() == "murmex.log") return entry.path();
    return std::nullopt;
  };
  const std::string seeded = "[murmex_app_lib::managers::model][INFO] Seeded ";
  struct Case {
    std::string variable;
    bool on_console;
  };
  const Case cases[] = {{"", true}, {"warn", false}, {"murmex_app_lib::managers=info,warn", true},
                        {"murmex_app_lib::engines=info,warn", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    const auto r = run({"--list-models", "--json"}, std::nullopt, "", c.variable);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_THAT(r.out, StartsWith("[\n"));
    EXPECT_EQ(r.err.find(seeded) != std::string::npos, c.on_console) << r.err;
    EXPECT_THAT(r.err, ContainsPattern(c.on_console ? "^\\[[0-9-]+\\]\\[[0-9:]+\\]\\[" : "^$"));
    const auto file = log_file();
    ASSERT_TRUE(file) << "no murmex.log below the home folder";
    EXPECT_THAT(test_support::read_file(*file), HasSubstr(seeded));
    fs::remove(*file);
  }
}

TEST_F(ProgramTest, UsageNamesTheProgramAsStarted) {
  const auto r = run({"--help"}, "/some/where/Murmex Preview.exe");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, StartsWith(brand::brand().name + " - Speech to Text\n\nUsage: Murmex Preview.exe [OPTIONS]\n"));
}

TEST_F(ProgramTest, ListsDevicesAndModels) {
  test_support::write_file(home / "standin.conf", "");
  auto r = run({"--list-devices", "--list-models"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "No compute devices are registered with the speech library.\n");
  EXPECT_EQ(r.err, "");

  test_support::write_file(home / "standin.conf",
                           "device = cpu | CPU | | | 1048576 | 0 | 0\n"
                           "device = vulkan | Vulkan0 | Test GPU | gpu-0 | 8589934592 | 0 | 1\n");
  r = run({"--list-devices"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "Compute devices of the speech library:\n"
            "  index=0 kind=cpu name=CPU vram=1MB\n"
            "  index=1 kind=vulkan name=Test GPU vram=8192MB\n");

  r = run({"--list-models"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, StartsWith("Available models (✓ = installed):\n  "));
  EXPECT_THAT(r.out, HasSubstr("  [recommended]\n"));
  EXPECT_EQ(r.err, "");

  r = run({"--list-models", "--json"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, StartsWith("[\n  {\n    \"id\": \""));
  EXPECT_THAT(r.out, HasSubstr("\n    \"supports_language_detection\": false\n  }\n]\n"));
  EXPECT_EQ(r.err, "");
}

TEST_F(ProgramTest, UnusableWavFiles) {
  const std::string expected = "error: expected 16 kHz mono 16-bit PCM WAV, got ";
  struct Case {
    fs::path file;
    std::string err;
  };
  // A second of a tone in the form the program takes, and files broken from it.
  const fs::path tone = files / "good.wav";
  ASSERT_TRUE(audio::save_wav_file(tone, engines::testing::tone_speech({440.0}, 1000, 0, 0)).ok());
  const std::string good = test_support::read_file(tone);
  test_support::write_file(files / "header-only.wav", good.substr(0, 30));
  test_support::write_file(files / "text.wav", "not a wav file at all");
  std::string no_wave = good;
  no_wave.replace(8, 4, "AVI ");
  test_support::write_file(files / "avi.wav", no_wave);
  fs::create_directory(files / "folder.wav");

  std::vector<Case> cases = {
      {files / "header-only.wav", "error: cannot open {f}: Failed to read enough bytes.\n"},
      {files / "text.wav", "error: cannot open {f}: Ill-formed WAVE file: no RIFF tag found\n"},
      {files / "avi.wav", "error: cannot open {f}: Ill-formed WAVE file: no WAVE tag found\n"},
      {files / "missing.wav", "error: cannot open {f}: " + test_support::missing_file_text() + "\n"},
      {files / "folder.wav", "error: cannot open {f}: Is a directory\n"},
  };
#ifndef _WIN32  // sox, which writes the other forms as other programs do, is a program of the build machine
  const Case made_by_sox[] = {
      {sox_wav("44k.wav", {"-r", "44100"}), expected + "44100 Hz / 1 ch / 16-bit Int\n"},
      {sox_wav("stereo.wav", {"-c", "2"}), expected + "16000 Hz / 2 ch / 16-bit Int\n"},
      {sox_wav("24bit.wav", {"-b", "24"}), expected + "16000 Hz / 1 ch / 24-bit Int\n"},
      {sox_wav("float.wav", {"-e", "floating-point", "-b", "32"}), expected + "16000 Hz / 1 ch / 32-bit Float\n"},
      {sox_wav("8bit.wav", {"-b", "8"}), expected + "16000 Hz / 1 ch / 8-bit Int\n"},
      {sox_wav("ulaw.wav", {"-e", "u-law"}), "error: cannot open {f}: The wave format of the file is not supported.\n"},
  };
  cases.insert(cases.end(), std::begin(made_by_sox), std::end(made_by_sox));
#endif
  for (const auto& c : cases) {
    std::string err = c.err;
    if (auto at = err.find("{f}"); at != std::string::npos) err.replace(at, 3, utf8_path(c.file));
    // The file is checked before the model.
    const auto r = run({"--transcribe-file", utf8_path(c.file)});
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_code, 2) << c.file;
  }

  const auto r = run({"-f", utf8_path(tone), "--model="});
  EXPECT_EQ(r.err, "error: no model selected (pass --model or pick one in the app)\n");
  EXPECT_EQ(r.exit_code, 2);
}

// The whole road from speech to text: the program reads the WAV file, loads
// the model through the transcription service and prints what it heard. The
// models are stand-ins (a scripted model of the stand-in speech library, tiny
// ONNX graphs that imitate each engine), so the text is the one each scripts.
TEST_F(ProgramTest, TranscribesSpeechEndToEnd) {
  // The committed spoken sample, in the form the program takes.
  const fs::path speech = files / "speech.wav";
  fs::copy_file(engines::testing::speech_sample_path(), speech);
  fs::create_directories(models_dir());
#ifdef _WIN32  // the maker of scripted models is a Python program of the build machine
  test_support::scripted_model()
      .set_string(test_support::standin_keys::kName, "standin-demo")
      .set_string(test_support::standin_keys::kText, "Take two tablets twice daily.")
      .write(models_dir() / "standin-demo.gguf");
#else
  auto made = test_support::run_program(
      "/usr/bin/python3",
      {(test_support::source_dir() / "tools/fixtures/standin_model.py").string(),
       (models_dir() / "standin-demo.gguf").string(), "--text", "Take two tablets twice daily."},
      {}, out.path());
  ASSERT_TRUE(made.ok() && made->exit_code == 0) << (made.ok() ? made->err : made.error());
#endif
  // Listed under its own name, which the maker takes from the file's.
  EXPECT_THAT(run({"--list-models"}).out, ContainsPattern("\n  ✓  standin-demo +standin-demo\n"));

  struct Case {
    const char* fixture;  // below the engine fixtures; none for the stand-in model
    const char* model;
    const char* folder;
    const char* backend;
    // The scripted text; none where the fixture decodes what it hears into
    // no particular text (the run must still succeed).
    const char* text;
  };
  const Case cases[] = {
      {nullptr, "standin-demo", nullptr, "cpu", "Take two tablets twice daily."},
      {"parakeet/base", "parakeet-tdt-0.6b-v3", "parakeet-tdt-0.6b-v3-int8", "onnx", "Hello, world. See you soon!"},
      {"moonshine/base", "moonshine-base", "moonshine-base", "onnx", "Take 5 µg daily."},
      {"canary/flash", "canary-180m-flash", "canary-180m-flash", "onnx", "Take two tablets, twice daily."},
      {"canary/v2", "canary-1b-v2", "canary-1b-v2", "onnx", "Take 2 tablets, twice daily."},
      {"cohere/base", "cohere-int8", "cohere-int8", "onnx", "Take two tablets, don't skip."},
      {"sense_voice/base", "sense-voice-int8", "sense-voice-int8", "onnx", nullptr},
      {"gigaam/base", "gigaam-v3-e2e-ctc", "giga-am-v3-int8", "onnx", nullptr},
      {"moonshine_streaming/base", "moonshine-tiny-streaming-en", "moonshine-tiny-streaming-en", "onnx", nullptr},
  };
  for (const auto& c : cases) {
    if (c.fixture) engines::testing::copy_fixture_dir(c.fixture, models_dir() / c.folder);
    auto r = run({"--transcribe-file", utf8_path(speech), "--model", c.model});
    EXPECT_EQ(r.exit_code, 0) << c.model << ": " << r.err;
    EXPECT_THAT(r.out, MatchesPattern("model=" + std::string(c.model) + " device=settings backend=" + c.backend +
                                      " audio=[0-9]+\\.[0-9][0-9]s load=[0-9]+ms best=[0-9]+ms "
                                      "rtf=[0-9]+\\.[0-9][0-9]x\ntext: .*\n"))
        << c.model;
    if (c.text) {
      EXPECT_THAT(r.out, ::testing::EndsWith("\ntext: " + std::string(c.text) + "\n")) << c.model;
    }

    r = run({"-f", utf8_path(speech), "--model=" + std::string(c.model), "--json", "--repeat", "2"});
    EXPECT_EQ(r.exit_code, 0) << c.model << ": " << r.err;
    EXPECT_THAT(r.out, MatchesPattern("\\{\"audio_secs\":[0-9.]+,\"best_ms\":[0-9]+,\"bound_backend\":\"" +
                                      std::string(c.backend) + "\",\"load_ms\":[0-9]+,\"model\":\"" + c.model +
                                      "\",\"requested_device\":\"settings\",\"rtf\":[0-9.e+-]+,"
                                      "\"text\":\".*\",\"transcribe_ms\":\\[[0-9]+,[0-9]+\\]\\}\n"))
        << c.model;
    if (c.text) {
      EXPECT_THAT(r.out, HasSubstr("\"text\":\"" + std::string(c.text) + "\"")) << c.model;
    }
  }

  // A chosen device, and the load failures a user meets first.
  auto r = run({"-f", utf8_path(speech), "--model", "standin-demo", "--device-index", "0"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("model=standin-demo device=index 0 backend=cpu "));
  r = run({"-f", utf8_path(speech), "--model", "standin-demo", "--device-index", "5"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, ::testing::EndsWith(
                         "error: load_model('standin-demo') failed: No compute device with index 5 (see --list-devices)\n"));
  r = run({"-f", utf8_path(speech), "--model", "no-such-model"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, ::testing::EndsWith("error: load_model('no-such-model') failed: Model not found: no-such-model\n"));

  // Samples missing behind a good header show once the model has loaded.
  const std::string whole = test_support::read_file(speech);
  test_support::write_file(files / "truncated.wav", std::string_view(whole).substr(0, whole.size() - 1001));
  r = run({"-f", utf8_path(files / "truncated.wav"), "--model", "standin-demo"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, ::testing::EndsWith("error: failed to read " + utf8_path(files / "truncated.wav") +
                                         ": Failed to read enough bytes.\n"));
}

// A long recording is not read before the model is known: the unknown model is
// reported at once, and a file whose samples are not even there shows that
// no sample was read.
TEST_F(ProgramTest, AnUnknownModelIsReportedBeforeTheSamplesAreRead) {
  constexpr std::uint32_t kDataBytes = 50u << 20;
  const fs::path header = files / "header.wav";
  ASSERT_TRUE(audio::save_wav_file(header, {}).ok());
  std::string bytes = test_support::read_file(header);
  ASSERT_EQ(bytes.size(), audio::kWavHeaderBytes);
  audio::wav::put_u32(reinterpret_cast<std::uint8_t*>(bytes.data()) + 4, kDataBytes + 36);
  audio::wav::put_u32(reinterpret_cast<std::uint8_t*>(bytes.data()) + 40, kDataBytes);
  test_support::write_file(files / "long.wav", bytes);
  fs::resize_file(files / "long.wav", audio::kWavHeaderBytes + kDataBytes);  // sparse: quick to make
  test_support::write_file(files / "samples-missing.wav", bytes);

  for (const char* name : {"long.wav", "samples-missing.wav"}) {
    const auto r = run({"-f", utf8_path(files / name), "--model", "no-such-model"});
    EXPECT_EQ(r.exit_code, 1) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err, "error: load_model('no-such-model') failed: Model not found: no-such-model\n") << name;
  }
}

}  // namespace
}  // namespace murmex::cli
