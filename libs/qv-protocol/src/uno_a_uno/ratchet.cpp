/*
 * Keeps an encrypted two-party conversation in step: each message takes its key from a hash chain,
 * and each new ratchet key of the peer renews the root through X25519, at times with ML-KEM mixed
 * in. Progress lives in RatchetState, which starts from the agreed root as initiator or responder.
 * Sending takes the next key of the sending chain; receiving tries stored keys, then the current
 * chain, then a full step on a copy. Keys passed over for late messages are stored, limited in
 * number here and in age when a snapshot is pruned. A responder cannot send before it has
 * decrypted something.
 */
#include "qv/protocol/uno_a_uno/ratchet.hpp"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "qv/crypto/aead.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/protocol/comune/labels.hpp"
#include "qv/protocol/uno_a_uno/ratchet_snapshot.hpp"

namespace qv::protocol {

namespace {

SecretKey32 ratchet_labelled(const SecretKey32& key, KdfLabel label) {
  Key32 out = hmac_label(key.expose(), label, {});
  SecretKey32 secret{out};
  secure_wipe(out.data(), out.size());
  return secret;
}

// The number fills the last four bytes, big-endian: message 258 ends in 00 00 01 02 after eight
// zero bytes. Numbers restart with each sending chain, so nonces repeat, and this relies on each
// message key sealing one message only.
Nonce12 message_nonce(std::uint32_t number) {
  Nonce12 nonce{};
  ByteWriter w;
  w.u32_be(number);
  std::copy(w.view().begin(), w.view().end(), nonce.begin() + 8);
  return nonce;
}

SecretKey32 random_secret(RandomSource& rng) {
  SecretKey32 secret;
  rng.fill(secret.mut());
  return secret;
}

void set_self_ratchet(RatchetState& state, SecretKey32 secret) {
  // Derived before the move below takes the secret away.
  state.self_ratchet_public = crypto::x25519_public(secret);
  state.self_ratchet = std::move(secret);
}

// The mask leaves 0 to 7, the values that passi % 8 can take in take_ratchet_step; a wider range
// would give phases that never match.
std::uint32_t random_phase(RandomSource& rng) { return rng.array<1>()[0] & 7U; }

Bytes copy_bytes(ByteView view) { return {view.begin(), view.end()}; }

}  // namespace

std::size_t SkippedIdHash::operator()(const SkippedId& id) const noexcept {
  std::uint64_t head = 0;
  std::memcpy(&head, id.ratchet_key.data(), sizeof head);
  // Keys skipped in one chain share the same head, so the number has to tell them apart. The
  // multiplier is odd, so different numbers give different products modulo 2^64 and never the same
  // input under one head.
  return std::hash<std::uint64_t>{}(head ^ (std::uint64_t{id.number} * 0x9E3779B97F4A7C15ULL));
}

// Both results come from one chain key under different labels, so a message key does not reveal
// the chain. The caller must put next_chain in place of the old key, or the next message would get
// the same message key.
ChainStep chain_step(const SecretKey32& chain) {
  return {ratchet_labelled(chain, KdfLabel::ChainKey), ratchet_labelled(chain, KdfLabel::MessageKey)};
}

std::expected<RootStep, ProtocolError> root_step(const SecretKey32& root, const SecretKey32& dh,
                                                 const std::optional<SecretKey32>& kem_secret) {
  // A KEM secret lengthens the input and also changes the label, so steps with and without one are
  // derived apart. Both peers must agree on its presence, or their roots part ways.
  SecretBytes ikm(dh.view().begin(), dh.view().end());
  if (kem_secret) ikm.insert(ikm.end(), kem_secret->view().begin(), kem_secret->view().end());
  auto label = label_text(kem_secret ? KdfLabel::RootChainPq : KdfLabel::RootChain);
  Bytes info = to_bytes(label);
  info.push_back(0);
  Secret<64> out;
  if (!crypto::hkdf_sha256(root.view(), ikm, info, out.mut())) return std::unexpected(CryptoError::invalid_key_material());
  RootStep step;
  // The first 32 bytes become the new root, the last 32 the key of the chain being opened.
  std::copy_n(out.data(), 32, step.root.data());
  std::copy_n(out.data() + 32, 32, step.chain.data());
  return step;
}

Bytes encode_ratchet_header(const Header& header) {
  ByteWriter w;
  w.bytes(header.ratchet_key).u32_be(header.previous_chain_length).u32_be(header.number);
  // Each field follows its four-byte length, so a header without KEM data takes 32 + 4 + 4 + 4 + 4
  // = 48 bytes.
  for (const auto& field : {&header.kem_public, &header.kem_ciphertext}) {
    ByteView bytes = *field ? ByteView{**field} : ByteView{};
    w.u32_be(static_cast<std::uint32_t>(bytes.size())).bytes(bytes);
  }
  return w.finish();
}

Bytes ratchet_message_ad(ByteView associated_data, const Header& header, ByteView extra) {
  ByteWriter w;
  w.bytes(associated_data).bytes(encode_ratchet_header(header)).bytes(extra);
  return w.finish();
}

std::expected<RatchetState, ProtocolError> ratchet_init_initiator(const SecretKey32& root, Bytes associated_data,
                                                                  const Key32& peer_signed_prekey,
                                                                  RandomSource& rng) {
  RatchetState state;
  state.associated_data = std::move(associated_data);
  set_self_ratchet(state, random_secret(rng));
  // The peer's signed prekey serves as its first ratchet key, so a sending chain can be opened at
  // once. There is no receiving chain until the peer answers with a new key.
  state.remote_ratchet = peer_signed_prekey;
  QV_TRY(auto dh, crypto::x25519(state.self_ratchet, peer_signed_prekey));
  QV_TRY(auto step, root_step(root, dh, std::nullopt));
  state.root = std::move(step.root);
  state.send_chain = std::move(step.chain);
  state.sfasamento = random_phase(rng);
  return state;
}

RatchetState ratchet_init_responder(const SecretKey32& root, Bytes associated_data,
                                    const SecretKey32& signed_prekey_secret, RandomSource& rng) {
  RatchetState state;
  state.associated_data = std::move(associated_data);
  // The signed prekey's secret is the counterpart of the key the initiator used in its first step.
  // No chain is opened here: the first message brings an unknown ratchet key, and
  // take_ratchet_step then opens both.
  set_self_ratchet(state, signed_prekey_secret);
  state.root = root;
  state.sfasamento = random_phase(rng);
  return state;
}

namespace {

// The sending chain's next step and the header of the message it seals.
std::expected<std::pair<RatchetMessage, SecretKey32>, ProtocolError> next_sent(RatchetState& state) {
  if (!state.send_chain) return std::unexpected(ProtocolError::Kind::NoSendingChain);
  auto step = chain_step(*state.send_chain);
  // The chain moves on before anything is sealed, so an abandoned message leaves a gap in the
  // numbers and its key is not used again.
  state.send_chain = std::move(step.next_chain);
  RatchetMessage message;
  message.header.ratchet_key = state.self_ratchet_public;
  // Tells the peer how many messages the previous chain held, so it can store the keys of those
  // still on their way.
  message.header.previous_chain_length = state.previous_send_count;
  message.header.number = state.send_count;
  // The KEM fields are repeated in each message of this chain, so the peer can take its step from
  // whichever arrives first.
  message.header.kem_public = state.kem_advertise;
  message.header.kem_ciphertext = state.kem_out;
  ++state.send_count;
  return std::pair{std::move(message), std::move(step.message_key)};
}

}  // namespace

std::expected<RatchetMessage, ProtocolError> ratchet_encrypt(RatchetState& state, ByteView plaintext,
                                                             ByteView extra) {
  QV_TRY(auto next, next_sent(state));
  auto& [message, key] = next;
  auto ad = ratchet_message_ad(state.associated_data, message.header, extra);
  message.ciphertext = crypto::aead_seal(key.expose(), message_nonce(message.header.number), ad, plaintext);
  // message names a part of next, not a local variable, so without the explicit move it would be
  // copied.
  return std::move(message);
}

// Claims the key and number now and leaves the tag for RatchetSealing::finish. The chain has moved
// on by the time this returns, so other messages may be sent before the sealing is finished.
std::expected<RatchetSealing, ProtocolError> ratchet_seal_begin(RatchetState& state, std::size_t plaintext_size,
                                                                std::size_t pieces) {
  QV_TRY(auto next, next_sent(state));
  auto& [message, key] = next;
  crypto::AeadSealInPieces sealing(key.expose(), message_nonce(message.header.number), plaintext_size, pieces);
  message.ciphertext = sealing.room();
  return RatchetSealing(std::move(message), std::move(sealing));
}

RatchetMessage RatchetSealing::finish(const RatchetState& state, ByteView extra) && {
  // Uses the header fixed at the start and takes only the associated data from state, so later
  // sends do not disturb it; extra is needed only at this point.
  sealing_.write_tag(ratchet_message_ad(state.associated_data, message_.header, extra), message_.ciphertext);
  return std::move(message_);
}

std::expected<Bytes, ProtocolError> open_with_message_key(const RatchetState& state, const SecretKey32& message_key,
                                                          const RatchetMessage& message, ByteView extra) {
  auto ad = ratchet_message_ad(state.associated_data, message.header, extra);
  QV_TRY(auto plaintext,
         crypto::aead_open(message_key.expose(), message_nonce(message.header.number), ad, message.ciphertext));
  return plaintext;
}

// No value means that no key was stored and the caller should go on; a value holding an error
// means that a key was found but did not open the message.
std::optional<std::expected<Bytes, ProtocolError>> try_skipped_key(RatchetState& state,
                                                                   const RatchetMessage& message, ByteView extra) {
  auto found = state.skipped.find({message.header.ratchet_key, message.header.number});
  if (found == state.skipped.end()) return std::nullopt;
  auto opened = open_with_message_key(state, found->second.key, message, extra);
  // Erased only on success, so a damaged copy does not use up the key that the intact message
  // still needs.
  if (opened) state.skipped.erase(found);
  return opened;
}

std::expected<void, ProtocolError> skip_message_keys(RatchetState& state, std::uint32_t until,
                                                     std::uint32_t& budget) {
  if (!state.recv_chain) return {};
  // Keys below recv_count have already been derived and the chain cannot run backwards.
  if (until < state.recv_count) return std::unexpected(ProtocolError::Kind::MessageTooOld);
  std::uint32_t n = until - state.recv_count;
  // The budget is shared by both calls within one ratchet_decrypt, the rest of the old chain and
  // the start of the new one, which bounds the hashing a single header can demand.
  if (budget < n) return std::unexpected(ProtocolError::Kind::TooManySkipped);
  budget -= n;
  if (!state.remote_ratchet) return std::unexpected(ProtocolError::Kind::NoReceivingChain);
  // Passes the earliest keys without storing them. If the limit were 3 and n were 5, two keys
  // would be lost and the three nearest to until kept.
  for (; n > kMaxStoredPerSkip; --n) {
    state.recv_chain = chain_step(*state.recv_chain).next_chain;
    ++state.recv_count;
  }
  if (state.skipped.size() + n > kMaxSkippedKeys) {
    // Makes room by dropping the oldest entries. With 10 stored, 4 coming and a limit of 12,
    // excess is 2: nth_element puts the second smallest sequence at index 1, and entries up to it
    // go. The index stays in range only while kMaxStoredPerSkip does not exceed kMaxSkippedKeys.
    std::size_t excess = state.skipped.size() + n - kMaxSkippedKeys;
    std::vector<std::uint64_t> sequences;
    sequences.reserve(state.skipped.size());
    for (const auto& entry : state.skipped) sequences.push_back(entry.second.sequence);
    std::nth_element(sequences.begin(), sequences.begin() + static_cast<std::ptrdiff_t>(excess - 1), sequences.end());
    std::uint64_t last_dropped = sequences[excess - 1];
    std::erase_if(state.skipped, [&](const auto& entry) { return entry.second.sequence <= last_dropped; });
  }
  for (; n > 0; --n) {
    auto step = chain_step(*state.recv_chain);
    state.skipped.insert_or_assign(SkippedId{*state.remote_ratchet, state.recv_count},
                                   SkippedEntry{std::move(step.message_key), state.next_sequence++, 0});
    state.recv_chain = std::move(step.next_chain);
    ++state.recv_count;
  }
  return {};
}

namespace {

// A new ratchet key of the peer: close the receiving chain, take the Diffie-Hellman and KEM
// steps, and open fresh receiving and sending chains.
std::expected<void, ProtocolError> take_ratchet_step(RatchetState& state, const Header& h, std::uint32_t& budget,
                                                     RandomSource& rng) {
  // Has to run before the counters and remote_ratchet change, since the old chain's remaining keys
  // are stored under the old ratchet key and numbered from the old recv_count.
  QV_TRY_VOID(skip_message_keys(state, h.previous_chain_length, budget));
  state.previous_send_count = state.send_count;
  state.send_count = 0;
  state.recv_count = 0;
  state.remote_ratchet = h.ratchet_key;

  // An empty KEM member is taken as an absent one: the two encode alike, so the header's
  // authentication cannot tell them apart, and an emptied key would otherwise stop every later
  // rotation.
  std::optional<SecretKey32> recv_kem;
  if (h.kem_ciphertext && !h.kem_ciphertext->empty()) {
    if (!state.kem_self) return std::unexpected(ProtocolError::Kind::CorruptState);
    // The ciphertext was made for the current kem_self, so it must be opened before the renewal
    // below can replace that key.
    QV_TRY(auto secret, crypto::mlkem::decapsulate(state.kem_self->view(), *h.kem_ciphertext));
    recv_kem.emplace(secret.view());
  }
  // Still uses the old own key, the one the peer combined with its new key when it opened its
  // sending chain. The receiving step therefore comes before set_self_ratchet, and the root it
  // yields feeds the sending step.
  QV_TRY(auto dh, crypto::x25519(state.self_ratchet, h.ratchet_key));
  QV_TRY(auto recv, root_step(state.root, dh, recv_kem));
  state.root = std::move(recv.root);
  state.recv_chain = std::move(recv.chain);
  if (h.kem_public && !h.kem_public->empty()) state.kem_peer = h.kem_public;
  ++state.passi;

  std::optional<SecretKey32> send_kem;
  // Renews the KEM key at the first step and then once in eight: with sfasamento 3, when passi is
  // 3, 11, 19 and so on.
  if (!state.kem_self || state.passi % 8 == state.sfasamento) {
    auto pair = crypto::mlkem::generate(rng);
    state.kem_self.emplace(std::move(pair.secret_key));
    state.kem_advertise = copy_bytes(pair.public_key);
    // Without a known peer key there is nothing to encapsulate to, and an old ciphertext left here
    // would go out with a chain that does not include its secret.
    state.kem_out.reset();
    if (state.kem_peer) {
      QV_TRY(auto encapsulation, crypto::mlkem::encapsulate(*state.kem_peer, rng));
      state.kem_out = copy_bytes(encapsulation.ciphertext);
      send_kem.emplace(encapsulation.shared_secret.view());
    }
  } else {
    state.kem_advertise.reset();
    state.kem_out.reset();
  }

  set_self_ratchet(state, random_secret(rng));
  QV_TRY(auto dh2, crypto::x25519(state.self_ratchet, h.ratchet_key));
  QV_TRY(auto send, root_step(state.root, dh2, send_kem));
  state.root = std::move(send.root);
  state.send_chain = std::move(send.chain);
  return {};
}

}  // namespace

std::expected<Bytes, ProtocolError> ratchet_decrypt(RatchetState& state, const RatchetMessage& message,
                                                    ByteView extra, RandomSource& rng) {
  // A stored key settles the call, whether it opens the message or fails, and no chain moves.
  if (auto stored = try_skipped_key(state, message, extra)) return std::move(*stored);
  const Header& h = message.header;
  // The next message of the current chain moves only the chain: no copy of the state needed.
  if (state.recv_chain && state.remote_ratchet && *state.remote_ratchet == h.ratchet_key &&
      h.number == state.recv_count) {
    auto step = chain_step(*state.recv_chain);
    // On failure this returns before the chain and counter move, so the same number can still be
    // received.
    QV_TRY(auto plaintext, open_with_message_key(state, step.message_key, message, extra));
    state.recv_chain = std::move(step.next_chain);
    ++state.recv_count;
    return plaintext;
  }
  // Everything below works on a copy, committed only once the message has authenticated.
  RatchetState work = state;
  std::uint32_t budget = kSkipBudget;
  if (!work.remote_ratchet || *work.remote_ratchet != h.ratchet_key) {
    QV_TRY_VOID(take_ratchet_step(work, h, budget, rng));
  }
  // After a ratchet step recv_count is 0, so this stores the keys of all earlier messages in the
  // new chain, within what is left of the budget.
  QV_TRY_VOID(skip_message_keys(work, h.number, budget));
  if (!work.recv_chain) return std::unexpected(ProtocolError::Kind::NoReceivingChain);
  auto step = chain_step(*work.recv_chain);
  QV_TRY(auto plaintext, open_with_message_key(work, step.message_key, message, extra));
  work.recv_chain = std::move(step.next_chain);
  ++work.recv_count;
  // The only commit on this path: any earlier return drops the copy along with its new keys,
  // counters and stored entries.
  state = std::move(work);
  return plaintext;
}

// A quick look that changes nothing. True for the current ratchet key does not promise that the
// message opens, since its key may already have been used.
bool ratchet_has_key_for(const RatchetState& state, const Header& header) {
  if (state.remote_ratchet && *state.remote_ratchet == header.ratchet_key) return true;
  return state.skipped.contains({header.ratchet_key, header.number});
}

// The pointers refer to entries inside state, so they hold only while state lives and those
// entries are not erased.
std::vector<const std::pair<const SkippedId, SkippedEntry>*> skipped_oldest_first(const RatchetState& state) {
  std::vector<const std::pair<const SkippedId, SkippedEntry>*> entries;
  entries.reserve(state.skipped.size());
  for (const auto& entry : state.skipped) entries.push_back(&entry);
  std::ranges::sort(entries, {}, [](const auto* e) { return e->second.sequence; });
  return entries;
}

std::optional<std::uint64_t> skipped_key_birth_kept(std::uint64_t born, std::uint64_t now_ms) {
  // Zero means that no birth time is known, so the lifetime starts now. At time 0 the answer is 1,
  // which keeps a stamped key from looking unstamped.
  if (born == 0) return now_ms == 0 ? 1 : now_ms;
  // A birth later than now, as after a clock set back, counts as age 0; the plain subtraction
  // would wrap to a huge age and drop the key.
  const std::uint64_t age = born > now_ms ? 0 : now_ms - born;
  if (age >= kSkippedKeyLifetimeMs) return std::nullopt;
  return born;
}

std::size_t prune_skipped_keys(RatchetSnapshot& snapshot, std::uint64_t now_ms) {
  // The two lists match by index. If their lengths differ, no time can be assigned to its key, so
  // all are reset to 0 and get a full lifetime from now_ms.
  if (snapshot.skipped_nate_ms.size() != snapshot.skipped.size()) {
    snapshot.skipped_nate_ms.assign(snapshot.skipped.size(), 0);
  }
  std::vector<SkippedKey> kept;
  std::vector<std::uint64_t> kept_times;
  for (std::size_t i = 0; i < snapshot.skipped.size(); ++i) {
    const auto born = skipped_key_birth_kept(snapshot.skipped_nate_ms[i], now_ms);
    if (!born) continue;
    kept.push_back(std::move(snapshot.skipped[i]));
    kept_times.push_back(*born);
  }
  snapshot.skipped = std::move(kept);
  snapshot.skipped_nate_ms = std::move(kept_times);
  return snapshot.skipped.size();
}

}  // namespace qv::protocol
