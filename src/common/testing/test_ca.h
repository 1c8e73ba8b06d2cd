// A certificate authority made with OpenSSL when a test runs, and server
// certificates it signs, for the TLS cases of the loopback test server.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace murmex::test_support {

// A server identity: a certificate and its private key, both as PEM text.
struct TlsIdentity {
  std::string certificate_pem;
  std::string private_key_pem;
};

class TestCertificateAuthority {
 public:
  // A fresh CA with its own key ("Murmex Test CA"), valid from yesterday for a year.
  TestCertificateAuthority();
  ~TestCertificateAuthority();
  TestCertificateAuthority(const TestCertificateAuthority&) = delete;
  TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

  struct ServerOptions {
    std::vector<std::string> dns_names{"localhost"};
    std::vector<std::string> ip_addresses{"127.0.0.1"};
    bool expired = false;  // valid only in the past
  };
  // A server certificate for the given names, signed by this CA.
  TlsIdentity issue(const ServerOptions& options) const;
  TlsIdentity issue() const { return issue(ServerOptions{}); }

  std::string certificate_pem() const;
  // Writes the CA certificate as a PEM file and returns its path.
  std::filesystem::path write_certificate(const std::filesystem::path& folder) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace murmex::test_support
