#include "common/url.h"

#include <gtest/gtest.h>

#include "common/base64url.h"
#include "common/testing/base64url_text.h"
#include "common/rfc3339.h"

namespace murmex {
namespace {

TEST(Url, ParsesAndNormalisesAbsoluteUrls) {
  struct Case {
    const char* input;
    const char* serialized;
    url::HostKind host_kind;
  };
  using url::HostKind;
  const Case cases[] = {
      {"https://Example.COM/a/./b/../c?x=1#f", "https://example.com/a/c?x=1#f", HostKind::Domain},
      {"HTTPS://example.com:443/api/pack", "https://example.com/api/pack", HostKind::Domain},
      {"http://example.com:8080", "http://example.com:8080/", HostKind::Domain},
      {"http:\\\\example.com\\x", "http://example.com/x", HostKind::Domain},
      {"  https://ex\tample.com/ \n", "https://example.com/", HostKind::Domain},
      {"https://B\xC3\xBC" "cher.de/", "https://xn--bcher-kva.de/", HostKind::Domain},
      {"http://0x7f.1/", "http://127.0.0.1/", HostKind::Ipv4},
      {"http://0x/", "http://0.0.0.0/", HostKind::Ipv4},
      {"http://1.0X./", "http://1.0.0.0/", HostKind::Ipv4},
      {"http://0xffffffff/", "http://255.255.255.255/", HostKind::Ipv4},
      // A last label that only starts like a number: past the range, then not a digit.
      {"http://a.0xffffffffff0g/", "http://a.0xffffffffff0g/", HostKind::Domain},
      {"http://0xFFFFFFFFFFFFFFFFFFFFz/", "http://0xffffffffffffffffffffz/", HostKind::Domain},
      {"http://a.0x1g/", "http://a.0x1g/", HostKind::Domain},
      {"http://[::1]:80/", "http://[::1]/", HostKind::Ipv6},
      {"http://[2001:db8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/", HostKind::Ipv6},
      {"http://u:p@h.com/", "http://u:p@h.com/", HostKind::Domain},
      {"http://h.com/a b", "http://h.com/a%20b", HostKind::Domain},
      {"murmex://IMPORT/?v=1", "murmex://IMPORT/?v=1", HostKind::Opaque},
      {"murmex://import?v=1&pack=abc", "murmex://import?v=1&pack=abc", HostKind::Opaque},
      {"murmex://import:99", "murmex://import:99", HostKind::Opaque},
      {"mailto:someone@example.com", "mailto:someone@example.com", HostKind::None},
      {"murmex:/x", "murmex:/x", HostKind::None},
      {"web+demo:/.//not-a-host/", "web+demo:/.//not-a-host/", HostKind::None},
  };
  for (const auto& c : cases) {
    auto parsed = url::parse(c.input);
    ASSERT_TRUE(parsed) << c.input << ": " << parsed.error();
    EXPECT_EQ(url::serialize(*parsed), c.serialized) << c.input;
    EXPECT_EQ(parsed->host_kind, c.host_kind) << c.input;
  }
  EXPECT_EQ(url::parse("murmex://import#")->fragment, "");
  EXPECT_EQ(url::parse("https://h.com:443/")->port, std::nullopt);
}

TEST(Url, RefusesWhatIsNotAnAbsoluteUrl) {
  for (const char* input : {"", "/relative/path", "example.com/x", "1http://x", "http://", "https://:443/",
                            "http://exa mple.com/", "http://h.com:99999/", "http://h.com:8a/", "http://[::1/",
                            "http://[1:2:3]/", "http://1.2.3.4.5/", "http://256.1.1.1/", "http://a%00b/",
                            "http://a.0x/", "http://a.0x1/", "http://0xffffffffff0/", "http://0x100000000/",
                            "http://a.09/", "http://1.0xffffffffffffffffffff/",
                            "murmex://im port/", "http://u@/", "https://xn--a.com/"}) {
    EXPECT_FALSE(url::parse(input)) << input;
  }
}

TEST(Url, ResolvesReferencesAgainstABase) {
  const auto base = url::parse("https://u:p@Hub.Example:8443/a/b/c?x=1#top");
  ASSERT_TRUE(base);
  const std::pair<const char*, const char*> cases[] = {
      {"../d", "https://u:p@hub.example:8443/a/d"},
      {"../../../d", "https://u:p@hub.example:8443/d"},
      {"d?q=1", "https://u:p@hub.example:8443/a/b/d?q=1"},
      {"./", "https://u:p@hub.example:8443/a/b/"},
      {"/root", "https://u:p@hub.example:8443/root"},
      {"\\back", "https://u:p@hub.example:8443/back"},
      {"?y=2", "https://u:p@hub.example:8443/a/b/c?y=2"},
      {"#f", "https://u:p@hub.example:8443/a/b/c?x=1#f"},
      {"", "https://u:p@hub.example:8443/a/b/c?x=1"},
      {"  /sp ace\t ", "https://u:p@hub.example:8443/sp%20ace"},
      {"//other.example/x", "https://other.example/x"},
      {"https:d", "https://u:p@hub.example:8443/a/b/d"},
      {"http://plain.example:80/x", "http://plain.example/x"},
      {"HTTPS://CDN.Example/f", "https://cdn.example/f"},
      {"murmex://import?v=1", "murmex://import?v=1"},
  };
  for (const auto& [reference, expected] : cases) {
    auto resolved = url::resolve(*base, reference);
    ASSERT_TRUE(resolved) << reference << ": " << resolved.error();
    EXPECT_EQ(url::serialize(*resolved), expected) << reference;
  }
  EXPECT_FALSE(url::resolve(*base, "//exa mple.com/")) << "a bad host stays bad";
  EXPECT_FALSE(url::resolve(*base, "http://"));

  const auto opaque = url::parse("mailto:someone@example.com");
  EXPECT_EQ(url::serialize(*url::resolve(*opaque, "#x")), "mailto:someone@example.com#x");
  EXPECT_FALSE(url::resolve(*opaque, "other"));
}

TEST(Url, OriginAlwaysWritesThePort) {
  const std::pair<const char*, const char*> cases[] = {
      {"HTTPS://Hub.Example:8443/a?x=1", "https://hub.example:8443"},
      {"https://hub.example/", "https://hub.example:443"},
      {"http://[::1]/", "http://[::1]:80"},
      {"murmex://import/", "murmex://import:0"},
  };
  for (const auto& [input, origin] : cases) EXPECT_EQ(url::parse(input)->origin(), origin) << input;
}

TEST(Url, FormPairsDecodePlusAndEscapes) {
  const auto pairs = url::parse_form_urlencoded("v=1&pack=a+b%2Bc&&url=x%3Dy=z&flag&%FF=1");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"v", "1"}, {"pack", "a b+c"}, {"url", "x=y=z"}, {"flag", ""}, {"\xEF\xBF\xBD", "1"}};
  EXPECT_EQ(pairs, expected);
}

