#include "models/bundled_model.h"

#include <fstream>
#include <system_error>

#include "common/ascii.h"
#include "common/fatal.h"
#include "common/json_record.h"
#include "common/log.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "settings/portable.h"

namespace murmex::models {
namespace {

namespace fs = std::filesystem;

constexpr json::FieldSpec kExtraFileFields[] = {
    json::field<&ExtraFile::filename>("filename", json::required),
    json::field<&ExtraFile::dest>("dest", json::required),
    json::field<&ExtraFile::size_bytes>("size_bytes", json::required),
    json::field<&ExtraFile::sha256>("sha256", json::required),
};
constexpr json::RecordSpec kExtraFile{"ExtraFile", kExtraFileFields, json::UnknownKeys::Ignore,
                                      json::Forms::ObjectOnly};

constexpr json::FieldSpec kSpecFields[] = {
    json::field<&BundledModelSpec::repo_id>("repo_id", json::required),
    json::field<&BundledModelSpec::revision>("revision", json::required),
    json::field<&BundledModelSpec::filename>("filename", json::required),
    json::field<&BundledModelSpec::size_bytes>("size_bytes", json::required),
    json::field<&BundledModelSpec::sha256>("sha256", json::required),
    json::field<&BundledModelSpec::license>("license", json::required),
    json::field<&BundledModelSpec::extra_files>("extra_files", json::required),
};
constexpr json::RecordSpec kSpec{"BundledModelSpec", kSpecFields, json::UnknownKeys::Ignore, json::Forms::ObjectOnly};

// The length of a regular file (links followed), or none.
std::optional<std::uint64_t> regular_file_size(const fs::path& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;
  auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return size;
}

}  // namespace

const json::RecordSpec& json_fields(const ExtraFile*) { return kExtraFile; }
const json::RecordSpec& json_fields(const BundledModelSpec*) { return kSpec; }

Result<BundledModelSpec> parse_bundled_model_spec(std::string_view text) {
  auto spec = json::read_text<BundledModelSpec>(text);
  if (!spec) return std::move(spec).take_error();
  return std::move(*spec);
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
      LOG_INFO(kBundledLogTarget, "Bundled speech model found at {}", utf8_path(*path));
      return *path;
    }
    if (!ec) {
      LOG_WARN(kBundledLogTarget, "Ignoring bundled model {}: size {} != expected {}", utf8_path(*path), size,
               spec.size_bytes);
    }
  }
  LOG_INFO(kBundledLogTarget, "No bundled speech model at {} (first-run download will be used)", utf8_path(*path));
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
  auto marker = platform::read_outside_file(dir / spec.marker_name(), kMarkerLimit);
  if (!marker) return std::nullopt;
  const std::string& text = *marker;
  if (!unicode::is_valid_utf8(text)) return std::nullopt;
  if (!ascii::iequals(unicode::trim(text), spec.sha256)) return std::nullopt;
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
