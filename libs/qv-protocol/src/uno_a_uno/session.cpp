/*
 * Turns a live session into a snapshot whose secrets are hex text, and back, and manages the older
 * session that one may carry as its `perdente`. Reading parses the ratchet and the franking key
 * before it builds the session, then settles it, so a bad field yields an error and no partial
 * session. The older session is held as an immutable snapshot behind a shared pointer: it is
 * replaced whole, never edited in place, and becomes live again only through the same reading
 * path.
 */
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/protocol/uno_a_uno/potatura_sessione.hpp"

#include <algorithm>
#include <vector>

#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/labels.hpp"
#include "session_letta.hpp"

namespace qv::protocol {

namespace {

SecretString secret_text(ByteView secret) { return to_hex_secret(secret); }

// Hex that must decode, of any length.
std::expected<SecretBytes, ProtocolError> read_hex(std::string_view text) {
  auto decoded = decode_hex_secret(text);
  if (!decoded) return std::unexpected(ProtocolError::Kind::CorruptState);
  return std::move(*decoded);
}

// The length is checked on the decoded bytes: for N = 32 the text needs 64 hex digits, and 62
// digits fail as 31 bytes where 32 were expected.
template <std::size_t N>
std::expected<Secret<N>, ProtocolError> read_secret(std::string_view text) {
  QV_TRY(auto bytes, read_hex(text));
  if (bytes.size() != N) return std::unexpected(CryptoError::invalid_length(N, bytes.size()));
  Secret<N> out;
  std::copy(bytes.begin(), bytes.end(), out.data());
  return out;
}

// An absent key is a valid result; a key that is present but malformed is an error, and is not
// treated as absent.
std::expected<std::optional<SecretKey32>, ProtocolError> read_optional_secret(const std::optional<SecretString>& text) {
  if (!text) return std::optional<SecretKey32>{};
  QV_TRY(auto key, read_secret<32>(*text));
  return std::optional<SecretKey32>{std::move(key)};
}

}  // namespace

SecretKey32 franking_key_from_root(const SecretKey32& root) {
  Key32 key = hmac_label(root.expose(), KdfLabel::Franking, {});
  SecretKey32 out{key};
  secure_wipe(key.data(), key.size());
  return out;
}

RatchetSnapshot ratchet_to_snapshot(const RatchetState& state) {
  RatchetSnapshot s;
  s.self_ratchet = secret_text(state.self_ratchet.view());
  s.remote_ratchet = state.remote_ratchet;
  s.root = secret_text(state.root.view());
  if (state.send_chain) s.send_chain = secret_text(state.send_chain->view());
  if (state.recv_chain) s.recv_chain = secret_text(state.recv_chain->view());
  s.send_count = state.send_count;
  s.recv_count = state.recv_count;
  s.previous_send_count = state.previous_send_count;

  // The order matters: entries carry no sequence number in the snapshot, and their position
  // becomes it on reading.
  const auto entries = skipped_oldest_first(state);
  bool stamped = false;
  for (const auto* e : entries) {
    s.skipped.push_back({to_hex(e->first.ratchet_key), e->first.number, secret_text(e->second.key.view())});
    stamped = stamped || e->second.nato_ms != 0;
  }
  // Birth times form a list parallel to the keys, written whole or not at all. Births 0, 5, 0 are
  // written as those three values; if all are 0 the list stays empty and each reads back as 0.
  if (stamped) {
    for (const auto* e : entries) s.skipped_nate_ms.push_back(e->second.nato_ms);
  }

  s.associated_data = to_hex(state.associated_data);
  if (state.kem_self) s.kem_self = secret_text(state.kem_self->view());
  s.kem_advertise = state.kem_advertise;
  s.kem_out = state.kem_out;
  s.kem_peer = state.kem_peer;
  s.passi = state.passi;
  s.sfasamento = state.sfasamento;
  s.self_ratchet_public = state.self_ratchet_public;
  return s;
}

std::expected<RatchetState, ProtocolError> ratchet_from_snapshot(const RatchetSnapshot& s) {
  RatchetState state;
  // A list of another length cannot be matched to the keys, so all of its times are ignored and
  // every birth becomes 0.
  bool with_times = s.skipped_nate_ms.size() == s.skipped.size();
  for (std::size_t i = 0; i < s.skipped.size(); ++i) {
    const auto& [ratchet_hex, number, key_hex] = s.skipped[i];
    auto ratchet_key = from_hex(ratchet_hex);
    if (!ratchet_key || ratchet_key->size() != 32) return std::unexpected(ProtocolError::Kind::CorruptState);
    QV_TRY(auto key, read_secret<32>(key_hex));
    SkippedId id{};
    std::ranges::copy(*ratchet_key, id.ratchet_key.begin());
    id.number = number;
    // A repeated id keeps the later entry. With three entries where the first and third share an
    // id, two remain, with sequences 1 and 2.
    state.skipped.insert_or_assign(id, SkippedEntry{std::move(key), i, with_times ? s.skipped_nate_ms[i] : 0});
  }
  // The listed count, not the map's size, keeps the next sequence above every one given out, even
  // after duplicates.
  state.next_sequence = s.skipped.size();
  QV_TRY(state.self_ratchet, read_secret<32>(s.self_ratchet));
  // Needs the secret read just above. The public key is computed only if the snapshot has none; a
  // stored one is used as it is.
  state.self_ratchet_public =
      s.self_ratchet_public ? *s.self_ratchet_public : crypto::x25519_public(state.self_ratchet);
  QV_TRY(state.root, read_secret<32>(s.root));
  QV_TRY(state.send_chain, read_optional_secret(s.send_chain));
  QV_TRY(state.recv_chain, read_optional_secret(s.recv_chain));
  auto ad = from_hex(s.associated_data);
  if (!ad) return std::unexpected(ProtocolError::Kind::CorruptState);
  state.associated_data = std::move(*ad);
  if (s.kem_self) {
    // The only KEM key held to a fixed size here; the other three are copied as they stand.
    QV_TRY(auto kem_self, read_secret<crypto::mlkem::kSecretKeySize>(*s.kem_self));
    state.kem_self.emplace(std::move(kem_self));
  }
  state.remote_ratchet = s.remote_ratchet;
  state.send_count = s.send_count;
  state.recv_count = s.recv_count;
  state.previous_send_count = s.previous_send_count;
  state.kem_advertise = s.kem_advertise;
  state.kem_out = s.kem_out;
  state.kem_peer = s.kem_peer;
  state.passi = s.passi;
  state.sfasamento = s.sfasamento;
  return state;
}

// The older session is shared by pointer, not copied. What `set_vicinanza` and
// `set_elenco_dei_miei` put in the session is not written, so it must be set again after reading.
SessionSnapshot session_to_stored(const OneToOneSession& session) {
  SessionSnapshot s;
  s.peer = session.peer;
  s.peer_identity = session.peer_identity;
  s.self_address = session.self_address;
  s.self_identity = session.self_identity;
  s.ratchet = ratchet_to_snapshot(session.ratchet);
  s.franking_key = secret_text(session.franking_key.view());
  s.realm = session.realm;
  s.policy = session.policy;
  s.capability_ceiling = session.capability_ceiling;
  s.archive_recipients = session.archive_recipients;
  s.iniziale = session.iniziale;
  s.iniziale_mandato_ms = session.iniziale_mandato_ms;
  s.perdente = session.perdente;
  return s;
}

std::expected<OneToOneSession, ProtocolError> session_from_stored(const SessionSnapshot& s) {
  // The franking key's hex is checked first, its length only after the ratchet's.
  QV_TRY(auto franking, read_hex(s.franking_key));
  QV_TRY(auto ratchet, ratchet_from_snapshot(s.ratchet));
  if (franking.size() != 32) return std::unexpected(CryptoError::invalid_length(32, franking.size()));

  OneToOneSession session;
  session.ratchet = std::move(ratchet);
  std::copy(franking.begin(), franking.end(), session.franking_key.data());
  session.peer = s.peer;
  session.peer_identity = s.peer_identity;
  session.self_address = s.self_address;
  session.self_identity = s.self_identity;
  session.realm = s.realm;
  session.policy = s.policy;
  session.archive_recipients = s.archive_recipients;
  session.capability_ceiling = s.capability_ceiling;
  session.iniziale = s.iniziale;
  session.perdente = s.perdente;
  session.iniziale_mandato_ms = s.iniziale_mandato_ms;
  // Comes last, because it decides from the policy and the receive chain and may overwrite the
  // ceiling and clear the two fields set above.
  settle_read_session(session);
  return session;
}

// A receive chain is the sign that the peer has been heard. Running this twice changes nothing
// more, and `iniziale_mandato_ms` stays as it was.
void settle_read_session(OneToOneSession& session) {
  if (session.policy == public_policy_binding()) session.capability_ceiling = FULL_CAPABILITY_MASK;
  if (session.ratchet.recv_chain) {
    session.iniziale.reset();
    session.perdente.reset();
  }
}

SessionSnapshot clone_session_snapshot(const SessionSnapshot& snapshot) {
  SessionSnapshot copy = snapshot;
  // The plain copy above still points at the original's older session; the recursion replaces each
  // link, so the two chains share none.
  if (snapshot.perdente) copy.perdente = std::make_shared<const SessionSnapshot>(clone_session_snapshot(*snapshot.perdente));
  return copy;
}

void prune_stored_session(SessionSnapshot& snapshot, std::uint64_t now_ms) {
  prune_skipped_keys(snapshot.ratchet, now_ms);
  if (!snapshot.perdente) return;
  // The older snapshot is const and may have other holders, so a copy is pruned and put in its
  // place; the others still see the old one.
  SessionSnapshot older = *snapshot.perdente;
  prune_stored_session(older, now_ms);
  snapshot.perdente = std::make_shared<const SessionSnapshot>(std::move(older));
}

// Derived from the franking key, not from the ratchet's present root. The franking key is stored
// with the session, so the id survives saving and reading.
Key32 session_id_from_root(const OneToOneSession& session) {
  return hmac_label(session.franking_key.expose(), KdfLabel::IdSessione, {});
}

// `settle_read_session` compares stored policies with this value: changing the name, the epoch or
// the hashed text would stop saved public sessions from matching.
PolicyBinding public_policy_binding() {
  return {"PUBLIC", 0, crypto::sha256_of_parts({as_bytes("morvane/v1/policy/PUBLIC/0")})};
}

// Keeps the other session only while this one can send but has received nothing; otherwise an
// older session already kept is left alone. The snapshot includes the other's own older session,
// so these can nest.
void keep_losing_session(OneToOneSession& session, const OneToOneSession& other) {
  if (session.ratchet.send_chain && !session.ratchet.recv_chain) {
    session.perdente = std::make_shared<const SessionSnapshot>(session_to_stored(other));
  }
}

// Updates an older session already kept, but never starts keeping one.
void refresh_losing_session(OneToOneSession& session, const OneToOneSession& other) {
  if (session.perdente) session.perdente = std::make_shared<const SessionSnapshot>(session_to_stored(other));
}

// An empty optional means there was nothing to restore, and an error means the kept snapshot could
// not be read. The session itself still holds its older one afterwards.
std::expected<std::optional<OneToOneSession>, ProtocolError> restore_losing_session(const OneToOneSession& session) {
  if (!session.perdente) return std::optional<OneToOneSession>{};
  QV_TRY(auto restored, session_from_stored(*session.perdente));
  return std::optional<OneToOneSession>{std::move(restored)};
}

void set_vicinanza(OneToOneSession& session, ChiaveDiVicinanza key) { session.vicinanza = std::move(key); }

void set_elenco_dei_miei(OneToOneSession& session, std::string text) { session.elenco_dei_miei = std::move(text); }

}  // namespace qv::protocol
