#include "models/bundled_model.h"

#include <array>
#include <fstream>
#include <system_error>

#include "common/fatal.h"
#include "common/log.h"
#include "common/unicode.h"
#include "models/record_reader.h"
#include "platform/resources.h"
#include "settings/portable.h"

namespace murmex::models {
namespace {

namespace fs = std::filesystem;
using strict_json::Reader;

Status read_text(Reader& r, std::string& out) {
  auto text = r.read_string();
  if (!text) return std::move(text).take_error();
  out = std::move(*text);
  return {};
}

Status read_size(Reader& r, std::uint64_t& out) {
  auto size = r.read_u64();
  if (!size) return std::move(size).take_error();
  out = *size;
  return {};
}

Status read_extra_file(Reader& r, ExtraFile& out) {
  static constexpr std::array<std::string_view, 4> kKeys = {"filename", "dest", "size_bytes", "sha256"};
  return read_record(r, "struct ExtraFile", kKeys, {true, true, true, true}, [&](std::size_t i) -> Status {
    switch (i) {
      case 0: return read_text(r, out.filename);
      case 1: return read_text(r, out.dest);
      case 2: return read_size(r, out.size_bytes);
      default: return read_text(r, out.sha256);
    }
  });
}

// The length of a regular file (links followed), or none.
std::optional<std::uint64_t> regular_file_size(const fs::path& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;
  auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return size;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

Result<BundledModelSpec> parse_bundled_model_spec(std::string_view text) {
  Reader r(text);
  BundledModelSpec spec;
  static constexpr std::array<std::string_view, 7> kKeys = {"repo_id", "revision", "filename",   "size_bytes",
                                                            "sha256",  "license",  "extra_files"};
  auto status = read_record(r, "struct BundledModelSpec", kKeys, {true, true, true, true, true, true, true},
                            [&](std::size_t i) -> Status {
                              switch (i) {
                                case 0: return read_text(r, spec.repo_id);
                                case 1: return read_text(r, spec.revision);
                                case 2: return read_text(r, spec.filename);
                                case 3: return read_size(r, spec.size_bytes);
                                case 4: return read_text(r, spec.sha256);
                                case 5: return read_text(r, spec.license);
                                default: break;
                              }
                              if (auto s = r.begin_array("a sequence"); !s) return s;
                              spec.extra_files.clear();
                              while (true) {
                                auto more = r.has_element();
                                if (!more) return std::move(more).take_error();
                                if (!*more) return {};
                                ExtraFile file;
                                if (auto s = read_extra_file(r, file); !s) return s;
                                spec.extra_files.push_back(std::move(file));
                              }
                            });
  if (!status) return std::move(status).take_error();
  if (auto s = r.finish(); !s) return std::move(s).take_error();
  return spec;
}

const BundledModelSpec& bundled_model_spec() {
  static const BundledModelSpec spec = [] {
    auto parsed = parse_bundled_model_spec(bundled_model_text());
    if (!parsed) fatal("bundled_model.json is valid and matches BundledModelSpec: " + parsed.error());
    return std::move(*parsed);
  }();
  return spec;
}

std::optional<fs::path> locate_bundled_model(const AppHandle& app, const BundledModelSpec& spec) {
  const auto& resources = app.platform().resources;
  if (!resources) return std::nullopt;
  auto path = resources->resolve_resource("resources/models/" + spec.filename);
  if (!path) return std::nullopt;
  std::error_code ec;
  auto status = fs::status(*path, ec);
  if (!ec && fs::is_regular_file(status)) {
    auto size = fs::file_size(*path, ec);
    if (!ec && size == spec.size_bytes) {
      LOG_INFO(kBundledLogTarget, "Bundled speech model found at {}", path->string());
      return *path;
    }
    if (!ec) {
      LOG_WARN(kBundledLogTarget, "Ignoring bundled model {}: size {} != expected {}", path->string(), size,
               spec.size_bytes);
    }
  }
  LOG_INFO(kBundledLogTarget, "No bundled speech model at {} (first-run download will be used)", path->string());
  return std::nullopt;
}

Result<fs::path> default_models_dir(const AppHandle& app) {
  auto data = settings::app_data_dir(app);
  if (!data) return data;
  return *data / "models" / "default";
}

std::optional<fs::path> check_verified_download(const fs::path& dir, const BundledModelSpec& spec) {
  const fs::path model = dir / spec.filename;
  if (regular_file_size(model) != spec.size_bytes) return std::nullopt;
  // A marker is a digest with perhaps some white space; anything much longer
  // cannot be one and is not read whole.
  constexpr std::size_t kMarkerLimit = 64 * 1024;
  std::ifstream in(dir / spec.marker_name(), std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kMarkerLimit + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMarkerLimit) return std::nullopt;
  if (!unicode::is_valid_utf8(text)) return std::nullopt;
  if (!equal_ignoring_ascii_case(unicode::trim(text), spec.sha256)) return std::nullopt;
  for (const auto& extra : spec.extra_files) {
    if (regular_file_size(dir / extra.dest) != extra.size_bytes) return std::nullopt;
  }
  return model;
}

std::optional<fs::path> locate_default_model(const AppHandle& app, const BundledModelSpec& spec) {
  if (auto shipped = locate_bundled_model(app, spec)) return shipped;
  auto dir = default_models_dir(app);
  if (!dir) return std::nullopt;
  auto downloaded = check_verified_download(*dir, spec);
  if (downloaded) LOG_INFO(kBundledLogTarget, "Downloaded default speech model found at {}", downloaded->string());
  return downloaded;
}

}  // namespace murmex::models
