#pragma once
// One step's work on the state: the transitions, split by what they concern across the
// files of this folder, and the small helpers they share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/chiamata/riduttore/effetti.hpp"
#include "qv/chiamata/riduttore/eventi.hpp"
#include "qv/chiamata/riduttore/stato.hpp"
#include "qv/chiamata/schermo/messaggio_schermo.hpp"

namespace qv::chiamata {

class Riduttore {
 public:
  Riduttore(StatoDellaChiamata& s, std::vector<EffettoDellaChiamata>& out, std::uint64_t ora)
      : s_(s), out_(out), ora_(ora) {}

  void applica(EventoDellaChiamata evento);
  void regola_del_relay();
  // A close put off while a negotiation ran, weighed once the connection is still.
  void regola_della_chiusura();

 private:
  // Shared helpers.
  template <class E>
  void emetti(E effetto) {
    out_.emplace_back(std::move(effetto));
  }
  void traccia(std::string testo) { emetti(effetto::Traccia{std::move(testo)}); }
  std::uint64_t numero() { return ++s_.seq; }
  std::uint64_t arma(Sveglia sveglia, std::uint64_t ms);
  void togli_sveglia(std::uint64_t id, bool con_effetto);
  bool chiave_presente() const { return s_.fase != Fase::Libera && s_.dati.chiave_invio.has_value(); }
  // To the bound device when there is one, else to all.
  void manda_al_pari(SegnaleChiamata tipo, std::string payload);
  effetto::Segnale segnale(Destinatario destinatario, std::string dispositivo, SegnaleChiamata tipo,
                           std::string payload) const;
  bool da_altro_dispositivo(const std::string& dispositivo) const {
    return !dispositivo.empty() && s_.dispositivo_pari && *s_.dispositivo_pari != dispositivo;
  }
  bool server_ice_freschi() const;

  // Set-up, ringing and answer.
  void chiama(evento::Chiama e);
  void segnale_del_pari(evento::SegnaleDelPari e);
  void ricevi_proposta(evento::SegnaleDelPari e);
  void rispondi(evento::Rispondi e);
  void risposta_pronta(evento::RispostaPronta e);
  void ricevuta(evento::RicevutaDelSegnale e);
  void manda_accettata();
  void ricevi_accettata(const std::string& dispositivo);
  void ricevi_risposta(std::string sdp, const std::string& dispositivo);
  void copia(evento::CopiaDaAltroDispositivo e);
  void chiusura_dall_account();

  // Media connection and ICE.
  void prepara_connessione(bool offerente, std::optional<std::string> offerta);
  // Whether the offer was applied, and the op that applies it.
  std::pair<bool, std::uint64_t> crea_connessione(bool offerente, std::optional<std::string> offerta);
  void server_per_richiesta(evento::ServerIcePerRichiesta e);
  void server_nuovi(evento::ServerIceNuovi e);
  void offerta_pronta(evento::OffertaPronta e);
  void telecamera_aggiunta(std::uint64_t conn);
  void offri_la_telecamera();
  void offerta_della_telecamera_pronta(evento::OffertaPronta e);
  void offerta_applicata(evento::OffertaApplicata e);
  void risposta_applicata(evento::RispostaApplicata e);
  void candidato_locale(evento::CandidatoLocale e);
  void ricevi_candidato(std::string candidato, const std::string& dispositivo);
  // The peer's description with no more candidates than the call has left to take.
  std::string candidati_entro_il_tetto(std::string_view sdp);
  void candidati_oltre_il_tetto();
  void libera_candidati_locali();
  void libera_candidati_remoti(const std::optional<std::string>& dispositivo);
  void stato_ice(evento::StatoIce e);
  void aggiorna_connessa();
  void arma_misura();
  void misure(const evento::Misure& e);
  void sveglia_relay(std::uint64_t conn);
  bool aggiungi_relay(bool forzato_dal_riannodo, bool forzato_dalla_sveglia);
  void sincronizza_audio();
  void sincronizza_camera();
  bool camera_accesa() const;
  void chiudi_connessione();

