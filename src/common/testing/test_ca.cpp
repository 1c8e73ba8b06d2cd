#include "common/testing/test_ca.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace murmex::test_support {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what + " failed");
}

EVP_PKEY* new_key() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  check(key != nullptr, "key generation");
  return key;
}

std::string to_pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return out;
}

std::string to_pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return out;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

long next_serial() {
  static std::atomic<long> serial{1000};
  return serial.fetch_add(1);
}

X509* new_certificate(const char* common_name, EVP_PKEY* key, long not_before_days, long not_after_days) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), next_serial());
  X509_gmtime_adj(X509_getm_notBefore(cert), not_before_days * 24 * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), not_after_days * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  return cert;
}

}  // namespace

struct TestCertificateAuthority::Impl {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  ~Impl() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

TestCertificateAuthority::TestCertificateAuthority() : impl_(std::make_unique<Impl>()) {
  impl_->key = new_key();
  impl_->cert = new_certificate("Murmex Test CA", impl_->key, -1, 365);
  X509_set_issuer_name(impl_->cert, X509_get_subject_name(impl_->cert));
  add_extension(impl_->cert, impl_->cert, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(impl_->cert, impl_->cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(impl_->cert, impl_->cert, NID_subject_key_identifier, "hash");
  check(X509_sign(impl_->cert, impl_->key, EVP_sha256()) > 0, "CA signature");
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

TlsIdentity TestCertificateAuthority::issue(const ServerOptions& options) const {
  EVP_PKEY* key = new_key();
  const long from = options.expired ? -30 : -1;
  const long to = options.expired ? -2 : 30;
  X509* cert = new_certificate(options.dns_names.empty() ? "test server" : options.dns_names.front().c_str(), key,
                               from, to);
  X509_set_issuer_name(cert, X509_get_subject_name(impl_->cert));
  std::string names;
  for (const auto& dns : options.dns_names) names += (names.empty() ? "" : ",") + ("DNS:" + dns);
  for (const auto& ip : options.ip_addresses) names += (names.empty() ? "" : ",") + ("IP:" + ip);
  if (!names.empty()) add_extension(cert, impl_->cert, NID_subject_alt_name, names.c_str());
  add_extension(cert, impl_->cert, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert, impl_->cert, NID_ext_key_usage, "serverAuth");
  add_extension(cert, impl_->cert, NID_authority_key_identifier, "keyid:always");
  check(X509_sign(cert, impl_->key, EVP_sha256()) > 0, "server signature");
  TlsIdentity identity{to_pem(cert), to_pem(key)};
  X509_free(cert);
  EVP_PKEY_free(key);
  return identity;
}

std::string TestCertificateAuthority::certificate_pem() const { return to_pem(impl_->cert); }

std::filesystem::path TestCertificateAuthority::write_certificate(const std::filesystem::path& folder) const {
  auto path = folder / "test-ca.pem";
  std::ofstream(path, std::ios::binary) << certificate_pem();
  return path;
}

}  // namespace murmex::test_support
