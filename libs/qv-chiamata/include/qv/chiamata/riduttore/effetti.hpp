/*
 * Plain values by which a step tells its host what to do: the step appends them to a vector and
 * performs none of them itself. Effects on a connection name it by `conn`, and those whose outcome
 * must be matched also carry an `op`, a `ricevuta`, a `richiesta` or a timer id, which the
 * matching input in eventi.hpp brings back. What the interface shows travels the same way, as a
 * complete view inside VistaCambiata. Equality is defaulted throughout, so whole effects and views
 * can be compared.
 */
#pragma once
// The outputs of the one-to-one reducer, in the order the host carries them out. The
// variant's index is the output's number.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qv/chiamata/riduttore/stato.hpp"

namespace qv::chiamata {

// The sort key takes part in equality, so the same screen under a new `seq` makes the whole view
// compare as different.
struct VoceSchermo {
  std::optional<std::uint64_t> conn;
  std::optional<std::string> mid;
  bool mio = false;
  bool protetto = false;
  std::uint64_t seq = 0;  // sort key with the role character
  char ruolo = '0';
  bool operator==(const VoceSchermo&) const = default;
};

// Shared with the mesh's view. The "no reason" value is the last, 6, not 0: a value-initialised
// one would read as NonInChiamata, so the fields that hold it start explicitly at Nessuno.
enum class SchermoPercheNo : std::uint8_t {
  NonInChiamata,
  InAttesa,
  ChatBloccate,
  VistaAperta,
  NessunAltro,
  NessunoPuoVedere,
  Nessuno,
};

// Both the one-to-one view and the mesh's view carry this scale, although each has a phase enum of
// its own.
enum class Avanzamento : std::uint8_t { Libera, StaChiamando, Squilla, MiCollego, Connessa };

// A copy, independent of the state once made. `frontale` starts true where the state's
// `camera_posteriore` starts false: the two flags run in opposite senses.
struct VistaDellaChiamata {
  std::optional<std::uint64_t> connessa_ms;
  std::vector<VoceSchermo> schermi;
  std::optional<std::string> call_id;
  std::optional<std::string> peer;
  bool video = false;
  bool muto = false;
  bool altoparlante = false;
  bool con_video = false;
  bool video_spento = false;
  bool frontale = true;
  bool si_vede_l_altro = false;
  bool schermo_possibile = false;
  bool velo = false;
  Fase fase = Fase::Libera;
  Dettaglio dettaglio = Dettaglio::Nessuno;
  Avanzamento avanzamento = Avanzamento::Libera;
  UltimaFine ultima_fine = UltimaFine::Nessuna;
  bool ultima_mai_connessa = false;
  bool ultima_non_verificata = false;
  SchermoPercheNo schermo_perche_no = SchermoPercheNo::Nessuno;
  bool operator==(const VistaDellaChiamata&) const = default;
};

namespace effetto {

// `dispositivo` has a meaning only with Solo and TranneUno. With devices A, B and C and
// `dispositivo` B, Solo reaches B, TranneUno reaches A and C, and Tutti needs no name.
struct Segnale {
  Destinatario destinatario = Destinatario::Tutti;
  std::string dispositivo;
  std::string chiave_invio;
  std::string call_id;
  std::string payload;
  SegnaleChiamata tipo = SegnaleChiamata::Proposta;
  bool operator==(const Segnale&) const = default;
};
// The number returns in evento::RicevutaDelSegnale with whether the signal was delivered. The
// signal is wrapped rather than given an optional field, so the two kinds keep separate indexes.
struct SegnaleConRicevuta {
  Segnale segnale;
  std::uint64_t ricevuta = 0;
  bool operator==(const SegnaleConRicevuta&) const = default;
};
struct Altrove {
  UltimaFine come = UltimaFine::RispostoAltrove;
  bool operator==(const Altrove&) const = default;
};
struct EsitoDellaChiamata {
  std::string chiave_invio;
  EsitoChiamata esito = EsitoChiamata::Nessuna;
  std::uint32_t secondi = 0;
  bool operator==(const EsitoDellaChiamata&) const = default;
};
struct EsitoFallito {
  std::string chiave_invio;
  bool operator==(const EsitoFallito&) const = default;
};
// Even an empty effect needs its operator==: comparing two variants requires it of each
// alternative, or the comparison does not compile. Two effects of the same empty kind are always
// equal.
struct DimenticaProposta { bool operator==(const DimenticaProposta&) const = default; };
struct Presenta { bool operator==(const Presenta&) const = default; };
struct ChiudiFinestra { bool operator==(const ChiudiFinestra&) const = default; };
struct Traccia {
  std::string testo;
  bool operator==(const Traccia&) const = default;
};
struct ChiediAltriDispositivi { bool operator==(const ChiediAltriDispositivi&) const = default; };
struct RinfrescaServerIce { bool operator==(const RinfrescaServerIce&) const = default; };
// `richiesta` comes back in evento::ServerIcePerRichiesta, so an answer to an earlier request can
// be told from the one awaited.
struct ChiediServerIce {
  std::uint64_t richiesta = 0;
  std::uint64_t attesa_ms = 0;
  bool operator==(const ChiediServerIce&) const = default;
};
struct AudioDellaChiamata {
  bool acceso = false;
  bool altoparlante = false;
  bool operator==(const AudioDellaChiamata&) const = default;
};
// The host gets just the id and the time. What the timer is for stays in the state's Sveglia, and
// evento::SvegliaScaduta returns the id alone.
struct ArmaSveglia {
  std::uint64_t id = 0;
  std::uint64_t ms = 0;
  bool operator==(const ArmaSveglia&) const = default;
};
struct SvegliaTolta {
  std::uint64_t id = 0;
  bool operator==(const SvegliaTolta&) const = default;
};
// The number is chosen by the reducer, not the host, from a sequence that is never reset. The host
// must keep it with the connection and put it in its events, so that a late one from a closed
// connection cannot pass for the new one's.
struct Costruisci {
  std::uint64_t conn = 0;
  bool video = false;
  bool operator==(const Costruisci&) const = default;
};
// evento::OffertaPronta answers with the same `conn` and `op`; `op` is what separates two offers
// made on one connection.
struct Offri {
  std::uint64_t conn = 0;
  std::uint64_t op = 0;
  bool riannodo = false;
  bool operator==(const Offri&) const = default;
};
struct ApplicaOfferta {
  std::string sdp;
  std::uint64_t conn = 0;
  std::uint64_t op = 0;
  bool operator==(const ApplicaOfferta&) const = default;
};
// No sdp here: WebRTC can create an answer only after the remote offer is set, which
// ApplicaOfferta does first.
struct RispondiAllOfferta {
  std::uint64_t conn = 0;
  std::uint64_t op = 0;
  bool riannodo = false;
  bool operator==(const RispondiAllOfferta&) const = default;
};
// Has no `op`, and neither does evento::RispostaApplicata: two answers in flight on one connection
// could not be told apart.
struct ApplicaRisposta {
  std::string sdp;
  std::uint64_t conn = 0;
  bool operator==(const ApplicaRisposta&) const = default;
};
// WebRTC refuses a candidate while the connection has no remote description, hence the state's
// queue of remote candidates. Emitted ahead of the description, it would be lost.
struct AggiungiCandidato {
  std::string candidato;
  std::uint64_t conn = 0;
  bool operator==(const AggiungiCandidato&) const = default;
};
// The effects that name a connection and a switch, or a connection alone.
struct Microfono {
  std::uint64_t conn = 0;
  bool acceso = false;
  bool operator==(const Microfono&) const = default;
};
struct MotoreAudio {
  std::uint64_t conn = 0;
  bool acceso = false;
  bool operator==(const MotoreAudio&) const = default;
};
struct CambiaServer {
  std::uint64_t conn = 0;
  bool operator==(const CambiaServer&) const = default;
};
struct AggiungiRelay {
  std::uint64_t conn = 0;
  bool operator==(const AggiungiRelay&) const = default;
};
struct TracciaVideo {
  std::uint64_t conn = 0;
  bool acceso = false;
  bool operator==(const TracciaVideo&) const = default;
};
// `frontale` defaults to false here but to true in the view, so whoever builds this effect must
// set it; left alone, it does not ask for the front camera.
struct AvviaCattura {
  std::uint64_t conn = 0;
  bool frontale = false;
  bool operator==(const AvviaCattura&) const = default;
};
struct FermaCattura {
  std::uint64_t conn = 0;
  bool operator==(const FermaCattura&) const = default;
};
struct GiraTelecamera {
  std::uint64_t conn = 0;
  bool frontale = false;
  bool operator==(const GiraTelecamera&) const = default;
};
struct ChiediMisura {
  std::uint64_t conn = 0;
  bool operator==(const ChiediMisura&) const = default;
};
struct ChiudiConnessione {
  std::uint64_t conn = 0;
  bool operator==(const ChiudiConnessione&) const = default;
};
struct Velo {
  bool acceso = false;
  bool operator==(const Velo&) const = default;
};
struct ChiediSchermo {
  bool audio = false;
  bool operator==(const ChiediSchermo&) const = default;
};
// evento::OffertaSchermoPronta echoes `conn` and `op` and adds the mid, which names the screen's
// media section in the SDP.
struct AggiungiSchermo {
  std::uint64_t conn = 0;
  std::uint64_t op = 0;
  bool operator==(const AggiungiSchermo&) const = default;
};
struct AnnullaOfferta {
  std::uint64_t conn = 0;
  bool operator==(const AnnullaOfferta&) const = default;
};
struct MandaSchermo {
  std::uint64_t conn = 0;
  bool operator==(const MandaSchermo&) const = default;
};
struct TogliSchermo {
  std::uint64_t conn = 0;
  bool operator==(const TogliSchermo&) const = default;
};
// The mid is a plain string, while the state's is optional: this can be built only once the mid is
// known. Hiding needs the connection alone.
struct MostraSchermoRemoto {
  std::uint64_t conn = 0;
  std::string mid;
  bool operator==(const MostraSchermoRemoto&) const = default;
};
struct NascondiSchermoRemoto {
  std::uint64_t conn = 0;
  bool operator==(const NascondiSchermoRemoto&) const = default;
};
struct FermaCatturaSchermo { bool operator==(const FermaCatturaSchermo&) const = default; };
// An offer of the connection as it stands, kept for its answer, for the camera turned on since it
// was described.
struct RinegoziaLaTelecamera {
  std::uint64_t conn = 0;
  std::uint64_t op = 0;
  bool operator==(const RinegoziaLaTelecamera&) const = default;
};
// Carries the entire view, not a difference, so a receiver can replace the one it had without
// merging.
struct VistaCambiata {
  VistaDellaChiamata vista;
  bool operator==(const VistaCambiata&) const = default;
};

}  // namespace effetto

using EffettoDellaChiamata = std::variant<
    effetto::Segnale, effetto::SegnaleConRicevuta, effetto::Altrove, effetto::EsitoDellaChiamata,
    effetto::EsitoFallito, effetto::DimenticaProposta, effetto::Presenta, effetto::ChiudiFinestra, effetto::Traccia,
    effetto::ChiediAltriDispositivi, effetto::RinfrescaServerIce, effetto::ChiediServerIce,
    effetto::AudioDellaChiamata, effetto::ArmaSveglia, effetto::SvegliaTolta, effetto::Costruisci, effetto::Offri,
    effetto::ApplicaOfferta, effetto::RispondiAllOfferta, effetto::ApplicaRisposta, effetto::AggiungiCandidato,
    effetto::Microfono, effetto::MotoreAudio, effetto::CambiaServer, effetto::AggiungiRelay, effetto::TracciaVideo,
    effetto::AvviaCattura, effetto::FermaCattura, effetto::GiraTelecamera, effetto::ChiediMisura,
    effetto::ChiudiConnessione, effetto::Velo, effetto::ChiediSchermo, effetto::AggiungiSchermo,
    effetto::AnnullaOfferta, effetto::MandaSchermo, effetto::TogliSchermo, effetto::MostraSchermoRemoto,
    effetto::NascondiSchermoRemoto, effetto::FermaCatturaSchermo, effetto::VistaCambiata,
    effetto::RinegoziaLaTelecamera>;

// Catches an alternative added or removed, but not two swapped, which would silently renumber
// them. Indexes run from 0 to 41 and follow the variant's list, not the declarations above:
// VistaCambiata is 40 and RinegoziaLaTelecamera 41, though declared the other way round. Append
// new effects at the end and raise the count.
static_assert(std::variant_size_v<EffettoDellaChiamata> == 42);

}  // namespace qv::chiamata
