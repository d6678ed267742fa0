#pragma once
// This device's MLS participant: its member record, its signature key pair, the MLS
// storage that holds every group and KeyPackage, and the two KeyPackage lists kept beside
// the library. Its stored form is the protocol's ParticipantState.
//
// Lock order: the storage's own lock, then `pubblicate`, then `ripiego`.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "gruppi/mls/errore.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/mls/leaf.hpp"
#include "qv/mls/storage.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"
#include "qv/protocol/gruppi/partecipante.hpp"

namespace qv::client::gruppi::mls {

// Ed25519, the scheme of the one ciphersuite.
inline constexpr std::uint16_t kSignatureScheme = 0x0807;

struct Signer {
  SecretKey32 private_key;
  Bytes public_key;
  std::uint16_t scheme = kSignatureScheme;

  // A fresh Ed25519 key pair.
  static Signer generate();
};

// Its stored form: the private key and the public key as variable-size vectors, then the scheme.
[[nodiscard]] std::expected<SecretBytes, GroupLayerError> encode_signer(const Signer& signer);
[[nodiscard]] std::expected<Signer, GroupLayerError> decode_signer(ByteView bytes);

class Participant {
 public:
  Participant(protocol::MemberRef identity, Signer signer, qv::mls::Storage::Map storage = {},
              std::vector<std::string> pubblicate = {}, std::vector<protocol::Ripiego> ripiego = {});
  Participant(const Participant&) = delete;
  Participant& operator=(const Participant&) = delete;

  const protocol::MemberRef& identity() const { return identity_; }
  const Signer& signer() const { return signer_; }
  qv::mls::Storage& storage() { return storage_; }
  const qv::mls::Storage& storage() const { return storage_; }

  // Each list is reached only under its own lock.
  template <class F>
  decltype(auto) with_pubblicate(F&& f) {
    std::lock_guard lock(pubblicate_mutex_);
    return std::forward<F>(f)(pubblicate_);
  }
  template <class F>
  decltype(auto) with_ripiego(F&& f) {
    std::lock_guard lock(ripiego_mutex_);
    return std::forward<F>(f)(ripiego_);
  }

 private:
  const protocol::MemberRef identity_;
  const Signer signer_;
  qv::mls::Storage storage_;
  std::mutex pubblicate_mutex_;
  std::vector<std::string> pubblicate_;
  std::mutex ripiego_mutex_;
  std::vector<protocol::Ripiego> ripiego_;
};

// The `storage` text: an array of [hex key, hex value] pairs; for a repeated key the later wins.
[[nodiscard]] std::expected<qv::mls::Storage::Map, GroupLayerError> parse_storage_text(std::string_view text);
std::vector<std::pair<std::string, SecretString>> storage_pairs_hex(const qv::mls::Storage::Map& storage);
SecretString write_storage_text(const qv::mls::Storage::Map& storage);

[[nodiscard]] std::expected<protocol::ParticipantState, GroupLayerError> participant_storage_snapshot(
    Participant& participant);
[[nodiscard]] std::expected<std::unique_ptr<Participant>, GroupLayerError> participant_from_state(
    const protocol::ParticipantState& state);

struct OwnCredential {
  qv::mls::Credential credential;
  Bytes signature_key;
};

// A basic credential holding the JSON of the participant's own member record.
[[nodiscard]] std::expected<OwnCredential, GroupLayerError> own_credential_with_key(const Participant& participant);

}  // namespace qv::client::gruppi::mls
