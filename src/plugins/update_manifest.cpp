#include "plugins/update_manifest.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include "common/json_value.h"
#include "common/url.h"
#include "plugins/plugin_support.h"

namespace murmex::plugins {
namespace {

using nlohmann::json;

// major.minor.patch with optional pre-release and build parts ("1.2.3-beta.1+7").
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
};

std::optional<std::uint64_t> version_number(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view without_v(std::string_view text) {
  if (text.starts_with('v') || text.starts_with('V')) text.remove_prefix(1);
  return text;
}

std::optional<Version> parse_version(std::string_view text) {
  text = without_v(text);
  text = text.substr(0, text.find('+'));
  Version out;
  auto dash = text.find('-');
  std::string_view core = text.substr(0, dash);
  if (dash != std::string_view::npos) {
    std::string_view pre = text.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
    for (std::size_t start = 0;;) {
      auto dot = pre.find('.', start);
      auto part = pre.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
      if (part.empty()) return std::nullopt;
      out.pre.emplace_back(part);
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
  }
  std::uint64_t* fields[] = {&out.major, &out.minor, &out.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto value = version_number(core.substr(0, dot));
    if (!value) return std::nullopt;
    *fields[i] = *value;
    core = i < 2 ? core.substr(dot + 1) : std::string_view();
  }
  return out;
}

// Semantic-version order: a pre-release comes before its release; its parts
// compare as numbers when both are numbers, numbers before words.
int compare_versions(const Version& a, const Version& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    auto m = version_number(a.pre[i]), n = version_number(b.pre[i]);
    if (m && n) {
      if (*m != *n) return *m < *n ? -1 : 1;
    } else if (m || n) {
      return m ? -1 : 1;
    } else if (a.pre[i] != b.pre[i]) {
      return a.pre[i] < b.pre[i] ? -1 : 1;
    }
  }
  return a.pre.size() == b.pre.size() ? 0 : (a.pre.size() < b.pre.size() ? -1 : 1);
}

// The file the package is saved as and signed as: the last segment of the
// address's path, percent-decoded. The installer saves the package under it,
// so it must be a plain name.
Result<std::string> package_file_name(std::string_view address, std::string_view target) {
  auto parsed = url::parse(address);
  if (!parsed)
    return make_error("the update manifest's package for {} has an address that is not a URL: {}", target,
                      parsed.error());
  const std::string& path = parsed->path;
  const auto slash = path.rfind('/');
  std::string name = url::percent_decode(slash == std::string::npos ? path : std::string_view(path).substr(slash + 1));
  const bool separator = name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos;
  if (name.empty() || name == "." || name == ".." || separator)
    return make_error("the update manifest's package for {} has an address without a plain file name", target);
  return name;
}

std::optional<std::string> optional_text(const json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

}  // namespace

Result<UpdateManifest> read_update_manifest(std::string_view text, std::string_view target,
                                            std::string_view running_version) {
  // Outside text: the bounded reader, as a manifest nested a few thousand
  // levels deep would otherwise take the stack with it.
  auto parsed = murmex::json::parse_text(text);
  if (!parsed) return make_error("the update manifest cannot be read: {}", parsed.error());
  UpdateManifest out{std::move(*parsed), std::nullopt};
  const json& manifest = out.raw;
  if (!manifest.is_object()) return Error{"the update manifest is not a JSON object"};
  const json& version_text = member(manifest, "version");
  if (!version_text.is_string()) return Error{"the update manifest has no version"};
  auto version = parse_version(version_text.get<std::string>());
  if (!version) return make_error("the update manifest's version `{}` is not a version", version_text.get<std::string>());
  auto current = parse_version(running_version);
  if (current && compare_versions(*version, *current) <= 0) return out;

  const json& platforms = member(manifest, "platforms");
  const json& entry = platforms.is_object() ? member(platforms, target) : platforms;
  if (!entry.is_object()) return make_error("the update manifest has no package for {}", target);
  const json& url = member(entry, "url");
  const json& signature = member(entry, "signature");
  if (!url.is_string()) return make_error("the update manifest's package for {} has no address", target);
  if (!signature.is_string()) return make_error("the update manifest's package for {} has no signature", target);
  auto file_name = package_file_name(url.get_ref<const std::string&>(), target);
  if (!file_name) return std::move(file_name).take_error();

  out.offer = UpdateOffer{std::string(without_v(version_text.get_ref<const std::string&>())),
                          url.get<std::string>(),
                          std::move(*file_name),
                          signature.get<std::string>(),
                          optional_text(member(manifest, "pub_date")),
                          optional_text(member(manifest, "notes"))};
  return out;
}

// minisign writes the trusted comment "timestamp:<seconds>\tfile:<the signed
// file's name, without its folders>", with "\thashed" after it for a signature
// of the file's hash (its default); `-t` replaces the whole comment with the
// signer's text. The comment is read as tab-separated fields, "<key>:<value>"
// or a bare word. The signature already vouches for the comment; this ties the
// package to the offer, so a package once signed cannot be offered under
// another name or version: exactly one "file" field, equal byte for byte to the
// offered file name, and at most one "version" field, equal to the offered
// version (a leading "v" dropped on both sides). A version not newer than the
// running one is never offered in the first place.
Status check_signed_for(std::string_view trusted_comment, std::string_view file_name, std::string_view version) {
  std::optional<std::string_view> signed_file, signed_version;
  for (std::string_view rest = trusted_comment;;) {
    const auto tab = rest.find('\t');
    const std::string_view field = rest.substr(0, tab);
    const auto colon = field.find(':');
    if (colon != std::string_view::npos) {
      const std::string_view key = field.substr(0, colon), value = field.substr(colon + 1);
      if (key == "file") {
        if (signed_file) return Error{"its signature's trusted comment names more than one file"};
        signed_file = value;
      } else if (key == "version") {
        if (signed_version) return Error{"its signature's trusted comment names more than one version"};
        signed_version = value;
      }
    }
    if (tab == std::string_view::npos) break;
    rest.remove_prefix(tab + 1);
  }
  if (!signed_file) return Error{"its signature's trusted comment names no file"};
  if (*signed_file != file_name)
    return make_error("it was signed as the file `{}`, not as the offered `{}`", *signed_file, file_name);
  if (signed_version && without_v(*signed_version) != without_v(version))
    return make_error("it was signed as version {}, not as the offered version {}", *signed_version, version);
  return {};
}

}  // namespace murmex::plugins
