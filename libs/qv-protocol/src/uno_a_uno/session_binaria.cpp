/*
 * Writes a session as a flat binary record and reads it back. A leading byte of flags says which
 * optional parts follow; the rest has no field names, so the writing and reading functions must go
 * through the fields in the same order and widths. Skipped keys are pruned on the way out, not on
 * the way in. The reader notes any failure and carries on with empty values, so its result counts
 * only after the final check.
 */
#include "session_binaria.hpp"

#include <algorithm>
#include <vector>

#include "identity_bytes.hpp"
#include "qv/protocol/uno_a_uno/potatura_sessione.hpp"
#include "session_letta.hpp"

namespace qv::protocol {

namespace {

enum RealmTag : std::uint8_t { kRealmPublic = 0, kRealmTenant = 1 };

// Which optional parts follow, in this order.
enum Presenti : std::uint8_t {
  // These bits are stored in the record: changing a value makes saved records read wrongly.
  kRemoteRatchet = 1,
  kSendChain = 2,
  kRecvChain = 4,
  kIniziale = 8,
  kPerdente = 16,
};
// The five bits add up to 31, so a record with bit 32 or higher set is refused.
constexpr std::uint8_t kTuttiIPresenti = kRemoteRatchet | kSendChain | kRecvChain | kIniziale | kPerdente;

// A tag and an id make 17 bytes, an address 33, and a skipped key with its ratchet key, number and
// birth 76.
constexpr std::size_t kRealmSize = 1 + 16;
constexpr std::size_t kAddressSize = kRealmSize + 16;
constexpr std::size_t kIdentitySize = 64;
constexpr std::size_t kSkippedSize = 32 + 4 + 32 + 8;

void put_realm(SecretByteWriter& out, const RealmId& realm) {
  if (const auto* tenant = std::get_if<RealmId::Tenant>(&realm.value)) {
    out.u8(kRealmTenant).bytes(tenant->id.bytes);
  } else {
    // The public realm still writes 16 zero bytes, so a realm has one width whichever it is; the
    // reader insists on the zeros.
    out.u8(kRealmPublic).bytes(Uuid{}.bytes);
  }
}

void put_address(SecretByteWriter& out, const IdentityAddress& address) {
  put_realm(out, address.realm);
  out.bytes(address.aci.bytes);
}

void put_identity(SecretByteWriter& out, const IdentityPublic& identity) { out.bytes(identity_bytes(identity)); }

void put_iniziale(SecretByteWriter& out, const InitialMessage& m) {
  put_address(out, m.sender);
  put_identity(out, m.sender_identity);
  out.bytes(m.ephemeral).u32_be(m.signed_prekey_id);
  // The number is written even when absent, so the flag alone tells the cases apart: an id of 0
  // goes as 1, 0 and a missing one as 0, 0. The username hint below works likewise, with an empty
  // frame.
  out.u8(m.one_time_prekey_id ? 1 : 0).u32_be(m.one_time_prekey_id.value_or(0));
  out.u32_be(m.kem_prekey_id).framed(m.kem_ciphertext);
  out.u8(m.sender_username_hint ? 1 : 0).framed_text(m.sender_username_hint.value_or(""));
}

// Must follow `put_iniziale` field by field. Each 8 is the length before a framed value; the fixed
// part comes to 159 bytes, plus the ciphertext and the hint.
std::size_t iniziale_size(const InitialMessage& m) {
  return kAddressSize + kIdentitySize + 32 + 4 + 1 + 4 + 4 + 8 + m.kem_ciphertext.size() + 1 + 8 +
         m.sender_username_hint.value_or("").size();
}

void put_ratchet(SecretByteWriter& out, const RatchetState& r, std::uint64_t now_ms) {
  out.bytes(r.self_ratchet.view()).bytes(r.self_ratchet_public).bytes(r.root.view());
  // Nothing here marks a missing key: the flags `write_session_record` has already written tell
  // the reader which of these three to expect.
  if (r.remote_ratchet) out.bytes(*r.remote_ratchet);
  if (r.send_chain) out.bytes(r.send_chain->view());
  if (r.recv_chain) out.bytes(r.recv_chain->view());
  out.u32_be(r.send_count).u32_be(r.recv_count).u32_be(r.previous_send_count).u32_be(r.passi).u32_be(r.sfasamento);
  out.framed(r.associated_data);
  const auto entries = skipped_oldest_first(r);
  // The survivors are gathered first because their count goes before them, and it is known only
  // once the expired keys are dropped.
  std::vector<std::pair<const std::pair<const SkippedId, SkippedEntry>*, std::uint64_t>> kept;
  kept.reserve(entries.size());
  for (const auto* e : entries) {
    if (auto born = skipped_key_birth_kept(e->second.nato_ms, now_ms)) kept.emplace_back(e, *born);
  }
  out.u32_be(static_cast<std::uint32_t>(kept.size()));
  for (const auto& [e, born] : kept) {
    out.bytes(e->first.ratchet_key).u32_be(e->first.number).bytes(e->second.key.view()).u64_be(born);
  }
}

// A kept older session goes as its JSON record: it is kept only until the peer answers, and
// already holds the form its snapshot has.
SecretBytes perdente_text(const SessionSnapshot& perdente, std::uint64_t now_ms) {
  SessionSnapshot pruned = perdente;
  prune_stored_session(pruned, now_ms);
  return json::to_json_secret(pruned);
}

// Wraps the byte reader so that a failed read returns an empty value and clears `ok_`, which
// nothing sets again. Callers can read field after field and check once, but must not use what
// they read before `ok()` is confirmed.
class Lettore {
 public:
  explicit Lettore(ByteReader& in) : in_(in) {}

