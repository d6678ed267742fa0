#pragma once
// The state of the one-to-one call cell. It moves into each step and comes back; the host
// keeps it between steps and never looks inside beyond what the view and the guard need.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qv/protocol/chiamate/segnale_chiamata.hpp"

namespace qv::chiamata {

using protocol::SegnaleChiamata;

enum class Fase : std::uint8_t { Libera, InUscita, InArrivo, Attiva };

enum class UltimaFine : std::uint8_t { DaQui, DaLaggiu, SenzaRisposta, Guasto, RispostoAltrove, RifiutatoAltrove, Nessuna };

enum class Dettaglio : std::uint8_t { Connessa, Instabile, Riannodo, Nessuno };

enum class EsitoChiamata : std::uint8_t { Persa, SenzaRisposta, Durata, Fallita, Nessuna };

// Whom a signal goes to: every device of the peer, only the named one, or all but it.
enum class Destinatario : std::uint8_t { Tutti, Solo, TranneUno };

enum class StatoIceDellaFinestra : std::uint8_t { Connessa, Disconnessa, Fallita, Altro };

// 0 none, 1 some, 2 unknown.
enum class AltriDispositivi : std::uint8_t { Nessuno, Alcuni, Ignoto };

struct DatiDellaChiamata {
  std::string call_id;
  std::string peer;
  std::optional<std::string> chiave_invio;
  bool gli_ho_scritto = false;
  bool richiesta_aperta = false;
  bool video = false;
  bool operator==(const DatiDellaChiamata&) const = default;
};

struct ServerIceNoti {
  std::uint64_t quanti = 0;
  std::uint64_t scadenza_s = 0;
  bool operator==(const ServerIceNoti&) const = default;
};

enum class TipoDiSveglia : std::uint8_t {
  Uscita,
  Squillo,
  Risposta,
  Grazia,
  Riannodo,
  Misura,
  Relay,
  Rinegoziazione,
  // The peer's end signal awaited after its DTLS close.
  ChiusaDalPari,
};

struct Sveglia {
  std::uint64_t id = 0;
  TipoDiSveglia tipo = TipoDiSveglia::Uscita;
  std::string call_id;         // kinds 0 to 3 and 8
  std::string dispositivo;     // kind 3
  std::uint64_t generazione = 0;  // kind 3
  std::uint64_t episodio = 0;  // kind 4
  std::int32_t tentativo = 0;  // kind 4
  bool offerente = false;      // kind 4
  std::uint64_t numero = 0;    // conn for kinds 5, 6 and 8, negotiation for kind 7
  bool operator==(const Sveglia&) const = default;
};

struct RichiestaIce {
  std::uint64_t id = 0;
  std::uint64_t generazione = 0;
  bool offerente = false;
  std::optional<std::string> offerta;
  bool operator==(const RichiestaIce&) const = default;
};

struct RinegoziazioneSua {
  std::uint64_t op = 0;
  bool rispondendo = false;
  bool protetto = false;
  std::uint64_t neg = 0;
  std::uint64_t seq = 0;
  std::optional<std::string> mid;
  bool operator==(const RinegoziazioneSua&) const = default;
};

enum class SchermoSuo : std::uint8_t { MaiVisto, Acceso, Spento };

// This side's screen offer waiting for its answer. Once its deadline passes the share it carried
// ends, but the offer waits one more period: the peer may have applied it already, and only its
// answer leaves both connections alike.
struct OffertaSchermoMia {
  std::string mid;
  std::uint64_t neg = 0;
  bool scaduta = false;
  bool operator==(const OffertaSchermoMia&) const = default;
};

struct StatoDellaChiamata {
  // Call and outcome.
  Fase fase = Fase::Libera;
  DatiDellaChiamata dati;  // meaningful outside phase 0 only
  std::optional<std::uint64_t> risposta_ms;
  std::optional<std::uint64_t> connessa_ms;
  UltimaFine ultima_fine = UltimaFine::Nessuna;
  // The last call never connected: it failed first, or was answered and ended before it did. It
  // did not break off, it never began.
  bool ultima_mai_connessa = false;
  // And it failed because the connection's peer could not be verified, here or at the other end.
  bool ultima_non_verificata = false;
  Dettaglio dettaglio = Dettaglio::Nessuno;
  // The call connected after its answer, on one of its connections: a hang-up or a failure after
  // that ends a call that took place, however its later connections fared.
  bool collegata = false;
  // The peer's media reached us after the answer: the call talked, whatever a later word of the
  // peer's says of the connection it is on.
  bool parlata = false;
  bool ho_chiamato = false;
  bool risposto_qui = false;
  bool accettata_inviata = false;
  std::uint64_t generazione_chiamata = 0;
  AltriDispositivi altri_dispositivi = AltriDispositivi::Nessuno;
  bool occupato_nel_gruppo = false;

