// Every way a call ends: the final signal, the outcome for the call log, the outcome line,
// and the return to free; the timers that end calls and the peer's refusal and hang-up.

#include <algorithm>
#include <utility>

#include "qv/chiamata/riduttore/passo.hpp"
#include "riduttore/riduttore.hpp"

namespace qv::chiamata {

namespace {

constexpr std::uint64_t kGraziaMs = 5000;
// The peer's end signal, sent as it closed, comes through the service: it may still tell the close
// from an answer elsewhere or a word of why.
constexpr std::uint64_t kAttesaDopoLaChiusuraMs = 1000;
// The hang-up's word for a call whose peer this end could not verify. Its DTLS refuses in silence,
// so without it the other end would count the call connected until the silence told it otherwise;
// a peer that does not know the word takes it as a plain hang-up.
constexpr std::string_view kNonVerificato = "non-verificato";

}  // namespace

std::uint32_t Riduttore::secondi() const {
  if (!s_.risposta_ms || ora_ < *s_.risposta_ms) return 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>((ora_ - *s_.risposta_ms) / 1000, UINT32_MAX));
}

// An answered call that never connected has no length: it did not take place. A call answered here
// was answered, whether or not its "accettata" had gone: the end tells the caller so.
std::pair<EsitoChiamata, std::uint32_t> Riduttore::esito_di_chiusura() const {
  if (s_.risposta_ms) {
    return s_.collegata ? std::pair{EsitoChiamata::Durata, secondi()} : std::pair{EsitoChiamata::Fallita, 0u};
  }
  if (s_.fase == Fase::InUscita || s_.ho_chiamato) return {EsitoChiamata::SenzaRisposta, 0};
  return {EsitoChiamata::Persa, 0};
}

std::pair<EsitoChiamata, std::uint32_t> Riduttore::esito_di_guasto() const {
  if (!s_.risposta_ms || !s_.collegata) return {EsitoChiamata::Nessuna, 0};
  return {EsitoChiamata::Durata, secondi()};
}

// A connection that never connected fails the call, unless the call had connected before it: the
// failure then breaks off a call that took place.
std::pair<EsitoChiamata, std::uint32_t> Riduttore::esito_della_connessione_mancata() const {
  return s_.collegata ? esito_di_guasto() : std::pair{EsitoChiamata::Fallita, 0u};
}

void Riduttore::fine_per_guasto(std::string_view chi) {
  auto [esito, secondi] = esito_di_guasto();
  fine_chiamata(UltimaFine::Guasto, esito, secondi, chi, kNessunSegnale, std::nullopt);
}

void Riduttore::fine_chiamata(UltimaFine come, EsitoChiamata esito, std::uint32_t secondi, std::string_view chi,
                              SegnaleChiamata passo_dato, std::optional<Estremo> estremo) {
  if (s_.fase == Fase::Libera) return;
  finisci_schermo_mio();
  bool solo_squillo = s_.fase == Fase::InArrivo && !s_.risposto_qui;
  s_.ultima_fine = come;
  // A call filed as not connected never began, whoever ended it: an answered call that one end
  // hung up on or gave up on before it connected tells its window so, not a hang-up.
  s_.ultima_mai_connessa = esito == EsitoChiamata::Fallita ||
                           (come == UltimaFine::Guasto && (!s_.collegata || (s_.pari_non_verificato && !s_.parlata)));
  s_.ultima_non_verificata = come == UltimaFine::Guasto && s_.pari_non_verificato;
  auto passo_inviato = kNessunSegnale;
  const auto& chiave = s_.dati.chiave_invio;
  // An end the peer's own signal brought sends none back.
  const bool finale = come == UltimaFine::DaQui || come == UltimaFine::SenzaRisposta || come == UltimaFine::Guasto;
  if (finale && passo_dato == kNessunSegnale) {
    auto tipo = solo_squillo ? SegnaleChiamata::Rifiuto : SegnaleChiamata::Chiusura;
    // Another device of this account may still take a call that only rang here.
    bool taci = solo_squillo && s_.altri_dispositivi != AltriDispositivi::Nessuno && come != UltimaFine::DaQui;
    if (!taci) {
      passo_inviato = tipo;
      const auto perche = tipo == SegnaleChiamata::Chiusura && s_.pari_non_verificato ? kNonVerificato : "";
      // An answer whose receipt has not come back yet is told before the end, which then ends an
      // answered call at the caller's too, whichever of the two it learns of first.
      if (tipo == SegnaleChiamata::Chiusura && s_.risposto_qui && !s_.accettata_inviata) manda_accettata();
      if (chiave) emetti(segnale(Destinatario::Tutti, "", tipo, std::string(perche)));
    }
  }
  if (estremo && chiave)
    emetti(segnale(Destinatario::TranneUno, estremo->dispositivo, SegnaleChiamata::Chiusura, estremo->payload));
  bool registra = esito != EsitoChiamata::Nessuna && !s_.dati.richiesta_aperta && chiave &&
                  (!solo_squillo || (s_.altri_dispositivi == AltriDispositivi::Nessuno && s_.dati.gli_ho_scritto));
  if (registra) {
    if (esito == EsitoChiamata::Fallita) {
      emetti(effetto::EsitoFallito{*chiave});
    } else {
      emetti(effetto::EsitoDellaChiamata{*chiave, esito, secondi});
    }
  }
  auto passo = passo_dato == kNessunSegnale ? passo_inviato : passo_dato;
  traccia(std::string("esito=")
              .append(nome_dell_esito(esito))
              .append(" passo=")
              .append(nome_del_segnale(passo))
              .append(" da=")
              .append(chi));
  torna_libera(true);
}

