#include "qv/protocol/uno_a_uno/session.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

#include "qv/crypto/cursor.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/json/declared.hpp"
#include "session_binaria.hpp"

// The reader from JSON text is compiled apart (session_snapshot_lettura_testo.cpp), so that the two build
// in parallel.
template qv::protocol::json::Result<qv::protocol::SessionSnapshot>
qv::protocol::json::DeclaredCodec<qv::protocol::SessionSnapshot>::read(ValueReader&);
template void qv::protocol::json::DeclaredCodec<qv::protocol::SessionSnapshot>::write(Writer&, const qv::protocol::SessionSnapshot&);

namespace qv::protocol {

namespace {

// A JSON record opens with '{': the first byte tells the stored forms from the sessions stored
// before them. The first form held the record as JSON; the binary one is written since.
constexpr std::uint8_t kFormaJson = 0x01;
constexpr std::uint8_t kFormaBinaria = 0x02;

// Which of the ratchet's KEM keys follow the record, in this order.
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

ChiaviInVista chiavi_del_ratchet(const RatchetState& ratchet) {
  ChiaviInVista keys;
  if (ratchet.kem_self) keys[indice(kKemSelf)] = ratchet.kem_self->view();
  if (ratchet.kem_advertise) keys[indice(kKemAdvertise)] = ByteView(*ratchet.kem_advertise);
  if (ratchet.kem_out) keys[indice(kKemOut)] = ByteView(*ratchet.kem_out);
  if (ratchet.kem_peer) keys[indice(kKemPeer)] = ByteView(*ratchet.kem_peer);
  return keys;
}

// The one writer of the layout: the head (the form's byte, the record without its KEM keys, then
// the byte that says which keys follow), then each key given, framed.
std::size_t keys_size(const ChiaviInVista& keys) {
  std::size_t size = 0;
  for (const auto& key : keys) size += key ? 8 + key->size() : 0;
  return size;
}

// The head, with room after it for `room` more bytes.
SecretByteWriter head_writer(const OneToOneSession& session, std::uint64_t now_ms, const ChiaviInVista& keys,
                             std::size_t room) {
  std::uint8_t present = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i]) present = static_cast<std::uint8_t>(present | kOrdine[i]);
  }
  SecretByteWriter out;
  out.reserve(1 + session_record_size(session) + 1 + room).u8(kFormaBinaria);
  write_session_record(out, session, now_ms);
  out.u8(present);
  return out;
}

void write_keys(SecretByteWriter& out, const ChiaviInVista& keys) {
  for (const auto& key : keys) {
    if (key) out.framed(*key);
  }
}

// The record as its form holds it: the JSON forms as the snapshot, the binary one as the live
// session.
using RecordLetto = std::variant<SessionSnapshot, OneToOneSession>;

struct FormaLetta {
  RecordLetto record;
  // None in the JSON that sessions were stored as first, whose keys are in its record.
  ChiaviInVista keys;
};

// The keys after the head, none of them also in the record.
json::Result<ChiaviInVista> read_keys(ByteReader& in, const std::array<bool, 4>& in_record) {
  const auto present = in.u8();
  if (!present || (*present & ~(kKemSelf | kKemAdvertise | kKemOut | kKemPeer))) return std::unexpected(unframed());
  ChiaviInVista keys;
  for (std::size_t i = 0; i < kOrdine.size(); ++i) {
    if (!(*present & kOrdine[i])) continue;
    if (in_record[i]) return std::unexpected(unframed());
    keys[i] = in.framed();
    if (!keys[i]) return std::unexpected(unframed());
  }
  if (!in.at_end()) return std::unexpected(unframed());
  return keys;
}

json::Result<FormaLetta> read_json_form(ByteReader& in) {
  const auto text = in.framed();
  if (!text) return std::unexpected(unframed());
  auto snapshot = json::from_json<SessionSnapshot>(as_text(*text));
  if (!snapshot) return std::unexpected(std::move(snapshot).error());
  const auto& ratchet = snapshot->ratchet;
  auto keys = read_keys(in, {ratchet.kem_self.has_value(), ratchet.kem_advertise.has_value(),
                             ratchet.kem_out.has_value(), ratchet.kem_peer.has_value()});
  if (!keys) return std::unexpected(std::move(keys).error());
  return FormaLetta{std::move(*snapshot), *keys};
}

