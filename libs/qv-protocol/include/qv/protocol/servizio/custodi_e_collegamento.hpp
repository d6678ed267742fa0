/*
 * Plain data bodies for the link mailbox and the recovery custodians, with Record or UnitEnum
 * specialisations that fix their JSON form. A caller fills a request, puts the signatures it has
 * made into the signature fields and hands the struct to the JSON layer; answers are read back
 * into the response structs. Nothing here signs, checks or sends, and the one function only builds
 * the bytes to sign for an envelope pickup. A new member also needs its entry in the matching
 * Record, since the field lists name the members one by one.
 */
#pragma once
// The bodies of the requests by which a new device picks up its link envelope, a device asks
// the state of a sibling's link, the re-entry announces a rotation's new reset keys, and it
// enrols, evaluates and withdraws at the recovery custodians.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/protocol/fiducia/rientro.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/comune/address_json.hpp"
#include "qv/protocol/fiducia/device_list.hpp"

namespace qv::protocol {

struct RitiraCollegamentoRequest {
  std::string casella;
  // Made over ritiro_collegamento_transcript(casella), so `casella` must be final before signing;
  // a later change leaves a proof over other bytes.
  Sig64 proof{};
};

// What the new device signs to pick its envelope up from the mailbox its key names.
inline Bytes ritiro_collegamento_transcript(std::string_view casella) {
  ByteWriter w;
  // The label ties the signature to this one purpose. Signer and verifier must build identical
  // bytes, so a change to the label, the order or the framing breaks every proof between sides
  // that do not change together.
  w.text("qv-collegamento-ritiro-v1").framed_text(casella);
  return w.finish();
}

struct RitiraCollegamentoResponse {
  // None when the answer holds no envelope, which is distinct from an empty string.
  std::optional<std::string> busta;
};

// Where a listed device's link stands at the service, by the mailbox its key names.
enum class StatoCollegamento : std::uint8_t { Entrato, Spento, InAttesa, Ritirata, Nessuna };

struct StatoCollegamentoRequest {
  IdentityAddress address;
  std::string casella;
  Sig64 proof{};
  std::optional<Cofirma> cofirma;
};

struct StatoCollegamentoResponse {
  // Starts as Nessuna and not as the enumeration's zero value, Entrato, so a response that was not
  // filled in does not claim that the device has entered.
  StatoCollegamento stato = StatoCollegamento::Nessuna;
};

struct CustodeIscriviRequest {
  BuonoCustode buono;
  std::uint64_t at_ms = 0;
  Sig64 proof{};
};

struct CustodeValutaRequest {
  // A default-built voucher has the scope Iscrizione; the right scope comes from the voucher put
  // in here, not from the type of the request.
  BuonoCustode buono;
  // Lower-case hex of the blinded element.
  std::string blinded;
  std::uint64_t at_ms = 0;
  Sig64 proof{};
};

struct CustodeValutaResponse {
  std::string evaluated;
  std::uint32_t rimasti = 0;
};

struct CustodeRitiraRequest {
  // Withdrawal names the pseudonym directly, whereas enrolment and evaluation carry it inside
  // their voucher.
  std::string pseudonimo;
  std::uint64_t at_ms = 0;
  Sig64 proof{};
};

// What shows that a rotation announced to the service comes from the recovery sheet.
struct DalRientro {
  BuonoCustode buono;
  Sig64 firma{};
  Sig64 firma_riserva{};
};

// The rotation's announcement (POST /v2/recovery/custodi): the new reset keys, one per custodian.
struct RecoveryCustodiRequest {
  IdentityAddress address;
  // A Key32 here but a string in the response, so the two need a conversion before they can be
  // compared.
  Key32 tentativo{};
  std::uint8_t assetto = 0;
  std::uint64_t at_ms = 0;
  Key32 sessione{};
  Sig64 proof{};
  std::optional<Cofirma> cofirma;
  std::vector<std::string> chiavi_custodi;
  Sig64 prova_chiavi{};
  DalRientro dal_rientro;
};

struct RecoveryCustodiResponse {
  std::string tentativo;
  std::uint8_t assetto = 0;
  std::uint8_t custodi = 0;
  std::vector<BuonoCustode> buoni;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<RitiraCollegamentoRequest> {
  static constexpr std::string_view expecting = "struct RitiraCollegamentoRequest";
  static constexpr auto fields = Fields{
      field("casella", &RitiraCollegamentoRequest::casella),
      field("proof", &RitiraCollegamentoRequest::proof),
  };
};

template <>
struct Record<RitiraCollegamentoResponse> {
  static constexpr std::string_view expecting = "struct RitiraCollegamentoResponse";
  // A missing "busta" reads as none instead of failing.
  static constexpr auto fields = Fields{
      field("busta", &RitiraCollegamentoResponse::busta, defaulted),
  };
};

template <>
struct UnitEnum<StatoCollegamento> {
  // Matched to the enumerators by position: index 2, "in_attesa", is InAttesa. Too few strings
  // would still compile and leave an empty tag at the end, so a new enumerator needs both its tag
  // and a larger array size.
  static constexpr std::array<std::string_view, 5> tags = {"entrato", "spento", "in_attesa", "ritirata", "nessuna"};
};

template <>
struct Record<StatoCollegamentoRequest> {
  using R = StatoCollegamentoRequest;
  static constexpr std::string_view expecting = "struct StatoCollegamentoRequest";
  // Without a co-signature the "cofirma" key is left out altogether, and an object lacking it
  // reads back as none.
  static constexpr auto fields = Fields{
      field("address", &R::address),
      field("casella", &R::casella),
      field("proof", &R::proof),
      field("cofirma", &R::cofirma, defaulted, omit_empty),
  };
};

template <>
struct Record<StatoCollegamentoResponse> {
  static constexpr std::string_view expecting = "struct StatoCollegamentoResponse";
  static constexpr auto fields = Fields{field("stato", &StatoCollegamentoResponse::stato)};
};

template <>
struct Record<CustodeIscriviRequest> {
  static constexpr std::string_view expecting = "struct CustodeIscriviRequest";
  static constexpr auto fields = Fields{
      field("buono", &CustodeIscriviRequest::buono),
      field("at_ms", &CustodeIscriviRequest::at_ms),
      field("proof", &CustodeIscriviRequest::proof),
  };
};

template <>
struct Record<CustodeValutaRequest> {
  static constexpr std::string_view expecting = "struct CustodeValutaRequest";
  static constexpr auto fields = Fields{
      field("buono", &CustodeValutaRequest::buono),
      field("blinded", &CustodeValutaRequest::blinded),
      field("at_ms", &CustodeValutaRequest::at_ms),
      field("proof", &CustodeValutaRequest::proof),
  };
};

template <>
struct Record<CustodeValutaResponse> {
  static constexpr std::string_view expecting = "struct CustodeValutaResponse";
  static constexpr auto fields = Fields{
      field("evaluated", &CustodeValutaResponse::evaluated),
      field("rimasti", &CustodeValutaResponse::rimasti),
  };
};

template <>
struct Record<CustodeRitiraRequest> {
  static constexpr std::string_view expecting = "struct CustodeRitiraRequest";
  static constexpr auto fields = Fields{
      field("pseudonimo", &CustodeRitiraRequest::pseudonimo),
      field("at_ms", &CustodeRitiraRequest::at_ms),
      field("proof", &CustodeRitiraRequest::proof),
  };
};

template <>
struct Record<DalRientro> {
  static constexpr std::string_view expecting = "struct DalRientro";
  static constexpr auto fields = Fields{
      field("buono", &DalRientro::buono),
      field("firma", &DalRientro::firma),
      field("firma_riserva", &DalRientro::firma_riserva),
  };
};

template <>
struct Record<RecoveryCustodiRequest> {
  using R = RecoveryCustodiRequest;
  static constexpr std::string_view expecting = "struct RecoveryCustodiRequest";
  // `cofirma` is the one entry that may be missing; a member initialiser such as `assetto = 0`
  // does not make its key optional.
  static constexpr auto fields = Fields{
      field("address", &R::address),
      field("tentativo", &R::tentativo),
      field("assetto", &R::assetto),
      field("at_ms", &R::at_ms),
      field("sessione", &R::sessione),
      field("proof", &R::proof),
      field("cofirma", &R::cofirma, defaulted, omit_empty),
      field("chiavi_custodi", &R::chiavi_custodi),
      field("prova_chiavi", &R::prova_chiavi),
      field("dal_rientro", &R::dal_rientro),
  };
};

template <>
struct Record<RecoveryCustodiResponse> {
  using R = RecoveryCustodiResponse;
  static constexpr std::string_view expecting = "struct RecoveryCustodiResponse";
  // `tentativo` and `assetto` fall back to an empty string and 0 when missing, so a reader cannot
  // tell a missing `assetto` from a real 0. `custodi` and `buoni` must be present.
  static constexpr auto fields = Fields{
      field("tentativo", &R::tentativo, defaulted),
      field("assetto", &R::assetto, defaulted),
      field("custodi", &R::custodi),
      field("buoni", &R::buoni),
  };
};

}  // namespace qv::protocol::json
