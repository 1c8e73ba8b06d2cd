#include "plugins/scope.h"

#include <system_error>

#include "brand/brand.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "platform/platform.h"
#include "platform/resources.h"

namespace murmex::plugins {
namespace {

namespace fs = std::filesystem;

Result<fs::path> resolved(Result<fs::path> folder) {
  if (!folder) return folder;
  std::error_code error;
  auto canonical = fs::weakly_canonical(*folder, error);
  if (error) return make_error("cannot resolve {}: {}", unicode::decode_utf8_lossy(folder->string()), error.message());
  return canonical;
}

// `path` is `root` itself (or_self) or lies below it; both resolved.
bool within(const fs::path& root, const fs::path& path, bool or_self) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *r != *p) return false;
  }
  while (p != path.end() && p->empty()) ++p;
  return p != path.end() || or_self;
}

// Whether one "path" scope value lets `path` through.
bool path_matches(const AppHandle& app, std::string_view value, const fs::path& path) {
  std::string_view rest;
  Result<fs::path> root = Error{"unknown"};
  if (value.starts_with("$RESOURCE")) {
    root = resolved(base_directory(app, "Resource"));
    rest = value.substr(9);
  } else if (value.starts_with("$APPDATA")) {
    root = resolved(base_directory(app, "AppData"));
    rest = value.substr(8);
  } else {
    return false;  // no other value is ever granted
  }
  if (!root) return false;
  if (rest.empty()) return path == *root;
  if (rest == "/**" || rest == "/**/*") return within(*root, path, false);
  return false;
}

}  // namespace

Result<fs::path> base_directory(const AppHandle& app, std::string_view name) {
  const auto& platform = app.platform();
  if (name == "Resource") {
    auto inside = platform.resources->resolve_resource(".");
    if (!inside) return inside;
    return inside->parent_path();
  }
  if (name == "AppData" || name == "AppConfig" || name == "AppLocalData")
    return platform.paths->app_data_dir(brand::brand().identifier);
  if (name == "AppLog") return platform.paths->app_log_dir(brand::brand().identifier);
  if (name == "Home") return platform.paths->home_dir();
  return make_error("unknown base directory {}", name);
}

Result<fs::path> path_in_scope(const AppHandle& app, const bridge::ScopeRecord& scope, const fs::path& requested) {
  const auto shown = unicode::decode_utf8_lossy(utf8_path(requested));
  auto refused = [&shown] { return make_error("forbidden path: {}", shown); };
  if (!requested.is_absolute()) return refused();
  for (const auto& part : requested)
    if (part == "..") return refused();
  auto path = resolved(requested);
  if (!path) return refused();
  for (const auto& value : scope.deny)
    if (value.key == "path" && path_matches(app, value.value, *path)) return refused();
  for (const auto& value : scope.allow)
    if (value.key == "path" && path_matches(app, value.value, *path)) return path;
  return refused();
}

bool url_in_scope(const bridge::ScopeRecord& scope, std::string_view url) {
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  for (const auto& value : scope.deny)
    if (value.key == "url" && bridge::glob_match(value.value, url)) return false;
  for (const auto& value : scope.allow)
    if (value.key == "url" && bridge::glob_match(value.value, url)) return true;
  return false;
}

}  // namespace murmex::plugins
