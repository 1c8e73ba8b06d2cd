#include "webui/csp.h"

#include <sodium.h>

#include <algorithm>

#include "common/ascii.h"
#include "common/sha256.h"

namespace murmex::webui {
namespace {

// Where `tag` ("<script") starts at or after `from`, in any letter case and
// followed by a blank, "/" or ">" so "<scripts" is no match; npos when none.
std::size_t find_tag(std::string_view html, std::string_view tag, std::size_t from) {
  while (from < html.size()) {
    std::size_t at = html.find('<', from);
    if (at == std::string_view::npos || at + tag.size() >= html.size()) return std::string_view::npos;
    if (ascii::iequals(html.substr(at, tag.size()), tag)) {
      const char next = html[at + tag.size()];
      if (next == '>' || next == '/' || ascii::is_space(next)) return at;
    }
    from = at + 1;
  }
  return std::string_view::npos;
}

// The end of the start tag beginning at `at` (the index of its ">"), skipping
// quoted attribute values; npos when the tag is not closed.
std::size_t start_tag_end(std::string_view html, std::size_t at) {
  char quote = 0;
  for (std::size_t i = at; i < html.size(); ++i) {
    const char c = html[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

// Whether the attributes of a start tag name `src` (a script loaded from a
// file, whose content is not code the page runs).
bool has_src_attribute(std::string_view attributes) {
  std::size_t i = 0;
  while (i < attributes.size()) {
    while (i < attributes.size() && (ascii::is_space(attributes[i]) || attributes[i] == '/')) ++i;
    const std::size_t name_start = i;
    while (i < attributes.size() && !ascii::is_space(attributes[i]) && attributes[i] != '=' && attributes[i] != '/') ++i;
    if (ascii::iequals(attributes.substr(name_start, i - name_start), "src")) return true;
    while (i < attributes.size() && ascii::is_space(attributes[i])) ++i;
    if (i < attributes.size() && attributes[i] == '=') {
      ++i;
      while (i < attributes.size() && ascii::is_space(attributes[i])) ++i;
      if (i < attributes.size() && (attributes[i] == '"' || attributes[i] == '\'')) {
        const char quote = attributes[i];
        const std::size_t close = attributes.find(quote, i + 1);
        i = close == std::string_view::npos ? attributes.size() : close + 1;
      } else {
        while (i < attributes.size() && !ascii::is_space(attributes[i])) ++i;
      }
    }
    if (i == name_start) ++i;
  }
  return false;
}

const CspDirective* find_directive(const CspPolicy& policy, std::string_view name) {
  auto it = std::find_if(policy.begin(), policy.end(), [&](const CspDirective& d) { return d.name == name; });
  return it == policy.end() ? nullptr : &*it;
}

}  // namespace

std::string csp_hash_source(std::string_view bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  const auto digest = hasher.finish();
  std::string encoded(sodium_base64_encoded_len(digest.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(encoded.size() - 1);  // the terminating NUL
  return "'sha256-" + encoded + "'";
}

std::vector<InlineCode> inline_code(std::string_view html) {
  std::vector<InlineCode> found;
  std::size_t from = 0;
  while (true) {
    const std::size_t script = find_tag(html, "<script", from);
    const std::size_t style = find_tag(html, "<style", from);
    const std::size_t at = std::min(script, style);
    if (at == std::string_view::npos) break;
    const bool is_script = at == script;
    const std::string_view name = is_script ? "<script" : "<style";
    const std::size_t open_end = start_tag_end(html, at);
    if (open_end == std::string_view::npos) break;
    const std::size_t close = find_tag(html, is_script ? "</script" : "</style", open_end + 1);
    if (close == std::string_view::npos) break;
    const std::string_view attributes = html.substr(at + name.size(), open_end - at - name.size());
    if (!is_script || !has_src_attribute(attributes))
      found.push_back({is_script ? CspKind::Script : CspKind::Style, html.substr(open_end + 1, close - open_end - 1)});
    from = close + 1;
  }
  return found;
}

std::string csp_header(const CspPolicy& policy, std::span<const CspHash> hashes) {
  CspPolicy merged = policy;
  auto add = [&](std::string_view name, std::string_view source) {
    auto it = std::find_if(merged.begin(), merged.end(), [&](const CspDirective& d) { return d.name == name; });
    if (it == merged.end()) {
      const CspDirective* fallback = find_directive(policy, "default-src");
      merged.push_back({std::string(name), fallback ? fallback->sources : std::vector<std::string>{}});
      it = merged.end() - 1;
    }
    if (std::find(it->sources.begin(), it->sources.end(), source) == it->sources.end())
      it->sources.emplace_back(source);
  };
  for (const CspHash& hash : hashes) add(hash.kind == CspKind::Script ? "script-src" : "style-src", hash.value);
  std::string header;
  for (const CspDirective& directive : merged) {
    if (!header.empty()) header += "; ";
    header += directive.name;
    for (const std::string& source : directive.sources) header += " " + source;
  }
  return header;
}

}  // namespace murmex::webui
