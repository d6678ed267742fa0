#pragma once
// The one ciphersuite, MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519, and the labelled
// operations built on it. Every label gets the "MLS 1.0 " prefix here, never at the caller.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>

#include "qv/crypto/aes_gcm.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/mls/error.hpp"

namespace qv::mls {

inline constexpr std::uint16_t kProtocolVersion = 1;  // mls10
inline constexpr std::uint16_t kCipherSuite = 0x0001;
inline constexpr std::size_t kHashSize = 32;
inline constexpr std::size_t kAeadKeySize = 16;
inline constexpr std::size_t kAeadNonceSize = 12;
inline constexpr std::size_t kAeadTagSize = crypto::kAesGcmTagSize;

using HashSecret = Secret<kHashSize>;
using AeadKey = Secret<kAeadKeySize>;
using AeadNonce = std::array<std::uint8_t, kAeadNonceSize>;

Digest32 hash(ByteView data);
// A secret that must be exactly one hash long (path and joiner secrets on the wire).
std::optional<HashSecret> hash_secret_of(ByteView bytes);
Digest32 mac(ByteView key, ByteView data);

// Everything below that takes a label, context or content fails with Encode when one of
// them does not fit a vector (2^30 bytes).

// ExpandWithLabel: HKDF-Expand over KDFLabel { length, "MLS 1.0 " + label, context }. Also
// fails past the 255 * 32 bytes HKDF can give.
[[nodiscard]] std::expected<SecretBytes, MlsError> expand_with_label(ByteView secret, ByteView label, ByteView context,
                                                       std::uint16_t length);

template <std::size_t N>
[[nodiscard]] std::expected<Secret<N>, MlsError> expand_with_label(ByteView secret, ByteView label, ByteView context);

[[nodiscard]] std::expected<HashSecret, MlsError> derive_secret(ByteView secret, ByteView label);
// DeriveTreeSecret: the generation as a uint32 context.
template <std::size_t N>
[[nodiscard]] std::expected<Secret<N>, MlsError> derive_tree_secret(ByteView secret, ByteView label, std::uint32_t generation);

[[nodiscard]] std::expected<Digest32, MlsError> ref_hash(ByteView label, ByteView value);
// The reference of an encoded KeyPackage.
[[nodiscard]] std::expected<Digest32, MlsError> make_key_package_ref(ByteView key_package);
// The reference of an encoded AuthenticatedContent that carries a proposal.
[[nodiscard]] std::expected<Digest32, MlsError> make_proposal_ref(ByteView authenticated_content);

// The TLS form that SignContent and EncryptContext share: { "MLS 1.0 " + label, content }.
[[nodiscard]] std::expected<Bytes, MlsError> labelled(ByteView label, ByteView content);

// SignWithLabel/VerifyWithLabel over SignContent, Ed25519.
[[nodiscard]] std::expected<Sig64, MlsError> sign_with_label(const SecretKey32& private_key, ByteView label, ByteView content);
// A key or signature of the wrong length does not verify.
bool verify_with_label(ByteView public_key, ByteView label, ByteView content, ByteView signature);

extern template std::expected<Secret<kAeadKeySize>, MlsError> expand_with_label<kAeadKeySize>(ByteView, ByteView, ByteView);
extern template std::expected<Secret<kAeadNonceSize>, MlsError> expand_with_label<kAeadNonceSize>(ByteView, ByteView, ByteView);
extern template std::expected<Secret<kHashSize>, MlsError> expand_with_label<kHashSize>(ByteView, ByteView, ByteView);
extern template std::expected<Secret<kAeadKeySize>, MlsError> derive_tree_secret<kAeadKeySize>(ByteView, ByteView, std::uint32_t);
extern template std::expected<Secret<kAeadNonceSize>, MlsError> derive_tree_secret<kAeadNonceSize>(ByteView, ByteView, std::uint32_t);
extern template std::expected<Secret<kHashSize>, MlsError> derive_tree_secret<kHashSize>(ByteView, ByteView, std::uint32_t);

}  // namespace qv::mls
