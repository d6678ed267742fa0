/*
 * Gives the JSON shape of each type as compile-time data, a tuple that pairs a key with a member
 * pointer, and holds no parsing code of its own. The readers take a record either as an object or
 * as an array; an array carries no keys, so the order of a tuple is part of the format just as its
 * names are. The declarations at the end come after the tables because a specialization must be
 * declared before the first use that would instantiate it.
 */
#pragma once
// The JSON forms of the account re-entry request, of the proof and the account-key rotation
// it carries, and of the custodian vouchers of the recovery path.

#include <string>
#include <string_view>

#include "qv/protocol/json.hpp"
#include "qv/protocol/json/catena.hpp"
#include "qv/protocol/json/enums.hpp"
#include "qv/protocol/json/record.hpp"
#include "qv/protocol/records/device_list.hpp"
#include "qv/protocol/records/prekeys.hpp"
#include "qv/protocol/fiducia/rientro.hpp"

namespace qv::protocol::json {

template <>
struct Record<CustodiDellaRotazione> {
  static constexpr std::string_view expecting = "struct CustodiDellaRotazione";
  static constexpr auto fields = std::tuple{
      field("tentativo", &CustodiDellaRotazione::tentativo),
      field("assetto", &CustodiDellaRotazione::assetto),
  };
};

template <>
struct Record<RotazioneDelRientro> {
  static constexpr std::string_view expecting = "struct RotazioneDelRientro";
  static constexpr auto fields = std::tuple{
      field("atto", &RotazioneDelRientro::atto),
      field("deposito", &RotazioneDelRientro::deposito),
      field("custodi", &RotazioneDelRientro::custodi, defaulted, omit_empty),
  };
};

template <>
struct UnitEnum<ScopoBuono> {
  // These spellings are the wire text, capitals included, unlike the lower-case tags of
  // ProvaDelRientro below.
  static constexpr std::array<std::string_view, 2> tags = {"Iscrizione", "Valutazione"};
};

// Renaming a key or moving a field changes what peers read and write, so the table has to change
// on both sides together.
template <>
struct Record<BuonoCustode> {
  static constexpr std::string_view expecting = "struct BuonoCustode";
  static constexpr auto fields = std::tuple{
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
  static constexpr auto fields = std::tuple{
      field("buono", &ProvaDelRientro::Recupero::buono),
      field("firma", &ProvaDelRientro::Recupero::firma),
  };
};

template <>
struct Record<ProvaDelRientro::Dispositivo> {
  static constexpr std::string_view expecting = "struct variant ProvaDelRientro::Dispositivo";
  static constexpr auto fields = std::tuple{field("cofirma", &ProvaDelRientro::Dispositivo::cofirma)};
};

// The tag sits beside the data of the variant, not around it: {"via":"dispositivo","cofirma":X} is
// split into the tag dispositivo and a held object with cofirma alone, which is then read as the
// variant's record. As an array the tag comes first, as in ["dispositivo",X].
template <>
struct Tagged<ProvaDelRientro> {
  static constexpr auto member = &ProvaDelRientro::value;
  // No variant may have a field with this key: the tagged readers take every member so named for
  // the tag, and refuse a second one as a duplicate.
  static constexpr std::string_view tag_key = "via";
  static constexpr std::string_view expecting = "internally tagged enum ProvaDelRientro";
  static constexpr std::array<std::string_view, 2> tags = {"recupero", "dispositivo"};
};

template <>
struct Record<RientroRequest> {
  static constexpr std::string_view expecting = "struct RientroRequest";
  static constexpr auto fields = std::tuple{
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
  static constexpr auto fields = std::tuple{field("epoch", &RientroResponse::epoch)};
};

template <>
struct Codec<RientroRequest> : DeclaredCodec<RientroRequest> {};
// Keeps each includer from instantiating the codec itself; one source file must hold the matching
// explicit instantiation, or the link fails.
extern template struct DeclaredCodec<RientroRequest>;

}  // namespace qv::protocol::json

namespace qv::protocol {

// Compact text: the request body, and the text the pending re-entry keeps.
std::string serialize_rientro_request(const RientroRequest& request);
// Nothing but white space may follow the request.
json::Result<RientroRequest> parse_rientro_request(std::string_view text);

}  // namespace qv::protocol