  bool ok() const { return ok_; }

  std::uint8_t u8() { return take(in_.u8()); }
  std::uint32_t u32() { return take(in_.u32_be()); }
  std::uint64_t u64() { return take(in_.u64_be()); }
  ByteView framed() { return take(in_.framed()); }

  template <std::size_t N>
  std::array<std::uint8_t, N> array() {
    return take(in_.array<N>());
  }

  template <std::size_t N>
  Secret<N> secret() {
    Secret<N> out;
    // A failed read gives an empty view, which must not be copied as if it were N bytes.
    if (auto view = take(in_.take(N)); view.size() == N) std::ranges::copy(view, out.data());
    return out;
  }

  RealmId realm() {
    const auto tag = u8();
    // Read before the tag is examined, so that the reader moves on by 17 bytes for either realm.
    const Uuid id{array<16>()};
    if (tag == kRealmTenant) return RealmId::tenant(id);
    if (tag != kRealmPublic || id != Uuid{}) ok_ = false;
    return RealmId::public_realm();
  }

  IdentityAddress address() {
    IdentityAddress a;
    a.realm = realm();
    a.aci = Uuid{array<16>()};
    return a;
  }

  // Braces evaluate left to right, so the first 32 bytes surely fill the first key; function
  // arguments would not promise that order.
  IdentityPublic identity() { return {array<32>(), array<32>()}; }

  bool flag() {
    const auto v = u8();
    // Only 0 and 1 are accepted, so a flag has a single encoding for each meaning.
    if (v > 1) ok_ = false;
    return v == 1;
  }

 private:
  template <class T>
  T take(std::optional<T> value) {
    if (!value) {
      ok_ = false;
      return T{};
    }
    return std::move(*value);
  }

  ByteReader& in_;
  bool ok_ = true;
};

InitialMessage read_iniziale(Lettore& in) {
  InitialMessage m;
  m.sender = in.address();
  m.sender_identity = in.identity();
  m.ephemeral = in.array<32>();
  m.signed_prekey_id = in.u32();
  const bool one_time = in.flag();
  const auto one_time_id = in.u32();
  // The id's four bytes are consumed in both cases; only the flag decides whether they mean
  // anything.
  if (one_time) m.one_time_prekey_id = one_time_id;
  m.kem_prekey_id = in.u32();
  const auto ciphertext = in.framed();
  m.kem_ciphertext.assign(ciphertext.begin(), ciphertext.end());
  const bool hinted = in.flag();
  const auto hint = as_text(in.framed());
  if (hinted) m.sender_username_hint = std::string(hint);
  return m;
}

// Takes the flags from the caller, since they stand at the head of the record. The KEM keys are
// not part of it and stay unset.
void read_ratchet(Lettore& in, RatchetState& r, std::uint8_t present) {
  r.self_ratchet = in.secret<32>();
  r.self_ratchet_public = in.array<32>();
  r.root = in.secret<32>();
  if (present & kRemoteRatchet) r.remote_ratchet = in.array<32>();
  if (present & kSendChain) r.send_chain = in.secret<32>();
  if (present & kRecvChain) r.recv_chain = in.secret<32>();
  r.send_count = in.u32();
  r.recv_count = in.u32();
  r.previous_send_count = in.u32();
  r.passi = in.u32();
  r.sfasamento = in.u32();
  const auto ad = in.framed();
  r.associated_data.assign(ad.begin(), ad.end());
  const auto count = in.u32();
  // The check on `ok()` ends the loop at the first failed read, so a count far larger than the
  // bytes left does not run to its end.
  for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
    SkippedId id{in.array<32>(), in.u32()};
    auto key = in.secret<32>();
    const auto born = in.u64();
    // Keys were written oldest first, so the index restores their age order; the next sequence
    // then starts at the count.
    r.skipped.insert_or_assign(id, SkippedEntry{std::move(key), i, born});
  }
  r.next_sequence = count;
}

}  // namespace