// The one reader of the layout; the keys point into `stored`.
json::Result<FormaLetta> read_form(ByteView stored) {
  if (stored.empty() || (stored.front() != kFormaJson && stored.front() != kFormaBinaria)) {
    auto snapshot = json::from_json<SessionSnapshot>(as_text(stored));
    if (!snapshot) return std::unexpected(std::move(snapshot).error());
    return FormaLetta{std::move(*snapshot), {}};
  }
  ByteReader in(stored.subspan(1));
  if (stored.front() == kFormaJson) return read_json_form(in);
  auto session = read_session_record(in);
  if (!session) return std::unexpected(unframed());
  auto keys = read_keys(in, {});
  if (!keys) return std::unexpected(std::move(keys).error());
  return FormaLetta{std::move(*session), *keys};
}

std::optional<Bytes> bytes_of(const std::optional<ByteView>& key) {
  if (!key) return std::nullopt;
  return Bytes(key->begin(), key->end());
}

// The keys read after the record into the live ratchet, the secret held to its size.
std::expected<void, ProtocolError> put_keys(RatchetState& ratchet, const ChiaviInVista& keys) {
  if (const auto& key = keys[indice(kKemSelf)]) {
    if (key->size() != crypto::mlkem::kSecretKeySize) {
      return std::unexpected(CryptoError::invalid_length(crypto::mlkem::kSecretKeySize, key->size()));
    }
    crypto::mlkem::SecretKey secret;
    std::ranges::copy(*key, secret.data());
    ratchet.kem_self.emplace(std::move(secret));
  }
  if (auto key = bytes_of(keys[indice(kKemAdvertise)])) ratchet.kem_advertise = std::move(key);
  if (auto key = bytes_of(keys[indice(kKemOut)])) ratchet.kem_out = std::move(key);
  if (auto key = bytes_of(keys[indice(kKemPeer)])) ratchet.kem_peer = std::move(key);
  return {};
}

}  // namespace

SecretBytes session_snapshot_to_json(const SessionSnapshot& snapshot) { return json::to_json_secret(snapshot); }

json::Result<SessionSnapshot> session_snapshot_from_stored(ByteView stored) {
  auto form = read_form(stored);
  if (!form) return std::unexpected(std::move(form).error());
  if (auto* live = std::get_if<OneToOneSession>(&form->record)) {
    if (!put_keys(live->ratchet, form->keys)) return std::unexpected(unframed());
    return session_to_stored(*live);
  }
  auto& snapshot = std::get<SessionSnapshot>(form->record);
  auto& ratchet = snapshot.ratchet;
  if (const auto& key = form->keys[indice(kKemSelf)]) ratchet.kem_self = to_hex_secret(*key);
  if (auto key = bytes_of(form->keys[indice(kKemAdvertise)])) ratchet.kem_advertise = std::move(key);
  if (auto key = bytes_of(form->keys[indice(kKemOut)])) ratchet.kem_out = std::move(key);
  if (auto key = bytes_of(form->keys[indice(kKemPeer)])) ratchet.kem_peer = std::move(key);
  return std::move(snapshot);
}

StoredSessionParts session_to_stored_parts(const OneToOneSession& session, std::uint64_t now_ms) {
  const auto keys = chiavi_del_ratchet(session.ratchet);
  SecretByteWriter tail;
  tail.reserve(keys_size(keys));
  write_keys(tail, keys);
  return {head_writer(session, now_ms, keys, 0).finish(), tail.finish()};
}

SecretBytes session_to_stored_head(const OneToOneSession& session, std::uint64_t now_ms) {
  return head_writer(session, now_ms, chiavi_del_ratchet(session.ratchet), 0).finish();
}

SecretBytes session_to_stored_form(const OneToOneSession& session, std::uint64_t now_ms) {
  const auto keys = chiavi_del_ratchet(session.ratchet);
  auto out = head_writer(session, now_ms, keys, keys_size(keys));
  write_keys(out, keys);
  return out.finish();
}

bool same_kem_keys(const RatchetState& a, const RatchetState& b) {
  return a.kem_self == b.kem_self && a.kem_advertise == b.kem_advertise && a.kem_out == b.kem_out &&
         a.kem_peer == b.kem_peer;
}

std::expected<OneToOneSession, ProtocolError> session_from_stored_form(ByteView stored) {
  auto form = read_form(stored);
  if (!form) return std::unexpected(protocol_error_from_json(form.error()));
  std::expected<OneToOneSession, ProtocolError> live =
      std::holds_alternative<OneToOneSession>(form->record)
          ? std::expected<OneToOneSession, ProtocolError>(std::move(std::get<OneToOneSession>(form->record)))
          : session_from_stored(std::get<SessionSnapshot>(form->record));
  if (!live) return live;
  QV_TRY_VOID(put_keys(live->ratchet, form->keys));
  return live;
}

}  // namespace qv::protocol
