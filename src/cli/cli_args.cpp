#include "cli/cli_args.h"

#include <array>
#include <variant>

#include <fmt/core.h>

#include "brand/brand.h"
#include "common/number_parse.h"
#include "common/unicode.h"
#include "common/utf8_path.h"

namespace murmex::cli {
namespace {

enum class Value { None, Path, Text, Unsigned };

struct OptionDef {
  std::string_view long_name;
  char short_name;  // 0: none
  Value value;
  std::string_view value_name;
  std::string_view help;
};

// In the order of the help listing.
constexpr std::array<OptionDef, 13> kOptions = {{
    {"start-hidden", 0, Value::None, "", "Start with the main window hidden"},
    {"no-tray", 0, Value::None, "", "Disable the system tray icon"},
    {"toggle-transcription", 0, Value::None, "", "Toggle transcription on/off (sent to running instance)"},
    {"toggle-post-process", 0, Value::None, "",
     "Toggle transcription with post-processing on/off (sent to running instance)"},
    {"cancel", 0, Value::None, "", "Cancel the current operation (sent to running instance)"},
    {"debug", 0, Value::None, "", "Enable debug mode with verbose logging"},
    {"transcribe-file", 'f', Value::Path, "WAV",
     "Transcribe this WAV (16 kHz mono) headlessly and exit. Runs the same batch transcription path as the app — "
     "no mic, no VAD, no download (the model must already be installed)"},
    {"model", 0, Value::Text, "MODEL", "Model id to load for --transcribe-file (default: the selected model)"},
    {"device-index", 0, Value::Unsigned, "N",
     "Hard-select the compute device for --transcribe-file by its registry index (see --list-devices). Omit to use "
     "the persisted accelerator setting. Applies only to the whisper-family models that the speech library runs; "
     "ONNX models ignore it"},
    {"list-devices", 0, Value::None, "", "List the speech library's compute devices with their indices and exit"},
    {"list-models", 0, Value::None, "",
     "List the available models (with ids) and exit. Pass an id to --model. Honors --json for machine-readable "
     "output"},
    {"repeat", 0, Value::Unsigned, "N", "Repeat the transcription N times (best_ms reports the fastest run)"},
    {"json", 0, Value::None, "", "Emit --transcribe-file results as JSON"},
}};

std::string option_label(const OptionDef& def) {
  std::string label = fmt::format("--{}", def.long_name);
  if (def.value != Value::None) label += fmt::format(" <{}>", def.value_name);
  return label;
}

// The name the usage line shows: the file name the program was started under
// when it is valid text, else the brand's executable name. The text is checked
// before it becomes a path: on Windows a path is UTF-16, and turning bytes that
// are no UTF-8 into one throws.
std::string program_name(std::span<const std::string> argv) {
  if (!argv.empty() && unicode::is_valid_utf8(argv[0])) {
    std::string name = utf8_path(path_from_utf8(argv[0]).filename());
    if (!name.empty()) return name;
  }
  return brand::brand().binary_name;
}

class Parser {
 public:
  explicit Parser(std::string program) : program_(std::move(program)) {}

  ParsedCommandLine run(std::span<const std::string> args) {
    bool only_positional = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (only_positional || arg == "-" || arg.empty() || arg[0] != '-') {
        if (!positional(arg)) return failure();
        continue;
      }
      if (arg == "--") {
        only_positional = true;
        continue;
      }
      if (arg.starts_with("--")) {
        const std::string_view body = std::string_view(arg).substr(2);
        const std::size_t eq = body.find('=');
        const std::string_view name = body.substr(0, eq);
        if (name == "help") {
          if (eq != std::string_view::npos)
            return fail(fmt::format("unexpected value '{}' for '--help' found; no more were expected",
                                    printable(body.substr(eq + 1))));
          return help();
        }
        const OptionDef* def = find_long(name);
        if (!def) return fail(fmt::format("unexpected argument '{}' found", printable(arg)));
        std::optional<std::string> attached;
        if (eq != std::string_view::npos) attached = std::string(body.substr(eq + 1));
        if (!take(*def, std::move(attached), args, i)) return failure();
        continue;
      }

      // A cluster of short options: "-h", "-f value", "-fvalue", "-f=value".
      for (std::size_t pos = 1; pos < arg.size(); ++pos) {
        const char c = arg[pos];
        if (c == 'h') return help();
        const OptionDef* def = find_short(c);
        if (!def) return fail(fmt::format("unexpected argument '-{}' found", printable(std::string_view(&c, 1))));
        std::optional<std::string> attached;
        if (pos + 1 < arg.size()) {
          std::string_view rest = std::string_view(arg).substr(pos + 1);
          if (rest.starts_with('=')) rest.remove_prefix(1);
          attached = std::string(rest);
        }
        if (!take(*def, std::move(attached), args, i)) return failure();
        break;  // only -f exists besides -h, and it takes the rest
      }
    }
    ParsedCommandLine done;
    done.args = std::move(args_);
    return done;
  }

