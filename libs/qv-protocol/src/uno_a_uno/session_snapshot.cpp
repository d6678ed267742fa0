#include "qv/protocol/uno_a_uno/session.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/json/declared.hpp"
#include "qv/protocol/uno_a_uno/potatura_sessione.hpp"
#include "session_senza_kem.hpp"

// The reader from JSON text is compiled apart (session_snapshot_lettura_testo.cpp), so that the two build
// in parallel.
template qv::protocol::json::Result<qv::protocol::SessionSnapshot>
qv::protocol::json::DeclaredCodec<qv::protocol::SessionSnapshot>::read(ValueReader&);
template void qv::protocol::json::DeclaredCodec<qv::protocol::SessionSnapshot>::write(Writer&, const qv::protocol::SessionSnapshot&);

namespace qv::protocol {

namespace {

// A JSON record opens with '{': this first byte tells the stored form from the sessions stored
// before it.
constexpr std::uint8_t kFormaABytes = 0x01;

// Which of the ratchet's KEM keys follow the JSON, in this order.
enum ChiaviKem : std::uint8_t {
  kKemSelf = 1,
  kKemAdvertise = 2,
  kKemOut = 4,
  kKemPeer = 8,
};
constexpr std::array<std::uint8_t, 4> kOrdine = {kKemSelf, kKemAdvertise, kKemOut, kKemPeer};
constexpr std::size_t indice(std::uint8_t bit) {
  return static_cast<std::size_t>(std::ranges::find(kOrdine, bit) - kOrdine.begin());
}

// The keys' bytes where they lie, by their place in kOrdine.
using ChiaviInVista = std::array<std::optional<ByteView>, 4>;

json::JsonError unframed() { return json::JsonError::data("sessione salvata che non si legge"); }

// The one writer of the layout: the head (the record without its KEM keys, then the byte that
// says which keys follow), then each key given, framed.
std::size_t keys_size(const ChiaviInVista& keys) {
  std::size_t size = 0;
  for (const auto& key : keys) size += key ? 8 + key->size() : 0;
  return size;
}

// The head, with room after it for `room` more bytes.
SecretByteWriter head_writer(const SessionSnapshot& without_keys, const ChiaviInVista& keys, std::size_t room) {
  const auto text = json::to_json_secret(without_keys);
  std::uint8_t present = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i]) present = static_cast<std::uint8_t>(present | kOrdine[i]);
  }
  SecretByteWriter out;
  out.reserve(1 + 8 + text.size() + 1 + room).u8(kFormaABytes).framed(text).u8(present);
  return out;
}

void write_keys(SecretByteWriter& out, const ChiaviInVista& keys) {
  for (const auto& key : keys) {
    if (key) out.framed(*key);
  }
}

SecretBytes write_form(const SessionSnapshot& without_keys, const ChiaviInVista& keys) {
  auto out = head_writer(without_keys, keys, keys_size(keys));
  write_keys(out, keys);
  return out.finish();
}

StoredSessionParts write_parts(const SessionSnapshot& without_keys, const ChiaviInVista& keys) {
  SecretByteWriter tail;
  tail.reserve(keys_size(keys));
  write_keys(tail, keys);
  return {head_writer(without_keys, keys, 0).finish(), tail.finish()};
}

struct FormaLetta {
  SessionSnapshot snapshot;
  // None in the JSON that sessions were stored as before, whose keys are in its record.
  ChiaviInVista keys;
};

// The one reader of the layout; the keys point into `stored`.
json::Result<FormaLetta> read_form(ByteView stored) {
  if (stored.empty() || stored.front() != kFormaABytes) {
    auto snapshot = json::from_json<SessionSnapshot>(as_text(stored));
    if (!snapshot) return std::unexpected(std::move(snapshot).error());
    return FormaLetta{std::move(*snapshot), {}};
  }
  ByteReader in(stored.subspan(1));
  const auto text = in.framed();
  const auto present = in.u8();
  if (!text || !present || (*present & ~(kKemSelf | kKemAdvertise | kKemOut | kKemPeer))) {
    return std::unexpected(unframed());
  }
  auto snapshot = json::from_json<SessionSnapshot>(as_text(*text));
  if (!snapshot) return std::unexpected(std::move(snapshot).error());
  const auto& ratchet = snapshot->ratchet;
  // Each key is either in the JSON or after it, never in both.
  const std::array<bool, 4> in_json = {ratchet.kem_self.has_value(), ratchet.kem_advertise.has_value(),
                                       ratchet.kem_out.has_value(), ratchet.kem_peer.has_value()};
  FormaLetta out{std::move(*snapshot), {}};
  for (std::size_t i = 0; i < kOrdine.size(); ++i) {
    if (!(*present & kOrdine[i])) continue;
    if (in_json[i]) return std::unexpected(unframed());
    out.keys[i] = in.framed();
    if (!out.keys[i]) return std::unexpected(unframed());
  }
  if (!in.at_end()) return std::unexpected(unframed());
  return out;
}

std::optional<Bytes> bytes_of(const std::optional<ByteView>& key) {
  if (!key) return std::nullopt;
  return Bytes(key->begin(), key->end());
}

}  // namespace

