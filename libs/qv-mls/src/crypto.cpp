#include "qv/mls/crypto.hpp"

#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/signature.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/mls/tls.hpp"

namespace qv::mls {
namespace {

constexpr std::string_view kLabelPrefix = "MLS 1.0 ";

Bytes prefixed(ByteView label) {
  Bytes out = to_bytes(kLabelPrefix);
  out.insert(out.end(), label.begin(), label.end());
  return out;
}

// The TLS form of a struct of two opaque<V> fields, which is what KDFLabel (after its
// length), RefHashInput, SignContent and EncryptContext all are. Inputs here never
// approach the 2^30 limit.
Bytes two_vectors(ByteView first, ByteView second) {
  tls::Writer w;
  w.vector(first);
  w.vector(second);
  return *w.finish();
}

void expand_into(ByteView secret, ByteView label, ByteView context, std::span<std::uint8_t> out) {
  tls::Writer info;
  info.u16(static_cast<std::uint16_t>(out.size()));
  info.vector(prefixed(label));
  info.vector(context);
  crypto::hkdf_sha256_expand(secret, *info.finish(), out);
}

}  // namespace

Digest32 hash(ByteView data) { return crypto::sha256(data); }

Digest32 mac(ByteView key, ByteView data) { return crypto::hmac_sha256(key, data); }

std::expected<SecretBytes, MlsError> expand_with_label(ByteView secret, ByteView label, ByteView context,
                                                       std::uint16_t length) {
  if (length > 255 * kHashSize) {
    return std::unexpected(MlsError::encode(fmt::format("HKDF non da {} byte", length)));
  }
  SecretBytes out(length);
  expand_into(secret, label, context, out);
  return out;
}

template <std::size_t N>
Secret<N> expand_with_label(ByteView secret, ByteView label, ByteView context) {
  Secret<N> out;
  expand_into(secret, label, context, out.mut());
  return out;
}

HashSecret derive_secret(ByteView secret, ByteView label) {
  return expand_with_label<kHashSize>(secret, label, {});
}

template <std::size_t N>
Secret<N> derive_tree_secret(ByteView secret, ByteView label, std::uint32_t generation) {
  ByteWriter context;
  context.u32_be(generation);
  return expand_with_label<N>(secret, label, context.view());
}

template Secret<kAeadKeySize> expand_with_label<kAeadKeySize>(ByteView, ByteView, ByteView);
template Secret<kAeadNonceSize> expand_with_label<kAeadNonceSize>(ByteView, ByteView, ByteView);
template Secret<kHashSize> expand_with_label<kHashSize>(ByteView, ByteView, ByteView);
template Secret<kAeadKeySize> derive_tree_secret<kAeadKeySize>(ByteView, ByteView, std::uint32_t);
template Secret<kAeadNonceSize> derive_tree_secret<kAeadNonceSize>(ByteView, ByteView, std::uint32_t);
template Secret<kHashSize> derive_tree_secret<kHashSize>(ByteView, ByteView, std::uint32_t);

Digest32 ref_hash(ByteView label, ByteView value) { return hash(two_vectors(label, value)); }

Digest32 make_key_package_ref(ByteView key_package) {
  return ref_hash(as_bytes("MLS 1.0 KeyPackage Reference"), key_package);
}

Digest32 make_proposal_ref(ByteView authenticated_content) {
  return ref_hash(as_bytes("MLS 1.0 Proposal Reference"), authenticated_content);
}

Sig64 sign_with_label(const SecretKey32& private_key, ByteView label, ByteView content) {
  return crypto::ed25519_sign(private_key, two_vectors(prefixed(label), content));
}

bool verify_with_label(ByteView public_key, ByteView label, ByteView content, ByteView signature) {
  if (public_key.size() != 32 || signature.size() != 64) return false;
  Key32 key;
  Sig64 sig;
  std::copy(public_key.begin(), public_key.end(), key.begin());
  std::copy(signature.begin(), signature.end(), sig.begin());
  return crypto::verify_signature(key, two_vectors(prefixed(label), content), sig).has_value();
}

}  // namespace qv::mls
