/*
 * Seals and opens ChaCha20-Poly1305 messages, laid out as the ciphertext followed by its tag.
 * Whole messages go to libsodium's combined functions, the allocating calls through their _into
 * forms. The piecewise forms run the raw key stream and build the same MAC themselves:
 * AeadSealInPieces keeps one Poly1305 sum per piece, filled in any order, which write_tag joins
 * once all are there; aead_open_in_pieces decrypts piece by piece, then compares the tag TagOver
 * makes over the whole ciphertext. Wrong sizes while sealing abort through broken_invariant, while
 * input that does not verify comes back as DecryptionFailed.
 */
#include "qv/crypto/aead.hpp"
#include "qv/crypto/aead_nel_buffer.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>

#include "qv/crypto/invariant.hpp"
#include "sodium_init.hpp"

namespace qv::crypto {

namespace {

// The MAC's last block: the sizes of the associated data and of the ciphertext.
std::array<std::uint8_t, 16> lengths_block(std::uint64_t aad_size, std::uint64_t ciphertext_size) {
  std::array<std::uint8_t, 16> lengths{};
  // Little-endian, low byte first: 300 bytes of associated data give 0x2c, 0x01, then six zeros.
  for (std::size_t i = 0; i < 8; ++i) {
    lengths[i] = static_cast<std::uint8_t>(aad_size >> (8 * i));
    lengths[8 + i] = static_cast<std::uint8_t>(ciphertext_size >> (8 * i));
  }
  return lengths;
}

// RFC 8439's MAC, the way libsodium's combined calls run it: keyed by the first block of the
// key stream, over the associated data and the ciphertext, each padded to 16 bytes, and
// their lengths.
class TagOver {
 public:
  TagOver(const Key32& key, const Nonce12& nonce, ByteView aad) {
    std::array<std::uint8_t, 64> block0{};
    crypto_stream_chacha20_ietf(block0.data(), block0.size(), nonce.data(), key.data());
    // Poly1305 reads its key from the first 32 of these 64 bytes; the block is wiped as soon as
    // the state has absorbed it.
    crypto_onetimeauth_poly1305_init(&state_, block0.data());
    sodium_memzero(block0.data(), block0.size());
    padded(aad);
    aad_size_ = aad.size();
  }
  TagOver(const TagOver&) = delete;
  TagOver& operator=(const TagOver&) = delete;
  ~TagOver() { sodium_memzero(&state_, sizeof state_); }

  // Good for one call per object, as the final step ends the state that the constructor began with
  // the associated data.
  std::array<std::uint8_t, kAeadTagSize> finish(ByteView ciphertext) {
    padded(ciphertext);
    const auto lengths = lengths_block(aad_size_, ciphertext.size());
    crypto_onetimeauth_poly1305_update(&state_, lengths.data(), lengths.size());
    std::array<std::uint8_t, kAeadTagSize> tag{};
    crypto_onetimeauth_poly1305_final(&state_, tag.data());
    return tag;
  }

 private:
  void padded(ByteView part) {
    static constexpr std::array<std::uint8_t, 16> kZeros{};
    if (!part.empty()) crypto_onetimeauth_poly1305_update(&state_, part.data(), part.size());
    // The outer remainder turns a full 16 into 0: a part of 20 bytes gets 12 zeros, while one of
    // 32 bytes, or an empty one, gets none.
    crypto_onetimeauth_poly1305_update(&state_, kZeros.data(), (16 - part.size() % 16) % 16);
  }

  crypto_onetimeauth_poly1305_state state_;
  std::uint64_t aad_size_ = 0;
};

// The key stream's block 0 keys the MAC: the message starts at block 1.
constexpr std::uint32_t kFirstMessageBlock = 1;

}  // namespace

void aead_seal_into(const Key32& key, const Nonce12& nonce, ByteView aad, ByteView plaintext,
                    std::span<std::uint8_t> out) {
  ensure_sodium();
  unsigned long long written = 0;
  // The size is tested first, so that libsodium writes nothing into a buffer of the wrong length.
  if (out.size() != plaintext.size() + kAeadTagSize ||
      crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &written, plaintext.data(), plaintext.size(), aad.data(),
                                                aad.size(), nullptr, nonce.data(), key.data()) != 0 ||
      written != out.size()) {
    broken_invariant("ChaCha20-Poly1305 non fallisce in cifratura");
  }
}

