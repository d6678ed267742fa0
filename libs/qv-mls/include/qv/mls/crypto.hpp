#pragma once
// The one ciphersuite, MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519, and the labelled
// operations built on it. Every label gets the "MLS 1.0 " prefix here, never at the caller.

#include <cstdint>
#include <expected>
#include <string_view>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/mls/error.hpp"

namespace qv::mls {

inline constexpr std::uint16_t kProtocolVersion = 1;  // mls10
inline constexpr std::uint16_t kCipherSuite = 0x0001;
inline constexpr std::size_t kHashSize = 32;
inline constexpr std::size_t kAeadKeySize = 16;
inline constexpr std::size_t kAeadNonceSize = 12;
inline constexpr std::size_t kAeadTagSize = 16;

using HashSecret = Secret<kHashSize>;
using AeadKey = Secret<kAeadKeySize>;
using AeadNonce = std::array<std::uint8_t, kAeadNonceSize>;

Digest32 hash(ByteView data);
Digest32 mac(ByteView key, ByteView data);

// ExpandWithLabel: HKDF-Expand over KDFLabel { length, "MLS 1.0 " + label, context }.
// Fails only past the 255 * 32 bytes HKDF can give.
std::expected<SecretBytes, MlsError> expand_with_label(ByteView secret, ByteView label, ByteView context,
                                                       std::uint16_t length);

template <std::size_t N>
Secret<N> expand_with_label(ByteView secret, ByteView label, ByteView context);

HashSecret derive_secret(ByteView secret, ByteView label);
// DeriveTreeSecret: the generation as a uint32 context.
template <std::size_t N>
Secret<N> derive_tree_secret(ByteView secret, ByteView label, std::uint32_t generation);

Digest32 ref_hash(ByteView label, ByteView value);
// The reference of an encoded KeyPackage.
Digest32 make_key_package_ref(ByteView key_package);
// The reference of an encoded AuthenticatedContent that carries a proposal.
Digest32 make_proposal_ref(ByteView authenticated_content);

// SignWithLabel/VerifyWithLabel over SignContent { "MLS 1.0 " + label, content }, Ed25519.
Sig64 sign_with_label(const SecretKey32& private_key, ByteView label, ByteView content);
// A key or signature of the wrong length does not verify.
bool verify_with_label(ByteView public_key, ByteView label, ByteView content, ByteView signature);

extern template Secret<kAeadKeySize> expand_with_label<kAeadKeySize>(ByteView, ByteView, ByteView);
extern template Secret<kAeadNonceSize> expand_with_label<kAeadNonceSize>(ByteView, ByteView, ByteView);
extern template Secret<kHashSize> expand_with_label<kHashSize>(ByteView, ByteView, ByteView);
extern template Secret<kAeadKeySize> derive_tree_secret<kAeadKeySize>(ByteView, ByteView, std::uint32_t);
extern template Secret<kAeadNonceSize> derive_tree_secret<kAeadNonceSize>(ByteView, ByteView, std::uint32_t);
extern template Secret<kHashSize> derive_tree_secret<kHashSize>(ByteView, ByteView, std::uint32_t);

}  // namespace qv::mls
