/*
 * Creates the device's signing key and converts the participant to and from its stored state.
 * Saving writes the storage map as hex pairs in JSON and the signer as hex of its TLS form, then
 * copies the two lists; participant_from_state reverses this and fails on the first part it cannot
 * read. own_credential_with_key gives the credential that new KeyPackages carry, built from the
 * same identity record.
 */
#include "gruppi/mls/partecipante.hpp"

#include <memory>

#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/mls/tls.hpp"
#include "qv/protocol/json.hpp"

namespace qv::client::gruppi::mls {
namespace {

using StoragePairs = std::vector<std::pair<std::string, SecretString>>;

GroupLayerError codec_error(const qv::mls::MlsError& e) { return GroupLayerError::serializzazione(e.text()); }

}  // namespace

Signer Signer::generate() {
  Signer out;
  system_random().fill(out.private_key.mut());
  // The private key is the 32-byte Ed25519 seed, and the public key is computed from it, so the
  // two always match here.
  const auto public_key = crypto::ed25519_public_from_seed(out.private_key);
  out.public_key.assign(public_key.begin(), public_key.end());
  return out;
}

// With 32-byte keys this makes 68 bytes: 20 and the seed, 20 and the public key, then 08 07.
// decode_signer reads the fields in the same order.
std::expected<SecretBytes, GroupLayerError> encode_signer(const Signer& signer) {
  qv::mls::tls::Writer w;
  w.vector(signer.private_key.view());
  w.vector(signer.public_key);
  w.u16(signer.scheme);
  auto out = w.finish_secret();
  if (!out) return std::unexpected(codec_error(out.error()));
  return std::move(*out);
}

std::expected<Signer, GroupLayerError> decode_signer(ByteView bytes) {
  qv::mls::tls::Reader r(bytes);
  auto private_key = r.vector();
  if (!private_key) return std::unexpected(codec_error(private_key.error()));
  // Only the one suite's Ed25519 seed can sign here.
  if (private_key->size() != 32) {
    return std::unexpected(GroupLayerError::serializzazione(
        fmt::format("chiave privata di firma di {} byte, attesi 32", private_key->size())));
  }
  // Taking the first 32 bytes relies on the size check above. The scheme stays 0 until the stored
  // one has been read and accepted.
  Signer out{SecretKey32(private_key->first<32>()), {}, 0};
  auto public_key = r.vector();
  if (!public_key) return std::unexpected(codec_error(public_key.error()));
  out.public_key.assign(public_key->begin(), public_key->end());
  auto scheme = r.u16();
  if (!scheme) return std::unexpected(codec_error(scheme.error()));
  if (*scheme != kSignatureScheme) {
    return std::unexpected(GroupLayerError::serializzazione(fmt::format("schema di firma 0x{:04x} non supportato", *scheme)));
  }
  out.scheme = *scheme;
  // Leftover bytes mean that this is not exactly one signer, so the whole input is refused.
  if (!r.at_end()) return std::unexpected(GroupLayerError::serializzazione(fmt::format("{} byte in piu", r.remaining())));
  return out;
}

Participant::Participant(protocol::MemberRef identity, Signer signer, qv::mls::Storage::Map storage,
                         std::vector<std::string> pubblicate, std::vector<protocol::Ripiego> ripiego)
    : identity_(std::move(identity)),
      signer_(std::move(signer)),
      storage_(std::move(storage)),
      pubblicate_(std::move(pubblicate)),
      ripiego_(std::move(ripiego)) {}

// Text that is not the expected JSON gives a serialization error, while a key or value that is not
// hex gives CredenzialeIlleggibile. One bad pair refuses the whole storage; nothing is loaded in
// part.
std::expected<qv::mls::Storage::Map, GroupLayerError> parse_storage_text(std::string_view text) {
  auto pairs = protocol::json::from_json<StoragePairs>(text);
  if (!pairs) return std::unexpected(GroupLayerError::serializzazione(pairs.error().text()));
  qv::mls::Storage::Map out;
  for (const auto& [k, v] : *pairs) {
    auto key = decode_hex(k);
    auto value = decode_hex_secret(v);
    if (!key || !value) return std::unexpected(GroupLayerError::of(GroupLayerError::Kind::CredenzialeIlleggibile));
    out.insert_or_assign(std::move(*key), std::move(*value));
  }
  return out;
}

std::vector<std::pair<std::string, SecretString>> storage_pairs_hex(const qv::mls::Storage::Map& storage) {
  StoragePairs out;
  out.reserve(storage.size());
  for (const auto& [k, v] : storage) out.emplace_back(to_hex(k), to_hex_secret(v));
  return out;
}

SecretString write_storage_text(const qv::mls::Storage::Map& storage) {
  const auto text = protocol::json::to_json_secret(storage_pairs_hex(storage));
  return SecretString(text.begin(), text.end());
}

// The storage is read first, then `pubblicate`, then `ripiego`, following the lock order in the
// header. No list lock is held while the storage is read.
std::expected<protocol::ParticipantState, GroupLayerError> participant_storage_snapshot(Participant& participant) {
  protocol::ParticipantState out;
  out.storage = write_storage_text(participant.storage().entries());
  out.identity = participant.identity();
  QV_TRY(const auto signer, encode_signer(participant.signer()));
  out.signer = to_hex_secret(signer);
  // The lambda returns by value, so the copy is made while the lock is held; a reference would be
  // used after its release.
  out.pubblicate = participant.with_pubblicate([](const auto& list) { return list; });
  out.ripiego = participant.with_ripiego([](const auto& list) { return list; });
  return out;
}

std::expected<std::unique_ptr<Participant>, GroupLayerError> participant_from_state(
    const protocol::ParticipantState& state) {
  auto signer_bytes = decode_hex_secret(std::string_view(state.signer));
  if (!signer_bytes) return std::unexpected(GroupLayerError::of(GroupLayerError::Kind::CredenzialeIlleggibile));
  QV_TRY(auto signer, decode_signer(*signer_bytes));
  QV_TRY(auto storage, parse_storage_text(std::string_view(state.storage)));
  // Built in place on the heap: a Participant holds mutexes and cannot be copied or moved.
  return std::make_unique<Participant>(state.identity, std::move(signer), std::move(storage), state.pubblicate,
                                       state.ripiego);
}

std::expected<OwnCredential, GroupLayerError> own_credential_with_key(const Participant& participant) {
  // member_from_credential reads this same JSON back on the receiving side, so a change to the
  // record's form affects how other members see this device.
  const auto json = protocol::json::to_json(participant.identity());
  return OwnCredential{qv::mls::BasicCredential{to_bytes(json)}, participant.signer().public_key};
}

}  // namespace qv::client::gruppi::mls