std::expected<void, CryptoError> aead_open_into(const Key32& key, const Nonce12& nonce, ByteView aad,
                                                ByteView sealed, std::span<std::uint8_t> out) {
  ensure_sodium();
  // A wrong output size gives the same error as a forged message, so callers cannot tell the two
  // apart.
  if (sealed.size() < kAeadTagSize || out.size() != sealed.size() - kAeadTagSize)
    return std::unexpected(CryptoError::decryption_failed());
  unsigned long long written = 0;
  if (crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &written, nullptr, sealed.data(), sealed.size(),
                                                aad.data(), aad.size(), nonce.data(), key.data()) != 0) {
    return std::unexpected(CryptoError::decryption_failed());
  }
  return {};
}

Bytes aead_seal(const Key32& key, const Nonce12& nonce, ByteView aad, ByteView plaintext) {
  Bytes out(plaintext.size() + kAeadTagSize);
  aead_seal_into(key, nonce, aad, plaintext, out);
  return out;
}

std::expected<Bytes, CryptoError> aead_open(const Key32& key, const Nonce12& nonce, ByteView aad,
                                            ByteView sealed) {
  // Must come before the subtraction below, which would wrap around to a huge allocation for an
  // input shorter than the tag.
  if (sealed.size() < kAeadTagSize) return std::unexpected(CryptoError::decryption_failed());
  Bytes out(sealed.size() - kAeadTagSize);
  if (auto opened = aead_open_into(key, nonce, aad, sealed, out); !opened) return std::unexpected(opened.error());
  return out;
}

namespace {

// Also readies libsodium for AeadSealInPieces: its constructor passes through here, so seal and
// write_tag need not do it again.
Poly1305 mac_for(const Key32& key, const Nonce12& nonce) {
  ensure_sodium();
  std::array<std::uint8_t, 64> block0{};
  crypto_stream_chacha20_ietf(block0.data(), block0.size(), nonce.data(), key.data());
  Poly1305 mac(std::span<const std::uint8_t, 32>(block0.data(), 32));
  sodium_memzero(block0.data(), block0.size());
  return mac;
}

// Whole key-stream blocks in every piece but the last, so that each is encrypted and summed
// alone.
std::size_t piece_size_for(std::size_t plaintext_size, std::size_t pieces) {
  const std::size_t blocks = (plaintext_size + 63) / 64;
  // Rounds up, so the pieces always cover the text: 1000 bytes are 16 blocks, and three pieces get
  // 6 blocks each, that is 384, 384 and 232 bytes. The minimum of one block keeps the size above
  // zero for an empty text.
  return 64 * std::max<std::size_t>(1, (blocks + pieces - 1) / pieces);
}

}  // namespace

AeadSealInPieces::AeadSealInPieces(const Key32& key, const Nonce12& nonce, std::size_t plaintext_size,
                                   std::size_t pieces)
    : key_(key),
      nonce_(nonce),
      mac_(mac_for(key, nonce)),
      plaintext_size_(plaintext_size),
      piece_size_(piece_size_for(plaintext_size, std::max<std::size_t>(pieces, 1))),
      sums_(std::max<std::size_t>(pieces, 1)) {}

