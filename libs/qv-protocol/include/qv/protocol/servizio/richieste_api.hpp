/*
 * Pairs each HTTP body struct with a Record specialisation that lists its JSON member names beside
 * pointers to the struct's members. A sender fills the plain struct and the JSON layer walks that
 * list to write it; reading takes the same list the other way, so one declaration fixes both
 * directions. The structs check nothing themselves: signatures, hex text and sizes are plain
 * values that the code using a body has to judge. Member names and their order belong to the wire
 * format, since records can also be read in an array form, where position replaces the name.
 */
#pragma once
// The bodies of the service's HTTP endpoints that both sides read: what the client sends for
// its keys and blobs, and what the service answers.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/comune/service_transcripts.hpp"
#include "qv/protocol/fiducia/cofirma.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/fiducia/kt.hpp"
#include "qv/protocol/uno_a_uno/prekeys.hpp"
#include "qv/protocol/json.hpp"

namespace qv::protocol {

// A device's prekeys for the service. The proof covers only the two batch sizes; every
// prekey that carries a signature is checked on its own where it is used.
struct UploadKeysRequest {
  // The structs here are aggregates, so a positional initialiser depends on declaration order; a
  // new member put in the middle shifts the values after it.
  IdentityAddress address;
  Uuid device;
  std::optional<SignedPreKey> signed_prekey;
  std::optional<KemPreKey> kem_last_resort;
  std::vector<OneTimePreKey> one_time_prekeys;
  std::vector<KemPreKey> kem_one_time;
  Sig64 proof{};

  // Compares every member, the proof included, so two uploads of the same keys under different
  // signatures are unequal. The operator is deleted if a member's type stops having its own
  // equality.
  bool operator==(const UploadKeysRequest&) const = default;
};

// Here proof is a ConsistencyProof between tree states, not the Sig64 signature that the request
// bodies keep under the same name.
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

// The ciphertext travels as hex text inside the JSON, two characters a byte: 1000 bytes of
// ciphertext take 2000 characters of the body.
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
  // None means that no expiry was given, which differs from 0, a real value; test for presence
  // before comparing it with a clock.
  std::optional<std::uint64_t> scade_alle_ms;

  bool operator==(const UploadBlobResponse&) const = default;
};

// Shares the member name and the 64-bit width of ricevuto in ApriBlobResponse, so the count given
// on opening and the one given later can be handled alike.
struct PezzoRicevuto {
  std::uint64_t ricevuto = 0;
};

struct BlobResponse {
  std::string ciphertext_hex;
};

// Opens an upload without carrying any ciphertext, unlike UploadBlobRequest: only the declared
// amount goes here, and the answer brings a token and the count received so far.
struct ApriBlobRequest {
  std::string id;
  IdentityAddress address;
  std::uint64_t dichiarato = 0;
  // Braces value-initialise the signature, so a body built before signing holds a fixed value and
  // not indeterminate bytes. It still has to be filled before sending.
  Sig64 proof{};
  // One of the names of DurataBlob; left out when the blob keeps the default.
  std::optional<std::string> durata;
};

struct ApriBlobResponse {
  std::string gettone;
  // Need not be 0 in an answer: the initialiser only covers a struct built in code, and a reader
  // should take its starting count from here.
  std::uint64_t ricevuto = 0;
  std::optional<std::uint64_t> scade_alle_ms;

  bool operator==(const ApriBlobResponse&) const = default;
};

// Holds no blob id, unlike the bodies that upload or open one, so the blob to delete has to be
// named outside this body.
struct CancellaBlobRequest {
  IdentityAddress address;
  Sig64 proof{};
};

struct TokenBody {
  std::string gettone;
};

// Has no proof or address of its own: the list is already a signed type, and the cosignature goes
// beside it only when there is one.
struct PubblicaElenco {
  SignedDeviceList device_list;
  std::optional<Cofirma> cofirma;
};

// A report of an account, signed by the caller.
struct Segnalazione {
  IdentityAddress address;
  // Plain text, whereas the caller's own address above is an IdentityAddress; reading this body
  // therefore does not show that the text is a well-formed address.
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
  // None leaves the invitation without a stated expiry, and usi_massimi likewise without a stated
  // limit of uses. Neither is the same as sending 0.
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

// The defaults describe an invitation that was not found: esiste false, no uses, no limits. Look
// at esiste first, because specie holds Contatto even then.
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
  // Counted in seconds, while the other instants here are in milliseconds: 60 seconds later is 60
  // more in this member and 60000 more in scade_ms.
  std::uint64_t expires_at_s = 0;

  bool operator==(const ConfigurazioneIce&) const = default;
};

struct KeyPackagesResponse {
  IdentityAddress address;
  std::vector<std::string> key_packages;

  bool operator==(const KeyPackagesResponse&) const = default;
};

}  // namespace qv::protocol