// An upper estimate, apart from an older session: it counts all three optional ratchet keys and
// every skipped key before pruning. The fixed terms give 537 bytes, while the record's fixed part
// takes 536 with those three keys and 440 without.
std::size_t session_record_size(const OneToOneSession& s) {
  std::size_t size = 1 + 2 * (kAddressSize + kIdentitySize) + kRealmSize + 8 + 8 + 1 + 32 + 3 * 32 + 3 * 32 +
                     5 * 4 + 8 + s.ratchet.associated_data.size() + 4 + s.ratchet.skipped.size() * kSkippedSize +
                     s.policy.domain.size() + 8 + 32 + 4 + 8;
  for (const auto& r : s.archive_recipients) size += 8 + r.label.size() + 32;
  if (s.iniziale) size += iniziale_size(*s.iniziale);
  return size;
}

void write_session_record(SecretByteWriter& out, const OneToOneSession& s, std::uint64_t now_ms) {
  const auto& r = s.ratchet;
  // With a remote ratchet and a send chain and nothing else, the byte is 1 + 2 = 3.
  std::uint8_t present = 0;
  if (r.remote_ratchet) present |= kRemoteRatchet;
  if (r.send_chain) present |= kSendChain;
  if (r.recv_chain) present |= kRecvChain;
  if (s.iniziale) present |= kIniziale;
  if (s.perdente) present |= kPerdente;
  out.u8(present);
  put_address(out, s.peer);
  put_identity(out, s.peer_identity);
  put_address(out, s.self_address);
  put_identity(out, s.self_identity);
  put_realm(out, s.realm);
  out.framed_text(s.policy.domain).u64_be(s.policy.epoch).bytes(s.policy.digest);
  out.u64_be(s.capability_ceiling);
  out.u32_be(static_cast<std::uint32_t>(s.archive_recipients.size()));
  for (const auto& recipient : s.archive_recipients) out.framed_text(recipient.label).bytes(recipient.public_key);
  out.bytes(s.franking_key.view());
  put_ratchet(out, r, now_ms);
  if (s.iniziale) put_iniziale(out, *s.iniziale);
  out.u64_be(s.iniziale_mandato_ms);
  if (s.perdente) out.framed(perdente_text(*s.perdente, now_ms));
}

std::optional<OneToOneSession> read_session_record(ByteReader& bytes) {
  Lettore in(bytes);
  const auto present = in.u8();
  // Checked before anything else is read, as an unknown part would shift every field after it. An
  // empty input gives 0 here and is caught by the last check.
  if (present & ~kTuttiIPresenti) return std::nullopt;
  OneToOneSession s;
  s.peer = in.address();
  s.peer_identity = in.identity();
  s.self_address = in.address();
  s.self_identity = in.identity();
  s.realm = in.realm();
  s.policy.domain = std::string(as_text(in.framed()));
  s.policy.epoch = in.u64();
  s.policy.digest = in.array<32>();
  s.capability_ceiling = in.u64();
  const auto recipients = in.u32();
  for (std::uint32_t i = 0; i < recipients && in.ok(); ++i) {
    ArchiveRecipient recipient;
    recipient.label = std::string(as_text(in.framed()));
    recipient.public_key = in.array<32>();
    s.archive_recipients.push_back(std::move(recipient));
  }
  s.franking_key = in.secret<32>();
  read_ratchet(in, s.ratchet, present);
  if (present & kIniziale) s.iniziale = read_iniziale(in);
  s.iniziale_mandato_ms = in.u64();
  if (present & kPerdente) {
    auto perdente = json::from_json<SessionSnapshot>(as_text(in.framed()));
    // The older session's text has its own parser, whose failure `ok()` would not show.
    if (!perdente) return std::nullopt;
    s.perdente = std::make_shared<const SessionSnapshot>(std::move(*perdente));
  }
  // The one check for all the reads above. Bytes after the record are not an error: they are left
  // in the reader for the caller.
  if (!in.ok()) return std::nullopt;
  settle_read_session(s);
  return s;
}

}  // namespace qv::protocol
