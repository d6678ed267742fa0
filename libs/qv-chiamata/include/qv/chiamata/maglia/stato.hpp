#pragma once
// The state of one group call on this device: a full mesh of pairs, one per other member.
// The host keeps it between steps and reads it only through the view and the query.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/chiamata/riduttore/effetti.hpp"
#include "qv/chiamata/riduttore/stato.hpp"

namespace qv::chiamata {

enum class FaseDellaMaglia : std::uint8_t { Libera, Squilla, InChiamata };

enum class DettaglioDellaMaglia : std::uint8_t { InAttesa, MiCollego, Piena, NonSiApre, NonRaggiungibile, Nessuno };

enum class MotivoDellaFine : std::uint8_t {
  Uscita,
  UscitiTutti,
  ConnessionePersa,
  SenzaRisposta,
  NonRiuscita,
  RispostoAltrove,
  RifiutatoAltrove,
  Nessuno,
};

enum class TipoDiSvegliaDellaMaglia : std::uint8_t {
  ScadenzaChiamata,
  Riannodo,
  MisuraPeriodica,
  RicontrolloAutorizzazione,
  RinegoziazioneSchermo,
  SenzaSpettatori,
  AttesaRisposta,
  ControlloRelay,
  TettoConnessione,
  TettoCoppia,
};

struct SvegliaDellaMaglia {
  std::uint64_t id = 0;
  TipoDiSvegliaDellaMaglia tipo = TipoDiSvegliaDellaMaglia::ScadenzaChiamata;
  std::optional<std::string> call_id;  // ScadenzaChiamata
  std::uint64_t epoca = 0;             // the kinds that belong to one call
  std::uint64_t serial = 0;            // the kinds that belong to one pair
  std::uint64_t tentativo = 0;         // Riannodo
  std::uint64_t n = 0;                 // Riannodo: tries already made in this restart
  std::uint64_t conn = 0;              // MisuraPeriodica, ControlloRelay, TettoConnessione
  std::uint64_t neg = 0;               // RinegoziazioneSchermo
  std::uint64_t seq = 0;               // SenzaSpettatori
  bool operator==(const SvegliaDellaMaglia&) const = default;
};

struct RichiestaIceDellaMaglia {
  std::uint64_t id = 0;
  std::uint64_t epoca = 0;
  std::uint64_t serial = 0;
  bool operator==(const RichiestaIceDellaMaglia&) const = default;
};

enum class TipoDiPasso : std::uint8_t { Coppia, Apri, Entra, Squillo, Ricontrollo };

struct PassoDaAutorizzare {
  TipoDiPasso tipo = TipoDiPasso::Ricontrollo;
  std::uint64_t serial = 0;               // Coppia
  std::optional<ServerIceNoti> server;    // Coppia
  std::string chiamante;                  // Squillo
  bool operator==(const PassoDaAutorizzare&) const = default;
};

struct RichiestaDiAutorizzazione {
  std::uint64_t id = 0;
  std::uint64_t epoca = 0;
  PassoDaAutorizzare passo;
  std::string group_id;
  std::string call_id;
  std::optional<std::string> membro;
  bool operator==(const RichiestaDiAutorizzazione&) const = default;
};

enum class TipoDiOperazione : std::uint8_t {
  OffertaLocale,
  OffertaRemota,
  Risposta,
  OffertaSchermoRemota,
  RispostaSchermo,
};

// A window operation in flight; the window answers with the same id and connection.
struct OperazioneInCorso {
  std::uint64_t id = 0;
  std::uint64_t conn = 0;
  TipoDiOperazione tipo = TipoDiOperazione::OffertaLocale;
  bool riannodo = false;
  bool riannodo_ice = false;
  std::string offerta;
  // The member's screen offer being answered.
  std::uint64_t neg = 0;
  std::uint64_t seq = 0;
  std::optional<std::string> mid;
  bool protetto = false;
  bool operator==(const OperazioneInCorso&) const = default;
};

// The group's answer to an authorisation request.
struct RispostaDiAutorizzazione {
  std::string group_id;
  // Member key → the names under which the member takes part; member key → its devices.
  std::map<std::string, std::vector<std::string>> nomi;
  std::map<std::string, std::vector<std::string>> dispositivi;
  bool ammessa = false;
  bool operator==(const RispostaDiAutorizzazione&) const = default;
};

struct AutorizzazioneDelGruppo {
  std::string group_id;
  std::map<std::string, std::vector<std::string>> nomi;
  std::map<std::string, std::vector<std::string>> dispositivi;
  // Once set every check fails until the call's state is reset.
  bool revocata = false;
  bool operator==(const AutorizzazioneDelGruppo&) const = default;
};

// A member name listed in the roster signalling from a device the roster does not list.
bool dispositivo_fuori(const std::optional<AutorizzazioneDelGruppo>& rosa, std::string_view nome,
                       std::string_view dispositivo);
bool nome_ammesso(const std::optional<AutorizzazioneDelGruppo>& rosa, std::string_view nome);
// Installs or replaces the roster; on failure the roster stays revoked and empty. A roster
// already in place is replaced only by one that keeps every member key it had.
bool accetta(std::optional<AutorizzazioneDelGruppo>& rosa, const std::optional<RispostaDiAutorizzazione>& risposta,
             std::string_view group_id);

struct MembroDellaMaglia {
  std::string nome;
  bool ice_connessa = false;
  bool video_visto = false;
  bool operator==(const MembroDellaMaglia&) const = default;
};

struct OffertaSchermoInAttesa {
  std::string mid;
  std::uint64_t neg = 0;
  bool operator==(const OffertaSchermoInAttesa&) const = default;
};

struct CoppiaDellaMaglia {
  std::uint64_t serial = 0;
  std::uint32_t numero = 0;
  std::string nome;
  std::optional<std::string> dispositivo;
  bool offre = false;
  std::optional<std::uint64_t> conn;