void Riduttore::torna_libera(bool dimentica) {
  finisci_schermo_mio();
  togli_sveglie();
  if (s_.conn) emetti(effetto::ChiudiConnessione{*s_.conn});
  StatoDellaChiamata nuovo;
  nuovo.seq = s_.seq;
  nuovo.server_ice = s_.server_ice;
  nuovo.ultima_fine = s_.ultima_fine;
  nuovo.ultima_mai_connessa = s_.ultima_mai_connessa;
  nuovo.ultima_non_verificata = s_.ultima_non_verificata;
  nuovo.altri_dispositivi = s_.altri_dispositivi;
  nuovo.occupato_nel_gruppo = s_.occupato_nel_gruppo;
  nuovo.davanti = s_.davanti;
  nuovo.schermo_possibile_qui = s_.schermo_possibile_qui;
  nuovo.fini_senza_chiamata = std::move(s_.fini_senza_chiamata);
  nuovo.generazione_chiamata = s_.generazione_chiamata + 1;
  s_ = std::move(nuovo);
  emetti(effetto::AudioDellaChiamata{false, false});
  if (dimentica) emetti(effetto::DimenticaProposta{});
  emetti(effetto::ChiudiFinestra{});
}

void Riduttore::togli_sveglie() {
  for (const auto& sveglia : s_.sveglie) emetti(effetto::SvegliaTolta{sveglia.id});
  s_.sveglie.clear();
  s_.misura_sveglia.reset();
}

void Riduttore::altrove(UltimaFine come) {
  traccia(come == UltimaFine::RispostoAltrove ? "altrove=risposto" : "altrove=rifiutato");
  emetti(effetto::Altrove{come});
  fine_chiamata(come, EsitoChiamata::Nessuna, 0, "altrove", kNessunSegnale, std::nullopt);
}

void Riduttore::riattacca() {
  if (s_.fase == Fase::Libera) return;
  auto [esito, secondi] = esito_di_chiusura();
  fine_chiamata(UltimaFine::DaQui, esito, secondi, "qui", kNessunSegnale, std::nullopt);
}

void Riduttore::ricevi_rifiuto(const std::string& payload, const std::string& dispositivo) {
  if (s_.fase == Fase::Libera) return;
  bool legata = s_.dispositivo_pari.has_value();
  bool altro = legata && !dispositivo.empty() && dispositivo != *s_.dispositivo_pari;
  s_.dispositivi_vivi.erase(dispositivo);
  bool restano = !s_.dispositivi_vivi.empty();
  auto esito = s_.fase == Fase::InUscita || (!s_.risposta_ms && s_.ho_chiamato) ? EsitoChiamata::SenzaRisposta
                                                                                 : EsitoChiamata::Persa;
  if (legata && !altro)
    return fine_chiamata(UltimaFine::DaLaggiu, esito, 0, "laggiu", SegnaleChiamata::Rifiuto, std::nullopt);
  if (!legata && payload != "solo-qui") {
    std::optional<Estremo> estremo;
    if (!dispositivo.empty()) estremo = Estremo{"rifiutato-altrove", dispositivo};
    return fine_chiamata(UltimaFine::DaLaggiu, esito, 0, "laggiu", SegnaleChiamata::Rifiuto, std::move(estremo));
  }
  if (!legata && !restano) {
    traccia("rifiuto-solo-qui grazia");
    auto grazia = sveglia_di_chiamata(TipoDiSveglia::Grazia, s_.dati.call_id);
    grazia.dispositivo = dispositivo;
    grazia.generazione = s_.generazione_chiamata;
    arma(std::move(grazia), kGraziaMs);
    return;
  }
  traccia("rifiuto-altro-dispositivo");
}

void Riduttore::ricevi_chiusura(const std::string& payload, const std::string& dispositivo) {
  if (da_altro_dispositivo(dispositivo)) return traccia("chiusura-altro-dispositivo");
  if (!s_.ho_chiamato && payload == "rifiutato-altrove") return altrove(UltimaFine::RifiutatoAltrove);
  if (!s_.ho_chiamato && payload == "risposto-altrove") return altrove(UltimaFine::RispostoAltrove);
  if (payload == kNonVerificato) {
    // The peer never proved the connection it is on, however it looked here: a call that never
    // talked failed; one that talked on it or on one before broke off.
    s_.pari_non_verificato = true;
    traccia("guasto=pari-non-verificato-laggiu");
    auto [esito, sec] = s_.parlata ? esito_di_guasto() : std::pair{EsitoChiamata::Fallita, 0u};
    return fine_chiamata(UltimaFine::Guasto, esito, sec, "laggiu", SegnaleChiamata::Chiusura, std::nullopt);
  }
  auto [esito, sec] = esito_di_chiusura();
  fine_chiamata(UltimaFine::DaLaggiu, esito, sec, "laggiu", SegnaleChiamata::Chiusura, std::nullopt);
}

