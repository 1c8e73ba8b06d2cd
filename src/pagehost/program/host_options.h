// What the page host is asked to serve, from its command line:
//
//   murmex_pagehost --pages DIR [--window LABEL]...
//   murmex_pagehost --program DATA_DIR [--microphone | --desk SPOKEN | --dictation]
//                   [--default-model BYTES] [--updater-key KEY] [--trust PEM]
//                   [--connect HOST=PORT]... [--window LABEL]...
//
// program_host.h says what each serves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/http_client.h"
#include "pagehost/page_host.h"

namespace murmex::pagehost {

struct HostOptions {
  PageHostOptions host;
  std::optional<std::filesystem::path> program_data;
  std::vector<std::string> labels = {"main"};
  bool microphone = false;
  std::optional<std::string> desk_spoken;
  bool dictation = false;
  std::optional<std::string> updater_key;
  http::NetworkOverrides network;
  std::optional<std::uint64_t> default_model_bytes;
};

// The options of `args` (the program's name left out); none when they are
// not a usage above.
std::optional<HostOptions> parse_host_options(std::span<const std::string> args);

}  // namespace murmex::pagehost
