/*
 * Plain values that carry into a step what the user, the peer, the account's other devices, the
 * timers and the connection have done. Each step consumes one, by value, and may answer with
 * effects. Many are themselves answers to earlier effects and repeat the `conn`, `op`, request,
 * receipt or timer number they were given, so the reducer can recognise a stale one. A host must
 * therefore return those numbers unchanged.
 */
#pragma once
// The inputs of the one-to-one reducer. The variant's index is the input's number, which the
// host relies on.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "qv/chiamata/riduttore/stato.hpp"

namespace qv::chiamata {

namespace evento {

// Same fields, in the same order, as the state's DatiDellaChiamata; a field added to one probably
// concerns the other.
struct Chiama {
  std::string call_id;
  std::string peer;
  std::optional<std::string> chiave_invio;
  bool gli_ho_scritto = false;
  bool richiesta_aperta = false;
  bool video = false;
};
struct Rispondi { bool con_telecamera = false; };
struct RifiutaChiamata {};
struct Riattacca {};
struct Muto {};
struct CambiaVideo {};
struct Gira {};
struct Altoparlante {};
struct DietroDavanti { bool davanti = false; };
struct ChiusuraDallAccount {};
struct CondividiSchermo {
  bool con_audio = false;
  bool protetto = false;
};
struct FermaSchermo {};
struct SoVedereLoSchermo { bool ok = false; };
// `dispositivo` says which of the peer's devices is speaking, which matters because several may
// signal for the same call id. CopiaDaAltroDispositivo has no such field.
struct SegnaleDelPari {
  std::string peer;
  std::string call_id;
  SegnaleChiamata tipo = SegnaleChiamata::Proposta;
  std::string payload;
  std::string dispositivo;
  std::optional<std::string> chiave_invio;
  bool gli_ho_scritto = false;
  bool richiesta_aperta = false;
};
struct CopiaDaAltroDispositivo {
  std::string peer;
  std::string call_id;
  SegnaleChiamata tipo = SegnaleChiamata::Proposta;
  std::string payload;
};
// The `chiamata::` qualifier is required: inside this namespace the struct's own name hides the
// enum. An unset value means unknown, whereas the state starts from Nessuno.
struct AltriDispositivi { chiamata::AltriDispositivi valore = chiamata::AltriDispositivi::Ignoto; };
struct OccupatoNelGruppo { bool occupato = false; };
// Brings only how many servers there are and when they expire, never their addresses. An empty
// optional means there are none to report, which differs from a value whose `quanti` is 0.
struct ServerIceNuovi { std::optional<ServerIceNoti> server; };
struct AlVerde { std::uint64_t conn = 0; };
struct ServerIcePerRichiesta {
  std::optional<ServerIceNoti> server;
  std::uint64_t richiesta = 0;
};
struct RicevutaDelSegnale {
  std::uint64_t ricevuta = 0;
  bool consegnato = false;
};
struct SvegliaScaduta { std::uint64_t id = 0; };
struct ConnessioneMancata { std::uint64_t conn = 0; };
// The connection's peer showed a certificate other than the one its description names, before any
// was proved: the call's end then tells the peer why.
struct PariNonVerificato { std::uint64_t conn = 0; };
// Failure is an empty optional, not an empty string, and so needs no `ok` flag. Inputs that bring
// back no text, such as OffertaApplicata, carry the flag instead.
struct OffertaPronta {
  std::optional<std::string> sdp;
  std::uint64_t conn = 0;
  std::uint64_t op = 0;
};
struct OffertaApplicata {
  std::uint64_t conn = 0;
  std::uint64_t op = 0;
  bool ok = false;
};
struct RispostaPronta {
  std::optional<std::string> sdp;
  std::uint64_t conn = 0;
  std::uint64_t op = 0;
};
struct RispostaApplicata {
  std::uint64_t conn = 0;
  bool ok = false;
};
struct CandidatoLocale {
  std::string candidato;
  std::uint64_t conn = 0;
};
// Altro, the default, stands for each ICE state besides the three named ones, so the host must map
// every state it receives to one of four.
struct StatoIce {
  std::uint64_t conn = 0;
  StatoIceDellaFinestra stato = StatoIceDellaFinestra::Altro;
};
struct VideoRemoto { std::uint64_t conn = 0; };
struct PrimoFotogramma { std::uint64_t conn = 0; };
struct CatturaFallita { std::uint64_t conn = 0; };
struct Misure {
  std::uint64_t conn = 0;
  std::uint64_t rtp_in = 0;
  std::uint64_t rtp_out = 0;
  std::uint64_t fotogrammi_in = 0;
  std::uint64_t decodificati = 0;
  std::uint64_t fotogrammi_out = 0;
};
struct SchermoPronto {};
struct SchermoNegato {};
struct SchermoFinito {};
// Text and mid are separately optional, so a reader must check both before using either.
struct OffertaSchermoPronta {
  std::optional<std::string> sdp;
  std::optional<std::string> mid;
  std::uint64_t conn = 0;
  std::uint64_t op = 0;
};
struct TracciaSchermo {
  std::string mid;
  std::uint64_t conn = 0;
};
// The camera turned on on a connection described without it: the peer learns of it by a
// renegotiation.
struct TelecameraAggiunta { std::uint64_t conn = 0; };
// The peer closed the connection's DTLS association, as its end does when it hangs up.
struct ChiusaDalPari { std::uint64_t conn = 0; };

}  // namespace evento

using EventoDellaChiamata = std::variant<
    evento::Chiama, evento::Rispondi, evento::RifiutaChiamata, evento::Riattacca, evento::Muto, evento::CambiaVideo,
    evento::Gira, evento::Altoparlante, evento::DietroDavanti, evento::ChiusuraDallAccount, evento::CondividiSchermo,
    evento::FermaSchermo, evento::SoVedereLoSchermo, evento::SegnaleDelPari, evento::CopiaDaAltroDispositivo,
    evento::AltriDispositivi, evento::OccupatoNelGruppo, evento::ServerIceNuovi, evento::AlVerde,
    evento::ServerIcePerRichiesta, evento::RicevutaDelSegnale, evento::SvegliaScaduta, evento::ConnessioneMancata,
    evento::PariNonVerificato, evento::OffertaPronta, evento::OffertaApplicata, evento::RispostaPronta, evento::RispostaApplicata,
    evento::CandidatoLocale, evento::StatoIce, evento::VideoRemoto, evento::PrimoFotogramma, evento::CatturaFallita,
    evento::Misure, evento::SchermoPronto, evento::SchermoNegato, evento::SchermoFinito, evento::OffertaSchermoPronta,
    evento::TracciaSchermo, evento::TelecameraAggiunta, evento::ChiusaDalPari>;

// Guards the count, not the order. Indexes run from 0 for Chiama to 40 for ChiusaDalPari;
// inserting an input in the middle and raising the count would compile, yet shift every later
// number the host relies on.
static_assert(std::variant_size_v<EventoDellaChiamata> == 41);

}  // namespace qv::chiamata
