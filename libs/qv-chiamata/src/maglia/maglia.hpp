/*
 * Declares the worker that applies one event to the state of a group call. It changes the caller's
 * state in place and appends to the caller's list the effects that the host has to carry out, such
 * as arming a timer, sending a signal or writing a log line. Work that finishes later comes back
 * as another event, carrying an id or a connection number that the lookup helpers match against
 * the state. The timer durations and limits below the class are shared by the files that implement
 * it.
 */
#pragma once
// One step's work on the mesh: the transitions, split by what they concern across the files
// of this folder (the call's life, the pairs' negotiation, their health, the screen share),
// and the small helpers they share. Pairs are found again by serial after any call that may
// drop one, since dropping moves the others.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/chiamata/maglia/eventi.hpp"
#include "qv/chiamata/maglia/stato.hpp"
#include "qv/chiamata/schermo/messaggio_schermo.hpp"

namespace qv::chiamata {

// Holds references to the state and the effect list, so both must outlive it. It is meant for a
// single step: whatever has to last until the next event must be written into the state, since the
// object itself keeps nothing else but the time.
class Maglia {
 public:
  // The time is handed in by the caller and no clock is read here, so the same state, event and
  // time can be replayed.
  Maglia(StatoDellaMaglia& s, std::vector<EffettoDellaMaglia>& out, std::uint64_t ora) : s_(s), out_(out), ora_(ora) {}

  // The only public operation; the transitions below are reached from it, according to the type of
  // the event.
  void applica(EventoDellaMaglia evento);

 private:
  using Evento = EventoDellaMaglia;

  // Shared helpers.
  template <class E>
  void emetti(E effetto) {
    // Effects are appended in the order of the calls, so a transition that emits a stop before a
    // start hands them over in that order.
    out_.emplace_back(std::move(effetto));
  }
  template <class E>
  void media(E effetto) {
    // Wrapped twice: the media effect first becomes an EffettoDellaChiamata, then the Media
    // alternative of the mesh's own effects. Passing it to emetti instead would skip the inner
    // wrapping.
    out_.emplace_back(effetto_maglia::Media{EffettoDellaChiamata{std::move(effetto)}});
  }
  void diario(std::string testo);
  void diario_coppia(const CoppiaDellaMaglia& c, std::string_view coda);
  // Raises the counter before returning it, so the field holds the last id given out: at 41 this
  // returns 42 and leaves 42. Ids must not be reused, because late events are told apart from
  // current ones by id alone.
  std::uint64_t nuovo_id() { return ++s_.prossimo_id; }
  // Returns the id the timer was given, which the caller must keep if it wants to stop the timer
  // early. The flag offre changes the duration of Riannodo timers only.
  std::uint64_t arma(SvegliaDellaMaglia sveglia, bool offre = false);
  void ferma_sveglia(std::uint64_t id);
  // Also empties the optional, so the owner is not left with the id of a timer that is gone and a
  // second call does nothing.
  void ferma_se_armata(std::optional<std::uint64_t>& id);
  void ferma_sveglie_vive();
  bool in_chiamata() const { return s_.fase == FaseDellaMaglia::InChiamata; }
  // The three pair lookups return null when nothing matches. Otherwise the pointer leads into the
  // state's own collection, so it must not be kept across a call that adds or drops pairs.
  CoppiaDellaMaglia* coppia_per_serial(std::uint64_t serial);
  CoppiaDellaMaglia* coppia_per_conn(std::uint64_t conn);
  CoppiaDellaMaglia* coppia_per_nome(std::string_view nome);
  MembroDellaMaglia* membro(std::string_view nome);
  // Both the id and the connection must match, so a result that names another connection is not
  // taken for this one.
  OperazioneInCorso* operazione(std::uint64_t id, std::uint64_t conn);
  // Hands the operation over and forgets it: a second result with the same id finds nothing, which
  // keeps one completion from being handled twice.
  std::optional<OperazioneInCorso> prendi_operazione(std::uint64_t id, std::uint64_t conn);
  bool operazione_per(std::uint64_t conn) const;
  bool operazione_per(std::uint64_t conn, TipoDiOperazione tipo) const;
  // True only for a local offer marked riannodo; an ordinary local offer on the same connection
  // does not count.
  bool offerta_di_riannodo_in_volo(std::uint64_t conn) const;
  void manda_al_membro(const CoppiaDellaMaglia& c, SegnaleChiamata tipo, std::string payload);
  // Leaving out the name clears the one set before, so a new detail does not inherit the member of
  // the old one.
  void metti_dettaglio(DettaglioDellaMaglia d, std::optional<std::string> chi = std::nullopt);
  void segna_ice_del_membro(std::string_view nome, bool connessa);

