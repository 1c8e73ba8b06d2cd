#include "webui/page_serving.h"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <system_error>

#include "common/ascii.h"
#include "common/log.h"
#include "common/utf8_path.h"
#include "history/history_store.h"

namespace murmex::webui {
namespace {

using ascii::hex_value;

// The policy of each page, worked out once: pages are served at every window
// load, and the policy never changes.
using PagePolicies = std::map<std::string_view, std::string, std::less<>>;

PagePolicies page_policies(const AssetStore& store, const CspPolicy& policy) {
  PagePolicies policies;
  for (const AssetEntry& entry : store.entries()) {
    if (entry.mime_type == "text/html") policies.emplace(entry.path, csp_header(policy, store.csp_hashes(entry.path)));
  }
  return policies;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

platform::WebAssetSource web_asset_source(const ShellContent& context, AssetBodies bodies) {
  auto policies = std::make_shared<const PagePolicies>(page_policies(context.assets, context.config.app.security.csp));
  return [store = context.assets, policies, bodies](std::string_view request) -> std::optional<platform::WebAsset> {
    while (!request.empty() && request.back() == '/') request.remove_suffix(1);
    auto decoded = percent_decode(request);
    if (!decoded) return std::nullopt;
    std::string path = decoded->empty() || decoded->front() != '/' ? "/" + *decoded : *decoded;
    if (path == "/") path = "/index.html";

    // Each candidate in turn; a file whose data does not decode counts as missing.
    auto load = [&](const std::string& candidate) -> std::optional<platform::WebAsset> {
      const AssetEntry* entry = store.find(candidate);
      if (!entry) return std::nullopt;
      platform::WebAsset asset;
      if (bodies == AssetBodies::Brotli) {
        asset.body = std::string(entry->data);
        asset.brotli = true;
      } else {
        auto body = brotli_decode(entry->data, entry->size);
        if (!body) return std::nullopt;
        asset.body = std::move(*body);
      }
      asset.mime_type = std::string(entry->mime_type);
      if (auto it = policies->find(entry->path); it != policies->end()) asset.content_security_policy = it->second;
      return asset;
    };
    if (auto asset = load(path)) return asset;
    for (const char* suffix : {".html", "/index.html"}) {
      const std::string candidate = path + suffix;
      LOG_DEBUG(kWebuiLogTarget, "Asset `{}` not found; fallback to {}", path, candidate);
      if (auto asset = load(candidate)) return asset;
    }
    LOG_DEBUG(kWebuiLogTarget, "Asset `{}` not found; fallback to index.html", path);
    if (auto asset = load("/index.html")) return asset;
    LOG_ERROR(kWebuiLogTarget, "Asset `{}` not found", path);
    return std::nullopt;
  };
}

platform::WebFileResolver recordings_file_resolver(const ShellContent& context, std::filesystem::path app_data_dir) {
  const std::filesystem::path folder =
      (std::move(app_data_dir) / context.config.app.security.asset_protocol.scope_folder).lexically_normal();
  return [folder](std::string_view address) -> Result<std::filesystem::path> {
    auto refused = [&](std::string_view why) { return make_error("refused `{}`: {}", address, why); };
    auto text = percent_decode(address);
    if (!text) return refused("invalid escape");
    if (text->find('\0') != std::string::npos) return refused("NUL in the address");

    std::string name = *text;
    const std::filesystem::path asked = path_from_utf8(*text);
    if (asked.has_root_path()) {
      for (const auto& part : asked.relative_path()) {
        if (part == "." || part == "..") return refused("not a plain path");
      }
      if (asked.parent_path() != folder) return refused("outside the recordings folder");
      name = utf8_path(asked.filename());
    }
    const auto file = history::recording_path(folder, name);
    if (!file) return refused("not a file name in the recordings folder");

    // The real file must sit in the real folder: a link inside the folder
    // may name only another recording.
    std::error_code ec;
    const auto real = std::filesystem::canonical(*file, ec);
    if (ec) return refused("no such recording");
    const auto real_folder = std::filesystem::canonical(folder, ec);
    if (ec) return refused("no recordings folder");
    if (real.parent_path() != real_folder) return refused("leads outside the recordings folder");
    if (!std::filesystem::is_regular_file(real, ec)) return refused("not a file");
    return real;
  };
}

}  // namespace murmex::webui