// JSON of the service's HTTP endpoint bodies.
namespace qv::protocol::json {

// A specialisation must be visible before the codec of its type is first instantiated, so it stays
// in the same header as the struct.
template <>
struct Record<UploadKeysRequest> {
  using R = UploadKeysRequest;
  static constexpr std::string_view expecting = "struct UploadKeysRequest";
  // No member is marked defaulted or omit_empty, so an absent signed_prekey and empty batches are
  // still written, not dropped from the object.
  static constexpr auto fields = Fields{
      field("address", &R::address),
      field("device", &R::device),
      field("signed_prekey", &R::signed_prekey),
      field("kem_last_resort", &R::kem_last_resort),
      field("one_time_prekeys", &R::one_time_prekeys),
      field("kem_one_time", &R::kem_one_time),
      field("proof", &R::proof),
  };
};

template <>
struct Record<KtConsistencyResponse> {
  static constexpr std::string_view expecting = "struct KtConsistencyResponse";
  static constexpr auto fields = Fields{
      field("proof", &KtConsistencyResponse::proof),
      field("root", &KtConsistencyResponse::root),
  };
};

template <>
struct Record<SealedSendResponse> {
  static constexpr std::string_view expecting = "struct SealedSendResponse";
  static constexpr auto fields = Fields{field("message_id", &SealedSendResponse::message_id)};
};

template <>
struct Record<GroupTokenResponse> {
  static constexpr std::string_view expecting = "struct GroupTokenResponse";
  static constexpr auto fields = Fields{field("digest", &GroupTokenResponse::digest)};
};

template <>
struct Record<UploadBlobRequest> {
  using R = UploadBlobRequest;
  static constexpr std::string_view expecting = "struct UploadBlobRequest";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("address", &R::address),
      field("ciphertext_hex", &R::ciphertext_hex),
      field("proof", &R::proof),
  };
};

// The zero initialisers in the struct do not make members optional in JSON; that takes the
// defaulted mark, which no member has here.
template <>
struct Record<UploadBlobResponse> {
  using R = UploadBlobResponse;
  static constexpr std::string_view expecting = "struct UploadBlobResponse";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("used_bytes", &R::used_bytes),
      field("quota_bytes", &R::quota_bytes),
      field("scade_alle_ms", &R::scade_alle_ms),
  };
};

template <>
struct Record<PezzoRicevuto> {
  static constexpr std::string_view expecting = "struct PezzoRicevuto";
  // Without omit_empty a zero count is still written, as {"ricevuto":0}.
  static constexpr auto fields = Fields{field("ricevuto", &PezzoRicevuto::ricevuto)};
};

template <>
struct Record<BlobResponse> {
  static constexpr std::string_view expecting = "struct BlobResponse";
  static constexpr auto fields = Fields{field("ciphertext_hex", &BlobResponse::ciphertext_hex)};
};

// With durata none the object has four members, with a value five. As the last field and
// defaulted, it may also be missing from an array form that stops after proof.
template <>
struct Record<ApriBlobRequest> {
  using R = ApriBlobRequest;
  static constexpr std::string_view expecting = "struct ApriBlobRequest";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("address", &R::address),
      field("dichiarato", &R::dichiarato),
      field("proof", &R::proof),
      field("durata", &R::durata, defaulted, omit_empty),
  };
};

template <>
struct Record<ApriBlobResponse> {
  using R = ApriBlobResponse;
  static constexpr std::string_view expecting = "struct ApriBlobResponse";
  static constexpr auto fields = Fields{
      field("gettone", &R::gettone),
      field("ricevuto", &R::ricevuto),
      field("scade_alle_ms", &R::scade_alle_ms),
  };
};

template <>
struct Record<CancellaBlobRequest> {
  static constexpr std::string_view expecting = "struct CancellaBlobRequest";
  static constexpr auto fields = Fields{
      field("address", &CancellaBlobRequest::address),
      field("proof", &CancellaBlobRequest::proof),
  };
};

template <>
struct Record<TokenBody> {
  static constexpr std::string_view expecting = "struct TokenBody";
  static constexpr auto fields = Fields{field("gettone", &TokenBody::gettone)};
};

// The two marks work as a pair: omit_empty drops an absent cofirma when writing, and defaulted
// lets a reader accept the body without it.
template <>
struct Record<PubblicaElenco> {
  static constexpr std::string_view expecting = "struct PubblicaElenco";
  static constexpr auto fields = Fields{
      field("device_list", &PubblicaElenco::device_list),
      field("cofirma", &PubblicaElenco::cofirma, defaulted, omit_empty),
  };
};

template <>
struct Record<Segnalazione> {
  using R = Segnalazione;
  static constexpr std::string_view expecting = "struct Segnalazione";
  static constexpr auto fields = Fields{
      field("address", &R::address),
      field("segnalato", &R::segnalato),
      field("motivo", &R::motivo),
      field("messaggi", &R::messaggi),
      field("at_ms", &R::at_ms),
      field("proof", &R::proof),
  };
};

