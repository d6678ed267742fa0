/*
 * Builds the labelled key derivation, reference hashes and signatures of MLS on SHA-256, HKDF,
 * HMAC and Ed25519. Derivations all end in expand_into, which binds the output length, the label
 * and the context into the HKDF info, so changing one of them gives an unrelated output. Signing
 * and verifying both take their input from labelled and so work on the same bytes. No state is
 * kept between calls.
 */
#include "qv/mls/crypto.hpp"

#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/signature.hpp"
#include "qv/mls/tls.hpp"

namespace qv::mls {
namespace {

constexpr std::string_view kLabelPrefix = "MLS 1.0 ";

Bytes prefixed(ByteView label) {
  ByteWriter out;
  out.text(kLabelPrefix).bytes(label);
  return out.finish();
}

// The TLS form of a struct of two opaque<V> fields, which is what KDFLabel (after its
// length), RefHashInput, SignContent and EncryptContext all are.
std::expected<Bytes, MlsError> two_vectors(ByteView first, ByteView second) {
  tls::Writer w;
  w.vector(first);
  w.vector(second);
  return w.finish();
}

// The length goes into the info as 16 bits, so out must be small enough for the cast: callers pass
// either a fixed secret size or a length already capped at 8160.
std::expected<void, MlsError> expand_into(ByteView secret, ByteView label, ByteView context,
                                          std::span<std::uint8_t> out) {
  tls::Writer info;
  info.u16(static_cast<std::uint16_t>(out.size()));
  // Label and context each carry their own length, so bytes can't move from one to the other: "ab"
  // with "c" and "a" with "bc" give different infos.
  info.vector(prefixed(label));
  info.vector(context);
  QV_TRY(auto bytes, info.finish());
  if (!crypto::hkdf_sha256_expand(secret, bytes, out)) {
    // The caller's buffer is cleared on failure so that no partial key material stays in it.
    secure_wipe(out.data(), out.size());
    return std::unexpected(MlsError::from(crypto::CryptoError::invalid_key_material()));
  }
  return {};
}

}  // namespace

Digest32 hash(ByteView data) { return crypto::sha256(data); }

std::optional<HashSecret> hash_secret_of(ByteView bytes) {
  // The exact size is checked first because taking a fixed-size prefix needs that many bytes; 31
  // or 33 bytes both give an empty result rather than a misread or shortened secret.
  if (bytes.size() != kHashSize) return std::nullopt;
  return HashSecret(bytes.first<kHashSize>());
}

Digest32 mac(ByteView key, ByteView data) { return crypto::hmac_sha256(key, data); }

std::expected<SecretBytes, MlsError> expand_with_label(ByteView secret, ByteView label, ByteView context,
                                                       std::uint16_t length) {
  // HKDF-Expand yields at most 255 hash blocks, here 255 * 32 = 8160 bytes, while the 16-bit
  // parameter could ask for 65535. A length of 8161 is refused before the buffer is allocated.
  if (length > 255 * kHashSize) {
    return std::unexpected(MlsError::encode(fmt::format("HKDF non da {} byte", length)));
  }
  SecretBytes out(length);
  QV_TRY_VOID(expand_into(secret, label, context, out));
  return out;
}

template <std::size_t N>
std::expected<Secret<N>, MlsError> expand_with_label(ByteView secret, ByteView label, ByteView context) {
  Secret<N> out;
  QV_TRY_VOID(expand_into(secret, label, context, out.mut()));
  return out;
}

// The context is empty and the result has the size of a hash, so it can serve as the input secret
// of a further derivation.
std::expected<HashSecret, MlsError> derive_secret(ByteView secret, ByteView label) {
  return expand_with_label<kHashSize>(secret, label, {});
}

template <std::size_t N>
std::expected<Secret<N>, MlsError> derive_tree_secret(ByteView secret, ByteView label, std::uint32_t generation) {
  ByteWriter context;
  // The generation is the whole context, as four big-endian bytes: 258 becomes 00 00 01 02. Each
  // generation thus gets its own output from the same secret and label.
  context.u32_be(generation);
  return expand_with_label<N>(secret, label, context.view());
}

// The template bodies are in this source file, so a size used elsewhere needs an instantiation
// here; without one the call compiles but does not link.
template std::expected<Secret<kAeadKeySize>, MlsError> expand_with_label<kAeadKeySize>(ByteView, ByteView, ByteView);
template std::expected<Secret<kAeadNonceSize>, MlsError> expand_with_label<kAeadNonceSize>(ByteView, ByteView,
                                                                                           ByteView);
template std::expected<Secret<kHashSize>, MlsError> expand_with_label<kHashSize>(ByteView, ByteView, ByteView);
template std::expected<Secret<kAeadKeySize>, MlsError> derive_tree_secret<kAeadKeySize>(ByteView, ByteView,
                                                                                        std::uint32_t);
template std::expected<Secret<kAeadNonceSize>, MlsError> derive_tree_secret<kAeadNonceSize>(ByteView, ByteView,
                                                                                            std::uint32_t);
template std::expected<Secret<kHashSize>, MlsError> derive_tree_secret<kHashSize>(ByteView, ByteView, std::uint32_t);

std::expected<Bytes, MlsError> labelled(ByteView label, ByteView content) {
  return two_vectors(prefixed(label), content);
}

// The label is hashed as given, without kLabelPrefix: both callers below already spell out "MLS
// 1.0 " in theirs, and adding it again would change every reference.
std::expected<Digest32, MlsError> ref_hash(ByteView label, ByteView value) {
  QV_TRY(auto input, two_vectors(label, value));
  return hash(input);
}

std::expected<Digest32, MlsError> make_key_package_ref(ByteView key_package) {
  return ref_hash(as_bytes("MLS 1.0 KeyPackage Reference"), key_package);
}

std::expected<Digest32, MlsError> make_proposal_ref(ByteView authenticated_content) {
  return ref_hash(as_bytes("MLS 1.0 Proposal Reference"), authenticated_content);
}

std::expected<Sig64, MlsError> sign_with_label(const SecretKey32& private_key, ByteView label, ByteView content) {
  QV_TRY(auto input, labelled(label, content));
  return crypto::ed25519_sign(private_key, input);
}

// Key and signature arrive with any length, so the readers take exactly 32 and 64 bytes and at_end
// refuses leftovers; a 65-byte signature fails before any cryptography. An encoding error also
// gives false, so callers can't tell the causes apart.
bool verify_with_label(ByteView public_key, ByteView label, ByteView content, ByteView signature) {
  ByteReader key_reader(public_key);
  ByteReader signature_reader(signature);
  auto key = key_reader.array<32>();
  auto sig = signature_reader.array<64>();
  if (!key || !sig || !key_reader.at_end() || !signature_reader.at_end()) return false;
  auto input = labelled(label, content);
  return input && crypto::verify_signature(*key, *input, *sig).has_value();
}

}  // namespace qv::mls
