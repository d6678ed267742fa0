#pragma once
// A certificate authority made at run time, for TLS on loopback: a root and the leaf
// certificates a test asks of it. Failures throw std::runtime_error (test code only).

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qv::test {

// The certificates of a PEM text, as DER.
std::vector<std::vector<std::uint8_t>> der_of_pem(const std::string& pem);

enum class KeyKind { EcdsaP256, Ed25519, Rsa2048 };

// LeafRequest({"chat.example"}, {"127.0.0.1"}).valid(-7200s, -3600s).with_key(KeyKind::Ed25519)
struct LeafRequest {
  explicit LeafRequest(std::vector<std::string> dns = {}, std::vector<std::string> ips = {})
      : dns_names(std::move(dns)), ip_addresses(std::move(ips)) {}
  LeafRequest& valid(std::chrono::seconds from, std::chrono::seconds until) {
    valid_from = from;
    valid_until = until;
    return *this;
  }
  LeafRequest& with_key(KeyKind kind) {
    key = kind;
    return *this;
  }

  std::vector<std::string> dns_names;
  std::vector<std::string> ip_addresses;  // "127.0.0.1"
  // Validity window relative to now; a negative end makes an expired certificate.
  std::chrono::seconds valid_from{-3600};
  std::chrono::seconds valid_until{86400};
  KeyKind key = KeyKind::EcdsaP256;
};

struct IssuedCert {
  std::string cert_pem;
  std::string chain_pem;  // the leaf, then the root
  std::string key_pem;    // PKCS#8
  std::array<std::uint8_t, 32> spki_sha256{};  // of the leaf's DER SubjectPublicKeyInfo
};

class TestCa {
 public:
  explicit TestCa(const std::string& common_name = "morvane test CA",
                  KeyKind key = KeyKind::EcdsaP256);
  ~TestCa();
  TestCa(TestCa&&) noexcept;
  TestCa& operator=(TestCa&&) noexcept;

  const std::string& cert_pem() const;
  IssuedCert issue(const LeafRequest& request) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The certificates of a PEM text, as DER.
std::vector<std::vector<std::uint8_t>> der_of_pem(const std::string& pem);

}  // namespace qv::test
