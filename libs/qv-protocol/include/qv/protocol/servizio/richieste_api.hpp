#pragma once
// The bodies of the service's HTTP endpoints that both sides read: what the client sends for
// its keys and blobs, and what the service answers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/comune/service_transcripts.hpp"
#include "qv/protocol/fiducia/cofirma.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/fiducia/kt.hpp"
#include "qv/protocol/uno_a_uno/prekeys.hpp"

namespace qv::protocol {

// A device's prekeys for the service. The proof covers only the two batch sizes; every
// prekey that carries a signature is checked on its own where it is used.
struct UploadKeysRequest {
  IdentityAddress address;
  Uuid device;
  std::optional<SignedPreKey> signed_prekey;
  std::optional<KemPreKey> kem_last_resort;
  std::vector<OneTimePreKey> one_time_prekeys;
  std::vector<KemPreKey> kem_one_time;
  Sig64 proof{};

  bool operator==(const UploadKeysRequest&) const = default;
};

struct KtConsistencyResponse {
  ConsistencyProof proof;
  // The root of the service's tree, as hex text.
  std::string root;

  bool operator==(const KtConsistencyResponse&) const = default;
};

struct SealedSendResponse {
  std::string message_id;
};

struct GroupTokenResponse {
  std::string digest;
};

struct UploadBlobRequest {
  std::string id;
  IdentityAddress address;
  std::string ciphertext_hex;
  Sig64 proof{};
};

struct UploadBlobResponse {
  std::string id;
  std::uint64_t used_bytes = 0;
  std::uint64_t quota_bytes = 0;
  std::optional<std::uint64_t> scade_alle_ms;

  bool operator==(const UploadBlobResponse&) const = default;
};

struct PezzoRicevuto {
  std::uint64_t ricevuto = 0;
};

struct BlobResponse {
  std::string ciphertext_hex;
};

struct ApriBlobRequest {
  std::string id;
  IdentityAddress address;
  std::uint64_t dichiarato = 0;
  Sig64 proof{};
  // One of the names of DurataBlob; left out when the blob keeps the default.
  std::optional<std::string> durata;
};

struct ApriBlobResponse {
  std::string gettone;
  std::uint64_t ricevuto = 0;
  std::optional<std::uint64_t> scade_alle_ms;

  bool operator==(const ApriBlobResponse&) const = default;
};

struct CancellaBlobRequest {
  IdentityAddress address;
  Sig64 proof{};
};

struct TokenBody {
  std::string gettone;
};

struct PubblicaElenco {
  SignedDeviceList device_list;
  std::optional<Cofirma> cofirma;
};

// A report of an account, signed by the caller.
struct Segnalazione {
  IdentityAddress address;
  std::string segnalato;
  std::string motivo;
  std::vector<std::string> messaggi;
  std::uint64_t at_ms = 0;
  Sig64 proof{};
};

struct InvitoDettatoRequest {
  IdentityAddress address;
  std::string id;
  std::string busta;
  std::uint64_t finestra_ms = 0;
  Sig64 proof{};
};

struct PuntoDettato {
  std::string punto;
};

// An invitation named by its digest, with the account's signature: its state or its revocation.
struct InvitoFirmato {
  IdentityAddress address;
  std::string digest;
  Sig64 proof{};
};

struct InvitoDiAccessoRequest {
  IdentityAddress address;
  std::string digest;
  std::optional<std::string> etichetta;
  std::optional<std::uint64_t> scade_ms;
  InvitoSpecie specie = InvitoSpecie::Contatto;
  std::optional<std::uint32_t> usi_massimi;
  Sig64 proof{};
};

struct GroupTokenRequest {
  std::string group_id;
  std::uint64_t epoch = 0;
  std::string token;
};

struct RigaDettata {
  std::string busta;
  std::string id;
  std::string valutato;

  bool operator==(const RigaDettata&) const = default;
};

struct ValutaCodiceResponse {
  std::vector<RigaDettata> righe;
  std::uint32_t mute = 0;
  std::uint32_t esaurite = 0;

  bool operator==(const ValutaCodiceResponse&) const = default;
};

struct StatoInvitoResponse {
  bool esiste = false;
  std::uint32_t usi = 0;
  std::optional<std::uint32_t> usi_massimi;
  std::optional<std::uint64_t> scade_ms;
  InvitoSpecie specie = InvitoSpecie::Contatto;

  bool operator==(const StatoInvitoResponse&) const = default;
};

// The digest of the account's access key, signed by the caller.
struct AccessPublication {
  IdentityAddress address;
  std::string digest;
  std::optional<std::string> key;
  std::uint64_t epoch = 0;
  Sig64 proof{};
};

struct ConfigurazioneIce {
  std::vector<std::string> urls;
  std::optional<std::string> username;
  std::optional<std::string> credential;
  std::uint64_t expires_at_s = 0;

  bool operator==(const ConfigurazioneIce&) const = default;
};

struct KeyPackagesResponse {
  IdentityAddress address;
  std::vector<std::string> key_packages;

  bool operator==(const KeyPackagesResponse&) const = default;
};

}  // namespace qv::protocol
