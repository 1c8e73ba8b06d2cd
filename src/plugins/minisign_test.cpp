// Minisign signatures of update packages: both signing forms verify with the
// right key; every altered package, foreign key, altered comment and broken
// file is refused with a reason.
#include "plugins/minisign.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plugins/testing/minisign_signer.h"

namespace murmex::plugins::minisign {
namespace {

using test_support::base64;
using test_support::MinisignSigner;
using ::testing::HasSubstr;

using namespace std::string_literals;
const std::string kPackage = "MZ\x90\0 the setup program's bytes"s;

Status check(std::string_view data, std::string_view signature_file, std::string_view key_file) {
  auto key = read_public_key(key_file);
  if (!key) return std::move(key).take_error();
  auto signature = read_signature(signature_file);
  if (!signature) return std::move(signature).take_error();
  return verify(data, *signature, *key);
}

TEST(Minisign, BothSigningFormsVerifyWithTheSigningKey) {
  MinisignSigner signer;
  for (bool prehashed : {true, false}) {
    auto verified = check(kPackage, signer.sign(kPackage, prehashed), signer.public_key_file());
    EXPECT_TRUE(verified.ok()) << prehashed << ": " << verified.error();
  }
  auto key = read_public_key(signer.public_key_file());
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(key->key_id, signer.key_id());
  // Minisign prints the id last byte first.
  EXPECT_EQ(key_id_text({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xAB}), "AB07060504030201");
}

TEST(Minisign, AlteredPackagesForeignKeysAndAlteredCommentsAreRefused) {
  MinisignSigner signer;
  MinisignSigner stranger;
  std::string tampered = kPackage;
  tampered[5] ^= 0x01;
  const std::string good = signer.sign(kPackage);
  struct Case {
    std::string name, data, signature, key, error;
  };
  const Case cases[] = {
      {"one bit of the package changed", tampered, good, signer.public_key_file(),
       "the signature does not match the update package"},
      {"legacy form, package changed", tampered, signer.sign(kPackage, false), signer.public_key_file(),
       "the signature does not match the update package"},
      {"a byte appended", kPackage + "x", good, signer.public_key_file(), "the signature does not match the update package"},
      {"signed by another key", kPackage, stranger.sign(kPackage), signer.public_key_file(),
       "the signature was made with another key"},
      {"trusted comment replaced", kPackage, signer.sign_then_swap_comment(kPackage, "timestamp:1\tfile:other"),
       signer.public_key_file(), "the signature's trusted comment does not match its signature"},
  };
  for (const auto& c : cases) {
    auto verified = check(c.data, c.signature, c.key);
    ASSERT_FALSE(verified.ok()) << c.name;
    EXPECT_THAT(verified.error(), HasSubstr(c.error)) << c.name;
  }

  // The key id alone does not vouch: another key under the signer's id fails
  // on the signature itself.
  auto forged_key = read_public_key(stranger.public_key_file());
  auto signature = read_signature(good);
  ASSERT_TRUE(forged_key.ok() && signature.ok());
  forged_key->key_id = signer.key_id();
  auto verified = verify(kPackage, *signature, *forged_key);
  ASSERT_FALSE(verified.ok());
  EXPECT_EQ(verified.error(), "the signature does not match the update package");
}

TEST(Minisign, MissingAndMalformedFilesAreRefused) {
  MinisignSigner signer;
  const std::string key_line = base64("Ed" + std::string(40, 'k'));
  const std::string sig_line = base64("ED" + std::string(72, 's'));
  const std::string global = base64(std::string(64, 'g'));
  const std::pair<std::string, std::string> signatures[] = {
      {"", "the update has no signature"},
      {"not base64 at all!", "the signature is not valid Base64"},
      {base64("just one line\n"), "is not a minisign signature"},
      {base64("untrusted comment: x\n" + sig_line + "\ntrusted comment: t\n"), "is not a minisign signature"},
      {base64("untrusted comment: x\n" + sig_line + "\nuntrusted comment: t\n" + global + "\n"), "is not a minisign signature"},
      {base64("untrusted comment: x\n" + base64("ED" + std::string(10, 's')) + "\ntrusted comment: t\n" + global + "\n"),
       "the signature line has the wrong length"},
      {base64("untrusted comment: x\n" + base64("RS" + std::string(72, 's')) + "\ntrusted comment: t\n" + global + "\n"),
       "the signature algorithm is not Ed25519"},
      {base64("untrusted comment: x\n" + sig_line + "\ntrusted comment: t\n" + base64("short") + "\n"),
       "the trusted comment's signature has the wrong length"},
      {base64("untrusted comment: x\n" + sig_line + "\ntrusted comment: t\n%%%\n"), "not valid Base64"},
  };
  for (const auto& [file, error] : signatures) {
    auto read = read_signature(file);
    ASSERT_FALSE(read.ok()) << file;
    EXPECT_THAT(read.error(), HasSubstr(error)) << file;
  }

  const std::pair<std::string, std::string> keys[] = {
      {"", "no public key is configured"},
      {"@@@@", "the public key is not valid Base64"},
      {base64(key_line + "\n"), "is not a minisign public key"},
      {base64("comment: x\n" + key_line + "\n"), "is not a minisign public key"},
      {base64("untrusted comment: x\n" + base64("Ed" + std::string(8, 'k')) + "\n"), "is not an Ed25519 minisign key"},
      {base64("untrusted comment: x\n" + base64("XX" + std::string(40, 'k')) + "\n"), "is not an Ed25519 minisign key"},
  };
  for (const auto& [file, error] : keys) {
    auto read = read_public_key(file);
    ASSERT_FALSE(read.ok()) << file;
    EXPECT_THAT(read.error(), HasSubstr(error)) << file;
  }
  // The signer's own files, with Windows line ends, still read.
  EXPECT_TRUE(read_public_key(base64("untrusted comment: x\r\n" + key_line + "\r\n")).ok());
}

}  // namespace
}  // namespace murmex::plugins::minisign
