#include "qv/protocol/uno_a_uno/session.hpp"

#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/json/declared.hpp"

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

json::JsonError unframed() { return json::JsonError::data("sessione salvata che non si legge"); }

void put_key(SecretByteWriter& out, std::uint8_t& present, std::uint8_t bit, std::optional<Bytes>& key) {
  if (!key) return;
  out.framed(*key);
  present = static_cast<std::uint8_t>(present | bit);
  key.reset();
}

std::optional<Bytes> take_key(ByteReader& in, std::uint8_t present, std::uint8_t bit, bool& ok) {
  if (!(present & bit)) return std::nullopt;
  auto part = in.framed();
  if (!part) {
    ok = false;
    return std::nullopt;
  }
  return Bytes(part->begin(), part->end());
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
  SecretByteWriter keys;
  std::uint8_t present = 0;
  if (kem_self) {
    keys.framed(*kem_self);
    present = kKemSelf;
  }
  put_key(keys, present, kKemAdvertise, ratchet.kem_advertise);
  put_key(keys, present, kKemOut, ratchet.kem_out);
  put_key(keys, present, kKemPeer, ratchet.kem_peer);
  const auto text = json::to_json_secret(snapshot);
  SecretByteWriter out;
  out.u8(kFormaABytes).framed(text).u8(present).bytes(keys.view());
  return out.finish();
}

json::Result<SessionSnapshot> session_snapshot_from_stored(ByteView stored) {
  if (stored.empty() || stored.front() != kFormaABytes) return json::from_json<SessionSnapshot>(as_text(stored));
  ByteReader in(stored.subspan(1));
  const auto text = in.framed();
  const auto present = in.u8();
  if (!text || !present || (*present & ~(kKemSelf | kKemAdvertise | kKemOut | kKemPeer))) {
    return std::unexpected(unframed());
  }
  auto snapshot = json::from_json<SessionSnapshot>(as_text(*text));
  if (!snapshot) return snapshot;
  auto& ratchet = snapshot->ratchet;
  // Each key is either in the JSON or after it, never in both.
  const auto twice = [&](std::uint8_t bit, bool in_json) { return (*present & bit) && in_json; };
  if (twice(kKemSelf, ratchet.kem_self.has_value()) || twice(kKemAdvertise, ratchet.kem_advertise.has_value()) ||
      twice(kKemOut, ratchet.kem_out.has_value()) || twice(kKemPeer, ratchet.kem_peer.has_value())) {
    return std::unexpected(unframed());
  }
  bool ok = true;
  if (*present & kKemSelf) {
    if (auto part = in.framed()) {
      ratchet.kem_self = to_hex_secret(*part);
    } else {
      ok = false;
    }
  }
  if (auto key = take_key(in, *present, kKemAdvertise, ok)) ratchet.kem_advertise = std::move(key);
  if (auto key = take_key(in, *present, kKemOut, ok)) ratchet.kem_out = std::move(key);
  if (auto key = take_key(in, *present, kKemPeer, ok)) ratchet.kem_peer = std::move(key);
  if (!ok || !in.at_end()) return std::unexpected(unframed());
  return snapshot;
}

}  // namespace qv::protocol