  // Members and the reset.
  void aggiungi_membro(const std::string& nome);
  // Drops the member's pair as well, so pointers to pairs taken before the call are no longer good
  // after it.
  void togli_membro(const std::string& nome);
  // Closes everything and goes back to a fresh state, keeping only what has to outlive a call.
  void azzera();
  void aggiungi_recente(const std::string& call_id);

  // The call's life and its authorisation.
  void apri(const evento_maglia::Apri& e);
  void rispondi(const evento_maglia::Rispondi& e);
  void chiusa_dall_account();
  void rifiuto_del_sistema(const evento_maglia::RifiutoDelSistema& e);
  void avviso_del_gruppo(const evento_maglia::AvvisoDelGruppo& e);
  void risposta_autorizzazione(const evento_maglia::RispostaAutorizzazione& e);
  void imposta_contesto(const std::string& group_id, const std::string& call_id, bool video);
  void chiedi_autorizzazione(PassoDaAutorizzare passo, std::optional<std::string> membro = std::nullopt);
  void arma_ricontrollo();
  // The pairs authorized before the media were ready, built now that they are.
  void costruisci_le_coppie_autorizzate();
  void arma_scadenza();
  void resta_solo(MotivoDellaFine motivo);
  void termina(UltimaFine fine, MotivoDellaFine motivo, std::string_view da);
  // The member is gone after a failed offer or answer: the call ends when nobody is left.
  void togli_e_forse_termina(const std::string& nome);
  void sveglia_scadenza(const SvegliaDellaMaglia& sv);
  void sveglia_ricontrollo(const SvegliaDellaMaglia& sv);

  // Pairs: creation, negotiation, candidates, the media switches.
  void nuova_coppia(const std::string& nome, bool offre, std::optional<std::string> offerta,
                    std::optional<std::string> dispositivo);
  void risposta_server_ice(const evento_maglia::RispostaServerIce& e);
  void server_ice_arrivati(const evento_maglia::ServerIceArrivati& e);
  void costruisci_connessione(std::uint64_t serial, const std::optional<ServerIceNoti>& server);
  void offri(std::uint64_t serial, bool riannodo);
  void offerta_pronta(const evento_maglia::OffertaPronta& e);
  void segnale_del_membro(const evento_maglia::SegnaleDelMembro& e);
  void ricevi_proposta(const std::string& nome, std::string offerta, const std::string& dispositivo);
  void ricevi_candidato(CoppiaDellaMaglia& c, std::string candidato);
  // The member's description with no more candidates than the pair has left to take in the call.
  std::string candidati_entro_il_tetto(CoppiaDellaMaglia& c, std::string_view sdp);
  // The member's device's count of remote candidates taken in this call.
  std::uint32_t& candidati_ricevuti(const CoppiaDellaMaglia& c);
  void candidati_oltre_il_tetto(CoppiaDellaMaglia& c);
  bool controlla_dispositivo(CoppiaDellaMaglia& c, const std::string& dispositivo);
  void incrocio(std::uint64_t serial, std::string offerta);
  void offerta_di_riannodo(std::uint64_t serial, std::string offerta);
  void applica_offerta(CoppiaDellaMaglia& c, std::string offerta, bool riannodo);
  void offerta_applicata(const evento_maglia::OffertaApplicata& e);
  void risposta_pronta(const evento_maglia::RispostaPronta& e);
  void risposta_applicata(const evento_maglia::RispostaApplicata& e);
  void candidato_locale(const evento_maglia::CandidatoLocale& e);
  void manda_candidati_locali(CoppiaDellaMaglia& c);
  void passa_candidati_remoti(CoppiaDellaMaglia& c);
  void chiudi_connessione(CoppiaDellaMaglia& c);
  void cambia_muto();
  void cambia_video();
  void gira();
  void cambia_altoparlante();
  void dietro_davanti(bool davanti);
  void applica_microfono();
  void applica_video();

