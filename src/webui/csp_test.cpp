#include "webui/csp.h"

#include <gtest/gtest.h>

namespace murmex::webui {
namespace {

TEST(CspHashSource, IsPaddedStandardBase64OfTheDigest) {
  // Known digests: the empty text, and a script whose hash is widely published.
  EXPECT_EQ(csp_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(csp_hash_source("alert('Hello, world.');"), "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='");
  EXPECT_EQ(csp_hash_source("x").size(), 53u);
}

struct InlineCase {
  const char* html;
  std::vector<std::pair<CspKind, std::string>> expected;
};

TEST(InlineCode, FindsInlineScriptsAndStylesOnly) {
  using enum CspKind;
  const InlineCase cases[] = {
      {"<script>a()</script>", {{Script, "a()"}}},
      {"<style>p{}</style><script>b()</script>", {{Style, "p{}"}, {Script, "b()"}}},
      {"<SCRIPT type=\"module\">c()</Script >", {{Script, "c()"}}},
      {"<script src=\"/x.js\"></script>", {}},
      {"<script type=module crossorigin src=/x.js></script>", {}},
      {"<script data-src=\"x\">d()</script>", {{Script, "d()"}}},
      {"<script data-note=\"a>b\">e()</script>", {{Script, "e()"}}},
      {"<scripts>no</scripts><styles>no</styles>", {}},
      {"<script>\n  keep  \r\n</script>", {{Script, "\n  keep  \r\n"}}},
      {"<script>unclosed", {}},
      {"<style>", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<CspKind, std::string>> got;
    for (const auto& code : inline_code(c.html)) got.emplace_back(code.kind, std::string(code.text));
    EXPECT_EQ(got, c.expected) << c.html;
  }
}

TEST(CspHeader, AddsHashesWithoutLooseningThePolicy) {
  const CspPolicy policy = {{"default-src", {"'self'"}}, {"script-src", {"'self'"}}, {"object-src", {"'none'"}}};
  const CspHash hashes[] = {{CspKind::Script, "'sha256-a'"}, {CspKind::Style, "'sha256-b'"},
                            {CspKind::Script, "'sha256-a'"}};
  EXPECT_EQ(csp_header(policy, {}), "default-src 'self'; script-src 'self'; object-src 'none'");
  // A style hash without a style-src of its own keeps default-src's sources:
  // a bare "style-src 'sha256-b'" would block the page's style sheets.
  EXPECT_EQ(csp_header(policy, hashes),
            "default-src 'self'; script-src 'self' 'sha256-a'; object-src 'none'; style-src 'self' 'sha256-b'");
}

}  // namespace
}  // namespace murmex::webui