SecretBytes session_snapshot_to_json(const SessionSnapshot& snapshot) { return json::to_json_secret(snapshot); }

SecretBytes session_snapshot_to_stored(SessionSnapshot snapshot) {
  auto& ratchet = snapshot.ratchet;
  // The secret key is hex in the record; one that is not stays there, as it was given.
  std::optional<SecretBytes> kem_self;
  if (ratchet.kem_self) {
    if (auto decoded = decode_hex_secret(*ratchet.kem_self)) {
      kem_self = std::move(*decoded);
      ratchet.kem_self.reset();
    }
  }
  // Views of keys the record no longer holds once they are moved out.
  std::optional<Bytes> advertise = std::exchange(ratchet.kem_advertise, std::nullopt);
  std::optional<Bytes> kem_out = std::exchange(ratchet.kem_out, std::nullopt);
  std::optional<Bytes> peer = std::exchange(ratchet.kem_peer, std::nullopt);
  ChiaviInVista keys;
  if (kem_self) keys[indice(kKemSelf)] = ByteView(*kem_self);
  if (advertise) keys[indice(kKemAdvertise)] = ByteView(*advertise);
  if (kem_out) keys[indice(kKemOut)] = ByteView(*kem_out);
  if (peer) keys[indice(kKemPeer)] = ByteView(*peer);
  return write_form(snapshot, keys);
}

json::Result<SessionSnapshot> session_snapshot_from_stored(ByteView stored) {
  auto form = read_form(stored);
  if (!form) return std::unexpected(std::move(form).error());
  auto& ratchet = form->snapshot.ratchet;
  if (const auto& key = form->keys[indice(kKemSelf)]) ratchet.kem_self = to_hex_secret(*key);
  if (auto key = bytes_of(form->keys[indice(kKemAdvertise)])) ratchet.kem_advertise = std::move(key);
  if (auto key = bytes_of(form->keys[indice(kKemOut)])) ratchet.kem_out = std::move(key);
  if (auto key = bytes_of(form->keys[indice(kKemPeer)])) ratchet.kem_peer = std::move(key);
  return std::move(form->snapshot);
}

// The live session's record without its KEM keys, pruned, and views of the keys.
std::pair<SessionSnapshot, ChiaviInVista> stored_pieces(const OneToOneSession& session, std::uint64_t now_ms) {
  auto snapshot = session_to_stored_without_kem(session);
  prune_stored_session(snapshot, now_ms);
  const auto& ratchet = session.ratchet;
  ChiaviInVista keys;
  if (ratchet.kem_self) keys[indice(kKemSelf)] = ratchet.kem_self->view();
  if (ratchet.kem_advertise) keys[indice(kKemAdvertise)] = ByteView(*ratchet.kem_advertise);
  if (ratchet.kem_out) keys[indice(kKemOut)] = ByteView(*ratchet.kem_out);
  if (ratchet.kem_peer) keys[indice(kKemPeer)] = ByteView(*ratchet.kem_peer);
  return {std::move(snapshot), keys};
}

StoredSessionParts session_to_stored_parts(const OneToOneSession& session, std::uint64_t now_ms) {
  const auto [snapshot, keys] = stored_pieces(session, now_ms);
  return write_parts(snapshot, keys);
}

SecretBytes session_to_stored_head(const OneToOneSession& session, std::uint64_t now_ms) {
  const auto [snapshot, keys] = stored_pieces(session, now_ms);
  return head_writer(snapshot, keys, 0).finish();
}

SecretBytes session_to_stored_form(const OneToOneSession& session, std::uint64_t now_ms) {
  const auto [snapshot, keys] = stored_pieces(session, now_ms);
  return write_form(snapshot, keys);
}

bool same_kem_keys(const RatchetState& a, const RatchetState& b) {
  return a.kem_self == b.kem_self && a.kem_advertise == b.kem_advertise && a.kem_out == b.kem_out &&
         a.kem_peer == b.kem_peer;
}

std::expected<OneToOneSession, ProtocolError> session_from_stored_form(ByteView stored) {
  auto form = read_form(stored);
  if (!form) return std::unexpected(protocol_error_from_json(form.error()));
  auto live = session_from_stored(form->snapshot);
  if (!live) return live;
  auto& ratchet = live->ratchet;
  if (const auto& key = form->keys[indice(kKemSelf)]) {
    if (key->size() != crypto::mlkem::kSecretKeySize) {
      return std::unexpected(CryptoError::invalid_length(crypto::mlkem::kSecretKeySize, key->size()));
    }
    crypto::mlkem::SecretKey secret;
    std::ranges::copy(*key, secret.data());
    ratchet.kem_self.emplace(std::move(secret));
  }
  if (auto key = bytes_of(form->keys[indice(kKemAdvertise)])) ratchet.kem_advertise = std::move(key);
  if (auto key = bytes_of(form->keys[indice(kKemOut)])) ratchet.kem_out = std::move(key);
  if (auto key = bytes_of(form->keys[indice(kKemPeer)])) ratchet.kem_peer = std::move(key);
  return live;
}

}  // namespace qv::protocol