// Takes the whole plaintext and the whole output, but touches just its own range and its own slot
// in sums_, so the order of the pieces does not matter.
void AeadSealInPieces::seal(std::size_t piece, ByteView plaintext, std::span<std::uint8_t> sealed) {
  if (piece >= sums_.size() || plaintext.size() != plaintext_size_ || sealed.size() != plaintext_size_ + kAeadTagSize) {
    broken_invariant("ChaCha20-Poly1305: pezzo fuori dal testo");
  }
  // With more pieces than blocks the later ones start at the end and are empty: 100 bytes in four
  // pieces give 64, 36, 0 and 0. They still have to be sealed, as write_tag wants a sum from each.
  const auto from = std::min(piece * piece_size_, plaintext_size_);
  const auto size = std::min(piece_size_, plaintext_size_ - from);
  // libsodium takes no null pointer, which an empty plaintext may have.
  if (size != 0) {
    // The block counter follows from the offset: a piece at byte 384 starts at block 1 + 6 = 7,
    // just where one single pass would be.
    crypto_stream_chacha20_ietf_xor_ic(sealed.data() + from, plaintext.data() + from, size, nonce_.data(),
                                       kFirstMessageBlock + static_cast<std::uint32_t>(from / 64), key_.data());
  }
  // The MAC covers ciphertext, so the sum has to follow the encryption.
  sums_[piece] = mac_.sum(sealed.subspan(from, size));
}

void AeadSealInPieces::write_tag(ByteView aad, std::span<std::uint8_t> sealed) const {
  if (sealed.size() != plaintext_size_ + kAeadTagSize) broken_invariant("ChaCha20-Poly1305: manca lo spazio del tag");
  // The associated data, then each piece's blocks after it, in order.
  auto whole = mac_.sum(aad);
  std::uint64_t left = Poly1305::blocks_of(plaintext_size_);
  for (const auto& sum : sums_) {
    if (!sum) broken_invariant("ChaCha20-Poly1305: un pezzo non e cifrato");
    // Whole pieces count piece_size_ / 16 blocks and the last takes what is left: for 1000 bytes
    // in pieces of 384, 24, 24 and 15 of the 63. A wrong count would shift the earlier sums by the
    // wrong power and change the tag.
    const auto blocks = std::min(left, std::uint64_t{piece_size_ / 16});
    whole = mac_.join(whole, *sum, blocks);
    left -= blocks;
  }
  whole = mac_.join(whole, mac_.sum(lengths_block(aad.size(), plaintext_size_)), 1);
  const auto tag = mac_.tag(whole);
  std::copy(tag.begin(), tag.end(), sealed.end() - kAeadTagSize);
}

// Each piece is handed over before the tag is checked, so what the callback has gathered counts
// only if the call returns success. An empty body never runs the callback, yet its tag is still
// checked.
std::expected<void, CryptoError> aead_open_in_pieces(const Key32& key, const Nonce12& nonce, ByteView aad,
                                                     ByteView sealed, std::span<std::uint8_t> out,
                                                     std::size_t piece_size,
                                                     const std::function<void(ByteView)>& piece) {
  ensure_sodium();
  if (sealed.size() < kAeadTagSize) return std::unexpected(CryptoError::decryption_failed());
  const auto body = sealed.first(sealed.size() - kAeadTagSize);
  if (out.size() != body.size()) broken_invariant("ChaCha20-Poly1305: spazio del testo in chiaro errato");
  // The counter below is at / 64, which is exact only when each piece starts on a block boundary.
  if (piece_size == 0 || piece_size % 64 != 0) broken_invariant("ChaCha20-Poly1305: pezzi non a blocchi interi");
  for (std::size_t at = 0; at < body.size(); at += piece_size) {
    const auto length = std::min(piece_size, body.size() - at);
    crypto_stream_chacha20_ietf_xor_ic(out.data() + at, body.data() + at, length, nonce.data(),
                                       kFirstMessageBlock + static_cast<std::uint32_t>(at / 64), key.data());
    piece(ByteView(out.data() + at, length));
  }
  const auto tag = TagOver(key, nonce, aad).finish(body);
  // Compares in constant time, so the timing does not show how many tag bytes matched.
  if (crypto_verify_16(tag.data(), sealed.data() + body.size()) != 0) {
    return std::unexpected(CryptoError::decryption_failed());
  }
  return {};
}

}  // namespace qv::crypto