TEST(Base64Url, DecodesStrictlyAndRoundTrips) {
  EXPECT_EQ(*decode_base64url(""), "");
  EXPECT_EQ(*decode_base64url("TWFu"), "Man");
  EXPECT_EQ(*decode_base64url("TWE"), "Ma");
  EXPECT_EQ(*decode_base64url("TQ"), "M");
  EXPECT_EQ(*decode_base64url("-_8"), "\xFB\xFF");
  const std::pair<const char*, const char*> bad[] = {
      {"TQ==", "padding `=` at offset 2 is not allowed"},
      {"T=Q", "padding `=` at offset 1 is not allowed"},
      {"TW+u", "invalid character `+` at offset 2"},
      {"TW u", "invalid character `\\x20` at offset 2"},
      {"TWFuT", "invalid length"},
      {"TR", "invalid last character `R` at offset 1"},
  };
  for (const auto& [input, message] : bad) {
    auto decoded = decode_base64url(input);
    ASSERT_FALSE(decoded) << input;
    EXPECT_EQ(decoded.error(), message);
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (std::size_t n = 0; n < 7; ++n)
    EXPECT_EQ(*decode_base64url(test_support::base64url_of(all.substr(0, n + 250))), all.substr(0, n + 250));
}

TEST(Rfc3339, AcceptsOnlyFullDateTimes) {
  for (const char* ok : {"2024-02-29T12:00:00Z", "2024-01-01t00:00:00z", "2024-01-01 23:59:60+00:00",
                         "2023-12-31T23:59:59.123456-05:30", "2023-12-31T23:59:59\xE2\x88\x92" "01:00",
                         "0000-01-01T00:00:00Z"}) {
    EXPECT_TRUE(is_rfc3339_date_time(ok)) << ok;
  }
  for (const char* bad : {"2024-01-01", "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-01-01T24:00:00Z",
                          "2024-01-01T00:60:00Z", "2024-01-01T00:00:61Z", "2024-01-01T00:00:00", "2024-01-01T00:00:00.Z",
                          "2024-01-01T00:00:00+24:00", "2024-01-01T00:00:00+0100", "2024-01-01X00:00:00Z",
                          "2024-01-01T00:00:00Zx", "24-01-01T00:00:00Z", " 2024-01-01T00:00:00Z", "2024-04-31T00:00:00Z"}) {
    EXPECT_FALSE(is_rfc3339_date_time(bad)) << bad;
  }
}

}  // namespace
}  // namespace murmex