  // Media switches.
  bool muto = false;
  bool altoparlante = false;
  bool con_video = false;
  bool video_spento = false;
  bool camera_posteriore = false;
  bool davanti = false;
  bool cattura_attiva = false;
  // The camera turned on after the connection was described, waiting to be offered, and the step
  // of our offer of it while it is being made.
  bool telecamera_da_offrire = false;
  std::optional<std::uint64_t> offerta_telecamera;
  bool video_remoto_traccia = false;
  bool video_remoto_fotogrammi = false;

  // Connection.
  std::optional<std::uint64_t> conn;
  bool offerente = false;
  std::optional<ServerIceNoti> server_ice;
  bool ice_chiesti = false;
  std::optional<RichiestaIce> richiesta_ice;
  std::optional<std::string> offerta_remota;
  std::optional<std::string> descrizione_remota;
  std::optional<std::string> dispositivo_pari;
  std::optional<std::string> dispositivo_risposta;
  std::set<std::string> dispositivi_vivi;
  std::set<std::string> dispositivi_con_risposta;
  bool remota_applicata = false;
  std::vector<std::pair<std::string, std::string>> candidati_remoti_in_coda;
  // Remote candidates taken in the whole call, trickled or in the peer's descriptions (cap 64): a
  // restart or a new connection the peer asks for gives it no more addresses to have us check.
  std::uint32_t candidati_remoti_contati = 0;
  bool candidati_oltre_tetto_detto = false;
  bool candidati_locali_liberi = false;
  std::vector<std::string> candidati_locali_in_coda;
  bool offerta_in_volo = false;
  bool risposta_in_applicazione = false;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ricevute_attese;
  bool ice_connessa_una_volta = false;
  bool ice_connessa_ora = false;
  std::optional<std::uint64_t> misura_sveglia;
  std::optional<std::uint64_t> relay_sveglia;  // the instant it was armed
  bool relay_aggiunto = false;

  // Reconnection.
  bool in_riannodo = false;
  std::uint64_t episodio_riannodo = 0;
  std::vector<std::uint64_t> offerte_riannodo;
  std::vector<std::pair<std::uint64_t, std::string>> offerte_sue;
  bool riannodo_in_corso = false;
  std::optional<std::string> riannodo_rimandato;
  bool riannodo_mio_rimandato = false;
  bool al_verde_rimandato = false;
  bool impronta_nuova_usata = false;
  // The connection's peer showed another certificate before any was proved.
  bool pari_non_verificato = false;
  std::uint32_t riannodi_inapplicabili = 0;
  std::optional<std::pair<std::uint64_t, std::optional<std::string>>> ripristino;
  std::optional<std::uint64_t> op_risposta_riannodo;
  std::optional<std::uint64_t> op_nuova_connessione;
  // The connection the peer closed while a negotiation ran: its close is weighed once nothing is
  // being agreed on it any more.
  std::optional<std::uint64_t> chiusa_in_sospeso;

  // Screen sharing.
  bool schermo_possibile_qui = false;
  bool capacita_annunciata = false;
  bool schermo_capace_laggiu = false;
  bool schermo_chiesto = false;
  bool schermo_protetto = false;
  bool velo = false;
  std::optional<std::uint64_t> schermo_mio;
  bool schermo_in_invio = false;
  bool transceiver_schermo = false;
  bool rinegozia_in_coda = false;
  std::optional<std::uint64_t> rinegozia_op;
  std::optional<std::uint64_t> rinegozia_sveglia;
  std::optional<OffertaSchermoMia> offerta_schermo;
  std::optional<std::uint64_t> applica_risposta_schermo;  // negotiation
  std::optional<RinegoziazioneSua> rinegoziazione_sua;
  std::optional<std::string> mid_schermo_mio;
  SchermoSuo schermo_suo = SchermoSuo::MaiVisto;
  std::uint64_t schermo_suo_seq = 0;
  std::optional<std::string> schermo_suo_mid;
  bool schermo_suo_protetto = false;
  bool schermo_suo_mostrato = false;
  std::uint64_t seq_schermo = 0;
  std::uint64_t neg_schermo = 0;

  // The peer and call id of the last ends that came for no call of ours: their offer, behind them,
  // must not ring. Kept across calls.
  std::vector<std::pair<std::string, std::string>> fini_senza_chiamata;

  std::vector<Sveglia> sveglie;
  // Numbers connections, operations, timers and receipts; never reset.
  std::uint64_t seq = 0;

  // Answered or active: the connection guard then lets addresses through.
  bool attiva() const { return fase == Fase::Attiva || risposta_ms.has_value(); }

  bool operator==(const StatoDellaChiamata&) const = default;
};

}  // namespace qv::chiamata