  // Reconnection.
  void sveglia_riannodo(const Sveglia& sveglia);
  void arma_riannodo(std::uint64_t episodio, std::int32_t tentativo);
  void avvia_riannodo();
  void al_verde(std::uint64_t conn);
  void ricevi_proposta_di_riannodo(std::string offerta);
  void riannodo_inapplicabile(std::uint64_t op, std::string offerta_fallita);
  void esegui_proposta_rimandata();
  void esegui_rimandati();
  bool connessione_ferma() const;

  // Screen sharing.
  void manda_schermo_al_pari(const MessaggioSchermo& messaggio);
  // This side's share is on: its sequence number, the mid and whether it is protected.
  MessaggioSchermo messaggio_di_condivisione(std::optional<std::string> mid) const;
  void annuncia_capacita();
  void condividi_schermo(evento::CondividiSchermo e);
  void schermo_pronto();
  void schermo_negato();
  void schermo_finito();
  void ferma_schermo();
  void avvia_rinegoziazione();
  void offerta_schermo_pronta(evento::OffertaSchermoPronta e);
  void sveglia_rinegoziazione(std::uint64_t neg);
  bool risposta_schermo_applicata(bool ok);
  bool offerta_sua_applicata(const evento::OffertaApplicata& e);
  bool risposta_sua_pronta(const evento::RispostaPronta& e);
  void ricevi_schermo(const std::string& payload, const std::string& dispositivo);
  void ricevi_offerta_schermo(const MessaggioSchermo& m);
  void schermo_del_pari(bool su, std::uint64_t seq, const std::optional<std::string>& mid, bool protetto);
  void ferma_schermo_mio();
  void finisci_schermo_mio();
  void togli_rinegoziazione();
  void velo_spento();
  std::uint64_t prossimo_seq_schermo();
  char ruolo_mio() const { return s_.ho_chiamato ? '0' : '1'; }
  char ruolo_suo() const { return s_.ho_chiamato ? '1' : '0'; }

  // Endings.
  struct Estremo {
    std::string payload;
    std::string dispositivo;
  };
  void fine_chiamata(UltimaFine come, EsitoChiamata esito, std::uint32_t secondi, std::string_view chi,
                     SegnaleChiamata passo_dato, std::optional<Estremo> estremo);
  void fine_per_guasto(std::string_view chi = "guasto");
  void torna_libera(bool dimentica);
  void altrove(UltimaFine come);
  std::pair<EsitoChiamata, std::uint32_t> esito_di_chiusura() const;
  std::pair<EsitoChiamata, std::uint32_t> esito_di_guasto() const;
  std::pair<EsitoChiamata, std::uint32_t> esito_della_connessione_mancata() const;
  std::uint32_t secondi() const;
  void togli_sveglie();
  void riattacca();
  void ricevi_rifiuto(const std::string& payload, const std::string& dispositivo);
  void ricevi_chiusura(const std::string& payload, const std::string& dispositivo);
  void chiusa_dal_pari(std::uint64_t conn);
  void attesa_della_chiusura_finita(std::uint64_t conn);
  // Whether the close of that connection waits for a negotiation under way to end.
  bool chiusa_rimandata(std::uint64_t conn);
  void sveglia_scaduta(std::uint64_t id);

  StatoDellaChiamata& s_;
  std::vector<EffettoDellaChiamata>& out_;
  std::uint64_t ora_;
};

inline constexpr std::uint64_t kSvegliaRelayMs = 1500;

inline Sveglia sveglia_di_chiamata(TipoDiSveglia tipo, std::string call_id) {
  Sveglia s;
  s.tipo = tipo;
  s.call_id = std::move(call_id);
  return s;
}
// Connection for the measurement and relay timers, negotiation for the screen's.
inline Sveglia sveglia_di_numero(TipoDiSveglia tipo, std::uint64_t numero) {
  Sveglia s;
  s.tipo = tipo;
  s.numero = numero;
  return s;
}
inline Sveglia sveglia_di_riannodo(std::uint64_t episodio, std::int32_t tentativo, bool offerente) {
  Sveglia s;
  s.tipo = TipoDiSveglia::Riannodo;
  s.episodio = episodio;
  s.tentativo = tentativo;
  s.offerente = offerente;
  return s;
}

// Stands for "no signal" where a step word is wanted.
inline constexpr auto kNessunSegnale = static_cast<SegnaleChiamata>(7);

}  // namespace qv::chiamata