  std::optional<std::uint64_t> sveglia_misura;
  std::optional<std::uint64_t> sveglia_tetto_connessione;
  std::optional<std::uint64_t> sveglia_tetto_coppia;
  std::optional<std::uint64_t> sveglia_rinegoziazione;
  std::optional<std::uint64_t> op_schermo_mio;
  std::optional<std::uint64_t> risposta_schermo_in_applicazione;

  std::optional<std::string> offerta_remota_in_attesa;
  // The pair's step authorized before the call's media were ready: its connection is built, with
  // these servers, once they are.
  std::optional<std::optional<ServerIceNoti>> autorizzata_prima_dei_media;
  std::optional<std::string> ultima_offerta_locale;
  std::optional<std::string> offerta_di_riannodo_rimandata;
  std::optional<std::string> ultima_descrizione_remota;
  std::optional<OffertaSchermoInAttesa> offerta_schermo;
  std::optional<std::string> mid_schermo_negoziato;
  std::optional<std::string> mid_schermo_suo;

  std::vector<std::string> candidati_remoti;
  std::vector<std::string> candidati_locali;

  std::uint64_t tentativi = 0;
  std::optional<std::uint64_t> controllo_ice_da;  // set while the ICE check runs
  bool descrizione_remota = false;
  bool descrizione_locale_inviata = false;
  bool offerta_in_attesa = false;
  bool risposta_in_applicazione = false;
  bool ice_stata_connessa = false;
  bool ice_connessa_ora = false;
  bool riannodo_avviato = false;
  bool riannodo_remoto = false;
  bool riannodo_rimandato_per_schermo = false;
  bool riannodo_diretto_rimandato = false;
  bool relay_aggiunto = false;
  bool video_remoto_visto = false;
  bool primo_fotogramma_visto = false;
  bool avviso_tetto_candidati = false;

  // The member's screen.
  SchermoSuo schermo_suo = SchermoSuo::MaiVisto;
  std::uint64_t seq_suo = 0;
  bool protetto_suo = false;
  bool mostrato_suo = false;
  // This device's screen towards the member.
  bool schermo_negoziato = false;
  bool schermo_offerto = false;
  bool rinegoziazione_in_coda = false;

  bool operator==(const CoppiaDellaMaglia&) const = default;
};

inline constexpr std::uint64_t kPrimaConnessioneDellaMaglia = 0x10000000001;
inline constexpr std::size_t kChiamateRecenti = 8;
inline constexpr std::size_t kMembriAlPiu = 11;

struct StatoDellaMaglia {
  FaseDellaMaglia fase = FaseDellaMaglia::Libera;
  std::optional<std::string> chiamante;  // while ringing
  bool video = false;                    // the phase's video flag

