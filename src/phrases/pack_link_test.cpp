#include "phrases/pack_link.h"

#include <gtest/gtest.h>

#include "common/base64url.h"
#include "common/testing/base64url_text.h"

namespace murmex::phrases {
namespace {

constexpr std::string_view kScheme = "murmex";
constexpr std::string_view kHost = "phrases.murmex.app";

template <typename T>
std::string link_outcome(const ImportResult<T>& result) {
  if (!result) return result.error().text();
  return "ok";
}

TEST(PackLink, Grammar) {
  struct Case {
    std::string link;
    std::string expected;
  };
  const Case cases[] = {
      {"murmex://import?v=1&pack=e30", "ok"},
      {"murmex://import/?v=1&pack=e30", "ok"},
      {"MURMEX://import?pack=e30&v=1", "ok"},
      {"murmex://import?v=1&url=https%3A%2F%2Fphrases.murmex.app%2Fapi%2Fpack%3Fid%3Dx", "ok"},
      {std::string("murmex://import?v=1&pack=") + std::string(16384 - 25, 'A'), "ok"},
      {std::string("murmex://import?v=1&pack=") + std::string(16385 - 25, 'A'),
       "import:too_large|link is 16385 bytes (max 16384)"},
      {"murmex://import?v=1&pack=e30 ", "import:bad_link|link contains whitespace or control characters"},
      {"murmex://import?v=1&pack=\xC2\xA0", "import:bad_link|link contains whitespace or control characters"},
      {"murmex://import?v=1&pack=\xE3\x80\x80", "import:bad_link|link contains whitespace or control characters"},
      {"import?v=1", "import:bad_link|not a URL (missing scheme)"},
      {"https://import?v=1&pack=e30", "import:bad_link|unexpected scheme `https`"},
      {"murmex://IMPORT?v=1&pack=e30", "import:bad_link|only murmex://import is supported"},
      {"murmex:import?v=1&pack=e30", "import:bad_link|only murmex://import is supported"},
      {"murmex://u@import?v=1&pack=e30", "import:bad_link|unexpected userinfo or port"},
      {"murmex://import:1?v=1&pack=e30", "import:bad_link|unexpected userinfo or port"},
      {"murmex://import/x?v=1&pack=e30", "import:bad_link|unexpected path `/x`"},
      {"murmex://import?v=1&pack=e30#", "import:bad_link|unexpected fragment"},
      {"murmex://import?v=1&v=1&pack=e30", "import:bad_link|parameter `v` repeated"},
      {"murmex://import?x=1&v=1&v=1", "import:bad_link|unknown parameter `x`"},
      {"murmex://import?pack=e30", "import:bad_link|missing `v`"},
      {"murmex://import", "import:bad_link|missing `v`"},
      {"murmex://import?v=2&pack=e30", "import:bad_link|unsupported link version `2`"},
      {"murmex://import?v=1&pack=e30&url=x", "import:bad_link|use either `pack` or `url`, not both"},
      {"murmex://import?v=1", "import:bad_link|missing `pack` or `url`"},
  };
  for (const auto& c : cases) EXPECT_EQ(link_outcome(check_pack_link(c.link, kScheme)), c.expected) << c.link;

  auto url = check_pack_link("murmex://import?url=https%3A%2F%2Fh%2Fapi%2Fpack&v=1", kScheme);
  ASSERT_TRUE(url);
  EXPECT_EQ(std::get<LinkUrl>(*url).url, "https://h/api/pack");
}

TEST(PackLink, EmbeddedPackDecoding) {
  EXPECT_EQ(*decode_pack_param(test_support::base64url_of("{\"a\":1}")), "{\"a\":1}");
  struct Case {
    std::string param;
    std::string expected;
  };
  const Case cases[] = {
      {"", "import:bad_encoding|`pack` is empty"},
      {"e30=", "import:bad_encoding|`pack` is not base64url (padding `=` at offset 3 is not allowed)"},
      {"e3%", "import:bad_encoding|`pack` is not base64url (invalid character `%` at offset 2)"},
      {test_support::base64url_of("\xFF\xFE"), "import:bad_encoding|`pack` is not UTF-8"},
      {test_support::base64url_of(std::string(262145, 'a')), "import:too_large|pack is 262145 bytes (max 262144)"},
      {test_support::base64url_of(std::string(262144, 'a')), "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(link_outcome(decode_pack_param(c.param)), c.expected) << c.param.substr(0, 20);
}

TEST(PackLink, PackUrlRules) {
  struct Case {
    std::string url;
    std::string expected;
  };
  const Case cases[] = {
      {"https://phrases.murmex.app/api/pack?id=abc", "ok"},
      {"https://PHRASES.murmex.app:443/api/pack", "ok"},
      {"https://phrases.murmex.app/" + std::string(2100, 'a'), "import:host_not_allowed|pack URL is too long"},
      {"https://phrases.murmex.app/api/pack?x= y",
       "import:host_not_allowed|pack URL contains whitespace or control characters"},
      {"/api/pack", "import:host_not_allowed|pack URL is not a valid URL"},
      {"http://phrases.murmex.app/api/pack", "import:host_not_allowed|pack URL must use https"},
      {"https://u:p@phrases.murmex.app/api/pack", "import:host_not_allowed|pack URL must not contain credentials"},
      {"https://evil.example/api/pack", "import:host_not_allowed|packs can only be fetched from phrases.murmex.app"},
      {"https://phrases.murmex.app.evil.example/api/pack",
       "import:host_not_allowed|packs can only be fetched from phrases.murmex.app"},
      {"https://127.0.0.1/api/pack", "import:host_not_allowed|packs can only be fetched from phrases.murmex.app"},
      {"https://phrases.murmex.app:8443/api/pack", "import:host_not_allowed|pack URL must use the default https port"},
      {"https://phrases.murmex.app/api/pack/", "import:host_not_allowed|pack URL must point at /api/pack"},
      {"https://phrases.murmex.app/API/pack", "import:host_not_allowed|pack URL must point at /api/pack"},
      {"https://phrases.murmex.app/api/pack#x", "import:host_not_allowed|pack URL must not have a fragment"},
  };
  for (const auto& c : cases) EXPECT_EQ(link_outcome(validate_pack_url(c.url, kHost)), c.expected) << c.url.substr(0, 60);
  EXPECT_EQ(phrase_site_host("https://phrases.murmex.app/"), "phrases.murmex.app");
}

}  // namespace
}  // namespace murmex::phrases