template <>
struct Record<InvitoDettatoRequest> {
  using R = InvitoDettatoRequest;
  static constexpr std::string_view expecting = "struct InvitoDettatoRequest";
  static constexpr auto fields = Fields{
      field("address", &R::address), field("id", &R::id),         field("busta", &R::busta),
      field("finestra_ms", &R::finestra_ms), field("proof", &R::proof),
  };
};

template <>
struct Record<PuntoDettato> {
  static constexpr std::string_view expecting = "struct PuntoDettato";
  static constexpr auto fields = Fields{field("punto", &PuntoDettato::punto)};
};

template <>
struct Record<InvitoFirmato> {
  static constexpr std::string_view expecting = "struct InvitoFirmato";
  static constexpr auto fields = Fields{
      field("address", &InvitoFirmato::address),
      field("digest", &InvitoFirmato::digest),
      field("proof", &InvitoFirmato::proof),
  };
};

// The optional members stand between required ones, so only the object form can leave them out
// freely; an array must still reach specie and proof. Moving them would change the positions that
// the array form relies on.
template <>
struct Record<InvitoDiAccessoRequest> {
  using R = InvitoDiAccessoRequest;
  static constexpr std::string_view expecting = "struct InvitoDiAccessoRequest";
  static constexpr auto fields = Fields{
      field("address", &R::address),
      field("digest", &R::digest),
      field("etichetta", &R::etichetta, defaulted, omit_empty),
      field("scade_ms", &R::scade_ms, defaulted, omit_empty),
      field("specie", &R::specie),
      field("usi_massimi", &R::usi_massimi, defaulted, omit_empty),
      field("proof", &R::proof),
  };
};

template <>
struct Record<GroupTokenRequest> {
  static constexpr std::string_view expecting = "struct GroupTokenRequest";
  static constexpr auto fields = Fields{
      field("group_id", &GroupTokenRequest::group_id),
      field("epoch", &GroupTokenRequest::epoch),
      field("token", &GroupTokenRequest::token),
  };
};

// Describes the elements of righe in ValutaCodiceResponse, so a change of member here changes that
// answer too.
template <>
struct Record<RigaDettata> {
  static constexpr std::string_view expecting = "struct RigaDettata";
  static constexpr auto fields = Fields{
      field("busta", &RigaDettata::busta),
      field("id", &RigaDettata::id),
      field("valutato", &RigaDettata::valutato),
  };
};

template <>
struct Record<ValutaCodiceResponse> {
  static constexpr std::string_view expecting = "struct ValutaCodiceResponse";
  static constexpr auto fields = Fields{
      field("righe", &ValutaCodiceResponse::righe),
      field("mute", &ValutaCodiceResponse::mute),
      field("esaurite", &ValutaCodiceResponse::esaurite),
  };
};

// Unlike the request that creates an invitation, this answer has no omit_empty, so usi_massimi and
// scade_ms are written even when none.
template <>
struct Record<StatoInvitoResponse> {
  using R = StatoInvitoResponse;
  static constexpr std::string_view expecting = "struct StatoInvitoResponse";
  static constexpr auto fields = Fields{
      field("esiste", &R::esiste),
      field("usi", &R::usi),
      field("usi_massimi", &R::usi_massimi),
      field("scade_ms", &R::scade_ms),
      field("specie", &R::specie),
  };
};

// Only key may be left out. An epoch of 0 is written like any other value, so a missing epoch is
// not a short way of saying 0.
template <>
struct Record<AccessPublication> {
  using R = AccessPublication;
  static constexpr std::string_view expecting = "struct AccessPublication";
  static constexpr auto fields = Fields{
      field("address", &R::address),
      field("digest", &R::digest),
      field("key", &R::key, defaulted, omit_empty),
      field("epoch", &R::epoch),
      field("proof", &R::proof),
  };
};

// The username and credential are written even when none, so a server entry without a login still
// shows both members.
template <>
struct Record<ConfigurazioneIce> {
  using R = ConfigurazioneIce;
  static constexpr std::string_view expecting = "struct ConfigurazioneIce";
  static constexpr auto fields = Fields{
      field("urls", &R::urls),
      field("username", &R::username),
      field("credential", &R::credential),
      field("expires_at_s", &R::expires_at_s),
  };
};

// An empty key_packages list is written as an empty array, so having no packages to give stays
// distinct from a body that lacks the member.
template <>
struct Record<KeyPackagesResponse> {
  static constexpr std::string_view expecting = "struct KeyPackagesResponse";
  static constexpr auto fields = Fields{
      field("address", &KeyPackagesResponse::address),
      field("key_packages", &KeyPackagesResponse::key_packages),
  };
};

}  // namespace qv::protocol::json