// A connection the peer closed while no new one or restart is being agreed is the end of the
// call: the peer hung up, even if its word of it never comes. One closed while a renegotiation runs
// may be the peer making a new one: its close is weighed again once that is agreed.
void Riduttore::chiusa_dal_pari(std::uint64_t conn) {
  if (s_.conn != conn || s_.fase != Fase::Attiva || chiusa_rimandata(conn)) return;
  traccia("chiusa-dal-pari");
  auto attesa = sveglia_di_chiamata(TipoDiSveglia::ChiusaDalPari, s_.dati.call_id);
  attesa.numero = conn;
  arma(std::move(attesa), kAttesaDopoLaChiusuraMs);
}

// The peer's word did not come: the call ends, unless its connection was replaced meanwhile or a
// negotiation began on it, which puts the close off again.
void Riduttore::attesa_della_chiusura_finita(std::uint64_t conn) {
  if (s_.conn != conn || s_.fase != Fase::Attiva || chiusa_rimandata(conn)) return;
  ricevi_chiusura("", "");
}

bool Riduttore::chiusa_rimandata(std::uint64_t conn) {
  if (connessione_ferma()) return false;
  s_.chiusa_in_sospeso = conn;
  traccia("chiusa-dal-pari durante-una-negoziazione");
  return true;
}

void Riduttore::regola_della_chiusura() {
  if (!s_.chiusa_in_sospeso || !connessione_ferma()) return;
  chiusa_dal_pari(*std::exchange(s_.chiusa_in_sospeso, std::nullopt));
}

void Riduttore::sveglia_scaduta(std::uint64_t id) {
  auto it = std::ranges::find(s_.sveglie, id, &Sveglia::id);
  if (it == s_.sveglie.end()) return;
  auto sveglia = std::move(*it);
  s_.sveglie.erase(it);
  bool questa = s_.fase != Fase::Libera && sveglia.call_id == s_.dati.call_id;
  switch (sveglia.tipo) {
    case TipoDiSveglia::Uscita:
      if (questa && !s_.risposta_ms)
        fine_chiamata(UltimaFine::SenzaRisposta, EsitoChiamata::SenzaRisposta, 0, "tetto", kNessunSegnale,
                      std::nullopt);
      return;
    case TipoDiSveglia::Squillo:
      if (questa && s_.fase == Fase::InArrivo && !s_.risposta_ms) {
        auto [esito, secondi] = esito_di_chiusura();
        fine_chiamata(UltimaFine::SenzaRisposta, esito, secondi, "tetto", kNessunSegnale, std::nullopt);
      }
      return;
    case TipoDiSveglia::Risposta:
      if (questa && s_.risposta_ms && !s_.ice_connessa_una_volta) {
        traccia("guasto=voce-mai-connessa");
        auto [esito, secondi] = esito_della_connessione_mancata();
        fine_chiamata(UltimaFine::Guasto, esito, secondi, "guasto", kNessunSegnale, std::nullopt);
      }
      return;
    case TipoDiSveglia::Grazia:
      if (questa && sveglia.generazione == s_.generazione_chiamata && !s_.dispositivo_pari &&
          s_.dispositivi_vivi.empty()) {
        auto esito = s_.fase == Fase::InUscita || (!s_.risposta_ms && s_.ho_chiamato) ? EsitoChiamata::SenzaRisposta
                                                                                       : EsitoChiamata::Persa;
        std::optional<Estremo> estremo;
        if (!sveglia.dispositivo.empty()) estremo = Estremo{"", sveglia.dispositivo};
        fine_chiamata(UltimaFine::DaLaggiu, esito, 0, "grazia", SegnaleChiamata::Rifiuto, std::move(estremo));
      }
      return;
    case TipoDiSveglia::Riannodo: return sveglia_riannodo(sveglia);
    case TipoDiSveglia::Misura:
      if (s_.misura_sveglia != sveglia.id) return;
      s_.misura_sveglia.reset();
      if (s_.conn == sveglia.numero) {
        emetti(effetto::ChiediMisura{sveglia.numero});
        arma_misura();
      }
      return;
    case TipoDiSveglia::Relay: return sveglia_relay(sveglia.numero);
    case TipoDiSveglia::ChiusaDalPari:
      if (questa) attesa_della_chiusura_finita(sveglia.numero);
      return;
    case TipoDiSveglia::Rinegoziazione:
      if (s_.rinegozia_sveglia == sveglia.id) s_.rinegozia_sveglia.reset();
      return sveglia_rinegoziazione(sveglia.numero);
  }
}

}  // namespace qv::chiamata