  // Pair health.
  void stato_ice(const evento_maglia::StatoIce& e);
  void avvia_riannodo(CoppiaDellaMaglia& c);
  void sveglia_riannodo(const SvegliaDellaMaglia& sv);
  void membro_perso(std::string nome);
  void sveglia_attesa_risposta(const SvegliaDellaMaglia& sv);
  void sveglia_tetto(const SvegliaDellaMaglia& sv);
  bool aggiungi_relay(CoppiaDellaMaglia& c, bool forzato);
  void sveglia_controllo_relay(const SvegliaDellaMaglia& sv);
  void via_diretta(std::uint64_t conn);
  void pianifica(std::uint64_t serial);
  void sveglia_misura(const SvegliaDellaMaglia& sv);
  void misura(const evento_maglia::Misura& e);
  void video_remoto(std::uint64_t conn);
  void primo_fotogramma(std::uint64_t conn);
  void connessione_mancata(std::uint64_t conn);

  // Screen share.
  bool condivide() const { return s_.schermo_mio.has_value(); }
  bool vede_schermi(std::string_view nome) const;
  bool qualcuno_vede() const;
  bool negoziazione_in_volo(const CoppiaDellaMaglia& c) const;
  bool schermo_in_volo(const CoppiaDellaMaglia& c) const;
  void manda_schermo(const CoppiaDellaMaglia& c, const MessaggioSchermo& m);
  MessaggioSchermo messaggio_di_condivisione() const;
  void velo_spento();
  void condividi_schermo(const evento_maglia::CondividiSchermo& e);
  void schermo_pronto();
  void schermo_negato();
  void schermo_finito();
  void ferma_schermo_da_qui();
  void ferma_schermo();
  void ferma_schermo_in_silenzio();
  void offri_schermo(CoppiaDellaMaglia& c);
  void offerta_schermo_pronta(const evento_maglia::OffertaSchermoPronta& e);
  void sveglia_rinegoziazione(const SvegliaDellaMaglia& sv);
  void annulla_offerta_schermo(CoppiaDellaMaglia& c, bool dopo_il_riannodo);
  void ricevi_schermo(std::uint64_t serial, const std::string& payload);
  void schermo_del_membro(CoppiaDellaMaglia& c, bool su, std::uint64_t seq, const std::optional<std::string>& mid,
                          bool protetto);
  void mostra_schermo_del_membro(CoppiaDellaMaglia& c, std::uint64_t seq, const std::optional<std::string>& mid,
                                 bool protetto);
  void offerta_schermo_del_membro(CoppiaDellaMaglia& c, const MessaggioSchermo& m);
  void offerta_schermo_applicata(const OperazioneInCorso& op, bool ok);
  void risposta_schermo_pronta(const OperazioneInCorso& op, const std::optional<std::string>& risposta);
  void risposta_schermo_applicata(CoppiaDellaMaglia& c, bool ok);
  void passo_schermo(CoppiaDellaMaglia& c);
  void capacita_del_membro(const std::string& nome, bool vede);
  void arma_senza_spettatori();
  void sveglia_senza_spettatori(const SvegliaDellaMaglia& sv);
  void traccia_schermo(const evento_maglia::TracciaSchermo& e);

  // Takes the id of a timer that has fired; an id no longer on the list is ignored.
  void sveglia(std::uint64_t id);

  // Changed as the step goes on, so a helper sees what the earlier ones wrote. There is no
  // rollback: a transition should check its conditions before it starts changing things.
  StatoDellaMaglia& s_;
  std::vector<EffettoDellaMaglia>& out_;
  // The same value for the whole step, in milliseconds.
  std::uint64_t ora_;
};

// The durations are in milliseconds, so this one is 60 seconds. They are turned into timers by
// durata, in passo.cpp.
inline constexpr std::uint64_t kScadenzaMs = 60'000;
// Shared by four kinds of timer (SenzaSpettatori, AttesaRisposta, TettoConnessione and
// TettoCoppia), so changing it moves all four.
inline constexpr std::uint64_t kTettoMs = 30'000;
inline constexpr std::uint64_t kControlloRelayMs = 1'500;
inline constexpr std::uint64_t kMisuraMs = 4'000;
inline constexpr std::uint64_t kRinegoziazioneMs = 10'000;
inline constexpr std::uint64_t kRicontrolloMs = 1'000;
inline constexpr std::uint32_t kCandidatiRemotiAlPiu = 64;
inline constexpr std::size_t kMidAlPiu = 64;

// The view points at static text and stays valid after the call. It can be empty, for the last of
// the reasons.
std::string_view parola_del_motivo(MotivoDellaFine motivo);

}  // namespace qv::chiamata