 private:
  static const OptionDef* find_long(std::string_view name) {
    for (const auto& def : kOptions)
      if (def.long_name == name) return &def;
    return nullptr;
  }
  static const OptionDef* find_short(char c) {
    for (const auto& def : kOptions)
      if (def.short_name != 0 && def.short_name == c) return &def;
    return nullptr;
  }

  bool positional(const std::string& arg) {
    if (args_.deep_link) return set_error(fmt::format("unexpected argument '{}' found", printable(arg)));
    if (!unicode::is_valid_utf8(arg)) return set_error("invalid UTF-8 was detected in one or more arguments");
    args_.deep_link = arg;
    return true;
  }

  // The option's value comes attached ("=value") or as the next argument,
  // which must not look like another option.
  bool take(const OptionDef& def, std::optional<std::string> attached, std::span<const std::string> args,
            std::size_t& i) {
    if (!seen_.insert_once(def.long_name))
      return set_error(fmt::format("the argument '{}' cannot be used multiple times", option_label(def)));
    if (def.value == Value::None) {
      if (attached)
        return set_error(fmt::format("unexpected value '{}' for '--{}' found; no more were expected", printable(*attached),
                                     def.long_name));
      flag(def.long_name) = true;
      return true;
    }
    std::string value;
    if (attached) {
      value = std::move(*attached);
    } else if (i + 1 < args.size() && !(args[i + 1].size() > 1 && args[i + 1][0] == '-')) {
      value = args[++i];
    } else {
      return set_error(fmt::format("a value is required for '{}' but none was supplied", option_label(def)));
    }
    switch (def.value) {
      case Value::Path:
        args_.transcribe_file = std::filesystem::path(value);
        return true;
      case Value::Text:
        if (!unicode::is_valid_utf8(value)) return set_error("invalid UTF-8 was detected in one or more arguments");
        args_.model = std::move(value);
        return true;
      case Value::Unsigned: {
        auto parsed = parse_u64(value);
        if (!parsed)
          return set_error(fmt::format("invalid value '{}' for '{}': {}", printable(value), option_label(def),
                                       parse_failure_text(parsed.error())));
        (def.long_name == "repeat" ? args_.repeat : args_.device_index) = *parsed;
        return true;
      }
      case Value::None: break;
    }
    return true;
  }

  bool& flag(std::string_view name) {
    if (name == "start-hidden") return args_.start_hidden;
    if (name == "no-tray") return args_.no_tray;
    if (name == "toggle-transcription") return args_.toggle_transcription;
    if (name == "toggle-post-process") return args_.toggle_post_process;
    if (name == "cancel") return args_.cancel;
    if (name == "debug") return args_.debug;
    if (name == "list-devices") return args_.list_devices;
    if (name == "list-models") return args_.list_models;
    return args_.json;
  }

  // Argument text as an error line can show it: invalid bytes become U+FFFD.
  static std::string printable(std::string_view text) { return unicode::decode_utf8_lossy(text); }

  bool set_error(std::string message) {
    error_ = std::move(message);
    return false;
  }
  ParsedCommandLine fail(std::string message) {
    set_error(std::move(message));
    return failure();
  }
  ParsedCommandLine failure() const {
    ParsedCommandLine out;
    out.err = fmt::format("error: {}\n\nUsage: {} [OPTIONS]\n\nFor more information, try '--help'.\n", error_,
                          program_);
    out.exit_code = 2;
    return out;
  }
  ParsedCommandLine help() const {
    ParsedCommandLine out;
    out.out = help_text(program_);
    return out;
  }

  struct Seen {
    std::array<std::string_view, kOptions.size()> names{};
    std::size_t count = 0;
    bool insert_once(std::string_view name) {
      for (std::size_t i = 0; i < count; ++i)
        if (names[i] == name) return false;
      names[count++] = name;
      return true;
    }
  };

  std::string program_;
  CliArgs args_;
  Seen seen_;
  std::string error_;
};

}  // namespace

bool is_headless(const CliArgs& args) { return args.transcribe_file.has_value() || args.list_devices || args.list_models; }

std::string help_text(std::string_view program) {
  std::string out = fmt::format("{} - Speech to Text\n\nUsage: {} [OPTIONS]\n\nOptions:\n", brand::brand().name, program);
  for (const auto& def : kOptions) {
    const std::string label = option_label(def);
    out += def.short_name != 0 ? fmt::format("  -{}, {}\n", def.short_name, label) : fmt::format("      {}\n", label);
    out += fmt::format("          {}\n", def.help);
  }
  out += "  -h, --help\n          Print help\n";
  return out;
}

ParsedCommandLine parse_command_line(std::span<const std::string> argv) {
  Parser parser(program_name(argv));
  return parser.run(argv.empty() ? argv : argv.subspan(1));
}

}  // namespace murmex::cli
