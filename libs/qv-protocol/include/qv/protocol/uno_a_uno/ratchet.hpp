#pragma once
// The double ratchet of one one-to-one session: symmetric chains, the root step with an
// optional ML-KEM-768 secret mixed in, the sealing and opening of one message, and the store
// of skipped message keys with its limits.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <unordered_map>

#include "qv/crypto/aead.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/mlkem.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"
#include "qv/protocol/comune/error.hpp"

namespace qv::protocol {

struct RatchetSnapshot;

// Keys stored from one skip, and in the whole map; chain steps allowed per received message.
inline constexpr std::uint32_t kMaxStoredPerSkip = 1000;
inline constexpr std::size_t kMaxSkippedKeys = 2000;
inline constexpr std::uint32_t kSkipBudget = 20000;
// A skipped key older than this (45 days) is pruned.
inline constexpr std::uint64_t kSkippedKeyLifetimeMs = 3'888'000'000;

struct SkippedId {
  Key32 ratchet_key{};
  std::uint32_t number = 0;

  bool operator==(const SkippedId&) const = default;
};

struct SkippedIdHash {
  std::size_t operator()(const SkippedId& id) const noexcept;
};

// One stored message key of the live state.
struct SkippedEntry {
  SecretKey32 key;
  // Insertion order: the oldest insertion goes first when the map is full.
  std::uint64_t sequence = 0;
  // 0 until stamped by pruning.
  std::uint64_t nato_ms = 0;

  bool operator==(const SkippedEntry&) const = default;
};

struct RatchetState {
  Bytes associated_data;
  // Shared by the session's copies: a copy of a delivery's session copies no KEM secret.
  std::optional<FrozenSecret<crypto::mlkem::kSecretKeySize>> kem_self;
  std::optional<Bytes> kem_advertise;
  std::optional<Bytes> kem_out;
  std::optional<Bytes> kem_peer;
  std::unordered_map<SkippedId, SkippedEntry, SkippedIdHash> skipped;
  std::uint64_t next_sequence = 0;
  SecretKey32 self_ratchet;
  // Kept beside the secret, which changes only at a ratchet step: every header carries it.
  Key32 self_ratchet_public{};
  SecretKey32 root;
  std::uint32_t send_count = 0;
  std::uint32_t recv_count = 0;
  std::uint32_t previous_send_count = 0;
  std::uint32_t passi = 0;
  // Phase of the KEM rotation, 0 to 7.
  std::uint32_t sfasamento = 0;
  std::optional<Key32> remote_ratchet;
  std::optional<SecretKey32> send_chain;
  std::optional<SecretKey32> recv_chain;

  bool operator==(const RatchetState&) const = default;
};

struct ChainStep {
  SecretKey32 next_chain;
  SecretKey32 message_key;
};

struct RootStep {
  SecretKey32 root;
  SecretKey32 chain;
};

ChainStep chain_step(const SecretKey32& chain);
[[nodiscard]] std::expected<RootStep, ProtocolError> root_step(const SecretKey32& root, const SecretKey32& dh,
                                                 const std::optional<SecretKey32>& kem_secret);

Bytes encode_ratchet_header(const Header& header);
Bytes ratchet_message_ad(ByteView associated_data, const Header& header, ByteView extra);

// The initiator's state: it can send at once, to the peer's signed prekey as first ratchet key.
[[nodiscard]] std::expected<RatchetState, ProtocolError> ratchet_init_initiator(const SecretKey32& root, Bytes associated_data,
                                                                  const Key32& peer_signed_prekey,
                                                                  RandomSource& rng = system_random());
// The responder's state: it can send only after its first received message.
RatchetState ratchet_init_responder(const SecretKey32& root, Bytes associated_data,
                                    const SecretKey32& signed_prekey_secret, RandomSource& rng = system_random());

[[nodiscard]] std::expected<RatchetMessage, ProtocolError> ratchet_encrypt(RatchetState& state, ByteView plaintext,
                                                             ByteView extra);

// ratchet_encrypt in steps, for a caller whose `extra` is known only after work that runs
// beside the encryption: the sending chain moves at the first; then the plaintext is
// encrypted in pieces, distinct ones at once on different threads; the message is
// authenticated at the last. The message is that of ratchet_encrypt.
class RatchetSealing {
 public:
  std::size_t pieces() const { return sealing_.pieces(); }
  // `plaintext` is the one whose size began the sealing.
  void seal_piece(std::size_t piece, ByteView plaintext) { sealing_.seal(piece, plaintext, message_.ciphertext); }
  [[nodiscard]] RatchetMessage finish(const RatchetState& state, ByteView extra) &&;

 private:
  friend std::expected<RatchetSealing, ProtocolError> ratchet_seal_begin(RatchetState&, std::size_t, std::size_t);
  RatchetSealing(RatchetMessage message, crypto::AeadSealInPieces sealing)
      : message_(std::move(message)), sealing_(std::move(sealing)) {}

  RatchetMessage message_;
  crypto::AeadSealInPieces sealing_;
};
[[nodiscard]] std::expected<RatchetSealing, ProtocolError> ratchet_seal_begin(RatchetState& state,
                                                                              std::size_t plaintext_size,
                                                                              std::size_t pieces = 1);
[[nodiscard]] std::expected<Bytes, ProtocolError> open_with_message_key(const RatchetState& state, const SecretKey32& message_key,
                                                          const RatchetMessage& message, ByteView extra);
// No value when no key is stored for the message; a key that opens it is used up.
std::optional<std::expected<Bytes, ProtocolError>> try_skipped_key(RatchetState& state,
                                                                   const RatchetMessage& message, ByteView extra);
[[nodiscard]] std::expected<void, ProtocolError> skip_message_keys(RatchetState& state, std::uint32_t until,
                                                     std::uint32_t& budget);
// The state changes only when the message authenticates: a forged or damaged message leaves
// it exactly as it was.
[[nodiscard]] std::expected<Bytes, ProtocolError> ratchet_decrypt(RatchetState& state, const RatchetMessage& message,
                                                    ByteView extra, RandomSource& rng = system_random());
bool ratchet_has_key_for(const RatchetState& state, const Header& header);
// The skipped keys oldest first: the map keeps their order only in their sequence.
std::vector<const std::pair<const SkippedId, SkippedEntry>*> skipped_oldest_first(const RatchetState& state);
// The time a skipped key stamped at `born` (0: not yet stamped) is kept with at `now_ms`: its own,
// or `now_ms` for a new one; none once it has outlived its lifetime.
std::optional<std::uint64_t> skipped_key_birth_kept(std::uint64_t born, std::uint64_t now_ms);
// Stamps new skipped keys with `now_ms`, drops those past their lifetime; gives how many stay.
std::size_t prune_skipped_keys(RatchetSnapshot& snapshot, std::uint64_t now_ms);

}  // namespace qv::protocol
