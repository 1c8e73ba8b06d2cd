#include "pagehost/program/host_options.h"

#include <charconv>
#include <string_view>

#include "common/utf8_path.h"

namespace murmex::pagehost {

namespace {

template <typename Number>
std::optional<Number> whole_number(std::string_view text) {
  Number value{};
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failed != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<HostOptions> parse_host_options(std::span<const std::string> args) {
  HostOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const bool valued = i + 1 < args.size();
    if (arg == "--pages" && valued) {
      options.host.pages = path_from_utf8(args[++i]);
    } else if (arg == "--program" && valued) {
      options.program_data = path_from_utf8(args[++i]);
    } else if (arg == "--desk" && valued) {
      options.desk_spoken = args[++i];
    } else if (arg == "--dictation") {
      options.dictation = true;
    } else if (arg == "--default-model" && valued) {
      options.default_model_bytes = whole_number<std::uint64_t>(args[++i]);
      if (!options.default_model_bytes) return std::nullopt;
    } else if (arg == "--window" && valued) {
      options.labels.push_back(args[++i]);
    } else if (arg == "--microphone") {
      options.microphone = true;
    } else if (arg == "--updater-key" && valued) {
      options.updater_key = args[++i];
    } else if (arg == "--trust" && valued) {
      options.network.ca_file = path_from_utf8(args[++i]);
    } else if (arg == "--connect" && valued) {
      const std::string_view target = args[++i];
      const auto equals = target.find('=');
      if (equals == std::string_view::npos || equals == 0) return std::nullopt;
      const auto port = whole_number<int>(target.substr(equals + 1));
      if (!port || *port <= 0 || *port > 65535) return std::nullopt;
      options.network.loopback_ports[std::string(target.substr(0, equals))] = static_cast<std::uint16_t>(*port);
    } else {
      return std::nullopt;
    }
  }
  if (options.program_data.has_value() == !options.host.pages.empty()) return std::nullopt;
  if ((options.desk_spoken || options.dictation || options.microphone) && !options.program_data) return std::nullopt;
  if (options.default_model_bytes && (!options.program_data || *options.default_model_bytes < 2)) return std::nullopt;
  return options;
}

}  // namespace murmex::pagehost