  std::optional<std::string> group_id;
  std::optional<std::string> call_id;
  std::vector<std::string> chiamate_recenti;
  std::optional<std::uint64_t> scadenza;
  std::optional<std::uint64_t> connessa_da;
  bool iniziata_da_me = false;

  std::vector<MembroDellaMaglia> membri;
  bool qualcuno_c_era = false;
  std::vector<std::string> presenti_mentre_squilla;

  std::vector<CoppiaDellaMaglia> coppie;
  // Remote candidates taken in the whole call from each member's device (name, device), trickled or
  // in its descriptions: a restart, a new connection or leaving and joining again gives it no more
  // addresses to have us check.
  std::map<std::pair<std::string, std::string>, std::uint32_t> candidati_remoti_ricevuti;

  std::vector<SvegliaDellaMaglia> sveglie;
  std::vector<std::uint64_t> sveglie_vive;

  std::vector<RichiestaIceDellaMaglia> richieste_ice;
  std::vector<RichiestaDiAutorizzazione> richieste_autorizzazione;
  std::vector<OperazioneInCorso> operazioni;

  std::optional<ServerIceNoti> server;
  bool server_ice_avuti = false;
  bool server_mancanti_detti = false;

  std::optional<AutorizzazioneDelGruppo> rosa;
  std::optional<std::uint64_t> sveglia_ricontrollo;

  bool muto = false;
  bool altoparlante = false;
  bool con_video = false;
  bool video_spento = false;
  bool girata = false;
  bool davanti = false;
  bool cattura_accesa = false;
  bool media_pronti = false;
  bool finestra_presentata = false;
  bool occupato = false;

  bool schermo_possibile_nella_finestra = false;
  bool schermo_chiesto = false;
  bool schermo_protetto = false;
  bool velo = false;
  std::optional<std::uint64_t> schermo_mio;
  std::uint64_t ultimo_seq = 0;
  std::vector<std::string> vedono_schermi;
  std::vector<std::string> secondo_segno;
  std::uint64_t neg = 0;

  std::uint64_t epoca = 0;
  std::uint64_t prossimo_id = 0;
  std::uint64_t connessioni = 0;
  std::uint32_t numero_coppie = 0;

  DettaglioDellaMaglia dettaglio = DettaglioDellaMaglia::Nessuno;
  std::optional<std::string> dettaglio_chi;

  UltimaFine fine = UltimaFine::Nessuna;
  MotivoDellaFine motivo = MotivoDellaFine::Nessuno;

  bool operator==(const StatoDellaMaglia&) const = default;
};

struct PersonaDellaMaglia {
  std::optional<std::uint64_t> conn;
  std::string nome;
  bool ice_connessa = false;
  bool video_visto = false;
  bool schermo_suo = false;
  bool vede_schermi = false;
  bool schermo_mio_offerto = false;
  bool secondo_segno = false;
  bool operator==(const PersonaDellaMaglia&) const = default;
};

struct SchermoDellaMaglia {
  std::optional<std::string> nome;  // none for this device's own screen
  std::optional<std::uint64_t> conn;
  std::optional<std::string> mid;
  std::uint64_t seq = 0;
  bool mio = false;
  bool protetto = false;
  bool operator==(const SchermoDellaMaglia&) const = default;
};

struct VistaDellaMaglia {
  std::optional<std::uint64_t> connessa_da;
  DettaglioDellaMaglia dettaglio = DettaglioDellaMaglia::Nessuno;
  std::optional<std::string> dettaglio_chi;
  std::vector<PersonaDellaMaglia> persone;
  std::vector<SchermoDellaMaglia> schermi;
  std::optional<std::string> group_id;
  std::optional<std::string> call_id;
  std::optional<std::string> chiamante;
  bool video = false;
  bool muto = false;
  bool altoparlante = false;
  bool con_video = false;
  bool video_spento = false;
  bool frontale = true;
  bool iniziata_da_me = false;
  bool schermo_possibile = false;
  SchermoPercheNo schermo_perche_no = SchermoPercheNo::Nessuno;
  bool velo = false;
  FaseDellaMaglia fase = FaseDellaMaglia::Libera;
  Avanzamento avanzamento = Avanzamento::Libera;
  UltimaFine fine = UltimaFine::Nessuna;
  MotivoDellaFine motivo = MotivoDellaFine::Nessuno;
  bool operator==(const VistaDellaMaglia&) const = default;
};

}  // namespace qv::chiamata
