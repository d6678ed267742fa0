/*
 * Implements HPKE in base mode (RFC 9180) over X25519 and HKDF-SHA256, with AES-128-GCM or
 * ChaCha20-Poly1305 as the cipher. Either side's setup runs a Diffie-Hellman, hashes its output
 * with both public keys into a shared secret, and expands that through the key schedule into a
 * Context. The Context then seals or opens messages by number, so the two sides must handle them
 * in the same order. A key of the wrong size comes back as an error, while a spent counter or an
 * oversized expansion is a broken invariant.
 */
#include "qv/crypto/hpke.hpp"

#include <limits>

#include "qv/crypto/aead.hpp"
#include "qv/crypto/aes_gcm.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/invariant.hpp"

namespace qv::crypto::hpke {
namespace {

constexpr std::uint16_t kKemX25519 = 0x0020;
constexpr std::uint16_t kKdfHkdfSha256 = 0x0001;
constexpr std::size_t kKeySize = 32;
constexpr std::string_view kVersion = "HPKE-v1";

Bytes kem_suite_id() { return ByteWriter{}.text("KEM").u16_be(kKemX25519).finish(); }

// Names the cipher as well as the KEM and the KDF, so the same shared secret gives unrelated keys
// under another cipher. The KEM step uses the shorter id above, since it does not depend on the
// cipher.
Bytes hpke_suite_id(AeadId aead) {
  return ByteWriter{}
      .text("HPKE")
      .u16_be(kKemX25519)
      .u16_be(kKdfHkdfSha256)
      .u16_be(static_cast<std::uint16_t>(aead))
      .finish();
}

std::size_t key_size(AeadId aead) { return aead == AeadId::Aes128Gcm ? 16 : 32; }

// HKDF-Extract is the HMAC under the salt: the labelled input is fed in its parts, never joined.
SecretKey32 labeled_extract(ByteView suite_id, ByteView salt, std::string_view label, ByteView ikm) {
  auto prk = hmac_sha256_concat(salt, {as_bytes(kVersion), suite_id, as_bytes(label), ikm});
  SecretKey32 out(prk);
  secure_wipe(prk.data(), prk.size());
  return out;
}

std::expected<void, CryptoError> labeled_expand(ByteView suite_id, const SecretKey32& prk, std::string_view label,
                                               ByteView info, std::span<std::uint8_t> out) {
  if (out.size() > 255 * 32) broken_invariant("HPKE: lunghezza di espansione oltre 255 * 32 byte");
  // The requested length goes into the hash in two big-endian bytes (32 is 00 20, 12 is 00 0c), so
  // a shorter output is not a prefix of a longer one. The check above keeps it within 16 bits.
  const std::uint8_t length[] = {static_cast<std::uint8_t>(out.size() >> 8), static_cast<std::uint8_t>(out.size())};
  if (!hkdf_sha256_expand_parts(prk.view(), {length, as_bytes(kVersion), suite_id, as_bytes(label), info}, out)) {
    return std::unexpected(CryptoError::invalid_key_material());
  }
  return {};
}

std::expected<SecretKey32, CryptoError> secret_key_from(ByteView bytes) {
  if (bytes.size() != kKeySize) return std::unexpected(CryptoError::invalid_length(kKeySize, bytes.size()));
  return SecretKey32(bytes.first<kKeySize>());
}

std::expected<Key32, CryptoError> public_key_from(ByteView bytes) {
  if (bytes.size() != kKeySize) return std::unexpected(CryptoError::invalid_length(kKeySize, bytes.size()));
  Key32 out;
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

// ExtractAndExpand of DHKEM over the X25519 output and enc || pkR.
std::expected<SecretKey32, CryptoError> kem_shared_secret(const SecretKey32& dh, const Key32& enc,
                                                          const Key32& public_key_r) {
  auto suite = kem_suite_id();
  auto eae_prk = labeled_extract(suite, {}, "eae_prk", dh.view());
  // Both sides must feed the encapsulated key first and the recipient's second, or their secrets
  // differ.
  auto kem_context = ByteWriter{}.bytes(enc).bytes(public_key_r).finish();
  SecretKey32 shared;
  QV_TRY_VOID(labeled_expand(suite, eae_prk, "shared_secret", kem_context, shared.mut()));
  return shared;
}

}  // namespace

KeyPairBatch::KeyPairBatch(std::size_t count) : private_keys_(count), public_keys_(count) {}

std::expected<void, CryptoError> KeyPairBatch::derive(std::size_t index, ByteView ikm) {
  auto suite = kem_suite_id();
  auto dkp_prk = labeled_extract(suite, {}, "dkp_prk", ikm);
  auto& sk = private_keys_.at(index);
  QV_TRY_VOID(labeled_expand(suite, dkp_prk, "sk", {}, sk.mut()));
  public_keys_.set(index, sk);
  return {};
}

std::vector<KeyPair> KeyPairBatch::finish() {
  const auto public_keys = public_keys_.finish();
  std::vector<KeyPair> out;
  out.reserve(public_keys.size());
  for (std::size_t i = 0; i < public_keys.size(); ++i) {
    const auto sk = private_keys_[i].view();
    out.push_back(KeyPair{SecretBytes(sk.begin(), sk.end()), Bytes(public_keys[i].begin(), public_keys[i].end())});
  }
  return out;
}

// A batch of one, so a single key and a batched one from the same ikm are the same pair.
std::expected<KeyPair, CryptoError> derive_key_pair(ByteView ikm) {
  KeyPairBatch batch(1);
  QV_TRY_VOID(batch.derive(0, ikm));
  return std::move(batch.finish().front());
}

std::expected<KeyPair, CryptoError> generate_key_pair(RandomSource& rng) {
  SecretKey32 ikm;
  rng.fill(ikm.mut());
  return derive_key_pair(ikm.view());
}

Context::Context(AeadId aead, SecretBytes key, const Nonce12& base_nonce, const SecretKey32& exporter_secret)
    : aead_(aead), key_(std::move(key)), base_nonce_(base_nonce), exporter_secret_(exporter_secret) {}

std::expected<Context, CryptoError> key_schedule_base(AeadId aead, ByteView shared_secret, ByteView info) {
  auto suite = hpke_suite_id(aead);
  // Base mode has no PSK id: its hash depends on the suite alone, so each is made once.
  static const SecretKey32 aes_psk_id_hash = labeled_extract(hpke_suite_id(AeadId::Aes128Gcm), {}, "psk_id_hash", {});
  static const SecretKey32 chacha_psk_id_hash =
      labeled_extract(hpke_suite_id(AeadId::ChaCha20Poly1305), {}, "psk_id_hash", {});
  const auto& psk_id_hash = aead == AeadId::Aes128Gcm ? aes_psk_id_hash : chacha_psk_id_hash;
  auto info_hash = labeled_extract(suite, {}, "info_hash", info);
  // The leading 0 is the mode byte of base mode; with the two 32-byte hashes the context is 65
  // bytes.
  auto context = ByteWriter{}.u8(0).bytes(psk_id_hash.view()).bytes(info_hash.view()).finish();
  // Here the shared secret is the salt and the input is empty, because base mode has no PSK to mix
  // in.
  auto secret = labeled_extract(suite, shared_secret, "secret", {});

  // Key, nonce and exporter secret come from one secret and one context, told apart by label and
  // length alone.
  SecretBytes key(key_size(aead));
  QV_TRY_VOID(labeled_expand(suite, secret, "key", context, key));
  Nonce12 base_nonce;
  QV_TRY_VOID(labeled_expand(suite, secret, "base_nonce", context, base_nonce));
  SecretKey32 exporter_secret;
  QV_TRY_VOID(labeled_expand(suite, secret, "exp", context, exporter_secret.mut()));
  return Context(aead, std::move(key), base_nonce, exporter_secret);
}

// XORs the sequence number, big-endian, into the last eight bytes and leaves the first four alone.
// Sequence 0 gives base_nonce_ itself; 258 (0x0102) changes the last byte by 0x02 and the one
// before it by 0x01. The counter is not advanced here: seal and open do that.
Nonce12 Context::next_nonce() const {
  Nonce12 nonce = base_nonce_;
  for (std::size_t i = 0; i < 8; ++i) {
    nonce[nonce.size() - 1 - i] ^= static_cast<std::uint8_t>(sequence_ >> (8 * i));
  }
  return nonce;
}

std::expected<Bytes, CryptoError> Context::seal(ByteView aad, ByteView plaintext) {
  // 2^64 messages cannot be sent in practice; wrapping would repeat a nonce.
  if (sequence_ == std::numeric_limits<std::uint64_t>::max()) broken_invariant("HPKE: numeri di sequenza esauriti");
  auto nonce = next_nonce();
  Bytes out;
  if (aead_ == AeadId::Aes128Gcm) {
    out = aes128_gcm_seal(std::span<const std::uint8_t, 16>(key_.data(), 16), nonce, aad, plaintext);
  } else {
    Key32 key;
    std::copy(key_.begin(), key_.end(), key.begin());
    out = aead_seal(key, nonce, aad, plaintext);
    secure_wipe(key.data(), key.size());
  }
  ++sequence_;
  return out;
}

std::expected<Bytes, CryptoError> Context::open(ByteView aad, ByteView ciphertext) {
  if (sequence_ == std::numeric_limits<std::uint64_t>::max()) broken_invariant("HPKE: numeri di sequenza esauriti");
  auto nonce = next_nonce();
  std::expected<Bytes, CryptoError> out;
  if (aead_ == AeadId::Aes128Gcm) {
    out = aes128_gcm_open(std::span<const std::uint8_t, 16>(key_.data(), 16), nonce, aad, ciphertext);
  } else {
    Key32 key;
    std::copy(key_.begin(), key_.end(), key.begin());
    out = aead_open(key, nonce, aad, ciphertext);
    secure_wipe(key.data(), key.size());
  }
  // A message that fails to open does not use up its number: the genuine one can still be opened
  // next under the same nonce, and the two sides stay in step.
  if (out) ++sequence_;
  return out;
}

// Depends on neither the counter nor the messages, so the same exporter context and length give
// the same bytes at any time. A length over 8160 is a broken invariant.
std::expected<Bytes, CryptoError> Context::export_secret(ByteView exporter_context, std::size_t length) const {
  Bytes out(length);
  QV_TRY_VOID(labeled_expand(hpke_suite_id(aead_), exporter_secret_, "sec", exporter_context, out));
  return out;
}

std::expected<SenderSetup, CryptoError> setup_base_sender(AeadId aead, ByteView public_key_r, ByteView info,
                                                          RandomSource& rng) {
  SecretKey32 ikm;
  rng.fill(ikm.mut());
  return setup_base_sender_with_ephemeral(aead, public_key_r, info, ikm.view());
}

// The whole setup follows from its arguments: the same ikm, recipient key and info give the same
// key and nonces again, so each setup needs fresh ikm.
std::expected<SenderSetup, CryptoError> setup_base_sender_with_ephemeral(AeadId aead, ByteView public_key_r,
                                                                         ByteView info, ByteView ephemeral_ikm) {
  QV_TRY(const auto ephemeral, derive_key_pair(ephemeral_ikm));
  return setup_base_sender_with_key_pair(aead, public_key_r, info, ephemeral);
}

// The two halves of ephemeral must belong together: enc is the public half as given, not
// recomputed from the private one, and the receiver works from enc.
std::expected<SenderSetup, CryptoError> setup_base_sender_with_key_pair(AeadId aead, ByteView public_key_r,
                                                                        ByteView info, const KeyPair& ephemeral) {
  QV_TRY(auto pk_r, public_key_from(public_key_r));
  QV_TRY(auto sk_e, secret_key_from(ephemeral.private_key));
  QV_TRY(auto dh, x25519(sk_e, pk_r));
  QV_TRY(auto enc, public_key_from(ephemeral.public_key));
  QV_TRY(const auto shared, kem_shared_secret(dh, enc, pk_r));
  QV_TRY(auto context, key_schedule_base(aead, shared.view(), info));
  return SenderSetup{Bytes(enc.begin(), enc.end()), std::move(context)};
}

// Mirrors the sender, with the recipient's private key against enc and its public key recomputed
// from the private one. A wrong private key or info of valid size need not fail here: it shows
// when open rejects the first message.
std::expected<Context, CryptoError> setup_base_receiver(AeadId aead, ByteView enc, ByteView private_key_r,
                                                        ByteView info) {
  QV_TRY(auto pk_e, public_key_from(enc));
  QV_TRY(auto sk_r, secret_key_from(private_key_r));
  QV_TRY(auto dh, x25519(sk_r, pk_e));
  QV_TRY(const auto shared, kem_shared_secret(dh, pk_e, x25519_public(sk_r)));
  return key_schedule_base(aead, shared.view(), info);
}

// Each call sets up a new Context with its own ephemeral key and seals one message in it; enc must
// travel with the ciphertext, since open_base rebuilds the Context from it.
std::expected<Sealed, CryptoError> seal_base(AeadId aead, ByteView public_key_r, ByteView info, ByteView aad,
                                             ByteView plaintext, RandomSource& rng) {
  QV_TRY(auto setup, setup_base_sender(aead, public_key_r, info, rng));
  QV_TRY(auto ciphertext, setup.context.seal(aad, plaintext));
  return Sealed{std::move(setup.enc), std::move(ciphertext)};
}

std::expected<Bytes, CryptoError> open_base(AeadId aead, ByteView enc, ByteView private_key_r, ByteView info,
                                            ByteView aad, ByteView ciphertext) {
  QV_TRY(auto context, setup_base_receiver(aead, enc, private_key_r, info));
  return context.open(aad, ciphertext);
}

}  // namespace qv::crypto::hpke
