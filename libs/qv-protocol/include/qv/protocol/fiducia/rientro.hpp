#pragma once
// The records of a re-entry that the signed bytes of its requests cover.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/fiducia/catena.hpp"
#include "qv/protocol/fiducia/cofirma.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/uno_a_uno/prekeys.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/json/enums.hpp"
#include "qv/protocol/json/record.hpp"

namespace qv::protocol {

struct CustodiDellaRotazione {
  std::string tentativo;
  std::uint8_t assetto = 0;

  bool operator==(const CustodiDellaRotazione&) const = default;
};

// The account-key rotation that goes with a re-entry.
struct RotazioneDelRientro {
  AttoCatena atto;
  std::string deposito;
  std::optional<CustodiDellaRotazione> custodi;

  bool operator==(const RotazioneDelRientro&) const = default;
};

enum class ScopoBuono : std::uint8_t { Iscrizione, Valutazione };

// A custodian voucher issued by the service.
struct BuonoCustode {
  std::uint8_t custode = 0;
  std::string pseudonimo;
  ScopoBuono scopo = ScopoBuono::Iscrizione;
  std::uint64_t scade_ms = 0;
  std::string sessione;
  Sig64 firma{};

  bool operator==(const BuonoCustode&) const = default;
};

// What shows that the user may take the account back.
struct ProvaDelRientro {
  // Through the recovery custodians.
  struct Recupero {
    BuonoCustode buono;
    // No initialiser, so that the variant can be default-made inside this struct; a
    // value-initialised form is zero all the same.
    Sig64 firma;

    bool operator==(const Recupero&) const = default;
  };
  // Approved by a device still in the account.
  struct Dispositivo {
    Cofirma cofirma;

    bool operator==(const Dispositivo&) const = default;
  };
  std::variant<Recupero, Dispositivo> value;

  bool operator==(const ProvaDelRientro&) const = default;
};

// The request that announces a new device taking the account back (POST /v1/rientro).
struct RientroRequest {
  IdentityAddress address;
  SignedDeviceList elenco;
  Uuid device;
  IdentityPublic identity;
  SignedPreKey signed_prekey;
  KemPreKey kem_last_resort;
  std::vector<KemPreKey> kem_one_time;
  std::vector<OneTimePreKey> one_time_prekeys;
  ProvaDelRientro prova;
  std::uint64_t at_ms = 0;
  Sig64 firma{};
  std::optional<RotazioneDelRientro> rotazione;

  bool operator==(const RientroRequest&) const = default;
};

// The service's answer: the epoch of the device list it now holds.
struct RientroResponse {
  std::uint64_t epoch = 0;
};

}  // namespace qv::protocol

// The JSON forms of the account re-entry request, of the proof and the account-key rotation
// it carries, and of the custodian vouchers of the recovery path.
namespace qv::protocol::json {

template <>
struct Record<CustodiDellaRotazione> {
  static constexpr std::string_view expecting = "struct CustodiDellaRotazione";
  static constexpr auto fields = Fields{
      field("tentativo", &CustodiDellaRotazione::tentativo),
      field("assetto", &CustodiDellaRotazione::assetto),
  };
};

template <>
struct Record<RotazioneDelRientro> {
  static constexpr std::string_view expecting = "struct RotazioneDelRientro";
  static constexpr auto fields = Fields{
      field("atto", &RotazioneDelRientro::atto),
      field("deposito", &RotazioneDelRientro::deposito),
      field("custodi", &RotazioneDelRientro::custodi, defaulted, omit_empty),
  };
};

template <>
struct UnitEnum<ScopoBuono> {
  static constexpr std::array<std::string_view, 2> tags = {"Iscrizione", "Valutazione"};
};

template <>
struct Record<BuonoCustode> {
  static constexpr std::string_view expecting = "struct BuonoCustode";
  static constexpr auto fields = Fields{
      field("custode", &BuonoCustode::custode),
      field("pseudonimo", &BuonoCustode::pseudonimo),
      field("scopo", &BuonoCustode::scopo),
      field("scade_ms", &BuonoCustode::scade_ms),
      field("sessione", &BuonoCustode::sessione),
      field("firma", &BuonoCustode::firma),
  };
};

template <>
struct Record<ProvaDelRientro::Recupero> {
  static constexpr std::string_view expecting = "struct variant ProvaDelRientro::Recupero";
  static constexpr auto fields = Fields{
      field("buono", &ProvaDelRientro::Recupero::buono),
      field("firma", &ProvaDelRientro::Recupero::firma),
  };
};

template <>
struct Record<ProvaDelRientro::Dispositivo> {
  static constexpr std::string_view expecting = "struct variant ProvaDelRientro::Dispositivo";
  static constexpr auto fields = Fields{field("cofirma", &ProvaDelRientro::Dispositivo::cofirma)};
};

template <>
struct Tagged<ProvaDelRientro> {
  static constexpr auto member = &ProvaDelRientro::value;
  static constexpr std::string_view tag_key = "via";
  static constexpr std::string_view expecting = "internally tagged enum ProvaDelRientro";
  static constexpr std::array<std::string_view, 2> tags = {"recupero", "dispositivo"};
};

template <>
struct Record<RientroRequest> {
  static constexpr std::string_view expecting = "struct RientroRequest";
  static constexpr auto fields = Fields{
      field("address", &RientroRequest::address),
      field("elenco", &RientroRequest::elenco),
      field("device", &RientroRequest::device),
      field("identity", &RientroRequest::identity),
      field("signed_prekey", &RientroRequest::signed_prekey),
      field("kem_last_resort", &RientroRequest::kem_last_resort),
      field("kem_one_time", &RientroRequest::kem_one_time),
      field("one_time_prekeys", &RientroRequest::one_time_prekeys),
      field("prova", &RientroRequest::prova),
      field("at_ms", &RientroRequest::at_ms),
      field("firma", &RientroRequest::firma),
      field("rotazione", &RientroRequest::rotazione, defaulted, omit_empty),
  };
};

template <>
struct Record<RientroResponse> {
  static constexpr std::string_view expecting = "struct RientroResponse";
  static constexpr auto fields = Fields{field("epoch", &RientroResponse::epoch)};
};

template <>
struct Codec<RientroRequest> : DeclaredCodec<RientroRequest> {};
extern template struct DeclaredCodec<RientroRequest>;

}  // namespace qv::protocol::json

namespace qv::protocol {

// Compact text: the request body, and the text the pending re-entry keeps.
std::string serialize_rientro_request(const RientroRequest& request);
// Nothing but white space may follow the request.
[[nodiscard]] json::Result<RientroRequest> parse_rientro_request(std::string_view text);

}  // namespace qv::protocol
