// Content security of the embedded pages: the hash sources that let a page's
// own scripts and inline code run, and the policy a page is served with.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murmex::webui {

enum class CspKind { Script, Style };

struct CspHash {
  CspKind kind = CspKind::Script;
  std::string_view value;  // "'sha256-<standard Base64 of the digest>'"
};

// The hash source of `bytes` exactly as they are: "'sha256-", the padded
// standard Base64 of their SHA-256 digest, "'" (53 characters).
std::string csp_hash_source(std::string_view bytes);

// One inline <script> (without a src attribute) or <style> element of a page.
struct InlineCode {
  CspKind kind = CspKind::Script;
  std::string_view text;  // the element's content, byte for byte
};

// The inline scripts and styles of an HTML page, in document order. Meant for
// the program's own built pages, not for markup from outside: comments and
// scripts that contain their own closing tag in a string are not understood.
std::vector<InlineCode> inline_code(std::string_view html);

struct CspDirective {
  std::string name;                  // "script-src"
  std::vector<std::string> sources;  // "'self'", "data:"
};
using CspPolicy = std::vector<CspDirective>;

// The policy header of a page: `policy` with the script hashes added to
// "script-src" and the style hashes to "style-src". A directive the policy
// lacks starts from "default-src" (which it would otherwise fall back to), so
// adding a hash never loosens what the page may load.
std::string csp_header(const CspPolicy& policy, std::span<const CspHash> hashes);

}  // namespace murmex::webui
